// The library's exchange directory as zor holds it. Where it is one folder
// for the whole machine (Windows: C:\TempZORTool), every program that loads
// the library writes the same call files there, so one zor at a time may
// use it: a second one waits for the first, showing why, and gives up after
// the --wait time. Where each process has its own (POSIX), holding it costs
// nothing.
#pragma once

#include <chrono>
#include <string>
#include "limits.hpp"

namespace zor::frontend::exchange {

// How long a zor waits for another, and the most --wait takes (limits.hpp).
using limits::kDefaultWait;
using limits::kMaxWaitSeconds;

// The wait for the rest of the process (--wait).
void set_wait(std::chrono::seconds wait);
// The wait set for the process.
std::chrono::seconds wait_time();

// The sentence a waiting zor shows.
std::string waiting_sentence();

// Takes the exchange directory for the rest of the process, waiting while
// another zor uses it: a busy sign on a terminal, the sentence on standard
// error otherwise. Throws a Failure with kExitBusy when the wait ends first,
// kExitLibrary when the lock cannot be made.
void hold();

}  // namespace zor::frontend::exchange
