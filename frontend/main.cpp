// zor: a diagnosis front end for people at a test station. It drives the
// reasoner's shared library through its call files, as any driving tool does,
// and links none of the reasoner's code.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "exit_codes.hpp"
#include "host.hpp"
#include "library.hpp"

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

bool colour_wanted() {
  return host::stdout_is_terminal() && std::getenv("NO_COLOR") == nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zor: fault isolation with the diagnostic reasoner"};
  app.require_subcommand(1);
  app.fallthrough();
  app.footer(exit_code_help());

  Options o;
  std::string library;
  app.add_option("--library", library,
                 "path of the reasoner library (default: " +
                     host::shared_library_file(kLibraryBase) + " beside zor)");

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
  diagnose->add_option("--strategy", o.strategy,
                       "1: the test most likely to fail; 3: the lowest expected distance")
      ->check(CLI::IsMember({1, 3}));
  diagnose->add_flag("--json", o.json, "print one JSON object (shape in the README)");

  CLI::App* session = app.add_subcommand(
      "session", "guided fault isolation: answer each recommended test's outcome");
  session->add_option("MODEL", o.model, "model text file")->required();
  session->add_option("--strategy", o.strategy, "1 or 3, as for diagnose")
      ->check(CLI::IsMember({1, 3}));
  session->add_option("--stop", o.stop, "fault probability that ends the session (default 0.95)")
      ->check(CLI::Range(0.0, 1.0));

  CLI::App* check = app.add_subcommand(
      "check", "report fields the library would read silently but wrongly; exit 0 clean, "
               "1 findings, 2 unreadable or refused");
  check->add_option("MODEL", o.model, "model text file")->required();
  check->add_flag("--json", o.json, "print one JSON object (shape in the README)");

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

  o.model_given = o.model;
  o.model = absolute(o.model);
  o.library = library.empty() ? absolute((std::filesystem::path(host::executable_dir()) /
                                           host::shared_library_file(kLibraryBase))
                                              .string())
                              : library_path(library);
  o.library_by_default = library.empty();
  o.colour = colour_wanted();

  try {
    if (diagnose->parsed()) return run_diagnose(o);
    if (session->parsed()) return run_session(o);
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
