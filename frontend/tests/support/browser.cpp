// Headless Chromium for the page checks (see browser.hpp).
#include "frontend/tests/support/browser.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zor::test {
namespace fs = std::filesystem;

std::string chromium_path() {
  const char* env = std::getenv("ZOR_CHROMIUM");
  if (env != nullptr && *env != '\0') return env;
#ifdef ZOR_CHROMIUM_FOUND
  if (fs::exists(ZOR_CHROMIUM_FOUND)) return ZOR_CHROMIUM_FOUND;
#endif
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    start = end + 1;
  }
  return {};
}

std::string rendered_dom(const std::string& path) {
  const std::string browser = chromium_path();
  if (browser.empty()) return {};
  std::string profile_pattern = (fs::temp_directory_path() / "zor-chromium-XXXXXX").string();
  if (::mkdtemp(profile_pattern.data()) == nullptr) return {};
  const std::string profile = profile_pattern;
  const std::string out_path = profile + "/dom.html";
  std::vector<std::string> args{browser,
                                "--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--user-data-dir=" + profile,
                                "--dump-dom"};
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  args.push_back("file://" + fs::absolute(path).string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    if (out < 0 || null < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::error_code ec;
    fs::remove_all(profile, ec);
    return {};
  }
  std::string dom;
  if (FILE* f = std::fopen(out_path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) dom.append(buf, n);
    std::fclose(f);
  }
  std::error_code ec;
  fs::remove_all(profile, ec);
  return dom;
}

}  // namespace zor::test
