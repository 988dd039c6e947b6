// zor: a diagnosis front end for people at a test station. It drives the
// reasoner's shared library through its call files, as any driving tool does,
// and links none of the reasoner's code. main parses the command line (each
// command declares its own options) and dispatches.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "commands/commands.hpp"
#include "files/instructions.hpp"
#include "views/help_text.hpp"
#include "commands/evaluate.hpp"
#include "commands/plan.hpp"
#include "decide/plan.hpp"
#include "decide/repair.hpp"
#include "commands/parts.hpp"
#include "drive/console.hpp"
#include "drive/exchange.hpp"
#include "drive/host.hpp"
#include "drive/library.hpp"
#include "exit_codes.hpp"
#include "files/records.hpp"
#include "text.hpp"
#include "views/output.hpp"
#include "limits.hpp"

namespace {

using namespace zor::frontend;

constexpr char kLibraryBase[] = "ZOR_BBN_dll";
constexpr char kExitCodesTopic[] = "exit-codes";

// zor works in a folder of its own, so paths the user gives relative to the
// working directory are made absolute first ("-", standard input, stays).
std::string absolute(const std::string& path) {
  if (path.empty() || path == kStandardInput) return path;
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(file_path(path), ec);
  return ec ? path : p.lexically_normal().u8string();
}

// A library given by a bare name that is no file here is left to the
// loader's own search (libfoo.so.1 from the system's library folders).
std::string library_path(const std::string& given) {
  const std::filesystem::path p = file_path(given);
  std::error_code ec;
  if (p == p.filename() && !std::filesystem::exists(p, ec)) return given;
  return absolute(given);
}

// The library beside zor; installed, zor is in the bin folder and the
// library in the library folder (ZOR_INSTALLED_LIBRARY, relative to zor's
// folder), which is taken when nothing lies beside zor.
std::string default_library() {
  const std::filesystem::path dir = file_path(host::executable_dir());
  const std::filesystem::path beside = dir / host::shared_library_file(kLibraryBase);
#ifdef ZOR_INSTALLED_LIBRARY
  std::error_code ec;
  const std::filesystem::path installed = dir / ZOR_INSTALLED_LIBRARY;
  if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) {
    return absolute(installed.u8string());
  }
#endif
  return absolute(beside.u8string());
}

// What --library's help says zor loads when it is not given, as
// default_library() decides.
std::string default_library_help() {
  std::string text = "default: " + host::shared_library_file(kLibraryBase) + " beside zor";
#ifdef ZOR_INSTALLED_LIBRARY
  text += ", else " + std::string(ZOR_INSTALLED_LIBRARY) + " from zor's folder";
#endif
  return text;
}

// Where the library's call files are one folder for the machine: what the
// station's own program must not do meanwhile, and why.
std::string shared_exchange_help() {
  if (!host::exchange_is_shared()) return "";
  const std::string dir = host::native_path(ZOR_EXCHANGE_DIR);
  return "\nThe library's call files are in " + dir + ", one folder for the whole machine: while\n"
         "zor runs, the station's own program must not call the library, because both would write\n"
         "the same call files and each could read the other's answers. A second zor waits for the\n"
         "first (--wait).\n";
}

std::string wait_help() {
  return "seconds to wait while another zor uses the library's exchange directory, on Windows "
         "where it is one for the machine (default " +
         std::to_string(exchange::kDefaultWait.count()) + "; 0: do not wait)";
}

// ---- option values, said as sentences when wrong ----

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int parse_strategy(const std::string& text) {
  if (text == "1") return 1;
  if (text == "3") return 3;
  throw UsageError("--strategy takes 1 (the test most likely to fail) or 3 (the lowest "
                   "expected distance), not '" + text + "'");
}

double parse_stop(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= 0.0 && v <= 1.0)) {
    throw UsageError("--stop takes the fault probability that ends the session, a number "
                     "from 0 to 1 such as " + fmt::format("{}", limits::kDefaultStop) + ", not '" + text + "'");
  }
  return v;
}

bool all_digits(const std::string& text, std::size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t parse_top(const std::string& text) {
  if (!all_digits(text, 9)) {
    throw UsageError("--top takes how many rows to show, a whole number (0 for every row), "
                     "not '" + text + "'");
  }
  return static_cast<std::size_t>(std::stoul(text));
}

Choice parse_choice(const std::string& text) {
  if (text == "score") return Choice::kScore;
  if (text == "info") return Choice::kInfo;
  throw UsageError("--choose takes score (the strategy's score) or info (the most information "
                   "per unit cost), not '" + text + "'");
}

// A whole number from least to most for the option, said as what it counts.
std::uint64_t parse_count(const char* option, const char* what, const std::string& text,
                          std::uint64_t most, std::uint64_t least = 1) {
  errno = 0;
  const bool digits = all_digits(text, 20);
  const std::uint64_t v = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
  if (!digits || errno == ERANGE || v < least || v > most) {
    throw UsageError(std::string(option) + " takes " + what + ", a whole number from " +
                     std::to_string(least) + " to " + std::to_string(most) + ", not '" + text +
                     "'");
  }
  return v;
}

output::ColorMode parse_color(const std::string& text) {
  if (const std::optional<output::ColorMode> mode = output::parse_color_mode(text)) return *mode;
  throw UsageError("--color takes auto, always or never, not '" + text + "'");
}

// ---- the command line ----

// The option texts as typed; turned into Options once the line is parsed.
struct Typed {
  std::string library;
  std::string color = "auto";
  std::string strategy = "1";
  std::string choose = kDefaultChoice == Choice::kInfo ? "info" : "score";
  std::string stop = fmt::format("{}", limits::kDefaultStop);
  std::string top;
  std::string runs, seed, jobs;
  std::string wait;
  std::string help_topic;
  // --strategy given without --choose: the choice is that strategy's score.
  bool strategy_alone = false;
  bool no_confirm = false;
  bool coin_answers = false;
};

// One command: its options and what runs it once they are read.
struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
  // An example of each option that takes a value, for the sentence said
  // when the value is missing ("--fail T1").
  std::vector<std::pair<std::string, std::string>> examples;
};

const char* choose_help() {
  return kDefaultChoice == Choice::kInfo
             ? "score: the strategy's score; info: the most information per unit cost (default info; "
               "score when --strategy is given)"
             : "score: the strategy's score (default); info: the most information per unit cost";
}

template <typename Into>
CLI::Option* add_value(Command& c, const std::string& name, Into& into, const std::string& form,
                       const std::string& help, const std::string& example) {
  c.examples.emplace_back(name, name + " " + example);
  return c.app->add_option(name, into, help)->type_name(form);
}

void add_model(Command& c, std::string& into) {
  c.app->add_option("MODEL", into, "model text file")->required()->type_name("");
}

// --color and --library are zor's own, and each command's help shows them.
void add_common(Command& c, Typed& t) {
  add_value(c, "--color", t.color, "WHEN",
            "auto (colour on a terminal, unless NO_COLOR is set or TERM=dumb), always or never",
            "never");
  add_value(c, "--library", t.library, "FILE",
            "path of the reasoner library (" + default_library_help() + ")",
            "lib/" + host::shared_library_file(kLibraryBase));
  add_value(c, "--wait", t.wait, "SECONDS", wait_help(), "30");
  c.app->footer("Exit codes: zor help " + std::string(kExitCodesTopic));
}

void add_known(Command& c, Options& o, const char* known) {
  for (auto [name, list, word] : {std::tuple{"--pass", &o.passed, "passed"},
                                  std::tuple{"--fail", &o.failed, "failed"}}) {
    add_value(c, name, *list, "TEST",
              std::string("a test ") + known + word + ", by name or by the number the tables show "
              "(repeatable; T1,T2 names two)",
              "T1")
        ->delimiter(',')
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
  add_value(c, "--results", o.results, "FILE",
            "outcomes of an automatic test run: one 'test,outcome' a line ('-': standard input)",
            "run.csv");
  add_value(c, "--costs", o.costs, "FILE",
            "one 'test,cost' a line, the cost a positive decimal; tests not listed cost 1",
            "costs.csv");
}

void add_instructions(Command& c, Options& o) {
  add_value(c, "--tests", o.tests, "FILE",
            "what each test is: a CSV file of test, description, procedure, limits and reference "
            "(default: MODEL.tests.csv beside the model, when there is one)",
            "model.tests.csv");
}

// --check-cost's help, one text for every command that takes it.
constexpr char kCheckCostHelp[] = "cost of the check after each replacement (default: the median test cost)";

// --exact's help for the commands that choose by it.
std::string exact_help() {
  return "the exact optimum (models of at most 3^tests x 2^components = " +
         std::to_string(static_cast<long long>(limits::kMaxExactStates)) + " states) instead of the repair rule";
}

// The repair options session and diagnose share (the plan's say the same).
void add_repairs(Command& c, Options& o) {
  add_value(c, "--repair-costs", o.repair_costs, "FILE",
            "replacement costs, one component,cost a line for every component: the next action is a test or "
            "a replacement, by the expected cost of the whole repair",
            "repairs.csv");
  add_value(c, "--check-cost", o.check_cost, "X", kCheckCostHelp, "7.8");
  c.app->add_flag("--exact", o.exact, exact_help());
}

void add_choice(Command& c, Typed& t, const char* strategy_help) {
  add_value(c, "--strategy", t.strategy, "1|3", strategy_help, "3");
  add_value(c, "--choose", t.choose, "score|info", choose_help(), "score");
}

Command declare_diagnose(CLI::App& app, const char* name, Options& o, Typed& t) {
  Command c;
  c.app = app.add_subcommand(name,
                             "rank the components, show the tests and the candidate next tests");
  add_model(c, o.model);
  add_known(c, o, "that ");
  add_choice(c, t, "1: the test most likely to fail (default); 3: the lowest expected distance");
  add_value(c, "--stop", t.stop, "P", fmt::format("the stop level of the conclusion stated (default {}, as for session)", limits::kDefaultStop),
            "0.9");
  add_value(c, "--top", t.top, "N",
            "rows of every table (default: one screen's worth; 0: every row; JSON always has "
            "every row)",
            "10");
  add_instructions(c, o);
  add_repairs(c, o);
  c.app->add_flag("--json", o.json, "print one JSON object (shape in docs/zor.md)");
  add_common(c, t);
  c.run = [&o] { return run_diagnose(o); };
  return c;
}

Command declare_session(CLI::App& app, const char* name, Options& o, Typed& t) {
  Command c;
  c.app = app.add_subcommand(name,
                             "guided fault isolation: answer each recommended test's outcome");
  add_model(c, o.model);
  add_choice(c, t, "1 or 3, as for diagnose");
  add_value(c, "--stop", t.stop, "P", fmt::format("fault probability that ends the session (default {})", limits::kDefaultStop),
            "0.9");
  add_value(c, "--top", t.top, "N", "suspects shown each round (default 3; 0: every one)", "5");
  add_known(c, o, "known to have ");
  c.app->add_flag("--no-confirm", t.no_confirm,
                  "conclude without first asking a confirming test of the conclusion");
  add_value(c, "--log", o.log, "FILE",
            "add one JSON object a line to this file as each step happens", "session.jsonl");
  add_value(c, "--report", o.report, "FILE", "write an HTML page of the path and the suspects",
            "session.html");
  add_repairs(c, o);
  add_instructions(c, o);
  add_value(c, "--unit", o.unit, "SERIAL", "the unit under test, as the records name it (default $ZOR_UNIT)",
            "SN1042");
  add_value(c, "--operator", o.operator_name, "NAME", "who runs the session (default $ZOR_OPERATOR)", "kim");
  add_value(c, "--station", o.station, "NAME", "where (default $ZOR_STATION)", "bench-3");
  add_value(c, "--resume", o.resume, "LOG",
            "take up the last unfinished session of this log on the same model, and add to it",
            "session.jsonl");
  add_value(c, "--session", o.resume_session, "ID", "with --resume: the session to take up", "3f9c0e2a1b7d4c55");
  c.app->add_flag("--json", o.json,
                  "print the summary as one JSON object; the dialogue goes to standard error");
  add_common(c, t);
  c.run = [&o] { return run_session(o); };
  return c;
}

Command declare_check(CLI::App& app, const char* name, Options& o, Typed& t) {
  Command c;
  c.app = app.add_subcommand(name,
                             "report fields the library would read silently but wrongly; exit 0 "
                             "clean, 1 findings, 2 unreadable or refused");
  add_model(c, o.model);
  add_value(c, "--tests", o.tests, "FILE",
            "also check a test-instructions file: unknown tests, tests without one (default: "
            "MODEL.tests.csv beside the model, when there is one)",
            "model.tests.csv");
  add_value(c, "--results", o.results, "FILE",
            "also check a results file: the line zor refuses, comments that look like results",
            "run.csv");
  add_value(c, "--costs", o.costs, "FILE", "also check a costs file, as --results", "costs.csv");
  c.app->add_flag("--json", o.json, "print one JSON object (shape in docs/zor.md)");
  add_common(c, t);
  c.run = [&o] { return run_check(o); };
  return c;
}

// Evaluate's own options from the typed ones and those diagnose shares.
void fill_evaluate(EvaluateOptions& ev, const Options& o, const Typed& t, const std::string& self) {
  ev.choice = o.choice;
  ev.strategy = o.strategy;
  ev.stop = o.stop;
  ev.confirm = !t.no_confirm;
  ev.coin_answers = t.coin_answers;
  ev.colour = o.colour;
  ev.library = o.library;
  ev.library_by_default = o.library_by_default;
  if (!t.runs.empty()) {
    ev.runs = static_cast<int>(parse_count("--runs", "sessions per component", t.runs, limits::kMaxRuns));
  }
  if (!t.jobs.empty()) {
    ev.jobs = static_cast<int>(parse_count("--jobs", "worker processes", t.jobs, limits::kMaxJobs));
    // One exchange directory for the machine: more workers would only take turns on it.
    if (host::exchange_is_shared() && ev.jobs != 1) {
      throw UsageError("--jobs takes only 1 on Windows, where the library's exchange directory is the "
                       "machine's and workers could only take turns on it: leave --jobs out or give 1");
    }
  }
  if (!t.seed.empty()) {
    ev.seed = parse_count("--seed", "the seed of the answers drawn", t.seed, UINT64_MAX, 0);
  }
  ev.model_given = ev.model;
  ev.model = absolute(ev.model);
  ev.costs_given = ev.costs;
  ev.costs = absolute(ev.costs);
  ev.html = absolute(ev.html);
  ev.repair_costs_given = ev.repair_costs;
  ev.repair_costs = absolute(ev.repair_costs);
  for (const auto& [input, what] : {std::pair{&ev.model, "the model"}, std::pair{&ev.costs, "the costs file"},
                                   std::pair{&ev.repair_costs, "the repair-costs file"}}) {
    if (!ev.html.empty() && parts::same_file(ev.html, *input)) {
      throw UsageError("--html " + ev.html + " is " + what + " zor reads; zor never writes over an input: "
                       "name another file");
    }
  }
  // zor as it was started (a path with a folder), else as the host knows
  // it: a program run under a tool that wraps it sees the tool there.
  ev.program = self.find('/') != std::string::npos ? absolute(self) : host::executable_path();
}

Command declare_evaluate(CLI::App& app, const char* name, EvaluateOptions& ev, const Options& o, Typed& t,
                         const std::string& self) {
  Command c;
  c.app = app.add_subcommand(name,
                             "play every fault through the session's rules and measure how well "
                             "the model isolates them");
  add_model(c, ev.model);
  add_choice(c, t, "1 or 3, as for diagnose");
  add_value(c, "--stop", t.stop, "P", fmt::format("fault probability that ends a session (default {})", limits::kDefaultStop), "0.9");
  add_value(c, "--costs", ev.costs, "FILE", "test costs, one test,cost a line", "costs.csv");
  add_value(c, "--runs", t.runs, "N",
            fmt::format("sessions per component (default {}; {} when strategy 3's score chooses, and with "
                        "--compare)",
                        limits::kDefaultRuns, limits::kDefaultSlowRuns),
            "50");
  add_value(c, "--seed", t.seed, "N", "seed of the answers drawn (default 1)", "7");
  c.app->add_flag("--no-confirm", t.no_confirm,
                  "sessions conclude without first asking a confirming test, as session --no-confirm");
  c.app->add_flag("--coin-answers", t.coin_answers,
                  "draw every answer as a coin flip instead of from the true fault's row (answers "
                  "that are not the unit's: how often the sessions still conclude)");
  add_value(c, "--jobs", t.jobs, "N",
            host::exchange_is_shared()
                ? "worker processes: one on Windows, where the library's exchange directory is the "
                  "machine's and workers could only take turns on it"
                : "worker processes (default one per processor)",
            "4");
  c.app->add_flag("--compare", ev.compare,
                  "play the same sessions with strategy 1, strategy 3 and the information "
                  "choice (each with and without costs when --costs is given); with --repair-costs, today's "
                  "policy, the repair rule and, where it fits, the exact optimum");
  add_value(c, "--repair-costs", ev.repair_costs, "FILE",
            "play repairs: replacement costs, one component,cost a line for every component; the cost of the "
            "whole repair (tests, replacements, checks) on the model's matrix",
            "repairs.csv");
  add_value(c, "--check-cost", ev.check_cost, "X", kCheckCostHelp, "7.8");
  c.app->add_flag("--exact", ev.exact, "with --repair-costs: play the exact optimum (models of at most "
                  "3^tests x 2^components = " + std::to_string(static_cast<long long>(limits::kMaxExactStates)) +
                  " states)");
  c.app->add_flag("--json", ev.json, "print one JSON object (shape in docs/zor.md)");
  add_value(c, "--html", ev.html, "FILE", "write a self-contained HTML page to this file",
            "evaluation.html");
  add_common(c, t);
  c.run = [&ev, &o, &t, self] {
    fill_evaluate(ev, o, t, self);
    return run_evaluate(ev);
  };
  return c;
}

Command declare_serve(CLI::App& app, const char* name, Options& o, Typed& t) {
  Command c;
  c.app = app.add_subcommand(name, "for a station's own program: one JSON request a line on standard "
                                      "input, one JSON response a line on standard output (protocol in "
                                      "docs/serve.md and docs/protocol/)");
  add_value(c, "--log", o.log, "FILE", "record every request and response, one JSON object a line",
            "serve.jsonl");
  add_common(c, t);
  c.run = [&o] { return run_serve(o); };
  return c;
}

Command declare_plan(CLI::App& app, const char* name, PlanOptions& p) {
  Command c;
  c.app = app.add_subcommand(name, "the repair policy as a troubleshooting tree: which test or replacement "
                                     "next, after each answer");
  add_model(c, p.model);
  add_value(c, "--costs", p.costs, "FILE", "test costs, one test,cost a line (default: 1 each)", "costs.csv");
  add_value(c, "--repair-costs", p.repair_costs, "FILE",
            "replacement costs, one component,cost a line for every component (required)", "repairs.csv");
  add_value(c, "--check-cost", p.check_cost, "X", kCheckCostHelp, "7.8");
  c.app->add_flag("--exact", p.exact, exact_help());
  add_value(c, "--hide", p.hide, "SHARE", "hide branches reached by fewer than this share of repairs (default " +
            fmt::format("{:g}", plan::kHideShare) + "; 0: none)", "0.001");
  add_value(c, "--max-nodes", p.max_nodes, "N", "most nodes printed (default " +
            std::to_string(plan::kDefaultMaxNodes) + ")", "100");
  add_value(c, "--max-depth", p.max_depth, "N", "deepest step printed (default " +
            std::to_string(plan::kDefaultMaxDepth) + ")", "6");
  c.app->add_flag("--json", p.json, "print one JSON object (shape in docs/zor.md)");
  add_value(c, "--html", p.html, "FILE", "write the tree as a self-contained HTML page", "plan.html");
  c.app->footer("Exit codes: zor help " + std::string(kExitCodesTopic));
  c.run = [&p] { return run_plan(p); };
  return c;
}

Command declare_help(CLI::App& app, const char* name, Typed& t) {
  Command c;
  c.app = app.add_subcommand(name, "the commands, one command's options (zor help COMMAND) or "
                                     "the exit codes (zor help exit-codes)");
  c.app->add_option("TOPIC", t.help_topic, "a command, or exit-codes")->type_name("");
  return c;
}

std::string command_list(const std::vector<Command>& commands) {
  std::string list;
  for (const Command& c : commands) list += (list.empty() ? "" : ", ") + c.app->get_name();
  return list;
}

const Command* find_command(const std::vector<Command>& commands, const std::string& name) {
  for (const Command& c : commands) {
    if (c.app->get_name() == name) return &c;
  }
  return nullptr;
}

std::string unknown_command(const std::string& word, const std::vector<Command>& commands) {
  std::vector<std::string> close;
  for (const Command& c : commands) {
    const std::string& n = c.app->get_name();
    if (!word.empty() && (n.rfind(word, 0) == 0 || word.rfind(n, 0) == 0)) close.push_back(n);
  }
  const std::string hint = close.size() == 1 ? " (did you mean '" + close.front() + "'?)" : "";
  return "unknown command '" + word + "'" + hint + "; the commands are " + command_list(commands);
}

// The first word of the command line that is no option: the command.
std::optional<std::string> command_word(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") return i + 1 < argc ? std::optional<std::string>(argv[i + 1]) : std::nullopt;
    if (a == "--library" || a == "--color" || a == "--wait") {
      ++i;  // their value
      continue;
    }
    if (!a.empty() && a[0] == '-') continue;
    return a;
  }
  return std::nullopt;
}

// Whether the command line asks for JSON, read before (or without) a
// successful parse so that a refused line still answers in JSON.
bool wants_json(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") return false;
    if (a == "--json") return true;
  }
  return false;
}

// ---- what goes wrong, said once ----

// One line on standard error and, when JSON was asked for, an error object
// on standard output.
int fail(bool json, int code, const std::string& message) {
  std::cout.flush();
  if (json) {
    output::Json out = output::envelope();
    output::put_text(out, "error", message);
    out["exit_code"] = code;
    std::cout << output::dump(out) << '\n' << std::flush;
  }
  std::cerr << "zor: " << message << '\n';
  return code;
}

// CLI11's own complaints, said as sentences with the command's own terms.
std::string parse_sentence(const CLI::ParseError& e, const Command* c) {
  const std::string what = e.what();
  const std::string name = c != nullptr ? "zor " + c->app->get_name() : std::string("zor");
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && what.rfind("MODEL", 0) == 0) {
    return "the model file is missing: " + name + " MODEL (zor help " +
           (c != nullptr ? c->app->get_name() : std::string()) + ")";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && c != nullptr) {
    const std::string option = what.substr(0, what.find(':'));
    for (const auto& [opt, example] : c->examples) {
      if (opt == option) return option + " needs a value, e.g. " + example;
    }
  }
  return what + " (zor help" + (c != nullptr ? " " + c->app->get_name() : std::string()) + ")";
}

// Words the command did not expect (CLI11 keeps them aside).
std::optional<std::string> unexpected(const CLI::App& app, const Command& c) {
  std::vector<std::string> extra = c.app->remaining();
  if (extra.empty()) extra = app.remaining();
  if (extra.empty()) return std::nullopt;
  const std::string& word = extra.front();
  const std::string name = "zor " + c.app->get_name();
  if (!word.empty() && word[0] == '-') {
    return "unknown option '" + word + "' for " + name + " (zor help " + c.app->get_name() +
           " lists its options)";
  }
  const bool takes_tests = std::any_of(c.examples.begin(), c.examples.end(),
                                       [](const auto& e) { return e.first == "--fail"; });
  if (takes_tests) {
    return "unexpected argument '" + word + "': " + name +
           " takes one MODEL; tests go after --fail or --pass, e.g. --fail " + word;
  }
  return "unexpected argument '" + word + "': " + name + " takes one MODEL";
}

// ---- running ----

void finish_options(Options& o, const Typed& t) {
  o.library = t.library.empty() ? default_library() : library_path(t.library);
  o.library_by_default = t.library.empty();
  o.strategy = parse_strategy(t.strategy);
  o.stop = parse_stop(t.stop);
  o.confirm = !t.no_confirm;
  if (!t.top.empty()) o.top = parse_top(t.top);
  o.choice = t.strategy_alone ? Choice::kScore : parse_choice(t.choose);
  o.colour = console::use_colour(parse_color(t.color));
  if (!t.wait.empty()) {
    exchange::set_wait(std::chrono::seconds(static_cast<long>(
        parse_count("--wait", "seconds to wait", t.wait, exchange::kMaxWaitSeconds, 0))));
  }
  if (o.results == kStandardInput && o.costs == kStandardInput) {
    throw UsageError("--results and --costs cannot both read standard input ('-')");
  }
  o.model_given = o.model;
  o.model = absolute(o.model);
  for (auto [file, given] : {std::pair{&o.results, &o.results_given}, std::pair{&o.costs, &o.costs_given},
                             std::pair{&o.log, &o.log_given}, std::pair{&o.report, &o.report_given},
                             std::pair{&o.tests, &o.tests_given}, std::pair{&o.resume, &o.resume_given},
                             std::pair{&o.repair_costs, &o.repair_costs_given}}) {
    *given = *file;
    *file = absolute(*file);
  }
  // The instructions beside the model, found by name when none is named.
  if (o.tests.empty() && !o.model_given.empty()) {
    const std::string beside = instructions_beside(o.model_given);
    std::error_code ec;
    if (std::filesystem::is_regular_file(file_path(absolute(beside)), ec)) {
      o.tests_given = beside;
      o.tests = absolute(beside);
    }
  }
  for (auto [value, variable] : {std::pair{&o.unit, "ZOR_UNIT"}, std::pair{&o.operator_name, "ZOR_OPERATOR"},
                                 std::pair{&o.station, "ZOR_STATION"}}) {
    if (value->empty()) *value = host::environment(variable).value_or("");
  }
  if (!o.resume_session.empty() && o.resume.empty()) {
    throw UsageError("--session names the session --resume takes up: give --resume LOG too");
  }
}

// zor --version: zor's own version and the library it would load.
int print_version(const std::string& library) {
  std::cout << "zor " << output::version() << '\n' << std::flush;
  try {
    const Library lib = Library::load(library);
    std::cout << "library " << library << '\n';
    return kExitOk;
  } catch (const Failure& f) {
    std::cerr << "zor: " << f.what() << '\n';
    return f.code();
  }
}

// A help text fitted to the terminal when standard output is one or
// COLUMNS is set; as it is for a pipe or a file.
std::string fitted(const std::string& help) {
  const bool fit = host::is_terminal(1) || std::getenv("COLUMNS") != nullptr;
  return views::fit_lines(help, fit ? console::terminal_width() : 0);
}

int print_help(const std::string& commands_help, const std::vector<Command>& commands,
               const std::string& topic) {
  if (topic.empty()) {
    std::cout << fitted(commands_help);
    return kExitOk;
  }
  if (topic == kExitCodesTopic) {
    std::cout << fitted(exit_code_help());
    return kExitOk;
  }
  const Command* c = find_command(commands, topic);
  if (c == nullptr) {
    std::cerr << "zor: " << unknown_command(topic, commands) << '\n';
    return kExitUsage;
  }
  std::cout << fitted(c->app->help("zor"));
  return kExitOk;
}

// Standard output that could not be written in whole (a full disk, a file
// size limit) is an error, said once on standard error, whatever the command
// answered; a closed pipe never gets here (end_quietly_on_broken_pipe).
int with_output_written(int code) {
  std::cout.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int reason = errno;
  if (flushed && std::ferror(stdout) == 0 && std::cout.good()) return code;
  // A terminal gone away: the hang-up it is, not an output error.
  if (host::terminal_hung_up(1)) host::end_as_hang_up();  // 1: standard output
  std::clearerr(stdout);
  // The reason is known when the last write failed; an earlier failure
  // left only the stream's error flag.
  std::cerr << "zor: standard output could not be written in whole ("
            << (reason != 0 ? std::string(std::strerror(reason))
                            : std::string("a full disk, a file size limit or a device that refuses writes"))
            << "); what it holds is incomplete\n";
  return kExitOutput;
}

int run_command(const Command& c, bool json) {
  try {
    return c.run();
  } catch (const Failure& f) {
    return fail(json, f.code(), f.what());
  } catch (const UsageError& e) {
    return fail(json, kExitUsage, e.what());
  } catch (const std::system_error& e) {
    // The terminal went away under a write: the hang-up it is, whatever
    // the write was (the folder is gone already, the stack unwound).
    if (e.code().value() == EIO) host::end_as_hang_up();
    return fail(json, kExitLibrary, e.what());
  } catch (const std::exception& e) {
    return fail(json, kExitLibrary, e.what());
  }
}


// The command line read into the commands' options: nullopt when it is
// good, else the exit code (help printed, or the refusal said).
std::optional<int> parse(CLI::App& app, const Command* chosen, bool json, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << fitted(app.help());  // the help of the command asked for
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << fitted(app.help("", CLI::AppFormatMode::All));
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return fail(json, kExitUsage, parse_sentence(e, chosen));
  }
  if (chosen != nullptr) {
    if (const std::optional<std::string> extra = unexpected(app, *chosen)) {
      return fail(json, kExitUsage, *extra);
    }
  } else if (!app.remaining().empty()) {
    return fail(json, kExitUsage, "unknown option '" + app.remaining().front() + "' (zor help)");
  }
  return std::nullopt;
}

// zor's own options, before any command.
void add_global_options(CLI::App& app, Typed& t, bool& show_version) {
  app.require_subcommand(0, 1);
  app.fallthrough();
  app.footer("Run 'zor help COMMAND' for a command's options.\n\n" + exit_code_help() +
             shared_exchange_help());
  app.add_option("--library", t.library, "path of the reasoner library (" + default_library_help() + ")")
      ->type_name("FILE");
  app.add_option("--color", t.color,
                 "auto (colour on a terminal, unless NO_COLOR is set or TERM=dumb), always or never")
      ->type_name("WHEN");
  app.add_option("--wait", t.wait, wait_help())->type_name("SECONDS");
  app.add_flag("--version", show_version, "print zor's version and the library it loads");
}

}  // namespace

int main(int argc, char** argv) {
  host::prepare_console();
  host::end_quietly_on_broken_pipe();
  // The arguments as UTF-8 (read again from the system on Windows).
  std::vector<std::string> arg_text = host::arguments(argc, argv);
  std::vector<char*> arg_pointers;
  for (std::string& a : arg_text) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);
  argv = arg_pointers.data();
  argc = static_cast<int>(arg_text.size());
  if (argc > 1 && std::string(argv[1]) == kEvaluateWorkerCommand) {
    return run_evaluate_worker(argc, argv);
  }
  CLI::App app{"zor: fault isolation with the diagnostic reasoner", "zor"};
  Options o;
  EvaluateOptions ev;
  PlanOptions plan;
  Typed t;
  bool show_version = false;
  add_global_options(app, t, show_version);
  // The commands in the order zor help lists them.
  const char* const self = argv[0];
  const std::vector<std::pair<const char*, std::function<Command(const char*)>>> declarations{
      {"diagnose", [&](const char* n) { return declare_diagnose(app, n, o, t); }},
      {"session", [&](const char* n) { return declare_session(app, n, o, t); }},
      {"check", [&](const char* n) { return declare_check(app, n, o, t); }},
      {"evaluate", [&](const char* n) { return declare_evaluate(app, n, ev, o, t, self); }},
      {"serve", [&](const char* n) { return declare_serve(app, n, o, t); }},
      {"plan", [&](const char* n) { return declare_plan(app, n, plan); }},
      {"help", [&](const char* n) { return declare_help(app, n, t); }}};
  const std::optional<std::string> word = command_word(argc, argv);
  // A command line that names a command declares that command alone: its
  // options are all the parse reads. Every command is declared for the
  // lists of them (zor, zor help, a word that is no command).
  const bool one = word && *word != "help" &&
                   std::any_of(declarations.begin(), declarations.end(),
                               [&](const auto& d) { return *word == d.first; });
  std::vector<Command> commands;
  for (const auto& [name, declare] : declarations) {
    if (!one || *word == name) commands.push_back(declare(name));
  }
  app.allow_extras();
  for (const Command& c : commands) c.app->allow_extras();
  const bool json = wants_json(argc, argv);
  const Command* chosen = word ? find_command(commands, *word) : nullptr;
  if (word && chosen == nullptr) return fail(json, kExitUsage, unknown_command(*word, commands));
  // The list of commands, as zor, zor help and zor --help print it, taken
  // before the parse (once a command is parsed, CLI11 would give that
  // command's help instead); only those print it.
  const bool lists_commands = chosen == nullptr || chosen->app->get_name() == "help";
  const std::string commands_help = lists_commands ? app.help() : std::string();
  if (const std::optional<int> refused = parse(app, chosen, json, argc, argv)) {
    return with_output_written(*refused);
  }
  if (chosen != nullptr && chosen->app->get_option_no_throw("--choose") != nullptr) {
    t.strategy_alone = chosen->app->count("--strategy") > 0 && chosen->app->count("--choose") == 0;
  }
  try {
    finish_options(o, t);
  } catch (const UsageError& e) {
    return fail(json, kExitUsage, e.what());
  }
  if (show_version) return with_output_written(print_version(o.library));
  if (lists_commands) {
    return with_output_written(
        print_help(commands_help, commands, chosen == nullptr ? std::string() : t.help_topic));
  }
  return with_output_written(run_command(*chosen, json));
}
