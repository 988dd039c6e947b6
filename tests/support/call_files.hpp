// Making one exported call the way a driving tool does: write the call's
// input file, make the call, read its output file. Plain portable C++ with
// no test framework, for the tests, the robustness table and the fuzz
// targets alike; the caller says what a failure means.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace zor::test {

// Writes bytes to a file, replacing it. Returns false when it cannot.
inline bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The whole file as bytes; empty when it cannot be read (a directory, say).
inline std::string read_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::string();
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// "<exchange>/<call>_<which>.txt", which being "input" or "output".
inline std::string call_file(const std::string& exchange, const std::string& call, const char* which) {
  return exchange + "/" + call + "_" + which + ".txt";
}

struct CallAnswer {
  bool input_written = false;  // false: the input file could not be written and no call was made
  int result = -1;             // what the call returned
  std::string output;          // the output file after the call
};

// Writes `input` as the input file of `call` in the exchange directory
// (with no input the file is left as it is), makes the call through fn and
// reads its output file.
template <typename Fn>
CallAnswer call_with_input(const std::string& exchange, const std::string& call, Fn fn,
                           const std::optional<std::string>& input) {
  CallAnswer answer;
  if (input && !write_file(call_file(exchange, call, "input"), *input)) return answer;
  answer.input_written = true;
  answer.result = fn();
  answer.output = read_file(call_file(exchange, call, "output"));
  return answer;
}

}  // namespace zor::test
