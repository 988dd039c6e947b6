// zor evaluate --repair-costs: the repair policies played against the
// model's matrix (decide/repair_play.hpp), without the library, as zor plan
// works them out; exact over the whole tree where it is small, else drawn
// repairs, every policy on the same draws.
#include <iostream>

#include <fmt/format.h>

#include "commands/evaluate.hpp"
#include "decide/plan.hpp"
#include "decide/repair.hpp"
#include "decide/repair_play.hpp"
#include "exit_codes.hpp"
#include "files/model_file.hpp"
#include "files/records.hpp"
#include "files/repair_costs.hpp"
#include "text.hpp"
#include "views/repair_play.hpp"

namespace zor::frontend {
namespace {

ModelMatrix read_matrix(const EvaluateOptions& o) {
  const ModelFile model = read_model(o.model);
  if (!model.check.readable) {
    throw Failure(kExitModel, fmt::format("cannot read the model {}: {}", o.model_given, model.check.unreadable));
  }
  if (const Finding* f = model.check.first_block()) {
    throw Failure(kExitModel, fmt::format("cannot load the model {}: line {}: {} (zor check {} lists every finding)",
                                          o.model_given, f->line, f->message, o.model_given));
  }
  return *model.matrix;
}

repair::Costs read_repair_costs(const EvaluateOptions& o, const ModelMatrix& m) {
  repair::Costs c;
  c.test = o.costs.empty() ? std::vector<double>(m.tests.size(), 1.0)
                           : parse_costs(read_text_file(o.costs, o.costs_given, "costs"), o.costs_given, m.tests);
  c.replace = parse_repair_costs(read_text_file(o.repair_costs, o.repair_costs_given, kRepairCostsFile),
                                 o.repair_costs_given, m.components);
  c.check = o.check_cost.empty() ? median_cost(c.test) : parse_check_cost(o.check_cost);
  return c;
}

}  // namespace

int run_repair_evaluate(const EvaluateOptions& o) {
  if (!o.html.empty()) {
    throw Failure(kExitUsage, "--html: the page is of sessions; with --repair-costs zor evaluate prints text "
                              "or --json only");
  }
  const ModelMatrix m = read_matrix(o);
  views::RepairPlayView v;
  v.model_given = o.model_given;
  v.model = o.model;
  v.components = m.components.size();
  v.tests = m.tests.size();
  v.costs = read_repair_costs(o, m);
  v.check_given = !o.check_cost.empty();
  v.stop = o.stop;
  v.seed = o.seed;
  v.runs = o.runs > 0 ? o.runs : limits::kDefaultRuns;
  const int nc = static_cast<int>(m.components.size());
  const int nt = static_cast<int>(m.tests.size());
  const std::optional<std::string> no_exact = repair::exact_refusal(nc, nt);
  if (o.exact && no_exact) throw Failure(kExitUsage, "--exact: " + *no_exact);
  std::optional<repair::Exact> optimum;
  if (o.exact || (o.compare && !no_exact)) optimum.emplace(m.entries, v.costs);
  const repair::Matrix& mx = m.entries;
  const repair::Costs& c = v.costs;
  std::vector<repair::Policy> policies;
  if (o.compare) {
    v.policies.emplace_back("today");
    policies.emplace_back([&mx, &c, &o](const repair::State& s, const std::vector<double>& f) {
      return repair::conclude_then_replace(f, mx, s, c, o.stop);
    });
  }
  if (o.compare || !o.exact) {
    v.policies.emplace_back("repair rule");
    policies.emplace_back(
        [&mx, &c](const repair::State& s, const std::vector<double>& f) { return repair::recommend(f, mx, s, c); });
  }
  if (optimum) {
    v.policies.emplace_back("exact");
    policies.emplace_back([&optimum](const repair::State& s, const std::vector<double>&) { return optimum->action(s); });
  }
  for (const repair::Policy& p : policies) {
    std::optional<repair_play::Figures> f = repair_play::exact_figures(mx, c, p, plan::kMaxPlanStates);
    if (!f) {
      v.figures.clear();
      break;
    }
    v.figures.push_back(*f);
  }
  if (v.figures.empty()) {
    v.figures = repair_play::drawn_figures(mx, c, policies, v.runs, o.seed);
  } else {
    repair_play::compare_exact(v.figures);
  }
  if (o.json) {
    std::cout << output::dump(views::repair_play_json(v)) << '\n';
  } else {
    std::cout << views::repair_play_text(v);
  }
  return kExitOk;
}

}  // namespace zor::frontend
