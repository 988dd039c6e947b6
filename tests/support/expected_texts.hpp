// The texts the exported calls answer with, spelled once for every test,
// the robustness table and the fuzz targets: each is the whole output file,
// its status line first. Written with "\n"; a host whose text mode writes
// another line end swaps it (cases::with_line_end). Plain portable C++.
#pragma once

#include <string>
#include <vector>

namespace zor::expected {

inline const std::string kOk = "0,\n";
inline const std::string kNoModel = "1,\nInvalid BBN size.\n";
inline const std::string kBadSize = "4,\nInvalid value of current BBN size.\n";
inline const std::string kWrongParams = "4,\nWrong number of parameters\n";
inline const std::string kTooManyParams = "4,\nInvalid number of parameters.\n";

// Init refused the model file at `path`.
inline std::string cannot_open_model(const std::string& path) { return "8,\nCannot open file " + path + "\n"; }

// The call file "<exchange>/<call>_<which>.txt" did not open; which is
// "input" or "output". (A missing output file is reported on standard error.)
inline std::string cannot_open_call_file(const std::string& exchange, const std::string& call,
                                         const std::string& which) {
  return "8,\nCannot open file: " + exchange + "/" + call + "_" + which + ".txt";
}

inline std::string missing_input(const std::string& exchange, const std::string& call) {
  return cannot_open_call_file(exchange, call, "input");
}

// addEvidences refused a parameter: the test index and the letter as read.
inline std::string bad_evidence(const std::string& test, char letter) {
  return "4,\nInvalid test evidence: test " + test + ", evidence " + std::string(1, letter) + "\n";
}

// removeEvidences refused a parameter: the test index as read.
inline std::string bad_index(const std::string& test) { return "4,\nInvalid test evidence: test " + test + "\n"; }

inline std::string bad_strategy(const std::string& number) { return "4,\nInvalid strategy (" + number + ").\n"; }

inline std::string sizes(int components, int tests) {
  return "0,\n" + std::to_string(components) + "," + std::to_string(tests) + ",\n";
}

// A successful list: the status line, the count, the records, a line end.
inline std::string list(const std::vector<std::string>& records) {
  std::string out = "0,\n" + std::to_string(records.size()) + ",";
  for (const std::string& r : records) out += r;
  return out + "\n";
}

// The short records of values, each with its comma.
inline std::string short_list(const std::vector<std::string>& values) {
  std::vector<std::string> records;
  for (const std::string& v : values) records.push_back(v + ",");
  return list(records);
}

// The full test records: outcomes holds one of 'P', 'F', '-' per test.
inline std::string tests_all(const std::string& outcomes, const std::vector<std::string>& values) {
  std::vector<std::string> records;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const char o = i < outcomes.size() ? outcomes[i] : '-';
    const char* word = o == 'P' ? "PASSED," : o == 'F' ? "FAILED," : "UNKNOWN,";
    records.push_back(word + values[i] + ",");
  }
  return list(records);
}

}  // namespace zor::expected
