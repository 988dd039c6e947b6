// Processor and environment: the engine's vector path and worker cap.
#include "engine/machine.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/generator.hpp"
#include "engine/fast_mod.hpp"
#include "platform/threads.hpp"

namespace zor::engine {

namespace {

// Without ZOR_X86_VECTOR_PATHS the two vector cases are not compiled, so anything but kGeneric is
// refused.
bool supports(Isa isa) {
  switch (isa) {
    case Isa::kGeneric:
      return true;
#if defined(ZOR_X86_VECTOR_PATHS)
    case Isa::kAvx2:
      // Called while this file's globals are still being initialized (through g_choice), so the
      // processor data is set up explicitly before it is queried.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
    case Isa::kAvx512:
      __builtin_cpu_init();
      // All three feature sets must be present; a processor with avx512f alone counts as lacking
      // this path.
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
             __builtin_cpu_supports("avx512vl") != 0;
#endif
    default:
      return false;
  }
}

// ---- The known-answer check ---------------------------------------------------------

// The check's cases: fault count, tests without evidence, samples, draws
// taken before the run (so runs start part-way into a refill). Thresholds
// come from a fixed sequence and include 0, 65535 and the padding's -1 rule.
struct CheckCase {
  int nc;
  int nu;
  int samples;
  int skip;
};
constexpr CheckCase kCheckCases[] = {
    {7, 45, 900, 3},
    {100, 100, 150, 1000},
    {3, 0, 700, 0},
    {13, 17, 600, 5},
};

// In both arrays index 0 belongs to the generic loop and index 1 to the loop under check; the two
// read the same tables.
struct CheckBuffers {
  SampleTables tables;
  SampleCounts counts[2];
  std::uint32_t last[2][Generator::kMaxTake];
};

void fill_tables(const CheckCase& c, SampleTables& t) {
  std::memset(&t, 0, sizeof t);
  t.nu = c.nu;
  const FastMod fault_of(static_cast<std::uint32_t>(c.nc));
  t.mod_n = fault_of.n();
  t.mod_m = fault_of.m();
  // The seed depends on the case's sizes, so each case gets its own thresholds, the same ones on
  // every run.
  std::uint32_t x = 0x9E3779B9U ^ static_cast<std::uint32_t>(c.nc * 131 + c.nu);
  // Rounds up to whole vectors of 16: nu = 45 gives 48, so columns 45 to 47 get -1; nu = 0 gives 0
  // and no column is written.
  const int padded = (c.nu + 15) / 16 * 16;
  for (int f = 0; f < c.nc; ++f) {
    for (int u = 0; u < padded; ++u) {
      x = x * 1664525U + 1013904223U;
      std::int32_t e = static_cast<std::int32_t>(x >> 16);
      // Bits 8 to 10 of x, which lie below the 16 bits kept in e, force the two extremes: pattern
      // 0 gives threshold 0 and pattern 1 gives 65535.
      if ((x & 0x700U) == 0) e = 0;
      if ((x & 0x700U) == 0x100U) e = 65535;
      t.threshold[f][u] = u < c.nu ? e : -1;
    }
  }
}

}  // namespace

bool agrees_with_generic(SampleLoop loop) {
  const std::unique_ptr<CheckBuffers> b(new (std::nothrow) CheckBuffers);
  // Without memory for the buffers the loop counts as failed, so the choice drops to a narrower
  // path.
  if (b == nullptr) return false;
  for (const CheckCase& c : kCheckCases) {
    fill_tables(c, b->tables);
    Generator start;
    for (int k = 0; k < c.skip; ++k) start.next();
    const SampleLoop loops[2] = {sample_loop_generic, loop};
    // Each loop runs on its own copy of the advanced generator, so both see the same draws and the
    // states left behind can be compared.
    Generator end[2] = {start, start};
    for (int i = 0; i < 2; ++i) {
      std::memset(&b->counts[i], 0, sizeof b->counts[i]);
      std::memset(b->last[i], 0, sizeof b->last[i]);
      loops[i](end[i].stream(), b->tables, c.samples, b->counts[i], b->last[i]);
    }
    if (!(end[0] == end[1])) return false;
    // 1 + nu words: the fault's draw, then one for each test.
    if (std::memcmp(b->last[0], b->last[1], sizeof(std::uint32_t) * static_cast<std::size_t>(1 + c.nu)) != 0) {
      return false;
    }
    for (int f = 0; f < c.nc; ++f) {
      if (b->counts[0].faults[f] != b->counts[1].faults[f]) return false;
      // Only the first nu columns are compared; the padding after them holds no counts.
      if (std::memcmp(b->counts[0].passes[f], b->counts[1].passes[f],
                      sizeof(std::uint32_t) * static_cast<std::size_t>(c.nu)) != 0) {
        return false;
      }
    }
  }
  return true;
}

bool pair_agrees_with_generic(PairLoop loop) {
  const std::unique_ptr<CheckBuffers> b(new (std::nothrow) CheckBuffers);
  if (b == nullptr) return false;
  for (const CheckCase& c : kCheckCases) {
    fill_tables(c, b->tables);
    Generator start;
    for (int k = 0; k < c.skip; ++k) start.next();
    // Halves, a first part of one sample, and one of every sample but one.
    for (const int first : {c.samples / 2, 1, c.samples - 1}) {
      const auto n = static_cast<std::uint64_t>(1 + c.nu);
      Generator whole = start;
      Generator a = start;
      Generator second = start;
      second.skip(static_cast<std::uint64_t>(first) * n);
      std::memset(&b->counts[0], 0, sizeof b->counts[0]);
      std::memset(&b->counts[1], 0, sizeof b->counts[1]);
      std::memset(b->last[0], 0, sizeof b->last[0]);
      std::memset(b->last[1], 0, sizeof b->last[1]);
      sample_loop_generic(whole.stream(), b->tables, c.samples, b->counts[0], b->last[0]);
      loop(a.stream(), first, second.stream(), c.samples - first, b->tables, b->counts[1], b->last[1]);
      if (!(whole == second)) return false;
      if (std::memcmp(b->last[0], b->last[1], sizeof(std::uint32_t) * static_cast<std::size_t>(n)) != 0) {
        return false;
      }
      for (int f = 0; f < c.nc; ++f) {
        if (b->counts[0].faults[f] != b->counts[1].faults[f]) return false;
        if (std::memcmp(b->counts[0].passes[f], b->counts[1].passes[f],
                        sizeof(std::uint32_t) * static_cast<std::size_t>(c.nu)) != 0) {
          return false;
        }
      }
    }
  }
  return true;
}

namespace {

// What the check runs in place of a path's own loop (tests only).
std::atomic<SampleLoop> g_checked_instead[3] = {{nullptr}, {nullptr}, {nullptr}};

bool passes_check(Isa isa) {
  if (isa == Isa::kGeneric) return true;
  const SampleLoop instead = g_checked_instead[static_cast<int>(isa)].load(std::memory_order_relaxed);
  return agrees_with_generic(instead != nullptr ? instead : sample_loop_of(isa)) &&
         pair_agrees_with_generic(pair_loop_of(isa));
}

// The check runs once per path, on first need.
std::atomic<int> g_checked[3] = {{0}, {0}, {0}};  // 0 not yet, 1 passed, 2 failed

// The enum's value is the index, so g_checked needs one entry for each Isa. A failure is
// remembered too, and the path is not tried again.
bool passed(Isa isa) {
  std::atomic<int>& state = g_checked[static_cast<int>(isa)];
  int s = state.load(std::memory_order_acquire);
  if (s == 0) {
    s = passes_check(isa) ? 1 : 2;
    state.store(s, std::memory_order_release);
  }
  return s == 1;
}

// kGeneric maps to itself, so a loop stepping down must stop at kGeneric on its own.
Isa narrower(Isa isa) { return isa == Isa::kAvx512 ? Isa::kAvx2 : Isa::kGeneric; }

// Clamps while the value is still a long, so a number too large for int becomes kMaxWorkers before
// the cast.
int clamp_workers(long n) { return n < 1 ? 1 : n > kMaxWorkers ? kMaxWorkers : static_cast<int>(n); }

struct WorkerChoice {
  int cap;
  char reason[kReasonSize];
};

WorkerChoice workers_from_environment() {
  WorkerChoice choice{};
  const char* text = std::getenv("ZOR_THREADS");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The whole text must be a number from 1: "8x" and "0" fall through to the processor count,
    // while "100" gives a cap of 64 and a reason that says so.
    if (end != text && *end == '\0' && n >= 1) {
      choice.cap = clamp_workers(n);
      std::snprintf(choice.reason, sizeof choice.reason, "ZOR_THREADS=%ld%s", n,
                    n > kMaxWorkers ? ", at most 64" : "");
      return choice;
    }
  }
  const int cpus = platform::usable_cpus();
  choice.cap = clamp_workers(cpus);
  std::snprintf(choice.reason, sizeof choice.reason, "the process may run on %d processor%s%s", cpus,
                cpus == 1 ? "" : "s", cpus > kMaxWorkers ? ", at most 64" : "");
  return choice;
}

const IsaChoice g_choice = choose_isa_at_load();
const WorkerChoice g_workers_choice = workers_from_environment();
std::atomic<Isa> g_isa{g_choice.isa};
std::atomic<int> g_worker_cap{g_workers_choice.cap};

// ZOR_ENGINE_INFO=<file>: the choices, written once at load.
bool write_info_file() {
  const char* path = std::getenv("ZOR_ENGINE_INFO");
  if (path == nullptr || *path == '\0') return false;
  char text[2 * kReasonSize + 64];
  const int n = engine_info(text, static_cast<int>(sizeof text));
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text, 1, static_cast<std::size_t>(n), f) == static_cast<std::size_t>(n);
  // fclose comes first in the condition so that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}
[[maybe_unused]] const bool g_info_written = write_info_file();

}  // namespace

IsaChoice choose_isa_at_load() { return choose_isa(std::getenv("ZOR_ISA"), best_isa(), passed); }

void check_instead_for_tests(Isa isa, SampleLoop loop) {
  g_checked_instead[static_cast<int>(isa)].store(loop, std::memory_order_relaxed);
  for (std::atomic<int>& state : g_checked) state.store(0, std::memory_order_release);
}

IsaChoice choose_isa(const char* requested, Isa best, bool (*passes)(Isa)) {
  IsaChoice choice{};
  Isa wanted = best;
  char why[96];
  if (requested != nullptr && std::strcmp(requested, "generic") == 0) {
    wanted = Isa::kGeneric;
    std::snprintf(why, sizeof why, "ZOR_ISA=generic");
  } else if (requested != nullptr && (std::strcmp(requested, "avx2") == 0 || std::strcmp(requested, "avx512") == 0)) {
    const Isa asked = std::strcmp(requested, "avx2") == 0 ? Isa::kAvx2 : Isa::kAvx512;
    // The paths are ordered by width, so a best of kAvx512 also means AVX2 is there. Asking for
    // avx512 when best is kAvx2 gives kAvx2, with the reason saying so.
    const bool has = asked == Isa::kAvx2 ? best != Isa::kGeneric : best == Isa::kAvx512;
    wanted = has ? asked : best;
    std::snprintf(why, sizeof why, has ? "ZOR_ISA=%s" : "ZOR_ISA=%s, which the processor lacks; the widest it has",
                  requested);
  } else {
    // Reached when the variable is unset and also for a value that is not one of the three names.
    std::snprintf(why, sizeof why, "the widest the processor supports");
  }
  Isa isa = wanted;
  char failed[32] = "";
  // Steps down until a path passes; generic is the reference and is not checked. If both vector
  // paths fail, failed reads "avx512 and avx2" and isa ends as kGeneric.
  while (isa != Isa::kGeneric && !passes(isa)) {
    std::snprintf(failed + std::strlen(failed), sizeof failed - std::strlen(failed), "%s%s",
                  failed[0] == '\0' ? "" : " and ", isa_name(isa));
    isa = narrower(isa);
  }
  choice.isa = isa;
  // Tested first so that a failure is reported even when a narrower vector path then passed.
  if (failed[0] != '\0') {
    std::snprintf(choice.reason, sizeof choice.reason, "%s; %s failed the known-answer check against generic", why,
                  failed);
  } else if (isa != Isa::kGeneric) {
    std::snprintf(choice.reason, sizeof choice.reason, "%s; passed the known-answer check against generic", why);
  } else {
    std::snprintf(choice.reason, sizeof choice.reason, "%s", why);
  }
  return choice;
}

// Reports the choices made at load; later calls of use_isa() or use_worker_cap() do not show here.
int engine_info(char* out, int size) {
  if (size <= 0) return 0;
  const int n = std::snprintf(out, static_cast<std::size_t>(size), "vector path: %s (%s)\nworkers: %d (%s)\n",
                              isa_name(g_choice.isa), g_choice.reason, g_workers_choice.cap, g_workers_choice.reason);
  // snprintf returns the length the full text would have, so a cut text is reported as size - 1,
  // the characters really in out.
  return n < 0 ? 0 : std::min(n, size - 1);
}

Isa best_isa() {
  if (supports(Isa::kAvx512)) return Isa::kAvx512;
  if (supports(Isa::kAvx2)) return Isa::kAvx2;
  return Isa::kGeneric;
}

// Relaxed order is enough, as no other data is published through this value.
Isa current_isa() { return g_isa.load(std::memory_order_relaxed); }

SampleLoop sample_loop_of(Isa isa) {
  switch (isa) {
#if defined(ZOR_X86_VECTOR_PATHS)
    case Isa::kAvx2:
      return sample_loop_avx2;
    case Isa::kAvx512:
      return sample_loop_avx512;
#endif
    default:
      return sample_loop_generic;
  }
}

SampleLoop current_sample_loop() { return sample_loop_of(current_isa()); }

PairLoop pair_loop_of(Isa isa) {
  switch (isa) {
#if defined(ZOR_X86_VECTOR_PATHS)
    case Isa::kAvx2:
      return pair_loop_avx2;
    case Isa::kAvx512:
      return pair_loop_avx512;
#endif
    default:
      return pair_loop_generic;
  }
}

PairLoop current_pair_loop() { return pair_loop_of(current_isa()); }

int worker_cap() { return g_worker_cap.load(std::memory_order_relaxed); }

const char* isa_name(Isa isa) {
  switch (isa) {
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx512:
      return "avx512";
    default:
      return "generic";
  }
}

void use_isa(Isa isa) {
  const Isa best = best_isa();
  // An unsupported request starts from the widest path instead. Both then step down past failed
  // checks, whose results passed() keeps, so repeated calls do not run the samples again.
  Isa use = supports(isa) ? isa : best;
  while (use != Isa::kGeneric && !passed(use)) use = narrower(use);
  g_isa.store(use, std::memory_order_relaxed);
}

// Zero or a negative number becomes 1, which keeps runs on the calling thread.
void use_worker_cap(int workers) { g_worker_cap.store(clamp_workers(workers), std::memory_order_relaxed); }

}  // namespace zor::engine
