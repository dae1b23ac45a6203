#pragma once
// Parameters, addresses and hash functions of SLH-DSA-SHA2-128s. Not for use outside src/crypto.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/bytes.hpp"

struct evp_md_ctx_st;

namespace zub::crypto::slhdsa_detail {

inline constexpr std::size_t kN = 16;     // hash output and seed size
inline constexpr std::size_t kH = 63;     // total hypertree height
inline constexpr std::size_t kD = 7;      // layers
inline constexpr std::size_t kHp = 9;     // height of one XMSS tree
inline constexpr std::size_t kA = 12;     // FORS tree height
inline constexpr std::size_t kK = 14;     // FORS trees
inline constexpr std::size_t kLgW = 4;
inline constexpr std::size_t kW = 16;     // Winternitz parameter
inline constexpr std::size_t kLen1 = 32;  // message digits
inline constexpr std::size_t kLen2 = 3;   // checksum digits
inline constexpr std::size_t kLen = kLen1 + kLen2;
inline constexpr std::size_t kM = 30;     // message digest bytes
inline constexpr std::size_t kForsSigSize = kK * (1 + kA) * kN;
inline constexpr std::size_t kXmssSigSize = (kLen + kHp) * kN;
inline constexpr std::size_t kSigSize = kN + kForsSigSize + kD * kXmssSigSize;
static_assert(kSigSize == 7856);

using Node = std::array<std::uint8_t, kN>;

enum AddressType : std::uint32_t {
  kWotsHash = 0,
  kWotsPk = 1,
  kTree = 2,
  kForsTree = 3,
  kForsRoots = 4,
  kWotsPrf = 5,
  kForsPrf = 6,
};

// The 32-byte address that separates every hash call: layer (4), tree (12), type (4), then three
// words whose meaning depends on the type. Big-endian throughout.
class Address {
 public:
  void set_layer(std::uint32_t layer) { put32(0, layer); }
  void set_tree(std::uint64_t tree) {
    put32(4, 0);
    put32(8, std::uint32_t(tree >> 32));
    put32(12, std::uint32_t(tree));
  }
  void set_type_and_clear(AddressType type) {
    put32(16, type);
    put32(20, 0);
    put32(24, 0);
    put32(28, 0);
  }
  void set_key_pair(std::uint32_t i) { put32(20, i); }
  std::uint32_t key_pair() const { return get32(20); }
  void set_chain(std::uint32_t i) { put32(24, i); }
  void set_tree_height(std::uint32_t z) { put32(24, z); }
  void set_hash(std::uint32_t i) { put32(28, i); }
  void set_tree_index(std::uint32_t i) { put32(28, i); }
  std::uint32_t tree_index() const { return get32(28); }

  // The 22-byte form the SHA-2 functions hash: the low byte of the layer, the low 8 bytes of the
  // tree, the low byte of the type and the last three words.
  std::array<std::uint8_t, 22> compressed() const;

 private:
  void put32(std::size_t at, std::uint32_t v) {
    bytes_[at] = std::uint8_t(v >> 24);
    bytes_[at + 1] = std::uint8_t(v >> 16);
    bytes_[at + 2] = std::uint8_t(v >> 8);
    bytes_[at + 3] = std::uint8_t(v);
  }
  std::uint32_t get32(std::size_t at) const {
    return std::uint32_t(bytes_[at]) << 24 | std::uint32_t(bytes_[at + 1]) << 16 |
           std::uint32_t(bytes_[at + 2]) << 8 | bytes_[at + 3];
  }
  std::array<std::uint8_t, 32> bytes_{};
};

// F, H, T_l and PRF bound to one PK.seed. At this security level all four are
// Trunc_n(SHA-256(PK.seed || 0^(64-n) || ADRSc || input)); the first 64 bytes are one SHA-256
// block, so its state is computed once and copied for every call.
class TweakableHash {
 public:
  explicit TweakableHash(ByteView pk_seed);
  ~TweakableHash();
  TweakableHash(const TweakableHash&) = delete;
  TweakableHash& operator=(const TweakableHash&) = delete;

  Node operator()(const Address& address, ByteView input);
  Node operator()(const Address& address, const Node& left, const Node& right);

 private:
  evp_md_ctx_st* seeded_;
  evp_md_ctx_st* work_;
};

// PRF_msg: Trunc_n(HMAC-SHA-256(SK.prf, opt_rand || M)), with M given as prefix || message.
Node prf_msg(ByteView sk_prf, ByteView opt_rand, ByteView prefix, ByteView message);

// H_msg: MGF1-SHA-256(R || PK.seed || SHA-256(R || PK.seed || PK.root || M), m), with M given as
// prefix || message.
std::array<std::uint8_t, kM> h_msg(ByteView r, ByteView pk_seed, ByteView pk_root,
                                   ByteView prefix, ByteView message);

}  // namespace zub::crypto::slhdsa_detail
