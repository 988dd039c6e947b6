// files/: zor's own readers of the files a person hands it: the model text
// file (here), the results and costs files (records.hpp). Each reads a file
// into plain values and reports what it refuses with the line and field; it
// never calls the library nor prints, and decides nothing.
//
// The front end's own reading of a model text file: the test names of its
// header (no answer of the library carries them) and the check of fields the
// library reads silently but that are almost certainly mistakes.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include "limits.hpp"

namespace zor::frontend {

// Capacities of the library's model store (limits.hpp); a file past them
// is refused.
using limits::kMaxComponents;
using limits::kMaxNameLength;
using limits::kMaxTests;
using limits::kProbabilityScale;

// The non-empty comma-separated fields of one line, with their positions
// counted from 1 over the non-empty fields, as the library counts them (a run
// of commas is one separator): field 1 is a component's name, field 2 its
// a-priori value, field 3 its entry for the first test.
struct Field {
  std::string text;
  int column = 0;
};
std::vector<Field> split_fields(const std::string& line);

// The model as the library reads it: test names, component names and the
// matrix entries in ten-thousandths (library_value of each field), one row
// per component line.
struct ModelMatrix {
  std::vector<std::string> tests;
  std::vector<std::string> components;
  std::vector<std::vector<int>> entries;  // [component][test]
};

// The value the library reads from a number field: leading blanks skipped,
// an optional sign, the digits up to the first other character, reduced to
// the low 16 bits in two's complement; 0 without leading digits.
int library_value(const std::string& field);

// Why the model file cannot be read ("no such file", "it is a directory",
// "it is a FIFO", "it is a device", the system's reason when it does not
// open), or nullopt when it is a regular file that opens. Never opens
// anything but a regular file, so a FIFO or a device cannot make it wait.
std::optional<std::string> cannot_read(const std::string& path);

struct Finding {
  std::string kind;  // see check_model
  int line = 0;      // 1-based; 0 when the finding concerns the whole file
  int field = 0;     // 1-based column; 0 when it concerns a whole line
  std::string message;
  // The model does not load (the library refuses it) or has nothing to
  // diagnose (no component, no test).
  bool blocks = false;
  // The file the finding is in, as typed, when it is a station file; empty
  // for the model.
  std::string file = {};
};

struct CheckReport {
  bool readable = false;  // false: see unreadable
  std::string unreadable;  // the reason, as cannot_read gives it
  int tests = 0;
  int components = 0;
  std::vector<Finding> findings;
  // Components with identical matrix rows, by name, one group per row.
  std::vector<std::vector<std::string>> ambiguity_groups;

  // The first finding that blocks, or nullptr.
  [[nodiscard]] const Finding* first_block() const {
    for (const Finding& f : findings) {
      if (f.blocks) return &f;
    }
    return nullptr;
  }
  // Readable and no finding blocks: diagnose and session can use the model.
  [[nodiscard]] bool loads() const { return readable && first_block() == nullptr; }
};

// Finding kinds: "empty-file", "not-an-integer", "out-of-range",
// "duplicate-name", "missing-apriori", "entry-count", "too-many-tests",
// "too-many-components", "name-too-long", "ambiguity-group",
// "no-discrimination", "no-component", "no-test", "byte-order-mark" (zor's
// readers skip it; the library reads it into the first test's name),
// "quoted-field", "separator" (';', tabs or '|' where commas belong),
// "blank-in-name" (blanks around a name, which zor's matching drops and the
// library keeps), "wide-encoding" (UTF-16 or UTF-32: the one finding, which
// blocks), and for station files "results-comment"/"costs-comment" (a
// comment that looks like a line of data) and "results-refused"/
// "costs-refused" (the line the reader refuses). These
// block: the library's refusals ("empty-file", "missing-apriori",
// "entry-count", "too-many-tests", "too-many-components", "name-too-long",
// "separator" on a component line) and "no-component", "no-test".
CheckReport check_model(const std::string& path);

// The model file read once: the check's findings and, when every component
// line has its a-priori value and one entry per test, the names and the
// matrix (nullopt when the file cannot be read, has no line or a line falls
// short). Commands read the model through this alone, so the rules, the
// views and the library's loading all see the same reading.
struct ModelFile {
  CheckReport check;
  std::optional<ModelMatrix> matrix;
};
ModelFile read_model(const std::string& path);
// read_model(path).matrix.
std::optional<ModelMatrix> read_model_matrix(const std::string& path);

}  // namespace zor::frontend
