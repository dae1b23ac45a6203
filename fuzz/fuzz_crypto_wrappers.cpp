// Feeds attacker-shaped input to the wrappers that parse keys, signatures and ciphertexts from
// the outside: Ed25519 (both verifiers), secp256k1 verification and recovery, X25519 with any
// peer key, AEAD opening, and the hex form of ML-DSA verification.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/aead.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "crypto/secp256k1.hpp"
#include "crypto/x25519.hpp"

using namespace zub;
using namespace zub::crypto;

namespace {

// Splits the input into fixed-size fields (zero-padded when the input runs out).
class Fields {
 public:
  explicit Fields(ByteView data) : data_(data) {}
  Bytes take(std::size_t n) {
    Bytes out(n, 0);
    const std::size_t available = std::min(n, data_.size() - at_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), available, out.begin());
    at_ += available;
    return out;
  }
  ByteView rest() const { return data_.subspan(at_); }

 private:
  ByteView data_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView input(data, size);
  Fields fields(input.subspan(1));
  switch (input[0] % 6) {
    case 0: {
      const Bytes public_key = fields.take(32), signature = fields.take(64);
      const auto strict = ed25519_verify(public_key, fields.rest(), signature);
      const auto plain = ed25519_verify_rfc8032(public_key, fields.rest(), signature);
      // Whatever the strict verifier accepts, the plain one accepts too.
      if (strict && plain && *strict && !*plain) __builtin_trap();
      break;
    }
    case 1: {
      const Bytes public_key = fields.take((input.size() & 1) ? 33 : 65);
      const Bytes hash = fields.take(32), signature = fields.take(65);
      (void)secp256k1_verify(public_key, hash, signature);
      (void)secp256k1_recover(hash, signature, true);
      (void)secp256k1_public_key_convert(public_key, false);
      break;
    }
    case 2: {
      const Bytes secret = fields.take(32), peer = fields.take(32);
      auto shared = x25519(secret, peer);
      if (shared && shared->size() != 32) __builtin_trap();
      break;
    }
    case 3: {
      const auto algorithm = static_cast<AeadAlgorithm>(input.size() % 3);
      const Bytes key = fields.take(32), nonce = fields.take(aead_nonce_size(algorithm));
      const Bytes aad = fields.take(8);
      auto opened = aead_open(algorithm, key, nonce, aad, fields.rest());
      if (!opened && opened.error().render() != kAeadOpenFailed) __builtin_trap();
      break;
    }
    case 4: {
      const std::string_view text(reinterpret_cast<const char*>(fields.rest().data()),
                                  fields.rest().size());
      const std::size_t half = text.size() / 2;
      (void)mldsa_verify_hex(as_bytes("m"), text.substr(0, half), text.substr(half));
      break;
    }
    case 5: {
      (void)mlkem_public_key_check(fields.take(kMlkemPublicKeySize));
      (void)mlkem_decapsulate(fields.take(kMlkemCiphertextSize), fields.take(kMlkemSeedSize));
      break;
    }
  }
  return 0;
}
