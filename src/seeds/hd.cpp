/*
 * Derives private keys from a seed by a chain of HMAC-SHA512 steps: each 64-byte output is split
 * into a key half and a chain code, and the chain code keys the HMAC of the next level. On
 * secp256k1 the key half is added to the parent key and can be invalid, so that branch returns a
 * Result; on Ed25519 the half is the child key as it stands. The node functions return the chain
 * code and then the key, and the two shorter functions cut the key out at offset 32.
 */
#include "seeds/hd.hpp"

#include <algorithm>
#include <charconv>

#include "crypto/hmac.hpp"
#include "crypto/secp256k1.hpp"

namespace zub::seeds {

namespace {

// Big-endian, as both derivation schemes hash the index: 0x8000002C is written as 80 00 00 2C.
void put_be32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

// key (32) then chain code (32) from one HMAC-SHA512 output.
struct Node {
  SecretBytes key{32};
  SecretBytes chain{32};
};

// Takes the digest by mutable reference to wipe it once both halves are copied; the caller must
// not read it afterwards.
Node split(crypto::Sha512Digest& i) {
  Node n;
  std::copy_n(i.data(), 32, n.key.data());
  std::copy_n(i.data() + 32, 32, n.chain.data());
  secure_wipe(i.data(), i.size());
  return n;
}

// These texts key the first HMAC: changing one would change the keys and addresses of existing
// phrases.
constexpr std::string_view kBitcoinSeed = "Bitcoin seed";
constexpr std::string_view kEd25519Seed = "ed25519 seed";

}  // namespace

// "m" alone gives an empty path, which means the master key. "m/" and a trailing "/" are refused,
// because the part after the separator is empty.
Result<std::vector<PathLevel>> parse_derivation_path(std::string_view text) {
  if (text.empty() || text[0] != 'm') return fail("path must start with m: {}", text);
  std::vector<PathLevel> out;
  std::size_t pos = 1;
  while (pos < text.size()) {
    if (text[pos] != '/') return fail("invalid path separator in {}", text);
    ++pos;
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(pos, end - pos);
    bool hardened = false;
    if (!part.empty() && (part.back() == '\'' || part.back() == 'h' || part.back() == 'H')) {
      hardened = true;
      part.remove_suffix(1);
    }
    std::uint32_t index = 0;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), index);
    // from_chars stops at the first character that is not a digit, so "12x" would pass as 12
    // without the end check; a number over 32 bits is reported through ec.
    if (part.empty() || ec != std::errc() || p != part.data() + part.size())
      return fail("invalid path index '{}'", part);
    // The top bit is kept for the hardened mark, so 2147483647 is the largest index accepted.
    if (index & kHardened) return fail("path index {} out of range", index);
    out.push_back({index, hardened});
    pos = end;
  }
  return out;
}

Result<SecretBytes> bip32_derive_node(ByteView seed, std::span<const PathLevel> path) {
  auto i = crypto::hmac_sha512(as_bytes(kBitcoinSeed), seed);
  Node node = split(i);
  if (!crypto::secp256k1_secret_key_valid(node.key))
    return fail("bip32 master: {}", "master key is zero or not below the group order");
  for (const PathLevel& level : path) {
    if (level.index & kHardened)
      return fail("child_number: index {} has the top bit set", level.index);
    // A hardened 44 becomes 0x8000002C here.
    const std::uint32_t index = level.index | (level.hardened ? kHardened : 0u);
    // 33 bytes of key material and 4 of index. A hardened level hashes a zero byte and the private
    // key, a normal one the compressed public key, which is 33 bytes too.
    SecretBytes data(37);
    if (level.hardened) {
      data[0] = 0;
      std::copy_n(node.key.data(), 32, data.data() + 1);
    } else {
      auto pub = crypto::secp256k1_public_key(node.key, true);
      if (!pub) return fail("derive_child: {}", pub.error().render());
      std::copy(pub->begin(), pub->end(), data.data());
    }
    put_be32(data.data() + 33, index);
    auto child = crypto::hmac_sha512(node.chain, data);
    Node next = split(child);
    // (IL + k) mod n; an IL not below n or a zero sum is an invalid child.
    auto sum = crypto::secp256k1_secret_key_tweak_add(node.key, next.key);
    if (!sum) return fail("derive_child: {}", sum.error().render());
    // Until here next.key held only the left HMAC half. The parent node is replaced last, since
    // the sum still needs its key.
    next.key = std::move(*sum);
    node = std::move(next);
  }
  SecretBytes out(64);
  std::copy_n(node.chain.data(), 32, out.data());
  std::copy_n(node.key.data(), 32, out.data() + 32);
  return out;
}

Result<SecretBytes> bip32_derive_private(ByteView seed, std::span<const PathLevel> path) {
  SecretBytes node = ZUB_TRY(bip32_derive_node(seed, path));
  return SecretBytes(ByteView(node.data() + 32, 32));
}

SecretBytes slip10_ed25519_derive_node(ByteView seed, std::span<const std::uint32_t> path) {
  auto i = crypto::hmac_sha512(as_bytes(kEd25519Seed), seed);
  Node node = split(i);
  for (std::uint32_t level : path) {
    SecretBytes data(37);
    data[0] = 0;
    std::copy_n(node.key.data(), 32, data.data() + 1);
    // The bit is set whatever the caller passed, so 44 and 0x8000002C give the same child.
    put_be32(data.data() + 33, level | kHardened);
    auto child = crypto::hmac_sha512(node.chain, data);
    node = split(child);
  }
  SecretBytes out(64);
  std::copy_n(node.chain.data(), 32, out.data());
  std::copy_n(node.key.data(), 32, out.data() + 32);
  return out;
}

SecretBytes slip10_ed25519_derive(ByteView seed, std::span<const std::uint32_t> path) {
  SecretBytes node = slip10_ed25519_derive_node(seed, path);
  return SecretBytes(ByteView(node.data() + 32, 32));
}

}  // namespace zub::seeds
