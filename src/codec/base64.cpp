#include "codec/base64.hpp"

#include <array>
#include <cstring>
#include <optional>

namespace zub::codec {
namespace {

// Decoding tables: the symbol's six bits already shifted to their place in a four-symbol group,
// and bit 31 set for bytes outside the alphabet, so a whole group decodes with four lookups and
// is checked with one test.
constexpr std::uint32_t kBadSymbol = 0x80000000u;

struct Alphabet {
  const char* symbols;
  bool padded;
  std::array<std::int8_t, 256> values;
  // Two symbols for every 12-bit value: encoding takes two lookups per three bytes.
  std::array<std::array<char, 2>, 4096> pairs;
  std::array<std::array<std::uint32_t, 256>, 4> shifted;
};

constexpr Alphabet make_alphabet(const char* symbols, bool padded) {
  Alphabet a{symbols, padded, {}, {}, {}};
  for (auto& v : a.values) v = -1;
  for (int i = 0; i < 64; ++i) a.values[static_cast<unsigned char>(symbols[i])] = static_cast<std::int8_t>(i);
  for (int v = 0; v < 4096; ++v) a.pairs[static_cast<std::size_t>(v)] = {symbols[v >> 6], symbols[v & 63]};
  for (int place = 0; place < 4; ++place) {
    for (int c = 0; c < 256; ++c) {
      const int value = a.values[static_cast<std::size_t>(c)];
      a.shifted[static_cast<std::size_t>(place)][static_cast<std::size_t>(c)] =
          value < 0 ? kBadSymbol : static_cast<std::uint32_t>(value) << (18 - 6 * place);
    }
  }
  return a;
}

constexpr Alphabet kStandard =
    make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
constexpr Alphabet kUrl =
    make_alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);

std::size_t encoded_size(std::size_t n, bool padded) {
  return padded ? (n + 2) / 3 * 4 : n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
}

// Each group of three bytes is read whole before its four symbols are written, and groups go
// strictly forward; encode_in_place relies on this order.
void encode_into(const std::uint8_t* in, std::size_t n, char* out, const Alphabet& a) {
  std::size_t o = 0, i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    const auto& hi = a.pairs[v >> 12];
    const auto& lo = a.pairs[v & 4095];
    out[o] = hi[0];
    out[o + 1] = hi[1];
    out[o + 2] = lo[0];
    out[o + 3] = lo[1];
    o += 4;
  }
  const std::size_t rest = n - i;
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

// Checks the whole text and returns the decoded size. Only used to find the exact error once the
// fast path has met something it does not accept, and for texts too short to matter.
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

// The shape of a text judged from its length and trailing "=" run alone: the number of data
// symbols and the decoded size, or nothing when validate() must name the error.
struct Shape {
  std::size_t symbols = 0;
  std::size_t size = 0;
};
std::optional<Shape> shape_of(std::string_view text, const Alphabet& a) {
  std::size_t n = text.size();
  while (n > 0 && text.size() - n < 3 && text[n - 1] == '=') --n;
  const std::size_t pad = text.size() - n;
  if (n % 4 == 1) return std::nullopt;
  const std::size_t want_pad = a.padded ? (4 - n % 4) % 4 : 0;
  if (pad != want_pad) return std::nullopt;
  return Shape{n, n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1)};
}

// Decodes `shape.symbols` data symbols into `out` (shape.size bytes). False when a symbol lies
// outside the alphabet or the last one has unused bits set; `out` then holds partial output.
bool decode_into(std::string_view text, const Shape& shape, std::uint8_t* out, const Alphabet& a) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto& t = a.shifted;
  const std::size_t whole = shape.symbols / 4 * 4;
  std::size_t i = 0, o = 0;
  for (; i < whole; i += 4, o += 3) {
    const std::uint32_t v = t[0][in[i]] | t[1][in[i + 1]] | t[2][in[i + 2]] | t[3][in[i + 3]];
    if (v & kBadSymbol) return false;
    out[o] = static_cast<std::uint8_t>(v >> 16);
    out[o + 1] = static_cast<std::uint8_t>(v >> 8);
    out[o + 2] = static_cast<std::uint8_t>(v);
  }
  const std::size_t rest = shape.symbols - whole;
  if (rest == 0) return true;
  std::uint32_t v = t[0][in[i]] | t[1][in[i + 1]];
  if (rest == 3) v |= t[2][in[i + 2]];
  if (v & kBadSymbol) return false;
  // The last symbol carries 4 (two symbols) or 2 (three symbols) unused low bits.
  if (v & (rest == 2 ? 0xf000u : 0xc0u)) return false;
  out[o] = static_cast<std::uint8_t>(v >> 16);
  if (rest == 3) out[o + 1] = static_cast<std::uint8_t>(v >> 8);
  return true;
}

Error decode_error(std::string_view text, const Alphabet& a) {
  Result<std::size_t> checked = validate(text, a);
  return checked ? Error("Invalid padding") : std::move(checked).error();
}

Result<Bytes> decode(std::string_view text, const Alphabet& a) {
  const std::optional<Shape> shape = shape_of(text, a);
  if (!shape) return fail(decode_error(text, a));
  Bytes out(shape->size);
  if (!decode_into(text, *shape, out.data(), a)) return fail(decode_error(text, a));
  return out;
}

Result<SecretBytes> decode_secret(std::string_view text, const Alphabet& a) {
  const std::optional<Shape> shape = shape_of(text, a);
  if (!shape) return fail(decode_error(text, a));
  SecretBytes out(shape->size);
  if (!decode_into(text, *shape, out.data(), a)) return fail(decode_error(text, a));
  return out;
}

std::string encode(ByteView bytes, const Alphabet& a) {
  std::string out(encoded_size(bytes.size(), a.padded), '\0');
  encode_into(bytes.data(), bytes.size(), out.data(), a);
  return out;
}

SecretBytes encode_secret(ByteView bytes, const Alphabet& a) {
  SecretBytes out(encoded_size(bytes.size(), a.padded));
  encode_into(bytes.data(), bytes.size(), reinterpret_cast<char*>(out.data()), a);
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

void base64_encode_to(ByteView bytes, char* out) { encode_into(bytes.data(), bytes.size(), out, kStandard); }

void base64_encode_in_place(std::span<char> buffer, std::size_t n) {
  // Group k reads bytes [start + 3k, start + 3k + 3) before writing symbols [4k, 4k + 4); with
  // start = 4 * ceil(n / 3) - n >= ceil(n / 3) > k, no symbol lands on a byte not yet read.
  const std::size_t start = buffer.size() - n;
  encode_into(reinterpret_cast<const std::uint8_t*>(buffer.data() + start), n, buffer.data(), kStandard);
}

Result<Bytes> base64_decode_exact(std::string_view text, std::size_t n, ExactField field) {
  return exact_detail::decode_exact(base64_fits(text, n), [&] { return base64_decode(text); }, n, field);
}

}  // namespace zub::codec
