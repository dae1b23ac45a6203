// BLAKE3 in arbitrary pieces must equal the one-shot digest; SLH-DSA verification must survive
// any public key and signature.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/bytes.hpp"
#include "crypto/blake3.hpp"
#include "crypto/slhdsa_sha2_128s.hpp"

namespace {

using zub::ByteView;

void check_blake3_splits(ByteView input) {
  // The first two bytes seed the piece sizes; the rest is the message.
  if (input.size() < 2) return;
  std::uint32_t seed = std::uint32_t(input[0]) << 8 | input[1];
  const ByteView message = input.subspan(2);

  const auto expected = zub::crypto::blake3_hash(message);
  auto hasher = zub::crypto::Blake3::hasher();
  ByteView rest = message;
  while (!rest.empty()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t take = std::min<std::size_t>((seed >> 8) % 2200, rest.size());
    hasher.update(rest.first(take));
    rest = rest.subspan(take);
  }
  std::array<std::uint8_t, 32> got;
  hasher.finalize(got);
  if (got != expected) std::abort();

  // A longer output starts with the 32-byte one.
  std::array<std::uint8_t, 100> longer;
  hasher.finalize(longer);
  if (!std::equal(got.begin(), got.end(), longer.begin())) std::abort();
}

void check_slhdsa_verify(ByteView input) {
  namespace slh = zub::crypto::slhdsa_sha2_128s;
  // Public key, then signature, then message; short inputs are stretched by repetition so every
  // run reaches the full verification path.
  if (input.empty()) return;
  zub::Bytes stretched(slh::kPublicKeySize + slh::kSignatureSize);
  for (std::size_t i = 0; i < stretched.size(); ++i) stretched[i] = input[i % input.size()];
  const ByteView message =
      input.size() > stretched.size() ? input.subspan(stretched.size()) : ByteView{};
  const ByteView view = stretched;
  (void)slh::verify(view.first(slh::kPublicKeySize), message, view.subspan(slh::kPublicKeySize),
                    zub::as_bytes("zub-slh-dsa-v1"));
  // Wrong sizes are refused before any hashing.
  if (slh::verify(view.first(slh::kPublicKeySize), message,
                  view.subspan(slh::kPublicKeySize, input.size() % slh::kSignatureSize), {})) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView input(data + 1, size - 1);
  if (data[0] & 1) {
    check_slhdsa_verify(input);
  } else {
    check_blake3_splits(input);
  }
  return 0;
}
