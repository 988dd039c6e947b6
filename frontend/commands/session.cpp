// zor session: guided fault isolation, one test outcome at a time, from the
// results a station already has to a conclusion a person can act on, with a
// log written as it goes and an HTML page of the path. A round is four named
// steps: the state (the library's estimate, decided and recorded), the show,
// the answer read and what it does.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <tuple>

#include <fmt/color.h>
#include <fmt/format.h>

#include "commands/commands.hpp"
#include "commands/parts.hpp"
#include "drive/console.hpp"
#include "files/checksum.hpp"
#include "files/session_log.hpp"
#include "decide/session.hpp"
#include "text.hpp"
#include "views/check.hpp"
#include "views/decision.hpp"
#include "views/digits.hpp"
#include "views/help_text.hpp"
#include "views/instructions.hpp"
#include "views/output.hpp"
#include "files/written.hpp"
#include "limits.hpp"
#include "views/session_record.hpp"

namespace zor::frontend {

using namespace parts;

namespace {

using output::Json;


// An outcome word of an answer, from the one table (answers.hpp).
std::optional<Outcome> outcome_of(const std::string& word) { return outcome_of_word(word); }

using session::Answer;
using session::Chosen;
using session::End;
using session::Step;
using session::answer_word;
using session::chosen_word;

// A session's id: 16 hexadecimal digits, new for every session.
std::string new_session_id() {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // The clock is mixed in, so ids still differ between runs where the random device repeats
  // itself. The cast applies to the first draw before the shift, as shifting a 32-bit value by 32
  // is undefined.
  std::mt19937_64 gen(now ^ (static_cast<std::uint64_t>(device()) << 32 | device()));
  // Padded with zeros, so a small number still gives 16 digits.
  return fmt::format("{:016x}", gen());
}

// A record file that would write over one of the inputs is refused.
void refuse_overwriting_inputs(const Options& o) {
  const std::pair<const std::string*, const char*> inputs[] = {
      {&o.model, "the model"}, {&o.results, "the results file"}, {&o.costs, "the costs file"},
      {&o.repair_costs, "the repair-costs file"}};
  const std::pair<const std::string*, const std::string*> outputs[] = {{&o.log, &o.log_given},
                                                                        {&o.report, &o.report_given}};
  for (const auto& [out, given] : outputs) {
    for (const auto& [in, what] : inputs) {
      if (!same_file(*out, *in)) continue;
      throw Failure(kExitUsage, fmt::format("{} {} is {} zor reads; zor never writes over an input: "
                                            "name another file",
                                            out == &o.log ? "--log" : "--report", *given, what));
    }
  }
  if (same_file(o.log, o.report)) {
    throw Failure(kExitUsage, fmt::format("--log and --report name the same file {}; name two",
                                          o.report_given));
  }
}

// What one answer line does to the session (kKeep: not a repair's answer,
// read on as a test's).
enum class Turn { kNext, kAgain, kEnd, kQuit, kKeep };

class Run {
 public:
  // With --json the dialogue goes to stderr, which leaves stdout to the one JSON document that
  // print_json() writes. Options are kept by reference and must outlive the Run.
  explicit Run(const Options& o) : o_(o), text_(o.json ? stderr : stdout), id_(new_session_id()) {}

  int go();

 private:
  template <typename... Args>
  void say(fmt::format_string<Args...> format, Args&&... args) {
    fmt::print(text_, format, std::forward<Args>(args)...);
  }
  // A line of the dialogue, broken at blanks to the terminal's width.
  void say_line(const std::string& line, std::size_t indent = 2) {
    fmt::print(text_, "{}", tables::wrap(line, width_, indent));
  }

  // The steps of a round.
  void start();
  void find_session();
  void take_up();
  bool state();
  void show();
  Turn answer(const std::string& line);

  // What an answer does.
  Turn on_undo(const std::string& rest);
  Turn on_typed(const std::string& answer);
  Turn on_unknown();
  void record(int test, Outcome outcome, Chosen chosen);
  void undo(int test);
  int answers_ended();

  // The records: false, with the failure noted, when one did not reach its file.
  bool add_record(const Json& object, bool last);
  bool write_report(const std::string& conclusion);
  void note_unwritten(const char* what, const std::string& given, const std::string& reason,
                      const std::string& missing);

  // Repairs (--repair-costs): a replacement and the check's answer after it.
  bool repairing() const { return repairs_ != nullptr; }
  int recommended_test() const;
  Turn on_repair(const std::string& head, const std::string& rest, const std::string& text);
  void replaced(int component, bool fixed, Chosen chosen);
  void undo_replacement();
  void show_action();
  std::string repair_conclusion() const;
  std::string component_name(int k) const { return s_.component_names.at(static_cast<std::size_t>(k)); }

  void show_next();
  void ask();
  void show_known(const std::vector<KnownResult>& known) const;
  std::vector<confirm::Answer> confirm_path() const;
  std::vector<std::string> component_names() const;
  std::string path_text() const;
  void note_path() const;
  double cost_so_far() const;
  bool concluded() const;
  // The outcomes contradict the model, or every component that could explain
  // them was replaced without fixing the unit: undo or quit.
  bool contradiction() const {
    return d_.verdict == rules::Verdict::kContradiction || next_.end == End::kNoSuspectLeft;
  }
  End end_now() const;
  std::string prompt_example() const;
  std::vector<std::string> skipped_labels() const;
  record::SessionView view() const;
  std::string suspects_line() const;
  std::string group_line() const;
  std::string conclusion_text() const;
  record::SessionSettings settings() const;
  Json summary(End e) const;
  std::string report_conclusion(End e) const;
  void print_json(const Json& sum) const;
  int finish(End e);

  Options o_;  // a session taken up takes its settings from its log
  std::FILE* text_;
  std::string id_;
  std::size_t width_ = 0;
  Session s_;
  std::vector<double> costs_;
  std::unique_ptr<Repairs> repairs_;  // with --repair-costs
  RepairNext next_;                   // the repair's next step at the state
  written::LogFile log_;
  session::Path path_;  // every answer, undone ones marked
  std::vector<record::Snapshot> history_;
  int steps_ = 0;
  State st_;
  rules::Decision d_;
  confirm::Step confirm_;  // the confirming test the decision asks, or what the last one did
  std::map<std::size_t, confirm::Check> checks_;  // by index into the path's steps taken: the check it answered
  std::string next_name_;
  Json pending_;          // the action whose result the next state shows
  std::string pending_label_ = "start";
  std::optional<LoggedSession> taken_up_;  // the session --resume takes up
  std::string started_;                    // when the session started
  std::string taken_up_at_;                // when it was taken up again
  std::string started_by_;                 // the operator its start record names
  std::string echo_;        // what the person is told once the action is recorded
  std::string unwritten_;   // the sentence of a record that did not reach its file
  bool report_failed_ = false;
};

// The path as the confirming rule reads it: each answer with the check it
// answered, if any.
std::vector<confirm::Answer> Run::confirm_path() const { return confirm::answers_of(path_.taken(), checks_); }

std::vector<std::string> Run::component_names() const {
  std::vector<std::string> names;
  for (const ComponentState& c : st_.comps) names.push_back(c.name);
  return names;
}

std::string Run::path_text() const {
  std::string text;
  for (const Step& step : path_.live()) {
    if (!text.empty()) text += ", ";
    text += step.kind == session::Kind::kReplace ? "replace " + component_name(step.component) + " " + answer_word(step.answer)
                                                 : test_name(s_, step.test) + " " + answer_word(step.answer);
  }
  return text.empty() ? "no test run" : text;
}

// Hands over finished text, so it must be called again after the path changes. record() and undo()
// do so themselves; a skip relies on the state() that follows.
void Run::note_path() const {
  host::set_interrupt_note("\nzor: interrupted; path so far: " + path_text() + "\n");
}

// The cost of the tests run in the session (not those of the results it
// started from, which the automatic run paid), and of a repair's
// replacements and checks.
double Run::cost_so_far() const {
  return repairing() ? session::tally(path_, repairs_->costs).total : path_.cost(costs_);
}

// An ending the rules reached (not the contradiction, which asks for an
// undo). A repair goes on past the rules' conclusion until a replacement
// fixes the unit.
bool Run::concluded() const {
  return !repairing() && !contradiction() && d_.verdict != rules::Verdict::kRecommend;
}

End Run::end_now() const {
  if (repairing() && next_.end) return *next_.end;
  return session::ending(d_);
}

// The test pass, fail and skip answer: the rules' recommendation, or in a
// repair the recommended action when it is a test (-1 for a replacement).
int Run::recommended_test() const {
  if (!repairing()) return d_.recommended;
  return next_.shown.action.kind == repair::Kind::kTest ? next_.shown.action.index : -1;
}

// "T1 fail, 2 p": the model's own first test by name, its second by number.
std::string Run::prompt_example() const {
  const std::string first = test_name(s_, 0);
  // A model with a single test has no number 2, so the example then uses test 1 twice.
  return s_.test_names.size() > 1 ? fmt::format("{} fail, 2 p", first) : fmt::format("{} fail, 1 p", first);
}

// The skipped tests that can still decide, as "T3 (#3)".
std::vector<std::string> Run::skipped_labels() const {
  std::vector<std::string> out;
  for (int t : d_.splitting) out.push_back(test_label(s_.test_names, t));
  return out;
}

// "C3 0.3364 = C2 0.3321 = C1 0.3315": '=' between components the estimate
// cannot rank, '>' where it can.
std::string Run::suspects_line() const {
  std::string line;
  bool tie = false;
  const std::size_t shown = !o_.top ? limits::kSessionSuspects : *o_.top == 0 ? d_.ranking.size() : *o_.top;
  for (std::size_t r = 0; r < d_.ranking.size() && r < shown; ++r) {
    const rules::Ranked& rk = d_.ranking[r];
    if (r > 0) {
      const bool same = rk.rank == d_.ranking[r - 1].rank;
      tie = tie || (same && rk.fault > 0.0);
      line += same ? " = " : " > ";
    }
    line += fmt::format("{} {}", st_.comps[static_cast<std::size_t>(rk.component)].name,
                        digits::with_noise(rk.fault, rk.se));
  }
  if (shown < d_.ranking.size()) {
    line += fmt::format("; {} more, --top 0 for all", d_.ranking.size() - shown);
  }
  if (tie) line += "   (=: within the sampling noise, not a ranking)";
  return line;
}

// The group the leading suspect belongs to, or nullptr.
const rules::Group* lead_group(const rules::Decision& d) {
  if (d.ranking.empty()) return nullptr;
  const int lead = d.ranking.front().component;
  for (const rules::Group& g : d.groups) {
    if (std::find(g.members.begin(), g.members.end(), lead) != g.members.end()) return &g;
  }
  return nullptr;
}

// The group the leading suspect belongs to, named before the session ends:
// exactly its members, and the suspects tied with the lead outside it.
std::string Run::group_line() const {
  const rules::Group* g = lead_group(d_);
  if (g == nullptr) return {};
  std::string line = fmt::format("Group:     {} together {} ({})", tables::listed(names_of(st_, g->members), " and "),
                                 digits::with_noise(g->fault, g->se), g->identical_rows ? "no test of the model tells them apart"
                                                             : "no test not yet run tells them apart");
  std::vector<int> tied_outside;
  for (const rules::Ranked& rk : d_.ranking) {
    if (rk.rank != d_.ranking.front().rank || !(rk.fault > 0.0)) continue;
    if (std::find(g->members.begin(), g->members.end(), rk.component) == g->members.end()) {
      tied_outside.push_back(rk.component);
    }
  }
  if (!tied_outside.empty()) {
    line += fmt::format("; {} {} as likely as {} and outside the group",
                        tables::listed(names_of(st_, tied_outside), " and "), tied_outside.size() == 1 ? "is" : "are",
                        names_of(st_, {d_.ranking.front().component}).front());
  }
  return line;
}

std::string Run::repair_conclusion() const {
  const session::Tally t = session::tally(path_, repairs_->costs);
  const std::string paid = fmt::format("{} {}, {} {}, {} {}; total cost {:g}", t.tests, t.tests == 1 ? "test" : "tests",
                                       t.replacements, t.replacements == 1 ? "replacement" : "replacements", t.checks,
                                       t.checks == 1 ? "check" : "checks", t.total);
  if (next_.end == End::kFixed) {
    const auto it = std::find_if(path_.taken().begin(), path_.taken().end(), [](const Step& st) {
      return !st.undone && st.kind == session::Kind::kReplace && st.answer == Answer::kFixed;
    });
    return fmt::format("Repaired: replacing {} fixed the unit ({}).", component_name(it->component), paid);
  }
  std::vector<int> gone;
  const std::vector<bool> r = path_.replaced(st_.comps.size());
  for (std::size_t k = 0; k < r.size(); ++k) {
    if (r[k]) gone.push_back(static_cast<int>(k));
  }
  return fmt::format("Every component that could explain the outcomes has been replaced ({}) and the unit still "
                     "fails its check: no single faulty component explains this; check the replacement parts, the "
                     "check and the model.",
                     tables::listed(names_of(st_, gone), " and "));
}

std::string Run::conclusion_text() const {
  if (repairing() && next_.end) return repair_conclusion();
  if (d_.verdict == rules::Verdict::kContradiction) {
    return d_.underflow ? "These outcomes are possible but so unlikely under every single fault that the "
                          "estimate underflowed: " + path_text() + "; check the results and the model."
                        : std::string("No single faulty component explains these outcomes: ") + path_text() + ".";
  }
  std::vector<std::string> names;
  for (const ComponentState& c : st_.comps) names.push_back(c.name);
  return views::conclusion_text(names, s_.test_names, d_, o_.stop);
}

// What chose the tests (and with --repair-costs the replacements), as the
// report's head says it.
std::string chosen_by(const Options& o) {
  if (!o.repair_costs.empty()) {
    return o.exact ? "repair (the exact optimum of the whole repair's expected cost)"
                   : "repair (the repair rule: the expected cost of the whole repair)";
  }
  return o.choice == Choice::kInfo ? fmt::format("information ({})", choice_rule(o))
                                   : fmt::format("strategy {} ({})", o.strategy, choice_rule(o));
}

record::SessionSettings Run::settings() const {
  record::SessionSettings st;
  st.model_given = o_.model_given;
  st.model = o_.model;
  st.strategy = o_.strategy;
  st.choose = o_.choice == Choice::kInfo ? "info" : "score";
  st.stop = o_.stop;
  if (!o_.log.empty()) st.log_given = o_.log_given, st.log = o_.log;
  if (!o_.report.empty()) st.report_given = o_.report_given, st.report = o_.report;
  st.rule = chosen_by(o_);
  st.unit = o_.unit;
  st.operator_name = o_.operator_name;
  st.station = o_.station;
  for (const auto& [given, path, to_given, to_path, to_sha] :
       {std::tuple{&o_.costs_given, &o_.costs, &st.costs_given, &st.costs, &st.costs_sha256},
        std::tuple{&o_.repair_costs_given, &o_.repair_costs, &st.repair_costs_given, &st.repair_costs,
                   &st.repair_costs_sha256},
        std::tuple{&o_.tests_given, &o_.tests, &st.tests_given, &st.tests, &st.tests_sha256}}) {
    if (path->empty() || *given == kStandardInput) continue;
    *to_given = *given;
    *to_path = *path;
    *to_sha = file_sha256(*path).value_or("");
  }
  if (repairs_) {
    st.repair = true;
    st.check_cost = repairs_->costs.check;
    st.check_cost_given = o_.check_cost;
    st.exact = o_.exact;
  }
  return st;
}

record::SessionView Run::view() const {
  record::SessionView v;
  v.session = id_;
  v.steps = steps_;
  for (const ComponentState& c : st_.comps) {
    v.components.push_back(c.name);
    v.fault.push_back(fault_of(c));
  }
  v.tests = s_.test_names;
  v.costs = costs_;
  v.decision = d_;
  v.path = path_;
  if (repairing()) {
    v.repair = repairs_->costs;
    v.next = next_.shown;
  }
  return v;
}

Json Run::summary(End e) const {
  return record::summary_json(view(), e, session::exit_code(e, host::stop_signal()), conclusion_text());
}

bool Run::write_report(const std::string& conclusion) {
  if (o_.report.empty() || report_failed_) return !report_failed_;
  record::Report rep;
  rep.model = o_.model_given;
  rep.session = id_;
  rep.started = started_;
  rep.taken_up = taken_up_at_;
  rep.rule = chosen_by(o_);
  rep.unit = o_.unit;
  rep.operator_name = o_.operator_name;
  if (taken_up_ && !started_by_.empty() && started_by_ != o_.operator_name) {
    rep.operator_name = fmt::format("{} (taken up again; started by {})",
                                    o_.operator_name.empty() ? "not given" : o_.operator_name, started_by_);
  }
  rep.station = o_.station;
  for (const ComponentState& c : st_.comps) rep.components.push_back(c.name);
  rep.strategy = o_.strategy;
  rep.stop = o_.stop;
  for (const Step& step : path_.taken()) {
    if (step.kind == session::Kind::kReplace) {
      const repair::Costs& c = repairs_->costs;
      rep.path.push_back({"Replace " + component_name(step.component), std::string(), answer_word(step.answer),
                          chosen_word(step.chosen), c.replace[static_cast<std::size_t>(step.component)] + c.check,
                          step.undone});
      continue;
    }
    const auto& ins = s_.instructions[static_cast<std::size_t>(step.test)];
    rep.path.push_back({test_name(s_, step.test), ins ? ins->description : std::string(), answer_word(step.answer),
                        chosen_word(step.chosen),
                        session::paid(step) ? costs_[static_cast<std::size_t>(step.test)] : 0.0, step.undone});
  }
  if (repairing()) rep.tally = session::tally(path_, repairs_->costs);
  rep.history = history_;
  // The groups the screen named, each at its own steps.
  rep.groups = record::groups_of(history_);
  rep.conclusion = conclusion;
  rep.cost = cost_so_far();
  if (d_.verdict == rules::Verdict::kRecommend && d_.recommended >= 0) {
    rep.next_test = fmt::format("{} (#{})", test_name(s_, d_.recommended), d_.recommended + 1);
    rep.next_instruction = s_.instructions[static_cast<std::size_t>(d_.recommended)];
  }
  std::string error;
  if (written::write_whole_file(o_.report, record::report_html(rep), error)) return true;
  report_failed_ = true;
  note_unwritten("report", o_.report_given, error,
                 o_.log.empty() ? std::string() : fmt::format("the log {} holds the session's records", o_.log_given));
  return false;
}

// A record that did not reach its file stops the session; what it says names
// the file, the reason, the answers so far and what of them is not recorded.
void Run::note_unwritten(const char* what, const std::string& given, const std::string& reason,
                         const std::string& missing) {
  if (!unwritten_.empty()) return;  // the first failure is the one to say
  unwritten_ = record::unwritten_text(what, given, reason);
  std::string said = unwritten_ + "; the session stops, " +
                     (path_.empty() ? std::string("before any answer") : "its answers so far are " + path_text());
  if (!missing.empty()) said += " (" + missing + ")";
  std::fflush(text_);
  std::cerr << "zor: " << said << '\n' << std::flush;
}

bool Run::add_record(const Json& object, bool last) {
  if (!log_.is_open()) return true;
  std::string error;
  const std::string line = record::log_line(object);
  if (!log_.add(line, error)) {
    const bool first = pending_label_ == "start" || pending_label_ == "known results";
    const std::string missing = last    ? "its end is not in the log"
                                : first ? "its start is not in the log"
                                        : pending_label_ + " is not in the log";
    note_unwritten("log", o_.log_given, error, missing);
    return false;
  }
  // The end record goes to the disk itself before the session says it ended.
  if (last && !log_.sync(error)) {
    note_unwritten("log", o_.log_given, error, "its records may not all be on the disk");
    return false;
  }
  return true;
}

std::string Run::report_conclusion(End e) const {
  switch (e) {
    case End::kQuit: return "Stopped by the person before a conclusion.";
    case End::kAnswersEnded: return "The answers ended before a conclusion.";
    case End::kInterrupted: return "Interrupted before a conclusion; path so far: " + path_text() + ".";
    case End::kRecordFailed: return "Stopped before a conclusion: " + unwritten_ + ".";
    default: break;
  }
  return conclusion_text();
}

void Run::print_json(const Json& sum) const {
  std::cout << output::dump(record::session_json(view(), settings(), views::findings_json(s_.check), sum)) << '\n';
}

// The session's last records: the report, then the log's end record, flushed
// to disk. A record that fails on the way ends the session as a failed record.
int Run::finish(End e) {
  const std::string time = record::now_utc();
  if (!write_report(report_conclusion(e)) && e != End::kInterrupted) e = End::kRecordFailed;
  Json sum = summary(e);
  if (!add_record(record::end_record(view(), time, sum), true) && e != End::kInterrupted) {
    e = End::kRecordFailed;
    sum = summary(e);
  }
  if (o_.json) print_json(sum);
  if (repairing()) {
    const session::Tally t = session::tally(path_, repairs_->costs);
    say("Tests {} (cost {:g}), replacements {} (cost {:g}), checks {} (cost {:g}); total {:g}\n", t.tests,
        t.test_cost, t.replacements, t.replacement_cost, t.checks, t.check_cost, t.total);
  } else if (!o_.costs.empty()) {
    say("Cost: {:g}\n", cost_so_far());
  }
  if (e == End::kInterrupted) {
    std::fflush(text_);
    std::cerr << "\nzor: interrupted; path so far: " << path_text() << '\n' << std::flush;
  }
  return session::exit_code(e, host::stop_signal());
}

void Run::record(int test, Outcome outcome, Chosen chosen) {
  s_.lib.add_evidence({{test, outcome}});
  const Answer a = session::answer_of(outcome);
  if (confirm_.next == confirm::Next::kAsk && test == confirm_.ask.test) checks_[path_.taken().size()] = confirm_.ask;
  path_.add_answer(test, a, chosen);
  note_path();
  const std::string name = test_name(s_, test);
  echo_ = fmt::format("recorded: {} {}; undo {} takes it back\n", name, answer_word(a), name);
  pending_ = record::action_json("answer", s_.test_names, path_.taken().back());
  const auto check = checks_.find(path_.taken().size() - 1);
  if (check != checks_.end()) record::mark_confirming(pending_, component_names(), check->second);
  pending_label_ = name + " " + answer_word(a);
}

// A replacement and the check's answer after it; not fixed leaves the
// component known good for the states that follow.
void Run::replaced(int component, bool fixed, Chosen chosen) {
  path_.add_replacement(component, fixed, chosen);
  note_path();
  const std::string name = component_name(component);
  echo_ = fixed ? fmt::format("recorded: replaced {}, fixed\n", name)
                : fmt::format("recorded: replaced {}, not fixed: {} is known good; undo takes it back\n", name, name);
  pending_ = record::replace_action("replace", s_.component_names, path_.taken().back(), repairs_->costs);
  pending_label_ = "replace " + name + (fixed ? " fixed" : " not fixed");
}

void Run::undo_replacement() {
  const Step gone = *path_.undo();
  note_path();
  echo_ = fmt::format("Undone: replace {}\n", component_name(gone.component));
  Step taken_back = gone;
  taken_back.chosen = Chosen::kTyped;
  pending_ = record::replace_action("undo", s_.component_names, taken_back, repairs_->costs);
  pending_label_ = "undo replace " + component_name(gone.component);
}

void Run::undo(int test) {
  const Step gone = *path_.undo(test);
  note_path();
  if (gone.answer != Answer::kSkipped) s_.lib.remove_evidence({gone.test});
  echo_ = fmt::format("Undone: {}\n", test_name(s_, gone.test));
  Step taken_back = gone;
  taken_back.chosen = Chosen::kTyped;  // an undo is the person's
  pending_ = record::action_json("undo", s_.test_names, taken_back);
  pending_label_ = "undo " + test_name(s_, gone.test);
}

// The known results, by name, before the first step.
void Run::show_known(const std::vector<KnownResult>& known) const {
  if (known.empty()) return;
  std::string list;
  for (const KnownResult& k : known) {
    if (!list.empty()) list += ", ";
    list += test_name(s_, k.test) + " " + (k.outcome == Outcome::kPassed ? "passed" : "failed");
    // A line number above 0 marks a result read from a file or standard input; the others came
    // from the command line and are shown without a place.
    if (k.line > 0) list += fmt::format(" ({} line {})", o_.results_given == kStandardInput ? "standard input" : o_.results_given, k.line);
  }
  fmt::print(text_, "{}", tables::wrap("Known results: " + list, width_, 2));
}

// The session's start: the library on the model, the costs and the known
// results given to it, the log opened (appended to) with the first record.
void Run::start() {
  if (!o_.resume.empty()) find_session();
  refuse_overwriting_inputs(o_);
  open_library(o_, s_);
  costs_ = test_costs(o_, s_);
  repairs_ = read_repairs(o_, s_, costs_);
  const std::vector<KnownResult> known = taken_up_ ? std::vector<KnownResult>() : known_results(o_, s_);
  if (!o_.log.empty()) {
    std::string error;
    if (!log_.open(o_.log, error)) {
      throw Failure(kExitUsage, fmt::format("cannot write the log {}: {}", o_.log_given, error));
    }
  }
  const std::string mistakes = mistakes_warning(o_, s_);
  if (!mistakes.empty()) std::cerr << mistakes << std::flush;
  width_ = host::is_terminal(o_.json ? 2 : 1) || std::getenv("COLUMNS") != nullptr ? console::terminal_width() : 0;
  host::defer_interrupts();
  if (taken_up_) return take_up();
  const std::string started = record::now_utc();
  started_ = started;
  std::vector<std::pair<int, Outcome>> evidence;
  for (const KnownResult& k : known) {
    evidence.emplace_back(k.test, k.outcome);
    path_.add_known(k.test, session::answer_of(k.outcome), k.line > 0 ? Chosen::kResults : Chosen::kCommandLine);
  }
  pending_ = record::start_action(settings(), started, file_sha256(o_.model), s_.test_names, path_);
  if (known.empty()) return;
  s_.lib.add_evidence(evidence);
  show_known(known);
  pending_label_ = "known results";
}

// The session --resume takes up: the last unfinished one of the log, or
// the one --session names, on the model it ran on; its settings, its
// people (unless given anew) and its costs file come from its start record,
// and the records go on in the same log.
void Run::find_session() {
  if (!o_.passed.empty() || !o_.failed.empty() || !o_.results.empty()) {
    throw Failure(kExitUsage, "--resume takes the known results from the log: give no --pass, --fail or --results");
  }
  const std::string& log = o_.resume_given;
  std::vector<LoggedSession> all = read_sessions(read_text_file(o_.resume, log, "log"));
  auto unfinished = [](const LoggedSession& l) {
    if (!l.ended) return true;
    const auto it = std::find_if(std::begin(session::kEndTexts), std::end(session::kEndTexts),
                                 [&](const session::EndText& t) { return *l.ended == t.word; });
    return it == std::end(session::kEndTexts) || !session::decided(it->end);
  };
  auto it = all.rend();
  if (!o_.resume_session.empty()) {
    it = std::find_if(all.rbegin(), all.rend(), [&](const LoggedSession& l) { return l.id == o_.resume_session; });
    if (it == all.rend()) throw Failure(kExitUsage, fmt::format("{} holds no session {}", log, o_.resume_session));
    if (!unfinished(*it)) {
      throw Failure(kExitUsage, fmt::format("session {} in {} ended ({}); only an unfinished session can be "
                                            "taken up",
                                            it->id, log, *it->ended));
    }
  } else {
    it = std::find_if(all.rbegin(), all.rend(), unfinished);
    if (it == all.rend()) {
      throw Failure(kExitUsage, fmt::format("{} holds no unfinished session to take up{}", log,
                                            all.empty() ? " (it holds no session)" : ": every session in it ended"));
    }
  }
  LoggedSession l = std::move(*it);
  const nlohmann::ordered_json& start = l.start;
  const bool repairs = start.contains("check_cost") || start.contains("repair_costs_absolute");
  if (!repairs && !o_.repair_costs.empty()) {
    throw Failure(kExitUsage, fmt::format("session {} in {} chose no replacements: leave --repair-costs out to "
                                          "take it up, or start a repair",
                                          l.id, log));
  }
  const std::string was = start.value("model_sha256", std::string());
  const std::optional<std::string> now = file_sha256(o_.model);
  if (!now || was != *now) {
    throw Failure(kExitUsage,
                  fmt::format("session {} in {} ran on a model with SHA-256 {}; {} {}: zor takes a session up "
                              "only on the model it ran on",
                              l.id, log, was.empty() ? "unknown" : was, o_.model_given,
                              now ? "now has " + *now : std::string("cannot be read")));
  }
  o_.strategy = start.value("strategy", o_.strategy);
  o_.stop = start.value("stop", o_.stop);
  o_.choice = start.value("choose", std::string("info")) == "score" ? Choice::kScore : Choice::kInfo;
  if (start.contains("operator") && start["operator"].is_string()) started_by_ = start["operator"].get<std::string>();
  for (const auto& [key, value] : {std::pair{"unit", &o_.unit}, std::pair{"operator", &o_.operator_name},
                                   std::pair{"station", &o_.station}}) {
    if (value->empty() && start.contains(key) && start[key].is_string()) *value = start[key].get<std::string>();
  }
  for (const auto& [key, option, path, given] :
       {std::tuple{"costs", "--costs", &o_.costs, &o_.costs_given},
        std::tuple{"repair_costs", "--repair-costs", &o_.repair_costs, &o_.repair_costs_given}}) {
    const std::string absolute = std::string(key) + "_absolute";
    if (!path->empty() || !start.contains(absolute) || !start[absolute].is_string()) continue;
    *path = start[absolute].get<std::string>();
    *given = start.value(key, *path);
    if (file_sha256(*path).value_or("") != start.value(std::string(key) + "_sha256", std::string())) {
      throw Failure(kExitUsage, fmt::format("session {} in {} ran with the {} file {}, which has changed or gone "
                                            "since: give the {} to go on with as {}",
                                            l.id, log, option + 2, *given, option + 2, option));
    }
  }
  if (repairs && o_.repair_costs.empty()) {
    throw Failure(kExitUsage, fmt::format("session {} in {} read its replacement costs from standard input: give "
                                          "them again as --repair-costs FILE",
                                          l.id, log));
  }
  if (repairs && o_.check_cost.empty() && start.contains("check_cost_given") &&
      start["check_cost_given"].is_string()) {
    o_.check_cost = start["check_cost_given"].get<std::string>();
  }
  if (repairs) o_.exact = o_.exact || start.value("exact", false);
  if (o_.log.empty()) {
    o_.log = o_.resume;
    o_.log_given = o_.resume_given;
  } else if (!same_file(o_.log, o_.resume)) {
    throw Failure(kExitUsage, fmt::format("--log {} is not the log --resume takes up ({}): a session taken up "
                                          "goes on in its own log; leave --log out",
                                          o_.log_given, log));
  }
  id_ = l.id;
  taken_up_ = std::move(l);
}

// The answers of the session taken up, replayed in order: its known
// results, each answer, skip and undo; then one record says so.
void Run::take_up() {
  const LoggedSession& l = *taken_up_;
  const auto tests = static_cast<int>(s_.test_names.size());
  auto chosen_of = [](const std::string& word) {
    for (const Chosen c : {Chosen::kRecommended, Chosen::kTyped, Chosen::kResults, Chosen::kCommandLine}) {
      if (word == chosen_word(c)) return c;
    }
    return Chosen::kTyped;
  };
  auto answer_of = [](const std::string& word) {
    return word == "failed" ? Answer::kFailed : word == "skipped" ? Answer::kSkipped : Answer::kPassed;
  };
  auto refuse = [&](int test) {
    if (test >= 0 && test < tests) return;
    throw Failure(kExitUsage, fmt::format("{}: session {} names test index {}, which the model does not have",
                                          o_.resume_given, l.id, test));
  };
  // The calls the session made, in its order: the known results, then per
  // action the state it was taken on and the action, so that the library
  // answers as it did and each confirming check is the one asked.
  std::vector<std::pair<int, Outcome>> known_evidence;
  if (const auto known = l.start.find("known"); known != l.start.end() && known->is_array()) {
    for (const auto& k : *known) {
      const int test = k.value("test_index", -1);
      refuse(test);
      const Answer a = answer_of(k.value("answer", std::string()));
      path_.add_known(test, a, chosen_of(k.value("chosen", std::string())));
      known_evidence.emplace_back(test, a == Answer::kFailed ? Outcome::kFailed : Outcome::kPassed);
    }
  }
  if (!known_evidence.empty()) s_.lib.add_evidence(known_evidence);
  const auto components = static_cast<int>(s_.component_names.size());
  for (const LoggedAction& a : l.actions) {
    const bool replacement = a.action == "replace" || (a.action == "undo" && a.test < 0);
    if (!replacement) refuse(a.test);
    if (replacement && (!repairing() || a.component < 0 || a.component >= components)) {
      throw Failure(kExitUsage, fmt::format("{}: session {} names a replacement of component index {}, which the "
                                            "model does not have",
                                            o_.resume_given, l.id, a.component));
    }
    const State before = read_state(s_, library_strategy(o_));
    if (replacement) {
      if (a.action == "replace") {
        path_.add_replacement(a.component, a.answer == "fixed", chosen_of(a.chosen));
      } else {
        const std::optional<Step> last = path_.last_undoable();
        if (!last || last->kind != session::Kind::kReplace || last->component != a.component) {
          throw Failure(kExitUsage, fmt::format("{}: session {} undoes a replacement of {} that is not its last "
                                                "step; the log is not one zor wrote",
                                                o_.resume_given, l.id, component_name(a.component)));
        }
        path_.undo();
      }
      continue;
    }
    // A repair asks no confirming test (it goes on to the fixing replacement).
    const Confirmed asked = repairing() ? Confirmed{}
                                        : decide_confirmed(o_, s_, before, costs_, path_.skipped(s_.test_names.size()),
                                                           confirm_path());
    if (a.action == "answer") {
      if (asked.step.next == confirm::Next::kAsk && a.test == asked.step.ask.test) {
        checks_[path_.taken().size()] = asked.step.ask;
      }
      const Answer answer = answer_of(a.answer);
      s_.lib.add_evidence({{a.test, answer == Answer::kFailed ? Outcome::kFailed : Outcome::kPassed}});
      path_.add_answer(a.test, answer, chosen_of(a.chosen));
    } else if (a.action == "skip") {
      path_.add_skip(a.test, chosen_of(a.chosen));
    } else if (a.action == "undo") {
      const std::optional<Step> gone = path_.undo(a.test);
      if (gone && gone->answer != Answer::kSkipped) s_.lib.remove_evidence({gone->test});
    }
  }
  std::size_t answers = 0;
  std::size_t replacements = 0;
  for (const Step& step : path_.live()) {
    if (step.kind == session::Kind::kReplace) {
      ++replacements;
    } else {
      answers += session::known(step) ? 0U : 1U;
    }
  }
  started_ = l.start.value("started", std::string());
  taken_up_at_ = record::now_utc();
  steps_ = l.last_step + 1;
  Json action{{"action", "resumed"}, {"taken_up", taken_up_at_}, {"zor_version", output::version()},
              {"answers", answers}};
  if (repairing()) action["replacements"] = replacements;
  output::put_path(action, "from", o_.resume_given, o_.resume);
  record::SessionSettings st = settings();
  record::put_people(action, st);
  pending_ = std::move(action);
  pending_label_ = "taken up";
  const std::string also =
      replacements == 0 ? std::string()
                        : fmt::format(" and {} {}", replacements, replacements == 1 ? "replacement" : "replacements");
  say_line(fmt::format("taken up: {} {}{} from {} (session {})", answers, answers == 1 ? "answer" : "answers", also,
                       o_.resume_given, id_));
  note_path();
}

// The library's estimate on the evidence so far, decided and recorded; the
// action is told to the person once its record is written. False when a
// record could not be written.
bool Run::state() {
  {
    const console::BusySign busy("estimating");
    st_ = read_state(s_, library_strategy(o_));
  }
  note_path();
  if (repairing()) {
    // A repair goes on to the fixing replacement: no conclusion to confirm.
    next_ = decide_repair(o_, *repairs_, s_, st_, costs_, path_, d_);
  } else {
    Confirmed decided = decide_confirmed(o_, s_, st_, costs_, path_.skipped(s_.test_names.size()), confirm_path());
    d_ = std::move(decided.decision);
    confirm_ = std::move(decided.step);
  }
  if (taken_up_ && history_.empty()) {
    // The chart's steps before the session was taken up, from the states its log recorded.
    for (const LoggedState& logged : taken_up_->states) {
      record::Snapshot before;
      before.label = logged.label;
      for (const ComponentState& c : st_.comps) {
        const auto it = std::find_if(logged.faults.begin(), logged.faults.end(),
                                     [&](const auto& f) { return f.first == c.name; });
        before.fault.push_back(it == logged.faults.end() ? 0.0 : it->second);
      }
      history_.push_back(std::move(before));
    }
  }
  record::Snapshot snap;
  snap.label = pending_label_;
  for (const ComponentState& c : st_.comps) snap.fault.push_back(fault_of(c));
  // The group the screen names at this step: the one concluded on, or the leading suspect's.
  if (d_.verdict == rules::Verdict::kGroup) {
    snap.group = names_of(st_, d_.conclusion.members);
  } else if (const rules::Group* g = lead_group(d_); g != nullptr && d_.verdict == rules::Verdict::kRecommend) {
    snap.group = names_of(st_, g->members);
  }
  history_.push_back(std::move(snap));
  if (!add_record(record::step_record(view(), record::now_utc(), pending_), false)) return false;
  say("{}", views::fit_lines(echo_, width_));
  echo_.clear();
  ++steps_;
  return write_report(fmt::format("Session in progress: {}.", path_text()));
}

void Run::show_next() {
  const auto it = std::find_if(d_.candidates.begin(), d_.candidates.end(),
                               [](const rules::CandidateOut& c) { return c.recommended; });
  next_name_ = test_name(s_, it->test);
  std::string extra;
  if (!o_.costs.empty()) extra += fmt::format(", cost {:g}", it->cost);
  // What the test is, under its line.
  const auto& ins = s_.instructions[static_cast<std::size_t>(it->test)];
  if (confirm_.next == confirm::Next::kAsk && !confirm_.ask.early) {
    say_line(views::confirming_text(component_names(), s_.test_names, confirm_.ask));
    say_line(fmt::format("Next test: {} (#{}, a confirming test{})", next_name_, it->test + 1, extra));
    if (ins) say("{}", views::instruction_text(*ins, width_, 2));
    return;
  }
  say_line(fmt::format("Next test: {} (#{}, score {:.6f}, {}{})", next_name_, it->test + 1, it->score,
                       choice_rule(o_), extra));
  // The information choice's test that also checks the leading suspect.
  if (confirm_.next == confirm::Next::kAsk) {
    say_line("  " + views::confirming_text(component_names(), s_.test_names, confirm_.ask), 4);
  }
  if (ins) say("{}", views::instruction_text(*ins, width_, 2));
  if (d_.near_best.empty()) return;
  std::vector<std::string> near;
  for (int t : d_.near_best) near.push_back(test_label(s_.test_names, t));
  say_line(fmt::format("  ({} {} within the sampling noise of it; among those the lower cost, then the "
                       "better score, then the model's order, decides)",
                       either(near), near.size() == 1 ? "scores" : "score"),
           3);
}

// The suspects and what comes next: a conclusion, the contradiction or the
// next test.
void Run::show() {
  if (contradiction()) {
    say("\n");  // no suspects: the estimate has nothing to rank
    say_line(paint(o_, conclusion_text(), fmt::fg(fmt::terminal_color::red) | fmt::emphasis::bold));
    say("Undo an answer (undo, or undo TEST) or quit.\n");
    return;
  }
  say("\n");
  if (confirm_.withdrawn) say_line(views::withdrawn_text(component_names(), s_.test_names, *confirm_.withdrawn));
  say_line("Suspects:  " + suspects_line(), 11);
  if (d_.verdict == rules::Verdict::kRecommend && !d_.plausible) {
    say_line(paint(o_, views::kImplausibleText, fmt::emphasis::bold));
  }
  if (const std::string group = group_line(); !group.empty() && !concluded()) say_line(group, 11);
  if (concluded()) {
    say_line(paint(o_, conclusion_text(), fmt::fg(fmt::terminal_color::green) | fmt::emphasis::bold));
    say_line("Path: " + path_text(), 6);
    return;
  }
  if (repairing()) {
    show_action();
    return;
  }
  show_next();
}

// A repair's next action, a test or a replacement, with why.
void Run::show_action() {
  const repair::Action& a = next_.shown.action;
  next_name_ = a.kind == repair::Kind::kTest ? test_name(s_, a.index) : component_name(a.index);
  say_line("Next: " + views::action_text(s_.component_names, s_.test_names, next_.shown));
  for (const std::string& line : views::action_reasons(s_.component_names, next_.shown)) say_line("  " + line, 3);
}

Turn Run::on_undo(const std::string& rest) {
  const std::optional<Step> last = path_.last_undoable();
  if (rest.empty() && !last) {
    if (const std::optional<Step> known = path_.last_known()) {
      // The station's own result goes only when it is named.
      const std::string name = test_name(s_, known->test);
      say_line(fmt::format("{} {} is a known result from {}; undo {} takes it back.", name,
                           answer_word(known->answer),
                           known->chosen == Chosen::kResults ? "the results file" : "the command line", name));
    } else {
      say("Nothing to undo.\n");
    }
    return Turn::kAgain;
  }
  if (rest.empty() && last->kind == session::Kind::kReplace) {
    undo_replacement();
    return Turn::kNext;
  }
  int test = rest.empty() ? last->test : -1;
  if (!rest.empty()) {
    std::string error;
    test = lookup_test(s_.test_names, rest, error);
    if (test < 0) {
      say_line(error);
      return Turn::kAgain;
    }
    if (!path_.has(test)) {
      say("{} has no answer to undo.\n", test_name(s_, test));
      return Turn::kAgain;
    }
  }
  undo(test);
  return Turn::kNext;
}

// TEST OUTCOME: the last word is the outcome, the rest names the test.
Turn Run::on_typed(const std::string& answer) {
  const std::size_t last = answer.find_last_of(" \t");
  if (last == std::string::npos) return on_unknown();
  const std::optional<Outcome> outcome = outcome_of(answer.substr(last + 1));
  if (!outcome) return on_unknown();
  std::string error;
  const int test = lookup_test(s_.test_names, trimmed(answer.substr(0, last)), error);
  if (test < 0) {
    say_line(error);
    return Turn::kAgain;
  }
  const Outcome now = st_.tests[static_cast<std::size_t>(test)].outcome;
  if (now != Outcome::kUnknown) {
    const std::string name = test_name(s_, test);
    say("{} is already {}; undo {} first\n", name, outcome_word(now), name);
    return Turn::kAgain;
  }
  // A skipped test answered after all: its skip goes (Path::add_answer).
  record(test, *outcome, session::chosen_for(test, recommended_test(), 1));
  return Turn::kNext;
}

Turn Run::on_unknown() {
  if (repairing()) {
    say_line(fmt::format("Please answer {}undo or quit, the outcome of any test by name or number ({}), or "
                         "another replacement (replace C2 fixed, replace C2 not fixed).",
                         next_.shown.action.kind == repair::Kind::kReplace ? "fixed or not fixed (after the check), "
                                                                     : "pass, fail, skip (or the first letter), ",
                         prompt_example()));
    return Turn::kAgain;
  }
  if (concluded()) {
    say_line(fmt::format("Please answer undo (or undo TEST), the outcome of another test ({}), or press "
                         "Enter to finish.",
                         prompt_example()));
  } else {
    say_line(fmt::format("Please answer pass, fail, skip, undo or quit (or the first letter), the outcome "
                         "of any test by name or number ({}), or undo TEST.",
                         prompt_example()));
  }
  return Turn::kAgain;
}

Turn Run::answer(const std::string& line) {
  const std::string text = trimmed(line);
  const std::size_t space = text.find_first_of(" \t");
  const std::string head = lower(text.substr(0, space));
  const std::string rest = space == std::string::npos ? std::string() : trimmed(text.substr(space));
  if (head.empty()) return concluded() ? Turn::kEnd : Turn::kAgain;
  if ((head == "q" || head == "quit") && rest.empty()) {
    if (concluded() || contradiction()) return Turn::kEnd;
    say("Stopped. Path: {}\n", path_text());
    return Turn::kQuit;
  }
  if (head == "u" || head == "undo") return on_undo(rest);
  if (contradiction()) {
    if (!host::stdin_is_terminal()) return Turn::kEnd;  // no one to ask for the undo
    say("The outcomes so far contradict each other; undo one of them first.\n");
    return Turn::kAgain;
  }
  if (repairing()) {
    const Turn turn = on_repair(head, rest, text);
    if (turn != Turn::kKeep) return turn;
  }
  // The recommended test's answer alone: a word of the table, not a digit
  // (a digit alone is a test's number).
  const std::optional<Reply> alone = rest.empty() ? reply_of(head, true, false) : std::nullopt;
  const int test = concluded() ? -1 : recommended_test();
  if (test >= 0 && alone.has_value()) {
    const Reply reply = *alone;
    if (reply == Reply::kSkip) {
      path_.add_skip(test, Chosen::kRecommended);
      pending_ = record::action_json("skip", s_.test_names, path_.taken().back());
      pending_label_ = next_name_ + " skipped";
      return Turn::kNext;
    }
    record(test, reply == Reply::kPass ? Outcome::kPassed : Outcome::kFailed, Chosen::kRecommended);
    return Turn::kNext;
  }
  return on_typed(text);
}

// The check's answer at the end of an answer line, " fixed" or " not fixed"
// in any case, and what comes before it.
std::optional<bool> check_answer(const std::string& text, std::string& before) {
  const std::string padded = " " + text;
  const std::string low = lower(padded);
  for (const auto& [word, fixed] : {std::pair{std::string(" not fixed"), false}, std::pair{std::string(" fixed"), true}}) {
    if (low.size() >= word.size() && low.compare(low.size() - word.size(), word.size(), word) == 0) {
      before = trimmed(padded.substr(0, low.size() - word.size()));
      return fixed;
    }
  }
  return std::nullopt;
}

// A repair's own answers: "fixed" or "not fixed" after the recommended
// replacement and its check, or "replace COMPONENT fixed|not fixed" for
// another; with --exact no skip (the optimum plans over every test).
Turn Run::on_repair(const std::string& head, const std::string& rest, const std::string& text) {
  const bool replacing = next_.shown.action.kind == repair::Kind::kReplace;
  std::string before;
  const std::optional<bool> fixed = check_answer(text, before);
  if (fixed && before.empty()) {
    if (!replacing) {
      say_line(fmt::format("The next step is a test, {}; to record a replacement instead, name it: replace C2 "
                           "fixed (or not fixed).",
                           next_name_));
      return Turn::kAgain;
    }
    replaced(next_.shown.action.index, *fixed, Chosen::kRecommended);
    return Turn::kNext;
  }
  if (head == "r" || head == "replace") {
    const std::string name = fixed ? trimmed(before.substr(head.size())) : std::string();
    if (name.empty()) {
      say_line("Name the component and the check's answer after it: replace C2 fixed, or replace C2 not fixed.");
      return Turn::kAgain;
    }
    const auto it = std::find(s_.component_names.begin(), s_.component_names.end(), name);
    if (it == s_.component_names.end()) {
      say_line(fmt::format("No component is named '{}' in the model: {}.", name, tables::either(s_.component_names)));
      return Turn::kAgain;
    }
    const int k = static_cast<int>(it - s_.component_names.begin());
    if (path_.replaced(s_.component_names.size())[static_cast<std::size_t>(k)]) {
      say_line(fmt::format("{} was replaced already and is known good; undo that replacement first to change it.",
                           name));
      return Turn::kAgain;
    }
    replaced(k, *fixed, replacing && k == next_.shown.action.index ? Chosen::kRecommended : Chosen::kTyped);
    return Turn::kNext;
  }
  if (repairs_->exact && rest.empty() && (head == "s" || head == "skip")) {
    say_line("With --exact every test is planned for: answer it, or record another test or a replacement.");
    return Turn::kAgain;
  }
  return Turn::kKeep;
}

int Run::answers_ended() {
  say("\n");
  if (concluded() || contradiction()) return finish(end_now());
  const int code = finish(End::kAnswersEnded);
  if (code != kExitAnswersEnded) return code;
  std::cout.flush();
  std::fflush(text_);
  std::cerr << "zor: the answers ended before a conclusion; path: " << path_text() << '\n';
  return code;
}

// The prompt, broken at blanks like every line; the answer follows its last.
void Run::ask() {
  const bool replacing = repairing() && next_.shown.action.kind == repair::Kind::kReplace;
  const std::string prompt =
      contradiction() ? std::string("Undo or quit: ")
      : d_.verdict == rules::Verdict::kSkippedOnly
          ? fmt::format("Only a skipped test can still decide: answer {} (TEST OUTCOME), undo an answer, or "
                        "press Enter to finish: ",
                        either(skipped_labels()))
      : concluded()   ? std::string("Undo an answer, record another outcome (TEST OUTCOME) or press Enter to finish: ")
      : replacing     ? fmt::format("After replacing {} and the check: fixed, not fixed, [u]ndo, [q]uit, TEST "
                                    "OUTCOME or replace COMPONENT fixed|not fixed: ",
                                    next_name_)
      : repairing()   ? fmt::format("Outcome of {} [p]ass [f]ail [s]kip [u]ndo [q]uit, TEST OUTCOME or replace "
                                    "COMPONENT fixed|not fixed: ",
                                    next_name_)
                      : fmt::format("Outcome of {} [p]ass [f]ail [s]kip [u]ndo [q]uit, or TEST OUTCOME: ", next_name_);
  std::string text = tables::wrap(prompt, width_, 2);
  text.pop_back();  // the line end wrap adds
  // Room for the answer: the last line ends in a blank.
  if (text.back() != ' ') text += ' ';
  say("{}", text);
  std::fflush(text_);
}

int Run::go() {
  start();
  const bool echo = !host::stdin_is_terminal();
  for (;;) {
    if (!state()) return finish(End::kRecordFailed);
    if (repairing() && next_.end == End::kFixed) {
      say("\n");
      say_line(paint(o_, conclusion_text(), fmt::fg(fmt::terminal_color::green) | fmt::emphasis::bold));
      return finish(End::kFixed);
    }
    show();
    for (Turn turn = Turn::kAgain; turn == Turn::kAgain;) {
      ask();
      std::string line;
      const host::LineRead got = host::read_input_line(line);
      if (got == host::LineRead::kStopped) return finish(End::kInterrupted);
      if (got == host::LineRead::kEnd) return answers_ended();
      if (echo) say("{}\n", line);
      turn = answer(line);
      if (turn == Turn::kQuit) return finish(End::kQuit);
      if (turn == Turn::kEnd) return finish(end_now());
    }
  }
}

}  // namespace

int run_session(const Options& o) {
  int code = 0;
  {
    // The block destroys the Run before the signal is raised again below, because a process ended
    // by a signal runs no destructors.
    Run run(o);
    code = run.go();
  }
  // Interrupted: the records are finished and the folder is gone; now end
  // as the signal would have.
  if (host::stop_signal() != 0) host::reraise(host::stop_signal());
  return code;
}

}  // namespace zor::frontend
