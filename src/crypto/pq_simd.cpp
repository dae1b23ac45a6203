/*
 * Detects which vector kernel set the processor can run and keeps the current choice in one
 * process-wide atomic. The first access to that slot fills it with the best set; after that it
 * changes only when a backend is set explicitly.
 */
#include "crypto/pq_simd.hpp"

#include <atomic>

namespace zub::crypto::pq_simd {
namespace {

bool pq_cpu_has(Backend backend) {
#if defined(__x86_64__)
  switch (backend) {
    case Backend::kAvx512:
      // Includes the whole AVX2 test, so a processor with both AVX-512 features but without BMI2
      // fails here and in the next case, and ends up portable.
      return pq_cpu_has(Backend::kAvx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512vl");
    case Backend::kAvx2:  // with BMI1/BMI2, which the one-lane Keccak uses alongside
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2");
    case Backend::kPortable:
      return true;
  }
  return false;
#else
  return backend == Backend::kPortable;
#endif
}

std::atomic<Backend>& pq_backend_slot() {
  static std::atomic<Backend> slot{best_backend()};
  return slot;
}

}  // namespace

Backend best_backend() {
  if (pq_cpu_has(Backend::kAvx512)) return Backend::kAvx512;
  if (pq_cpu_has(Backend::kAvx2)) return Backend::kAvx2;
  return Backend::kPortable;
}

// Relaxed order is enough because the slot publishes no other data.
Backend active_backend() { return pq_backend_slot().load(std::memory_order_relaxed); }

void set_backend(Backend backend) {
  if (!pq_cpu_has(backend)) backend = best_backend();
  pq_backend_slot().store(backend, std::memory_order_relaxed);
}

const char* backend_name(Backend backend) {
  switch (backend) {
    case Backend::kAvx512:
      return "avx512";
    case Backend::kAvx2:
      return "avx2";
    case Backend::kPortable:
      return "portable";
  }
  return "?";
}

}  // namespace zub::crypto::pq_simd
