// zor evaluate (see evaluate.hpp).
#include "commands/evaluate.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/commands.hpp"
#include "commands/parts.hpp"
#include "commands/worker_settings.hpp"
#include "decide/evaluation.hpp"
#include "decide/info.hpp"
#include "decide/random.hpp"
#include "decide/rules.hpp"
#include "decide/session.hpp"
#include "drive/console.hpp"
#include "views/help_text.hpp"
#include "drive/host.hpp"
#include "drive/library.hpp"
#include "files/model_file.hpp"
#include "files/records.hpp"
#include "text.hpp"
#include "views/evaluate_report.hpp"
#include "views/output.hpp"
#include "limits.hpp"

namespace zor::frontend {
namespace {

using Json = output::Json;
using Clock = std::chrono::steady_clock;
using evaluation::End;
using evaluation::Session;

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

Json session_json(const Session& s) {
  return Json{{"c", s.component}, {"r", s.run},         {"end", session::end_data_word(s.end)},
              {"named", s.named}, {"tests", s.tests},   {"answers", s.answers},
              {"cost", s.cost},   {"weight", s.weight}};
}

std::optional<Session> session_from_json(const Json& j) {
  try {
    Session s;
    s.component = j.at("c").get<int>();
    s.run = j.at("r").get<int>();
    const std::optional<End> end = evaluation::played_end(j.at("end").get<std::string>());
    if (!end) return std::nullopt;
    s.end = *end;
    s.named = j.at("named").get<std::vector<int>>();
    s.tests = j.at("tests").get<std::vector<int>>();
    s.answers = j.at("answers").get<std::string>();
    s.cost = j.at("cost").get<double>();
    s.weight = j.at("weight").get<double>();
    return s;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// What a worker knows of the model and the settings.
struct Model {
  ModelMatrix matrix;
  std::vector<double> costs;  // one per test
  double stop = limits::kDefaultStop;
  bool confirm = true;        // a conclusion asks its confirming test first
  bool coin_answers = false;  // every answer a coin flip, whatever the true fault
};

// A session being played: its record so far, its own answer generator, and
// whether every answer branch is played (exact) or one drawn.
struct Playing {
  Session session;
  Random random;
  bool exact = false;
  std::vector<confirm::Answer> path;  // as the confirming rule reads it
};

void concluded_as(Session& s, const rules::Decision& d) {
  s.end = session::ending(d);
  if (d.verdict == rules::Verdict::kContradiction) return;
  s.named = d.conclusion.members;
  std::sort(s.named.begin(), s.named.end());
}

// How a session goes on where an exact one branches. Where the host copies
// processes, the failed branch goes on at once in a copy of this process
// made before the answer is recorded (later is null). Where it cannot, the
// failed branch's answers go to later, to be played again on the library
// loaded afresh, and given holds the answers a branch played again is
// given before it plays on by itself. Either way every branch's library
// makes exactly the calls a session with those answers would make alone.
struct Course {
  std::string given;  // 'P' or 'F' per test, in the order asked
  std::vector<std::string>* later = nullptr;
};

std::string play(const parts::Session& lib, const Model& m, const Options& rule,
                 const std::vector<double>& costs, Playing p, const Course& course);

// The failed branch of an exact session at test t, played in a copy.
std::string play_failed_in_copy(const parts::Session& lib, const Model& m, const Options& rule,
                                const std::vector<double>& costs, Playing failed, int t) {
  std::string lines;
  std::string error;
  const bool ok = host::run_in_copy(
      [&] {
        lib.lib.add_evidence({{t, Outcome::kFailed}});
        return play(lib, m, rule, costs, std::move(failed), Course{});
      },
      lines, error);
  if (!ok) throw Failure(kExitLibrary, error);
  return lines;
}

// Plays one session against the library as its answers so far left it and
// returns one line per session it ends as. A drawn session passes the
// recommended test with the matrix's pass probability for its true fault.
// An exact one plays both answers of a test whose outcome is uncertain, the
// failed one as the course says.
std::string play(const parts::Session& lib, const Model& m, const Options& rule,
                 const std::vector<double>& costs, Playing p, const Course& course) {
  const int strategy = parts::library_strategy(rule);
  for (;;) {
    const parts::State st = parts::read_state(lib, strategy);
    const parts::Confirmed c = parts::decide_confirmed(rule, lib, st, costs, {}, p.path);
    const rules::Decision& d = c.decision;
    if (d.verdict != rules::Verdict::kRecommend) {
      concluded_as(p.session, d);
      return session_json(p.session).dump() + "\n";
    }
    const int t = d.recommended;
    const double pass = m.coin_answers ? 0.5
                                       : info::pass_probability(m.matrix.entries.at(static_cast<std::size_t>(
                                             p.session.component)).at(static_cast<std::size_t>(t)));
    const std::optional<confirm::Check> check =
        c.step.next == confirm::Next::kAsk ? std::optional<confirm::Check>(c.step.ask) : std::nullopt;
    const bool uncertain = p.exact && pass > 0.0 && pass < 1.0;
    const std::size_t step = p.session.answers.size();
    p.session.tests.push_back(t);
    p.session.cost += m.costs.at(static_cast<std::size_t>(t));
    std::string lines;
    bool passed = false;
    if (step < course.given.size()) {
      // On the way back to the branch played again.
      passed = course.given[step] == 'P';
      if (uncertain) p.session.weight *= passed ? pass : 1.0 - pass;
    } else if (uncertain) {
      Playing failed = p;
      failed.session.answers += 'F';
      failed.path.push_back({t, false, check});
      failed.session.weight *= 1.0 - pass;
      if (course.later != nullptr) {
        course.later->push_back(failed.session.answers);
      } else {
        lines = play_failed_in_copy(lib, m, rule, costs, std::move(failed), t);
      }
      p.session.weight *= pass;
      passed = true;
    } else {
      passed = p.exact ? pass >= 1.0 : p.random.uniform() < pass;
    }
    p.session.answers += passed ? 'P' : 'F';
    p.path.push_back({t, passed, check});
    lib.lib.add_evidence({{t, passed ? Outcome::kPassed : Outcome::kFailed}});
    if (!lines.empty()) return lines + play(lib, m, rule, costs, std::move(p), course);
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
                          : parse_costs(read_text_file(costs, costs_given, kCostsFile), costs_given,
                                        matrix->tests);
  m.matrix = std::move(*matrix);
  m.stop = stop;
  return m;
}

// ---- Jobs ----

// The runs first to first + count - 1 of one component under one rule,
// played by one worker. Run r starts from the library's state after r
// empty refreshes of the loaded model (each an engine run that moves the
// library's random stream on), so every run has the library's noise of its
// own, the same whichever worker plays it.
struct Job {
  int rule = 0;  // index into the rules compared
  int component = 0;
  int first = 0;
  int count = 1;
  bool exact = false;
};

std::string job_line(const Job& job, const std::vector<Rule>& rules) {
  return fmt::format("{} {} {} {} {}", rule_code(rules[static_cast<std::size_t>(job.rule)]), job.component,
                     job.first, job.count, job.exact ? 1 : 0);
}

// The settings a worker plays a rule with: strategy, choice, stop level.
Options rule_settings(const Options& opened, const Rule& rule, double stop) {
  Options settings = opened;
  settings.strategy = rule.strategy;
  settings.choice = rule.choice;
  settings.stop = stop;
  return settings;
}

// Run `run` of the job's component, before its first test.
Playing run_start(const Job& job, int run, std::uint64_t seed) {
  Playing p{Session{}, Random(session_seed(seed, job.component, run)), job.exact, {}};
  p.session.component = job.component;
  p.session.run = run;
  return p;
}

// Plays a job's runs; called in a copy of the worker, which the refreshes
// leave behind.
std::string play_job(const parts::Session& lib, const Model& model, const Options& settings,
                     const std::vector<double>& costs, const Job& job, std::uint64_t seed) {
  for (int i = 0; i < job.first; ++i) lib.lib.add_evidence({});
  std::string lines;
  for (int run = job.first; run < job.first + job.count; ++run) {
    std::string answer;
    std::string error;
    if (!host::run_in_copy([&] { return play(lib, model, settings, costs, run_start(job, run, seed), Course{}); },
                           answer, error)) {
      throw Failure(kExitLibrary, error);
    }
    lines += answer;
    if (run + 1 < job.first + job.count) lib.lib.add_evidence({});
  }
  return lines;
}

// The library opened on the model exactly as diagnose and session open it.
std::unique_ptr<parts::Session> load_afresh(const Options& opened) {
  auto lib = std::make_unique<parts::Session>();
  parts::open_library(opened, *lib);
  return lib;
}

// Lets the library go so that the next load starts afresh: its worker
// threads, which would keep it loaded a while, end with Finalize first.
void let_go(std::unique_ptr<parts::Session>& lib, const std::string& library) {
  lib->lib.finalize();
  lib.reset();
  if (!host::wait_until_unloaded(library, std::chrono::seconds(10))) {
    throw Failure(kExitLibrary, "the library " + library + " stays loaded after zor let it go, so "
                                "it cannot start afresh for the next session");
  }
}

// How many times one worker process loads the library afresh before it
// hands its work on to a new worker. Each load of the Windows library keeps
// one of the process's thread-local storage slots after it is unloaded (its
// thread runtime never gives its slot back), and a process has 1088 of them:
// past about a thousand loads the next one aborts the worker. A worker
// retires between runs once it has made this many loads, which leaves room
// for the branches of the run under way.
constexpr int kLoadsPerWorker = 512;

// A worker's line at the end of a job, and at the end of its last one.
constexpr char kJobDone[] = "done";
constexpr char kLastJobDone[] = "done last";

// Plays a job's runs where the host cannot copy a process: each run, and
// each failed branch of an exact one, on the library loaded afresh and
// brought to its point by the calls a session with those answers makes
// alone (the run's refreshes, then its answers so far). The library's
// answers follow from its calls since it was loaded, so every branch sees
// what it would in a copy. Only this process may have the library loaded
// meanwhile, or it would not start afresh.
std::string replay_job(const Options& opened, const Model& model, const Options& settings,
                       const std::vector<double>& costs, const Job& job, std::uint64_t seed, int& loads) {
  std::string lines;
  for (int run = job.first; run < job.first + job.count; ++run) {
    std::vector<std::string> later{std::string()};
    while (!later.empty()) {
      const Course course{std::move(later.back()), &later};
      later.pop_back();
      std::unique_ptr<parts::Session> lib = load_afresh(opened);
      ++loads;
      for (int i = 0; i < run; ++i) lib->lib.add_evidence({});
      lines += play(*lib, model, settings, costs, run_start(job, run, seed), course);
      let_go(lib, opened.library);
    }
  }
  return lines;
}

std::optional<std::pair<Rule, Job>> read_job(const std::string& line, std::size_t components) {
  std::istringstream in(line);
  std::string code;
  Job job;
  int exact = 0;
  in >> code >> job.component >> job.first >> job.count >> exact;
  const std::optional<Rule> rule = rule_from_code(code);
  if (!rule || !in || job.component < 0 || static_cast<std::size_t>(job.component) >= components ||
      job.first < 0 || job.count < 1) {
    return std::nullopt;
  }
  job.exact = exact != 0;
  return std::make_pair(*rule, job);
}

// ---- Workers ----

struct Progress {
  bool shown = false;
  bool gone = false;  // the terminal it writes to has gone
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
    std::string left;
    if (done > 0 && done < total) {
      const double remaining = elapsed / static_cast<double>(done) * static_cast<double>(total - done);
      left = remaining >= 60 ? fmt::format(", {}m{:02}s left", static_cast<int>(remaining) / 60,
                                           static_cast<int>(remaining) % 60)
                             : fmt::format(", {}s left", static_cast<int>(std::ceil(remaining)));
    }
    // A terminal that is gone (hung up) ends the run as SIGHUP does.
    if (!host::write_all(2, fmt::format("\r[{}{}] {}/{} runs{}\x1b[K", std::string(filled, '#'),
                                        std::string(width - filled, '.'), done, total, left))) {
      gone = true;
    }
  }
  void clear() const {
    if (shown) host::write_all(2, "\r\x1b[K");
  }
};

struct RunOutcome {
  std::vector<std::vector<Session>> results;  // per rule, in finishing order
  std::size_t done = 0;   // runs
  std::size_t total = 0;
  int signal = 0;  // the stop signal that ended the run early, or 0
};

// The library's cap on its engine threads, read when it is loaded.
constexpr char kEngineThreadsVariable[] = "ZOR_THREADS";

std::vector<std::string> worker_argv(const EvaluateOptions& o) {
  std::vector<std::string> argv{o.program, kEvaluateWorkerCommand};
  worker::Settings w{o.library, o.model, o.costs, o.stop, o.seed};
  w.confirm = o.confirm;
  w.coin_answers = o.coin_answers;
  for (std::string& a : worker::to_args(w)) argv.push_back(std::move(a));
  return argv;
}

// Hands the jobs to the workers one at a time and gathers their sessions.
// A worker answers "ready FOLDER" once loaded, then per job one line per
// session and "done" ("done last" when it ends after that job and another
// worker takes its place); "error CODE message" when it fails.
class Runner {
 public:
  Runner(const std::vector<Rule>& rules, const std::vector<Job>& jobs, int workers)
      : rules_(rules), jobs_(jobs), folders_(static_cast<std::size_t>(workers)),
        busy_(static_cast<std::size_t>(workers), -1) {
    out_.results.resize(rules.size());
    for (const Job& job : jobs) out_.total += static_cast<std::size_t>(job.count);
    progress_.shown = host::is_terminal(2);
  }

  RunOutcome run(const EvaluateOptions& o) {
    host::catch_stop_signals();
    argv_ = worker_argv(o);
    share_ = std::max(1, host::processor_count() / std::max(1, static_cast<int>(folders_.size())));
    start_workers(static_cast<int>(folders_.size()));
    while (out_.done < out_.total && failure_.empty() && out_.signal == 0 && !progress_.gone) step();
    clean_up();
    if (progress_.gone) host::end_as_hang_up();
    progress_.clear();
    if (!failure_.empty() && out_.signal == 0) throw Failure(failure_code_, failure_);
    return std::move(out_);
  }

 private:
  void step() {
    const host::WorkerPool::Event e = pool_.next(200);
    switch (e.kind) {
      case host::WorkerPool::Event::kInterrupted: out_.signal = host::stop_signal(); return;
      case host::WorkerPool::Event::kTimeout: progress_.update(out_.done, out_.total, false); return;
      case host::WorkerPool::Event::kEnded:
        // A worker whose input was closed ends when its last job is done.
        if (e.worker < 0 || busy_[static_cast<std::size_t>(e.worker)] >= 0) {
          failure_ = "a worker process ended before its sessions were done";
        }
        return;
      case host::WorkerPool::Event::kLine: line(e.worker, e.line); return;
    }
  }

  void line(int worker, const std::string& text) {
    const auto w = static_cast<std::size_t>(worker);
    if (text.rfind("ready ", 0) == 0) {
      folders_[w] = text.substr(6);
      feed(worker);
    } else if (text.rfind("error ", 0) == 0) {
      // "error CODE message": the worker's failure, with its exit code.
      char* end = nullptr;
      const long code = std::strtol(text.c_str() + 6, &end, 10);
      failure_code_ = end != text.c_str() + 6 ? static_cast<int>(code) : kExitLibrary;
      failure_ = *end == ' ' ? std::string(end + 1) : text.substr(6);
    } else if ((text == kJobDone || text == kLastJobDone) && busy_[w] >= 0) {
      for (Session& s : pending_[w]) {
        out_.results[static_cast<std::size_t>(jobs_[static_cast<std::size_t>(busy_[w])].rule)].push_back(s);
      }
      pending_[w].clear();
      out_.done += static_cast<std::size_t>(jobs_[static_cast<std::size_t>(busy_[w])].count);
      progress_.update(out_.done, out_.total, out_.done == out_.total);
      if (text == kJobDone) {
        feed(worker);
      } else {
        busy_[w] = -1;
        pool_.close_input(worker);
        if (next_ < jobs_.size()) start_workers(1);
      }
    } else {
      session(w, text);
    }
  }

  void session(std::size_t w, const std::string& text) {
    std::optional<Session> s;
    try {
      s = session_from_json(Json::parse(text));
    } catch (const Json::exception&) {
    }
    if (!s || busy_[w] < 0) {
      failure_ = "a worker gave an answer that cannot be read: " + text;
      return;
    }
    const Job& job = jobs_[static_cast<std::size_t>(busy_[w])];
    if (s->component != job.component || s->run < job.first || s->run >= job.first + job.count) {
      failure_ = "a worker answered for a session it was not given: " + text;
      return;
    }
    // A job's sessions count once the whole job is back: a partial report
    // holds whole runs only.
    pending_[w].push_back(std::move(*s));
  }

  // Starts count more workers. Each worker's library may use its share of
  // the processors, so that the jobs' engine threads together stay within
  // them; a ZOR_THREADS the user set is left as it is.
  void start_workers(int count) {
    std::string error;
    const std::optional<std::string> threads_set = host::environment(kEngineThreadsVariable);
    if (!threads_set) host::set_environment(kEngineThreadsVariable, std::to_string(share_));
    const bool started = pool_.start(argv_, count, error);
    if (!threads_set) host::set_environment(kEngineThreadsVariable, std::nullopt);
    if (!started) throw Failure(kExitLibrary, error);
    folders_.resize(static_cast<std::size_t>(pool_.size()));
    busy_.resize(static_cast<std::size_t>(pool_.size()), -1);
  }

  void feed(int w) {
    const auto i = static_cast<std::size_t>(w);
    if (next_ < jobs_.size()) {
      busy_[i] = static_cast<long>(next_);
      pool_.send(w, job_line(jobs_[next_], rules_));
      ++next_;
    } else {
      busy_[i] = -1;
      pool_.close_input(w);
    }
  }

  void clean_up() {
    pool_.stop_all();
    for (const std::string& f : folders_) {
      if (f.empty()) continue;
      std::error_code ec;
      std::filesystem::remove_all(file_path(f), ec);
    }
  }

  const std::vector<Rule>& rules_;
  const std::vector<Job>& jobs_;
  std::vector<std::string> argv_;
  int share_ = 1;  // the processors each worker's library may use
  std::vector<std::string> folders_;
  std::vector<long> busy_;  // job each worker plays, -1 none
  std::map<std::size_t, std::vector<Session>> pending_;
  std::size_t next_ = 0;
  host::WorkerPool pool_;
  RunOutcome out_;
  Progress progress_;
  std::string failure_;
  int failure_code_ = kExitLibrary;
};

// ---- The command's steps ----

void check_loads(const EvaluateOptions& o) {
  Options check;
  check.library = o.library;
  check.library_by_default = o.library_by_default;
  check.model = o.model;
  check.model_given = o.model_given;
  check_model_loads(check);
}

std::vector<Rule> rules_of(const EvaluateOptions& o) {
  std::vector<Rule> rules;
  if (!o.compare) return {{o.strategy, o.choice, !o.costs.empty()}};
  for (const bool with_costs : {false, true}) {
    if (with_costs && o.costs.empty()) break;
    rules.push_back({1, Choice::kScore, with_costs});
    rules.push_back({3, Choice::kScore, with_costs});
    rules.push_back({1, Choice::kInfo, with_costs});
  }
  return rules;
}

bool slow(const Rule& r) { return r.choice == Choice::kScore && r.strategy == 3; }

// Runs per component: --runs, else the default, and fewer where strategy
// 3's score chooses (it runs the engine twice per candidate) or with
// --compare (limits.hpp).
int runs_of(const EvaluateOptions& o, const std::vector<Rule>& rules) {
  if (o.runs > 0) return o.runs;
  if (o.compare) return limits::kDefaultSlowRuns;
  return std::any_of(rules.begin(), rules.end(), slow) ? limits::kDefaultSlowRuns : limits::kDefaultRuns;
}

// Each rule (slow ones first, so the last jobs to finish are short) and
// each component: one job of every run.
std::vector<Job> plan_jobs(const std::vector<Rule>& rules, const std::vector<bool>& exact, int runs) {
  std::vector<int> order(rules.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return slow(rules[static_cast<std::size_t>(a)]) && !slow(rules[static_cast<std::size_t>(b)]);
  });
  // Where each run loads the library afresh, a job is one run, so that a
  // worker can retire between any two (see kLoadsPerWorker).
  const int per_job = host::can_copy_process() ? runs : 1;
  std::vector<Job> jobs;
  for (const int r : order) {
    for (std::size_t c = 0; c < exact.size(); ++c) {
      for (int first = 0; first < runs; first += per_job) {
        jobs.push_back({r, static_cast<int>(c), first, std::min(per_job, runs - first), exact[c]});
      }
    }
  }
  return jobs;
}

std::vector<bool> exact_components(const Model& model) {
  std::vector<bool> exact;
  for (const std::vector<int>& row : model.matrix.entries) exact.push_back(evaluation::evaluated_exactly(row));
  return exact;
}

// Each rule is paired with the default choice under the same costs setting.
std::vector<int> pairs_of(const std::vector<Rule>& rules) {
  std::vector<int> against(rules.size(), -1);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    for (std::size_t j = 0; j < rules.size(); ++j) {
      if (i != j && rules[j].choice == kDefaultChoice && rules[j].costs == rules[i].costs &&
          rules[i].choice != kDefaultChoice) {
        against[i] = static_cast<int>(j);
      }
    }
  }
  return against;
}

evaluate_report::Report build_report(const EvaluateOptions& o, const Model& model, const std::vector<Rule>& rules,
                                     int runs, const std::vector<bool>& exact, RunOutcome& run) {
  evaluate_report::Report rep;
  rep.model_given = o.model_given;
  rep.model_absolute = o.model;
  rep.costs_given = o.costs.empty() ? std::string() : o.costs_given;
  rep.costs_absolute = o.costs;
  rep.components = model.matrix.components;
  rep.tests = model.matrix.tests;
  rep.stop = o.stop;
  rep.seed = o.seed;
  rep.confirm = o.confirm;
  rep.coin_answers = o.coin_answers;
  rep.runs = runs;
  rep.compare = o.compare;
  for (const Rule& r : rules) rep.rules.push_back(rule_name(r));
  rep.against = o.compare ? pairs_of(rules) : std::vector<int>(rules.size(), -1);
  for (std::vector<Session>& sessions : run.results) {
    rep.measures.push_back(evaluation::measure(model.matrix.entries, exact, std::move(sessions)));
  }
  rep.bounds = evaluate_report::bounds_of(model.matrix.entries, o.stop);
  rep.partial = run.signal != 0;
  rep.done = run.done;
  rep.total = run.total;
  return rep;
}

void write_page(const EvaluateOptions& o, const evaluate_report::Report& rep, int signal) {
  if (o.html.empty()) return;
  std::ofstream page(file_path(o.html), std::ios::binary | std::ios::trunc);
  page << evaluate_report::report_html(rep);
  if (!page) {
    if (signal != 0) host::reraise(signal);
    throw Failure(kExitUsage, "cannot write " + o.html);
  }
}

void print_report(const EvaluateOptions& o, const evaluate_report::Report& rep) {
  if (o.json) {
    std::cout << output::dump(evaluate_report::report_json(rep)) << '\n';
  } else {
    // On a terminal (or with COLUMNS set) every line is fitted to its width.
    const bool fit = host::is_terminal(1) || std::getenv("COLUMNS") != nullptr;
    std::cout << views::fit_lines(evaluate_report::report_text(rep, console::terminal_width()),
                                  fit ? console::terminal_width() : 0);
  }
  std::cout.flush();
}

// ---- The worker's steps ----

// Reads jobs until its input ends; each is played in a copy of this
// process, so every job starts from the library's state right after
// loading, or where there is no library kept loaded (lib null: the host
// cannot copy a process) on libraries loaded afresh.
void serve_jobs(const worker::Settings& w, const Model& model, const Options& opened, const parts::Session* lib,
                int loads) {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto job = read_job(line, model.matrix.components.size());
    if (!job) throw Failure(kExitLibrary, "a worker was given a job it cannot read: " + line);
    Options settings = rule_settings(opened, job->first, model.stop);
    settings.confirm = model.confirm;
    // The costs take part in the choice only when the rule says so.
    const std::vector<double> costs =
        job->first.costs ? model.costs : std::vector<double>(model.costs.size(), 1.0);
    std::string answer;
    std::string error;
    if (lib == nullptr) {
      answer = replay_job(opened, model, settings, costs, job->second, w.seed, loads);
    } else if (!host::run_in_copy([&] { return play_job(*lib, model, settings, costs, job->second, w.seed); },
                                  answer, error)) {
      throw Failure(kExitLibrary, error);
    }
    // "done last": this worker has loaded the library as often as it may and
    // ends; the parent starts another for the jobs left.
    const bool last = loads >= kLoadsPerWorker;
    fmt::print("{}{}\n", answer, last ? kLastJobDone : kJobDone);
    std::fflush(stdout);
    if (last) return;
  }
}

int report_failure(int code, const char* what) {
  fmt::print("error {} {}\n", code, what);
  std::fflush(stdout);
  return code;
}

}  // namespace

// ---- The worker ----

int run_evaluate_worker(int argc, char** argv) {
  const std::variant<worker::Settings, worker::Refusal> handed =
      worker::from_args(std::vector<std::string>(argv + std::min(argc, 2), argv + argc));
  if (const auto* refusal = std::get_if<worker::Refusal>(&handed)) {
    return report_failure(refusal->code, refusal->message.c_str());
  }
  const worker::Settings& w = std::get<worker::Settings>(handed);
  try {
    Model model = load_model(w.model, w.model, w.costs, w.costs, w.stop);
    model.confirm = w.confirm;
    model.coin_answers = w.coin_answers;
    Options opened;
    opened.library = w.library;
    opened.model = w.model;
    opened.model_given = w.model;
    std::unique_ptr<parts::Session> lib = load_afresh(opened);
    fmt::print("ready {}\n", lib->dir.path());
    std::fflush(stdout);
    // Without copies, each run and branch loads the library afresh.
    if (!host::can_copy_process()) let_go(lib, opened.library);
    serve_jobs(w, model, opened, lib.get(), 1);
    return kExitOk;
  } catch (const Failure& f) {
    return report_failure(f.code(), f.what());
  } catch (const std::exception& e) {
    return report_failure(kExitLibrary, e.what());
  }
}

// ---- The command ----

int run_evaluate(const EvaluateOptions& o) {
  if (!o.repair_costs.empty()) return run_repair_evaluate(o);
  if (o.exact || !o.check_cost.empty()) {
    throw Failure(kExitUsage, fmt::format("{} plays repairs and needs --repair-costs FILE, one 'component,cost' a "
                                          "line for every component",
                                          o.exact ? "--exact" : "--check-cost"));
  }
  check_loads(o);
  const Model model = load_model(o.model, o.model_given, o.costs, o.costs_given, o.stop);
  const std::vector<Rule> rules = rules_of(o);
  const int runs = runs_of(o, rules);
  // Coin-flip answers are drawn, one session a run: every branch of them
  // would be 2^tests sessions.
  const std::vector<bool> exact =
      o.coin_answers ? std::vector<bool>(model.matrix.components.size(), false) : exact_components(model);
  const std::vector<Job> jobs = plan_jobs(rules, exact, runs);
  // Where the exchange directory is the machine's, the workers would only
  // take turns on it: one does all.
  const int wanted = host::exchange_is_shared() ? 1 : o.jobs > 0 ? o.jobs : host::processor_count();
  RunOutcome run = Runner(rules, jobs, std::max(1, std::min(wanted, static_cast<int>(jobs.size())))).run(o);
  const evaluate_report::Report rep = build_report(o, model, rules, runs, exact, run);
  write_page(o, rep, run.signal);
  print_report(o, rep);
  if (run.signal != 0) host::reraise(run.signal);
  return kExitOk;
}

}  // namespace zor::frontend
