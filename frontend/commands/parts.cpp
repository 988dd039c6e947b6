// The parts the commands share (see parts.hpp).
#include "commands/parts.hpp"

#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "decide/info.hpp"
#include "drive/console.hpp"
#include "drive/exchange.hpp"
#include "views/check.hpp"
#include "views/help_text.hpp"
#include "files/repair_costs.hpp"
#include "text.hpp"

namespace zor::frontend::parts {

namespace {

// Why the library refused the model, in the words of zor's own checker: its
// first finding that blocks, with line and field, else the library's text.
[[noreturn]] void refused(const Options& o, const CheckReport& report, const Refusal& r) {
  if (const Finding* f = report.first_block()) {
    std::string where;
    if (f->line > 0) where = fmt::format(" line {}", f->line);
    if (f->field > 0) where += fmt::format(", field {}", f->field);
    if (!where.empty()) where += ':';
    if (f->kind == "no-component" || f->kind == "no-test") {
      throw Failure(kExitModel, fmt::format("the model {} has nothing to diagnose:{} {}",
                                            o.model_given, where, f->message));
    }
    throw Failure(kExitModel, fmt::format("cannot load the model {}:{} {} (zor check {} lists "
                                          "every finding)",
                                          o.model_given, where, f->message, o.model_given));
  }
  // Reached only when zor's own check has no blocking finding, so the library's status and text
  // are all there is to explain the refusal.
  throw Failure(kExitModel, fmt::format("the library refuses the model {} (status {}: {})",
                                        o.model_given, r.status(), r.text()));
}

ModelFile read_model_once(const Options& o) {
  ModelFile model = read_model(o.model);
  if (!model.check.readable) {
    throw Failure(kExitModel, fmt::format("cannot read the model {}: {}", o.model_given,
                                          model.check.unreadable));
  }
  // A wide encoding is said in its one sentence, before the library sees the file.
  const Finding* block = model.check.first_block();
  if (block != nullptr && block->kind == "wide-encoding") {
    throw Failure(kExitModel, fmt::format("cannot read the model {}: {}", o.model_given, block->message));
  }
  return model;
}

void make_private_folder(Session& s) {
  exchange::hold();
  std::string error;
  // The folder has to exist before the model is loaded, because Library::init is handed s.dir. A
  // failed create leaves its reason in error, which becomes the text of a library failure.
  if (!s.dir.create(ZOR_EXCHANGE_DIR, Library::call_file_names(), error)) {
    throw Failure(kExitLibrary, error);
  }
}

void load_library(const Options& o, Session& s) {
  try {
    s.lib = Library::load(o.library);
  } catch (const Failure& f) {
    // A library the user named fails with its own message unchanged. Only the default one gets the
    // hint about --library, and the exit code stays the same in both cases.
    if (!o.library_by_default) throw;
    throw Failure(f.code(), std::string(f.what()) + " (--library PATH names another)");
  }
}

// The model's size as the library loaded it: components, tests.
std::pair<int, int> load_model_into_library(const Options& o, const CheckReport& check, Session& s) {
  {
    const console::BusySign busy("loading the model");
    try {
      s.lib.init(o.model, s.dir);
    } catch (const Refusal& r) {
      refused(o, check, r);
    }
  }
  // The library loads a model without components or tests but answers
  // nothing about it.
  try {
    const std::pair<int, int> size = s.lib.size();
    if (size.first <= 0 || size.second <= 0) {
      throw Refusal("no component or no test", 0, "no component or no test");
    }
    return size;
  } catch (const Refusal& r) {
    refused(o, check, r);
  }
}

// The names and the matrix zor read, once they are known to be what the
// library loaded.
void take_names_and_matrix(const Options& o, std::pair<int, int> size, ModelFile& model, Session& s) {
  const auto [components, tests] = size;
  std::optional<ModelMatrix>& m = model.matrix;
  if (!m || m->entries.size() != static_cast<std::size_t>(components) ||
      m->tests.size() != static_cast<std::size_t>(tests)) {
    throw Failure(kExitModel, fmt::format("cannot read the matrix of {} as the library does",
                                          o.model_given));
  }
  s.test_names = std::move(m->tests);
  s.component_names = std::move(m->components);
  s.matrix = std::move(m->entries);
  s.entries = info::entries_of(s.matrix);
  s.check = std::move(model.check);
}

}  // namespace

void open_library(const Options& o, Session& s) {
  ModelFile model = read_model_once(o);
  make_private_folder(s);
  load_library(o, s);
  const std::pair<int, int> size = load_model_into_library(o, model.check, s);
  take_names_and_matrix(o, size, model, s);
  s.instructions = test_instructions(o, s);
}

bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty() || a == kStandardInput || b == kStandardInput) return false;
  const std::filesystem::path pa = file_path(a);
  const std::filesystem::path pb = file_path(b);
  if (pa.lexically_normal() == pb.lexically_normal()) return true;
  std::error_code ec;
  const std::filesystem::path ca = std::filesystem::weakly_canonical(pa, ec);
  std::error_code ec2;
  const std::filesystem::path cb = std::filesystem::weakly_canonical(pb, ec2);
  if (!ec && !ec2 && ca == cb) return true;
  return host::same_file(a, b);
}

// A number outside the model's tests is shown as itself, so 42 becomes "#42" instead of reading
// past the names.
std::string test_name(const Session& s, int t) {
  return t >= 0 && static_cast<std::size_t>(t) < s.test_names.size()
             ? s.test_names[static_cast<std::size_t>(t)]
             : fmt::format("#{}", t);
}

int resolve_test(const Session& s, const std::string& given) {
  std::string error;
  const int t = lookup_test(s.test_names, given, error);
  if (t < 0) throw Failure(kExitUsage, error);
  return t;
}

std::string paint(const Options& o, const std::string& text, fmt::text_style style) {
  return tables::paint(o.colour, text, style);
}

const char* strategy_rule(int strategy) {
  return strategy == 1 ? "highest probability of failing per unit cost"
                       : "lowest expected distance; within its noise, the lower cost";
}

const char* choice_rule(const Options& o) {
  return o.choice == Choice::kInfo
             ? "most information per unit cost; the score is the expected gain in bits"
             : strategy_rule(o.strategy);
}

int library_strategy(const Options& o) { return o.choice == Choice::kInfo ? 1 : o.strategy; }

std::vector<KnownResult> known_results(const Options& o, const Session& s) {
  std::vector<KnownResult> known;
  auto add = [&](const KnownResult& r, const std::string& given) {
    for (const KnownResult& other : known) {
      if (other.test != r.test || other.outcome == r.outcome) continue;
      if (r.line > 0) {
        throw Failure(kExitUsage, fmt::format("{}:{}: test '{}' is {} on the command line and {} here",
                                              o.results_given, r.line, given,
                                              outcome_word(other.outcome), outcome_word(r.outcome)));
      }
      throw Failure(kExitUsage, fmt::format("test '{}' is given both as passed and as failed", given));
    }
    if (std::none_of(known.begin(), known.end(), [&](const KnownResult& k) { return k.test == r.test; })) {
      known.push_back(r);
    }
  };
  for (const std::string& g : o.passed) add({resolve_test(s, g), Outcome::kPassed, 0}, g);
  for (const std::string& g : o.failed) add({resolve_test(s, g), Outcome::kFailed, 0}, g);
  if (!o.results.empty()) {
    const std::string text = read_text_file(o.results, o.results_given, kResultsFile);
    for (const KnownResult& r : parse_results(text, o.results_given, s.test_names)) {
      add(r, test_name(s, r.test));
    }
  }
  return known;
}

std::vector<double> test_costs(const Options& o, const Session& s) {
  if (o.costs.empty()) return std::vector<double>(s.test_names.size(), 1.0);
  return parse_costs(read_text_file(o.costs, o.costs_given, kCostsFile), o.costs_given, s.test_names);
}

Instructions test_instructions(const Options& o, const Session& s) {
  if (o.tests.empty()) return Instructions(s.test_names.size());
  return parse_instructions(read_text_file(o.tests, o.tests_given, kInstructionsFile), o.tests_given,
                            s.test_names);
}

State read_state(const Session& s, int strategy) {
  State st;
  // The three lists describe one moment, so read them again after any change of evidence. The
  // strategy affects only the candidates.
  st.comps = s.lib.components();
  st.tests = s.lib.tests();
  st.cands = s.lib.candidates(strategy);
  return st;
}

namespace {

std::vector<rules::TestState> test_states(const State& st, const std::vector<bool>& skipped) {
  std::vector<rules::TestState> out;
  for (std::size_t t = 0; t < st.tests.size(); ++t) {
    const Outcome o = st.tests[t].outcome;
    out.push_back(o == Outcome::kPassed   ? rules::TestState::kPassed
                  : o == Outcome::kFailed ? rules::TestState::kFailed
                  : t < skipped.size() && skipped[t] ? rules::TestState::kSkipped
                                                     : rules::TestState::kOpen);
  }
  return out;
}

std::vector<double> faults_of(const State& st) {
  std::vector<double> f;
  for (const ComponentState& c : st.comps) f.push_back(fault_of(c));
  return f;
}

}  // namespace

rules::Input rules_input(const Options& o, const Session& s, const State& st,
                         const std::vector<double>& costs, const std::vector<bool>& skipped) {
  rules::Input in;
  in.matrix = s.matrix;
  in.fault = faults_of(st);
  for (const TestState& t : st.tests) in.pass.push_back(t.pass);
  in.tests = test_states(st, skipped);
  if (o.choice == Choice::kInfo) {
    // The gain of every open test, in bits, as its score; the rules divide
    // it by the cost.
    std::vector<int> open;
    for (const Candidate& c : st.cands) {
      if (in.tests.at(static_cast<std::size_t>(c.test)) == rules::TestState::kOpen) {
        open.push_back(c.test);
      }
    }
    in.candidates = s.entries.fail.size() == s.test_names.size() && !s.matrix.empty()
                        ? info::candidates_by_information(in.fault, s.entries, open)
                        : info::candidates_by_information(in.fault, in.matrix, open);
    in.rule = rules::ScoreRule::kHighest;
  } else {
    for (const Candidate& c : st.cands) in.candidates.push_back({c.test, c.score, -1.0, nullptr, {}});
    in.rule = o.strategy == 1 ? rules::ScoreRule::kHighest : rules::ScoreRule::kLowest;
  }
  in.stop = o.stop;
  in.cost = costs;
  return in;
}

rules::Decision decide(const Options& o, const Session& s, const State& st,
                       const std::vector<double>& costs, const std::vector<bool>& skipped) {
  return rules::decide(rules_input(o, s, st, costs, skipped));
}

Confirmed decide_confirmed(const Options& o, const Session& s, const State& st,
                           const std::vector<double>& costs, const std::vector<bool>& skipped,
                           const std::vector<confirm::Answer>& path) {
  const rules::Input in = rules_input(o, s, st, costs, skipped);
  Confirmed out{rules::decide(in), {}};
  out.step = confirm::next_step(in, out.decision, path, o.confirm);
  if (out.step.next == confirm::Next::kAsk) out.decision = confirm::asking(std::move(out.decision), out.step.ask);
  if (out.step.next == confirm::Next::kUnconfirmed) out.decision = confirm::unconfirmed(std::move(out.decision));
  return out;
}

namespace {

std::string next_heading(const Options& o) {
  return o.choice == Choice::kInfo
             ? fmt::format("Next test (by information: {})", choice_rule(o))
             : fmt::format("Next test (strategy {}: {})", o.strategy, choice_rule(o));
}

}  // namespace

views::DecisionView decision_view(const Options& o, const Session& s, State st,
                                  std::vector<double> costs, rules::Decision d) {
  views::DecisionView v;
  v.model_given = o.model_given;
  v.model = o.model;
  v.strategy = o.strategy;
  v.choose = o.choice == Choice::kInfo ? "info" : "score";
  v.next_heading = next_heading(o);
  v.higher_is_better = o.choice == Choice::kInfo || o.strategy == 1;
  v.colour = o.colour;
  v.top = o.top;
  // The noise of each predicted pass probability; a test with a result has none.
  const std::vector<double> fault = faults_of(st);
  for (std::size_t t = 0; t < st.tests.size(); ++t) {
    v.pass_se.push_back(st.tests[t].outcome == Outcome::kUnknown ? rules::pass_error(fault, s.matrix, t) : 0.0);
  }
  v.comps = std::move(st.comps);
  v.test_names = s.test_names;
  v.tests = std::move(st.tests);
  v.costs = std::move(costs);
  v.stop = o.stop;
  v.check = s.check;
  v.instructions = s.instructions;
  v.decision = std::move(d);
  return v;
}

std::string mistakes_warning(const Options& o, const Session& s) {
  const std::string text = views::mistakes_text({o.model_given, o.model, o.colour}, s.check);
  const bool fit = host::is_terminal(2) || std::getenv("COLUMNS") != nullptr;
  return views::fit_lines(text, fit ? console::terminal_width() : 0);
}

std::unique_ptr<Repairs> read_repairs(const Options& o, const Session& s, const std::vector<double>& test_costs) {
  if (o.repair_costs.empty()) {
    if (o.exact || !o.check_cost.empty()) {
      throw Failure(kExitUsage, fmt::format("{} chooses among replacements and needs --repair-costs FILE, one "
                                            "'component,cost' a line for every component",
                                            o.exact ? "--exact" : "--check-cost"));
    }
    return nullptr;
  }
  auto r = std::make_unique<Repairs>();
  r->costs.test = test_costs;
  r->costs.replace = parse_repair_costs(read_text_file(o.repair_costs, o.repair_costs_given, kRepairCostsFile),
                                        o.repair_costs_given, s.component_names);
  r->check_given = !o.check_cost.empty();
  r->costs.check = r->check_given ? parse_check_cost(o.check_cost) : median_cost(test_costs);
  if (o.exact) {
    const int nc = static_cast<int>(s.matrix.size());
    const int nt = static_cast<int>(s.test_names.size());
    if (const std::optional<std::string> no = repair::exact_refusal(nc, nt)) {
      throw Failure(kExitUsage, "--exact: " + *no);
    }
    r->exact = std::make_unique<repair::Exact>(s.matrix, r->costs);
  }
  return r;
}

namespace {

// The next action at a state with the fault distribution f (not empty).
void choose_action(const Repairs& r, const Session& s, const State& st, const rules::Decision& d,
                   const session::Path& path, const std::vector<double>& f, views::RepairAction& shown) {
  const repair::State state =
      session::repair_state(test_states(st, path.skipped(s.test_names.size())), path, st.comps.size());
  if (r.exact) {
    shown.action = r.exact->action(state);
    shown.exact = shown.action.kind != repair::Kind::kNone;
    shown.to_go = r.exact->cost_to_go(state);
  }
  if (shown.action.kind == repair::Kind::kNone) {
    shown.action = repair::recommend(f, s.matrix, state, r.costs, rules::kSamples);
  }
  if (shown.action.kind != repair::Kind::kReplace) return;
  // Alike: in its group (no test left tells them apart) and ranked with it
  // (their fault probabilities within the estimate's noise).
  auto rank_of = [&](int k) {
    const auto it =
        std::find_if(d.ranking.begin(), d.ranking.end(), [&](const rules::Ranked& rk) { return rk.component == k; });
    return it == d.ranking.end() ? -1 : it->rank;
  };
  const int k = shown.action.index;
  for (const rules::Group& g : d.groups) {
    if (std::find(g.members.begin(), g.members.end(), k) == g.members.end()) continue;
    for (const int m : g.members) {
      if (m != k && f[static_cast<std::size_t>(m)] > 0.0 && rank_of(m) == rank_of(k)) shown.alike.push_back(m);
    }
  }
}

}  // namespace

RepairNext decide_repair(const Options& o, const Repairs& r, const Session& s, State& st,
                         const std::vector<double>& costs, const session::Path& path, rules::Decision& d) {
  RepairNext next;
  next.shown.costs = r.costs;
  const std::vector<double> estimate = faults_of(st);
  const bool contradiction = std::any_of(estimate.begin(), estimate.end(), [](double v) { return std::isnan(v); });
  const std::vector<double> f = contradiction ? estimate : session::repair_fault(estimate, path);
  if (!contradiction) {
    for (std::size_t k = 0; k < st.comps.size(); ++k) st.comps[k].good = f.empty() ? std::nan("") : 1.0 - f[k];
  }
  d = decide(o, s, st, costs, path.skipped(s.test_names.size()));
  // Nothing left: every component is ruled out, by the tests or by a
  // replacement that did not fix the unit; no weight underflowed.
  if (f.empty()) d.underflow = false;
  next.end = session::repair_ending(path, f);
  if (next.end || contradiction) return next;
  choose_action(r, s, st, d, path, f, next.shown);
  return next;
}

// The indices are used unchecked, so they must be component numbers from the same state.
std::vector<std::string> names_of(const State& st, const std::vector<int>& components) {
  std::vector<std::string> names;
  for (int c : components) names.push_back(st.comps[static_cast<std::size_t>(c)].name);
  return names;
}

}  // namespace zor::frontend::parts
