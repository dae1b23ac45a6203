// Feeds arbitrary public keys and signatures (of the right lengths and of others) to ML-DSA-65
// verification, and fuzzed hint areas and bit changes into a genuine signature. Nothing may
// crash; an altered genuine signature must never verify; any hint area the decoder accepts must
// be the one encoding its hints have.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/mldsa65.hpp"
#include "crypto/mldsa65_internal.hpp"

using namespace zub::crypto;

namespace {

zub::Bytes stretch(const std::uint8_t* data, std::size_t size, std::size_t want, std::uint8_t salt) {
  zub::Bytes out(want);
  for (std::size_t i = 0; i < want; ++i)
    out[i] = static_cast<std::uint8_t>((size ? data[i % size] : 0) + salt * (i / (size ? size : 1)));
  return out;
}

struct Genuine {
  mldsa65::KeyPair keys;
  zub::Bytes message{1, 2, 3};
  zub::Bytes signature;
  Genuine() : keys(mldsa65::keygen(zub::Bytes(mldsa65::kSeedSize, 9))) {
    signature = *mldsa65::sign(keys.secret_key, message, {}, zub::Bytes(mldsa65::kRandomSize, 0));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Genuine genuine;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;

  // Raw lengths: refused or checked, never a crash.
  (void)mldsa65::verify({data, size}, genuine.message, {data, size}, {});

  // Arbitrary key and signature of the right lengths.
  const zub::Bytes pk = stretch(data, size, mldsa65::kPublicKeySize, mode);
  const zub::Bytes sig = stretch(data, size, mldsa65::kSignatureSize, mode ^ 0x5a);
  (void)mldsa65::verify(pk, genuine.message, sig, {});
  (void)mldsa65::verify(genuine.keys.public_key, genuine.message, sig, {});

  // The fuzz input as a hint area: accepted only in its unique encoding.
  constexpr std::size_t hint_bytes = mldsa65::detail::kHintBytes;
  if (size >= hint_bytes) {
    mldsa65::detail::PolyVecK h;
    if (mldsa65::detail::unpack_hint(h, data)) {
      std::uint8_t repacked[hint_bytes];
      mldsa65::detail::pack_hint(repacked, h);
      if (!std::equal(repacked, repacked + hint_bytes, data)) std::abort();
    }
  }

  // A genuine signature with fuzzed bytes xored into it at a chosen position.
  zub::Bytes altered = genuine.signature;
  const std::size_t at = (std::size_t{mode} * 13 + (size ? data[0] : 0)) % altered.size();
  bool changed = false;
  for (std::size_t i = 0; i < size && at + i < altered.size(); ++i) {
    altered[at + i] ^= data[i];
    changed |= data[i] != 0;
  }
  if (mldsa65::verify(genuine.keys.public_key, genuine.message, altered, {}) && changed) std::abort();
  return 0;
}
