#pragma once
// SHA-256 and SHA-512 (OpenSSL, which uses the CPU's SHA extensions where present).

#include <array>
#include <cstdint>

#include "core/bytes.hpp"

struct evp_md_ctx_st;

namespace zub::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;

Sha256Digest sha256(ByteView data);
Sha512Digest sha512(ByteView data);

// Incremental SHA-256 for data that arrives in pieces (files, streams).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(ByteView data);
  // Returns the digest of everything passed to update() and starts over with empty input.
  Sha256Digest finish();

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace zub::crypto
