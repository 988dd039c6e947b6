// What the library answers, as plain data: a test's outcome, a component's
// and a test's state after an engine run, and a candidate's score. The
// driver (drive/library.hpp) fills them in; the readers, the rules' callers
// and the views read them without knowing the library.
#pragma once

#include <cctype>
#include <cmath>
#include <optional>
#include <string>

namespace zor::frontend {

enum class Outcome : char { kUnknown = '-', kPassed = 'P', kFailed = 'F' };

struct ComponentState {
  std::string name;
  double apriori = 0.0;
  double good = 0.0;  // posterior probability of being good
};

struct TestState {
  Outcome outcome = Outcome::kUnknown;
  double pass = 0.0;  // posterior probability of passing
};

struct Candidate {
  int test = 0;
  double score = 0.0;
};

// 1 minus the posterior of being good, at the six decimals the library
// reports, so that 1 - 0.852269 prints as 0.147731.
inline double fault_of(const ComponentState& c) { return std::round((1.0 - c.good) * 1e6) / 1e6; }

// "passed", "failed", "unknown".
inline const char* outcome_word(Outcome o) {
  switch (o) {
    case Outcome::kPassed: return "passed";
    case Outcome::kFailed: return "failed";
    case Outcome::kUnknown: break;
  }
  return "unknown";
}

// The words that give an outcome, one table for every interface (the
// session's prompt, results files, serve): any case. Skip is an answer only
// where a test may be skipped (the session); 1 and 0 are outcomes wherever a
// test is named beside them, never alone, where a digit is a test's number.
enum class Reply : char { kPass = 'p', kFail = 'f', kSkip = 's' };

struct AnswerWord {
  const char* word;
  Reply answer;
  bool digit;
};

inline constexpr AnswerWord kAnswerWords[] = {
    {"pass", Reply::kPass, false}, {"passed", Reply::kPass, false}, {"p", Reply::kPass, false},
    {"1", Reply::kPass, true},     {"fail", Reply::kFail, false},   {"failed", Reply::kFail, false},
    {"f", Reply::kFail, false},    {"0", Reply::kFail, true},       {"skip", Reply::kSkip, false},
    {"skipped", Reply::kSkip, false}, {"s", Reply::kSkip, false},
};

// What the word answers, or nothing; with_skip false refuses the skip words,
// with_digits false the digits.
inline std::optional<Reply> reply_of(const std::string& word, bool with_skip, bool with_digits) {
  std::string w = word;
  for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const AnswerWord& a : kAnswerWords) {
    if (w != a.word || (a.answer == Reply::kSkip && !with_skip) || (a.digit && !with_digits)) continue;
    return a.answer;
  }
  return std::nullopt;
}

// The outcome the word gives (pass or fail words, digits included), or nothing.
inline std::optional<Outcome> outcome_of_word(const std::string& word) {
  const std::optional<Reply> a = reply_of(word, false, true);
  if (!a) return std::nullopt;
  return *a == Reply::kPass ? Outcome::kPassed : Outcome::kFailed;
}

// The words of the table for a message: "pass, passed, p or 1; fail, failed,
// f or 0" (and "; skip, skipped or s" with_skip).
inline std::string answer_words_text(bool with_skip, bool with_digits) {
  std::string out;
  for (const Reply answer : {Reply::kPass, Reply::kFail, Reply::kSkip}) {
    if (answer == Reply::kSkip && !with_skip) continue;
    std::string words;
    const char* last = nullptr;
    for (const AnswerWord& a : kAnswerWords) {
      if (a.answer != answer || (a.digit && !with_digits)) continue;
      if (last != nullptr) words += (words.empty() ? "" : ", ") + std::string(last);
      last = a.word;
    }
    if (last != nullptr) words += (words.empty() ? "" : " or ") + std::string(last);
    out += (out.empty() ? "" : "; ") + words;
  }
  return out;
}

}  // namespace zor::frontend
