/*
 * Checks which bytes each percent-encode set escapes, then the encoder, the lenient and strict
 * decoders, and the form variant that writes a blank as "+". The set table comes first because the
 * later expectations follow from it: "?" is escaped under path but not under query. A last test
 * sends all 256 byte values through encoding and back.
 */
#include <gtest/gtest.h>

#include "codec/percent.hpp"

namespace zub::codec {
namespace {

using S = PercentEncodeSet;

// The printable ASCII characters each set encodes, in code order.
TEST(Percent, EncodeSetMembers) {
  struct Case {
    S set;
    std::string_view encoded;
  };
  const Case cases[] = {
      {S::c0_control, ""},
      {S::fragment, " \"<>`"},
      {S::query, " \"#<>"},
      {S::special_query, " \"#'<>"},
      {S::path, " \"#<>?^`{}"},
      {S::userinfo, " \"#/:;<=>?@[\\]^`{|}"},
      {S::component, " \"#$%&+,/:;<=>?@[\\]^`{|}"},
      {S::form_urlencoded, " !\"#$%&'()+,/:;<=>?@[\\]^`{|}~"},
      {S::unreserved, " !\"#$%&'()*+,/:;<=>?@[\\]^`{|}"},
  };
  // Collecting the members in code order and comparing the whole string catches a character
  // missing from a set as well as one too many.
  for (const Case& c : cases) {
    std::string members;
    for (unsigned b = 0x20; b < 0x7f; ++b)
      if (in_percent_encode_set(static_cast<unsigned char>(b), c.set)) members.push_back(static_cast<char>(b));
    EXPECT_EQ(members, c.encoded) << static_cast<int>(c.set);
    // Controls and every non-ASCII byte are always encoded.
    for (unsigned b : {0x00u, 0x1fu, 0x7fu, 0x80u, 0xffu})
      EXPECT_TRUE(in_percent_encode_set(static_cast<unsigned char>(b), c.set));
  }
}

TEST(Percent, Encode) {
  EXPECT_EQ(percent_encode("a b/c?d#e", S::path), "a%20b/c%3Fd%23e");
  EXPECT_EQ(percent_encode("a b/c?d#e", S::query), "a%20b/c?d%23e");
  EXPECT_EQ(percent_encode("user:pa@ss", S::userinfo), "user%3Apa%40ss");
  EXPECT_EQ(percent_encode("k=v&x+y", S::component), "k%3Dv%26x%2By");
  EXPECT_EQ(percent_encode("\xd1\x80\x7f\n", S::c0_control), "%D1%80%7F%0A");
  EXPECT_EQ(percent_encode("a~b*c!", S::unreserved), "a~b%2Ac%21");
  // A blank becomes "+" here, so a real "+" has to be escaped for decoding to tell them apart.
  EXPECT_EQ(form_urlencode("a b&c=d~"), "a+b%26c%3Dd%7E");
}

TEST(Percent, Decode) {
  EXPECT_EQ(percent_decode("a%20b%2fc%2F"), "a b/c/");
  // Malformed escapes stay as they are.
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  // A "%" that starts no escape is copied alone and reading resumes at the next character, so the
  // second "%" still forms "%41", which is "A".
  EXPECT_EQ(percent_decode("%%41"), "%A");
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode("a+b%2B", true), "a b+");
  EXPECT_EQ(percent_decode("%00%FF"), std::string("\0\xff", 2));

  EXPECT_EQ(percent_decode_strict("a%41").value(), "aA");
  // The position is the offset of the "%" itself, not of the bad or absent digit after it.
  EXPECT_EQ(percent_decode_strict("ab%4").error().render(), "invalid percent-encoding at position 2");
  EXPECT_EQ(percent_decode_strict("%g0").error().render(), "invalid percent-encoding at position 0");
  EXPECT_EQ(percent_decode_strict("x%").error().render(), "invalid percent-encoding at position 1");
}

TEST(Percent, RoundTripsEveryByteThroughEverySet) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (S set : {S::c0_control, S::fragment, S::query, S::special_query, S::path, S::userinfo,
                S::component, S::form_urlencoded, S::unreserved}) {
    // By the table above only component, form_urlencoded and unreserved escape "%", so only these
    // three reach the comparison.
    const std::string encoded = percent_encode(all, set);
    // Sets that leave "%" alone cannot round-trip text holding "%XX"-like runs.
    if (!in_percent_encode_set('%', set)) continue;
    EXPECT_EQ(percent_decode(encoded), all) << static_cast<int>(set);
  }
  // The flag is needed because form_urlencode turned the blank into "+", which plain decoding
  // would keep.
  EXPECT_EQ(percent_decode(form_urlencode(all), true), all);
}

}  // namespace
}  // namespace zub::codec
