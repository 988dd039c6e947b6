// A diagnosis session's path and how it ends (see session.hpp).
#include "decide/session.hpp"

#include <algorithm>

#include "exit_codes.hpp"

namespace zor::frontend::session {

Answer answer_of(Outcome outcome) { return outcome == Outcome::kPassed ? Answer::kPassed : Answer::kFailed; }

const char* answer_word(Answer a) {
  switch (a) {
    case Answer::kPassed: return "passed";
    case Answer::kFailed: return "failed";
    case Answer::kSkipped: return "skipped";
    case Answer::kFixed: return "fixed";
    case Answer::kNotFixed: break;
  }
  return "not fixed";
}

const char* chosen_word(Chosen c) {
  switch (c) {
    case Chosen::kRecommended: return "recommended";
    case Chosen::kTyped: return "typed";
    case Chosen::kResults: return "results";
    case Chosen::kCommandLine: break;
  }
  return "command line";
}

Chosen chosen_for(int test, int recommended, std::size_t answered_at_once) {
  return answered_at_once == 1 && test == recommended ? Chosen::kRecommended : Chosen::kTyped;
}

bool known(const Step& step) {
  return step.chosen == Chosen::kResults || step.chosen == Chosen::kCommandLine;
}

bool paid(const Step& step) {
  switch (step.kind) {
    case Kind::kTest: return step.answer != Answer::kSkipped && !known(step);
    case Kind::kReplace: return true;
  }
  return false;
}

void Path::add_known(int test, Answer answer, Chosen source) {
  steps_.push_back({Kind::kTest, test, -1, answer, source, false});
}

void Path::add_answer(int test, Answer answer, Chosen chosen) {
  for (Step& s : steps_) {
    if (!s.undone && s.test == test && s.answer == Answer::kSkipped) s.undone = true;
  }
  steps_.push_back({Kind::kTest, test, -1, answer, chosen, false});
}

void Path::add_skip(int test, Chosen chosen) {
  steps_.push_back({Kind::kTest, test, -1, Answer::kSkipped, chosen, false});
}

void Path::add_replacement(int component, bool fixed, Chosen chosen) {
  steps_.push_back({Kind::kReplace, -1, component, fixed ? Answer::kFixed : Answer::kNotFixed, chosen, false});
}

std::optional<Step> Path::undo() {
  const std::optional<Step> last = last_undoable();
  if (!last || last->kind == Kind::kTest) return last ? undo(last->test) : std::nullopt;
  // A replacement: the last live step itself.
  const auto it = std::find_if(steps_.rbegin(), steps_.rend(), [](const Step& s) { return !s.undone; });
  it->undone = true;
  return *it;
}

std::optional<Step> Path::last_undoable() const {
  const auto it = std::find_if(steps_.rbegin(), steps_.rend(), [](const Step& s) { return !s.undone; });
  if (it == steps_.rend() || known(*it)) return std::nullopt;
  return *it;
}

std::optional<Step> Path::last_known() const {
  const auto it =
      std::find_if(steps_.rbegin(), steps_.rend(), [](const Step& s) { return !s.undone && known(s); });
  if (it == steps_.rend()) return std::nullopt;
  return *it;
}

std::optional<Step> Path::undo(int test) {
  const auto it =
      std::find_if(steps_.rbegin(), steps_.rend(),
                   [&](const Step& s) { return !s.undone && s.kind == Kind::kTest && s.test == test; });
  if (it == steps_.rend()) return std::nullopt;
  it->undone = true;
  return *it;
}

std::vector<Step> Path::live() const {
  std::vector<Step> out;
  std::copy_if(steps_.begin(), steps_.end(), std::back_inserter(out), [](const Step& s) { return !s.undone; });
  return out;
}

bool Path::empty() const {
  return std::none_of(steps_.begin(), steps_.end(), [](const Step& s) { return !s.undone; });
}

bool Path::has(int test) const {
  return std::any_of(steps_.begin(), steps_.end(),
                     [&](const Step& s) { return !s.undone && s.kind == Kind::kTest && s.test == test; });
}

std::vector<bool> Path::skipped(std::size_t tests) const {
  std::vector<bool> out(tests, false);
  for (const Step& s : steps_) {
    if (!s.undone && s.answer == Answer::kSkipped) out.at(static_cast<std::size_t>(s.test)) = true;
  }
  return out;
}

double Path::cost(const std::vector<double>& costs) const {
  double sum = 0.0;
  for (const Step& s : steps_) {
    if (!s.undone && s.kind == Kind::kTest && paid(s)) sum += costs.at(static_cast<std::size_t>(s.test));
  }
  return sum;
}

std::vector<bool> Path::replaced(std::size_t components) const {
  std::vector<bool> out(components, false);
  for (const Step& s : steps_) {
    if (!s.undone && s.kind == Kind::kReplace && s.answer == Answer::kNotFixed) {
      out.at(static_cast<std::size_t>(s.component)) = true;
    }
  }
  return out;
}

bool Path::fixed() const {
  return std::any_of(steps_.begin(), steps_.end(), [](const Step& s) {
    return !s.undone && s.kind == Kind::kReplace && s.answer == Answer::kFixed;
  });
}

Tally tally(const Path& path, const repair::Costs& costs) {
  Tally t;
  for (const Step& s : path.live()) {
    if (!paid(s)) continue;
    if (s.kind == Kind::kTest) {
      ++t.tests;
      t.test_cost += costs.test.at(static_cast<std::size_t>(s.test));
    } else {
      ++t.replacements;
      ++t.checks;
      t.replacement_cost += costs.replace.at(static_cast<std::size_t>(s.component));
      t.check_cost += costs.check;
    }
  }
  t.total = t.test_cost + t.replacement_cost + t.check_cost;
  return t;
}

std::vector<double> repair_fault(const std::vector<double>& estimate, const Path& path) {
  return repair::known_good(estimate, path.replaced(estimate.size()));
}

repair::State repair_state(const std::vector<rules::TestState>& tests, const Path& path, std::size_t components) {
  return {tests, path.replaced(components)};
}

std::optional<End> repair_ending(const Path& path, const std::vector<double>& fault) {
  if (path.fixed()) return End::kFixed;
  if (fault.empty()) return End::kNoSuspectLeft;
  return std::nullopt;
}

// The signal's base: the shell reports a process ended by signal N as 128 + N.
constexpr int kSignalBase = 128;

const EndText kEndTexts[12] = {
    {End::kComponent, "component", "component", kExitOk},
    {End::kGroup, "group", "group", kExitGroup},
    {End::kNoTestLeft, "no test left", "no-test-left", kExitNoTestLeft},
    {End::kSkippedOnly, "skipped only", "skipped-only", kExitSkippedOnly},
    {End::kImplausible, "implausible", "implausible", kExitImplausible},
    {End::kContradiction, "contradiction", "contradiction", kExitContradiction},
    {End::kQuit, "quit", "quit", kExitQuit},
    {End::kAnswersEnded, "answers ended", "answers-ended", kExitAnswersEnded},
    {End::kInterrupted, "interrupted", "interrupted", kSignalBase},
    {End::kRecordFailed, "record failed", "record-failed", kExitOutput},
    {End::kFixed, "fixed", "fixed", kExitOk},
    {End::kNoSuspectLeft, "no suspect left", "no-suspect-left", kExitContradiction},
};

namespace {
const EndText& text_of(End e) {
  return *std::find_if(std::begin(kEndTexts), std::end(kEndTexts), [&](const EndText& t) { return t.end == e; });
}
}  // namespace

const char* end_word(End e) { return text_of(e).word; }
const char* end_data_word(End e) { return text_of(e).data; }

std::optional<End> end_from_data_word(const std::string& word) {
  for (const EndText& t : kEndTexts) {
    if (word == t.data) return t.end;
  }
  return std::nullopt;
}

int exit_code(End e, int stop_signal) {
  return e == End::kInterrupted ? kSignalBase + stop_signal : text_of(e).exit_code;
}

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

bool concluded(End e) { return e == End::kComponent || e == End::kGroup; }

bool decided(End e) {
  return e != End::kQuit && e != End::kAnswersEnded && e != End::kInterrupted && e != End::kRecordFailed;
}

bool names_group(End e) {
  return e == End::kGroup || e == End::kNoTestLeft || e == End::kSkippedOnly || e == End::kImplausible;
}

}  // namespace zor::frontend::session
