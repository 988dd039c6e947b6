// zor check: the model checker's findings, without the library.
#include <iostream>

#include <fmt/format.h>

#include "commands/commands.hpp"
#include "commands/parts.hpp"
#include "views/check.hpp"

namespace zor::frontend {

int run_check(const Options& o) {
  const views::CheckView v{o.model_given, o.model, o.colour};
  const CheckReport report = check_model(o.model);
  if (!report.readable) {
    const std::string line =
        fmt::format("cannot read the model {}: {}", o.model_given, report.unreadable);
    if (!o.json) throw Failure(kExitModel, line);
    // The error object of every --json failure, with check's own fields.
    output::Json out = views::unreadable_json(v, line);
    out["exit_code"] = kExitModel;
    std::cout << output::dump(out) << '\n' << std::flush;
    std::cerr << "zor: " << line << '\n';
    return kExitModel;
  }
  if (o.json) {
    std::cout << output::dump(views::check_json(v, report)) << '\n';
  } else {
    fmt::print("{}", views::check_text(v, report));
  }
  if (!report.loads()) return kExitModel;
  return report.findings.empty() ? kExitOk : kExitFindings;
}

void check_model_loads(const Options& o) {
  parts::Session s;
  parts::open_library(o, s);
}

}  // namespace zor::frontend
