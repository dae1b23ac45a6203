#include "codec/base64.hpp"

#include <array>

namespace zub::codec {
namespace {

struct Alphabet {
  const char* symbols;
  bool padded;
  std::array<std::int8_t, 256> values;
};

constexpr Alphabet make_alphabet(const char* symbols, bool padded) {
  Alphabet a{symbols, padded, {}};
  for (auto& v : a.values) v = -1;
  for (int i = 0; i < 64; ++i) a.values[static_cast<unsigned char>(symbols[i])] = static_cast<std::int8_t>(i);
  return a;
}

constexpr Alphabet kStandard =
    make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
constexpr Alphabet kUrl =
    make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);

std::size_t encoded_size(std::size_t n, bool padded) {
  return padded ? (n + 2) / 3 * 4 : n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
}

void encode_into(ByteView in, char* out, const Alphabet& a) {
  std::size_t o = 0, i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    out[o++] = a.symbols[v >> 18];
    out[o++] = a.symbols[(v >> 12) & 63];
    out[o++] = a.symbols[(v >> 6) & 63];
    out[o++] = a.symbols[v & 63];
  }
  const std::size_t rest = in.size() - i;
  if (rest == 0) return;
  std::uint32_t v = std::uint32_t{in[i]} << 16;
  if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
  out[o++] = a.symbols[v >> 18];
  out[o++] = a.symbols[(v >> 12) & 63];
  if (rest == 2) out[o++] = a.symbols[(v >> 6) & 63];
  if (a.padded) {
    if (rest == 1) out[o++] = '=';
    out[o++] = '=';
  }
}

// Checks the whole text and returns the decoded size; decoding then cannot fail.
Result<std::size_t> validate(std::string_view text, const Alphabet& a) {
  // The data symbols end where the trailing run of "=" begins.
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == '=') --n;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (a.values[c] < 0) return fail("Invalid symbol {}, offset {}.", c, i);
  }
  const std::size_t pad = text.size() - n;
  if (n % 4 == 1) return fail("Invalid input length: {}", text.size());
  const std::size_t want_pad = a.padded ? (4 - n % 4) % 4 : 0;
  if (pad != want_pad) return fail("Invalid padding");
  if (n % 4 != 0) {
    // The last symbol carries 4 (two symbols) or 2 (three symbols) unused low bits.
    const auto last = static_cast<unsigned char>(text[n - 1]);
    const int unused_mask = n % 4 == 2 ? 0x0f : 0x03;
    if (a.values[last] & unused_mask) return fail("Invalid last symbol {}, offset {}.", last, n - 1);
  }
  return n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1);
}

void decode_into(std::string_view text, MutableByteView out, const Alphabet& a) {
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t o = 0;
  for (std::size_t i = 0; i < text.size() && o < out.size(); ++i) {
    acc = (acc << 6 | static_cast<std::uint32_t>(a.values[static_cast<unsigned char>(text[i])])) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = static_cast<std::uint8_t>(acc >> bits);
    }
  }
}

Result<Bytes> decode(std::string_view text, const Alphabet& a) {
  const std::size_t size = ZUB_TRY(validate(text, a));
  Bytes out(size);
  decode_into(text, out, a);
  return out;
}

Result<SecretBytes> decode_secret(std::string_view text, const Alphabet& a) {
  const std::size_t size = ZUB_TRY(validate(text, a));
  SecretBytes out(size);
  decode_into(text, out.span(), a);
  return out;
}

std::string encode(ByteView bytes, const Alphabet& a) {
  std::string out(encoded_size(bytes.size(), a.padded), '\0');
  encode_into(bytes, out.data(), a);
  return out;
}

SecretBytes encode_secret(ByteView bytes, const Alphabet& a) {
  SecretBytes out(encoded_size(bytes.size(), a.padded));
  encode_into(bytes, reinterpret_cast<char*>(out.data()), a);
  return out;
}

}  // namespace

std::string base64_encode(ByteView bytes) { return encode(bytes, kStandard); }
Result<Bytes> base64_decode(std::string_view text) { return decode(text, kStandard); }
Result<SecretBytes> base64_decode_secret(std::string_view text) { return decode_secret(text, kStandard); }
SecretBytes base64_encode_secret(ByteView bytes) { return encode_secret(bytes, kStandard); }

std::string base64url_encode(ByteView bytes) { return encode(bytes, kUrl); }
Result<Bytes> base64url_decode(std::string_view text) { return decode(text, kUrl); }
Result<SecretBytes> base64url_decode_secret(std::string_view text) { return decode_secret(text, kUrl); }
SecretBytes base64url_encode_secret(ByteView bytes) { return encode_secret(bytes, kUrl); }

std::size_t base64_encoded_size(std::size_t n) { return encoded_size(n, true); }
std::size_t base64url_encoded_size(std::size_t n) { return encoded_size(n, false); }

}  // namespace zub::codec
