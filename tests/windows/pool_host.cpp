// A host for the worker-pool cases of pool_test.cpp under Windows: loads the
// DLL, runs Init on the model named by the first line of standard input
// (workers start), and ends the process with the workers parked, without
// Finalize: by returning from main or by ExitProcess, as the second line
// says. Exits 0 when Init answered 0; a crash or a hang shows otherwise.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "win_support.hpp"

int main() {
  std::string model;
  std::string how;
  if (!std::getline(std::cin, model) || !std::getline(std::cin, how)) return 2;
  if (!zor::wintest::reset_exchange_dir()) return 2;
  // Never unloaded: the process ends with the DLL and its workers in place.
  const auto* lib = new zor::wintest::Library(ZOR_WIN_LIBRARY_PATH);
  if (!lib->loaded()) return 2;
  const zor::wintest::CallAnswer answer = zor::wintest::call_with_input(
      zor::wintest::kExchangeDir, "ZOR_BBN_Library_Init", [&] { return lib->call("ZOR_BBN_Library_Init"); }, model);
  if (answer.result != 0 || answer.output != zor::wintest::with_line_ends("0,\n")) return 3;
  std::puts("ending with workers parked");
  std::fflush(stdout);
  if (how == "exit") ExitProcess(0);
  return 0;
}
