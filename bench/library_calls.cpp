// One process that makes the reasoner library's calls and nothing else: the
// baseline a zor command's whole-process time is held against
// (bench/diagnose_bench.py). It loads the library, and for each CALL[=LINE]
// given writes the call's input file, makes the call and reads its answer,
// in the exchange directory inside FOLDER (made when missing).
//
//   zor_library_calls LIBRARY FOLDER Init=MODEL getSize getComponents_All ...
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#ifndef ZOR_EXCHANGE_DIR_FOR_BENCH
#error "ZOR_EXCHANGE_DIR_FOR_BENCH must name the exchange directory the library was built with"
#endif

namespace {

constexpr char kPrefix[] = "ZOR_BBN_Library_";

bool make_folders(const std::string& path) {
  for (std::size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0) {
      struct stat st {};
      if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    if (at == std::string::npos) return true;
  }
}

std::string file_of(const std::string& call, const char* suffix) {
  return std::string(ZOR_EXCHANGE_DIR_FOR_BENCH) + "/" + kPrefix + call + suffix;
}

// Writes the input, calls, reads the answer; false (with a line on standard
// error) when any of it fails or the status is not 0.
bool call(void* library, const std::string& name, const std::string& line) {
  const std::string symbol = kPrefix + name;
  using Function = int (*)();
  auto* f = reinterpret_cast<Function>(::dlsym(library, symbol.c_str()));
  if (f == nullptr) {
    std::fprintf(stderr, "no call %s\n", symbol.c_str());
    return false;
  }
  std::FILE* in = std::fopen(file_of(name, "_input.txt").c_str(), "wb");
  if (in == nullptr || std::fwrite(line.data(), 1, line.size(), in) != line.size() ||
      std::fclose(in) != 0) {
    std::fprintf(stderr, "cannot write the input of %s\n", name.c_str());
    return false;
  }
  if (f() != 0) {
    std::fprintf(stderr, "%s could not open its call files\n", name.c_str());
    return false;
  }
  std::FILE* out = std::fopen(file_of(name, "_output.txt").c_str(), "rb");
  if (out == nullptr) {
    std::fprintf(stderr, "%s left no output\n", name.c_str());
    return false;
  }
  std::string answer;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) answer.append(buffer, n);
  std::fclose(out);
  if (answer.compare(0, 2, "0,") != 0) {
    std::fprintf(stderr, "%s answered %.80s\n", name.c_str(), answer.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LIBRARY FOLDER CALL[=LINE]...\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[2];
  if (!make_folders(folder) || ::chdir(folder.c_str()) != 0 ||
      !make_folders(ZOR_EXCHANGE_DIR_FOR_BENCH)) {
    std::fprintf(stderr, "cannot make the exchange directory in %s\n", folder.c_str());
    return 1;
  }
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const std::string line = eq == std::string::npos ? "" : arg.substr(eq + 1);
    if (!call(library, name, line)) return 1;
  }
  return 0;
}
