// zor check: the model checker's findings, without the library.
#include <iostream>
#include <tuple>

#include <fmt/format.h>

#include "commands/commands.hpp"
#include "commands/parts.hpp"
#include "files/instructions.hpp"
#include "files/records.hpp"
#include "views/check.hpp"

namespace zor::frontend {

int run_check(const Options& o) {
  const views::CheckView v{o.model_given, o.model, o.colour};
  ModelFile model = read_model(o.model);
  CheckReport& report = model.check;
  // The station files against the model's tests, their findings after the model's.
  if (model.matrix) {
    for (const auto& [path, given, costs] : {std::tuple{&o.results, &o.results_given, false},
                                             std::tuple{&o.costs, &o.costs_given, true}}) {
      if (path->empty()) continue;
      const std::string text = read_text_file(*path, *given, costs ? kCostsFile : kResultsFile);
      for (Finding& f : check_station_file(text, *given, costs, model.matrix->tests)) {
        report.findings.push_back(std::move(f));
      }
    }
    // The test instructions too, after them.
    if (!o.tests.empty()) {
      const std::string text = read_text_file(o.tests, o.tests_given, kInstructionsFile);
      for (Finding& f : check_instructions(text, o.tests_given, model.matrix->tests)) {
        report.findings.push_back(std::move(f));
      }
    }
  }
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
