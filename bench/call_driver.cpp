// Drives a built library as a test executive does, through its exported
// calls and call files only, so that releases of any age can be timed side
// by side on the same model:
//
//   zor_call_driver LIBRARY MODEL CALL COUNT
//
// CALL is "update" (ZOR_BBN_Library_addEvidences with an empty line: one
// engine run on the evidence as it stands), "strategy3"
// (ZOR_BBN_Library_getStrategies_All with 3) or "init" (ZOR_BBN_Library_Init
// of MODEL). The model is loaded once first; the call is then made COUNT
// times. Prints the median and the least wall time of one call and the
// process's CPU time per call (every thread's, from getrusage), each in
// milliseconds. Works in a fresh folder under $TMPDIR, removed at the end.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Call = int (*)();
constexpr char kExchange[] = "C:/TempZORTool";

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "zor_call_driver: %s\n", message.c_str());
  std::exit(1);
}

void write_input(const std::string& call, const std::string& line) {
  std::ofstream(std::string(kExchange) + "/" + call + "_input.txt") << line;
}

std::string status_of(const std::string& call) {
  std::ifstream in(std::string(kExchange) + "/" + call + "_output.txt");
  std::string status;
  std::getline(in, status);
  return status;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) fail("usage: zor_call_driver LIBRARY MODEL update|strategy3|init COUNT");
  const std::string library = std::filesystem::absolute(argv[1]).string();
  const std::string model = std::filesystem::absolute(argv[2]).string();
  const std::string what = argv[3];
  const int count = std::atoi(argv[4]);
  if (count < 1) fail("COUNT must be a whole number from 1");
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zor-call-driver-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) fail("cannot make a folder under the temporary folder");
  std::filesystem::create_directories(folder + "/" + kExchange);
  if (::chdir(folder.c_str()) != 0) fail("cannot enter " + folder);

  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) fail(::dlerror());
  const auto find = [&](const char* name) {
    auto fn = reinterpret_cast<Call>(::dlsym(handle, name));
    if (fn == nullptr) fail(std::string("no ") + name);
    return fn;
  };
  const Call init = find("ZOR_BBN_Library_Init");
  const Call update = find("ZOR_BBN_Library_addEvidences");
  const Call strategies = find("ZOR_BBN_Library_getStrategies_All");
  write_input("ZOR_BBN_Library_Init", model + "\n");
  init();
  if (status_of("ZOR_BBN_Library_Init") != "0,") fail("the model did not load: " + model);

  std::string call;
  Call fn = nullptr;
  if (what == "update") {
    call = "ZOR_BBN_Library_addEvidences";
    fn = update;
    write_input(call, "");
  } else if (what == "strategy3") {
    call = "ZOR_BBN_Library_getStrategies_All";
    fn = strategies;
    write_input(call, "3");
  } else if (what == "init") {
    call = "ZOR_BBN_Library_Init";
    fn = init;
  } else {
    fail("CALL is update, strategy3 or init");
  }
  std::vector<double> wall;
  const double cpu_before = cpu_seconds();
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const double cpu = (cpu_seconds() - cpu_before) * 1000.0 / count;
  if (status_of(call) != "0,") fail(call + " did not answer 0");
  std::sort(wall.begin(), wall.end());
  std::printf("%s: median %.3f ms, least %.3f ms, cpu %.3f ms per call\n", what.c_str(),
              wall[wall.size() / 2], wall.front(), cpu);
  ::dlclose(handle);
  if (::chdir("/") == 0) std::filesystem::remove_all(folder);
  return 0;
}
