// What diagnose and session share: the library opened on the model in a
// private folder, tests by name, the known results and costs a command
// starts from, and the library's state turned into the decision rules'
// input. Internal to the commands.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/color.h>

#include "commands/commands.hpp"
#include "drive/host.hpp"
#include "drive/library.hpp"
#include "files/instructions.hpp"
#include "files/model_file.hpp"
#include "files/records.hpp"
#include "decide/confirm.hpp"
#include "decide/info.hpp"
#include "decide/repair.hpp"
#include "decide/rules.hpp"
#include "decide/session.hpp"
#include "views/decision.hpp"
#include "views/tables.hpp"

namespace zor::frontend::parts {

using tables::either;

// The library in a private working directory, for one command.
struct Session {
  host::PrivateWorkDir dir;
  Library lib;
  std::vector<std::string> test_names;
  std::vector<std::string> component_names;  // as the model file names them
  std::vector<std::vector<int>> matrix;  // [component][test], ten-thousandths
  info::Entries entries;  // the matrix as the information gains read it, worked out once
  CheckReport check;  // zor's own check of the model file, from the same reading
  Instructions instructions;  // per test; none without an instructions file
};

// Reads the model file once (names, matrix, findings), opens the library in
// a private folder and loads the model into it.
void open_library(const Options& o, Session& s);
std::string test_name(const Session& s, int t);
// A test given by name or number (lookup_test); a usage Failure for an unknown one.
int resolve_test(const Session& s, const std::string& given);
std::string paint(const Options& o, const std::string& text, fmt::text_style style);
const char* strategy_rule(int strategy);
// The rule that picks the recommended test: the strategy's, or the
// information choice's.
const char* choice_rule(const Options& o);
// The strategy whose candidate list the library is asked for: the
// information choice needs only the open tests, which strategy 1 lists at
// no cost.
int library_strategy(const Options& o);

// The outcomes a command starts from: --pass/--fail, then --results; a
// test given twice with different outcomes is a usage error.
std::vector<KnownResult> known_results(const Options& o, const Session& s);
// Per test its instruction: --tests or the file beside the model, else none.
Instructions test_instructions(const Options& o, const Session& s);
// One cost per test: --costs, else 1 each.
std::vector<double> test_costs(const Options& o, const Session& s);

// The library's state after the last engine run.
struct State {
  std::vector<ComponentState> comps;
  std::vector<TestState> tests;
  std::vector<Candidate> cands;
};
State read_state(const Session& s, int strategy);

// The rules' verdict on a state; skipped tests are no candidates.
rules::Decision decide(const Options& o, const Session& s, const State& st,
                       const std::vector<double>& costs, const std::vector<bool>& skipped);
// What decide gives the rules.
rules::Input rules_input(const Options& o, const Session& s, const State& st,
                         const std::vector<double>& costs, const std::vector<bool>& skipped);
// The decision as a session acts on it, the path of answers (undone ones
// left out) carrying the checks they answered: a conclusion first asks its
// confirming test (decide/confirm.hpp), unless o.confirm is off; the
// decision then recommends that test.
struct Confirmed {
  rules::Decision decision;
  confirm::Step step;
};
Confirmed decide_confirmed(const Options& o, const Session& s, const State& st,
                           const std::vector<double>& costs, const std::vector<bool>& skipped,
                           const std::vector<confirm::Answer>& path);

// The decision state as diagnose shows it (text and JSON), from the
// library's state and the rules' decision on it.
views::DecisionView decision_view(const Options& o, const Session& s, State st,
                                  std::vector<double> costs, rules::Decision d);

// The model's likely mistakes as the warning on standard error says them,
// fitted to the terminal's width when standard error is one or COLUMNS is
// set; empty when there are none.
std::string mistakes_warning(const Options& o, const Session& s);
// ---- Repairs (--repair-costs) ----

// What a repair is chosen with: the costs of its tests, replacements and
// check, and with --exact the optimum's table.
struct Repairs {
  repair::Costs costs;
  bool check_given = false;               // --check-cost, not the median
  std::unique_ptr<repair::Exact> exact;   // --exact
};
// The repairs of a command given --repair-costs (nullptr without it); a
// usage Failure for a bad file, a bad check cost, or --exact past its bound
// or without --repair-costs.
std::unique_ptr<Repairs> read_repairs(const Options& o, const Session& s, const std::vector<double>& test_costs);
// The next step of a repair: the action (a test or a replacement) with why,
// or the ending it reached.
struct RepairNext {
  views::RepairAction shown;  // costs, action, the alike suspects of a replacement
  std::optional<session::End> end;
};
// A repair's state: the rules' decision d on the library's estimate with
// the components replaced without fixing the unit known good
// (session::repair_fault; st then holds it, and when nothing is left to
// suspect every fault probability is not a number, a contradiction), and
// the next step. The outcomes contradicting the model leave no action.
RepairNext decide_repair(const Options& o, const Repairs& r, const Session& s, State& st,
                         const std::vector<double>& costs, const session::Path& path, rules::Decision& d);

// The names of components by index.
std::vector<std::string> names_of(const State& st, const std::vector<int>& components);

// Whether two paths name the same file (the same device and file, whatever
// links or spellings lead to it), also before either exists: the same path
// once normalised, its folders' links followed. Standard input ("-") is no
// file. Every output is compared so with every input before it is written.
bool same_file(const std::string& a, const std::string& b);

}  // namespace zor::frontend::parts
