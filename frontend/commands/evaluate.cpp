// zor evaluate (see evaluate.hpp).
#include "commands/evaluate.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/parts.hpp"
#include "drive/console.hpp"
#include "commands/commands.hpp"
#include "drive/host.hpp"
#include "decide/info.hpp"
#include "drive/library.hpp"
#include "files/model_file.hpp"
#include "views/output.hpp"
#include "decide/random.hpp"
#include "files/records.hpp"
#include "decide/rules.hpp"

namespace zor::frontend {
namespace {

using Json = output::Json;
using Clock = std::chrono::steady_clock;

// ---- Rules compared ----

struct Rule {
  int strategy = 1;
  Choice choice = Choice::kScore;
  bool costs = false;  // the costs take part in the choice
};

std::string rule_name(const Rule& r) {
  std::string name = r.choice == Choice::kInfo ? "info" : fmt::format("strategy {}", r.strategy);
  if (r.costs) name += " + costs";
  return name;
}

std::string rule_code(const Rule& r) {
  return fmt::format("{}{}{}", r.choice == Choice::kInfo ? 'i' : 's', r.strategy, r.costs ? 'c' : 'n');
}

std::optional<Rule> rule_from_code(const std::string& code) {
  if (code.size() != 3 || (code[0] != 'i' && code[0] != 's') || (code[1] != '1' && code[1] != '3') ||
      (code[2] != 'c' && code[2] != 'n')) {
    return std::nullopt;
  }
  return Rule{code[1] - '0', code[0] == 'i' ? Choice::kInfo : Choice::kScore, code[2] == 'c'};
}

// ---- One session ----

enum class End { kComponent, kGroup, kNoTestLeft, kSkippedOnly, kImplausible, kContradiction };
constexpr End kEnds[] = {End::kComponent, End::kGroup, End::kNoTestLeft, End::kSkippedOnly, End::kImplausible,
                         End::kContradiction};

const char* end_word(End e) {
  switch (e) {
    case End::kComponent: return "component";
    case End::kGroup: return "group";
    case End::kNoTestLeft: return "no-test-left";
    case End::kSkippedOnly: return "skipped-only";
    case End::kImplausible: return "implausible";
    case End::kContradiction: return "contradiction";
  }
  return "?";
}

std::optional<End> end_from_word(const std::string& w) {
  for (End e : kEnds) {
    if (w == end_word(e)) return e;
  }
  return std::nullopt;
}

// How a decision that is not a recommendation ends a session.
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

struct SessionResult {
  int component = 0;
  int run = 0;
  End end = End::kNoTestLeft;
  std::vector<int> named;  // the concluded component, the group, or the suspects left
  std::vector<int> tests;  // in the order asked
  double cost = 0.0;       // with the costs file's costs, whether or not they chose
};

Json result_json(const SessionResult& r) {
  return Json{{"c", r.component}, {"r", r.run},     {"end", end_word(r.end)},
              {"named", r.named}, {"tests", r.tests}, {"cost", r.cost}};
}

std::optional<SessionResult> result_from_json(const Json& j) {
  try {
    SessionResult r;
    r.component = j.at("c").get<int>();
    r.run = j.at("r").get<int>();
    const std::optional<End> end = end_from_word(j.at("end").get<std::string>());
    if (!end) return std::nullopt;
    r.end = *end;
    r.named = j.at("named").get<std::vector<int>>();
    r.tests = j.at("tests").get<std::vector<int>>();
    r.cost = j.at("cost").get<double>();
    return r;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// What a worker knows of the model and the settings.
struct Model {
  ModelMatrix matrix;
  std::vector<double> costs;  // one per test
  double stop = 0.95;
};

// A session being played: its result so far and its own answer generator.
struct Playing {
  SessionResult result;
  Random random;
};

// Plays sessions that have had the same answers so far against the library
// as those answers left it, and returns one result line per session. All of
// them get the same recommendation; their answers split them into those for
// which the test passed and those for which it failed, and each part goes on
// in a copy of this process that records its answer, so the library of every
// session makes exactly the calls it would make alone, in the same order,
// and the sessions that share a path share its engine runs.
std::string play_group(const parts::Session& session, const Model& m, const Options& rule,
                       const std::vector<double>& costs, std::vector<Playing> group) {
  // The information choice needs only the list of open tests, which
  // strategy 1 gives at no cost.
  const int strategy = rule.choice == Choice::kInfo ? 1 : rule.strategy;
  for (;;) {
    const parts::State st = parts::read_state(session, strategy);
    const rules::Decision d = parts::decide(rule, session, st, costs, {});
    if (d.verdict != rules::Verdict::kRecommend) {
      std::vector<int> named = d.conclusion.members;
      std::sort(named.begin(), named.end());
      std::string lines;
      for (Playing& p : group) {
        p.result.end = ending(d);
        p.result.named = d.verdict == rules::Verdict::kContradiction ? std::vector<int>{} : named;
        lines += result_json(p.result).dump() + "\n";
      }
      return lines;
    }
    const int t = d.recommended;
    std::vector<Playing> passed;
    std::vector<Playing> failed;
    for (Playing& p : group) {
      const double pass = info::pass_probability(m.matrix.entries.at(static_cast<std::size_t>(
          p.result.component)).at(static_cast<std::size_t>(t)));
      p.result.tests.push_back(t);
      p.result.cost += m.costs.at(static_cast<std::size_t>(t));
      (p.random.uniform() < pass ? passed : failed).push_back(std::move(p));
    }
    // One part goes on here; the other, if any, in a copy made before this
    // process records the outcome.
    std::string lines;
    if (!passed.empty() && !failed.empty()) {
      std::string error;
      const bool ok = host::run_in_copy(
          [&] {
            session.lib.add_evidence({{t, Outcome::kFailed}});
            return play_group(session, m, rule, costs, std::move(failed));
          },
          lines, error);
      if (!ok) throw Failure(kExitLibrary, error);
      failed.clear();
    }
    session.lib.add_evidence({{t, passed.empty() ? Outcome::kFailed : Outcome::kPassed}});
    group = passed.empty() ? std::move(failed) : std::move(passed);
    if (!lines.empty()) {
      // The copy's sessions are done; the rest go on, and their lines follow.
      return lines + play_group(session, m, rule, costs, std::move(group));
    }
  }
}

// ---- Costs ----

Model load_model(const std::string& path, const std::string& given, const std::string& costs,
                 const std::string& costs_given, double stop) {
  std::optional<ModelMatrix> matrix = read_model_matrix(path);
  if (!matrix) throw Failure(kExitModel, "cannot read the model file " + given);
  if (matrix->components.empty() || matrix->tests.empty()) {
    throw Failure(kExitModel, given + ": the model has no component or no test");
  }
  Model m;
  m.costs = costs.empty() ? std::vector<double>(matrix->tests.size(), 1.0)
                          : parse_costs(read_text_file(costs, costs_given, "costs"), costs_given,
                                        matrix->tests);
  m.matrix = std::move(*matrix);
  m.stop = stop;
  return m;
}

// ---- Measures ----

double percentile95(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(v.size())));
  return v[std::max<std::size_t>(rank, 1) - 1];
}

double mean(const std::vector<double>& v) {
  if (v.empty()) return 0.0;
  double s = 0.0;
  for (const double x : v) s += x;
  return s / static_cast<double>(v.size());
}

struct ComponentMeasures {
  double detection = 0.0;
  int sessions = 0;
  double correct = 0.0;  // concluded on the component itself
  double group = 0.0;    // on a group that holds it
  double wrong = 0.0;    // on a component or group without it
  double none = 0.0;     // no conclusion
  double tests_mean = 0.0, tests_p95 = 0.0, cost_mean = 0.0, cost_p95 = 0.0;
};

struct Measures {
  std::vector<ComponentMeasures> components;
  int sessions = 0;
  double detection = 0.0, correct = 0.0, group = 0.0, wrong = 0.0, none = 0.0;
  double tests_mean = 0.0, tests_p95 = 0.0, cost_mean = 0.0, cost_p95 = 0.0;
  double isolation_tests_mean = 0.0, isolation_cost_mean = 0.0;  // correct or group sessions
  std::map<int, int> group_sizes;     // size of what a conclusion names -> sessions
  std::map<int, int> suspects_left;   // suspects named when no test was left -> sessions
  int contradictions = 0;
  std::map<End, int> endings;         // sessions ended without a conclusion, by ending
  std::vector<int> test_use;          // sessions that asked each test
  std::map<int, int> lengths;         // tests asked -> sessions
  std::vector<std::vector<double>> confusion;  // [true][concluded]; a group shares 1 among its members
  std::vector<std::vector<double>> confusion_wrong;  // the part of it from wrong conclusions
  std::vector<double> none_column;             // [true]: sessions without a conclusion
  std::vector<SessionResult> results;          // by component, then run
};

int ending_count(const Measures& ms, End e) {
  const auto it = ms.endings.find(e);
  return it == ms.endings.end() ? 0 : it->second;
}

double detection_of(const std::vector<int>& row) {
  double pass_all = 1.0;
  for (const int e : row) pass_all *= info::pass_probability(e);
  return 1.0 - pass_all;
}

Measures measure(const Model& m, const std::vector<SessionResult>& results) {
  const std::size_t nc = m.matrix.components.size();
  const std::size_t nt = m.matrix.tests.size();
  Measures out;
  out.components.resize(nc);
  out.test_use.assign(nt, 0);
  out.confusion.assign(nc, std::vector<double>(nc, 0.0));
  out.confusion_wrong.assign(nc, std::vector<double>(nc, 0.0));
  out.none_column.assign(nc, 0.0);
  std::vector<std::vector<double>> tests(nc), costs(nc);
  std::vector<double> all_tests, all_costs, iso_tests, iso_costs;
  for (const SessionResult& r : results) {
    const auto c = static_cast<std::size_t>(r.component);
    ComponentMeasures& cm = out.components[c];
    ++cm.sessions;
    const bool holds = std::find(r.named.begin(), r.named.end(), r.component) != r.named.end();
    const bool concluded = r.end == End::kComponent || r.end == End::kGroup;
    if (!concluded) {
      cm.none += 1;
      out.none_column[c] += 1;
      if (r.end == End::kNoTestLeft) ++out.suspects_left[static_cast<int>(r.named.size())];
      if (r.end == End::kContradiction) ++out.contradictions;
      ++out.endings[r.end];
    } else {
      ++out.group_sizes[static_cast<int>(r.named.size())];
      if (holds && r.named.size() == 1) cm.correct += 1;
      if (holds && r.named.size() > 1) cm.group += 1;
      if (!holds) cm.wrong += 1;
      for (const int n : r.named) {
        const double share = 1.0 / static_cast<double>(r.named.size());
        out.confusion[c][static_cast<std::size_t>(n)] += share;
        if (!holds) out.confusion_wrong[c][static_cast<std::size_t>(n)] += share;
      }
      if (holds) {
        iso_tests.push_back(static_cast<double>(r.tests.size()));
        iso_costs.push_back(r.cost);
      }
    }
    std::vector<bool> seen(nt, false);
    for (const int t : r.tests) {
      if (!seen[static_cast<std::size_t>(t)]) ++out.test_use[static_cast<std::size_t>(t)];
      seen[static_cast<std::size_t>(t)] = true;
    }
    ++out.lengths[static_cast<int>(r.tests.size())];
    tests[c].push_back(static_cast<double>(r.tests.size()));
    costs[c].push_back(r.cost);
    all_tests.push_back(static_cast<double>(r.tests.size()));
    all_costs.push_back(r.cost);
  }
  out.sessions = static_cast<int>(results.size());
  out.results = results;
  std::size_t played = 0;  // components with at least one session
  for (std::size_t c = 0; c < nc; ++c) {
    ComponentMeasures& cm = out.components[c];
    cm.detection = detection_of(m.matrix.entries[c]);
    out.detection += cm.detection;
    if (cm.sessions > 0) {
      const double n = cm.sessions;
      cm.correct /= n;
      cm.group /= n;
      cm.wrong /= n;
      cm.none /= n;
      ++played;
    }
    cm.tests_mean = mean(tests[c]);
    cm.tests_p95 = percentile95(tests[c]);
    cm.cost_mean = mean(costs[c]);
    cm.cost_p95 = percentile95(costs[c]);
    out.correct += cm.correct;
    out.group += cm.group;
    out.wrong += cm.wrong;
    out.none += cm.none;
  }
  out.detection /= static_cast<double>(nc);
  if (played > 0) {
    const double p = static_cast<double>(played);
    out.correct /= p;
    out.group /= p;
    out.wrong /= p;
    out.none /= p;
  }
  out.tests_mean = mean(all_tests);
  out.tests_p95 = percentile95(all_tests);
  out.cost_mean = mean(all_costs);
  out.cost_p95 = percentile95(all_costs);
  out.isolation_tests_mean = mean(iso_tests);
  out.isolation_cost_mean = mean(iso_costs);
  return out;
}

// ---- Workers ----

// The runs first to first + count - 1 of one component under one rule:
// played together by one worker, they share the engine runs of the answers
// they have in common.
struct Job {
  int rule = 0;  // index into the rules compared
  int component = 0;
  int first = 0;
  int count = 1;
};

// Runs every job, in workers when it can; results[rule][i] in job order.
// Returns false when interrupted (the results hold what finished).
struct Progress {
  bool shown = false;
  Clock::time_point start = Clock::now();
  Clock::time_point last{};
  void update(std::size_t done, std::size_t total, bool force) {
    if (!shown) return;
    const Clock::time_point now = Clock::now();
    if (!force && now - last < std::chrono::milliseconds(100)) return;
    last = now;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    const std::size_t width = 30;
    const std::size_t filled = total == 0 ? width : done * width / total;
    std::string left = "";
    if (done > 0 && done < total) {
      const double remaining = elapsed / static_cast<double>(done) * static_cast<double>(total - done);
      left = remaining >= 60 ? fmt::format(", {}m{:02}s left", static_cast<int>(remaining) / 60,
                                           static_cast<int>(remaining) % 60)
                             : fmt::format(", {}s left", static_cast<int>(std::ceil(remaining)));
    }
    host::write_all(2, fmt::format("\r[{}{}] {}/{} sessions{}\x1b[K", std::string(filled, '#'),
                                   std::string(width - filled, '.'), done, total, left));
  }
  void clear() const {
    if (shown) host::write_all(2, "\r\x1b[K");
  }
};

struct RunOutcome {
  std::vector<std::vector<SessionResult>> results;  // per rule, in finishing order
  std::size_t done = 0;
  std::size_t total = 0;
  int signal = 0;  // the stop signal that ended the run early, or 0
};

// The library's cap on its engine threads, read when it is loaded.
constexpr char kEngineThreadsVariable[] = "ZOR_THREADS";

std::vector<std::string> worker_argv(const EvaluateOptions& o) {
  std::vector<std::string> argv{o.program, kEvaluateWorkerCommand, "--library",
                                o.library, "--model", o.model, "--stop", fmt::format("{}", o.stop),
                                "--seed", std::to_string(o.seed)};
  if (!o.costs.empty()) {
    argv.push_back("--costs");
    argv.push_back(o.costs);
  }
  return argv;
}

std::string job_line(const Job& job, const std::vector<Rule>& rules) {
  return fmt::format("{} {} {} {}", rule_code(rules[static_cast<std::size_t>(job.rule)]),
                     job.component, job.first, job.count);
}

RunOutcome run_jobs(const EvaluateOptions& o, const std::vector<Rule>& rules,
                    const std::vector<Job>& jobs, int worker_count) {
  RunOutcome out;
  out.results.resize(rules.size());
  for (const Job& job : jobs) out.total += static_cast<std::size_t>(job.count);
  Progress progress;
  progress.shown = host::is_terminal(2);

  host::catch_stop_signals();
  host::WorkerPool pool;
  std::string error;
  // Each worker's library may use its share of the processors, so that the
  // jobs' engine threads together stay within them; a ZOR_THREADS the user
  // set is left as it is.
  const std::optional<std::string> threads_set = host::environment(kEngineThreadsVariable);
  if (!threads_set) {
    host::set_environment(kEngineThreadsVariable,
                          std::to_string(std::max(1, host::processor_count() / std::max(1, worker_count))));
  }
  const bool started = pool.start(worker_argv(o), worker_count, error);
  if (!threads_set) host::set_environment(kEngineThreadsVariable, std::nullopt);
  if (!started) throw Failure(kExitLibrary, error);
  std::vector<std::string> folders(static_cast<std::size_t>(worker_count));
  std::vector<long> busy(static_cast<std::size_t>(worker_count), -1);  // job each worker plays
  std::vector<int> left(static_cast<std::size_t>(worker_count), 0);    // its sessions not yet back
  std::size_t next_job = 0;
  auto feed = [&](int w) {
    if (next_job < jobs.size()) {
      busy[static_cast<std::size_t>(w)] = static_cast<long>(next_job);
      left[static_cast<std::size_t>(w)] = jobs[next_job].count;
      pool.send(w, job_line(jobs[next_job], rules));
      ++next_job;
    } else {
      busy[static_cast<std::size_t>(w)] = -1;
      pool.close_input(w);
    }
  };
  auto clean_up = [&] {
    pool.stop_all();
    for (const std::string& f : folders) {
      if (f.empty()) continue;
      std::error_code ec;
      std::filesystem::remove_all(f, ec);
    }
  };

  std::string failure;
  int failure_code = kExitLibrary;
  while (out.done < out.total && failure.empty()) {
    const host::WorkerPool::Event e = pool.next(200);
    if (e.kind == host::WorkerPool::Event::kInterrupted) {
      out.signal = host::stop_signal();
      break;
    }
    if (e.kind == host::WorkerPool::Event::kTimeout) {
      progress.update(out.done, out.total, false);
      continue;
    }
    if (e.kind == host::WorkerPool::Event::kEnded) {
      // A worker whose input was closed ends when its last session is done.
      if (e.worker >= 0 && busy[static_cast<std::size_t>(e.worker)] < 0) continue;
      failure = "a worker process ended before its sessions were done";
      break;
    }
    const auto w = static_cast<std::size_t>(e.worker);
    if (e.line.rfind("ready ", 0) == 0) {
      folders[w] = e.line.substr(6);
      feed(e.worker);
      continue;
    }
    if (e.line.rfind("error ", 0) == 0) {
      // "error CODE message": the worker's failure, with its exit code.
      char* end = nullptr;
      const long code = std::strtol(e.line.c_str() + 6, &end, 10);
      failure_code = end != e.line.c_str() + 6 ? static_cast<int>(code) : kExitLibrary;
      failure = *end == ' ' ? std::string(end + 1) : e.line.substr(6);
      break;
    }
    std::optional<SessionResult> r;
    try {
      r = result_from_json(Json::parse(e.line));
    } catch (const Json::exception&) {
    }
    if (!r || busy[w] < 0) {
      failure = "a worker gave an answer that cannot be read: " + e.line;
      break;
    }
    const Job& job = jobs[static_cast<std::size_t>(busy[w])];
    if (r->component != job.component || r->run < job.first || r->run >= job.first + job.count) {
      failure = "a worker answered for a session it was not given: " + e.line;
      break;
    }
    out.results[static_cast<std::size_t>(job.rule)].push_back(std::move(*r));
    ++out.done;
    progress.update(out.done, out.total, out.done == out.total);
    if (--left[w] == 0) feed(e.worker);
  }
  clean_up();
  progress.clear();
  if (!failure.empty() && out.signal == 0) throw Failure(failure_code, failure);
  return out;
}

// ---- Reports ----

struct Report {
  const EvaluateOptions* options = nullptr;
  const Model* model = nullptr;
  std::vector<Rule> rules;
  std::vector<Measures> measures;
  int runs = 0;
  bool partial = false;
  std::size_t done = 0, total = 0;
  double bound = 0.0;  // bits: log2 of the number of components
};

std::string pct(double x) { return fmt::format("{:.1f}%", 100.0 * x); }

std::string names_of(const Model& m, const std::vector<int>& indices) {
  std::string s;
  for (const int i : indices) s += (s.empty() ? "" : ", ") + m.matrix.tests[static_cast<std::size_t>(i)];
  return s;
}

// Components worst first: least often isolated (on it or a group holding
// it), then least often on it alone, then least detectable, then model order.
// Components without a session (a partial run) are left out.
std::vector<std::size_t> worst_first(const Measures& ms) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < ms.components.size(); ++i) {
    if (ms.components[i].sessions > 0) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const ComponentMeasures& x = ms.components[a];
    const ComponentMeasures& y = ms.components[b];
    if (x.correct + x.group != y.correct + y.group) return x.correct + x.group < y.correct + y.group;
    if (x.correct != y.correct) return x.correct < y.correct;
    return x.detection < y.detection;
  });
  return order;
}

std::string count_text(double v) {
  return std::fabs(v - std::round(v)) < 1e-9 ? fmt::format("{}", static_cast<long>(std::lround(v)))
                                              : fmt::format("{:.2f}", v);
}

// The model, then the settings, on a line each ("; " between them for a
// single line).
std::string header_line(const Report& rep, const char* between = "\n") {
  const EvaluateOptions& o = *rep.options;
  return fmt::format("{}: {} components, {} tests{}{}; stop {}; {} run{} per component, seed {}{}",
                     o.model_given, rep.model->matrix.components.size(),
                     rep.model->matrix.tests.size(), between,
                     o.compare ? std::string("rules compared") : rule_name(rep.rules[0]), o.stop,
                     rep.runs, rep.runs == 1 ? "" : "s", o.seed,
                     o.costs.empty() ? std::string() : ", costs " + o.costs_given);
}

void print_summary(const Report& rep) {
  const Model& m = *rep.model;
  const Measures& ms = rep.measures[0];
  const std::size_t width = console::terminal_width();
  if (rep.partial) {
    fmt::print("PARTIAL REPORT: interrupted after {} of {} sessions\n", rep.done, rep.total);
  }
  fmt::print("{}\n", header_line(rep));
  fmt::print("Sessions         {}\n", ms.sessions);
  fmt::print("Detection rate   {:.4f}  (mean over components of P(at least one test fails))\n",
             ms.detection);
  fmt::print("Isolation rate   {:.4f} on the component, {:.4f} on it or a group holding it\n",
             ms.correct, ms.correct + ms.group);
  fmt::print("Wrong / none     {:.4f} concluded wrongly, {:.4f} without a conclusion{}\n", ms.wrong,
             ms.none,
             ms.contradictions > 0 ? fmt::format(" ({} contradictory)", ms.contradictions) : "");
  fmt::print("Ended without   {} no test left, {} only skipped tests left, {} implausible, {} "
             "contradictory\n",
             ending_count(ms, End::kNoTestLeft), ending_count(ms, End::kSkippedOnly),
             ending_count(ms, End::kImplausible), ending_count(ms, End::kContradiction));
  fmt::print("Tests to the end mean {:.2f}, 95th percentile {:g}; to isolation mean {:.2f}\n",
             ms.tests_mean, ms.tests_p95, ms.isolation_tests_mean);
  if (!rep.options->costs.empty()) {
    fmt::print("Cost to the end  mean {:.2f}, 95th percentile {:.2f}; to isolation mean {:.2f}\n",
               ms.cost_mean, ms.cost_p95, ms.isolation_cost_mean);
  }
  std::string sizes;
  for (const auto& [size, n] : ms.group_sizes) sizes += fmt::format("  {}: {}", size, n);
  fmt::print("Named at a conclusion (size: sessions){}\n", sizes.empty() ? "  none" : sizes);
  if (!ms.suspects_left.empty()) {
    std::string left;
    for (const auto& [size, n] : ms.suspects_left) left += fmt::format("  {}: {}", size, n);
    fmt::print("Suspects left when no test was left (size: sessions){}\n", left);
  }
  std::vector<int> never;
  std::vector<std::size_t> by_use;
  for (std::size_t t = 0; t < ms.test_use.size(); ++t) {
    if (ms.test_use[t] == 0) never.push_back(static_cast<int>(t));
    by_use.push_back(t);
  }
  std::stable_sort(by_use.begin(), by_use.end(),
                   [&](std::size_t a, std::size_t b) { return ms.test_use[a] > ms.test_use[b]; });
  std::string most;
  for (std::size_t i = 0; i < by_use.size() && i < 6 && ms.test_use[by_use[i]] > 0; ++i) {
    most += fmt::format("  {} {}", m.matrix.tests[by_use[i]], ms.test_use[by_use[i]]);
  }
  fmt::print("Most asked (sessions){}\n", most);
  const std::string never_text =
      fmt::format("Never asked ({}): {}", never.size(), never.empty() ? "none" : names_of(m, never));
  fmt::print("{}\n", output::ellipsize(never_text, std::max<std::size_t>(width, 40) * 2));

  constexpr std::size_t kWorstRows = 10;
  const std::vector<std::size_t> order = worst_first(ms);
  std::size_t nw = 9;
  for (std::size_t i = 0; i < order.size() && i < kWorstRows; ++i) {
    nw = std::max(nw, output::display_width(m.matrix.components[order[i]]));
  }
  nw = std::min<std::size_t>(nw, 24);
  fmt::print("\nWorst components first ({} of {})\n", std::min(kWorstRows, order.size()),
             m.matrix.components.size());
  fmt::print("  {}  {:>6}  {:>6}  {:>6}  {:>6}  {:>6}  {:>11}{}\n", output::pad("Component", nw),
             "Detect", "Alone", "Group", "Wrong", "None", "Tests mn/95",
             rep.options->costs.empty() ? "" : "   Cost mn/95");
  for (std::size_t i = 0; i < order.size() && i < kWorstRows; ++i) {
    const ComponentMeasures& c = ms.components[order[i]];
    fmt::print("  {}  {:>6.4f}  {:>6}  {:>6}  {:>6}  {:>6}  {:>11}{}\n",
               output::pad(output::ellipsize(m.matrix.components[order[i]], nw), nw), c.detection,
               pct(c.correct), pct(c.group), pct(c.wrong), pct(c.none),
               fmt::format("{:.1f}/{:g}", c.tests_mean, c.tests_p95),
               rep.options->costs.empty() ? ""
                                          : fmt::format("  {:>11}", fmt::format("{:.0f}/{:.0f}",
                                                                                c.cost_mean,
                                                                                c.cost_p95)));
  }
  // Wrong conclusions by true fault and what was named (a group as A/B/C).
  std::map<std::pair<int, std::vector<int>>, int> wrong;
  for (const SessionResult& r : ms.results) {
    const bool concluded = r.end == End::kComponent || r.end == End::kGroup;
    if (concluded && std::find(r.named.begin(), r.named.end(), r.component) == r.named.end()) {
      ++wrong[{r.component, r.named}];
    }
  }
  std::vector<std::pair<std::pair<int, std::vector<int>>, int>> conf(wrong.begin(), wrong.end());
  std::stable_sort(conf.begin(), conf.end(),
                   [](const auto& x, const auto& y) { return x.second > y.second; });
  constexpr std::size_t kConfusionCells = 18;
  fmt::print("\nWrong conclusions (true -> concluded: sessions)\n");
  if (conf.empty()) fmt::print("  none\n");
  std::string line;
  for (std::size_t i = 0; i < conf.size() && i < kConfusionCells; ++i) {
    std::string named;
    for (const int n : conf[i].first.second) {
      named += (named.empty() ? "" : "/") +
               output::ellipsize(m.matrix.components[static_cast<std::size_t>(n)], 16);
    }
    const std::string cell = fmt::format(
        "{} -> {}: {}",
        output::ellipsize(m.matrix.components[static_cast<std::size_t>(conf[i].first.first)], 16),
        named, conf[i].second);
    if (!line.empty() && output::display_width(line) + 4 + output::display_width(cell) > width) {
      fmt::print("  {}\n", line);
      line.clear();
    }
    line += (line.empty() ? "" : "    ") + cell;
  }
  if (!line.empty()) fmt::print("  {}\n", line);
  if (conf.size() > kConfusionCells) {
    fmt::print("  ... and {} more (all in --json)\n", conf.size() - kConfusionCells);
  }
}

void print_comparison(const Report& rep) {
  if (rep.partial) {
    fmt::print("PARTIAL REPORT: interrupted after {} of {} sessions\n", rep.done, rep.total);
  }
  fmt::print("{}\n", header_line(rep));
  fmt::print("Lower bound: {:.3f} bits (entropy of the initial fault distribution, {} components "
             "equally likely)\n\n",
             rep.bound, rep.model->matrix.components.size());
  std::size_t rw = 4;
  for (const Rule& r : rep.rules) rw = std::max(rw, rule_name(r).size());
  fmt::print("  {:<{}}  {:>7} {:>7} {:>7} {:>7}  {:>6} {:>4}  {:>8} {:>8}  {:>6}\n", "Rule", rw,
             "Alone", "Group", "Wrong", "None", "Tests", "p95", "Cost", "p95", "/bound");
  for (std::size_t i = 0; i < rep.rules.size(); ++i) {
    const Measures& ms = rep.measures[i];
    fmt::print("  {:<{}}  {:>7} {:>7} {:>7} {:>7}  {:>6.2f} {:>4g}  {:>8.1f} {:>8.1f}  {:>6.3f}\n",
               rule_name(rep.rules[i]), rw, pct(ms.correct), pct(ms.group), pct(ms.wrong),
               pct(ms.none), ms.tests_mean, ms.tests_p95, ms.cost_mean, ms.cost_p95,
               rep.bound > 0 ? ms.tests_mean / rep.bound : 0.0);
  }
}

Json measures_json(const Report& rep, const Measures& ms) {
  const Model& m = *rep.model;
  Json j;
  j["sessions"] = ms.sessions;
  j["detection_rate"] = ms.detection;
  j["isolation_rate"] = ms.correct;
  j["group_isolation_rate"] = ms.correct + ms.group;
  j["wrong_rate"] = ms.wrong;
  j["none_rate"] = ms.none;
  j["contradictions"] = ms.contradictions;
  j["endings"] = Json::object();
  for (End e : {End::kNoTestLeft, End::kSkippedOnly, End::kImplausible, End::kContradiction}) {
    j["endings"][end_word(e)] = ending_count(ms, e);
  }
  j["tests"] = {{"mean", ms.tests_mean}, {"p95", ms.tests_p95},
                {"mean_to_isolation", ms.isolation_tests_mean}};
  j["cost"] = {{"mean", ms.cost_mean}, {"p95", ms.cost_p95},
               {"mean_to_isolation", ms.isolation_cost_mean}};
  Json sizes = Json::object();
  for (const auto& [size, n] : ms.group_sizes) sizes[std::to_string(size)] = n;
  j["conclusion_sizes"] = sizes;
  Json left = Json::object();
  for (const auto& [size, n] : ms.suspects_left) left[std::to_string(size)] = n;
  j["suspects_left_sizes"] = left;
  Json lengths = Json::object();
  for (const auto& [len, n] : ms.lengths) lengths[std::to_string(len)] = n;
  j["session_lengths"] = lengths;
  j["components"] = Json::array();
  for (std::size_t c = 0; c < ms.components.size(); ++c) {
    const ComponentMeasures& cm = ms.components[c];
    Json item;
    item["index"] = c;
    output::put_text(item, "name", m.matrix.components[c]);
    item["detection"] = cm.detection;
    item["sessions"] = cm.sessions;
    item["correct"] = cm.correct;
    item["group"] = cm.group;
    item["wrong"] = cm.wrong;
    item["none"] = cm.none;
    item["tests"] = {{"mean", cm.tests_mean}, {"p95", cm.tests_p95}};
    item["cost"] = {{"mean", cm.cost_mean}, {"p95", cm.cost_p95}};
    j["components"].push_back(item);
  }
  j["tests_used"] = Json::array();
  j["tests_never_asked"] = Json::array();
  for (std::size_t t = 0; t < ms.test_use.size(); ++t) {
    Json item;
    item["index"] = t;
    output::put_text(item, "name", m.matrix.tests[t]);
    item["sessions"] = ms.test_use[t];
    j["tests_used"].push_back(item);
    if (ms.test_use[t] == 0) j["tests_never_asked"].push_back(output::text(m.matrix.tests[t]));
  }
  j["confusion"] = ms.confusion;
  j["confusion_wrong"] = ms.confusion_wrong;
  j["no_conclusion"] = ms.none_column;
  j["sessions_played"] = Json::array();
  for (const SessionResult& r : ms.results) {
    j["sessions_played"].push_back({{"component", r.component},
                                    {"run", r.run},
                                    {"end", end_word(r.end)},
                                    {"named", r.named},
                                    {"tests", r.tests},
                                    {"cost", r.cost}});
  }
  return j;
}

Json report_json(const Report& rep) {
  const EvaluateOptions& o = *rep.options;
  Json out = output::envelope();
  output::put_path(out, "model", o.model_given, o.model);
  if (!o.costs.empty()) output::put_path(out, "costs", o.costs_given, o.costs);
  out["partial"] = rep.partial;
  out["sessions_done"] = rep.done;
  out["sessions_planned"] = rep.total;
  out["stop"] = o.stop;
  out["runs"] = rep.runs;
  out["seed"] = o.seed;
  out["components"] = Json::array();
  for (const std::string& c : rep.model->matrix.components) out["components"].push_back(output::text(c));
  out["tests"] = Json::array();
  for (const std::string& t : rep.model->matrix.tests) out["tests"].push_back(output::text(t));
  out["lower_bound_bits"] = rep.bound;
  if (!o.compare) {
    out["rule"] = rule_name(rep.rules[0]);
    out["measures"] = measures_json(rep, rep.measures[0]);
  } else {
    out["comparison"] = Json::array();
    for (std::size_t i = 0; i < rep.rules.size(); ++i) {
      Json row = measures_json(rep, rep.measures[i]);
      Json r;
      r["rule"] = rule_name(rep.rules[i]);
      r["ratio_to_bound"] = rep.bound > 0 ? rep.measures[i].tests_mean / rep.bound : 0.0;
      for (auto it = row.begin(); it != row.end(); ++it) r[it.key()] = it.value();
      out["comparison"].push_back(r);
    }
  }
  return out;
}

// ---- HTML ----

std::string escape_html(std::string_view text) { return output::html_text(text, output::Apostrophe::kKept); }

// The confusion table as a heat map: one cell per true (row) and concluded
// (column) component, darker for more sessions, and a last column for
// sessions without a conclusion.
std::string heat_map_svg(const Report& rep, const Measures& ms) {
  const Model& m = *rep.model;
  const std::size_t n = m.matrix.components.size();
  const int cell = n <= 20 ? 18 : n <= 50 ? 9 : 5;
  const int margin = 40;
  const int side = static_cast<int>(n) * cell;
  std::string svg = fmt::format(
      "<svg id=\"confusion\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" "
      "role=\"img\" aria-label=\"confusion heat map\">\n",
      side + 2 * cell + margin + 10, side + margin + 10);
  svg += fmt::format("<text x=\"{}\" y=\"12\" font-size=\"11\">concluded component &#8594;</text>\n",
                     margin);
  svg += fmt::format("<text x=\"10\" y=\"{}\" font-size=\"11\" transform=\"rotate(-90 10 {})\">"
                     "true fault &#8594;</text>\n",
                     margin + side / 2 + 40, margin + side / 2 + 40);
  svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#f4f4f4\"/>\n",
                     margin, margin - 20, side + 2 * cell, side);
  for (std::size_t t = 0; t < n; ++t) {
    const double total = std::max(1, ms.components[t].sessions);
    for (std::size_t c = 0; c <= n; ++c) {
      const double v = c < n ? ms.confusion[t][c] : ms.none_column[t];
      if (!(v > 0.0)) continue;
      const double share = std::min(1.0, v / total);
      const int shade = 255 - static_cast<int>(std::lround(share * 225));
      const bool wrong = c < n && ms.confusion_wrong[t][c] > 0.0;
      const std::string colour = c == n  ? fmt::format("rgb({},{},{})", shade, shade, shade)
                                 : wrong ? fmt::format("rgb(255,{},{})", shade, shade)
                                         : fmt::format("rgb({},{},255)", shade, shade);
      const int x = margin + static_cast<int>(c) * cell + (c == n ? cell : 0);
      const int y = margin - 20 + static_cast<int>(t) * cell;
      svg += fmt::format(
          "<rect class=\"cell\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\">"
          "<title>{} -&gt; {}: {}</title></rect>\n",
          x, y, cell, cell, colour, escape_html(m.matrix.components[t]),
          c < n ? escape_html(m.matrix.components[c]) : std::string("no conclusion"),
          count_text(v));
    }
  }
  svg += "</svg>\n";
  return svg;
}

// Histogram of session lengths (tests asked to the end).
std::string histogram_svg(const Measures& ms) {
  int longest = 0;
  int most = 1;
  for (const auto& [len, k] : ms.lengths) {
    longest = std::max(longest, len);
    most = std::max(most, k);
  }
  const int bar = 16;
  const int height = 160;
  const int margin = 30;
  const int w = (longest + 1) * bar + 2 * margin;
  std::string svg = fmt::format(
      "<svg id=\"lengths\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" "
      "role=\"img\" aria-label=\"histogram of session lengths\">\n",
      w, height + 2 * margin);
  svg += fmt::format("<line x1=\"{0}\" y1=\"{1}\" x2=\"{2}\" y2=\"{1}\" stroke=\"#444\"/>\n", margin,
                     height + margin, w - margin);
  for (const auto& [len, k] : ms.lengths) {
    const int h = std::max(1, k * height / most);
    const int x = margin + len * bar;
    svg += fmt::format(
        "<rect class=\"bar\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#4a7ab5\">"
        "<title>{} tests: {} sessions</title></rect>\n",
        x + 1, height + margin - h, bar - 2, h, len, k);
    svg += fmt::format("<text x=\"{}\" y=\"{}\" font-size=\"9\" text-anchor=\"middle\">{}</text>\n",
                       x + bar / 2, height + margin + 12, len);
  }
  svg += fmt::format("<text x=\"{}\" y=\"{}\" font-size=\"11\">tests asked per session</text>\n",
                     margin, height + 2 * margin - 4);
  svg += "</svg>\n";
  return svg;
}

std::string report_html(const Report& rep) {
  // The text report, captured, is the page's summary.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>zor evaluate</title>\n<style>body{font-family:sans-serif;margin:2em}"
      "pre{background:#f8f8f8;padding:1em}table{border-collapse:collapse}"
      "td,th{padding:2px 8px;border-bottom:1px solid #ddd;text-align:right}"
      "td:first-child,th:first-child{text-align:left}</style></head><body>\n";
  page += fmt::format("<h1>zor evaluate: {}</h1>\n", escape_html(rep.options->model_given));
  if (rep.partial) {
    page += fmt::format("<p id=\"partial\"><strong>Partial report</strong>: interrupted after {} of "
                        "{} sessions.</p>\n",
                        rep.done, rep.total);
  }
  page += fmt::format("<p>{}</p>\n", escape_html(header_line(rep, "; ")));
  const Measures& first = rep.measures[0];
  if (rep.options->compare) {
    page += fmt::format("<p>Lower bound {:.3f} bits.</p>\n<table id=\"comparison\"><tr><th>Rule</th>"
                        "<th>Alone</th><th>Group</th><th>Wrong</th><th>None</th><th>Tests</th>"
                        "<th>p95</th><th>Cost</th><th>p95</th><th>/bound</th></tr>\n",
                        rep.bound);
    for (std::size_t i = 0; i < rep.rules.size(); ++i) {
      const Measures& ms = rep.measures[i];
      page += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{:.2f}"
                          "</td><td>{:g}</td><td>{:.1f}</td><td>{:.1f}</td><td>{:.3f}</td></tr>\n",
                          escape_html(rule_name(rep.rules[i])), pct(ms.correct), pct(ms.group),
                          pct(ms.wrong), pct(ms.none), ms.tests_mean, ms.tests_p95, ms.cost_mean,
                          ms.cost_p95, rep.bound > 0 ? ms.tests_mean / rep.bound : 0.0);
    }
    page += "</table>\n";
    page += fmt::format("<h2>{}</h2>\n", escape_html(rule_name(rep.rules[0])));
  }
  page += fmt::format(
      "<table id=\"summary\"><tr><th>Measure</th><th>Value</th></tr>\n"
      "<tr><td>Sessions</td><td>{}</td></tr>\n<tr><td>Detection rate</td><td>{:.4f}</td></tr>\n"
      "<tr><td>Isolated on the component</td><td>{:.4f}</td></tr>\n"
      "<tr><td>Isolated on it or a group</td><td>{:.4f}</td></tr>\n"
      "<tr><td>Wrong conclusion</td><td>{:.4f}</td></tr>\n"
      "<tr><td>No conclusion</td><td>{:.4f}</td></tr>\n"
      "<tr><td>Tests to the end, mean / 95th percentile</td><td>{:.2f} / {:g}</td></tr>\n"
      "<tr><td>Cost to the end, mean / 95th percentile</td><td>{:.2f} / {:.2f}</td></tr>\n"
      "</table>\n",
      first.sessions, first.detection, first.correct, first.correct + first.group, first.wrong,
      first.none, first.tests_mean, first.tests_p95, first.cost_mean, first.cost_p95);
  page += "<h2>Confusion heat map</h2>\n<p>Rows: the true fault; columns: the component a session "
          "concluded on (blue: the conclusion held the true fault, red: it did not; a group shares "
          "one session among its members) "
          "and, last, no conclusion (grey).</p>\n";
  page += heat_map_svg(rep, first);
  page += "<h2>Session lengths</h2>\n";
  page += histogram_svg(first);
  page += "<h2>Components, worst first</h2>\n<table id=\"components\"><tr><th>Component</th>"
          "<th>Detect</th><th>Alone</th><th>Group</th><th>Wrong</th><th>None</th><th>Tests mean"
          "</th><th>p95</th></tr>\n";
  for (const std::size_t c : worst_first(first)) {
    const ComponentMeasures& cm = first.components[c];
    page += fmt::format("<tr><td>{}</td><td>{:.4f}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td>"
                        "<td>{:.2f}</td><td>{:g}</td></tr>\n",
                        escape_html(rep.model->matrix.components[c]), cm.detection, pct(cm.correct),
                        pct(cm.group), pct(cm.wrong), pct(cm.none), cm.tests_mean, cm.tests_p95);
  }
  page += "</table>\n</body></html>\n";
  return page;
}

}  // namespace

// ---- The worker ----

int run_evaluate_worker(int argc, char** argv) {
  std::string library, model_path, costs;
  double stop = 0.95;
  std::uint64_t seed = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--library") library = value;
    if (key == "--model") model_path = value;
    if (key == "--costs") costs = value;
    if (key == "--stop") stop = std::strtod(value.c_str(), nullptr);
    if (key == "--seed") seed = std::strtoull(value.c_str(), nullptr, 10);
  }
  try {
    const Model model = load_model(model_path, model_path, costs, costs, stop);
    // The library opened on the model exactly as diagnose and session open it.
    Options opened;
    opened.library = library;
    opened.model = model_path;
    opened.model_given = model_path;
    parts::Session session;
    parts::open_library(opened, session);
    std::string error;
    fmt::print("ready {}\n", session.dir.path());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream job(line);
      std::string code;
      int component = 0;
      int first = 0;
      int count = 0;
      job >> code >> component >> first >> count;
      const std::optional<Rule> rule = rule_from_code(code);
      if (!rule || !job || component < 0 ||
          static_cast<std::size_t>(component) >= model.matrix.components.size() || first < 0 ||
          count < 1) {
        throw Failure(kExitLibrary, "a worker was given a job it cannot read: " + line);
      }
      std::vector<Playing> group;
      for (int run = first; run < first + count; ++run) {
        SessionResult r;
        r.component = component;
        r.run = run;
        group.push_back({r, Random(session_seed(seed, component, run))});
      }
      // The session's settings for this rule: strategy, choice, stop level;
      // the costs take part in the choice only when the rule says so.
      Options settings = opened;
      settings.strategy = rule->strategy;
      settings.choice = rule->choice;
      settings.stop = model.stop;
      const std::vector<double> costs_used =
          rule->costs ? model.costs : std::vector<double>(model.costs.size(), 1.0);
      std::string answer;
      const bool ok = host::run_in_copy(
          [&] { return play_group(session, model, settings, costs_used, std::move(group)); },
          answer, error);
      if (!ok) throw Failure(kExitLibrary, error);
      fmt::print("{}", answer);
      std::fflush(stdout);
    }
    return kExitOk;
  } catch (const Failure& f) {
    fmt::print("error {} {}\n", f.code(), f.what());
    std::fflush(stdout);
    return f.code();
  } catch (const std::exception& e) {
    fmt::print("error {} {}\n", static_cast<int>(kExitLibrary), e.what());
    std::fflush(stdout);
    return kExitLibrary;
  }
}

// ---- The command ----

int run_evaluate(const EvaluateOptions& o) {
  {
    Options check;
    check.library = o.library;
    check.library_by_default = o.library_by_default;
    check.model = o.model;
    check.model_given = o.model_given;
    check_model_loads(check);
  }
  const Model model = load_model(o.model, o.model_given, o.costs, o.costs_given, o.stop);
  Report rep;
  rep.options = &o;
  rep.model = &model;
  if (o.compare) {
    for (const bool with_costs : {false, true}) {
      if (with_costs && o.costs.empty()) break;
      rep.rules.push_back({1, Choice::kScore, with_costs});
      rep.rules.push_back({3, Choice::kScore, with_costs});
      rep.rules.push_back({1, Choice::kInfo, with_costs});
    }
  } else {
    rep.rules.push_back({o.strategy, o.choice, !o.costs.empty()});
  }
  const bool any_strategy3 = std::any_of(rep.rules.begin(), rep.rules.end(), [](const Rule& r) {
    return r.choice == Choice::kScore && r.strategy == 3;
  });
  rep.runs = o.runs > 0 ? o.runs : (any_strategy3 && !o.compare ? 2 : 20);
  if (o.compare && o.runs <= 0) rep.runs = 2;
  const int nc = static_cast<int>(model.matrix.components.size());
  rep.bound = std::log2(static_cast<double>(nc));

  std::vector<Job> jobs;
  // Slow rules first, so the last sessions to finish are short ones.
  std::vector<int> rule_order(rep.rules.size());
  for (std::size_t i = 0; i < rule_order.size(); ++i) rule_order[i] = static_cast<int>(i);
  std::stable_sort(rule_order.begin(), rule_order.end(), [&](int a, int b) {
    auto slow = [&](int i) {
      const Rule& r = rep.rules[static_cast<std::size_t>(i)];
      return r.choice == Choice::kScore && r.strategy == 3;
    };
    return slow(a) && !slow(b);
  });
  for (const int r : rule_order) {
    for (int c = 0; c < nc; ++c) jobs.push_back({r, c, 0, rep.runs});
  }
  const int jobs_wanted = o.jobs > 0 ? o.jobs : host::processor_count();
  const int workers = std::max(1, std::min(jobs_wanted, static_cast<int>(jobs.size())));
  RunOutcome run = run_jobs(o, rep.rules, jobs, workers);

  // The same order for any number of workers: by component, then run.
  for (std::vector<SessionResult>& rs : run.results) {
    std::sort(rs.begin(), rs.end(), [](const SessionResult& a, const SessionResult& b) {
      return std::make_pair(a.component, a.run) < std::make_pair(b.component, b.run);
    });
  }
  rep.partial = run.signal != 0;
  rep.done = run.done;
  rep.total = run.total;
  for (const std::vector<SessionResult>& rs : run.results) rep.measures.push_back(measure(model, rs));

  if (!o.html.empty()) {
    std::ofstream page(o.html, std::ios::binary | std::ios::trunc);
    page << report_html(rep);
    if (!page) {
      if (run.signal != 0) host::reraise(run.signal);
      throw Failure(kExitUsage, "cannot write " + o.html);
    }
  }
  if (o.json) {
    std::cout << output::dump(report_json(rep)) << '\n';
  } else if (o.compare) {
    print_comparison(rep);
  } else {
    print_summary(rep);
  }
  std::cout.flush();
  if (run.signal != 0) host::reraise(run.signal);
  return kExitOk;
}

}  // namespace zor::frontend
