// zor: a diagnosis front end for people at a test station. It drives the
// reasoner's shared library through its call files, as any driving tool does,
// and links none of the reasoner's code.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/commands.hpp"
#include "commands/evaluate.hpp"
#include "exit_codes.hpp"
#include "drive/host.hpp"
#include "drive/console.hpp"
#include "drive/library.hpp"
#include "views/output.hpp"

namespace {

using namespace zor::frontend;

constexpr char kLibraryBase[] = "ZOR_BBN_dll";

// zor works in a folder of its own, so paths the user gives relative to the
// working directory are made absolute first.
std::string absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// A library given by a bare name that is no file here is left to the
// loader's own search (libfoo.so.1 from the system's library folders).
std::string library_path(const std::string& given) {
  const std::filesystem::path p(given);
  std::error_code ec;
  if (p == p.filename() && !std::filesystem::exists(p, ec)) return given;
  return absolute(given);
}

// The first word of the command line that is no option: the command.
std::optional<std::string> command_word(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") return i + 1 < argc ? std::optional<std::string>(argv[i + 1]) : std::nullopt;
    if (a == "--library" || a == "--color") {
      ++i;  // their value
      continue;
    }
    if (!a.empty() && a[0] == '-') continue;
    return a;
  }
  return std::nullopt;
}

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

// The command of that name, or nullptr.
const CLI::App* find_command(const CLI::App& app, const std::string& name) {
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

std::string unknown_command(const std::string& word, const std::vector<std::string>& names) {
  std::string list;
  std::vector<std::string> close;
  for (const std::string& n : names) {
    list += (list.empty() ? "" : ", ") + n;
    if (!word.empty() && (n.rfind(word, 0) == 0 || word.rfind(n, 0) == 0)) close.push_back(n);
  }
  std::string hint = close.size() == 1 ? " (did you mean '" + close.front() + "'?)" : "";
  return "unknown command '" + word + "'" + hint + "; the commands are " + list;
}

// A bad option value, said as a sentence.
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
                     "from 0 to 1 such as 0.95, not '" + text + "'");
  }
  return v;
}

std::size_t parse_top(const std::string& text) {
  const bool digits = !text.empty() && text.size() <= 9 &&
                      std::all_of(text.begin(), text.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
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
  const bool digits = !text.empty() && text.size() <= 20 &&
                      std::all_of(text.begin(), text.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  errno = 0;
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

// The library beside zor; installed, zor is in the bin folder and the
// library in the library folder (ZOR_INSTALLED_LIBRARY, relative to zor's
// folder), which is taken when nothing lies beside zor.
std::string default_library() {
  const std::filesystem::path dir(host::executable_dir());
  const std::filesystem::path beside = dir / host::shared_library_file(kLibraryBase);
#ifdef ZOR_INSTALLED_LIBRARY
  std::error_code ec;
  const std::filesystem::path installed = dir / ZOR_INSTALLED_LIBRARY;
  if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) {
    return absolute(installed.string());
  }
#endif
  return absolute(beside.string());
}

}  // namespace

int main(int argc, char** argv) {
  host::end_quietly_on_broken_pipe();
  if (argc > 1 && std::string(argv[1]) == kEvaluateWorkerCommand) {
    return run_evaluate_worker(argc, argv);
  }
  CLI::App app{"zor: fault isolation with the diagnostic reasoner", "zor"};
  app.require_subcommand(0, 1);
  app.fallthrough();
  app.footer(exit_code_help());

  Options o;
  std::string library;
  std::string color = "auto";
  bool show_version = false;
  app.add_option("--library", library,
                 "path of the reasoner library (default: " +
                     host::shared_library_file(kLibraryBase) + " beside zor)");
  app.add_option("--color", color,
                 "auto (colour on a terminal, unless NO_COLOR is set or TERM=dumb), always "
                 "or never");
  app.add_flag("--version", show_version, "print zor's version and the library it loads");

  std::string strategy = "1";
  std::string choose = kDefaultChoice == Choice::kInfo ? "info" : "score";
  const std::string choose_help = std::string("score: the strategy's score; info: the most "
                                              "information per unit cost (default ") +
                                  (kDefaultChoice == Choice::kInfo ? "info" : "score") +
                                  "; score when --strategy is given)";
  std::string stop = "0.95";
  std::string top;

  CLI::App* diagnose = app.add_subcommand(
      "diagnose", "rank the components, show the tests and the candidate next tests");
  diagnose->add_option("MODEL", o.model, "model text file")->required();
  diagnose->add_option("--pass", o.passed, "a test that passed, by name or index (repeatable)")
      ->delimiter(',')
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  diagnose->add_option("--fail", o.failed, "a test that failed, by name or index (repeatable)")
      ->delimiter(',')
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  diagnose->add_option("--strategy", strategy,
                       "1: the test most likely to fail (default); 3: the lowest expected "
                       "distance");
  diagnose->add_option("--choose", choose, choose_help);
  diagnose->add_option("--stop", stop,
                       "the stop level of the conclusion stated (default 0.95, as for session)");
  diagnose->add_option("--top", top,
                       "rows of the component and candidate tables (default: one screen's "
                       "worth; 0: every row; JSON always has every row)");
  diagnose->add_option("--results", o.results,
                       "outcomes of an automatic test run: one 'test,outcome' a line");
  diagnose->add_option("--costs", o.costs, "one 'test,cost' a line; tests not listed cost 1");
  diagnose->add_flag("--json", o.json, "print one JSON object (shape in the README)");

  CLI::App* session = app.add_subcommand(
      "session", "guided fault isolation: answer each recommended test's outcome");
  session->add_option("MODEL", o.model, "model text file")->required();
  session->add_option("--strategy", strategy, "1 or 3, as for diagnose");
  session->add_option("--choose", choose, choose_help);
  session->add_option("--stop", stop, "fault probability that ends the session (default 0.95)");
  session->add_option("--top", top, "suspects shown each round (default 3; 0: every one)");
  session->add_option("--results", o.results,
                      "start from the outcomes of an automatic test run: one 'test,outcome' a line");
  session->add_option("--pass", o.passed, "a test known to have passed, by name or index (repeatable)")
      ->delimiter(',')
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  session->add_option("--fail", o.failed, "a test known to have failed, by name or index (repeatable)")
      ->delimiter(',')
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  session->add_option("--costs", o.costs, "one 'test,cost' a line; tests not listed cost 1");
  session->add_option("--log", o.log, "write one JSON object a line as each step happens");
  session->add_option("--report", o.report, "write an HTML page of the path and the suspects");
  session->add_flag("--json", o.json,
                    "print the summary as one JSON object; the dialogue goes to standard error");

  CLI::App* check = app.add_subcommand(
      "check", "report fields the library would read silently but wrongly; exit 0 clean, "
               "1 findings, 2 unreadable or refused");
  check->add_option("MODEL", o.model, "model text file")->required();
  check->add_flag("--json", o.json, "print one JSON object (shape in the README)");

  EvaluateOptions ev;
  std::string runs;
  std::string seed;
  std::string jobs;
  CLI::App* evaluate = app.add_subcommand(
      "evaluate", "play every fault through the session's rules and measure how well the model "
                  "isolates them");
  evaluate->add_option("MODEL", ev.model, "model text file")->required();
  evaluate->add_option("--strategy", strategy, "1 or 3, as for diagnose");
  evaluate->add_option("--choose", choose, choose_help);
  evaluate->add_option("--stop", stop, "fault probability that ends a session (default 0.95)");
  evaluate->add_option("--costs", ev.costs, "test costs, one test,cost a line");
  evaluate->add_option("--runs", runs,
                       "sessions per component (default 20; 2 when strategy 3's score "
                       "chooses, and with --compare)");
  evaluate->add_option("--seed", seed, "seed of the answers drawn (default 1)");
  evaluate->add_option("--jobs", jobs, "worker processes (default one per processor)");
  evaluate->add_flag("--compare", ev.compare,
                     "play the same sessions with strategy 1, strategy 3 and the information "
                     "choice (each with and without costs when --costs is given)");
  evaluate->add_flag("--json", ev.json, "print one JSON object (shape in the README)");
  evaluate->add_option("--html", ev.html, "write a self-contained HTML page to this file");

  CLI::App* serve = app.add_subcommand(
      "serve", "for a station's own program: one JSON request a line on standard input, one JSON "
               "response a line on standard output (protocol in docs/zor.md and docs/protocol/)");
  serve->add_option("--log", o.log, "record every request and response, one JSON object a line");

  std::string help_topic;
  CLI::App* help = app.add_subcommand("help", "help on zor or on one command: zor help COMMAND");
  help->add_option("COMMAND", help_topic, "the command");


  if (const std::optional<std::string> word = command_word(argc, argv)) {
    if (find_command(app, *word) == nullptr) {
      std::cerr << "zor: " << unknown_command(*word, command_names(app)) << '\n';
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "zor: " << e.what() << " (see zor --help)\n";
    return kExitUsage;
  }

  o.library = library.empty() ? default_library() : library_path(library);
  o.library_by_default = library.empty();
  if (show_version) return print_version(o.library);
  if (help->parsed()) {
    if (help_topic.empty()) {
      std::cout << app.help();
      return kExitOk;
    }
    const CLI::App* topic = find_command(app, help_topic);
    if (topic == nullptr) {
      std::cerr << "zor: " << unknown_command(help_topic, command_names(app)) << '\n';
      return kExitUsage;
    }
    std::cout << topic->help("zor");
    return kExitOk;
  }
  if (app.get_subcommands().empty()) {
    std::cerr << "zor: say which command to run: zor diagnose, session, check, evaluate, serve or help "
                 "(see zor --help)\n";
    return kExitUsage;
  }

  try {
    o.strategy = parse_strategy(strategy);
    o.stop = parse_stop(stop);
    if (!top.empty()) o.top = parse_top(top);
    o.choice = parse_choice(choose);
    // An explicit strategy without --choose chooses by that strategy's score.
    for (const CLI::App* command : {diagnose, session, evaluate}) {
      if (command->parsed() && command->count("--strategy") > 0 && command->count("--choose") == 0) {
        o.choice = Choice::kScore;
      }
    }
    if (evaluate->parsed()) {
      ev.choice = o.choice;
      if (!runs.empty()) {
        ev.runs = static_cast<int>(parse_count("--runs", "sessions per component", runs, 100000));
      }
      if (!jobs.empty()) {
        ev.jobs = static_cast<int>(parse_count("--jobs", "worker processes", jobs, 1024));
      }
      if (!seed.empty()) {
        ev.seed = parse_count("--seed", "the seed of the answers drawn", seed, UINT64_MAX, 0);
      }
    }
    o.colour = console::use_colour(parse_color(color));
  } catch (const UsageError& e) {
    std::cerr << "zor: " << e.what() << '\n';
    return kExitUsage;
  }
  o.model_given = o.model;
  o.model = absolute(o.model);
  for (auto [file, given] : {std::pair{&o.results, &o.results_given}, std::pair{&o.costs, &o.costs_given},
                             std::pair{&o.log, &o.log_given}, std::pair{&o.report, &o.report_given}}) {
    *given = *file;
    if (!file->empty()) *file = absolute(*file);
  }

  try {
    if (diagnose->parsed()) return run_diagnose(o);
    if (session->parsed()) return run_session(o);
    if (serve->parsed()) return run_serve(o);
    if (evaluate->parsed()) {
      ev.model_given = ev.model;
      ev.model = absolute(ev.model);
      ev.costs_given = ev.costs;
      if (!ev.costs.empty()) ev.costs = absolute(ev.costs);
      if (!ev.html.empty()) ev.html = absolute(ev.html);
      ev.library = o.library;
      ev.library_by_default = o.library_by_default;
      // zor as it was started (a path with a folder), else as the host knows
      // it: a program run under a tool that wraps it sees the tool there.
      const std::string self = argv[0];
      ev.program = self.find('/') != std::string::npos ? absolute(self) : host::executable_path();
      ev.strategy = o.strategy;
      ev.stop = o.stop;
      ev.colour = o.colour;
      return run_evaluate(ev);
    }
    return run_check(o);
  } catch (const Failure& f) {
    std::cout.flush();
    std::cerr << "zor: " << f.what() << '\n';
    return f.code();
  } catch (const std::exception& e) {
    std::cerr << "zor: " << e.what() << '\n';
    return kExitLibrary;
  }
}
