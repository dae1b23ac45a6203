// The portable compression function and the choice of kernel at run time.

#include <atomic>

#include "crypto/blake3_internal.hpp"

namespace zub::crypto::blake3_detail {
namespace {

// Provides the scalar compression function, a one-lane kernel built on it, and the dispatcher that
// splits a batch of lanes among the kernels. run_lanes reads the active backend from one
// process-wide atomic slot, filled from processor detection on first use and changed by
// set_backend. It uses the widest allowed kernel first and hands what is left to narrower ones.
// The choice must affect speed only, so each kernel has to produce the same bytes as lanes_x1.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline void g(Words16& v, int a, int b, int c, int d, std::uint32_t mx, std::uint32_t my) {
  v[a] = v[a] + v[b] + mx;
  v[d] = rotr(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = rotr(v[b] ^ v[c], 12);
  v[a] = v[a] + v[b] + my;
  v[d] = rotr(v[d] ^ v[a], 8);
  v[c] = v[c] + v[d];
  v[b] = rotr(v[b] ^ v[c], 7);
}

// On processors other than x86 only the portable backend is reported, which keeps run_lanes away
// from kernels that are not compiled there.
bool cpu_has(Backend backend) {
#if defined(__x86_64__) || defined(__i386__)
  switch (backend) {
    case Backend::kAvx512:
      return __builtin_cpu_supports("avx512f");
    case Backend::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Backend::kSse41:
      return __builtin_cpu_supports("sse4.1");
    case Backend::kPortable:
      return true;
  }
  return false;
#else
  return backend == Backend::kPortable;
#endif
}

// A function-local static is initialised once, on first use and thread-safely, so hashing also
// works during the start-up of other static objects.
std::atomic<Backend>& backend_slot() {
  static std::atomic<Backend> slot{best_backend()};
  return slot;
}

}  // namespace

Words16 compress(const Words8& cv, const std::uint8_t* block, std::uint32_t block_len,
                 std::uint64_t counter, std::uint32_t flags) {
  Words16 m;
  // Assembling words byte by byte gives the same message on any byte order and needs no alignment
  // of block.
  for (std::size_t i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);
  Words16 v = {cv[0],  cv[1],  cv[2],  cv[3],  cv[4],
               cv[5],  cv[6],  cv[7],  kIv[0], kIv[1],
               kIv[2], kIv[3], std::uint32_t(counter), std::uint32_t(counter >> 32),
               block_len, flags};
  for (const auto& s : kSchedule) {
    g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  // v[i + 8] must still be unmodified when it is folded into v[i], so the chaining value is xored
  // into the upper half second.
  for (std::size_t i = 0; i < 8; ++i) {
    v[i] ^= v[i + 8];
    v[i + 8] ^= cv[i];
  }
  return v;
}

// Each block's output is the next block's chaining value, while the counter stays the same for the
// whole lane. stride and counter_step play no part with one lane; run_lanes applies them between
// calls.
void lanes_x1(const LaneJob& job, std::uint8_t* out) {
  Words8 cv;
  for (std::size_t i = 0; i < 8; ++i) cv[i] = job.key[i];
  for (std::size_t b = 0; b < job.blocks; ++b) {
    std::uint32_t flags = job.flags;
    if (b == 0) flags |= job.start_flags;
    if (b + 1 == job.blocks) flags |= job.end_flags;
    const Words16 v = compress(cv, job.input + b * kBlockLen, kBlockLen, job.counter, flags);
    for (std::size_t i = 0; i < 8; ++i) cv[i] = v[i];
  }
  for (std::size_t i = 0; i < 8; ++i) store_le32(out + 4 * i, cv[i]);
}

Backend best_backend() {
  if (cpu_has(Backend::kAvx512)) return Backend::kAvx512;
  if (cpu_has(Backend::kAvx2)) return Backend::kAvx2;
  if (cpu_has(Backend::kSse41)) return Backend::kSse41;
  return Backend::kPortable;
}

// Relaxed order is enough because no other data is published through the slot.
Backend active_backend() { return backend_slot().load(std::memory_order_relaxed); }

void set_backend(Backend backend) {
  // An unsupported request becomes the widest supported backend: kAvx512 on a processor that stops
  // at AVX2 selects kAvx2.
  if (!cpu_has(backend)) backend = best_backend();
  backend_slot().store(backend, std::memory_order_relaxed);
}

void run_lanes(const LaneJob& job, std::size_t lanes, std::uint8_t* out) {
  LaneJob part = job;
  // Read once, so a concurrent set_backend can't change the choice halfway through a batch.
  const Backend backend = active_backend();
#if defined(__x86_64__) || defined(__i386__)
  if (backend == Backend::kAvx512) {
    for (; lanes >= 16; lanes -= 16) {
      lanes_x16_avx512(part, out);
      // Input, counter and output must advance together, or later lanes would hash the wrong data
      // or overwrite results.
      part.input += 16 * part.stride;
      part.counter += 16 * part.counter_step;
      out += 16 * 32;
    }
  }
  // Wider backends also pass through the narrower loops for their remainder: 31 lanes with kAvx512
  // run as 16 + 8 + 4 + 3 single lanes.
  if (backend == Backend::kAvx512 || backend == Backend::kAvx2) {
    for (; lanes >= 8; lanes -= 8) {
      lanes_x8_avx2(part, out);
      part.input += 8 * part.stride;
      part.counter += 8 * part.counter_step;
      out += 8 * 32;
    }
  }
  if (backend != Backend::kPortable) {
    for (; lanes >= 4; lanes -= 4) {
      lanes_x4_sse41(part, out);
      part.input += 4 * part.stride;
      part.counter += 4 * part.counter_step;
      out += 4 * 32;
    }
  }
#endif
  for (; lanes > 0; --lanes) {
    lanes_x1(part, out);
    part.input += part.stride;
    part.counter += part.counter_step;
    out += 32;
  }
}

}  // namespace zub::crypto::blake3_detail
