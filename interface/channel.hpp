// Call-file channel: how every exported call reads its parameter line and
// writes its status line and result text.
//
// One process-wide record serves every call. open_inout opens the output
// file (created or emptied) and then the input file; read_in reads the first
// line of the input, cut after kMaxLineChars characters, and splits it in
// place at commas; write_out writes the status line and the result text,
// to standard error when the output file is not open; close_in_out closes
// both. Calls hold the files through CallFiles, which closes them on every
// path.
#pragma once

#include "interface/messages.hpp"
#include "model/limits.hpp"
#include "platform/platform.hpp"

namespace zor::iface {

// The exchange directory, compiled in.
#ifdef ZOR_EXCHANGE_DIR
inline constexpr char kExchangeDir[] = ZOR_EXCHANGE_DIR;
#else
inline constexpr char kExchangeDir[] = "C:/TempZORTool";
#endif

struct InOutBuffer {
  platform::File in_file;
  char in_name[kNameSize];
  char in_line[kLineSize];      // the line as read, split in place; always zero-terminated
  char* params[kMaxParams];     // the fields of in_line, in line order
  int params_num;               // fields on the line; may exceed kMaxParams
  platform::File out_file;
  char out_name[kNameSize];
  char out_text[kLineSize + kNameSize];  // room for any message whole
};

extern InOutBuffer& _inout_buffer;  // lives from load to the end of the process
extern int components_num;  // the model's sizes as the current call read them
extern int tests_num;

int open_inout(const char* call);  // 0, or kStatusFile with the failure written
int read_in();                     // 0
int write_out(int code);           // the code; a negative one writes only the text
int close_in_out();                // 0

// Sets the result text by a format, bounded by its size.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((format(printf, 1, 2)))
#endif
void set_text(const char* format, ...);

// A call's refusal in one line: sets the result text from the refusal's
// format and the arguments it names, writes its status line and the text,
// and returns 0, what a call returns once it has answered.
int refuse(Refusal refusal, ...);

// The call files of one call: opened on construction, closed on destruction.
class CallFiles {
 public:
  explicit CallFiles(const char* call) : status_(open_inout(call)) {}
  CallFiles(const CallFiles&) = delete;
  CallFiles& operator=(const CallFiles&) = delete;
  ~CallFiles() {
    if (status_ == kStatusOk) close_in_out();
  }
  [[nodiscard]] bool opened() const { return status_ == kStatusOk; }

 private:
  int status_;
};

}  // namespace zor::iface
