// zor check's answer (see check.hpp).
#include "views/check.hpp"

#include <fmt/color.h>
#include <fmt/format.h>

#include "views/tables.hpp"

namespace zor::frontend::views {

using output::Json;

Json unreadable_json(const CheckView& v, const std::string& line) {
  Json out = output::envelope();
  output::put_path(out, "model", v.model_given, v.model);
  out["readable"] = false;
  out["loads"] = false;
  output::put_text(out, "error", line);
  return out;
}

Json findings_json(const CheckReport& report) {
  Json out = Json::array();
  for (const Finding& f : report.findings) {
    Json item{{"kind", f.kind}, {"line", f.line}, {"field", f.field}};
    if (!f.file.empty()) output::put_text(item, "file", f.file);
    output::put_text(item, "message", f.message);
    item["blocks"] = f.blocks;
    item["likely_mistake"] = likely_mistake(f);
    out.push_back(std::move(item));
  }
  return out;
}

bool likely_mistake(const Finding& f) {
  return f.blocks || (f.kind != "ambiguity-group" && f.kind != "no-discrimination");
}

std::string mistakes_text(const CheckView& v, const CheckReport& report) {
  constexpr std::size_t kNamed = 2;
  std::size_t count = 0;
  std::string named;
  for (const Finding& f : report.findings) {
    if (!likely_mistake(f)) continue;
    if (++count > kNamed) continue;
    if (!named.empty()) named += "; ";
    named += fmt::format("line {}", f.line);
    if (f.field > 0) named += fmt::format(" field {}", f.field);
    named += ": " + f.message;
  }
  if (count == 0) return {};
  if (count > kNamed) named += fmt::format("; and {} more", count - kNamed);
  return fmt::format("zor: warning: {} has {} the library reads silently (zor check {} lists every "
                     "finding); going on:\n  {}\n",
                     v.model_given, output::count(count, "likely mistake"), v.model_given, named);
}

Json check_json(const CheckView& v, const CheckReport& report) {
  Json out = output::envelope();
  output::put_path(out, "model", v.model_given, v.model);
  out["readable"] = true;
  out["loads"] = report.loads();
  out["tests"] = report.tests;
  out["components"] = report.components;
  out["clean"] = report.findings.empty();
  out["findings"] = findings_json(report);
  out["ambiguity_groups"] = Json::array();
  for (const std::vector<std::string>& group : report.ambiguity_groups) {
    Json names = Json::array();
    for (const std::string& name : group) names.push_back(output::text(name));
    out["ambiguity_groups"].push_back(std::move(names));
  }
  return out;
}

std::string check_text(const CheckView& v, const CheckReport& report) {
  std::string out;
  for (const Finding& f : report.findings) {
    std::string where = f.file.empty() ? v.model_given : f.file;
    if (f.line > 0) where += fmt::format(":{}", f.line);
    if (f.field > 0) where += fmt::format(":{}", f.field);
    out += fmt::format("{}: {}: {}\n", where,
               tables::paint(v.colour, f.kind,
                             fmt::fg(f.blocks ? fmt::terminal_color::red
                                              : fmt::terminal_color::yellow)),
               f.message);
  }
  const bool clean = report.findings.empty();
  out += fmt::format("{}: {}, {}, {}{}\n", v.model_given,
             output::count(static_cast<std::size_t>(report.tests), "test"),
             output::count(static_cast<std::size_t>(report.components), "component"),
             clean ? std::string("no findings") : output::count(report.findings.size(), "finding"),
             report.loads() ? "" : "; the model does not load");
  return out;
}

}  // namespace zor::frontend::views
