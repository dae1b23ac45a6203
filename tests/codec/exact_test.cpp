// A field of a known size in one step: each codec judges the text by its length, decodes it and
// checks its size, with the caller's words for a wrong length and for text not in the encoding.

#include <gtest/gtest.h>

#include <functional>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/hex.hpp"

namespace zub::codec {
namespace {

TEST(DecodeExact, EveryCodecJudgesLengthThenTextThenSize) {
  using Decoder = std::function<Result<Bytes>(std::string_view, std::size_t, ExactField)>;
  const Decoder hex = hex_decode_exact, b64 = base64_decode_exact, b58 = base58_decode_exact;
  struct Case {
    const char* name;
    Decoder decode;
    std::string text;
    std::size_t n;
    std::string expected;  // the bytes in hex, or the error
  } cases[] = {
      {"hex exact", hex, "0a0b", 2, "0a0b"},
      {"hex short", hex, "0a", 2, "wrong length"},
      {"hex overlong, bad text not looked at", hex, "zz0a0b", 2, "wrong length"},
      {"hex bad digit", hex, "0z0b", 2, "not text: Invalid character 'z' at position 1"},
      {"base64 exact", b64, "AQID", 3, "010203"},
      {"base64 short", b64, "AQI=", 3, "wrong length"},
      {"base64 overlong", b64, "AQIDBA==", 3, "wrong length"},
      {"base64 bad symbol", b64, "AQ!D", 3, "not text: Invalid symbol 33, offset 2."},
      {"base58 exact", b58, "5T", 2, "0102"},
      {"base58 short", b58, "2", 2, "wrong length"},
      {"base58 overlong", b58, std::string(10, 'z'), 2, "wrong length"},
      {"base58 bad character", b58, "0T", 2,
       "not text: provided string contained invalid character '0' at byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.decode(c.text, c.n, {"wrong length", "not text"});
    EXPECT_EQ(got ? hex_encode(*got) : got.error().render(), c.expected);
  }
  // Without words for bad text, the decoder's own error is the whole error.
  auto plain = hex_decode_exact("0z0b", 2, {"wrong length"});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().render(), "Invalid character 'z' at position 1");
}

}  // namespace
}  // namespace zub::codec
