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
#include "output.hpp"

namespace zor::frontend {
namespace {

using json = nlohmann::ordered_json;

// One character of the bar stands for 0.05 of probability.
constexpr int kBarWidth = 20;
constexpr std::size_t kSessionSuspects = 3;
// Rows of a ranked table when --top is not given: one screen's worth.
constexpr std::size_t kDefaultTop = 15;

// The library in a private working directory, for one command.
struct Session {
  // The order of the members matters: they are destroyed in reverse, so lib goes while the
  // directory it worked in still exists.
  host::PrivateWorkDir dir;
  Library lib;
  // Names from the model's header in column order; a position here is used as the library's test
  // index.
  std::vector<std::string> test_names;
};

// Name of the model's link inside the private folder: what the library is
// given, so a path with commas or past the call line's length still loads.
constexpr char kModelLink[] = "model.csv";

// Why the library refused the model, in the words of zor's own checker: its
// first finding that blocks, with line and field, else the library's text.
[[noreturn]] void refused(const Options& o, const Refusal& r) {
  // The checker reads the model by its real path, not through the link, so its findings do not
  // depend on the library or the private folder.
  const CheckReport report = check_model(o.model);
  if (const Finding* f = report.first_block()) {
    std::string where;
    if (f->line > 0) where = fmt::format(" line {}", f->line);
    if (f->field > 0) where += fmt::format(", field {}", f->field);
    if (!where.empty()) where += ':';
    // These two kinds describe a file with nothing to answer about, so they are worded apart from
    // a file that cannot be loaded.
    if (f->kind == "no-component" || f->kind == "no-test") {
      throw Failure(kExitModel, fmt::format("the model {} has nothing to diagnose:{} {}",
                                            o.model_given, where, f->message));
    }
    throw Failure(kExitModel, fmt::format("cannot load the model {}:{} {} (zor check {} lists "
                                          "every finding)",
                                          o.model_given, where, f->message, o.model_given));
  }
  // The library names the link it was given; the person knows the path
  // they typed.
  std::string text = r.text();
  // Each search resumes behind the path just inserted, because that path may contain the link's
  // name itself. With "data/model.csv" typed, a search from the same place would find "model.csv"
  // again and never end. sizeof counts the terminating zero, hence the minus 1.
  for (std::size_t at = text.find(kModelLink); at != std::string::npos;
       at = text.find(kModelLink, at + o.model_given.size())) {
    text.replace(at, sizeof kModelLink - 1, o.model_given);
  }
  throw Failure(kExitModel, fmt::format("the library refuses the model {} (status {}: {})",
                                        o.model_given, r.status(), text));
}

// Either leaves the session ready for questions or throws a Failure. The steps depend on each
// other: the folder must exist before the link is put in it, and the link before the library is
// told to load it. Trouble with the model ends in kExitModel, trouble with the folder or the link
// in kExitLibrary.
void open_library(const Options& o, Session& s) {
  if (std::optional<std::string> reason = cannot_read(o.model)) {
    throw Failure(kExitModel, fmt::format("cannot read the model {}: {}", o.model_given, *reason));
  }
  std::string error;
  if (!s.dir.create(ZOR_EXCHANGE_DIR, Library::call_file_names(), error)) {
    throw Failure(kExitLibrary, error);
  }
  try {
    s.lib = Library::load(o.library);
  } catch (const Failure& f) {
    // Someone who named a library gets the error unchanged; the hint about --library helps only
    // when the default was taken.
    if (!o.library_by_default) throw;
    throw Failure(f.code(), std::string(f.what()) + " (--library PATH names another)");
  }
  if (!s.dir.add_link(kModelLink, o.model, error)) throw Failure(kExitLibrary, error);
  {
    // The enclosing block ends the sign's life with the load, before the questions below.
    const output::BusySign busy("loading the model");
    try {
      s.lib.call(Call::kInit, kModelLink);
    } catch (const Refusal& r) {
      refused(o, r);
    }
  }
  // The library loads a model without components or tests but answers
  // nothing about it.
  try {
    // An empty model is thrown as a Refusal so that it meets the same handler as a Refusal out of
    // size(), and both are explained by refused().
    const auto [components, tests] = s.lib.size();
    if (components <= 0 || tests <= 0) {
      throw Refusal("no component or no test", 0, "no component or no test");
    }
  } catch (const Refusal& r) {
    refused(o, r);
  }
  // The names come from the file, not the library, which is why test_name() has a fallback for an
  // index the header does not cover.
  std::optional<std::vector<std::string>> names = read_test_names(o.model);
  if (!names) throw Failure(kExitModel, "cannot read the header of " + o.model_given);
  s.test_names = std::move(*names);
}

// Does not fail on an index outside the header: index 12 with ten names gives "#12".
std::string test_name(const Session& s, int t) {
  return t >= 0 && static_cast<std::size_t>(t) < s.test_names.size()
             ? s.test_names[static_cast<std::size_t>(t)]
             : fmt::format("#{}", t);
}

// A test given by its name in the header, else by its index.
int resolve_test(const Session& s, const std::string& given) {
  // All matches are collected, not just the first, so that a name used twice in the header is
  // noticed. Names are tried before indices: if a test is called "3", giving 3 means that test,
  // whatever its position.
  std::vector<int> matches;
  for (std::size_t i = 0; i < s.test_names.size(); ++i) {
    if (s.test_names[i] == given) matches.push_back(static_cast<int>(i));
  }
  if (matches.size() == 1) return matches.front();
  if (matches.size() > 1) {
    // An index is the only way to tell tests of the same name apart. The message shows the first
    // two even if there are more.
    throw Failure(kExitUsage, fmt::format("test name '{}' names tests {} and {}; give an index",
                                          given, matches[0], matches[1]));
  }
  // The cast keeps bytes above 127, as in UTF-8 names, from reaching isdigit as negative values,
  // which is undefined.
  const bool digits = !given.empty() && std::all_of(given.begin(), given.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  // At most three digits are taken as an index, which keeps std::stoi from throwing on a long
  // number. "007" means test 7, while "0007" is reported as unknown.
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
  // Indices are sorted rather than the states, since callers need each component's original number
  // as well as its rank. The stable sort keeps model order among equals: faults 0.2, NaN, 0.5, 0.2
  // give the order 2, 0, 3, 1.
  std::vector<std::size_t> order(comps.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double fa = fault_of(comps[a]);
    const double fb = fault_of(comps[b]);
    // Every comparison with NaN is false, which would make it equal to all numbers and break the
    // ordering std::stable_sort requires. Here any number precedes NaN and two NaNs are equal; a
    // NaN in fa alone falls through to the comparison below, which is false.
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
    // A NaN score can never be chosen, so a list holding nothing else gives nullopt, just like an
    // empty one.
    if (std::isnan(score)) continue;
    // The strict comparisons make the first of equal scores win. Any strategy other than 1 is
    // treated as lower is better; strategy_rule() and the sort in run_diagnose make the same split
    // and must change together with this.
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
  // NaN is caught first because neither the clamp nor the rounding below can turn it into a usable
  // length.
  if (std::isnan(p)) return std::string(static_cast<std::size_t>(kBarWidth), '?');
  const double clamped = std::clamp(p, 0.0, 1.0);
  // Rounds to the nearest character: 0.33 * 20 = 6.6 gives 7 '#' and 13 '.', while 0.02 gives 0.4
  // and an empty bar. Since p is clamped, filled stays within kBarWidth and the unsigned
  // subtraction below cannot wrap.
  const auto filled = static_cast<std::size_t>(std::lround(clamped * kBarWidth));
  return std::string(filled, '#') + std::string(static_cast<std::size_t>(kBarWidth) - filled, '.');
}

std::string paint(const Options& o, const std::string& text, fmt::text_style style) {
  // The text is passed as an argument, not as the format, so braces in a model's names are printed
  // as they are. Callers paint finished lines, because colour codes inside a cell would count
  // towards its width.
  return o.colour ? fmt::format(style, "{}", text) : text;
}

// JSON has no way to write NaN, so it becomes null.
json number_or_null(double v) { return std::isnan(v) ? json(nullptr) : json(v); }

// Columns for a table's name column: the widest name (at least the
// header's width), but no more than the terminal leaves beside the fixed
// columns.
std::size_t name_width(const std::vector<std::string>& names, std::size_t at_least,
                       std::size_t terminal, std::size_t fixed) {
  // Widths are terminal columns, not bytes. With a widest name of 40, at_least 9 and fixed 50, a
  // terminal of 80 leaves room for 30 and the result is 30; a terminal of 40 leaves 0 and the
  // result is 9, so at_least wins even if the line then overflows. The comparison before the
  // subtraction keeps it from wrapping.
  std::size_t w = at_least;
  for (const std::string& n : names) w = std::max(w, output::display_width(n));
  const std::size_t room = terminal > fixed ? terminal - fixed : 0;
  return std::max(at_least, std::min(w, room));
}

// A name in a table cell: cut with an ellipsis and padded to width columns.
std::string cell(const std::string& name, std::size_t width) {
  return output::pad(output::ellipsize(name, width), width);
}

// Rows a ranked table shows: every row with --top 0, N with --top N, and
// without --top what fits one screen.
std::size_t rows_shown(const Options& o, std::size_t rows) {
  if (!o.top) return std::min(rows, kDefaultTop);
  // Zero has to be handled before the minimum is taken, which would otherwise turn "every row"
  // into no row.
  if (*o.top == 0) return rows;
  return std::min(rows, *o.top);
}

void more_rows(std::size_t rows, std::size_t shown, const char* noun) {
  // Besides keeping quiet when nothing was cut, this protects the unsigned subtraction below.
  if (shown >= rows) return;
  const std::size_t left = rows - shown;
  fmt::print("  ... {} more {}{} (--top 0 shows every row)\n", left, noun, left == 1 ? "" : "s");
}

}  // namespace

// Answers once from the evidence on the command line. Everything is gathered first and then
// printed either as JSON, which returns early, or as three tables.
int run_diagnose(const Options& o) {
  Session s;
  open_library(o, s);

  std::vector<std::pair<int, Outcome>> evidence;
  auto record = [&](const std::vector<std::string>& given, Outcome outcome) {
    for (const std::string& g : given) {
      const int t = resolve_test(s, g);
      // Compares resolved indices rather than the given texts, so a test passed by name and failed
      // by index is still caught. Repeating a test with the same outcome is no error, and both
      // entries are handed on.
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
  std::vector<ComponentState> comps;
  std::vector<TestState> tests;
  std::vector<Candidate> cands;
  {
    const output::BusySign busy("estimating");
    // The evidence goes in as one call and before the three queries, so that all of them answer
    // for the same evidence. Without any, the call is left out and the model is estimated as it
    // stands.
    if (!evidence.empty()) s.lib.add_evidence(evidence);
    comps = s.lib.components();
    tests = s.lib.tests();
    cands = s.lib.candidates(o.strategy);
  }
  const std::vector<std::size_t> order = ranking(comps);
  // A position in cands, not a test index. It stays valid because cands is never reordered below;
  // only the separate by_score list is sorted.
  const std::optional<std::size_t> best = recommended(cands, o.strategy);

  if (o.json) {
    output::Json out = output::envelope();
    output::put_path(out, "model", o.model_given, o.model);
    out["strategy"] = o.strategy;
    out["components"] = output::Json::array();
    // JSON carries every component whatever --top says. Rank counts from 1 in order of fault,
    // index from 0 in the library's order.
    for (std::size_t r = 0; r < order.size(); ++r) {
      const ComponentState& c = comps[order[r]];
      output::Json item{{"rank", r + 1}, {"index", order[r]}};
      output::put_text(item, "name", c.name);
      item["apriori"] = number_or_null(c.apriori);
      item["good"] = number_or_null(c.good);
      item["fault"] = number_or_null(fault_of(c));
      out["components"].push_back(std::move(item));
    }
    out["tests"] = output::Json::array();
    for (std::size_t t = 0; t < tests.size(); ++t) {
      output::Json item{{"index", t}};
      output::put_text(item, "name", test_name(s, static_cast<int>(t)));
      item["outcome"] = outcome_word(tests[t].outcome);
      item["pass"] = number_or_null(tests[t].pass);
      out["tests"].push_back(std::move(item));
    }
    out["candidates"] = output::Json::array();
    for (std::size_t i = 0; i < cands.size(); ++i) {
      output::Json item{{"index", cands[i].test}};
      output::put_text(item, "name", test_name(s, cands[i].test));
      item["score"] = number_or_null(cands[i].score);
      item["recommended"] = best && *best == i;
      out["candidates"].push_back(std::move(item));
    }
    if (best) {
      output::Json item{{"index", cands[*best].test}};
      output::put_text(item, "name", test_name(s, cands[*best].test));
      out["recommended"] = std::move(item);
    } else {
      // The key is written even without a recommendation, so a reader can rely on its presence.
      out["recommended"] = nullptr;
    }
    std::cout << output::dump(out) << '\n';
    return kExitOk;
  }

  // Names are cut to what the terminal leaves beside the fixed columns.
  const std::size_t width = output::terminal_width();
  const std::size_t shown = rows_shown(o, comps.size());
  std::vector<std::string> comp_names;
  for (const ComponentState& c : comps) comp_names.push_back(c.name);
  // The last argument is what a row takes up beside the name. Components: 2 + 4 + 2 before it and
  // 2 + 8 + 2 + 8 + 2 + 20 after it make 50. Tests: 2 + 2 + 7 + 2 + 7 = 20. Candidates: 6 before
  // it, 2 + 9 after it and 13 for "  recommended" make 30. The 9 and the 4 are the lengths of the
  // headings. A change to a row's format or to kBarWidth must be carried over here.
  const std::size_t cw = name_width(comp_names, 9, width, 50);
  const std::size_t tw = name_width(s.test_names, 4, width, 20);
  const std::size_t sw = name_width(s.test_names, 4, width, 30);

  fmt::print("Model {}: {}, {}\n\n", o.model_given, output::count(comps.size(), "component"),
             output::count(tests.size(), "test"));
  fmt::print("{}\n", paint(o, "Components by probability of being the faulty one",
                           fmt::emphasis::bold));
  fmt::print("  {:>4}  {}  {:>8}  {:>8}\n", "Rank", output::pad("Component", cw), "A-priori",
             "Fault");
  for (std::size_t r = 0; r < order.size() && r < shown; ++r) {
    const ComponentState& c = comps[order[r]];
    const std::string line =
        fmt::format("  {:>4}  {}  {:>8.4f}  {:>8.4f}  {}", r + 1, cell(c.name, cw), c.apriori,
                    fault_of(c), bar(fault_of(c)));
    fmt::print("{}\n", r == 0 ? paint(o, line, fmt::fg(fmt::terminal_color::red)) : line);
  }
  more_rows(order.size(), shown, "component");

  fmt::print("\n{}\n", paint(o, "Tests", fmt::emphasis::bold));
  fmt::print("  {}  {:<7}  {:>7}\n", output::pad("Test", tw), "Outcome", "P(pass)");
  // This table is in model order and is not shortened by --top.
  for (std::size_t t = 0; t < tests.size(); ++t) {
    fmt::print("  {}  {:<7}  {:>7.4f}\n", cell(test_name(s, static_cast<int>(t)), tw),
               outcome_word(tests[t].outcome), tests[t].pass);
  }

  fmt::print("\n{}\n", paint(o, fmt::format("Next test (strategy {}: {})", o.strategy,
                                            strategy_rule(o.strategy)),
                             fmt::emphasis::bold));
  // Having no test left is an ordinary result here and exits with kExitOk; a session reports it
  // with its own code.
  if (cands.empty()) {
    fmt::print("  no test left to run\n");
    return kExitOk;
  }
  // Best first, so that a cut list keeps the tests that matter.
  std::vector<std::size_t> by_score(cands.size());
  for (std::size_t i = 0; i < by_score.size(); ++i) by_score[i] = i;
  // Follows the same rules as recommended(), so a chosen candidate comes first and survives any
  // cut. For strategy 3, scores 2.5, 1.0, 1.0 sort to 1, 2, 0 and best is 1. NaN goes last, as in
  // ranking().
  std::stable_sort(by_score.begin(), by_score.end(), [&](std::size_t a, std::size_t b) {
    const double sa = cands[a].score;
    const double sb = cands[b].score;
    if (std::isnan(sb)) return !std::isnan(sa);
    if (std::isnan(sa)) return false;
    return o.strategy == 1 ? sa > sb : sa < sb;
  });
  const std::size_t cands_shown = rows_shown(o, cands.size());
  fmt::print("     {}  {:>9}\n", output::pad("Test", sw), "Score");
  for (std::size_t k = 0; k < by_score.size() && k < cands_shown; ++k) {
    const std::size_t i = by_score[k];
    const bool chosen = best && *best == i;
    const std::string line = fmt::format("  {}  {}  {:>9.6f}{}", chosen ? "->" : "  ",
                                         cell(test_name(s, cands[i].test), sw), cands[i].score,
                                         chosen ? "  recommended" : "");
    fmt::print("{}\n", chosen ? paint(o, line, fmt::fg(fmt::terminal_color::green) |
                                                   fmt::emphasis::bold)
                              : line);
  }
  more_rows(cands.size(), cands_shown, "candidate");
  return kExitOk;
}

// Each round asks the library afresh, drops the tests not worth asking about, then either
// concludes or puts one question. The library holds the evidence while path holds the steps taken,
// and the two must stay in step for undo to work.
int run_session(const Options& o) {
  Session s;
  open_library(o, s);
  // Piped answers do not show up on the screen by themselves, so they are printed to keep the
  // transcript readable.
  const bool echo = !host::stdin_is_terminal();

  struct Step {
    int test;
    char answer;  // 'p', 'f' or 's'
  };
  // Oldest step first. Each 'p' or 'f' entry has its evidence in the library; an 's' entry exists
  // only here.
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
    std::vector<ComponentState> comps;
    std::vector<TestState> tests;
    std::vector<Candidate> cands;
    {
      const output::BusySign busy("estimating");
      comps = s.lib.components();
      tests = s.lib.tests();
      cands = s.lib.candidates(o.strategy);
    }
    const std::vector<std::size_t> order = ranking(comps);
    // Left out: tests already answered or skipped, and tests whose outcome is
    // certain, since running them cannot change the estimate.
    cands.erase(std::remove_if(cands.begin(), cands.end(),
                               [&](const Candidate& c) {
                                 // at() throws if a candidate's test lies outside the list of
                                 // tests, instead of reading past its end.
                                 const double pass = tests.at(static_cast<std::size_t>(c.test)).pass;
                                 // A NaN pass probability fails both comparisons, so such a test
                                 // stays in the list. The search through path is what keeps
                                 // skipped tests away, since the library is never told of a skip.
                                 return pass <= 0.0 || pass >= 1.0 ||
                                        std::any_of(path.begin(), path.end(), [&](const Step& st) {
                                          return st.test == c.test;
                                        });
                               }),
                cands.end());

    std::string suspects;
    // With --top 0 all components are listed; a number above the component count is held back by
    // the loop's other condition.
    const std::size_t suspects_shown =
        !o.top ? kSessionSuspects : *o.top == 0 ? order.size() : *o.top;
    for (std::size_t r = 0; r < order.size() && r < suspects_shown; ++r) {
      suspects += fmt::format("  {} {:.4f}", comps[order[r]].name, fault_of(comps[order[r]]));
    }
    fmt::print("\nSuspects:{}\n", suspects);

    // ranking() puts NaN last, so a NaN in first place means that no component has a usable
    // estimate.
    const bool have_top = !order.empty() && !std::isnan(fault_of(comps[order[0]]));
    // The rounding in fault_of() matters at the boundary: for good = 0.9 the plain difference is
    // slightly below 0.1, but the rounded value meets a stop level of 0.1. This is tested before
    // the candidates, so a clear culprit is named even when no test is left.
    if (have_top && fault_of(comps[order[0]]) >= o.stop) {
      const ComponentState& top = comps[order[0]];
      fmt::print("{}\n", paint(o, fmt::format("Conclusion: {} is the faulty component (fault "
                                              "probability {:.4f}, stop level {:.4f})",
                                              top.name, fault_of(top), o.stop),
                               fmt::fg(fmt::terminal_color::green) | fmt::emphasis::bold));
      fmt::print("Path: {}\n", path_text());
      return kExitOk;
    }
    // Must come after the erase above, as the result is a position in the shortened list. It is
    // also empty when all remaining scores are NaN.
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

    // Repeats the question for the same test. A break leaves to the outer loop for a new estimate;
    // a continue, or reaching the end of the body, only asks again.
    for (;;) {
      fmt::print("Outcome of {} [p]ass [f]ail [s]kip [u]ndo [q]uit: ", name);
      // The prompt has no newline, so a buffered stdout could hold it back until after the answer.
      std::fflush(stdout);
      std::string answer;
      if (!std::getline(std::cin, answer)) {
        fmt::print("\n");
        // Running out of input is a failure with its own exit code, unlike quit, and the message
        // keeps the path so the work done is not lost.
        throw Failure(kExitAnswersEnded, "the answers ended before a conclusion; path: " + path_text());
      }
      if (echo) fmt::print("{}\n", answer);
      // Removes whitespace everywhere, not only at the ends, which also drops the carriage return
      // of a CRLF line.
      answer.erase(std::remove_if(answer.begin(), answer.end(),
                                  [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                   answer.end());
      std::transform(answer.begin(), answer.end(), answer.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      // Accepts the whole word or its first letter, so "p" and "pass" match but "pa" does not. The
      // five words start with different letters, which a new command must respect. An empty line
      // matches none and leads to the hint below.
      auto is = [&](const char* word) { return answer == word || answer == std::string(1, word[0]); };

      if (is("pass") || is("fail")) {
        const Outcome outcome = answer[0] == 'p' ? Outcome::kPassed : Outcome::kFailed;
        // The library is told first: if it throws, path has not recorded a step without evidence
        // behind it.
        s.lib.add_evidence({{next.test, outcome}});
        path.push_back({next.test, answer[0]});
        break;
      }
      if (is("skip")) {
        // The estimate does not change, but the entry keeps this test from being offered again
        // until it is undone.
        path.push_back({next.test, 's'});
        break;
      }
      if (is("undo")) {
        if (path.empty()) {
          fmt::print("Nothing to undo.\n");
          continue;
        }
        // A copy, because pop_back() destroys the element while its test and answer are still
        // needed.
        const Step last = path.back();
        path.pop_back();
        // A skip left no evidence to withdraw; removing its path entry is enough to make the test
        // available again.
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

// Works from the checker alone and never opens the library. The exit code tells three cases apart:
// the model is unreadable or does not load, it loads with findings, or it has none.
int run_check(const Options& o) {
  const CheckReport report = check_model(o.model);
  if (!report.readable) {
    const std::string line = fmt::format("cannot read the model {}: {}", o.model_given,
                                         report.unreadable);
    if (o.json) {
      output::Json out = output::envelope();
      output::put_path(out, "model", o.model_given, o.model);
      out["readable"] = false;
      out["loads"] = false;
      output::put_text(out, "error", line);
      std::cout << output::dump(out) << '\n';
    }
    // Thrown in JSON mode too, after the object was written, so the exit code is the same in both
    // modes.
    throw Failure(kExitModel, line);
  }
  const bool clean = report.findings.empty();
  // Kept apart from clean: a model can have findings and still load, if none of them blocks.
  const bool loads = report.loads();
  if (o.json) {
    output::Json out = output::envelope();
    output::put_path(out, "model", o.model_given, o.model);
    out["readable"] = true;
    out["loads"] = loads;
    out["tests"] = report.tests;
    out["components"] = report.components;
    out["clean"] = clean;
    out["findings"] = output::Json::array();
    for (const Finding& f : report.findings) {
      // Line and field are passed on as they are, while the text output below leaves out values
      // that are not above 0.
      output::Json item{{"kind", f.kind}, {"line", f.line}, {"field", f.field}};
      output::put_text(item, "message", f.message);
      item["blocks"] = f.blocks;
      out["findings"].push_back(std::move(item));
    }
    out["ambiguity_groups"] = output::Json::array();
    for (const std::vector<std::string>& group : report.ambiguity_groups) {
      output::Json names = output::Json::array();
      for (const std::string& name : group) names.push_back(output::text(name));
      out["ambiguity_groups"].push_back(std::move(names));
    }
    std::cout << output::dump(out) << '\n';
  } else {
    for (const Finding& f : report.findings) {
      // Builds the path:line:field form that compilers use, for example "m.csv:4:2", leaving out
      // the parts that do not apply.
      std::string where = o.model_given;
      if (f.line > 0) where += fmt::format(":{}", f.line);
      if (f.field > 0) where += fmt::format(":{}", f.field);
      fmt::print("{}: {}: {}\n", where,
                 paint(o, f.kind, fmt::fg(f.blocks ? fmt::terminal_color::red
                                                   : fmt::terminal_color::yellow)),
                 f.message);
    }
    fmt::print("{}: {}, {}, {}{}\n", o.model_given, output::count(static_cast<std::size_t>(report.tests), "test"),
               output::count(static_cast<std::size_t>(report.components), "component"),
               clean ? std::string("no findings") : output::count(report.findings.size(), "finding"),
               loads ? "" : "; the model does not load");
  }
  // Tested first, so a model that does not load is never reported as one that merely has findings.
  if (!loads) return kExitModel;
  return clean ? kExitOk : kExitFindings;
}

}  // namespace zor::frontend
