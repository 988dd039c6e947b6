// Processor and environment: the engine's vector path and worker cap.
#include "engine/machine.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zor::engine {

namespace {

bool supports(Isa isa) {
  switch (isa) {
    case Isa::kGeneric:
      return true;
#if defined(ZOR_X86_VECTOR_PATHS)
    case Isa::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
    case Isa::kAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
             __builtin_cpu_supports("avx512vl") != 0;
#endif
    default:
      return false;
  }
}

Isa usable(Isa wanted) {
  if (supports(wanted)) return wanted;
  return best_isa();
}

Isa isa_from_environment() {
  const char* text = std::getenv("ZOR_ISA");
  if (text != nullptr) {
    if (std::strcmp(text, "generic") == 0) return Isa::kGeneric;
    if (std::strcmp(text, "avx2") == 0) return usable(Isa::kAvx2);
    if (std::strcmp(text, "avx512") == 0) return usable(Isa::kAvx512);
  }
  return best_isa();
}

int clamp_workers(long n) { return n < 1 ? 1 : n > kMaxWorkers ? kMaxWorkers : static_cast<int>(n); }

int workers_from_environment() {
  const char* text = std::getenv("ZOR_THREADS");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n >= 1) return clamp_workers(n);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return clamp_workers(hardware == 0 ? 1 : static_cast<long>(hardware));
}

std::atomic<Isa> g_isa{isa_from_environment()};
std::atomic<int> g_worker_cap{workers_from_environment()};

}  // namespace

Isa best_isa() {
  if (supports(Isa::kAvx512)) return Isa::kAvx512;
  if (supports(Isa::kAvx2)) return Isa::kAvx2;
  return Isa::kGeneric;
}

Isa current_isa() { return g_isa.load(std::memory_order_relaxed); }

SampleLoop current_sample_loop() {
  switch (current_isa()) {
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

void use_isa(Isa isa) { g_isa.store(usable(isa), std::memory_order_relaxed); }

void use_worker_cap(int workers) { g_worker_cap.store(clamp_workers(workers), std::memory_order_relaxed); }

}  // namespace zor::engine
