// zor session: guided fault isolation, one test outcome at a time, from the
// results a station already has to a conclusion a person can act on, with a
// log written as it goes and an HTML page of the path.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

#include <fmt/color.h>
#include <fmt/format.h>

#include "commands/parts.hpp"
#include "drive/console.hpp"
#include "commands/commands.hpp"
#include "views/check.hpp"
#include "views/decision.hpp"
#include "views/output.hpp"
#include "views/session_record.hpp"
#include "text.hpp"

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
};

const char* answer_word(char a) { return a == 'p' ? "passed" : a == 'f' ? "failed" : "skipped"; }

enum class End { kComponent, kGroup, kNoTestLeft, kSkippedOnly, kImplausible, kContradiction, kQuit, kAnswersEnded };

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

class Run {
 public:
  explicit Run(const Options& o) : o_(o), text_(o.json ? stderr : stdout) {}

  int go();

 private:
  template <typename... Args>
  void say(fmt::format_string<Args...> format, Args&&... args) {
    fmt::print(text_, format, std::forward<Args>(args)...);
  }

  std::string path_text() const;
  // What an interruption prints: the path so far.
  void note_path() const;
  double cost_so_far() const;
  bool answered(int test) const;
  std::vector<bool> skipped() const;
  Json suspects_json(std::size_t shown) const;
  std::string suspects_line() const;
  std::string conclusion_text() const;
  Json step_record(const Json& action) const;
  Json summary(End e) const;
  void write_report(const std::string& conclusion);
  int finish(End e);
  void undo(int test);
  void record(int test, Outcome outcome, const std::string& chosen);

  const Options& o_;
  std::FILE* text_;
  Session s_;
  std::vector<double> costs_;
  record::Log log_;
  std::vector<Step> path_;
  std::vector<record::Snapshot> history_;
  int steps_ = 0;
  State st_;
  rules::Decision d_;
  Json pending_;          // the action whose result the next state shows
  std::string pending_label_ = "start";
};

std::string Run::path_text() const {
  if (path_.empty()) return "no test run";
  std::string text;
  for (const Step& step : path_) {
    if (!text.empty()) text += ", ";
    text += test_name(s_, step.test) + " " + answer_word(step.answer);
  }
  return text;
}

void Run::note_path() const {
  host::set_interrupt_note("\nzor: interrupted; path so far: " + path_text() + "\n");
}

// The cost of the tests run in the session (not those of the results it
// started from, which the automatic run paid).
double Run::cost_so_far() const {
  double sum = 0.0;
  for (const Step& step : path_) {
    if (step.answer != 's' && (step.chosen == "recommended" || step.chosen == "typed")) {
      sum += costs_[static_cast<std::size_t>(step.test)];
    }
  }
  return sum;
}

bool Run::answered(int test) const {
  return std::any_of(path_.begin(), path_.end(), [&](const Step& st) { return st.test == test; });
}

std::vector<bool> Run::skipped() const {
  std::vector<bool> out(s_.test_names.size(), false);
  for (const Step& step : path_) {
    if (step.answer == 's') out[static_cast<std::size_t>(step.test)] = true;
  }
  return out;
}

Json Run::suspects_json(std::size_t shown) const {
  Json list = Json::array();
  for (std::size_t r = 0; r < d_.ranking.size() && r < shown; ++r) {
    const rules::Ranked& rk = d_.ranking[r];
    Json item;
    output::put_text(item, "name", st_.comps[static_cast<std::size_t>(rk.component)].name);
    item["fault"] = std::isnan(rk.fault) ? Json(nullptr) : Json(rk.fault);
    if (d_.verdict != rules::Verdict::kContradiction) {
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
  if (tie) line += "   (=: within the sampling noise, not a ranking)";
  return line;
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

Json Run::step_record(const Json& action) const {
  Json r;
  r["step"] = steps_;
  r["time"] = record::now_utc();
  for (const auto& [key, value] : action.items()) r[key] = value;
  r["consistent"] = d_.verdict != rules::Verdict::kContradiction;
  r["plausible"] = d_.plausible;
  r["suspects"] = suspects_json(kSessionSuspects);
  if (d_.verdict == rules::Verdict::kRecommend) {
    const auto it = std::find_if(d_.candidates.begin(), d_.candidates.end(),
                                 [&](const rules::CandidateOut& c) { return c.recommended; });
    Json rec;
    output::put_text(rec, "test", test_name(s_, d_.recommended));
    rec["index"] = d_.recommended;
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
  r["consistent"] = d_.verdict != rules::Verdict::kContradiction;
  const bool concluded = e != End::kQuit && e != End::kAnswersEnded;
  r["plausible"] = d_.plausible;
  output::put_text(r, "conclusion", concluded ? conclusion_text() : std::string());
  if (e == End::kComponent) {
    Json c;
    const auto k = static_cast<std::size_t>(d_.conclusion.members.front());
    output::put_text(c, "name", st_.comps[k].name);
    c["fault"] = fault_of(st_.comps[k]);
    r["component"] = std::move(c);
  } else {
    r["component"] = nullptr;
  }
  if (e == End::kGroup || e == End::kNoTestLeft || e == End::kSkippedOnly || e == End::kImplausible) {
    Json g;
    Json members = Json::array();
    for (const std::string& n : names_of(st_, d_.conclusion.members)) members.push_back(output::text(n));
    g["members"] = std::move(members);
    g["identical_rows"] = d_.conclusion.identical_rows;
    g["fault"] = d_.conclusion.fault;
    r["group"] = std::move(g);
  } else {
    r["group"] = nullptr;
  }
  r["suspects"] = suspects_json(kSessionSuspects);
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
  for (const Step& step : path_) {
    rep.path.push_back({test_name(s_, step.test), answer_word(step.answer), step.chosen,
                        step.answer == 's' || step.chosen == "results" || step.chosen == "command line"
                            ? 0.0
                            : costs_[static_cast<std::size_t>(step.test)]});
  }
  rep.history = history_;
  rep.conclusion = conclusion;
  rep.cost = cost_so_far();
  std::string error;
  if (!record::write_whole_file(o_.report, record::report_html(rep), error)) {
    throw Failure(kExitUsage, fmt::format("cannot write the report {}: {}", o_.report_given, error));
  }
}

int Run::finish(End e) {
  Json last{{"step", steps_}, {"time", record::now_utc()}};
  const Json sum = summary(e);
  for (const auto& [key, value] : sum.items()) last[key] = value;
  log_.write(last);
  const std::string conclusion =
      e == End::kQuit           ? "Stopped by the person before a conclusion."
      : e == End::kAnswersEnded ? "The answers ended before a conclusion."
                                : conclusion_text();
  write_report(conclusion);
  if (o_.json) {
    Json out = output::envelope();
    output::put_path(out, "model", o_.model_given, o_.model);
    out["strategy"] = o_.strategy;
    out["choose"] = o_.choice == Choice::kInfo ? "info" : "score";
    out["stop"] = o_.stop;
    out["findings"] = views::findings_json(s_.check);
    for (const auto& [key, value] : sum.items()) out[key] = value;
    Json path = Json::array();
    for (const Step& step : path_) {
      Json item;
      output::put_text(item, "test", test_name(s_, step.test));
      item["index"] = step.test;
      item["answer"] = answer_word(step.answer);
      item["chosen"] = step.chosen;
      item["cost"] = costs_[static_cast<std::size_t>(step.test)];
      path.push_back(std::move(item));
    }
    out["path"] = std::move(path);
    if (!o_.log.empty()) output::put_path(out, "log", o_.log_given, o_.log);
    if (!o_.report.empty()) output::put_path(out, "report", o_.report_given, o_.report);
    std::cout << output::dump(out) << '\n';
  }
  if (!o_.costs.empty()) say("Cost: {:g}\n", cost_so_far());
  return end_code(e);
}

void Run::record(int test, Outcome outcome, const std::string& chosen) {
  s_.lib.add_evidence({{test, outcome}});
  const char a = outcome == Outcome::kPassed ? 'p' : 'f';
  path_.push_back({test, a, chosen});
  note_path();
  pending_ = {{"action", "answer"}, {"test", output::text(test_name(s_, test))}, {"test_index", test},
              {"answer", answer_word(a)}, {"chosen", chosen}};
  pending_label_ = test_name(s_, test) + " " + answer_word(a);
}

void Run::undo(int test) {
  const auto it = std::find_if(path_.rbegin(), path_.rend(), [&](const Step& st) { return st.test == test; });
  const Step gone = *it;
  path_.erase(std::next(it).base());
  note_path();
  if (gone.answer != 's') s_.lib.remove_evidence({gone.test});
  say("Undone: {}\n", test_name(s_, gone.test));
  pending_ = {{"action", "undo"}, {"test", output::text(test_name(s_, gone.test))},
              {"test_index", gone.test}, {"answer", answer_word(gone.answer)}, {"chosen", "typed"}};
  pending_label_ = "undo " + test_name(s_, gone.test);
}

int Run::go() {
  open_library(o_, s_);
  costs_ = test_costs(o_, s_);
  const std::vector<KnownResult> known = known_results(o_, s_);
  if (!o_.log.empty()) {
    std::string error;
    if (!log_.open(o_.log, error)) {
      throw Failure(kExitUsage, fmt::format("cannot write the log {}: {}", o_.log_given, error));
    }
  }
  const bool echo = !host::stdin_is_terminal();
  const std::string mistakes = views::mistakes_text({o_.model_given, o_.model, o_.colour}, s_.check);
  if (!mistakes.empty()) std::cerr << mistakes << std::flush;

  pending_ = {{"action", "start"}, {"model", output::text(o_.model_given)}, {"strategy", o_.strategy},
              {"stop", o_.stop}};
  if (!known.empty()) {
    std::vector<std::pair<int, Outcome>> evidence;
    Json list = Json::array();
    for (const KnownResult& k : known) {
      evidence.emplace_back(k.test, k.outcome);
      const char a = k.outcome == Outcome::kPassed ? 'p' : 'f';
      const std::string chosen = k.line > 0 ? "results" : "command line";
      path_.push_back({k.test, a, chosen});
      list.push_back({{"test", output::text(test_name(s_, k.test))}, {"test_index", k.test},
                      {"answer", answer_word(a)}, {"chosen", chosen}});
    }
    s_.lib.add_evidence(evidence);
    pending_["known"] = std::move(list);
    pending_label_ = "known results";
  }

  for (;;) {
    {
      const console::BusySign busy("estimating");
      st_ = read_state(s_, library_strategy(o_));
    }
    note_path();
    d_ = decide(o_, s_, st_, costs_, skipped());
    {
      record::Snapshot snap;
      snap.label = pending_label_;
      for (const ComponentState& c : st_.comps) snap.fault.push_back(fault_of(c));
      history_.push_back(std::move(snap));
    }
    log_.write(step_record(pending_));
    write_report(fmt::format("Session in progress: {}.", path_text()));
    ++steps_;

    const bool contradiction = d_.verdict == rules::Verdict::kContradiction;
    if (contradiction) {
      say("\n");  // no suspects: the estimate has nothing to rank
    } else {
      say("\nSuspects:  {}\n", suspects_line());
    }
    if (d_.verdict == rules::Verdict::kRecommend && !d_.plausible) say("{}\n", paint(o_, views::kImplausibleText, fmt::emphasis::bold));
    const bool concluded = !contradiction && d_.verdict != rules::Verdict::kRecommend;
    const End end_now = ending(d_);
    std::string next_name;
    if (contradiction) {
      say("{}\n", paint(o_, conclusion_text(), fmt::fg(fmt::terminal_color::red) | fmt::emphasis::bold));
      say("Undo an answer (undo, or undo TEST) or quit.\n");
    } else if (concluded) {
      say("{}\n", paint(o_, conclusion_text(), fmt::fg(fmt::terminal_color::green) | fmt::emphasis::bold));
      say("Path: {}\n", path_text());
    } else {
      const auto it = std::find_if(d_.candidates.begin(), d_.candidates.end(),
                                   [](const rules::CandidateOut& c) { return c.recommended; });
      next_name = test_name(s_, it->test);
      std::string extra;
      if (!o_.costs.empty()) extra += fmt::format(", cost {:g}", it->cost);
      say("Next test: {} (score {:.6f}, {}{})\n", next_name, it->score, choice_rule(o_), extra);
      if (!d_.near_best.empty()) {
        std::vector<std::string> near;
        for (int t : d_.near_best) near.push_back(test_name(s_, t));
        say("  ({} {} within the sampling noise of it; among those the lower cost, then the better "
            "score, then the model's order, decides)\n",
            either(near), near.size() == 1 ? "scores" : "score");
      }
    }

    for (;;) {
      if (contradiction) {
        say("Undo or quit: ");
      } else if (concluded) {
        say("Undo an answer, record another outcome (TEST OUTCOME) or press Enter to finish: ");
      } else {
        say("Outcome of {} [p]ass [f]ail [s]kip [u]ndo [q]uit, or TEST OUTCOME: ", next_name);
      }
      std::fflush(text_);
      std::string line;
      if (!std::getline(std::cin, line)) {
        say("\n");
        if (concluded || contradiction) return finish(end_now);
        const int code = finish(End::kAnswersEnded);
        std::cout.flush();
        std::fflush(text_);
        std::cerr << "zor: the answers ended before a conclusion; path: " << path_text() << '\n';
        return code;
      }
      if (echo) say("{}\n", line);
      const std::string answer = trimmed(line);
      const std::size_t space = answer.find_first_of(" \t");
      const std::string head = lower(answer.substr(0, space));
      const std::string rest = space == std::string::npos ? std::string() : trimmed(answer.substr(space));

      if (head.empty()) {
        if (concluded) return finish(end_now);
        continue;
      }
      if ((head == "q" || head == "quit") && rest.empty()) {
        if (concluded || contradiction) return finish(end_now);
        say("Stopped. Path: {}\n", path_text());
        return finish(End::kQuit);
      }
      if (head == "u" || head == "undo") {
        if (rest.empty() && path_.empty()) {
          say("Nothing to undo.\n");
          continue;
        }
        int test = rest.empty() ? path_.back().test : -1;
        if (!rest.empty()) {
          std::string error;
          test = lookup_test(s_.test_names, rest, error);
          if (test < 0) {
            say("{}\n", error);
            continue;
          }
          if (!answered(test)) {
            say("{} has no answer to undo.\n", test_name(s_, test));
            continue;
          }
        }
        undo(test);
        break;
      }
      if (contradiction) {
        if (echo) return finish(End::kContradiction);  // no one to ask for the undo
        say("The outcomes so far contradict each other; undo one of them first.\n");
        continue;
      }
      if (!concluded && rest.empty() && (head == "s" || head == "skip")) {
        path_.push_back({d_.recommended, 's', "recommended"});
        pending_ = {{"action", "skip"}, {"test", output::text(next_name)}, {"test_index", d_.recommended},
                    {"answer", "skipped"}, {"chosen", "recommended"}};
        pending_label_ = next_name + " skipped";
        break;
      }
      if (!concluded && rest.empty() && (head == "p" || head == "pass" || head == "f" || head == "fail")) {
        record(d_.recommended, head[0] == 'p' ? Outcome::kPassed : Outcome::kFailed, "recommended");
        break;
      }
      // TEST OUTCOME: the last word is the outcome, the rest names the test.
      const std::size_t last = answer.find_last_of(" \t");
      if (last != std::string::npos) {
        const std::optional<Outcome> outcome = outcome_of(answer.substr(last + 1));
        const std::string given = trimmed(answer.substr(0, last));
        if (outcome) {
          std::string error;
          const int test = lookup_test(s_.test_names, given, error);
          if (test < 0) {
            say("{}\n", error);
            continue;
          }
          if (st_.tests[static_cast<std::size_t>(test)].outcome != Outcome::kUnknown) {
            say("{} is already {}; undo {} first to change it.\n", test_name(s_, test),
                outcome_word(st_.tests[static_cast<std::size_t>(test)].outcome), test_name(s_, test));
            continue;
          }
          // A skipped test answered after all: the skip goes.
          path_.erase(std::remove_if(path_.begin(), path_.end(), [&](const Step& st) { return st.test == test; }),
                      path_.end());
          record(test, *outcome, "typed");
          break;
        }
      }
      if (concluded) {
        say("Please answer undo (or undo TEST), the outcome of another test (T7 fail, 3 p), or press "
            "Enter to finish.\n");
      } else {
        say("Please answer pass, fail, skip, undo or quit (or the first letter), the outcome of any "
            "test (T7 fail, 3 p), or undo TEST.\n");
      }
    }
  }
}

}  // namespace

int run_session(const Options& o) {
  Run run(o);
  return run.go();
}

}  // namespace zor::frontend
