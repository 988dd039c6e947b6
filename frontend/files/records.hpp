// The two files a station hands zor besides the model: the outcomes of an
// automatic test run (--results) and the cost of each test (--costs). Both
// are read from their text here, line by line; a bad line is refused as
// "FILE:LINE: reason" through a Failure with kExitUsage, and nothing runs.
//
//   results: one "test,outcome" a line; the test by name or index from 0,
//            the outcome pass/fail, P/F or 1/0 (any case)
//   costs:   one "test,cost" a line; the cost a positive number, in any one
//            unit; tests not listed cost 1
// Blank lines and lines starting with '#' are skipped, blanks around a field
// are ignored, and the first line may be the header ("test,outcome" or
// "test,cost").
#pragma once

#include <string>
#include <vector>

#include "exit_codes.hpp"
#include "answers.hpp"

namespace zor::frontend {

// A test given by its name in the model's header, else by its index; sets
// error (and returns -1) for an unknown or ambiguous name.
int lookup_test(const std::vector<std::string>& names, const std::string& given, std::string& error);

struct KnownResult {
  int test = 0;
  Outcome outcome = Outcome::kUnknown;
  int line = 0;  // 1-based line of the results file; 0 from the command line
};

// The outcomes of a results file's text; `file` is the path as the user
// gave it, for the messages.
std::vector<KnownResult> parse_results(const std::string& text, const std::string& file,
                                       const std::vector<std::string>& test_names);

// One cost per test (1 where the file names none).
std::vector<double> parse_costs(const std::string& text, const std::string& file,
                                const std::vector<std::string>& test_names);

// The whole text of a file; a Failure with kExitUsage naming `given` and
// the reason when it cannot be read. `what` says which file ("results").
std::string read_text_file(const std::string& path, const std::string& given, const char* what);

}  // namespace zor::frontend
