/*
 * An integrator's program at its barest, for Microsoft's toolchain (built
 * here by clang for the *-pc-windows-msvc targets and linked by lld-link):
 * no C runtime, an entry point of its own, and no imports but KERNEL32 and
 * the library, which it links through ZOR_BBN_dll.lib.
 *
 *   no_runtime_consumer <model file>
 *
 * It makes the ten calls on the model in this order, each after writing its
 * parameter line to the exchange directory, and copies each call's output
 * file to standard output as it is. The exit code is the number of calls that
 * did not return 0, or 100 when the command line names no model.
 */
#include <zor_bbn_library.h>

/* The few KERNEL32 functions it uses, declared as windows.h would. */
typedef void* HANDLE;
typedef unsigned long DWORD;
typedef int BOOL;
#define ZOR_WINAPI __stdcall
#define KERNEL32 __declspec(dllimport)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define GENERIC_READ 0x80000000ul
#define GENERIC_WRITE 0x40000000ul
#define FILE_SHARE_READ 1ul
#define CREATE_ALWAYS 2ul
#define OPEN_EXISTING 3ul
#define FILE_ATTRIBUTE_NORMAL 0x80ul
#define INVALID_HANDLE ((HANDLE)(__INTPTR_TYPE__)-1)

KERNEL32 HANDLE ZOR_WINAPI GetStdHandle(DWORD which);
KERNEL32 char* ZOR_WINAPI GetCommandLineA(void);
KERNEL32 BOOL ZOR_WINAPI CreateDirectoryA(const char* path, void* security);
KERNEL32 HANDLE ZOR_WINAPI CreateFileA(const char* path, DWORD access, DWORD share, void* security,
                                       DWORD disposition, DWORD flags, HANDLE template_file);
KERNEL32 BOOL ZOR_WINAPI WriteFile(HANDLE file, const void* bytes, DWORD size, DWORD* written,
                                   void* overlapped);
KERNEL32 BOOL ZOR_WINAPI ReadFile(HANDLE file, void* bytes, DWORD size, DWORD* read, void* overlapped);
KERNEL32 BOOL ZOR_WINAPI CloseHandle(HANDLE file);
KERNEL32 __declspec(noreturn) void ZOR_WINAPI ExitProcess(unsigned code);

#define EXCHANGE_DIR "C:\\TempZORTool"

/* Static, not on the stack: a frame beyond a page would need the runtime's
 * stack probe. */
static char path[600];
static char model[520];
static char chunk[4096];

static DWORD length(const char* text) {
  DWORD n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

/* path = "<exchange>\<call><suffix>", cut short rather than overrun. */
static const char* call_file(const char* call, const char* suffix) {
  const char* parts[3];
  DWORD at = 0;
  int i;
  parts[0] = EXCHANGE_DIR "\\";
  parts[1] = call;
  parts[2] = suffix;
  for (i = 0; i < 3; ++i) {
    const char* p = parts[i];
    while (*p != '\0' && at + 1 < sizeof path) path[at++] = *p++;
  }
  path[at] = '\0';
  return path;
}

static int write_text(const char* file, const char* text) {
  DWORD written = 0;
  BOOL ok;
  HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE) return 0;
  ok = WriteFile(h, text, length(text), &written, 0);
  return CloseHandle(h) && ok && written == length(text);
}

static void copy_to(HANDLE to, const char* file) {
  DWORD got = 0;
  DWORD written = 0;
  HANDLE h = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  if (h == INVALID_HANDLE) return;
  while (ReadFile(h, chunk, sizeof chunk, &got, 0) && got > 0) WriteFile(to, chunk, got, &written, 0);
  CloseHandle(h);
}

/* The first argument of the command line (quotes removed) into model. */
static int model_from_command_line(void) {
  const char* p = GetCommandLineA();
  DWORD n = 0;
  char end = ' ';
  if (*p == '"') {
    for (++p; *p != '\0' && *p != '"'; ++p) {}
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '"') {
    end = '"';
    ++p;
  }
  while (*p != '\0' && *p != end && n + 1 < sizeof model) model[n++] = *p++;
  model[n] = '\0';
  return n > 0;
}

/* One call: its parameter line written, the call made, its output copied
 * out; counts a call that could not be made or did not return 0. */
static HANDLE out;
static unsigned failed;

#define CALL(name, input)                                                    \
  do {                                                                       \
    if (!write_text(call_file(#name, "_input.txt"), input) || name() != 0) { \
      ++failed;                                                              \
    } else {                                                                 \
      copy_to(out, call_file(#name, "_output.txt"));                         \
    }                                                                        \
  } while (0)

void __cdecl consumer_start(void) {
  out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!model_from_command_line()) ExitProcess(100);
  CreateDirectoryA(EXCHANGE_DIR, 0);
  CALL(ZOR_BBN_Library_Init, model);
  CALL(ZOR_BBN_Library_getSize, "");
  CALL(ZOR_BBN_Library_getComponents_All, "");
  CALL(ZOR_BBN_Library_getTests_All, "");
  CALL(ZOR_BBN_Library_addEvidences, "P:1\n");
  CALL(ZOR_BBN_Library_getStrategies_All, "3\n");
  CALL(ZOR_BBN_Library_getComponents_Fast, "");
  CALL(ZOR_BBN_Library_getTests_Fast, "");
  CALL(ZOR_BBN_Library_removeEvidences, "1\n");
  CALL(ZOR_BBN_Library_Finalize, "");
  ExitProcess(failed);
}
