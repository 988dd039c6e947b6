// The reasoner's shared library as the front end drives it: loaded at run
// time, its ten calls resolved by name, each call made by writing its input
// file into the exchange directory, calling it and reading its output file.
// Nothing of the library is linked in; the working directory must hold the
// exchange directory (see host::PrivateWorkDir).
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "exit_codes.hpp"
#include "drive/host.hpp"
#include "answers.hpp"
#include "limits.hpp"

namespace zor::frontend {

// A call that answered a non-zero status: a library failure, except where
// the caller knows better (Init refusing the model file).
class Refusal : public Failure {
 public:
  Refusal(const std::string& message, long status, std::string text, int code = kExitLibrary)
      : Failure(code, message), status_(status), text_(std::move(text)) {}
  [[nodiscard]] long status() const { return status_; }
  // The library's own message, on one line.
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  long status_;
  std::string text_;
};

// The ten calls, in the order of kCallNames.
enum class Call : int {
  kInit,
  kGetSize,
  kFinalize,
  kGetComponentsFast,
  kGetTestsFast,
  kGetComponentsAll,
  kGetTestsAll,
  kAddEvidences,
  kRemoveEvidences,
  kGetStrategiesAll,
};
inline constexpr int kCallCount = 10;
extern const char* const kCallNames[kCallCount];

// Most parameters one call accepts (limits.hpp).
using limits::kMaxParameters;

class Library {
 public:
  // Loads the library file at path and resolves the ten calls.
  static Library load(const std::string& path);

  // Makes one call with the given parameter line; returns its result text
  // (what follows the status line). A non-zero status throws a Refusal that
  // carries the library's own message.
  std::string call(Call which, const std::string& line) const;

  // Loads the model: Init is given a link to model_path (an absolute path)
  // placed inside dir, so a path with commas or longer than a call line
  // loads too. A refusal throws a Refusal with the exit code for a model
  // that does not load.
  void init(const std::string& model_path, host::PrivateWorkDir& dir) const;
  // Ends the library's work on the model and its worker threads
  // (Finalize), so that letting it go unloads it at once.
  void finalize() const;
  // Component and test counts.
  [[nodiscard]] std::pair<int, int> size() const;
  // Records outcomes (test index and 'P' or 'F'); an empty list reruns the
  // engine on the evidence as it stands.
  void add_evidence(const std::vector<std::pair<int, Outcome>>& outcomes) const;
  // Clears outcomes and reruns the engine so the posteriors follow.
  void remove_evidence(const std::vector<int>& tests) const;
  [[nodiscard]] std::vector<ComponentState> components() const;
  [[nodiscard]] std::vector<TestState> tests() const;
  [[nodiscard]] std::vector<Candidate> candidates(int strategy) const;

  // Names of the call files the front end may leave in the exchange directory.
  static std::vector<std::string> call_file_names();

 private:
  using Function = int (*)();
  host::SharedLibrary lib_;
  Function functions_[kCallCount] = {};
  std::string path_;
};

}  // namespace zor::frontend
