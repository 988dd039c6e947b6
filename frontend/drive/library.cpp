// Driving the shared library through its call files (see library.hpp).
#include "drive/library.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#ifndef ZOR_EXCHANGE_DIR
#error "ZOR_EXCHANGE_DIR must name the exchange directory the library was built with"
#endif

namespace zor::frontend {

// The order must match the enumerators of Call, because name_of and functions_ both index by the
// enumerator's value. Each string serves twice: load looks it up as the exported symbol, and
// call_file uses it as the stem of the call's two file names.
const char* const kCallNames[kCallCount] = {
    "ZOR_BBN_Library_Init",
    "ZOR_BBN_Library_getSize",
    "ZOR_BBN_Library_Finalize",
    "ZOR_BBN_Library_getComponents_Fast",
    "ZOR_BBN_Library_getTests_Fast",
    "ZOR_BBN_Library_getComponents_All",
    "ZOR_BBN_Library_getTests_All",
    "ZOR_BBN_Library_addEvidences",
    "ZOR_BBN_Library_removeEvidences",
    "ZOR_BBN_Library_getStrategies_All",
};

namespace {

const char* name_of(Call which) { return kCallNames[static_cast<int>(which)]; }

// For Call::kInit and "_input.txt" this gives the exchange directory followed by
// "/ZOR_BBN_Library_Init_input.txt".
std::string call_file(Call which, const char* suffix) {
  return std::string(ZOR_EXCHANGE_DIR) + "/" + name_of(which) + suffix;
}

// The message text of a failed call on one line: its line ends dropped.
std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Line ends inside the text become one space per character, so "a\r\nb" turns into "a", two
  // spaces and "b".
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Throws with kExitLibrary and quotes the offending text. Being noreturn, it lets the parsers
// below go on after a failed check without a return of their own.
[[noreturn]] void bad_answer(Call which, const std::string& text) {
  throw Failure(kExitLibrary,
                std::string(name_of(which)) + " gave an answer that cannot be read: " + one_line(text));
}

// The fields of a list answer "N,field,field,...,\n" after the count.
std::vector<std::string> list_fields(Call which, const std::string& text, int per_record) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : text) {
    if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else if (c != '\n' && c != '\r') {
      field.push_back(c);
    }
  }
  // Every field, the last included, must end in a comma, so leftover characters mean a cut or
  // foreign answer. An answer without any comma is rejected here too, which makes fields[0] valid
  // below.
  if (!field.empty() || fields.empty()) bad_answer(which, text);
  char* end = nullptr;
  const long n = std::strtol(fields[0].c_str(), &end, 10);
  // The count must be a whole non-negative number and agree with the fields that follow. With
  // per_record 3, "2,a,0.5,0.1,b,0.3,0.2,\n" splits into 7 fields, which equals 1 + 2 * 3. "0,\n"
  // passes and yields an empty list.
  if (end == fields[0].c_str() || *end != '\0' || n < 0 ||
      fields.size() != 1 + static_cast<std::size_t>(n) * static_cast<std::size_t>(per_record)) {
    bad_answer(which, text);
  }
  fields.erase(fields.begin());
  return fields;
}

// The whole field must parse: an empty one or trailing characters, as in "0.5x", count as a bad
// answer.
double number(Call which, const std::string& field) {
  char* end = nullptr;
  const double v = std::strtod(field.c_str(), &end);
  if (end == field.c_str() || *end != '\0') bad_answer(which, field);
  return v;
}

int integer(Call which, const std::string& field) {
  char* end = nullptr;
  const long v = std::strtol(field.c_str(), &end, 10);
  // The upper bound also keeps the value within int before the cast.
  if (end == field.c_str() || *end != '\0' || v < 0 || v > 1000000) bad_answer(which, field);
  return static_cast<int>(v);
}

}  // namespace

Library Library::load(const std::string& path) {
  Library lib;
  lib.path_ = path;
  std::string reason;
  if (!lib.lib_.open(path, reason)) {
    throw Failure(kExitLibrary, "cannot load the reasoner library " + path + ": " + reason);
  }
  // All ten symbols are resolved before the object is handed out, so call can invoke an entry of a
  // loaded Library without a null check.
  for (int i = 0; i < kCallCount; ++i) {
    void* address = lib.lib_.symbol(kCallNames[i]);
    if (address == nullptr) {
      throw Failure(kExitLibrary, path + " does not export " + kCallNames[i]);
    }
    lib.functions_[i] = reinterpret_cast<Function>(address);
  }
  return lib;
}

// The suffixes must stay the same as those used in call. The names carry no directory.
std::vector<std::string> Library::call_file_names() {
  std::vector<std::string> names;
  for (const char* call : kCallNames) {
    names.push_back(std::string(call) + "_input.txt");
    names.push_back(std::string(call) + "_output.txt");
  }
  return names;
}

std::string Library::call(Call which, const std::string& line) const {
  const std::string in_name = call_file(which, "_input.txt");
  const std::string out_name = call_file(which, "_output.txt");
  // Held from before the input file is written until the function exits, by return or by
  // exception, so one section covers the whole exchange of write, call and read.
  const host::CallSection section;
  {
    // The inner scope closes the stream, and so flushes the line to disk, before the library
    // function runs.
    std::ofstream in(in_name, std::ios::binary | std::ios::trunc);
    in << line;
    if (!in) throw Failure(kExitLibrary, "cannot write " + in_name);
  }
  // This return value only tells whether the call files could be opened. The outcome of the call
  // itself is the status at the head of the output file.
  if (functions_[static_cast<int>(which)]() != 0) {
    throw Failure(kExitLibrary,
                  std::string(name_of(which)) + " could not open its call files in " +
                      host::native_path(ZOR_EXCHANGE_DIR));
  }
  std::ifstream out(out_name, std::ios::binary);
  if (!out) throw Failure(kExitLibrary, std::string(name_of(which)) + " left no output file");
  const std::string answer((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  out.close();

  // The status line "%d,\n", then the result text.
  const std::size_t comma = answer.find(',');
  char* end = nullptr;
  const long status = std::strtol(answer.c_str(), &end, 10);
  // The number must end exactly at the first comma: "0,\n" is accepted, "0 ok,\n" is not. The npos
  // test comes first so that comma is used as an offset only when one was found.
  if (comma == std::string::npos || end != answer.c_str() + comma) bad_answer(which, answer);
  std::size_t text_start = comma + 1;
  // Either style of line end after the status is skipped, and none at all is accepted as well;
  // "0," gives an empty result text.
  if (answer.compare(text_start, 2, "\r\n") == 0) {
    text_start += 2;
  } else if (answer.compare(text_start, 1, "\n") == 0) {
    text_start += 1;
  }
  std::string text = answer.substr(text_start);
  if (status != 0) {
    throw Refusal(std::string(name_of(which)) + " answered status " + std::to_string(status) +
                      ": " + one_line(text),
                  status, one_line(text));
  }
  return text;
}

void Library::init(const std::string& model_path, host::PrivateWorkDir& dir) const {
  // Short, free of commas and relative to the working directory, which is
  // dir itself.
  constexpr char kModelLink[] = "model.csv";
  std::string error;
  // The link has to exist before the call, since Init receives only its name.
  if (!dir.add_link(kModelLink, model_path, error)) throw Failure(kExitLibrary, error);
  try {
    call(Call::kInit, kModelLink);
  } catch (const Refusal& r) {
    // Init's refusals are about the model file (cannot open it, malformed);
    // the library names the link, the caller knows the path.
    std::string text = r.text();
    // The search resumes behind the inserted path. A model_path that itself contains "model.csv",
    // such as "/a/model.csv", would otherwise be found again inside the replacement and the loop
    // would never end.
    for (std::size_t at = text.find(kModelLink); at != std::string::npos;
         at = text.find(kModelLink, at + model_path.size())) {
      text.replace(at, sizeof kModelLink - 1, model_path);
    }
    // Rethrown with the same status but kExitModel as its exit code. Other failures of call are
    // not caught here and keep kExitLibrary.
    throw Refusal(std::string(name_of(Call::kInit)) + " answered status " +
                      std::to_string(r.status()) + ": " + text,
                  r.status(), text, kExitModel);
  }
}

void Library::finalize() const { call(Call::kFinalize, ""); }

std::pair<int, int> Library::size() const {
  const std::string text = call(Call::kGetSize, "");
  int components = 0;
  int tests = 0;
  if (std::sscanf(text.c_str(), "%d,%d,", &components, &tests) != 2) bad_answer(Call::kGetSize, text);
  return {components, tests};
}

// Sends the outcomes in batches of at most kMaxParameters: 130 of them make calls with 64, 64 and
// 2. If a later batch throws, the earlier ones have already been sent.
void Library::add_evidence(const std::vector<std::pair<int, Outcome>>& outcomes) const {
  std::size_t next = 0;
  do {  // at least one call: an empty line reruns the engine
    std::string line;
    for (int n = 0; n < kMaxParameters && next < outcomes.size(); ++n, ++next) {
      if (!line.empty()) line += ',';
      // The enumerator's value is itself the letter written, so a failed test 7 becomes "F:7".
      line += static_cast<char>(outcomes[next].second);
      line += ':';
      line += std::to_string(outcomes[next].first);
    }
    call(Call::kAddEvidences, line);
  } while (next < outcomes.size());
}

void Library::remove_evidence(const std::vector<int>& tests) const {
  std::size_t next = 0;
  // Unlike the loop in add_evidence, this one makes no call for an empty list; the rerun at the
  // end still happens.
  while (next < tests.size()) {
    std::string line;
    for (int n = 0; n < kMaxParameters && next < tests.size(); ++n, ++next) {
      if (!line.empty()) line += ',';
      line += std::to_string(tests[next]);
    }
    call(Call::kRemoveEvidences, line);
  }
  // Clearing does not rerun the engine; an empty evidence call does.
  add_evidence({});
}

std::vector<ComponentState> Library::components() const {
  const std::string text = call(Call::kGetComponentsAll, "");
  const std::vector<std::string> f = list_fields(Call::kGetComponentsAll, text, 3);
  std::vector<ComponentState> out;
  // list_fields has already checked that the size is a multiple of 3, so f[i + 2] stays in range.
  for (std::size_t i = 0; i < f.size(); i += 3) {
    out.push_back({f[i], number(Call::kGetComponentsAll, f[i + 1]),
                   number(Call::kGetComponentsAll, f[i + 2])});
  }
  return out;
}

std::vector<TestState> Library::tests() const {
  const std::string text = call(Call::kGetTestsAll, "");
  const std::vector<std::string> f = list_fields(Call::kGetTestsAll, text, 2);
  std::vector<TestState> out;
  for (std::size_t i = 0; i < f.size(); i += 2) {
    TestState t;
    if (f[i] == "PASSED") {
      t.outcome = Outcome::kPassed;
    } else if (f[i] == "FAILED") {
      // "UNKNOWN" leaves the outcome as TestState initialises it; any other word rejects the whole
      // answer.
      t.outcome = Outcome::kFailed;
    } else if (f[i] != "UNKNOWN") {
      bad_answer(Call::kGetTestsAll, text);
    }
    t.pass = number(Call::kGetTestsAll, f[i + 1]);
    out.push_back(t);
  }
  return out;
}

// The strategy number is the call's only parameter. Records keep the order in which the library
// lists them.
std::vector<Candidate> Library::candidates(int strategy) const {
  const std::string text = call(Call::kGetStrategiesAll, std::to_string(strategy));
  const std::vector<std::string> f = list_fields(Call::kGetStrategiesAll, text, 2);
  std::vector<Candidate> out;
  for (std::size_t i = 0; i < f.size(); i += 2) {
    out.push_back({integer(Call::kGetStrategiesAll, f[i]), number(Call::kGetStrategiesAll, f[i + 1])});
  }
  return out;
}

}  // namespace zor::frontend
