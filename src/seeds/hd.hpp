#pragma once
// Hierarchical key derivation from a BIP-39 seed: BIP-32 private derivation on secp256k1 and
// SLIP-10 for Ed25519 (hardened levels only).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::seeds {

inline constexpr std::uint32_t kHardened = 0x80000000u;

struct PathLevel {
  std::uint32_t index;  // without the hardened bit
  bool hardened;
};

// The chain paths of the multi-chain wallet.
inline constexpr PathLevel kEthPath[] = {{44, true}, {60, true}, {0, true}, {0, false}, {0, false}};
inline constexpr PathLevel kTrxPath[] = {
    {44, true}, {195, true}, {0, true}, {0, false}, {0, false}};
inline constexpr std::string_view kBtcPathText = "m/84'/0'/0'/0/0";
inline constexpr std::uint32_t kSolPath[] = {44, 501, 0, 0};
inline constexpr std::uint32_t kTonPath[] = {44, 607, 0, 0};

// "m/44'/60'/0'/0/0" (also "h" or "H" for hardened). Errors name the bad part.
Result<std::vector<PathLevel>> parse_derivation_path(std::string_view text);

// The BIP-32 private key at `path` (master key from HMAC-SHA512 keyed "Bitcoin seed").
// Errors: "bip32 master: {}", "child_number: {}", "derive_child: {}".
Result<SecretBytes> bip32_derive_private(ByteView seed, std::span<const PathLevel> path);
// The BIP-32 chain code and key at `path`, for tests against published trees: 64 bytes,
// chain code first.
Result<SecretBytes> bip32_derive_node(ByteView seed, std::span<const PathLevel> path);

// The SLIP-10 Ed25519 private key (the 32-byte key-pair seed): every index is used hardened.
SecretBytes slip10_ed25519_derive(ByteView seed, std::span<const std::uint32_t> path);
// Chain code then key (64 bytes), for tests against the published vectors.
SecretBytes slip10_ed25519_derive_node(ByteView seed, std::span<const std::uint32_t> path);

}  // namespace zub::seeds
