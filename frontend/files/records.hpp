// The two files a station hands zor besides the model: the outcomes of an
// automatic test run (--results) and the cost of each test (--costs). Both
// are read from their text here, line by line; a bad line is refused as
// "FILE:LINE: reason" through a Failure with kExitUsage, and nothing runs.
//
//   results: one "test,outcome" a line
//   costs:   one "test,cost" a line; the cost a positive decimal number
//            (12, 0.25, 1e-3), in any one unit; tests not listed cost 1;
//            the costs of all tests together at most kMaxCostTotal
// A UTF-8 byte-order mark at the start is skipped; a file in UTF-16 or
// UTF-32 is refused in one sentence. A test is named by its name (blanks
// around it or around the model's name do not count) or by "#N", its
// number from 1; a bare number is refused, since its meaning changed in 1.1
// (numbers counted from 0 before). A line starting with "#N," is data;
// every other line starting with '#' is a comment. Blank lines are skipped,
// blanks around a field are ignored, and the first line may be the header
// ("test,outcome" or "test,cost"). Outcomes are the words of the one table
// (answers.hpp): pass, passed, p or 1; fail, failed, f or 0, any case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "exit_codes.hpp"
#include "answers.hpp"
#include "limits.hpp"
#include "files/model_file.hpp"

namespace zor::frontend {

// A test as a person gives it: by its name in the model's header, or by its
// number, counted from 1 in the header's order as zor's tables show it ("2"
// or "#2"). A name wins over a number; text that is one test's name and
// another's number, or the name of two tests, is refused: error says why
// (and -1 is returned), as is an unknown test.
// The most all the costs of a model may add up to (limits.hpp).
using limits::kMaxCostTotal;

int lookup_test(const std::vector<std::string>& names, const std::string& given, std::string& error);

// "T3 (#3)": a test's name and its number, for messages.
std::string test_label(const std::vector<std::string>& names, int t);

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
// Refuses costs whose total passes kMaxCostTotal (or is not finite), so that
// every sum zor forms of them stays finite; file names them in the sentence.
void refuse_costs_past_total(const std::vector<double>& costs, const std::string& file);

// zor check's reading of a results or costs file (costs true): the line
// the reader refuses, a file in a wide encoding, and every comment that
// looks like a line of data (read as a comment, so its outcome or cost is
// not taken). file is the path as typed; findings carry it.
std::vector<Finding> check_station_file(const std::string& text, const std::string& file, bool costs,
                                        const std::vector<std::string>& test_names);

// The path that names standard input ("--results -").
inline constexpr char kStandardInput[] = "-";
// The most a results or costs file may hold (limits.hpp).
using limits::kMaxStationFile;

// The kinds of station file, as sentences name them ("the costs file F").
inline constexpr char kResultsFile[] = "results";
inline constexpr char kCostsFile[] = "costs";
inline constexpr char kInstructionsFile[] = "test instructions";
inline constexpr char kRepairCostsFile[] = "repair-costs";

// The whole text of a file, read as it comes: a regular file, a pipe, a
// FIFO or a process substitution, or standard input for kStandardInput; a
// Failure with kExitUsage naming `given` and the reason when it cannot be
// read. `what` says which file (one of the kinds above).
std::string read_text_file(const std::string& path, const std::string& given, const char* what);

}  // namespace zor::frontend

namespace zor::frontend {
// A cost as the costs file takes one (a positive decimal: "12", "0.25",
// "1e-3"), or nullopt; the repair-costs file and --check-cost read theirs
// by it.
std::optional<double> positive_decimal(const std::string& text);
}  // namespace zor::frontend
