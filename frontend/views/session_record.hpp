// The record a session leaves, built as text (files/written.hpp writes it):
// a log of one JSON object a line, written and flushed as each step happens,
// and a self-contained HTML page with the path of tests and
// answers, the conclusion and an SVG chart of the suspects over the steps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "decide/confirm.hpp"
#include "decide/rules.hpp"
#include "decide/session.hpp"
#include "files/instructions.hpp"
#include "views/decision.hpp"
#include "limits.hpp"
#include "views/output.hpp"

namespace zor::frontend::record {

// The current time as "2026-12-24T03:04:05.678Z".
std::string now_utc();

// One record of the log: the object on one line, with its line end. Bytes
// that are not UTF-8 become U+FFFD, so every line stays valid JSON.
std::string log_line(const output::Json& object);

// What zor says when a record did not reach its file, before what stops:
// "the log run.jsonl could not be written: No space left on device". what
// is "log" or "report", the path as the user gave it.
std::string unwritten_text(const char* what, const std::string& path_given, const std::string& reason);

// ---- The session's records and summary, as zor session logs and prints
// them and zor serve hands them on ----

// What the records of a session are built from: the session's path and the
// rules' decision on the library's state it left.
struct SessionView {
  std::string session;                  // the session's id
  int steps = 0;                        // states recorded so far
  std::vector<std::string> components;  // names, in model order
  std::vector<double> fault;            // per component, the library's estimate
  std::vector<std::string> tests;       // names, in model order
  std::vector<double> costs;            // per test
  rules::Decision decision;
  session::Path path;
  // A repair (--repair-costs): its costs and the next action recommended.
  std::optional<repair::Costs> repair;
  views::RepairAction next;
};

// What a step did, as its record carries it: "action", "test", "test_index",
// "test_number", "answer" and "chosen".
output::Json action_json(const char* action, const std::vector<std::string>& tests, const session::Step& step);
// An answer to a confirming test: "confirming": true and the "prediction"
// it answered ("members", "outcome", "certainty"), in the action's record.
void mark_confirming(output::Json& action, const std::vector<std::string>& components, const confirm::Check& check);
// A replacement's record (or its undo): "action", "component",
// "component_index", "answer" ("fixed" or "not fixed"), "chosen",
// "replacement_cost" and "check_cost".
output::Json replace_action(const char* action, const std::vector<std::string>& components,
                            const session::Step& step, const repair::Costs& costs);
// What a repair paid for: "tests", "replacements", "checks", "test_cost",
// "replacement_cost", "check_cost" and "total".
output::Json tally_json(const session::Tally& t);
// Every suspect (fault above 0), in ranking order: "name", "fault", and
// outside a contradiction "rank" and "tied".
output::Json suspects_json(const SessionView& v);
// The live path: per test step "test", "index", ("number" when numbered),
// "answer", "chosen" and the test's "cost"; per replacement (a repair)
// "replace" (the component), "component_index", "answer", "chosen", "cost"
// and "check_cost".
output::Json path_json(const std::vector<std::string>& tests, const session::Path& path,
                       const std::vector<double>& costs, bool numbered,
                       const std::vector<std::string>& components = {},
                       const std::optional<repair::Costs>& repair = std::nullopt);
// One state's record: the session, the step, the time, the action's fields,
// then "consistent", "plausible", "suspects", "recommendation" and "cost".
output::Json step_record(const SessionView& v, const std::string& time, const output::Json& action);
// The ending's summary: "action": "end", "outcome", "exit_code",
// "consistent", "plausible", "conclusion" (empty unless the rules ended
// it), "component", "group", "suspects", "cost" and "steps".
output::Json summary_json(const SessionView& v, session::End e, int exit_code, const std::string& conclusion);

// The settings a session runs with, as its records name them.
struct SessionSettings {
  std::string model_given, model;  // as the user gave it, absolute
  int strategy = 1;
  const char* choose = "info";
  double stop = limits::kDefaultStop;
  std::string log_given, log;        // empty: no log
  std::string report_given, report;  // empty: no report
  std::string rule;                  // what chose the tests, in words
  // The unit under test and the people; empty: not given.
  std::string unit, operator_name, station;
  // The files the session read besides the model, with their SHA-256
  // (empty when the file is not given or cannot be read).
  std::string costs_given, costs, costs_sha256;
  std::string repair_costs_given, repair_costs, repair_costs_sha256;
  std::string tests_given, tests, tests_sha256;
  // A repair (--repair-costs): the check's cost it uses, the text of
  // --check-cost (empty: the median test cost) and --exact.
  bool repair = false;
  double check_cost = 0.0;
  std::string check_cost_given;
  bool exact = false;
};

// "unit", "operator" and "station": each a text, or null when not given.
void put_people(output::Json& r, const SessionSettings& s);

// The first action: "started", the model, its SHA-256 (null when it cannot
// be read), "action": "start", "zor_version", "strategy", "choose", "stop",
// the unit and the people (put_people), the costs, repair-costs and
// test-instructions files each with its SHA-256 (null when not given), for
// a repair its "check_cost", "check_cost_given" (the text, null for the
// median) and "exact", and the known results ("known", only when the path
// starts from some).
output::Json start_action(const SessionSettings& s, const std::string& time,
                          const std::optional<std::string>& model_sha256, const std::vector<std::string>& tests,
                          const session::Path& path);
// The last record of the log: the session, the step, the time, then the summary.
output::Json end_record(const SessionView& v, const std::string& time, const output::Json& summary);
// zor session --json: the settings, the findings of the model's check, the
// summary, the path, and the log and report written.
output::Json session_json(const SessionView& v, const SessionSettings& s, const output::Json& findings,
                          const output::Json& summary);

struct PathEntry {
  std::string test;
  std::string what;    // the test's description; empty: none
  std::string answer;  // "passed", "failed", "skipped"
  std::string chosen;  // "recommended", "typed", "results", "command line"
  double cost = 0.0;
  bool undone = false;  // taken back later: shown, out of the path and its cost
};

// A group the screen named, drawn as a line of its sum over the steps at
// which it was the group named (steps: indices into the history).
struct GroupLine {
  std::vector<std::string> members;
  double fault = 0.0;
  std::vector<std::size_t> steps;
};

// The fault probabilities of every component after one step.
struct Snapshot {
  std::string label;          // what the step did, e.g. "T2 failed"
  std::vector<double> fault;  // per component; not-a-number in a contradiction
  std::vector<std::string> group;  // the group the screen named at this step; empty: none
};

// The groups of the history, one line each, in the order first named.
std::vector<GroupLine> groups_of(const std::vector<Snapshot>& history);

struct Report {
  std::string model;                    // as the user gave it
  std::string session;                  // the session's id
  std::string started;                  // when it started, "2026-12-24T03:04:05.678Z"
  std::string taken_up;                 // when it was last taken up again; empty: never
  std::string rule;                     // what chose the tests, in words
  std::string unit, operator_name, station;  // empty: not given
  std::vector<std::string> components;  // names, in model order
  int strategy = 1;
  double stop = limits::kDefaultStop;
  std::vector<PathEntry> path;
  std::vector<Snapshot> history;  // the start, then one per step
  std::vector<GroupLine> groups;  // groups_of(history)
  std::string conclusion;         // one sentence
  double cost = 0.0;              // sum over the path
  // While a test is recommended: its name and number, and what it is.
  std::string next_test;
  std::optional<Instruction> next_instruction;
  std::optional<session::Tally> tally;  // a repair: its tests, replacements and checks
};

// Components drawn in the chart: at most this many, those with the highest
// fault probability reached at any step.
inline constexpr std::size_t kChartLines = 6;

// The page: HTML and inline SVG, no script, no link outside itself.
std::string report_html(const Report& report);

}  // namespace zor::frontend::record
