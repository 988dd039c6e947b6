// diagnose, session and check (see commands.hpp).
#include "commands.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <optional>

#include <fmt/color.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host.hpp"
#include "library.hpp"
#include "model_file.hpp"

namespace zor::frontend {
namespace {

using json = nlohmann::ordered_json;

constexpr int kBarWidth = 20;
constexpr std::size_t kSessionSuspects = 3;

// The library in a private working directory, for one command.
struct Session {
  host::PrivateWorkDir dir;
  Library lib;
  std::vector<std::string> test_names;
};

void open_library(const Options& o, Session& s) {
  std::string error;
  if (!s.dir.create(ZOR_EXCHANGE_DIR, Library::call_file_names(), error)) {
    throw Failure(kExitLibrary, error);
  }
  try {
    s.lib = Library::load(o.library);
  } catch (const Failure& f) {
    if (!o.library_by_default) throw;
    throw Failure(f.code(), std::string(f.what()) + " (--library PATH names another)");
  }
  s.lib.init(o.model);
  std::optional<std::vector<std::string>> names = read_test_names(o.model);
  if (!names) throw Failure(kExitModel, "cannot read the header of " + o.model);
  s.test_names = std::move(*names);
}

std::string test_name(const Session& s, int t) {
  return t >= 0 && static_cast<std::size_t>(t) < s.test_names.size()
             ? s.test_names[static_cast<std::size_t>(t)]
             : fmt::format("#{}", t);
}

// A test given by its name in the header, else by its index.
int resolve_test(const Session& s, const std::string& given) {
  std::vector<int> matches;
  for (std::size_t i = 0; i < s.test_names.size(); ++i) {
    if (s.test_names[i] == given) matches.push_back(static_cast<int>(i));
  }
  if (matches.size() == 1) return matches.front();
  if (matches.size() > 1) {
    throw Failure(kExitUsage, fmt::format("test name '{}' names tests {} and {}; give an index",
                                          given, matches[0], matches[1]));
  }
  const bool digits = !given.empty() && std::all_of(given.begin(), given.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (digits && given.size() <= 3) {
    const int index = std::stoi(given);
    if (static_cast<std::size_t>(index) < s.test_names.size()) return index;
  }
  std::string known;
  for (const std::string& n : s.test_names) known += (known.empty() ? "" : ", ") + n;
  throw Failure(kExitUsage, fmt::format("unknown test '{}' (the model's tests: {}; or an index "
                                        "from 0 to {})",
                                        given, known, s.test_names.size() - 1));
}

// 1 minus the posterior of being good, kept to the six decimals the library
// reports so that 1 - 0.952269 prints as 0.047731.
double fault_of(const ComponentState& c) { return std::round((1.0 - c.good) * 1e6) / 1e6; }

// Component indices by fault probability, highest first; not-a-number last.
std::vector<std::size_t> ranking(const std::vector<ComponentState>& comps) {
  std::vector<std::size_t> order(comps.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double fa = fault_of(comps[a]);
    const double fb = fault_of(comps[b]);
    if (std::isnan(fb)) return !std::isnan(fa);
    return fa > fb;
  });
  return order;
}

// Strategy 1 scores a test by its probability of failing (higher is better),
// strategy 3 by the expected distance after it (lower is better). The first
// of equal scores wins. Returns the position in candidates, or nullopt.
std::optional<std::size_t> recommended(const std::vector<Candidate>& candidates, int strategy) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double score = candidates[i].score;
    if (std::isnan(score)) continue;
    if (!best || (strategy == 1 ? score > candidates[*best].score
                                : score < candidates[*best].score)) {
      best = i;
    }
  }
  return best;
}

const char* strategy_rule(int strategy) {
  return strategy == 1 ? "highest probability of failing" : "lowest expected distance";
}

const char* outcome_word(Outcome o) {
  switch (o) {
    case Outcome::kPassed: return "passed";
    case Outcome::kFailed: return "failed";
    case Outcome::kUnknown: break;
  }
  return "unknown";
}

std::string bar(double p) {
  if (std::isnan(p)) return std::string(static_cast<std::size_t>(kBarWidth), '?');
  const double clamped = std::clamp(p, 0.0, 1.0);
  const auto filled = static_cast<std::size_t>(std::lround(clamped * kBarWidth));
  return std::string(filled, '#') + std::string(static_cast<std::size_t>(kBarWidth) - filled, '.');
}

std::string paint(const Options& o, const std::string& text, fmt::text_style style) {
  return o.colour ? fmt::format(style, "{}", text) : text;
}

json number_or_null(double v) { return std::isnan(v) ? json(nullptr) : json(v); }

std::size_t widest(const std::vector<std::string>& names, std::size_t at_least) {
  std::size_t w = at_least;
  for (const std::string& n : names) w = std::max(w, n.size());
  return w;
}

}  // namespace

int run_diagnose(const Options& o) {
  Session s;
  open_library(o, s);

  std::vector<std::pair<int, Outcome>> evidence;
  auto record = [&](const std::vector<std::string>& given, Outcome outcome) {
    for (const std::string& g : given) {
      const int t = resolve_test(s, g);
      for (const auto& [other, other_outcome] : evidence) {
        if (other == t && other_outcome != outcome) {
          throw Failure(kExitUsage,
                        fmt::format("test '{}' is given both as passed and as failed", g));
        }
      }
      evidence.emplace_back(t, outcome);
    }
  };
  record(o.passed, Outcome::kPassed);
  record(o.failed, Outcome::kFailed);
  if (!evidence.empty()) s.lib.add_evidence(evidence);

  const std::vector<ComponentState> comps = s.lib.components();
  const std::vector<TestState> tests = s.lib.tests();
  const std::vector<Candidate> cands = s.lib.candidates(o.strategy);
  const std::vector<std::size_t> order = ranking(comps);
  const std::optional<std::size_t> best = recommended(cands, o.strategy);

  if (o.json) {
    json out;
    out["model"] = o.model;
    out["strategy"] = o.strategy;
    out["components"] = json::array();
    for (std::size_t r = 0; r < order.size(); ++r) {
      const ComponentState& c = comps[order[r]];
      out["components"].push_back({{"rank", r + 1},
                                   {"index", order[r]},
                                   {"name", c.name},
                                   {"apriori", number_or_null(c.apriori)},
                                   {"good", number_or_null(c.good)},
                                   {"fault", number_or_null(fault_of(c))}});
    }
    out["tests"] = json::array();
    for (std::size_t t = 0; t < tests.size(); ++t) {
      out["tests"].push_back({{"index", t},
                              {"name", test_name(s, static_cast<int>(t))},
                              {"outcome", outcome_word(tests[t].outcome)},
                              {"pass", number_or_null(tests[t].pass)}});
    }
    out["candidates"] = json::array();
    for (std::size_t i = 0; i < cands.size(); ++i) {
      out["candidates"].push_back({{"index", cands[i].test},
                                   {"name", test_name(s, cands[i].test)},
                                   {"score", number_or_null(cands[i].score)},
                                   {"recommended", best && *best == i}});
    }
    out["recommended"] = best ? json{{"index", cands[*best].test},
                                     {"name", test_name(s, cands[*best].test)}}
                              : json(nullptr);
    std::cout << out.dump(2) << '\n';
    return kExitOk;
  }

  std::vector<std::string> comp_names;
  for (const ComponentState& c : comps) comp_names.push_back(c.name);
  const std::size_t cw = widest(comp_names, 9);
  const std::size_t tw = widest(s.test_names, 4);

  fmt::print("Model {}: {} components, {} tests\n\n", o.model, comps.size(), tests.size());
  fmt::print("{}\n", paint(o, "Components by probability of being the faulty one",
                           fmt::emphasis::bold));
  fmt::print("  {:>4}  {:<{}}  {:>8}  {:>8}\n", "Rank", "Component", cw, "A-priori", "Fault");
  for (std::size_t r = 0; r < order.size(); ++r) {
    const ComponentState& c = comps[order[r]];
    const std::string line = fmt::format("  {:>4}  {:<{}}  {:>8.4f}  {:>8.4f}  {}", r + 1, c.name,
                                         cw, c.apriori, fault_of(c), bar(fault_of(c)));
    fmt::print("{}\n", r == 0 ? paint(o, line, fmt::fg(fmt::terminal_color::red)) : line);
  }

  fmt::print("\n{}\n", paint(o, "Tests", fmt::emphasis::bold));
  fmt::print("  {:<{}}  {:<7}  {:>7}\n", "Test", tw, "Outcome", "P(pass)");
  for (std::size_t t = 0; t < tests.size(); ++t) {
    fmt::print("  {:<{}}  {:<7}  {:>7.4f}\n", test_name(s, static_cast<int>(t)), tw,
               outcome_word(tests[t].outcome), tests[t].pass);
  }

  fmt::print("\n{}\n", paint(o, fmt::format("Next test (strategy {}: {})", o.strategy,
                                            strategy_rule(o.strategy)),
                             fmt::emphasis::bold));
  if (cands.empty()) {
    fmt::print("  no test left to run\n");
    return kExitOk;
  }
  fmt::print("     {:<{}}  {:>9}\n", "Test", tw, "Score");
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const bool chosen = best && *best == i;
    const std::string line = fmt::format("  {}  {:<{}}  {:>9.6f}{}", chosen ? "->" : "  ",
                                         test_name(s, cands[i].test), tw, cands[i].score,
                                         chosen ? "  recommended" : "");
    fmt::print("{}\n", chosen ? paint(o, line, fmt::fg(fmt::terminal_color::green) |
                                                   fmt::emphasis::bold)
                              : line);
  }
  return kExitOk;
}

int run_session(const Options& o) {
  Session s;
  open_library(o, s);
  const bool echo = !host::stdin_is_terminal();

  struct Step {
    int test;
    char answer;  // 'p', 'f' or 's'
  };
  std::vector<Step> path;
  auto path_text = [&] {
    if (path.empty()) return std::string("no test run");
    std::string text;
    for (const Step& step : path) {
      if (!text.empty()) text += ", ";
      text += test_name(s, step.test) + " " +
              (step.answer == 'p' ? "passed" : step.answer == 'f' ? "failed" : "skipped");
    }
    return text;
  };

  for (;;) {
    const std::vector<ComponentState> comps = s.lib.components();
    const std::vector<std::size_t> order = ranking(comps);
    const std::vector<TestState> tests = s.lib.tests();
    std::vector<Candidate> cands = s.lib.candidates(o.strategy);
    // Left out: tests already answered or skipped, and tests whose outcome is
    // certain, since running them cannot change the estimate.
    cands.erase(std::remove_if(cands.begin(), cands.end(),
                               [&](const Candidate& c) {
                                 const double pass = tests.at(static_cast<std::size_t>(c.test)).pass;
                                 return pass <= 0.0 || pass >= 1.0 ||
                                        std::any_of(path.begin(), path.end(), [&](const Step& st) {
                                          return st.test == c.test;
                                        });
                               }),
                cands.end());

    std::string suspects;
    for (std::size_t r = 0; r < order.size() && r < kSessionSuspects; ++r) {
      suspects += fmt::format("  {} {:.4f}", comps[order[r]].name, fault_of(comps[order[r]]));
    }
    fmt::print("\nSuspects:{}\n", suspects);

    const bool have_top = !order.empty() && !std::isnan(fault_of(comps[order[0]]));
    if (have_top && fault_of(comps[order[0]]) >= o.stop) {
      const ComponentState& top = comps[order[0]];
      fmt::print("{}\n", paint(o, fmt::format("Conclusion: {} is the faulty component (fault "
                                              "probability {:.4f}, stop level {:.4f})",
                                              top.name, fault_of(top), o.stop),
                               fmt::fg(fmt::terminal_color::green) | fmt::emphasis::bold));
      fmt::print("Path: {}\n", path_text());
      return kExitOk;
    }
    const std::optional<std::size_t> best = recommended(cands, o.strategy);
    if (!best) {
      fmt::print("{}\n", paint(o, fmt::format("Conclusion: no test left that can change the estimate; "
                                              "most likely faulty: {} "
                                              "(fault probability {:.4f}, below the stop level "
                                              "{:.4f})",
                                              order.empty() ? "none" : comps[order[0]].name,
                                              have_top ? fault_of(comps[order[0]]) : 0.0, o.stop),
                               fmt::emphasis::bold));
      fmt::print("Path: {}\n", path_text());
      return kExitNoTestLeft;
    }
    const Candidate next = cands[*best];
    const std::string name = test_name(s, next.test);
    fmt::print("Next test: {} (score {:.6f}, {})\n", name, next.score, strategy_rule(o.strategy));

    for (;;) {
      fmt::print("Outcome of {} [p]ass [f]ail [s]kip [u]ndo [q]uit: ", name);
      std::fflush(stdout);
      std::string answer;
      if (!std::getline(std::cin, answer)) {
        fmt::print("\n");
        throw Failure(kExitAnswersEnded, "the answers ended before a conclusion; path: " + path_text());
      }
      if (echo) fmt::print("{}\n", answer);
      answer.erase(std::remove_if(answer.begin(), answer.end(),
                                  [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                   answer.end());
      std::transform(answer.begin(), answer.end(), answer.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      auto is = [&](const char* word) { return answer == word || answer == std::string(1, word[0]); };

      if (is("pass") || is("fail")) {
        const Outcome outcome = answer[0] == 'p' ? Outcome::kPassed : Outcome::kFailed;
        s.lib.add_evidence({{next.test, outcome}});
        path.push_back({next.test, answer[0]});
        break;
      }
      if (is("skip")) {
        path.push_back({next.test, 's'});
        break;
      }
      if (is("undo")) {
        if (path.empty()) {
          fmt::print("Nothing to undo.\n");
          continue;
        }
        const Step last = path.back();
        path.pop_back();
        if (last.answer != 's') s.lib.remove_evidence({last.test});
        fmt::print("Undone: {}\n", test_name(s, last.test));
        break;
      }
      if (is("quit")) {
        fmt::print("Stopped. Path: {}\n", path_text());
        return kExitQuit;
      }
      fmt::print("Please answer pass, fail, skip, undo or quit (or the first letter).\n");
    }
  }
}

int run_check(const Options& o) {
  const CheckReport report = check_model(o.model);
  if (!report.readable) throw Failure(kExitModel, "cannot read the model file " + o.model_given);
  const bool clean = report.findings.empty();
  if (o.json) {
    json out;
    out["file"] = o.model_given;
    out["tests"] = report.tests;
    out["components"] = report.components;
    out["clean"] = clean;
    out["findings"] = json::array();
    for (const Finding& f : report.findings) {
      out["findings"].push_back(
          {{"kind", f.kind}, {"line", f.line}, {"field", f.field}, {"message", f.message}});
    }
    out["ambiguity_groups"] = report.ambiguity_groups;
    std::cout << out.dump(2) << '\n';
  } else {
    for (const Finding& f : report.findings) {
      std::string where = o.model_given;
      if (f.line > 0) where += fmt::format(":{}", f.line);
      if (f.field > 0) where += fmt::format(":{}", f.field);
      fmt::print("{}: {}: {}\n", where, paint(o, f.kind, fmt::fg(fmt::terminal_color::yellow)),
                 f.message);
    }
    fmt::print("{}: {} tests, {} components, {}\n", o.model_given, report.tests, report.components,
               clean ? std::string("no findings")
                     : fmt::format("{} finding{}", report.findings.size(),
                                   report.findings.size() == 1 ? "" : "s"));
  }
  return clean ? kExitOk : kExitFindings;
}

}  // namespace zor::frontend
