// Model text file reader.
//
// A header line of test names, then one line per component: name, a-priori
// value, one matrix entry per test. Fields are separated by commas; runs of
// commas and commas at either end produce no field. Numbers are integers in
// ten-thousandths, kept to their low 16 bits as a signed value.
//
// The file is read as a stream of characters in constant memory: a field
// keeps at most the characters a name may have, and a number only its low
// 16 bits, so lines of any length are read whole without holding them, and
// a name field that grows too long is refused as soon as it does.
#include <cstdio>
#include <cstring>

#include "model/zor_bbn.hpp"
#include "platform/platform.hpp"

namespace zor::model {

namespace {

// One field as it streams in: its first kNameSize - 1 characters, whether it
// held more, and its value read as a number (blanks skipped, an optional
// sign, the digits up to the first other character, each folded into the
// low 16 bits so that nothing overflows; no digit reads 0).
class Field {
 public:
  // A field read as a name keeps its text; one read as a number does not
  // need to.
  void add_to_name(char c) {
    if (length_ < kNameSize - 1) text_[length_] = c;
    if (length_ < kNameSize) ++length_;
  }

  void add(char c) {
    switch (stage_) {
      case Stage::kBlanks:
        if (is_blank(c)) return;
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          stage_ = Stage::kDigits;
          return;
        }
        stage_ = Stage::kDigits;
        [[fallthrough]];
      case Stage::kDigits:
        if (c >= '0' && c <= '9') {
          low16_ = (low16_ * 10U + static_cast<unsigned>(c - '0')) & 0xFFFFU;
          return;
        }
        stage_ = Stage::kDone;
        return;
      case Stage::kDone:
        return;
    }
  }

  [[nodiscard]] bool too_long() const { return length_ >= kNameSize; }

  // Empties the field for the next one (the text past length_ is never read,
  // so it is not cleared).
  void clear() {
    length_ = 0;
    stage_ = Stage::kBlanks;
    negative_ = false;
    low16_ = 0;
  }

  // Stores the field as a name; false when it is too long for a slot.
  bool store_name(char (&slot)[kNameSize]) const {
    if (too_long()) return false;
    std::memcpy(slot, text_, static_cast<std::size_t>(length_));
    slot[length_] = '\0';
    return true;
  }

  // The probability: the signed 16-bit value in ten-thousandths.
  [[nodiscard]] double value() const {
    const unsigned bits = negative_ ? (0x10000U - low16_) & 0xFFFFU : low16_;
    const int v = bits >= 0x8000U ? static_cast<int>(bits) - 0x10000 : static_cast<int>(bits);
    return v / 10000.0;
  }

 private:
  enum class Stage { kBlanks, kDigits, kDone };
  char text_[kNameSize];
  int length_ = 0;  // characters seen, counted up to kNameSize
  Stage stage_ = Stage::kBlanks;
  bool negative_ = false;
  unsigned low16_ = 0;
};

enum class Line { kRead, kNone, kRefused };

// Reads one line ("\n" or "\r\n" ends it; the last may end with the file)
// and hands each non-empty field to take(index, field) as it completes.
// Fields for which is_name(index) holds are names: one that grows past a
// name slot refuses the line at once. *fields gets the number of fields.
// kNone: the file holds no further line. kRefused: a name was too long or
// take returned false.
template <typename IsName, typename Take>
Line read_line(std::FILE* f, IsName is_name, Take take, int* fields) {
  *fields = 0;
  int c = platform::read_byte(f);
  if (c == EOF) return Line::kNone;
  Field field;
  bool in_field = false;
  for (;; c = platform::read_byte(f)) {
    bool line_end = c == EOF || c == '\n';
    if (c == '\r') {
      const int next = platform::read_byte(f);
      if (next == '\n') {
        line_end = true;
      } else if (next != EOF) {
        std::ungetc(next, f);
      }
    }
    if (line_end || c == ',') {
      if (in_field) {
        if (!take(*fields, field)) return Line::kRefused;
        ++*fields;
        field.clear();
        in_field = false;
      }
      if (line_end) return Line::kRead;
      continue;
    }
    in_field = true;
    if (is_name(*fields)) {
      field.add_to_name(static_cast<char>(c));
      if (field.too_long()) return Line::kRefused;
    } else {
      field.add(static_cast<char>(c));
    }
  }
}

// The stream's buffer while a model file is read: a 100x100 file (about
// 53 KB) in one read from the system instead of one per 4 KB. The calls come
// from one thread at a time, and the file is closed before the reader
// returns.
char g_read_buffer[1 << 16];

}  // namespace

int ZOR_loadCTM_f(const char* path) {
  _tests_num = 0;
  _components_num = 0;
  if (path == nullptr) return refuse_model();
  platform::File file = platform::open_text_read(path);
  if (!file) return refuse_model();
  std::FILE* f = file.get();
  std::setvbuf(f, g_read_buffer, _IOFBF, sizeof g_read_buffer);

  // The header: every field is a test name.
  int fields = 0;
  const Line header = read_line(
      f, [](int) { return true; },
      [](int, const Field& name) {
        if (_tests_num >= kMaxTests || !name.store_name(_tests_names[_tests_num])) return false;
        ++_tests_num;
        return true;
      },
      &fields);
  if (header != Line::kRead) return refuse_model();  // no line at all, or too many or too long names

  // The component lines: name, a-priori value, one entry per test. Lines
  // with no field are skipped.
  for (;;) {
    const int c = _components_num;
    int entries = 0;
    const Line line = read_line(
        f, [](int index) { return index == 0; },
        [c, &entries](int index, const Field& field) {
          if (index == 0) return c < kMaxComponents && field.store_name(_components_names[c]);
          if (index == 1) {
            _apriori[c] = field.value();
            return true;
          }
          if (entries >= _tests_num) return false;  // one entry too many
          _ctm[c][entries++] = field.value();
          return true;
        },
        &fields);
    if (line == Line::kNone) return kStatusOk;
    if (line == Line::kRefused) return refuse_model();
    if (fields == 0) continue;
    if (fields < 2 || entries != _tests_num) return refuse_model();
    ++_components_num;
  }
}

}  // namespace zor::model
