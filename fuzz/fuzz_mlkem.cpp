// Feeds arbitrary keys and ciphertexts of the right lengths (and some of the wrong ones) to the
// ML-KEM-768 key check, encapsulation and decapsulation. Decapsulation of any well-formed input
// must give a secret, never crash; a key that passes the check must encapsulate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/mlkem768.hpp"

using namespace zub::crypto;

namespace {

// Stretches the fuzz input cyclically to `size` bytes, so short inputs still reach full-size keys.
zub::Bytes stretch(const std::uint8_t* data, std::size_t size, std::size_t want, std::uint8_t salt) {
  zub::Bytes out(want);
  for (std::size_t i = 0; i < want; ++i) out[i] = static_cast<std::uint8_t>((size ? data[i % size] : 0) + salt * (i / (size ? size : 1)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;

  // Raw lengths as given: must be refused or accepted without crashing.
  (void)mlkem768::check_encaps_key({data, size});
  (void)mlkem768::decaps({data, size}, {data, size});

  const zub::Bytes ek = stretch(data, size, mlkem768::kEncapsKeySize, mode);
  const zub::Bytes m = stretch(data, size, mlkem768::kMessageSize, 3);
  const bool ek_ok = mlkem768::check_encaps_key(ek).has_value();
  auto enc = mlkem768::encaps(ek, m);
  if (enc.has_value() != ek_ok) std::abort();
  if (enc && enc->ciphertext.size() != mlkem768::kCiphertextSize) std::abort();

  // A random decapsulation key almost never passes the hash check; a real one with a fuzzed
  // ciphertext exercises the rejection path.
  const zub::Bytes dk = stretch(data, size, mlkem768::kDecapsKeySize, 7);
  const zub::Bytes ct = stretch(data, size, mlkem768::kCiphertextSize, mode);
  (void)mlkem768::decaps(dk, ct);
  const auto keys = mlkem768::keygen(stretch(data, size, mlkem768::kSeedSize, 11));
  auto secret = mlkem768::decaps(keys.decaps_key, ct);
  if (!secret || secret->size() != mlkem768::kSharedSecretSize) std::abort();
  if (mode & 1) {
    auto own = mlkem768::encaps(keys.encaps_key, m);
    if (!own) std::abort();
    auto back = mlkem768::decaps(keys.decaps_key, own->ciphertext);
    if (!back || !zub::equal_constant_time(*back, own->shared_secret)) std::abort();
  }
  return 0;
}
