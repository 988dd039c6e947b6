// The front end's limits and defaults, each in one place with its reason.
// Help strings, struct defaults, the protocol's schemas and the Python
// package take their values from here (or are tied to them by a test).
#pragma once

#include <chrono>
#include <cstddef>

namespace zor::frontend::limits {

// ---- Decisions ----

// The fault probability that ends a session (session, serve, evaluate) and
// at which diagnose states its conclusion: a component or group is named
// once the lower bound of its estimate reaches it. 0.95 leaves one wrong
// conclusion in twenty at most where the model is right, without asking
// for tests past the point where the library's noise decides.
inline constexpr double kDefaultStop = 0.95;

// Suspects a session's line shows without --top: the few a person weighs
// at a glance.
inline constexpr std::size_t kSessionSuspects = 3;

// The percentile evaluate reports beside the mean of the tests and the cost
// (tests_p95, cost_p95): the long tail a station plans for.
inline constexpr double kTailPercentile = 0.95;

// The most states (3^tests times 2^components) the exact optimum of a
// repair works over (--exact): its table holds a 4-byte value and a 1-byte
// action for each, 80 MB at the bound, worked out in seconds; 8 components
// and 10 tests (15.1 million) fit.
inline constexpr double kMaxExactStates = 16777216.0;

// ---- zor evaluate ----

// Sessions per component without --runs: 20 give rates to a few percent
// on the example models in seconds; 2 where each session is slow (strategy
// 3's score runs the engine twice per candidate) or several rules are
// compared.
inline constexpr int kDefaultRuns = 20;
inline constexpr int kDefaultSlowRuns = 2;
// Most sessions per component: at 100000 runs the standard error of a rate
// is below 0.2 %, far below any difference the rules act on; more only
// costs time.
inline constexpr long kMaxRuns = 100000;
// Most worker processes: far above any processor count a station has, low
// enough that the pool's pipes stay within a process's open files.
inline constexpr long kMaxJobs = 1024;

// ---- The exchange directory (Windows) ----

// How long a zor waits for another to let the exchange directory go, when
// --wait does not say: long enough for another zor's call to end, short
// enough that a person sees why at once.
inline constexpr std::chrono::seconds kDefaultWait{5};
// Most seconds --wait takes: a day.
inline constexpr long kMaxWaitSeconds = 86400;

// ---- Model files ----
// The library's own capacities: zor refuses a file past them before the
// library sees it, with the line and field. A test ties them to the
// library's values (zor links none of the library's code).

inline constexpr int kMaxComponents = 100;
inline constexpr int kMaxTests = 100;
// A name of at most this many bytes (the library's slot less its zero).
inline constexpr std::size_t kMaxNameLength = 255;
// Matrix entries and a-priori values are in ten-thousandths.
inline constexpr long kProbabilityScale = 10000;

// ---- Station files ----

// The most a results or costs file may hold: a station's files are lines of
// a test and a word or number; 64 MiB is far past any real one and keeps a
// wrong path (a disk image, a device) from filling memory.
inline constexpr std::size_t kMaxStationFile = std::size_t{64} << 20;
// The most all the costs of a model may add up to: sums of costs over
// whole evaluations stay finite and exact enough to print.
inline constexpr double kMaxCostTotal = 1e300;

// ---- The library's calls ----

// Most parameters one call accepts (the library refuses a longer line).
inline constexpr int kMaxParameters = 64;

// ---- zor serve ----

// Longest request line serve reads, in bytes: 1 MiB, some sixteen times the
// largest request a model can need (an outcomes list of every test of the
// largest model with names of the longest length), so no station's request
// meets it while a runaway writer cannot make serve hold gigabytes.
inline constexpr std::size_t kMaxRequestLine = std::size_t{1} << 20;
// How deep a request's arrays and objects may nest: the deepest request of
// the protocol nests three levels; 64 leaves room and keeps the parser's
// recursion short.
inline constexpr int kMaxRequestDepth = 64;

}  // namespace zor::frontend::limits
