/*
 * Checks standard base64, which requires padding, and the url form, which refuses it, together
 * with their secret variants, size functions and in-place encoder. Decoding is strict: a byte
 * string has one accepted text per alphabet, and refusals are compared by their exact message.
 * Short tables fix the rules, and generated data then carries them over to long texts and to
 * lengths with each remainder modulo 3. That remainder matters throughout, because it decides the
 * padding and how many bits of the last symbol go unused.
 */
#include <gtest/gtest.h>

#include "codec/base64.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zub::codec {
namespace {

// RFC 4648 section 10.
TEST(Base64, Rfc4648Vectors) {
  struct Case {
    std::string_view plain, standard, url;
  };
  // The rows step through the remainders: one byte left over gives two symbols, two bytes give
  // three, and none gives a full group of four. The standard form fills the group with "=", the
  // url form stops short.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64_encode(as_bytes(c.plain)), c.standard);
    EXPECT_EQ(base64url_encode(as_bytes(c.plain)), c.url);
    // Callers size buffers from these functions, as the in-place test below does, so they must
    // match the real output length exactly.
    EXPECT_EQ(base64_encoded_size(c.plain.size()), c.standard.size());
    EXPECT_EQ(base64url_encoded_size(c.plain.size()), c.url.size());
    auto s = base64_decode(c.standard);
    ASSERT_TRUE(s) << s.error().render();
    EXPECT_EQ(as_text(*s), c.plain);
    auto u = base64url_decode(c.url);
    ASSERT_TRUE(u) << u.error().render();
    EXPECT_EQ(as_text(*u), c.plain);
  }
}

TEST(Base64, AlphabetsDiffer) {
  // These 24 bits split into 62, 63, 62, 63, the only two values whose symbols differ between the
  // alphabets.
  const Bytes b{0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64_encode(b), "+/+/");
  EXPECT_EQ(base64url_encode(b), "-_-_");
  EXPECT_FALSE(base64_decode("-_-_"));
  EXPECT_FALSE(base64url_decode("+/+/"));
}

TEST(Base64, StandardRefusesNonCanonicalText) {
  struct Case {
    std::string_view text, error;
  };
  // The numbers in the messages are byte codes, and offsets count from zero. In "Zh==" the "h"
  // stands for 33, binary 100001; one byte uses only its top two bits, so the trailing 1 makes it
  // invalid where "g" (32) passes. A lone symbol after the full groups holds 6 bits, less than a
  // byte, hence the length errors. A bad symbol is named before the length: "Zm9v\n" also has 5
  // characters but reports the newline.
  const Case cases[] = {
      {"Zg", "Invalid padding"},                  // padding missing
      {"Zg=", "Invalid padding"},                 // padding short
      {"Zg===", "Invalid padding"},               // padding extra
      {"Zm9v====", "Invalid padding"},
      {"====", "Invalid padding"},
      {"Zm8=Zm8=", "Invalid symbol 61, offset 3."},  // padding inside
      {"Zh==", "Invalid last symbol 104, offset 1."}, // unused bits set
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Z===", "Invalid input length: 4"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {" Zm9v", "Invalid symbol 32, offset 0."},
      {"Zm9-", "Invalid symbol 45, offset 3."},
      {"Zm9\xc3\xa9", "Invalid symbol 195, offset 3."},
  };
  for (const Case& c : cases) {
    auto r = base64_decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().render(), c.error) << c.text;
    EXPECT_FALSE(base64_decode_secret(c.text));
  }
}

TEST(Base64, UrlRefusesPaddingAndNonCanonicalText) {
  struct Case {
    std::string_view text, error;
  };
  // Padding is refused even where it would complete the group correctly, as in "Zg==". The
  // unused-bit and length rules are the same as for the standard alphabet.
  const Case cases[] = {
      {"Zg==", "Invalid padding"},
      {"Zm8=", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"Zh", "Invalid last symbol 104, offset 1."},
      {"Zm9", "Invalid last symbol 57, offset 2."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm+v", "Invalid symbol 43, offset 2."},
      {"Zm/v", "Invalid symbol 47, offset 2."},
  };
  for (const Case& c : cases) {
    auto r = base64url_decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().render(), c.error) << c.text;
    EXPECT_FALSE(base64url_decode_secret(c.text));
  }
}

TEST(Base64, KeySizedTexts) {
  Bytes key(32);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string text = base64_encode(key);
  // 32 bytes are ten groups of three plus two bytes: 40 characters, then three symbols and one
  // "=".
  EXPECT_EQ(text.size(), 44u);
  // Without its fill character a 32-byte key text is refused.
  EXPECT_FALSE(base64_decode(text.substr(0, 43)));
  auto secret = base64_decode_secret(text);
  ASSERT_TRUE(secret);
  EXPECT_EQ(Bytes(secret->view().begin(), secret->view().end()), key);
  EXPECT_EQ(base64_encode_secret(key).text(), text);

  // 24 is a multiple of 3, so the text is 24 / 3 * 4 = 32 characters and would need no padding in
  // either form.
  const std::string url = base64url_encode(Bytes(24, 0xff));
  EXPECT_EQ(url.size(), 32u);
  EXPECT_EQ(base64url_encode_secret(Bytes(24, 0xff)).text(), url);
}

TEST(Base64, RoundTripsAllLengthsAndBytes) {
  Bytes data;
  for (int n = 0; n < 300; ++n) {
    const std::string s = base64_encode(data);
    const std::string u = base64url_encode(data);
    auto ds = base64_decode(s);
    auto du = base64url_decode(u);
    ASSERT_TRUE(ds) << n;
    ASSERT_TRUE(du) << n;
    EXPECT_EQ(*ds, data);
    EXPECT_EQ(*du, data);
    // The byte is appended after the checks, so pass n sees exactly n bytes, starting from empty.
    // The factor 131 is odd, so any 256 passes in a row append each byte value once.
    data.push_back(static_cast<std::uint8_t>(n * 131 + 17));
  }
}

// Long texts decode four symbols at a time; a fault anywhere in them is still reported exactly
// as the symbol-by-symbol rules name it.
TEST(Base64, LongTextsReportTheFaultWhereverItIs) {
  Bytes data(301);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  // The lengths leave remainders 0, 2 and 1 modulo 3, so the texts end in no, one and two "="
  // characters.
  for (std::size_t len : {std::size_t{297}, std::size_t{299}, std::size_t{301}}) {
    const std::string good = base64_encode(ByteView(data).first(len));
    const std::size_t symbols = good.find('=') == std::string::npos ? good.size() : good.find('=');
    for (std::size_t at = 0; at < symbols; ++at) {
      // One control character, one symbol of the other alphabet, padding in the wrong place and
      // one byte outside ASCII. The last may be negative as a char, which is why the expected
      // message casts to unsigned char.
      for (char bad : {'\n', '-', '=', '\x80'}) {
        // A "=" in the last symbol's place only lengthens the padding.
        if (bad == '=' && at + 1 == symbols) continue;
        std::string text = good;
        text[at] = bad;
        auto r = base64_decode(text);
        ASSERT_FALSE(r) << len << " " << at;
        EXPECT_EQ(r.error().render(),
                  fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(bad), at))
            << len << " " << at;
        EXPECT_FALSE(base64_decode_secret(text));
      }
    }
    // Unused bits in the last symbol, and a missing or extra "=" after a long text.
    if (len % 3 != 0) {
      std::string text = good;
      const std::size_t last = symbols - 1;
      // "B" is 1 and "C" is 2, so either one sets a bit among the two lowest, which are unused for
      // both padded lengths.
      text[last] = text[last] == 'B' ? 'C' : 'B';
      auto r = base64_decode(text);
      ASSERT_FALSE(r) << len;
      EXPECT_EQ(r.error().render(), fmt::format("Invalid last symbol {}, offset {}.",
                                                static_cast<unsigned char>(text[last]), last));
      EXPECT_EQ(base64_decode(good.substr(0, good.size() - 1)).error().render(), "Invalid padding");
    }
    EXPECT_EQ(base64_decode(good + "=").error().render(), "Invalid padding");
    auto back = base64_decode_secret(good);
    ASSERT_TRUE(back) << len;
    // data holds 301 bytes while the text covers only the first len, so matching contents alone
    // would also accept a result that is too short; the size is compared as well.
    EXPECT_TRUE(std::equal(back->view().begin(), back->view().end(), data.begin()) && back->size() == len);
  }
}

// Encoding in place: the bytes sit at the end of the buffer and their text fills all of it.
TEST(Base64, EncodesInPlaceFromTheEndOfTheBuffer) {
  for (std::size_t n = 0; n < 200; ++n) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 91 + n);
    // "?" is in neither alphabet, so any position the encoder fails to write shows up in the
    // comparison.
    std::string buffer(base64_encoded_size(n), '?');
    // For n = 4 the buffer has 8 characters and the bytes take positions 4 to 7. Placed at the
    // end, input stays ahead of output that grows by four characters for three bytes read; placed
    // at the front, it would be overwritten before it was read.
    std::copy(data.begin(), data.end(), buffer.end() - static_cast<std::ptrdiff_t>(n));
    base64_encode_in_place(buffer, n);
    EXPECT_EQ(buffer, base64_encode(data)) << n;
    std::string direct(base64_encoded_size(n), '?');
    base64_encode_to(data, direct.data());
    EXPECT_EQ(direct, buffer) << n;
  }
}

// Every encoding of up to n bytes fits n, in either alphabet; one character more does not.
TEST(Base64, FitsTheLongestTextOfTheField) {
  for (std::size_t n = 0; n < 40; ++n) {
    const std::string full = base64_encode(Bytes(n, 0xff));
    const std::string url = base64url_encode(Bytes(n, 0xff));
    EXPECT_TRUE(base64_fits(full, n)) << n;
    EXPECT_TRUE(base64_fits(url, n)) << n;
    // The extra character is added to the padded text because that is the longer one: for n = 1 it
    // has 4 characters and the url text only 2, so a longer url text could still fit.
    EXPECT_FALSE(base64_fits(full + "A", n)) << n;
  }
}

}  // namespace
}  // namespace zub::codec
