/*
 * Converts bytes to hex digits in either case and back. The decoders share two steps: the whole
 * text is vetted first, then a buffer of half its length is filled without testing again, so no
 * decoder returns partial output.
 */
#include "codec/hex.hpp"

#include "codec/text.hpp"

namespace zub::codec {
namespace {

constexpr char kLower[] = "0123456789abcdef";
constexpr char kUpper[] = "0123456789ABCDEF";

int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string encode_with(ByteView bytes, const char* digits) {
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
  return out;
}

// The decoder looks at bytes, so a byte of a multi-byte UTF-8 character is reported as the
// Latin-1 character of the same value.
Error invalid_character(unsigned char c, std::size_t position) {
  return Error(fmt::format("Invalid character '{}' at position {}",
                           escape_debug_char(static_cast<char32_t>(c)), position));
}

Status check(std::string_view text) {
  // Tested first, so "xyz" is reported as odd in length, not for its 'x'.
  if (text.size() % 2 != 0) return fail("Odd number of digits");
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (digit_value(c) < 0) return fail(invalid_character(c, i));
  }
  return {};
}

void decode_checked(std::string_view text, MutableByteView out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Relies on check having passed, since digit_value's -1 would spoil the byte, and on `text`
    // holding two digits per output byte. "a3" gives 10 << 4 | 3 = 163.
    out[i] = static_cast<std::uint8_t>(digit_value(static_cast<unsigned char>(text[2 * i])) << 4 |
                                       digit_value(static_cast<unsigned char>(text[2 * i + 1])));
  }
}

}  // namespace

std::string hex_encode(ByteView bytes) { return encode_with(bytes, kLower); }
std::string hex_encode_upper(ByteView bytes) { return encode_with(bytes, kUpper); }

Result<Bytes> hex_decode(std::string_view text) {
  ZUB_TRY(check(text));
  Bytes out(text.size() / 2);
  decode_checked(text, out);
  return out;
}

Result<SecretBytes> hex_decode_secret(std::string_view text) {
  ZUB_TRY(check(text));
  SecretBytes out(text.size() / 2);
  decode_checked(text, out.span());
  return out;
}

Status hex_decode_into(std::string_view text, MutableByteView out) {
  // The result is kept rather than returned at once because `out` must be wiped before an error
  // leaves; on failure the caller's buffer does not keep its former contents.
  auto checked = check(text);
  if (!checked) {
    secure_wipe(out);
    return checked;
  }
  // Compared before decoding, because decode_checked takes its count from `out` and would read
  // past the end of a shorter text.
  if (text.size() / 2 != out.size()) {
    secure_wipe(out);
    return fail("invalid length {}, expected {} bytes", text.size() / 2, out.size());
  }
  decode_checked(text, out);
  return {};
}

bool is_hex(std::string_view text) { return check(text).has_value(); }

Result<Bytes> hex_decode_exact(std::string_view text, std::size_t n, ExactField field) {
  return exact_detail::decode_exact(hex_fits(text, n), [&] { return hex_decode(text); }, n, field);
}

}  // namespace zub::codec
