/*
 * Checks bech32 and bech32m texts, the regrouping of bits between bytes and 5-bit symbols, and the
 * segregated-witness addresses built on both. bech32_encode and bech32_decode work on 5-bit
 * values, while the _bytes and _secret functions take or return whole bytes. Decoding finds out
 * which checksum variant a text uses and reports it; whether that variant is acceptable is a
 * separate question, which the address decoder settles from the witness version. The tables
 * compare exact error texts, so they also fix which fault is named when a text has several.
 */
#include <gtest/gtest.h>

#include "codec/bech32.hpp"
#include "codec/hex.hpp"

namespace zub::codec {
namespace {

// BIP-173 and BIP-350 test vectors: valid texts of each variant.
TEST(Bech32, ValidChecksums) {
  struct Case {
    std::string_view text;
    Bech32Variant variant;
  };
  // The separator is the last "1" in the text, since the prefix may contain that digit: the text
  // starting "11q" has the prefix "1". An 83-character prefix with the separator and six checksum
  // characters reaches the default limit of 90. "A12UEL5L" is the smallest shape, a one-letter
  // prefix with no data.
  const Case cases[] = {
      {"A12UEL5L", Bech32Variant::bech32},
      {"a12uel5l", Bech32Variant::bech32},
      {"an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
       Bech32Variant::bech32},
      {"abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw", Bech32Variant::bech32},
      {"11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
       Bech32Variant::bech32},
      {"split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w", Bech32Variant::bech32},
      {"?1ezyfcl", Bech32Variant::bech32},
      {"A1LQFN3A", Bech32Variant::bech32m},
      {"a1lqfn3a", Bech32Variant::bech32m},
      {"an83characterlonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11sg7hg6",
       Bech32Variant::bech32m},
      {"abcdef1l7aum6echk45nj3s0wdvt2fg8x9yrzpqzd3ryx", Bech32Variant::bech32m},
      {"11llllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllludsr8",
       Bech32Variant::bech32m},
      {"split1checkupstagehandshakeupstreamerranterredcaperredlc445v", Bech32Variant::bech32m},
      {"?1v759aa", Bech32Variant::bech32m},
  };
  for (const Case& c : cases) {
    auto d = bech32_decode(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().render();
    // Variants differ only in the checksum, so the decoder has to recognise the variant from the
    // text alone.
    EXPECT_EQ(d->variant, c.variant) << c.text;
    // Re-encoding gives the lower-case form of the text.
    auto again = bech32_encode(d->hrp, d->data, d->variant);
    ASSERT_TRUE(again) << again.error().render();
    std::string lower(c.text);
    // The cast matters because std::tolower is undefined for a negative value other than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(*again, lower);
  }
}

TEST(Bech32, InvalidTexts) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  using namespace std::string_view_literals;
  // Literals are split after a hex escape because the escape would otherwise swallow the following
  // digits: "\x201" is one escape, not a space and a "1". Positions are zero-based over the whole
  // text, prefix included, so in "lt1igcx5c0" the "i" is at 3. That text also shows that a
  // character outside the data alphabet is reported rather than the checksum.
  const Case cases[] = {
      {"\x20" "1nwldj5", "invalid bech32 character code 32 at position 0"},
      {"\x7f" "1axkwrx", "invalid bech32 character code 127 at position 0"},
      {"\x80" "1eym55h", "invalid bech32 character code 128 at position 0"},
      {"an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx",
       "bech32 text too long: 91 characters, maximum 90"},
      {"pzry9x0s0muk", "bech32 separator '1' missing"},
      {"1pzry9x0s0muk", "bech32 human-readable part is empty"},
      {"x1b4n0q5v", "invalid bech32 data character 'b' at position 2"},
      {"li1dgmt3", "bech32 data part is shorter than the 6-character checksum"},
      {"de1lg7wt\xff", "invalid bech32 character code 255 at position 8"},
      {"A1G7SGD8", "invalid bech32 checksum"},  // checksum over the upper-case form
      {"10a06t8", "bech32 human-readable part is empty"},
      {"1qzzfhee", "bech32 human-readable part is empty"},
      {"\x20" "1xj0phk", "invalid bech32 character code 32 at position 0"},
      {"\x7f" "1g6xzxy", "invalid bech32 character code 127 at position 0"},
      {"\x80" "1vctc34", "invalid bech32 character code 128 at position 0"},
      {"an84characterslonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11d6pts4",
       "bech32 text too long: 91 characters, maximum 90"},
      {"qyrz8wqd2c9m", "bech32 separator '1' missing"},
      {"1qyrz8wqd2c9m", "bech32 human-readable part is empty"},
      {"y1b0jsk6g", "invalid bech32 data character 'b' at position 2"},
      {"lt1igcx5c0", "invalid bech32 data character 'i' at position 3"},
      {"in1muywd", "bech32 data part is shorter than the 6-character checksum"},
      {"mm1crxm3i", "invalid bech32 data character 'i' at position 8"},
      {"au1s5cgom", "invalid bech32 data character 'o' at position 7"},
      {"M1VUXWEZ", "invalid bech32 checksum"},
      {"16plkw9", "bech32 human-readable part is empty"},
      {"1p2gdwpf", "bech32 human-readable part is empty"},
      {"a12UEL5L", "mixed-case bech32 text"},
      {"abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxx", "invalid bech32 checksum"},
      {""sv, "bech32 separator '1' missing"},
  };
  for (const Case& c : cases) {
    auto d = bech32_decode(c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().render(), c.error) << c.text;
  }
}

TEST(Bech32, LengthLimitIsAParameter) {
  const Bytes payload(600, 0xa5);
  auto too_long = bech32_encode_bytes("zub", payload, Bech32Variant::bech32m);
  ASSERT_FALSE(too_long);
  auto text = bech32_encode_bytes("zub", payload, Bech32Variant::bech32m, 1023);
  ASSERT_TRUE(text) << text.error().render();
  // 600 bytes are 4800 bits, or 960 symbols of 5 bits, with none left over; prefix, separator and
  // checksum bring the text to 970 characters.
  EXPECT_EQ(text->size(), 3 + 1 + 960 + 6u);
  // The text is valid, but the default limit applies when none is passed, so whoever writes long
  // texts must give the reader the larger limit too.
  EXPECT_FALSE(bech32_decode(*text));
  auto d = bech32_decode_bytes(*text, 1023);
  ASSERT_TRUE(d) << d.error().render();
  EXPECT_EQ(Bytes(d->data.view().begin(), d->data.view().end()), payload);
}

TEST(Bech32, RecoveryKeyShape) {
  // Version byte 1 and a 32-byte secret under a 6-letter prefix: 66 characters.
  SecretBytes payload(33);
  payload[0] = 1;
  auto text = bech32_encode_secret("zubwlt", payload, Bech32Variant::bech32m);
  ASSERT_TRUE(text) << text.error().render();
  // 33 bytes are 264 bits, which need 53 symbols with one padding bit: 6 + 1 + 53 + 6 = 66, within
  // the default limit.
  EXPECT_EQ(text->size(), 66u);
  EXPECT_EQ(text->text().substr(0, 7), "zubwlt1");
  auto d = bech32_decode_bytes(text->text());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->hrp, "zubwlt");
  EXPECT_EQ(d->variant, Bech32Variant::bech32m);
  EXPECT_EQ(hex_encode(d->data.view()), hex_encode(payload.view()));
  // Upper case reads the same.
  std::string upper(text->text());
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto du = bech32_decode_bytes(upper);
  ASSERT_TRUE(du);
  // The prefix comes back in lower case whatever the case of the text, so callers can compare it
  // directly.
  EXPECT_EQ(du->hrp, "zubwlt");
  // The same payload under the older checksum is still read, and reported as such.
  auto old = bech32_encode_bytes("zubwlt", payload, Bech32Variant::bech32);
  ASSERT_TRUE(old);
  auto dold = bech32_decode_bytes(*old);
  ASSERT_TRUE(dold);
  EXPECT_EQ(dold->variant, Bech32Variant::bech32);
}

TEST(Bech32, EncoderRefusals) {
  EXPECT_EQ(bech32_encode("", {}, Bech32Variant::bech32).error().render(),
            "bech32 human-readable part is empty");
  EXPECT_EQ(bech32_encode("aB", {}, Bech32Variant::bech32).error().render(), "mixed-case bech32 text");
  EXPECT_EQ(bech32_encode("a b", {}, Bech32Variant::bech32).error().render(),
            "invalid bech32 character code 32 at position 1");
  // 83 is what the 90-character limit leaves after the separator and the six checksum characters.
  EXPECT_EQ(bech32_encode(std::string(84, 'a'), {}, Bech32Variant::bech32).error().render(),
            "bech32 human-readable part is longer than 83 characters");
  // This encoder expects values already regrouped to 5 bits, so 31 is the largest allowed; raw
  // bytes have to go through bech32_encode_bytes.
  const Bytes bad{1, 32};
  EXPECT_EQ(bech32_encode("a", bad, Bech32Variant::bech32).error().render(),
            "invalid 5-bit value 32 at position 1");
  // An upper-case prefix is written in lower case.
  EXPECT_EQ(bech32_encode("A", {}, Bech32Variant::bech32).value(), "a12uel5l");
}

TEST(ConvertBits, PaddingRules) {
  // 0xff splits into 11111 and 111; padding fills the second group with two zeros, giving 11100,
  // which is 28.
  EXPECT_EQ(convert_bits(Bytes{0xff}, 8, 5, true).value(), (Bytes{31, 28}));
  EXPECT_EQ(convert_bits(Bytes{31, 28}, 5, 8, false).value(), (Bytes{0xff}));
  // Going back, 10 bits hold one byte and two spare bits. 29 is 11101, so the spare bits are 01
  // and not the zeros an encoder writes.
  EXPECT_EQ(convert_bits(Bytes{31, 29}, 5, 8, false).error().render(),
            "non-zero padding bits in 5-bit data");
  // 15 bits hold one byte with 7 left over. Five or more spare bits mean a whole symbol that
  // carries nothing, which is refused even when it is zero.
  EXPECT_EQ(convert_bits(Bytes{31, 28, 0}, 5, 8, false).error().render(),
            "too many padding bits in 5-bit data");
  EXPECT_EQ(convert_bits(Bytes{32}, 5, 8, true).error().render(), "invalid 5-bit value 32 at position 0");
  EXPECT_TRUE(convert_bits({}, 5, 8, false).value().empty());
  // A group width of zero is refused as an argument error, whatever the data.
  EXPECT_FALSE(convert_bits(Bytes{1}, 0, 8, true));
}

// BIP-173 / BIP-350 segregated-witness address vectors (scriptPubKey form: version opcode,
// program length, program).
TEST(SegwitAddress, ValidVectors) {
  struct Case {
    std::string_view hrp, address, script_hex;
  };
  // The first data symbol is the version and stands outside the 5-to-8 regrouping; the program
  // follows it. In "BC1SW50QGDZ25J" the "S" is 16, which gives opcode 0x60, then length 2 and the
  // program 751e.
  const Case cases[] = {
      {"bc", "BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", "0014751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"tb", "tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7",
       "00201863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262"},
      {"bc", "bc1pw508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7kt5nd6y",
       "5128751e76e8199196d454941c45d1b3a323f1433bd6751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"bc", "BC1SW50QGDZ25J", "6002751e"},
      {"bc", "bc1zw508d6qejxtdg4y5r3zarvaryvaxxpcs", "5210751e76e8199196d454941c45d1b3a323"},
      {"tb", "tb1qqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesrxh6hy",
       "0020000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"},
      {"tb", "tb1pqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesf3hn0c",
       "5120000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"},
      {"bc", "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0",
       "512079be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"},
  };
  for (const Case& c : cases) {
    auto d = segwit_address_decode(c.hrp, c.address);
    ASSERT_TRUE(d) << c.address << ": " << d.error().render();
    // Version 0 has opcode 0x00, while versions 1 to 16 map to 0x51 to 0x60, so adding 0x50 would
    // be wrong for version 0.
    const unsigned opcode = d->version == 0 ? 0 : 0x50 + d->version;
    Bytes script{static_cast<std::uint8_t>(opcode), static_cast<std::uint8_t>(d->program.size())};
    script.insert(script.end(), d->program.begin(), d->program.end());
    EXPECT_EQ(hex_encode(script), c.script_hex);
    // No checksum variant is passed, so the encoder must derive it from the version: bech32 for 0
    // and bech32m for the others.
    auto again = segwit_address_encode(c.hrp, d->version, d->program);
    ASSERT_TRUE(again);
    std::string lower(c.address);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(*again, lower);
  }
}

TEST(SegwitAddress, InvalidVectors) {
  struct Case {
    std::string_view address, error;
  };
  // Version 0 must carry bech32 and later versions bech32m, so a checksum that is valid for the
  // wrong variant is still refused. A program has 2 to 40 bytes, hence the errors for 1 and 41; 16
  // bytes pass for version 2 in the table above but not for version 0. In "BC13..." the "3" stands
  // for 17, one past the last version. "bc1gmk9yu" has only checksum characters after the
  // separator, so there is no version to read.
  const Case cases[] = {
      {"tc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq5zuyut",
       "unexpected address prefix \"tc\", expected \"tb\""},
      {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqh2y7hd",
       "witness version 1 requires the bech32m checksum"},
      {"tb1z0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqglt7rf",
       "witness version 2 requires the bech32m checksum"},
      {"BC1S0XLXVLHEMJA6C4DQV22UAPCTQUPFHLXM9H8Z3K2E72Q4K9HCZ7VQ54WELL",
       "witness version 16 requires the bech32m checksum"},
      {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kemeawh",
       "witness version 0 requires the bech32 checksum"},
      {"tb1q0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq24jc47",
       "witness version 0 requires the bech32 checksum"},
      {"bc1p38j9r5y49hruaue7wxjce0updqjuyyx0kh56v8s25huc6995vvpql3jow4",
       "invalid bech32 data character 'o' at position 59"},
      {"BC130XLXVLHEMJA6C4DQV22UAPCTQUPFHLXM9H8Z3K2E72Q4K9HCZ7VQ7ZWS8R",
       "invalid witness version 17"},
      {"bc1pw5dgrnzv",
       "invalid witness program length 1"},
      {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7v8n0nx0muaewav253zgeav",
       "invalid witness program length 41"},
      {"BC1QR508D6QEJXTDG4Y5R3ZARVARYV98GJ9P",
       "invalid witness program length 16 for version 0"},
      {"tb1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq47Zagq",
       "mixed-case bech32 text"},
      {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7v07qwwzcrf",
       "too many padding bits in 5-bit data"},
      {"tb1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vpggkg4j",
       "non-zero padding bits in 5-bit data"},
      {"bc1gmk9yu",
       "empty witness data"},
  };
  for (const Case& c : cases) {
    // The expected prefix is lower case even for upper-case addresses. Texts that do not start
    // with "bc" or "BC" are decoded as "tb", which is what makes the "tc" row a prefix mismatch.
    const std::string_view hrp = c.address.substr(0, 2) == "bc" || c.address.substr(0, 2) == "BC" ? "bc" : "tb";
    auto d = segwit_address_decode(hrp, c.address);
    ASSERT_FALSE(d) << c.address;
    EXPECT_EQ(d.error().render(), c.error) << c.address;
  }
}

}  // namespace
}  // namespace zub::codec
