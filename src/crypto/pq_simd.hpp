#pragma once
// Run-time choice of the vector kernels behind ML-KEM-768 and ML-DSA-65: the four-way Keccak
// and the vector transforms. The portable code is the reference and the fallback; every kernel
// set computes the same values. Not for use outside src/crypto (and its tests and benchmarks).

namespace zub::crypto::pq_simd {

enum class Backend { kPortable, kAvx2, kAvx512 };

Backend best_backend();    // the widest the processor supports
Backend active_backend();  // what the code runs now (the best one unless a test changed it)
void set_backend(Backend backend);  // clamped to what the processor supports
const char* backend_name(Backend backend);

// Shorthand for the kernels that exist in an AVX2 form (the AVX-512 set runs them where it has
// no form of its own) and for those with an AVX-512 form (the four-way Keccak, ML-DSA's
// transforms and products).
inline bool use_avx2() { return active_backend() != Backend::kPortable; }
inline bool use_avx512() { return active_backend() == Backend::kAvx512; }

}  // namespace zub::crypto::pq_simd
