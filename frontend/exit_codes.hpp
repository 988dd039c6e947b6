// The exit codes of zor: one table for the whole program, each code with the
// one line that `zor --help` prints for it (the table in docs/zor.md says the same),
// and the Failure that carries one to main. Every path of the program ends
// with one of these, or with the signal that stopped it (128 + N as the shell
// reports it).
#pragma once

#include <stdexcept>
#include <string>

namespace zor::frontend {

enum ExitCode : int {
  kExitOk = 0,             // done; a session concluded on one component
  kExitFindings = 1,       // check: the model loads but has findings
  kExitModel = 2,          // the model cannot be read or does not load
  kExitLibrary = 3,        // the library cannot be loaded or answered wrongly
  kExitContradiction = 4,  // no single faulty component explains the outcomes (or underflow)
  kExitGroup = 5,          // a session concluded on an ambiguity group
  kExitNoTestLeft = 6,     // a session ended with no test that tells the suspects apart
  kExitQuit = 7,           // a session quit by the person
  kExitAnswersEnded = 8,   // a session's answers ended before a conclusion
  kExitSkippedOnly = 9,    // a session ended: only skipped tests can tell the suspects apart
  kExitImplausible = 10,   // a session ended: the outcomes are implausible under every fault
  kExitBusy = 11,          // Windows: another zor kept the exchange directory beyond --wait
  kExitOutput = 12,        // an output could not be written (standard output, a record)
  kExitUsage = 64,         // bad command line, unknown test, bad --results/--costs file
};

struct ExitCodeText {
  int code;
  const char* text;
};

inline constexpr ExitCodeText kExitCodeTexts[] = {
    {kExitOk, "success: diagnose, check or evaluate done (check: no findings); session concluded on one component or repaired the unit"},
    {kExitFindings, "check: the model loads but has findings"},
    {kExitModel, "the model cannot be read or does not load (missing, unreadable, not a regular file, "
                 "malformed, refused by the library, no component or no test)"},
    {kExitLibrary, "library failure: cannot be loaded, lacks a call, answered an unexpected status or "
                   "output, or no private folder"},
    {kExitContradiction, "contradictory evidence: no single faulty component explains the outcomes, or "
                         "they are so unlikely that the library's weights underflowed, or a repair replaced every suspect without "
                         "fixing the unit"},
    {kExitGroup, "session concluded on an ambiguity group (members no test left tells apart, or only "
                 "weakly)"},
    {kExitNoTestLeft, "session ended: no test left that can tell the suspects apart, or none left to check a "
                      "conclusion again after answers went against a confirming test"},
    {kExitQuit, "session quit by the person"},
    {kExitAnswersEnded, "session: the answers ended before a conclusion"},
    {kExitSkippedOnly, "session ended: no test left except skipped ones that can tell the suspects apart"},
    {kExitImplausible, "session ended without a conclusion: the outcomes are very unlikely under any "
                       "single fault"},
    {kExitBusy, "Windows: another zor was still using C:\\TempZORTool when the --wait time ran out"},
    {kExitOutput, "an output could not be written (standard output or --json output, the log, the "
                  "report): a full disk, a file size limit, a device that refuses writes"},
    {kExitUsage, "usage error: bad command line, unknown test, bad --results or --costs file"},
};

// The table as `zor --help` ends with it: one "  CODE  text" line per code,
// then the line about signals.
inline std::string exit_code_help() {
  std::string out = "Exit codes:\n";
  for (const ExitCodeText& e : kExitCodeTexts) {
    const std::string code = std::to_string(e.code);
    out += std::string(code.size() < 2 ? 3 : 2, ' ') + code + "  " + e.text + "\n";
  }
  out += "  128+N  ended by signal N (130 for Ctrl-C), after cleaning up\n";
  return out;
}

// A failure reported as one line on standard error with its exit code.
class Failure : public std::runtime_error {
 public:
  Failure(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  [[nodiscard]] int code() const { return code_; }

 private:
  int code_;
};

}  // namespace zor::frontend
