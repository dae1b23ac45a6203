/*
 * Converts byte strings to base58 text and back by long multiplication on arrays of small digits.
 * Two private routines do the work for the public functions: both count and strip the leading
 * zeros ("1"s in text), then fold the remaining symbols one at a time into a big-endian number
 * that grows from the end of its buffer. They work in wiping buffers; the plain variants copy the
 * finished result out, the secret ones return it as it is.
 */
#include "codec/base58.hpp"

#include <array>
#include <cstring>

#include "codec/text.hpp"

namespace zub::codec {
namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

constexpr std::array<std::int8_t, 128> make_values() {
  std::array<std::int8_t, 128> v{};
  for (auto& x : v) x = -1;
  for (int i = 0; i < 58; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return v;
}
constexpr auto kValues = make_values();

// The encoded text, in a wiping buffer.
SecretBytes encode_text(ByteView in) {
  std::size_t zeros = 0;
  while (zeros < in.size() && in[zeros] == 0) ++zeros;
  // log(256)/log(58) < 1.38: digits needed for the rest, most significant first.
  SecretBytes digits((in.size() - zeros) * 138 / 100 + 1);
  std::size_t used = 0;  // digits in use, counted from the end
  for (std::size_t i = zeros; i < in.size(); ++i) {
    std::uint32_t carry = in[i];
    std::size_t j = 0;
    // Multiplies the number so far by 256 and adds the byte, lowest digit first. It must go on
    // after the carry reaches zero until all `used` digits are multiplied. {1, 0} gives digit 1,
    // then 256 = 4 * 58 + 24, so digits 4 and 24, text "5R".
    for (std::size_t k = digits.size(); k-- > 0 && (carry != 0 || j < used); ++j) {
      carry += 256u * digits[k];
      digits[k] = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    used = j;
  }
  SecretBytes out(zeros + used);
  if (zeros > 0) std::memset(out.data(), '1', zeros);
  for (std::size_t i = 0; i < used; ++i)
    out[zeros + i] = static_cast<std::uint8_t>(kAlphabet[digits[digits.size() - used + i]]);
  return out;
}

Result<SecretBytes> decode_bytes(std::string_view text, std::size_t max_bytes) {
  // For 32 bytes the bound is 32 * 137 / 100 + 1 = 44 characters.
  if (text.size() > base58_max_chars(max_bytes))
    return fail("provided string is too long: {} characters, at most {} bytes expected",
                text.size(), max_bytes);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Must come before the lookup: kValues has only 128 entries.
    if (c >= 0x80) return fail("provided string contained non-ascii character starting at byte {}", i);
    if (kValues[c] < 0)
      return fail("provided string contained invalid character '{}' at byte {}",
                  escape_debug_char(c), i);
  }
  std::size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  // log(58)/log(256) < 0.733.
  SecretBytes number((text.size() - ones) * 733 / 1000 + 1);
  std::size_t used = 0;
  for (std::size_t i = ones; i < text.size(); ++i) {
    std::uint32_t carry = static_cast<std::uint32_t>(kValues[static_cast<unsigned char>(text[i])]);
    std::size_t j = 0;
    for (std::size_t k = number.size(); k-- > 0 && (carry != 0 || j < used); ++j) {
      carry += 58u * number[k];
      number[k] = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    used = j;
  }
  // The first `ones` bytes are not written below; they rely on the buffer starting zeroed.
  SecretBytes out(ones + used);
  if (used > 0) std::memcpy(out.data() + ones, number.data() + number.size() - used, used);
  return out;
}

Bytes to_bytes(const SecretBytes& s) { return Bytes(s.view().begin(), s.view().end()); }

}  // namespace

std::string base58_encode(ByteView bytes) { return std::string(encode_text(bytes).text()); }

Result<Bytes> base58_decode(std::string_view text, std::size_t max_bytes) {
  return to_bytes(ZUB_TRY(decode_bytes(text, max_bytes)));
}

SecretBytes base58_encode_secret(ByteView bytes) { return encode_text(bytes); }

Result<SecretBytes> base58_decode_secret(std::string_view text, std::size_t max_bytes) {
  return decode_bytes(text, max_bytes);
}

Result<Bytes> base58_decode_exact(std::string_view text, std::size_t n, ExactField field) {
  // The same length bound is tested first here, so an overlong text yields the field's own wording
  // instead of the decoder's.
  return exact_detail::decode_exact(base58_fits(text, n), [&] { return base58_decode(text, n); }, n, field);
}

}  // namespace zub::codec
