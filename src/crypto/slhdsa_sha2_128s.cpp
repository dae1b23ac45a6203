// SLH-DSA-SHA2-128s: WOTS+ one-time signatures, XMSS trees of them stacked into a hypertree of
// seven layers, and FORS few-time signatures on the message digest at the bottom.

#include "crypto/slhdsa_sha2_128s.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "crypto/slhdsa_internal.hpp"

namespace zub::crypto::slhdsa_sha2_128s {
namespace {

using namespace slhdsa_detail;

// The key material every internal function needs. SK.seed is absent when verifying.
struct Keys {
  // The verifier's empty view is never read: only wots_secret and fors_secret use it, and they are
  // reached from keygen and sign alone.
  ByteView sk_seed;
  // operator() is non-const and the object owns a single working context, so one instance must not
  // be used by two threads at once.
  TweakableHash& hash;
};

// wots_compress passes the array as one view starting at ends[0], which is right only if nodes lie
// back to back without padding.
static_assert(sizeof(std::array<Node, kLen>) == kLen * kN, "chain ends are hashed as one string");

// Splits X into `count` digits of `bits` bits each, most significant first.
template <std::size_t Count>
std::array<std::uint32_t, Count> base_2b(const std::uint8_t* x, std::size_t bits) {
  // x must hold Count * bits bits rounded up to whole bytes, 21 bytes for the 14 FORS indices.
  // With 12-bit digits, AB CD EF gives 0xABC with 4 bits left over, then one more byte completes
  // 0xDEF. Digits already taken stay in the upper bits of total until they shift out; the mask
  // hides them.
  std::array<std::uint32_t, Count> out{};
  std::size_t in = 0;
  std::uint32_t total = 0;
  std::size_t have = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    while (have < bits) {
      total = (total << 8) | x[in++];
      have += 8;
    }
    have -= bits;
    out[i] = (total >> have) & ((1u << bits) - 1);
  }
  return out;
}

// The WOTS+ chain lengths for a message: its 32 base-16 digits, then the checksum's 3 digits.
std::array<std::uint32_t, kLen> wots_digits(const Node& message) {
  const auto msg = base_2b<kLen1>(message.data(), kLgW);
  std::uint32_t checksum = 0;
  // A larger message digit means a smaller checksum, so moving a signature forward along its
  // message chains would require some checksum chain to go backwards.
  for (std::uint32_t digit : msg) checksum += std::uint32_t(kW - 1) - digit;
  // The sum is at most 32 * 15 = 480, which fits in 12 bits. An all-zero message gives 480 =
  // 0x1E0, shifted 0x1E00, so the three digits are 1, 14 and 0.
  checksum <<= 4;  // (8 - (len2 * lg_w) mod 8) mod 8: left-align the 12 bits in two bytes
  const std::uint8_t checksum_bytes[2] = {std::uint8_t(checksum >> 8), std::uint8_t(checksum)};
  const auto tail = base_2b<kLen2>(checksum_bytes, kLgW);
  std::array<std::uint32_t, kLen> out;
  std::copy(msg.begin(), msg.end(), out.begin());
  std::copy(tail.begin(), tail.end(), out.begin() + kLen1);
  return out;
}

// The hash word holds the absolute position in the chain, not the step count, so a chain can be
// stopped and resumed: d steps from 0 and then 15 - d steps from d give the same end as 15 steps
// at once. The caller sets type, key pair and chain beforehand. Zero steps return x unchanged.
Node chain(Node x, std::uint32_t start, std::uint32_t steps, Keys& keys, Address& adrs) {
  for (std::uint32_t j = start; j < start + steps; ++j) {
    adrs.set_hash(j);
    x = keys.hash(adrs, x);
  }
  return x;
}

// Secrets are derived again from the seed and their address whenever needed, so none are stored.
// Working on a copy leaves the caller's address type and words intact.
Node wots_secret(std::uint32_t chain_index, Keys& keys, const Address& adrs) {
  Address sk_adrs = adrs;
  sk_adrs.set_type_and_clear(kWotsPrf);
  // Changing the type has just zeroed this word, so it is taken from the untouched original.
  sk_adrs.set_key_pair(adrs.key_pair());
  sk_adrs.set_chain(chain_index);
  return keys.hash(sk_adrs, keys.sk_seed);
}

// Hashes all 35 chain ends, 560 bytes, into the single node that serves as an XMSS leaf.
Node wots_compress(const std::array<Node, kLen>& ends, Keys& keys, const Address& adrs) {
  Address pk_adrs = adrs;
  pk_adrs.set_type_and_clear(kWotsPk);
  pk_adrs.set_key_pair(adrs.key_pair());
  return keys.hash(pk_adrs, ByteView(ends[0].data(), kLen * kN));
}

// The address comes by value, so the chain and hash words changed here do not reach the caller.
Node wots_public_key(Keys& keys, Address adrs) {
  std::array<Node, kLen> ends;
  for (std::uint32_t i = 0; i < kLen; ++i) {
    Node sk = wots_secret(i, keys, adrs);
    adrs.set_chain(i);
    ends[i] = chain(sk, 0, kW - 1, keys, adrs);
    secure_wipe(sk.data(), sk.size());
  }
  return wots_compress(ends, keys, adrs);
}

// Writes 35 nodes, each the chain value after as many steps as its digit says. For digit 5 the
// signer takes 5 steps and the verifier the remaining 10.
void wots_sign(const Node& message, Keys& keys, Address adrs, std::uint8_t* out) {
  const auto digits = wots_digits(message);
  for (std::uint32_t i = 0; i < kLen; ++i) {
    Node sk = wots_secret(i, keys, adrs);
    adrs.set_chain(i);
    const Node sig = chain(sk, 0, digits[i], keys, adrs);
    secure_wipe(sk.data(), sk.size());
    std::copy(sig.begin(), sig.end(), out + i * kN);
  }
}

// Nothing is rejected here: a wrong signature or message simply yields another key, which shows up
// later as a different root.
Node wots_public_key_from_signature(const std::uint8_t* sig, const Node& message, Keys& keys,
                                    Address adrs) {
  const auto digits = wots_digits(message);
  std::array<Node, kLen> ends;
  for (std::uint32_t i = 0; i < kLen; ++i) {
    Node x;
    std::copy_n(sig + i * kN, kN, x.begin());
    adrs.set_chain(i);
    ends[i] = chain(x, digits[i], std::uint32_t(kW - 1) - digits[i], keys, adrs);
  }
  return wots_compress(ends, keys, adrs);
}

// Node i at height z of the XMSS tree named by adrs (layer and tree set).
Node xmss_node(std::uint32_t i, std::uint32_t z, Keys& keys, Address& adrs) {
  // Node i at height z covers leaves i * 2^z up to (i + 1) * 2^z - 1; node 1 at height 2 has
  // children 2 and 3 and covers leaves 4 to 7. Nothing is cached, so each call recomputes all 2^z
  // WOTS+ keys below the node.
  if (z == 0) {
    adrs.set_type_and_clear(kWotsHash);
    adrs.set_key_pair(i);
    return wots_public_key(keys, adrs);
  }
  const Node left = xmss_node(2 * i, z - 1, keys, adrs);
  const Node right = xmss_node(2 * i + 1, z - 1, keys, adrs);
  // The recursion left the address describing the right child, so it is filled in again here. The
  // type goes first because setting it clears the other words.
  adrs.set_type_and_clear(kTree);
  adrs.set_tree_height(z);
  adrs.set_tree_index(i);
  return keys.hash(adrs, left, right);
}

// Writes the WOTS+ signature followed by nine sibling nodes, lowest first. For leaf 5 the first
// siblings are node 4 at height 0, node 3 at height 1 and node 0 at height 2.
void xmss_sign(const Node& message, std::uint32_t leaf, Keys& keys, Address& adrs,
               std::uint8_t* out) {
  std::uint8_t* auth = out + kLen * kN;
  for (std::uint32_t j = 0; j < kHp; ++j) {
    const Node sibling = xmss_node((leaf >> j) ^ 1u, j, keys, adrs);
    std::copy(sibling.begin(), sibling.end(), auth + j * kN);
  }
  // xmss_node has overwritten the type and key pair, so they must be set after the authentication
  // path is built.
  adrs.set_type_and_clear(kWotsHash);
  adrs.set_key_pair(leaf);
  wots_sign(message, keys, adrs, out);
}

// Walks from leaf to root with the authentication path.
Node climb(Node node, std::uint32_t index, const std::uint8_t* auth, std::size_t height, Keys& keys,
           Address& adrs) {
  // The caller must have put the starting node's index in the address. The parity of index at each
  // level tells whether the node is a left or right child. In FORS the address index also carries
  // the tree's offset, which is even at every level climbed, so both agree on parity: tree 1, leaf
  // 5 goes 4101, 2050, 1025, 512.
  for (std::uint32_t k = 0; k < height; ++k) {
    Node sibling;
    std::copy_n(auth + k * kN, kN, sibling.begin());
    adrs.set_tree_height(k + 1);
    if (((index >> k) & 1u) == 0) {
      adrs.set_tree_index(adrs.tree_index() / 2);
      node = keys.hash(adrs, node, sibling);
    } else {
      adrs.set_tree_index((adrs.tree_index() - 1) / 2);
      node = keys.hash(adrs, sibling, node);
    }
  }
  return node;
}

Node xmss_root_from_signature(std::uint32_t leaf, const std::uint8_t* sig, const Node& message,
                              Keys& keys, Address& adrs) {
  adrs.set_type_and_clear(kWotsHash);
  adrs.set_key_pair(leaf);
  const Node node = wots_public_key_from_signature(sig, message, keys, adrs);
  // The switch from WOTS+ to tree hashing clears the words, so the leaf index is set afterwards as
  // the starting point that climb halves.
  adrs.set_type_and_clear(kTree);
  adrs.set_tree_index(leaf);
  return climb(node, leaf, sig + kLen * kN, kHp, keys, adrs);
}

// Each layer signs the root of the tree below it, and layer 0 signs the FORS public key. These
// values are fixed by the seeds and the position, so a WOTS+ key that is used again signs the same
// node again.
void ht_sign(const Node& message, std::uint64_t tree, std::uint32_t leaf, Keys& keys,
             std::uint8_t* out) {
  Address adrs;
  adrs.set_tree(tree);
  xmss_sign(message, leaf, keys, adrs, out);
  // Recomputing the root from the fresh signature needs one leaf and nine hashes instead of
  // building the whole tree.
  Node root = xmss_root_from_signature(leaf, out, message, keys, adrs);
  for (std::uint32_t j = 1; j < kD; ++j) {
    // The low 9 bits of the tree index select the leaf one layer up and the rest select its tree:
    // tree 1025 becomes leaf 1 of tree 2. Six such shifts use up all 54 bits, so the top layer has
    // only tree 0.
    leaf = std::uint32_t(tree & ((1u << kHp) - 1));
    tree >>= kHp;
    adrs.set_layer(j);
    adrs.set_tree(tree);
    std::uint8_t* layer_sig = out + j * kXmssSigSize;
    xmss_sign(root, leaf, keys, adrs, layer_sig);
    if (j + 1 < kD) root = xmss_root_from_signature(leaf, layer_sig, root, keys, adrs);
  }
}

// Each recovered root is the message for the next layer, so an error at one level carries upwards
// and the single comparison at the end decides.
bool ht_verify(const Node& message, const std::uint8_t* sig, std::uint64_t tree, std::uint32_t leaf,
               Keys& keys, ByteView pk_root) {
  Address adrs;
  adrs.set_tree(tree);
  Node node = xmss_root_from_signature(leaf, sig, message, keys, adrs);
  for (std::uint32_t j = 1; j < kD; ++j) {
    leaf = std::uint32_t(tree & ((1u << kHp) - 1));
    tree >>= kHp;
    adrs.set_layer(j);
    adrs.set_tree(tree);
    node = xmss_root_from_signature(leaf, sig + j * kXmssSigSize, node, keys, adrs);
  }
  return std::equal(node.begin(), node.end(), pk_root.begin(), pk_root.end());
}

// The index runs across the whole forest, so equal positions in different FORS trees still get
// different secrets.
Node fors_secret(std::uint32_t index, Keys& keys, const Address& adrs) {
  Address sk_adrs = adrs;
  sk_adrs.set_type_and_clear(kForsPrf);
  sk_adrs.set_key_pair(adrs.key_pair());
  sk_adrs.set_tree_index(index);
  return keys.hash(sk_adrs, keys.sk_seed);
}

// Indices count across all 14 trees, making the root of tree t node t at height 12. Unlike
// xmss_node, this never sets the type: leaves and inner nodes share kForsTree, and setting it
// would erase the key pair the caller stored.
Node fors_node(std::uint32_t i, std::uint32_t z, Keys& keys, Address& adrs) {
  if (z == 0) {
    Node sk = fors_secret(i, keys, adrs);
    adrs.set_tree_height(0);
    adrs.set_tree_index(i);
    const Node leaf = keys.hash(adrs, sk);
    secure_wipe(sk.data(), sk.size());
    return leaf;
  }
  const Node left = fors_node(2 * i, z - 1, keys, adrs);
  const Node right = fors_node(2 * i + 1, z - 1, keys, adrs);
  adrs.set_tree_height(z);
  adrs.set_tree_index(i);
  return keys.hash(adrs, left, right);
}

void fors_sign(const std::uint8_t* md, Keys& keys, Address& adrs, std::uint8_t* out) {
  const auto indices = base_2b<kK>(md, kA);
  for (std::uint32_t i = 0; i < kK; ++i) {
    std::uint8_t* tree_sig = out + i * (1 + kA) * kN;
    Node sk = fors_secret((i << kA) + indices[i], keys, adrs);
    std::copy(sk.begin(), sk.end(), tree_sig);
    secure_wipe(sk.data(), sk.size());
    for (std::uint32_t j = 0; j < kA; ++j) {
      const std::uint32_t sibling = (indices[i] >> j) ^ 1u;
      // Tree i starts at node i * 2^(12 - j) on height j. For tree 2, index 41 and height 3, the
      // path node is 5, its sibling 4, and the node requested is 1024 + 4 = 1028.
      const Node node = fors_node((i << (kA - j)) + sibling, j, keys, adrs);
      std::copy(node.begin(), node.end(), tree_sig + (1 + j) * kN);
    }
  }
}

// Hashes each revealed secret to its leaf, climbs to the root and compresses the 14 roots. Signer
// and verifier both use it, so they arrive at the same value for the hypertree to sign or check.
Node fors_public_key_from_signature(const std::uint8_t* sig, const std::uint8_t* md, Keys& keys,
                                    Address& adrs) {
  const auto indices = base_2b<kK>(md, kA);
  std::array<Node, kK> roots;
  for (std::uint32_t i = 0; i < kK; ++i) {
    const std::uint8_t* tree_sig = sig + i * (1 + kA) * kN;
    Node sk;
    std::copy_n(tree_sig, kN, sk.begin());
    adrs.set_tree_height(0);
    adrs.set_tree_index((i << kA) + indices[i]);
    const Node leaf = keys.hash(adrs, sk);
    roots[i] = climb(leaf, indices[i], tree_sig + kN, kA, keys, adrs);
  }
  Address pk_adrs = adrs;
  pk_adrs.set_type_and_clear(kForsRoots);
  pk_adrs.set_key_pair(adrs.key_pair());
  return keys.hash(pk_adrs, ByteView(roots[0].data(), kK * kN));
}

// Splits the message digest into the FORS message, the hypertree tree index (54 bits) and the
// leaf index (9 bits).
struct DigestParts {
  // Points into the array given to split_digest, so that digest must outlive this struct.
  const std::uint8_t* md;
  std::uint64_t tree;
  std::uint32_t leaf;
};

DigestParts split_digest(const std::array<std::uint8_t, kM>& digest) {
  constexpr std::size_t kMdBytes = (kK * kA + 7) / 8;              // 21
  constexpr std::size_t kTreeBytes = (kH - kH / kD + 7) / 8;       // 7
  constexpr std::size_t kLeafBytes = (kH / kD + 7) / 8;            // 2
  static_assert(kMdBytes + kTreeBytes + kLeafBytes == kM);
  std::uint64_t tree = 0;
  for (std::size_t i = 0; i < kTreeBytes; ++i) tree = (tree << 8) | digest[kMdBytes + i];
  std::uint32_t leaf = 0;
  for (std::size_t i = 0; i < kLeafBytes; ++i) leaf = (leaf << 8) | digest[kMdBytes + kTreeBytes + i];
  // The 7 and 2 bytes read hold 56 and 16 bits, so the surplus high bits are dropped. Leaf bytes
  // FF 03 become 0xFF03 & 0x1FF = 259.
  return {digest.data(), tree & ((std::uint64_t(1) << (kH - kH / kD)) - 1),
          leaf & ((1u << (kH / kD)) - 1)};
}

// 0x00 || len(context) || context, the domain prefix of the pure form.
Bytes message_prefix(ByteView context) {
  // Callers must limit the context to 255 bytes first, because a length of 256 would be stored as
  // 0. The length byte keeps context "ab" with message "c" distinct from "a" with "bc".
  Bytes prefix(2 + context.size());
  prefix[0] = 0x00;
  prefix[1] = std::uint8_t(context.size());
  std::copy(context.begin(), context.end(), prefix.begin() + 2);
  return prefix;
}

void require_seed(ByteView seed, const char* name) {
  if (seed.size() != kSeedSize) {
    std::fprintf(stderr, "SLH-DSA keygen: %s must be %zu bytes\n", name, kSeedSize);
    std::abort();
  }
}

}  // namespace

KeyPair keygen(ByteView sk_seed, ByteView sk_prf, ByteView pk_seed) {
  require_seed(sk_seed, "SK.seed");
  require_seed(sk_prf, "SK.prf");
  require_seed(pk_seed, "PK.seed");
  TweakableHash hash(pk_seed);
  Keys keys{sk_seed, hash};
  Address adrs;
  // The public root belongs to the one tree on the top layer, the same address ht_sign reaches in
  // its last round. Only its 512 leaves are computed here; lower trees are derived when signing.
  adrs.set_layer(kD - 1);
  const Node root = xmss_node(0, kHp, keys, adrs);

  KeyPair pair{Bytes(kPublicKeySize), SecretBytes(kSecretKeySize)};
  std::copy(pk_seed.begin(), pk_seed.end(), pair.public_key.begin());
  std::copy(root.begin(), root.end(), pair.public_key.begin() + kN);
  std::uint8_t* sk = pair.secret_key.data();
  std::copy(sk_seed.begin(), sk_seed.end(), sk);
  std::copy(sk_prf.begin(), sk_prf.end(), sk + kN);
  // The trailing copy of the public key lets sign work from the secret key alone.
  std::copy(pair.public_key.begin(), pair.public_key.end(), sk + 2 * kN);
  return pair;
}

Result<Bytes> sign(ByteView secret_key, ByteView message, ByteView context, ByteView addrnd) {
  if (secret_key.size() != kSecretKeySize) {
    return fail("SLH-DSA secret key must be {} bytes, got {}", kSecretKeySize, secret_key.size());
  }
  if (context.size() > 255) return fail("SLH-DSA context must be at most 255 bytes");
  if (!addrnd.empty() && addrnd.size() != kN) {
    return fail("SLH-DSA signing randomness must be {} bytes, got {}", kN, addrnd.size());
  }
  const ByteView sk_seed = secret_key.subspan(0, kN);
  const ByteView sk_prf = secret_key.subspan(kN, kN);
  const ByteView pk_seed = secret_key.subspan(2 * kN, kN);
  const ByteView pk_root = secret_key.subspan(3 * kN, kN);
  const Bytes prefix = message_prefix(context);

  Bytes sig(kSigSize);
  // The randomizer depends on the message and is stored at the front of the signature, where
  // verify reads it back to compute the same digest.
  const Node r = prf_msg(sk_prf, addrnd.empty() ? pk_seed : addrnd, prefix, message);
  std::copy(r.begin(), r.end(), sig.begin());
  const auto digest = h_msg(r, pk_seed, pk_root, prefix, message);
  const DigestParts parts = split_digest(digest);

  TweakableHash hash(pk_seed);
  Keys keys{sk_seed, hash};
  Address adrs;
  adrs.set_tree(parts.tree);
  // The type must be set before the key pair, which it would otherwise zero. The layer stays 0.
  adrs.set_type_and_clear(kForsTree);
  adrs.set_key_pair(parts.leaf);
  std::uint8_t* fors_sig = sig.data() + kN;
  fors_sign(parts.md, keys, adrs, fors_sig);
  const Node fors_pk = fors_public_key_from_signature(fors_sig, parts.md, keys, adrs);
  ht_sign(fors_pk, parts.tree, parts.leaf, keys, fors_sig + kForsSigSize);
  return sig;
}

bool verify(ByteView public_key, ByteView message, ByteView signature, ByteView context) {
  // The subspans and pointer offsets below rely on these exact sizes, so they are checked before
  // anything is read.
  if (public_key.size() != kPublicKeySize || signature.size() != kSignatureSize ||
      context.size() > 255) {
    return false;
  }
  const ByteView pk_seed = public_key.subspan(0, kN);
  const ByteView pk_root = public_key.subspan(kN, kN);
  const Bytes prefix = message_prefix(context);
  const auto digest = h_msg(signature.subspan(0, kN), pk_seed, pk_root, prefix, message);
  const DigestParts parts = split_digest(digest);

  TweakableHash hash(pk_seed);
  Keys keys{{}, hash};
  Address adrs;
  adrs.set_tree(parts.tree);
  adrs.set_type_and_clear(kForsTree);
  adrs.set_key_pair(parts.leaf);
  const std::uint8_t* fors_sig = signature.data() + kN;
  const Node fors_pk = fors_public_key_from_signature(fors_sig, parts.md, keys, adrs);
  return ht_verify(fors_pk, fors_sig + kForsSigSize, parts.tree, parts.leaf, keys, pk_root);
}

}  // namespace zub::crypto::slhdsa_sha2_128s
