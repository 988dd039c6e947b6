// A diagnosis session's path and how it ends: the one owner of what a
// session did, shared by zor session, zor serve and zor evaluate. Pure: no
// library call, no file, no host.
//
// A path is the list of steps taken in order. A step is a test with its
// answer (passed, failed or skipped), or a replacement with the answer of
// the check run after it (fixed or not fixed), and what chose it: the
// recommendation, the person typing it, or a result known before the first
// step (from a results file or the command line). An undo takes a step
// back: it stays in the list, marked, for the record and the report, and
// leaves the path. Answering a skipped test after all takes its skip back
// the same way. A known result is the station's, not the session's: an
// undo takes it back only when it names its test.
//
// The cost of a session is the sum over the steps it paid for: answered
// tests the session ran, and each replacement with the check after it.
// Skipped tests cost nothing, nor do the known results, which the automatic
// run that produced them paid.
//
// ---- Repairs ----
// A session with replacement costs goes on until the unit is repaired: a
// replacement followed by "fixed" ends it (End::kFixed). A replacement
// followed by "not fixed" leaves its component known good (replaced() and
// repair_fault below) and the session goes on; the person may answer a
// recommended replacement with another test or another replacement
// instead, each recorded as typed. When every component that could explain
// the tests has been replaced without fixing the unit, nothing single is
// left to suspect: the evidence contradicts the model (End::kNoSuspectLeft).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "answers.hpp"
#include "decide/repair.hpp"
#include "decide/rules.hpp"

namespace zor::frontend::session {

// ---- Steps ----

enum class Kind { kTest, kReplace };
// A test's answers, then a replacement's (the check after it).
enum class Answer { kPassed, kFailed, kSkipped, kFixed, kNotFixed };
enum class Chosen { kRecommended, kTyped, kResults, kCommandLine };

// A test's outcome as a step's answer.
Answer answer_of(Outcome outcome);
// "passed", "failed", "skipped", "fixed", "not fixed".
const char* answer_word(Answer a);
// "recommended", "typed", "results", "command line".
const char* chosen_word(Chosen c);
// What chose an answer given in a session: the recommendation when the one
// test answered is the recommended one, else the person.
Chosen chosen_for(int test, int recommended, std::size_t answered_at_once);

struct Step {
  Kind kind = Kind::kTest;
  int test = 0;  // a test step's test; -1 for a replacement
  int component = -1;  // a replacement's component
  Answer answer = Answer::kPassed;
  Chosen chosen = Chosen::kRecommended;
  bool undone = false;  // taken back: kept for the record, out of the path
};

// Whether the step counts in the session's cost.
bool paid(const Step& step);
// A known result: from a results file or the command line.
bool known(const Step& step);

class Path {
 public:
  // A test the results file or the command line gave before the first step.
  void add_known(int test, Answer answer, Chosen source);
  // A test's answer; a live skip of the same test is taken back first.
  void add_answer(int test, Answer answer, Chosen chosen);
  void add_skip(int test, Chosen chosen);
  // A replacement of component and the check's answer after it.
  void add_replacement(int component, bool fixed, Chosen chosen);
  // Takes back the last live step the session took (never a known result),
  // or the last live step of test (a known one too); the step taken back, or
  // nullopt when there is none.
  std::optional<Step> undo();
  std::optional<Step> undo(int test);
  // The step undo() would take back, or nullopt.
  [[nodiscard]] std::optional<Step> last_undoable() const;
  // The last live known result, or nullopt: what an undo that names no test
  // leaves, for the sentence that says how to take it back.
  [[nodiscard]] std::optional<Step> last_known() const;

  // Every step, undone ones marked, in the order taken.
  [[nodiscard]] const std::vector<Step>& taken() const { return steps_; }
  // The live steps, in order.
  [[nodiscard]] std::vector<Step> live() const;
  [[nodiscard]] bool empty() const;
  // Whether test has a live step (an answer or a skip); only test steps.
  [[nodiscard]] bool has(int test) const;
  // Per test: skipped and not answered since.
  [[nodiscard]] std::vector<bool> skipped(std::size_t tests) const;
  // The sum of costs[test] over the live test steps paid for.
  [[nodiscard]] double cost(const std::vector<double>& costs) const;
  // Per component: replaced in a live step without fixing the unit (known good).
  [[nodiscard]] std::vector<bool> replaced(std::size_t components) const;
  // Whether a live replacement fixed the unit.
  [[nodiscard]] bool fixed() const;

 private:
  std::vector<Step> steps_;
};

// What a repair session paid for: its tests, its replacements and the
// check after each, and the total.
struct Tally {
  int tests = 0;
  int replacements = 0;
  int checks = 0;
  double test_cost = 0.0;
  double replacement_cost = 0.0;
  double check_cost = 0.0;
  double total = 0.0;
};
Tally tally(const Path& path, const repair::Costs& costs);

// ---- Repairs: the fault distribution and the next action ----

// The fault distribution a repair goes on from: the estimate of the tests'
// outcomes (the library's, which knows no replacements) with the components
// replaced without fixing the unit set to 0 and the rest scaled to sum 1;
// empty when nothing is left to suspect.
std::vector<double> repair_fault(const std::vector<double>& estimate, const Path& path);
// Where a repair stands for the repair rule: the tests as the decision
// rules see them (skips included), the replaced components from the path.
repair::State repair_state(const std::vector<rules::TestState>& tests, const Path& path, std::size_t components);

// ---- The ending ----

enum class End {
  kComponent, kGroup, kNoTestLeft, kSkippedOnly, kImplausible, kContradiction, kQuit, kAnswersEnded,
  kInterrupted,
  kRecordFailed,  // a record (the log, the report) could not be written: the session stops
  kFixed, kNoSuspectLeft
};

struct EndText {
  End end;
  const char* word;  // as the session's record and --json carry it
  const char* data;  // as evaluate's records and --json carry it
  int exit_code;     // kInterrupted: the base the stop signal is added to
};

extern const EndText kEndTexts[12];

const char* end_word(End e);
const char* end_data_word(End e);
std::optional<End> end_from_data_word(const std::string& word);
// The exit code; an interrupted session ends as the signal would (128 + N).
int exit_code(End e, int stop_signal);

// How a decision that is not a recommendation ends the session.
End ending(const rules::Decision& d);
// How a repair ends at this point, or nullopt while it goes on: fixed once
// a replacement fixed the unit, no suspect left once the fault distribution
// (repair_fault) is empty.
std::optional<End> repair_ending(const Path& path, const std::vector<double>& fault);

// The endings that concluded: on a component or on a group.
bool concluded(End e);
// The endings the rules reached (not the person, the answers or a signal):
// the session states a conclusion for them.
bool decided(End e);
// The endings that name a group: the concluded one or the suspects left.
bool names_group(End e);

}  // namespace zor::frontend::session
