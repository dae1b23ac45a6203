// Feeds arbitrary text to every decoder of the codec module; whatever a decoder accepts must
// encode back to the same text (the decoders accept canonical text only), and the text helpers
// must keep their promises on any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/bech32.hpp"
#include "codec/hex.hpp"
#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "crypto/base58check.hpp"

namespace {

using namespace zub;
using namespace zub::codec;

// Aborting makes the fuzzer record the input, and unlike assert it still works when NDEBUG is
// defined.
void require(bool ok) {
  if (!ok) std::abort();
}

// The plain and the secret decoder must agree on what they accept, on the error text and on the
// bytes.
void check_hex(std::string_view text) {
  auto d = hex_decode(text);
  auto s = hex_decode_secret(text);
  require(d.has_value() == s.has_value());
  if (!d) {
    require(d.error().render() == s.error().render());
    return;
  }
  // Input may be upper case while the encoder writes lower case: "AB" comes back as "ab".
  require(hex_encode(*d) == to_ascii_lower(text));
  require(hex_encode(s->view()) == to_ascii_lower(text));
}

void check_base64(std::string_view text) {
  if (auto d = base64_decode(text)) {
    // An exact match means unused trailing bits must be zero: "QQ==" and "QR==" both carry the
    // byte 0x41, but only the first encodes back to itself.
    require(base64_encode(*d) == text);
    auto s = base64_decode_secret(text);
    require(s && s->view().size() == d->size());
  }
  if (auto d = base64url_decode(text)) {
    require(base64url_encode(*d) == text);
    require(base64url_encode_secret(*d).text() == text);
  }
}

void check_base58(std::string_view text) {
  if (text.size() > 512) return;  // quadratic conversion: keep runs fast
  if (auto d = base58_decode(text, 512)) require(base58_encode(*d) == text);
  if (auto d = crypto::base58check_decode(text, 512)) require(crypto::base58check_encode(*d) == text);
}

void check_bech32(std::string_view text) {
  auto d = bech32_decode(text, 1023);
  if (!d) return;
  // Encoding gets the same length limit as decoding, so accepted text cannot fail here for being
  // too long.
  auto again = bech32_encode(d->hrp, d->data, d->variant, 1023);
  require(again && *again == to_ascii_lower(text));
  if (auto b = bech32_decode_bytes(text, 1023)) {
    auto e = bech32_encode_bytes(b->hrp, b->data, b->variant, 1023);
    require(e && *e == to_ascii_lower(text));
  }
  // The prefix comes from the text itself, so a prefix mismatch does not end the check before the
  // version and program are examined.
  if (auto w = segwit_address_decode(d->hrp, text)) {
    auto e = segwit_address_encode(d->hrp, w->version, w->program);
    require(e && *e == to_ascii_lower(text));
  }
}

void check_percent(std::string_view text) {
  // Here the input is plain text, not encoded text, so a literal "%41" must have its percent sign
  // escaped, or it would come back as "A".
  for (auto set : {PercentEncodeSet::component, PercentEncodeSet::form_urlencoded,
                   PercentEncodeSet::unreserved})
    require(percent_decode(percent_encode(text, set)) == text);
  // The extra argument makes the decoder read "+" as a space, matching form encoding.
  require(percent_decode(form_urlencode(text), true) == text);
  (void)percent_encode(text, PercentEncodeSet::path);
  // Both decoders must agree wherever the strict one accepts; when it refuses, nothing is asked of
  // the lenient result.
  if (auto strict = percent_decode_strict(text)) require(*strict == percent_decode(text));
}

void check_text(std::string_view text) {
  const std::string_view t = trim(text);
  require(trim(t) == t);
  require(t.empty() || !is_blank(t));
  require(is_blank(text) == t.empty());
  const bool valid = is_valid_utf8(text);
  auto cps = utf8_code_points(text);
  require(valid == cps.has_value());
  if (cps) require(to_utf8(*cps) == text);
  require(is_valid_utf8(utf8_lossy(text)));
  // Repair must leave valid text untouched and change anything else: a lone 0xFF byte cannot
  // survive it.
  require(valid == (utf8_lossy(text) == text));
  const std::string shown = filter_control_chars(text);
  require(is_valid_utf8(shown));
  for (Utf8Char c : Utf8Chars(shown)) {
    // Tab and newline are the only characters below 0x20 that may remain, so a carriage return
    // fails here.
    require(c.code_point >= 0x20 || c.code_point == '\t' || c.code_point == '\n');
    require(c.code_point < 0x7f || c.code_point > 0x9f);
  }
  // Only for valid text: removing characters between two stray bytes can join them.
  if (valid) {
    const std::string joined = remove_white_space(text);
    require(trim(joined) == joined && is_valid_utf8(joined));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_hex(text);
  check_base64(text);
  check_base58(text);
  check_bech32(text);
  check_percent(text);
  check_text(text);
  return 0;
}
