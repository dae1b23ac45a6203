/*
 * Checks argon2id against the RFC 9106 example, two larger parameter sets, and parameters the
 * library must refuse. The four numbers in each parameter list are memory in KiB, passes, lanes
 * and tag length in bytes.
 */
#include <gtest/gtest.h>

#include "crypto/argon2.hpp"
#include "crypto/wrappers/hex_helpers.hpp"

namespace zub::crypto {
namespace {

using testing::hex;
using testing::repeat;

TEST(Argon2id, Rfc9106WithSecretAndAssociatedData) {
  auto tag = argon2id(repeat(0x01, 32), repeat(0x02, 16), {32, 3, 4, 32}, repeat(0x03, 8),
                      repeat(0x04, 12));
  ASSERT_TRUE(tag.has_value()) << tag.error().render();
  EXPECT_EQ(hex(*tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// The two parameter sets the vaults use, against an independent implementation.
TEST(Argon2id, VaultParameterSets) {
  const std::string password = "correct horse battery staple";
  const std::string salt = "0123456789abcdef";
  struct Case {
    Argon2idParams params;
    const char* tag;
  };
  // Both sets use 64 MiB. Passes and lanes are equal in the first (4 and 4), so only the second (3
  // and 1) would show the two being swapped.
  const Case cases[] = {
      {{65536, 4, 4, 32}, "e74e0d999742429d8f34601903982adef875af0713fe954b5d61c370995fd7cc"},
      {{65536, 3, 1, 32}, "94c86f541abdb3d9aabfea59aa03963549483e9c0b1a79336e76b54cee6c917e"},
  };
  for (const auto& c : cases) {
    auto tag = argon2id(as_bytes(password), as_bytes(salt), c.params);
    ASSERT_TRUE(tag.has_value()) << tag.error().render();
    EXPECT_EQ(hex(*tag), c.tag);
  }
}

TEST(Argon2id, ParameterErrorsCarryTheLibraryText) {
  // Each call breaks one limit: 4 KiB is below the 8 needed per lane, "short" has 5 of at least 8
  // salt bytes, 0 passes is below 1, and a 3-byte tag is below 4.
  EXPECT_EQ(argon2id(as_bytes("pw"), as_bytes("0123456789abcdef"), {4, 1, 1, 32}).error().render(),
            "Memory cost is too small");
  EXPECT_EQ(argon2id(as_bytes("pw"), as_bytes("short"), {64, 1, 1, 32}).error().render(),
            "Salt is too short");
  EXPECT_EQ(argon2id(as_bytes("pw"), as_bytes("0123456789abcdef"), {64, 0, 1, 32}).error().render(),
            "Time cost is too small");
  EXPECT_EQ(argon2id(as_bytes("pw"), as_bytes("0123456789abcdef"), {64, 1, 1, 3}).error().render(),
            "Output is too short");
}

}  // namespace
}  // namespace zub::crypto
