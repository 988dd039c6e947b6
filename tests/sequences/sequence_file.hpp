// Recorded call sequences: the calls a driving tool made, the bytes of each
// input file and the whole output file each call left, as recorded from an
// earlier build. Replaying a sequence in a fresh process and comparing every
// output byte for byte shows that the library still answers exactly as it
// did, whatever the thread count or vector unit it runs with.
//
// File format (.seq), plain bytes with "\n" line ends:
//   lines starting with '#' before the first step: a comment;
//   each step: "step <call> <result> <input length> <output length>\n",
//   then the input file's bytes, then the output file's bytes. An input
//   length of -1 means no input file.
// The lengths make the format exact for any bytes; since inputs and outputs
// end with a line end, the file still reads as text.
//
// Plain portable C++, so the Linux replay and the Windows replay under Wine
// share it. A host whose text-mode output files end lines otherwise compares
// against with_line_end(output, its line end).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/line_ends.hpp"

namespace zor::sequences {

struct Step {
  std::string call;
  int result = 0;                    // what the call returned
  std::optional<std::string> input;  // the input file's bytes; none: no input file
  std::string output;                // the whole output file; empty when none was left
};

struct Sequence {
  std::string comment;  // the leading '#' lines, kept as they are
  std::vector<Step> steps;
};

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The names (without ".seq") of the sequence files in dir, sorted; none
// when dir cannot be read.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".seq") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Parses a .seq file's bytes. On a malformed file, returns false and says
// where in *error.
inline bool parse(const std::string& bytes, Sequence* out, std::string* error) {
  *out = Sequence{};
  std::size_t pos = 0;
  while (pos < bytes.size() && bytes[pos] == '#') {
    const std::size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) break;
    out->comment.append(bytes, pos, end + 1 - pos);
    pos = end + 1;
  }
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) {
      *error = "step line without a line end at byte " + std::to_string(pos);
      return false;
    }
    std::istringstream line(bytes.substr(pos, end - pos));
    std::string word;
    Step step;
    long long in_len = 0;
    long long out_len = 0;
    if (!(line >> word >> step.call >> step.result >> in_len >> out_len) || word != "step" || in_len < -1 ||
        out_len < 0) {
      *error = "malformed step line at byte " + std::to_string(pos);
      return false;
    }
    pos = end + 1;
    const std::size_t need = static_cast<std::size_t>(in_len < 0 ? 0 : in_len) + static_cast<std::size_t>(out_len);
    if (bytes.size() - pos < need) {
      *error = "step " + std::to_string(out->steps.size() + 1) + " is cut short";
      return false;
    }
    if (in_len >= 0) {
      step.input = bytes.substr(pos, static_cast<std::size_t>(in_len));
      pos += static_cast<std::size_t>(in_len);
    }
    step.output = bytes.substr(pos, static_cast<std::size_t>(out_len));
    pos += static_cast<std::size_t>(out_len);
    out->steps.push_back(std::move(step));
  }
  return true;
}

inline std::string format(const Sequence& seq) {
  std::string text = seq.comment;
  for (const Step& s : seq.steps) {
    text += "step " + s.call + " " + std::to_string(s.result) + " " +
            std::to_string(s.input ? static_cast<long long>(s.input->size()) : -1LL) + " " +
            std::to_string(s.output.size()) + "\n";
    if (s.input) text += *s.input;
    text += s.output;
  }
  return text;
}

using zor::test::with_line_end;

// Makes the sequence's calls in order: writes each input file (or removes
// it), removes the output file, makes the call and reads what it left.
// call(name) makes the exported call of that name and returns its result.
// Returns the steps as they happened, outputs as the host wrote them.
template <typename CallFn>
Sequence replay(const Sequence& plan, const std::string& exchange_dir, CallFn call) {
  Sequence got;
  got.comment = plan.comment;
  for (const Step& s : plan.steps) {
    const std::string in = exchange_dir + "/" + s.call + "_input.txt";
    const std::string out = exchange_dir + "/" + s.call + "_output.txt";
    if (s.input) {
      write_bytes(in, *s.input);
    } else {
      std::remove(in.c_str());
    }
    std::remove(out.c_str());
    Step done = s;
    done.result = call(s.call.c_str());
    done.output = read_bytes(out);
    got.steps.push_back(std::move(done));
  }
  return got;
}

// The first difference between what was recorded and what a replay gave,
// or an empty string when they agree byte for byte (outputs compared after
// writing the recorded ones with the host's line end eol).
inline std::string first_difference(const Sequence& recorded, const Sequence& replayed, const std::string& eol) {
  if (recorded.steps.size() != replayed.steps.size()) return "the replay made a different number of calls";
  for (std::size_t i = 0; i < recorded.steps.size(); ++i) {
    const Step& a = recorded.steps[i];
    const Step& b = replayed.steps[i];
    const std::string where = "step " + std::to_string(i + 1) + " (" + a.call + "): ";
    if (a.result != b.result) {
      return where + "returned " + std::to_string(b.result) + ", recorded " + std::to_string(a.result);
    }
    const std::string expected = with_line_end(a.output, eol);
    if (expected != b.output) {
      std::size_t k = 0;
      while (k < expected.size() && k < b.output.size() && expected[k] == b.output[k]) ++k;
      const std::size_t from = k < 40 ? 0 : k - 40;
      return where + "output differs at byte " + std::to_string(k) + "\n  recorded: ..." +
             expected.substr(from, 120) + "\n  replayed: ..." + b.output.substr(from, 120);
    }
  }
  return "";
}

}  // namespace zor::sequences
