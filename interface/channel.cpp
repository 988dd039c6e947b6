// Call-file channel.
#include "interface/channel.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace zor::iface {

namespace {
// Never destroyed: at process exit no destructor may close the files of a
// call another thread of the host is still making (a call closes its own
// files on every path; exit() flushes whatever is left open).
alignas(InOutBuffer) unsigned char g_inout_storage[sizeof(InOutBuffer)];
}  // namespace

InOutBuffer& _inout_buffer = *new (g_inout_storage) InOutBuffer;
int components_num;
int tests_num;

namespace {

void set_text_from(const char* format, std::va_list args) {
  std::vsnprintf(_inout_buffer.out_text, sizeof _inout_buffer.out_text, format, args);
}

}  // namespace

void set_text(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  set_text_from(format, args);
  va_end(args);
}

int refuse(Refusal refusal, ...) {
  const RefusalText& text = text_of(refusal);
  std::va_list args;
  va_start(args, refusal);
  set_text_from(text.format, args);
  va_end(args);
  write_out(text.status);
  return 0;
}

int open_inout(const char* call) {
  InOutBuffer& io = _inout_buffer;
  std::snprintf(io.out_name, sizeof io.out_name, "%s/%s_output.txt", kExchangeDir, call);
  std::snprintf(io.in_name, sizeof io.in_name, "%s/%s_input.txt", kExchangeDir, call);
  io.out_file = platform::open_text_write(io.out_name);
  io.in_file = platform::open_text_read(io.in_name);
  if (!io.out_file) {
    refuse(Refusal::kCannotOpenCallFile, io.out_name);
    io.in_file.close();
    return kStatusFile;
  }
  io.out_text[0] = '\0';
  if (!io.in_file) {
    refuse(Refusal::kCannotOpenCallFile, io.in_name);
    io.out_file.close();
    return kStatusFile;
  }
  return kStatusOk;
}

int read_in() {
  InOutBuffer& io = _inout_buffer;
  // The first line with its terminator, at most kMaxLineChars characters.
  // A file with no line gives an empty line. The line ends at a zero byte,
  // as every text the calls read is zero-terminated.
  int n = 0;
  std::FILE* f = io.in_file.get();
  while (f != nullptr && n < kMaxLineChars) {
    const int c = std::getc(f);
    if (c == EOF) break;
    io.in_line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  io.in_line[n] = '\0';
  const std::size_t len = std::strlen(io.in_line);

  // Split in place: every comma ends a field; empty fields vanish.
  io.params_num = 0;
  std::size_t pos = 0;
  while (pos < len) {
    if (io.in_line[pos] == ',') {
      io.in_line[pos++] = '\0';
      continue;
    }
    if (io.params_num < kMaxParams) io.params[io.params_num] = io.in_line + pos;
    ++io.params_num;
    while (pos < len && io.in_line[pos] != ',') ++pos;
  }
  return 0;
}

int write_out(int code) {
  InOutBuffer& io = _inout_buffer;
  std::FILE* target = io.out_file ? io.out_file.get() : stderr;
  if (code >= 0) std::fprintf(target, "%d,\n", code);
  std::fputs(io.out_text, target);
  return code;
}

int close_in_out() {
  _inout_buffer.out_file.close();
  _inout_buffer.in_file.close();
  return 0;
}

}  // namespace zor::iface
