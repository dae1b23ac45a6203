// The vector kernels of ML-KEM-768 and ML-DSA-65 against the portable code on arbitrary inputs:
// the four-sponge Keccak against lone SHAKEs, the transforms and products value for value, and
// whole key generations, encapsulations and signatures byte for byte. Any difference aborts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "crypto/keccak.hpp"
#include "crypto/keccak_x4.hpp"
#include "crypto/mldsa65.hpp"
#include "crypto/mldsa65_internal.hpp"
#include "crypto/mlkem768.hpp"
#include "crypto/mlkem768_internal.hpp"
#include "crypto/pq_simd.hpp"

using namespace zub::crypto;

namespace {

// Reads the fuzz input cyclically (zeros when it is empty).
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  // Counts bytes handed out and is reduced only on access, so reads past the end start over at the
  // first byte.
  std::size_t pos = 0;
  std::uint8_t byte() { return size ? data[pos++ % size] : 0; }
  std::uint32_t word() {
    std::uint32_t w = 0;
    // The first byte read ends up highest: 1, 2, 3, 4 give 0x01020304.
    for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
    return w;
  }
  zub::Bytes bytes(std::size_t n) {
    zub::Bytes out(n);
    for (auto& b : out) b = byte();
    return out;
  }
};

// Finds the backends that can be tested here by selecting each one and reading back which is
// active; a request that did not take effect is left out. The portable backend is selected on
// return.
std::vector<pq_simd::Backend> vector_backends() {
  std::vector<pq_simd::Backend> out;
  for (const auto b : {pq_simd::Backend::kAvx2, pq_simd::Backend::kAvx512}) {
    pq_simd::set_backend(b);
    if (pq_simd::active_backend() == b) out.push_back(b);
  }
  pq_simd::set_backend(pq_simd::Backend::kPortable);
  return out;
}

void check_keccak(Reader& in, pq_simd::Backend backend) {
  // Lengths 0 to 199 fall on both sides of either rate (136 and 168), so absorbing both less and
  // more than one block is covered.
  const std::size_t len = in.byte() % 200;
  const bool shake128 = in.byte() & 1;
  const std::size_t active = 1 + in.byte() % 4;
  std::array<zub::Bytes, 4> inputs;
  for (auto& x : inputs) x = in.bytes(len);
  const std::size_t rate = shake128 ? 168 : 136;
  std::array<zub::Bytes, 4> outs;
  for (auto& o : outs) o.assign(2 * rate, 0);
  // All four lanes get real buffers even when fewer are active; only the first `active` outputs
  // are compared below.
  const std::uint8_t* ins[4] = {inputs[0].data(), inputs[1].data(), inputs[2].data(), inputs[3].data()};
  std::uint8_t* out[4] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
  pq_simd::set_backend(backend);
  auto x4 = shake128 ? KeccakX4::shake128() : KeccakX4::shake256();
  x4.absorb_once(ins, len, active);
  x4.squeeze_blocks(out, 2);
  for (std::size_t j = 0; j < active; ++j) {
    // Two blocks per lane, 336 bytes for SHAKE128 or 272 for SHAKE256, so the state must also be
    // right after a further permutation.
    zub::Bytes want(2 * rate);
    auto one = shake128 ? KeccakSponge::shake128() : KeccakSponge::shake256();
    one.absorb(inputs[j]);
    one.squeeze(want);
    if (want != outs[j]) std::abort();
  }
}

// Takes the portable result as the reference and repeats `run` under each vector backend. `run` is
// called several times, so it must give the same result each time: it may not draw from the Reader
// or change its captured inputs. The last backend stays selected afterwards.
template <class Run>
void compare_kernels(const std::vector<pq_simd::Backend>& backends, Run run) {
  pq_simd::set_backend(pq_simd::Backend::kPortable);
  const auto want = run();
  for (const auto b : backends) {
    pq_simd::set_backend(b);
    if (run() != want) std::abort();
  }
}

void check_mlkem_arithmetic(Reader& in, const std::vector<pq_simd::Backend>& backends) {
  namespace d = mlkem768::detail;
  d::PolyVec a, b;
  for (auto* v : {&a, &b})
    for (auto& p : *v)
      for (auto& c : p.c) c = static_cast<std::uint16_t>(in.word() % d::kQ);
  compare_kernels(backends, [&] {
    // The transforms work in place, so each run starts from fresh copies.
    d::PolyVec fa = a, fb = b;
    for (auto& p : fa) d::ntt(p);
    for (auto& p : fb) d::ntt(p);
    d::Poly r;
    d::multiply_accumulate(r, fa, fb);
    d::Poly back = r;
    d::inverse_ntt(back);
    // Also inverts an untransformed polynomial, so the inverse is checked on input that does not
    // depend on the forward transform or the product.
    d::Poly inv = a[0];
    d::inverse_ntt(inv);
    return std::array<std::array<std::uint16_t, d::kN>, 4>{fa[0].c, r.c, back.c, inv.c};
  });
}

void check_mldsa_arithmetic(Reader& in, const std::vector<pq_simd::Backend>& backends) {
  namespace d = mldsa65::detail;
  // Forward inputs within (-q, q), inverse inputs within (-6q, 6q): what signing and verification
  // pass in. A row of the matrix (entries in [0, q)) for the dot product with the transforms.
  d::Poly a, b, w;
  d::PolyVecL row;
  for (int i = 0; i < d::kN; ++i) {
    // The remainder is 0 to 2q-2, so subtracting q-1 gives -(q-1) to q-1. The cast to signed comes
    // first because the subtraction would wrap in unsigned arithmetic.
    a.c[i] = static_cast<std::int32_t>(in.word() % (2 * d::kQ - 1)) - (d::kQ - 1);
    b.c[i] = static_cast<std::int32_t>(in.word() % (2 * d::kQ - 1)) - (d::kQ - 1);
    w.c[i] = static_cast<std::int32_t>(in.word() % (12 * d::kQ - 1)) - (6 * d::kQ - 1);
    for (auto& p : row) p.c[i] = static_cast<std::int32_t>(in.word() % d::kQ);
  }
  // Bytes for the mask decoding, and high bits (0..15) for their encoding.
  std::array<std::uint8_t, d::kZPackedBytes> z_bytes;
  for (auto& x : z_bytes) x = in.byte();
  d::Poly w1;
  for (auto& c : w1.c) c = in.byte() & 15;
  compare_kernels(backends, [&] {
    d::Poly fa = a, fb = b, prod, iw = w, dot, z;
    d::ntt(fa);
    d::ntt(fb);
    d::pointwise_montgomery(prod, fa, fb);
    d::inv_ntt_mont(iw);
    d::inv_ntt_mont(prod);
    d::PolyVecL vec;
    // Entry 1 differs from the others, so a kernel that pairs row and vector entries wrongly can
    // show up in the dot product.
    vec.fill(fa);
    vec[1] = fb;
    d::dot_montgomery(dot, row, vec);
    d::unpack_z(z, z_bytes.data());
    std::array<std::uint8_t, d::kW1PackedBytes> w1_packed{};
    d::pack_w1(w1_packed.data(), w1);
    return std::pair(std::array<std::array<std::int32_t, d::kN>, 5>{fa.c, prod.c, iw.c, dot.c, z.c},
                     w1_packed);
  });
}

// All inputs are drawn before the lambda, so every backend works on the same seeds, message and
// randomness. With `rnd` fixed, signatures can be compared byte for byte.
void check_whole_operations(Reader& in, const std::vector<pq_simd::Backend>& backends) {
  const zub::Bytes kem_seed = in.bytes(mlkem768::kSeedSize);
  const zub::Bytes m = in.bytes(mlkem768::kMessageSize);
  const zub::Bytes dsa_seed = in.bytes(mldsa65::kSeedSize);
  // One byte is read first as the length, giving messages of 0 to 255 bytes.
  const zub::Bytes message = in.bytes(in.byte());
  const zub::Bytes rnd = in.bytes(mldsa65::kRandomSize);
  auto run = [&] {
    const auto kem = mlkem768::keygen(kem_seed);
    const auto enc = mlkem768::encaps(kem.encaps_key, m);
    if (!enc) std::abort();
    const auto dec = mlkem768::decaps(kem.decaps_key, enc->ciphertext);
    const auto dsa = mldsa65::keygen(dsa_seed);
    const auto sig = mldsa65::sign(dsa.secret_key, message, {}, rnd);
    // Each backend, the portable one included, must also accept its own signature, apart from
    // matching the reference bytes.
    if (!sig || !dec || !mldsa65::verify(dsa.public_key, message, *sig, {})) std::abort();
    std::vector<zub::Bytes> out = {kem.encaps_key, enc->ciphertext,
                                   zub::Bytes(dec->view().begin(), dec->view().end()),
                                   dsa.public_key, *sig};
    return out;
  };
  compare_kernels(backends, run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Probed once, on the first call, since the set of usable backends is kept for the whole run.
  static const std::vector<pq_simd::Backend> backends = vector_backends();
  // Without a vector backend there is nothing to compare. The size test also protects `data[0]`
  // and `size - 1` below.
  if (size == 0 || backends.empty()) return 0;
  Reader in{data + 1, size - 1};
  switch (data[0] % 4) {
    case 0:
      // The reader carries on between backends, so each is tested on different bytes, against lone
      // sponges rather than against the other backend.
      for (const auto b : backends) check_keccak(in, b);
      break;
    case 1:
      check_mlkem_arithmetic(in, backends);
      break;
    case 2:
      check_mldsa_arithmetic(in, backends);
      break;
    case 3:
      check_whole_operations(in, backends);
      break;
  }
  // The backend choice outlives the call and the checks leave it on whichever ran last, so the
  // best one is selected again.
  pq_simd::set_backend(pq_simd::best_backend());
  return 0;
}
