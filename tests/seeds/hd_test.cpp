/*
 * Derives keys from one fixed seed under two schemes, BIP-32 and SLIP-10 for Ed25519, and compares
 * each level with the published vectors. Every level is checked twice, once as a whole node and
 * once as the private key alone, so the two functions of a scheme must agree. BIP-32 paths go
 * through the text parser first, whose own refusals are tested apart; SLIP-10 paths are given as
 * plain numbers.
 */
#include "seeds/hd.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/hex.hpp"

namespace zub::seeds {
namespace {

std::string hex_of(const SecretBytes& b) { return codec::hex_encode(b); }

// BIP-32 test vector 1 (seed 000102...0f): chain code then private key at each level.
TEST(Bip32, DocumentVectorOne) {
  const auto seed = *codec::hex_decode("000102030405060708090a0b0c0d0e0f");
  struct Case {
    std::string_view path;
    std::string_view chain;
    std::string_view key;
  };
  // Each path adds one level to the one before, so the first failing row shows the level where
  // derivation goes wrong. Plain and hardened steps alternate, and "m/0H/1/2h" uses the other two
  // hardened marks, which must mean the same as the apostrophe.
  const Case cases[] = {
      {"m", "873dff81c02f525623fd1fe5167eac3a55a049de3d314bb42ee227ffed37d508",
       "e8f32e723decf4051aefac8e2c93c9c5b214313817cdb01a1494b917c8436b35"},
      {"m/0'", "47fdacbd0f1097043b78c63c20c34ef4ed9a111d980047ad16282c7ae6236141",
       "edb2e14f9ee77d26dd93b4ecede8d16ed408ce149b6cd80b0715a2d911a0afea"},
      {"m/0'/1", "2a7857631386ba23dacac34180dd1983734e444fdbf774041578e9b6adb37c19",
       "3c6cb8d0f6a264c91ea8b5030fadaa8e538b020f0a387421a12de9319dc93368"},
      {"m/0H/1/2h", "04466b9cc8e161e966409ca52986c584f07e9dc81f735db683c3ff6ec7b1503f",
       "cbce0d719ecf7431d88e6a89fa1483e02e35092af60c042b1df2ff59fa424dca"},
      {"m/0'/1/2'/2", "cfb71883f01676f587d023cc53a35bc7f88f724b1f8c2892ac1275ac822a3edd",
       "0f479245fb19a38a1954c5c7c0ebab2f9bdfd96a17563ef28a6a4b1a2a764ef4"},
      {"m/0'/1/2'/2/1000000000", "c783e67b921d2beb8f6b389cc646d7263b4145701dadd2161548a8b078e65e9e",
       "471b76e389e528d6de6d816857e012c5455051cad6660850e58372a6c3e6e7c8"},
  };
  for (const auto& c : cases) {
    auto path = parse_derivation_path(c.path);
    ASSERT_TRUE(path) << c.path;
    auto node = bip32_derive_node(seed, *path);
    ASSERT_TRUE(node) << c.path;
    // The node is 64 bytes, chain code first. The HMAC output that BIP-32 defines has the key half
    // first, so halves left in that order fail here.
    EXPECT_EQ(hex_of(*node), std::string(c.chain) + std::string(c.key)) << c.path;
    EXPECT_EQ(hex_of(*bip32_derive_private(seed, *path)), c.key) << c.path;
  }
}

TEST(Bip32, PathTextsAndTheirErrors) {
  auto p = parse_derivation_path("m/84'/0'/0'/0/0");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 5u);
  EXPECT_EQ((*p)[0].index, 84u);
  EXPECT_TRUE((*p)[2].hardened);
  EXPECT_FALSE((*p)[4].hardened);
  // An index has 31 bits, so 2147483648, which is 2^31, is the first one too large. A bare "m" is
  // a valid path, but an empty text or an empty level is not.
  for (std::string_view bad : {"", "x/1", "m/", "m//1", "m/1x", "m/-1", "m/2147483648", "m/1/"})
    EXPECT_FALSE(parse_derivation_path(bad)) << bad;
  const auto seed = *codec::hex_decode("000102030405060708090a0b0c0d0e0f");
  // Built by hand to get past the parser, so the derivation's own check is what answers. In a
  // 32-bit child number this value would be the same as hardened child 0, although the level says
  // it is not hardened.
  const PathLevel top_bit[] = {{0x80000000u, false}};
  EXPECT_EQ(bip32_derive_private(seed, top_bit).error().render(),
            "child_number: index 2147483648 has the top bit set");
}

// SLIP-10 Ed25519 test vector 1 (seed 000102...0f).
TEST(Slip10Ed25519, DocumentVectorOne) {
  const auto seed = *codec::hex_decode("000102030405060708090a0b0c0d0e0f");
  struct Case {
    // No hardened flag: SLIP-10 defines only hardened children for Ed25519, so {0, 1} stands for
    // m/0'/1'.
    std::vector<std::uint32_t> path;
    std::string_view chain;
    std::string_view key;
  };
  // The empty path gives the master node. The numbers are those of the BIP-32 table, but every
  // step is hardened here and the curve differs, so no value can be shared between the two tables.
  const Case cases[] = {
      {{},
       "90046a93de5380a72b5e45010748567d5ea02bbf6522f979e05c0d8d8ca9fffb",
       "2b4be7f19ee27bbf30c667b642d5f4aa69fd169872f8fc3059c08ebae2eb19e7"},
      {{0},
       "8b59aa11380b624e81507a27fedda59fea6d0b779a778918a2fd3590e16e9c69",
       "68e0fe46dfb67e368c75379acec591dad19df3cde26e63b93a8e704f1dade7a3"},
      {{0, 1},
       "a320425f77d1b5c2505a6b1b27382b37368ee640e3557c315416801243552f14",
       "b1d0bad404bf35da785a64ca1ac54b2617211d2777696fbffaf208f746ae84f2"},
      {{0, 1, 2},
       "2e69929e00b5ab250f49c3fb1c12f252de4fed2c1db88387094a0f8c4c9ccd6c",
       "92a5b23c0b8a99e37d07df3fb9966917f5d06e02ddbd909c7e184371463e9fc9"},
      {{0, 1, 2, 2},
       "8f6d87f93d750e0efccda017d662a1b31a266e4a6f5993b15f5c1f07f74dd5cc",
       "30d1dc7e5fc04c31219ab25a27ae00b50f6fd66622f6e9c913253d6511d1e662"},
      {{0, 1, 2, 2, 1000000000},
       "68789923a0cac2cd5a29172a475fe9e0fb14cd6adb5ad98a3fa70333e7afa230",
       "8f94d394a8e8fd6b1bc2f3f49f5c47e385281d5c17e65324b0f62483e37e8793"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_of(slip10_ed25519_derive_node(seed, c.path)),
              std::string(c.chain) + std::string(c.key));
    // The key alone must equal the second half of the node above.
    EXPECT_EQ(hex_of(slip10_ed25519_derive(seed, c.path)), c.key);
  }
}

}  // namespace
}  // namespace zub::seeds
