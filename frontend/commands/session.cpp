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

#include <fmt/color.h>
#include <fmt/format.h>

#include "commands/commands.hpp"
#include "commands/parts.hpp"
#include "drive/console.hpp"
#include "files/checksum.hpp"
#include "text.hpp"
#include "views/check.hpp"
#include "views/decision.hpp"
#include "views/output.hpp"
#include "views/session_record.hpp"

namespace zor::frontend {

using namespace parts;

namespace {

using output::Json;

constexpr std::size_t kSessionSuspects = 3;

// An outcome word of an answer: pass/fail, p/f, 1/0 (any case).
std::optional<Outcome> outcome_of(const std::string& word) {
  const std::string w = lower(word);
  if (w == "pass" || w == "p" || w == "1" || w == "passed") return Outcome::kPassed;
  if (w == "fail" || w == "f" || w == "0" || w == "failed") return Outcome::kFailed;
  return std::nullopt;
}

struct Step {
  int test = 0;
  char answer = 'p';   // 'p', 'f' or 's'
  std::string chosen;  // "recommended", "typed", "results", "command line"
  bool undone = false;  // taken back: kept for the record, out of the path
};

const char* answer_word(char a) { return a == 'p' ? "passed" : a == 'f' ? "failed" : "skipped"; }

enum class End {
  kComponent, kGroup, kNoTestLeft, kSkippedOnly, kImplausible, kContradiction, kQuit, kAnswersEnded,
  kInterrupted
};

const char* end_word(End e) {
  switch (e) {
    case End::kComponent: return "component";
    case End::kGroup: return "group";
    case End::kNoTestLeft: return "no test left";
    case End::kSkippedOnly: return "skipped only";
    case End::kImplausible: return "implausible";
    case End::kContradiction: return "contradiction";
    case End::kQuit: return "quit";
    case End::kAnswersEnded: return "answers ended";
    case End::kInterrupted: return "interrupted";
  }
  return "";
}

int end_code(End e) {
  switch (e) {
    case End::kComponent: return kExitOk;
    case End::kGroup: return kExitGroup;
    case End::kNoTestLeft: return kExitNoTestLeft;
    case End::kSkippedOnly: return kExitSkippedOnly;
    case End::kImplausible: return kExitImplausible;
    case End::kContradiction: return kExitContradiction;
    case End::kQuit: return kExitQuit;
    case End::kAnswersEnded: return kExitAnswersEnded;
    case End::kInterrupted: return 128 + host::stop_signal();
  }
  return kExitOk;
}

// How a decision that is not a recommendation ends the session.
End ending(const rules::Decision& d) {
  switch (d.verdict) {
    case rules::Verdict::kComponent: return End::kComponent;
    case rules::Verdict::kGroup: return End::kGroup;
    case rules::Verdict::kContradiction: return End::kContradiction;
    case rules::Verdict::kSkippedOnly: return d.plausible ? End::kSkippedOnly : End::kImplausible;
    case rules::Verdict::kNoTestLeft:
    case rules::Verdict::kRecommend: break;
  }
  return d.plausible ? End::kNoTestLeft : End::kImplausible;
}

// A session's id: 16 hexadecimal digits, new for every session.
std::string new_session_id() {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  std::mt19937_64 gen(now ^ (static_cast<std::uint64_t>(device()) << 32 | device()));
  return fmt::format("{:016x}", gen());
}

// Whether two paths name the same file (the same device and file, whatever
// links or spellings lead to it).
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && a != kStandardInput && b != kStandardInput &&
         std::filesystem::equivalent(a, b, ec) && !ec;
}

// A record file that would write over one of the inputs is refused.
void refuse_overwriting_inputs(const Options& o) {
  const std::pair<const std::string*, const char*> inputs[] = {
      {&o.model, "the model"}, {&o.results, "the results file"}, {&o.costs, "the costs file"}};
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

// What one answer line does to the session.
enum class Turn { kNext, kAgain, kEnd, kQuit };

class Run {
 public:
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
  void state();
  void show();
  Turn answer(const std::string& line);

  // What an answer does.
  Turn on_undo(const std::string& rest);
  Turn on_typed(const std::string& answer);
  Turn on_unknown();
  void record(int test, Outcome outcome, const std::string& chosen);
  void undo(int test);
  int answers_ended();

  void show_next();
  void ask();
  void show_known(const std::vector<KnownResult>& known) const;
  std::vector<Step> path() const;
  std::vector<confirm::Answer> confirm_path() const;
  std::vector<std::string> component_names() const;
  std::string path_text() const;
  void note_path() const;
  double cost_so_far() const;
  bool answered(int test) const;
  std::vector<bool> skipped() const;
  bool concluded() const;
  bool contradiction() const { return d_.verdict == rules::Verdict::kContradiction; }
  End end_now() const;
  std::string prompt_example() const;
  Json suspects_json() const;
  std::string suspects_line() const;
  std::string group_line() const;
  std::string conclusion_text() const;
  Json start_record() const;
  Json step_record(const Json& action) const;
  Json summary(End e) const;
  void write_report(const std::string& conclusion);
  void print_json(const Json& sum) const;
  int finish(End e);

  const Options& o_;
  std::FILE* text_;
  std::string id_;
  std::size_t width_ = 0;
  Session s_;
  std::vector<double> costs_;
  record::Log log_;
  std::vector<Step> steps_taken_;  // every answer, undone ones marked
  std::vector<record::Snapshot> history_;
  int steps_ = 0;
  State st_;
  rules::Decision d_;
  confirm::Step confirm_;  // the confirming test the decision asks, or what the last one did
  std::map<std::size_t, confirm::Check> checks_;  // by index into steps_taken_: the check it answered
  std::string next_name_;
  Json pending_;          // the action whose result the next state shows
  std::string pending_label_ = "start";
};

std::vector<Step> Run::path() const {
  std::vector<Step> out;
  for (const Step& step : steps_taken_) {
    if (!step.undone) out.push_back(step);
  }
  return out;
}

// The path as the confirming rule reads it: each answer with the check it
// answered, if any.
std::vector<confirm::Answer> Run::confirm_path() const {
  std::vector<confirm::Answer> out;
  for (std::size_t i = 0; i < steps_taken_.size(); ++i) {
    const Step& step = steps_taken_[i];
    if (step.undone || step.answer == 's') continue;
    const auto it = checks_.find(i);
    out.push_back({step.test, step.answer == 'p',
                   it == checks_.end() ? std::nullopt : std::optional<confirm::Check>(it->second)});
  }
  return out;
}

std::vector<std::string> Run::component_names() const {
  std::vector<std::string> names;
  for (const ComponentState& c : st_.comps) names.push_back(c.name);
  return names;
}

std::string Run::path_text() const {
  std::string text;
  for (const Step& step : path()) {
    if (!text.empty()) text += ", ";
    text += test_name(s_, step.test) + " " + answer_word(step.answer);
  }
  return text.empty() ? "no test run" : text;
}

void Run::note_path() const {
  host::set_interrupt_note("\nzor: interrupted; path so far: " + path_text() + "\n");
}

// The cost of the tests run in the session (not those of the results it
// started from, which the automatic run paid).
double Run::cost_so_far() const {
  double sum = 0.0;
  for (const Step& step : path()) {
    if (step.answer != 's' && (step.chosen == "recommended" || step.chosen == "typed")) {
      sum += costs_[static_cast<std::size_t>(step.test)];
    }
  }
  return sum;
}

bool Run::answered(int test) const {
  const std::vector<Step> p = path();
  return std::any_of(p.begin(), p.end(), [&](const Step& st) { return st.test == test; });
}

std::vector<bool> Run::skipped() const {
  std::vector<bool> out(s_.test_names.size(), false);
  for (const Step& step : path()) {
    if (step.answer == 's') out[static_cast<std::size_t>(step.test)] = true;
  }
  return out;
}

// An ending the rules reached (not the contradiction, which asks for an undo).
bool Run::concluded() const { return !contradiction() && d_.verdict != rules::Verdict::kRecommend; }

End Run::end_now() const { return ending(d_); }

// "T1 fail, 2 p": the model's own first test by name, its second by number.
std::string Run::prompt_example() const {
  const std::string first = test_name(s_, 0);
  return s_.test_names.size() > 1 ? fmt::format("{} fail, 2 p", first) : fmt::format("{} fail, 1 p", first);
}

// Every suspect (fault probability above 0), in ranking order.
Json Run::suspects_json() const {
  Json list = Json::array();
  for (const rules::Ranked& rk : d_.ranking) {
    if (!(rk.fault > 0.0) && !std::isnan(rk.fault)) continue;
    Json item;
    output::put_text(item, "name", st_.comps[static_cast<std::size_t>(rk.component)].name);
    item["fault"] = std::isnan(rk.fault) ? Json(nullptr) : Json(rk.fault);
    if (!contradiction()) {
      item["rank"] = rk.rank;
      item["tied"] = rk.tied;
    }
    list.push_back(std::move(item));
  }
  return list;
}

// "C3 0.3364 = C2 0.3321 = C1 0.3315": '=' between components the estimate
// cannot rank, '>' where it can.
std::string Run::suspects_line() const {
  std::string line;
  bool tie = false;
  const std::size_t shown = !o_.top ? kSessionSuspects : *o_.top == 0 ? d_.ranking.size() : *o_.top;
  for (std::size_t r = 0; r < d_.ranking.size() && r < shown; ++r) {
    const rules::Ranked& rk = d_.ranking[r];
    if (r > 0) {
      const bool same = rk.rank == d_.ranking[r - 1].rank;
      tie = tie || (same && rk.fault > 0.0);
      line += same ? " = " : " > ";
    }
    line += fmt::format("{} {:.4f}", st_.comps[static_cast<std::size_t>(rk.component)].name, rk.fault);
  }
  if (shown < d_.ranking.size()) {
    line += fmt::format("; {} more, --top 0 for all", d_.ranking.size() - shown);
  }
  if (tie) line += "   (=: within the sampling noise, not a ranking)";
  return line;
}

// The group the leading suspect belongs to, named before the session ends.
std::string Run::group_line() const {
  if (d_.ranking.empty()) return {};
  const int lead = d_.ranking.front().component;
  for (const rules::Group& g : d_.groups) {
    if (std::find(g.members.begin(), g.members.end(), lead) == g.members.end()) continue;
    return fmt::format("Group:     {} together {:.4f} ({})", either(names_of(st_, g.members)), g.fault,
                       g.identical_rows ? "no test of the model tells them apart"
                                        : "no test not yet run tells them apart");
  }
  return {};
}

std::string Run::conclusion_text() const {
  if (d_.verdict == rules::Verdict::kContradiction) {
    return d_.underflow ? "These outcomes are possible but so unlikely under every single fault that the "
                          "estimate underflowed: " + path_text() + "; check the results and the model."
                        : std::string("No single faulty component explains these outcomes: ") + path_text() + ".";
  }
  std::vector<std::string> names;
  for (const ComponentState& c : st_.comps) names.push_back(c.name);
  return views::conclusion_text(names, s_.test_names, d_, o_.stop);
}

// What the first record of a session adds: when, on what model.
Json Run::start_record() const {
  Json r;
  r["started"] = record::now_utc();
  output::put_path(r, "model", o_.model_given, o_.model);
  const std::optional<std::string> sum = file_sha256(o_.model);
  r["model_sha256"] = sum ? Json(*sum) : Json(nullptr);
  return r;
}

Json Run::step_record(const Json& action) const {
  Json r;
  r["session"] = id_;
  r["step"] = steps_;
  r["time"] = record::now_utc();
  for (const auto& [key, value] : action.items()) r[key] = value;
  r["consistent"] = !contradiction();
  r["plausible"] = d_.plausible;
  r["suspects"] = suspects_json();
  if (d_.verdict == rules::Verdict::kRecommend) {
    const auto it = std::find_if(d_.candidates.begin(), d_.candidates.end(),
                                 [&](const rules::CandidateOut& c) { return c.recommended; });
    Json rec;
    output::put_text(rec, "test", test_name(s_, d_.recommended));
    rec["index"] = d_.recommended;
    rec["number"] = d_.recommended + 1;
    rec["score"] = it->score;
    rec["cost"] = it->cost;
    r["recommendation"] = std::move(rec);
  } else {
    r["recommendation"] = nullptr;
  }
  r["cost"] = cost_so_far();
  return r;
}

Json Run::summary(End e) const {
  Json r;
  r["action"] = "end";
  r["outcome"] = end_word(e);
  r["exit_code"] = end_code(e);
  r["consistent"] = !contradiction();
  const bool concluded_now = e != End::kQuit && e != End::kAnswersEnded && e != End::kInterrupted;
  r["plausible"] = d_.plausible;
  output::put_text(r, "conclusion", concluded_now ? conclusion_text() : std::string());
  r["component"] = nullptr;
  if (e == End::kComponent) {
    Json c;
    const auto k = static_cast<std::size_t>(d_.conclusion.members.front());
    output::put_text(c, "name", st_.comps[k].name);
    c["fault"] = fault_of(st_.comps[k]);
    r["component"] = std::move(c);
  }
  r["group"] = nullptr;
  if (e == End::kGroup || e == End::kNoTestLeft || e == End::kSkippedOnly || e == End::kImplausible) {
    Json members = Json::array();
    for (const std::string& n : names_of(st_, d_.conclusion.members)) members.push_back(output::text(n));
    r["group"] = {{"members", std::move(members)}, {"identical_rows", d_.conclusion.identical_rows},
                  {"fault", d_.conclusion.fault}};
  }
  r["suspects"] = suspects_json();
  r["cost"] = cost_so_far();
  r["steps"] = steps_;
  return r;
}

void Run::write_report(const std::string& conclusion) {
  if (o_.report.empty()) return;
  record::Report rep;
  rep.model = o_.model_given;
  for (const ComponentState& c : st_.comps) rep.components.push_back(c.name);
  rep.strategy = o_.strategy;
  rep.stop = o_.stop;
  for (const Step& step : steps_taken_) {
    const bool paid = step.answer != 's' && (step.chosen == "recommended" || step.chosen == "typed");
    rep.path.push_back({test_name(s_, step.test), answer_word(step.answer), step.chosen,
                        paid ? costs_[static_cast<std::size_t>(step.test)] : 0.0, step.undone});
  }
  rep.history = history_;
  // The groups among the suspects, and the one concluded on.
  std::vector<rules::Group> groups = d_.groups;
  if (d_.verdict == rules::Verdict::kGroup) groups.push_back(d_.conclusion);
  for (const rules::Group& g : groups) {
    const std::vector<std::string> members = names_of(st_, g.members);
    const bool seen = std::any_of(rep.groups.begin(), rep.groups.end(),
                                  [&](const record::GroupLine& l) { return l.members == members; });
    if (!seen) rep.groups.push_back({members, g.fault});
  }
  rep.conclusion = conclusion;
  rep.cost = cost_so_far();
  std::string error;
  if (!record::write_whole_file(o_.report, record::report_html(rep), error)) {
    throw Failure(kExitUsage, fmt::format("cannot write the report {}: {}", o_.report_given, error));
  }
}

void Run::print_json(const Json& sum) const {
  Json out = output::envelope();
  output::put_path(out, "model", o_.model_given, o_.model);
  out["session"] = id_;
  out["strategy"] = o_.strategy;
  out["choose"] = o_.choice == Choice::kInfo ? "info" : "score";
  out["stop"] = o_.stop;
  out["findings"] = views::findings_json(s_.check);
  for (const auto& [key, value] : sum.items()) out[key] = value;
  Json items = Json::array();
  for (const Step& step : path()) {
    Json item;
    output::put_text(item, "test", test_name(s_, step.test));
    item["index"] = step.test;
    item["number"] = step.test + 1;
    item["answer"] = answer_word(step.answer);
    item["chosen"] = step.chosen;
    item["cost"] = costs_[static_cast<std::size_t>(step.test)];
    items.push_back(std::move(item));
  }
  out["path"] = std::move(items);
  if (!o_.log.empty()) output::put_path(out, "log", o_.log_given, o_.log);
  if (!o_.report.empty()) output::put_path(out, "report", o_.report_given, o_.report);
  std::cout << output::dump(out) << '\n';
}

int Run::finish(End e) {
  Json last{{"session", id_}, {"step", steps_}, {"time", record::now_utc()}};
  const Json sum = summary(e);
  for (const auto& [key, value] : sum.items()) last[key] = value;
  log_.write(last);
  const std::string conclusion =
      e == End::kQuit           ? "Stopped by the person before a conclusion."
      : e == End::kAnswersEnded ? "The answers ended before a conclusion."
      : e == End::kInterrupted  ? "Interrupted before a conclusion; path so far: " + path_text() + "."
                                : conclusion_text();
  write_report(conclusion);
  if (o_.json) print_json(sum);
  if (!o_.costs.empty()) say("Cost: {:g}\n", cost_so_far());
  if (e == End::kInterrupted) {
    std::fflush(text_);
    std::cerr << "\nzor: interrupted; path so far: " << path_text() << '\n' << std::flush;
  }
  return end_code(e);
}

void Run::record(int test, Outcome outcome, const std::string& chosen) {
  s_.lib.add_evidence({{test, outcome}});
  const char a = outcome == Outcome::kPassed ? 'p' : 'f';
  if (confirm_.next == confirm::Next::kAsk && test == confirm_.ask.test) checks_[steps_taken_.size()] = confirm_.ask;
  steps_taken_.push_back({test, a, chosen, false});
  note_path();
  const std::string name = test_name(s_, test);
  say("recorded: {} {}; undo {} takes it back\n", name, answer_word(a), name);
  pending_ = {{"action", "answer"}, {"test", output::text(name)}, {"test_index", test},
              {"test_number", test + 1}, {"answer", answer_word(a)}, {"chosen", chosen}};
  pending_label_ = name + " " + answer_word(a);
}

void Run::undo(int test) {
  const auto it = std::find_if(steps_taken_.rbegin(), steps_taken_.rend(),
                               [&](const Step& st) { return !st.undone && st.test == test; });
  it->undone = true;
  const Step gone = *it;
  note_path();
  if (gone.answer != 's') s_.lib.remove_evidence({gone.test});
  say("Undone: {}\n", test_name(s_, gone.test));
  pending_ = {{"action", "undo"}, {"test", output::text(test_name(s_, gone.test))},
              {"test_index", gone.test}, {"test_number", gone.test + 1},
              {"answer", answer_word(gone.answer)}, {"chosen", "typed"}};
  pending_label_ = "undo " + test_name(s_, gone.test);
}

// The known results, by name, before the first step.
void Run::show_known(const std::vector<KnownResult>& known) const {
  if (known.empty()) return;
  std::string list;
  for (const KnownResult& k : known) {
    if (!list.empty()) list += ", ";
    list += test_name(s_, k.test) + " " + (k.outcome == Outcome::kPassed ? "passed" : "failed");
    if (k.line > 0) list += fmt::format(" ({} line {})", o_.results_given == kStandardInput ? "standard input" : o_.results_given, k.line);
  }
  fmt::print(text_, "{}", tables::wrap("Known results: " + list, width_, 2));
}

// The session's start: the library on the model, the costs and the known
// results given to it, the log opened (appended to) with the first record.
void Run::start() {
  refuse_overwriting_inputs(o_);
  open_library(o_, s_);
  costs_ = test_costs(o_, s_);
  const std::vector<KnownResult> known = known_results(o_, s_);
  if (!o_.log.empty()) {
    std::string error;
    if (!log_.open(o_.log, error)) {
      throw Failure(kExitUsage, fmt::format("cannot write the log {}: {}", o_.log_given, error));
    }
  }
  const std::string mistakes = views::mistakes_text({o_.model_given, o_.model, o_.colour}, s_.check);
  if (!mistakes.empty()) std::cerr << mistakes << std::flush;
  width_ = host::is_terminal(o_.json ? 2 : 1) || std::getenv("COLUMNS") != nullptr ? console::terminal_width() : 0;
  host::defer_interrupts();
  pending_ = start_record();
  pending_["action"] = "start";
  pending_["strategy"] = o_.strategy;
  pending_["stop"] = o_.stop;
  if (known.empty()) return;
  std::vector<std::pair<int, Outcome>> evidence;
  Json list = Json::array();
  for (const KnownResult& k : known) {
    evidence.emplace_back(k.test, k.outcome);
    const char a = k.outcome == Outcome::kPassed ? 'p' : 'f';
    const std::string chosen = k.line > 0 ? "results" : "command line";
    steps_taken_.push_back({k.test, a, chosen, false});
    list.push_back({{"test", output::text(test_name(s_, k.test))}, {"test_index", k.test},
                    {"test_number", k.test + 1}, {"answer", answer_word(a)}, {"chosen", chosen}});
  }
  s_.lib.add_evidence(evidence);
  show_known(known);
  pending_["known"] = std::move(list);
  pending_label_ = "known results";
}

// The library's estimate on the evidence so far, decided and recorded.
void Run::state() {
  {
    const console::BusySign busy("estimating");
    st_ = read_state(s_, library_strategy(o_));
  }
  note_path();
  Confirmed decided = decide_confirmed(o_, s_, st_, costs_, skipped(), confirm_path());
  d_ = std::move(decided.decision);
  confirm_ = std::move(decided.step);
  record::Snapshot snap;
  snap.label = pending_label_;
  for (const ComponentState& c : st_.comps) snap.fault.push_back(fault_of(c));
  history_.push_back(std::move(snap));
  log_.write(step_record(pending_));
  write_report(fmt::format("Session in progress: {}.", path_text()));
  ++steps_;
}

void Run::show_next() {
  const auto it = std::find_if(d_.candidates.begin(), d_.candidates.end(),
                               [](const rules::CandidateOut& c) { return c.recommended; });
  next_name_ = test_name(s_, it->test);
  std::string extra;
  if (!o_.costs.empty()) extra += fmt::format(", cost {:g}", it->cost);
  if (confirm_.next == confirm::Next::kAsk) {
    say_line(views::confirming_text(component_names(), s_.test_names, confirm_.ask));
    say_line(fmt::format("Next test: {} (#{}, a confirming test{})", next_name_, it->test + 1, extra));
    return;
  }
  say_line(fmt::format("Next test: {} (#{}, score {:.6f}, {}{})", next_name_, it->test + 1, it->score,
                       choice_rule(o_), extra));
  if (d_.near_best.empty()) return;
  std::vector<std::string> near;
  for (int t : d_.near_best) near.push_back(test_name(s_, t));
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
  show_next();
}

Turn Run::on_undo(const std::string& rest) {
  if (rest.empty() && path().empty()) {
    say("Nothing to undo.\n");
    return Turn::kAgain;
  }
  int test = rest.empty() ? path().back().test : -1;
  if (!rest.empty()) {
    std::string error;
    test = lookup_test(s_.test_names, rest, error);
    if (test < 0) {
      say_line(error);
      return Turn::kAgain;
    }
    if (!answered(test)) {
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
  // A skipped test answered after all: the skip goes.
  for (Step& st : steps_taken_) {
    if (st.test == test && st.answer == 's') st.undone = true;
  }
  record(test, *outcome, test == d_.recommended ? "recommended" : "typed");
  return Turn::kNext;
}

Turn Run::on_unknown() {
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
  if (!concluded() && rest.empty() && (head == "s" || head == "skip")) {
    steps_taken_.push_back({d_.recommended, 's', "recommended", false});
    pending_ = {{"action", "skip"}, {"test", output::text(next_name_)}, {"test_index", d_.recommended},
                {"test_number", d_.recommended + 1}, {"answer", "skipped"}, {"chosen", "recommended"}};
    pending_label_ = next_name_ + " skipped";
    return Turn::kNext;
  }
  if (!concluded() && rest.empty() && (head == "p" || head == "pass" || head == "f" || head == "fail")) {
    record(d_.recommended, head[0] == 'p' ? Outcome::kPassed : Outcome::kFailed, "recommended");
    return Turn::kNext;
  }
  return on_typed(text);
}

int Run::answers_ended() {
  say("\n");
  if (concluded() || contradiction()) return finish(end_now());
  const int code = finish(End::kAnswersEnded);
  std::cout.flush();
  std::fflush(text_);
  std::cerr << "zor: the answers ended before a conclusion; path: " << path_text() << '\n';
  return code;
}

// The prompt, broken at blanks like every line; the answer follows its last.
void Run::ask() {
  const std::string prompt =
      contradiction() ? std::string("Undo or quit: ")
      : concluded()   ? std::string("Undo an answer, record another outcome (TEST OUTCOME) or press Enter to finish: ")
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
    state();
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
    Run run(o);
    code = run.go();
  }
  // Interrupted: the records are finished and the folder is gone; now end
  // as the signal would have.
  if (host::stop_signal() != 0) host::reraise(host::stop_signal());
  return code;
}

}  // namespace zor::frontend
