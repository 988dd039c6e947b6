// zor plan: read the model and the costs, take the policy (the repair rule,
// or the exact optimum where it fits), build its tree and show it.
#include "commands/plan.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <fmt/format.h>

#include "decide/plan.hpp"
#include "decide/repair.hpp"
#include "exit_codes.hpp"
#include "files/model_file.hpp"
#include "files/records.hpp"
#include "files/repair_costs.hpp"
#include "text.hpp"
#include "views/plan.hpp"

namespace zor::frontend {
namespace {

// The most nodes and depth a person may ask to print.
constexpr unsigned long kMostNodes = 100000;
constexpr unsigned long kMostDepth = 200;

ModelMatrix read_plan_model(const std::string& given) {
  const ModelFile model = read_model(given);
  if (!model.check.readable) {
    throw Failure(kExitModel, fmt::format("cannot read the model {}: {}", given, model.check.unreadable));
  }
  if (const Finding* f = model.check.first_block()) {
    throw Failure(kExitModel, fmt::format("cannot load the model {}: line {}: {} (zor check {} lists every "
                                          "finding)",
                                          given, f->line, f->message, given));
  }
  return *model.matrix;
}

repair::Costs read_costs(const PlanOptions& o, const ModelMatrix& m) {
  if (o.repair_costs.empty()) {
    throw Failure(kExitUsage, "zor plan needs --repair-costs FILE, one 'component,cost' a line for every "
                              "component: what replacing it costs");
  }
  repair::Costs c;
  c.test = o.costs.empty() ? std::vector<double>(m.tests.size(), 1.0)
                           : parse_costs(read_text_file(o.costs, o.costs, "costs"), o.costs, m.tests);
  c.replace = parse_repair_costs(read_text_file(o.repair_costs, o.repair_costs, kRepairCostsFile), o.repair_costs,
                                 m.components);
  c.check = o.check_cost.empty() ? median_cost(c.test) : parse_check_cost(o.check_cost);
  return c;
}

unsigned long whole_number(const std::string& text, const char* option, const char* what, unsigned long most) {
  char* end = nullptr;
  const unsigned long v = text.empty() || text[0] == '-' ? 0 : std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != '\0' || v < 1 || v > most) {
    throw Failure(kExitUsage, fmt::format("{} takes {}, a whole number from 1 to {}, not '{}'", option, what, most,
                                          text));
  }
  return v;
}

plan::Limits read_limits(const PlanOptions& o) {
  plan::Limits l;
  char* end = nullptr;
  if (!o.hide.empty()) l.hide = std::strtod(o.hide.c_str(), &end);
  if (!o.hide.empty() && (*end != '\0' || !(l.hide >= 0.0 && l.hide <= 1.0))) {
    throw Failure(kExitUsage, fmt::format("--hide takes the share of repairs below which a branch is hidden, "
                                          "a number from 0 to 1 such as 0.01, not '{}'",
                                          o.hide));
  }
  if (!o.max_nodes.empty()) l.max_nodes = whole_number(o.max_nodes, "--max-nodes", "the most nodes printed", kMostNodes);
  if (!o.max_depth.empty()) {
    l.max_depth = static_cast<int>(whole_number(o.max_depth, "--max-depth", "the deepest step printed", kMostDepth));
  }
  return l;
}

// The page never goes over a file handed in as input.
void refuse_overwriting_input(const PlanOptions& o) {
  if (o.html.empty()) return;
  for (const std::string* input : {&o.model, &o.costs, &o.repair_costs}) {
    std::error_code ec;
    if (!input->empty() && std::filesystem::equivalent(file_path(o.html), file_path(*input), ec)) {
      throw Failure(kExitUsage, fmt::format("--html {} names the input file {}; give the page another name",
                                            o.html, *input));
    }
  }
}

void write_page(const std::string& path, const std::string& page) {
  std::ofstream out(file_path(path), std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (!out) throw Failure(kExitUsage, "cannot write the page " + path);
}

}  // namespace

int run_plan(const PlanOptions& o) {
  refuse_overwriting_input(o);
  const ModelMatrix m = read_plan_model(o.model);
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file_path(o.model), ec);
  const views::PlanView v{o.model, ec ? o.model : absolute.lexically_normal().u8string(), m.tests, m.components, read_costs(o, m), !o.check_cost.empty(),
                          o.exact, read_limits(o)};
  std::optional<repair::Exact> exact;
  if (o.exact) {
    const int nc = static_cast<int>(m.components.size());
    const int nt = static_cast<int>(m.tests.size());
    if (const std::optional<std::string> no = repair::exact_refusal(nc, nt)) throw Failure(kExitUsage, "--exact: " + *no);
    exact.emplace(m.entries, v.costs);
  }
  const repair::Policy policy = [&](const repair::State& s, const std::vector<double>& f) {
    return exact ? exact->action(s) : repair::recommend(f, m.entries, s, v.costs);
  };
  const plan::Plan p = plan::build(m.entries, v.costs, policy, v.limits);
  if (!o.html.empty()) write_page(o.html, views::plan_html(v, p));
  if (o.json) {
    std::cout << output::dump(views::plan_json(v, p)) << '\n';
  } else {
    std::cout << views::plan_text(v, p);
  }
  return kExitOk;
}

}  // namespace zor::frontend
