/*
 * Turns 5-bit values into checksummed bech32 or bech32m text and back, with byte payloads and
 * segwit addresses layered on top. Encoding regroups payload bytes, then checks the prefix, writes
 * the symbols and feeds the same values to the checksum state. Decoding reverses this: it checks
 * characters, splits at the separator, runs the checksum over the prefix and all data, and lets
 * the final state pick the variant. The segwit functions add the version value and its length and
 * variant rules.
 */
#include "codec/bech32.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "codec/text.hpp"

namespace zub::codec {
namespace {

constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
// The state a valid text must end in; the two variants differ in nothing else here.
constexpr std::uint32_t kBech32Const = 1;
constexpr std::uint32_t kBech32mConst = 0x2bc830a3;

constexpr std::array<std::int8_t, 128> make_bech32_values() {
  std::array<std::int8_t, 128> v{};
  for (auto& x : v) x = -1;
  for (int i = 0; i < 32; ++i) {
    v[static_cast<unsigned char>(kCharset[i])] = static_cast<std::int8_t>(i);
    v[static_cast<unsigned char>(kCharset[i] >= 'a' ? kCharset[i] - 32 : kCharset[i])] = static_cast<std::int8_t>(i);
  }
  return v;
}
constexpr auto kBech32Values = make_bech32_values();

std::uint32_t polymod_step(std::uint32_t chk, std::uint8_t value) {
  static constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                            0x2a1462b3};
  // The state is 30 bits, six 5-bit values. The top one is shifted out, and each of its set bits
  // folds a generator constant back in.
  const std::uint32_t top = chk >> 25;
  chk = (chk & 0x1ffffff) << 5 ^ value;
  for (int i = 0; i < 5; ++i)
    if ((top >> i) & 1) chk ^= kGen[i];
  return chk;
}

// Checksum state after the expanded human-readable part (lower case).
std::uint32_t polymod_hrp(std::string_view hrp) {
  std::uint32_t chk = 1;
  // The prefix enters as the high bits of each character, a zero, then the low 5 bits: 'b' (0x62)
  // gives 3 and later 2. Lowering the case first makes both cases of a text share one checksum.
  for (char c : hrp) chk = polymod_step(chk, static_cast<std::uint8_t>(to_ascii_lower(c)) >> 5);
  chk = polymod_step(chk, 0);
  for (char c : hrp) chk = polymod_step(chk, static_cast<std::uint8_t>(to_ascii_lower(c)) & 31);
  return chk;
}

std::uint32_t variant_const(Bech32Variant v) {
  return v == Bech32Variant::bech32 ? kBech32Const : kBech32mConst;
}

Status check_hrp(std::string_view hrp) {
  if (hrp.empty()) return fail("bech32 human-readable part is empty");
  if (hrp.size() > kBech32MaxHrpLength)
    return fail("bech32 human-readable part is longer than {} characters", kBech32MaxHrpLength);
  bool lower = false, upper = false;
  for (std::size_t i = 0; i < hrp.size(); ++i) {
    const auto c = static_cast<unsigned char>(hrp[i]);
    if (c < 33 || c > 126) return fail("invalid bech32 character code {} at position {}", c, i);
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
  }
  if (lower && upper) return fail("mixed-case bech32 text");
  return {};
}

// Regroups into any buffer type with size()/operator[] and a size constructor.
template <class Out>
Result<Out> regroup(ByteView in, unsigned from, unsigned to, bool pad) {
  if (from < 1 || from > 8 || to < 1 || to > 8) return fail("invalid bit group sizes {} and {}", from, to);
  const std::size_t total_bits = in.size() * from;
  // Padding rounds up, so one byte regrouped to 5 bits takes (8 + 4) / 5 = 2 values; strict
  // reading rounds down and leaves the remaining bits to the checks at the end.
  const std::size_t out_size = pad ? (total_bits + to - 1) / to : total_bits / to;
  Out out(out_size);
  std::uint32_t acc = 0;
  unsigned bits = 0;
  std::size_t o = 0;
  const std::uint32_t max_out = (1u << to) - 1;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] >> from) return fail("invalid {}-bit value {} at position {}", from, in[i], i);
    // Fewer than `to` bits are pending here, at most 7, so with up to 8 new ones a 16-bit mask
    // keeps everything still needed.
    acc = (acc << from | in[i]) & 0xffff;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out[o++] = static_cast<std::uint8_t>((acc >> bits) & max_out);
    }
  }
  // With padding, 0xff becomes 31 and then its last three bits 111 shifted to 28. Without, three
  // 5-bit values are 15 bits: one byte and 7 left over, which is refused because a whole value
  // would go unused.
  if (pad) {
    if (bits > 0) out[o++] = static_cast<std::uint8_t>((acc << (to - bits)) & max_out);
  } else if (bits >= from) {
    return fail("too many padding bits in {}-bit data", from);
  } else if ((acc << (to - bits)) & max_out) {
    return fail("non-zero padding bits in {}-bit data", from);
  }
  return out;
}

// Writes the whole text (lower case) into a wiping buffer.
Result<SecretBytes> encode_text(std::string_view hrp, ByteView data5, Bech32Variant variant,
                                std::size_t max_length) {
  ZUB_TRY(check_hrp(hrp));
  const std::size_t length = hrp.size() + 1 + data5.size() + 6;
  if (length > max_length)
    return fail("bech32 text too long: {} characters, maximum {}", length, max_length);
  SecretBytes out(length);
  std::size_t o = 0;
  for (char c : hrp) out[o++] = static_cast<std::uint8_t>(to_ascii_lower(c));
  out[o++] = '1';
  std::uint32_t chk = polymod_hrp(hrp);
  for (std::size_t i = 0; i < data5.size(); ++i) {
    if (data5[i] >= 32) return fail("invalid 5-bit value {} at position {}", data5[i], i);
    chk = polymod_step(chk, data5[i]);
    out[o++] = static_cast<std::uint8_t>(kCharset[data5[i]]);
  }
  // Six zero values make room for the checksum; the XOR then picks the symbols that bring a
  // decoder's state to the variant's constant.
  for (int i = 0; i < 6; ++i) chk = polymod_step(chk, 0);
  chk ^= variant_const(variant);
  for (int i = 0; i < 6; ++i) out[o++] = static_cast<std::uint8_t>(kCharset[(chk >> (5 * (5 - i))) & 31]);
  return out;
}

}  // namespace

Result<Bytes> convert_bits(ByteView in, unsigned from_bits, unsigned to_bits, bool pad) {
  return regroup<Bytes>(in, from_bits, to_bits, pad);
}

Result<SecretBytes> convert_bits_secret(ByteView in, unsigned from_bits, unsigned to_bits, bool pad) {
  return regroup<SecretBytes>(in, from_bits, to_bits, pad);
}

Result<std::string> bech32_encode(std::string_view hrp, ByteView data5, Bech32Variant variant,
                                  std::size_t max_length) {
  SecretBytes text = ZUB_TRY(encode_text(hrp, data5, variant, max_length));
  return std::string(text.text());
}

Result<std::string> bech32_encode_bytes(std::string_view hrp, ByteView payload,
                                        Bech32Variant variant, std::size_t max_length) {
  SecretBytes data5 = ZUB_TRY(convert_bits_secret(payload, 8, 5, true));
  return bech32_encode(hrp, data5, variant, max_length);
}

Result<SecretBytes> bech32_encode_secret(std::string_view hrp, ByteView payload,
                                         Bech32Variant variant, std::size_t max_length) {
  SecretBytes data5 = ZUB_TRY(convert_bits_secret(payload, 8, 5, true));
  return encode_text(hrp, data5, variant, max_length);
}

Result<Bech32Decoded> bech32_decode(std::string_view text, std::size_t max_length) {
  if (text.size() > max_length)
    return fail("bech32 text too long: {} characters, maximum {}", text.size(), max_length);
  bool lower = false, upper = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 33 || c > 126) return fail("invalid bech32 character code {} at position {}", c, i);
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
  }
  if (lower && upper) return fail("mixed-case bech32 text");
  // The last '1' is the separator: the prefix may contain '1' itself, while the data alphabet has
  // none.
  const std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos) return fail("bech32 separator '1' missing");
  const std::string_view hrp = text.substr(0, sep);
  // Characters and case have already been checked; this adds the refusal of an empty or overlong
  // prefix.
  ZUB_TRY(check_hrp(hrp));
  const std::string_view data = text.substr(sep + 1);
  if (data.size() < 6) return fail("bech32 data part is shorter than the 6-character checksum");

  SecretBytes values(data.size());
  std::uint32_t chk = polymod_hrp(hrp);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The lookup stays inside the 128 entries because codes above 126 were refused earlier.
    const std::int8_t v = kBech32Values[static_cast<unsigned char>(data[i])];
    if (v < 0)
      return fail("invalid bech32 data character '{}' at position {}", data[i], sep + 1 + i);
    values[i] = static_cast<std::uint8_t>(v);
    chk = polymod_step(chk, values[i]);
  }
  Bech32Decoded out{to_ascii_lower(hrp), Bech32Variant::bech32, {}};
  if (chk == kBech32Const)
    out.variant = Bech32Variant::bech32;
  else if (chk == kBech32mConst)
    out.variant = Bech32Variant::bech32m;
  else
    return fail("invalid bech32 checksum");
  out.data = SecretBytes(values.view().first(values.size() - 6));
  return out;
}

Result<Bech32Decoded> bech32_decode_bytes(std::string_view text, std::size_t max_length) {
  Bech32Decoded decoded = ZUB_TRY(bech32_decode(text, max_length));
  // A text with a valid checksum can still fail here, when its values do not make up whole bytes
  // plus zero padding.
  decoded.data = ZUB_TRY(convert_bits_secret(decoded.data, 5, 8, false));
  return decoded;
}

Result<std::string> segwit_address_encode(std::string_view hrp, unsigned version, ByteView program) {
  if (version > 16) return fail("invalid witness version {}", version);
  if (program.size() < 2 || program.size() > 40)
    return fail("invalid witness program length {}", program.size());
  if (version == 0 && program.size() != 20 && program.size() != 32)
    return fail("invalid witness program length {} for version 0", program.size());
  Bytes data5 = ZUB_TRY(convert_bits(program, 8, 5, true));
  // The version is a 5-bit value of its own, put in front after regrouping so that it does not
  // shift the program's bits. A 20-byte program gives 32 values, 33 with the version, so a
  // 2-letter prefix makes 2 + 1 + 33 + 6 = 42 characters.
  data5.insert(data5.begin(), static_cast<std::uint8_t>(version));
  return bech32_encode(hrp, data5, version == 0 ? Bech32Variant::bech32 : Bech32Variant::bech32m);
}

Result<SegwitProgram> segwit_address_decode(std::string_view expected_hrp, std::string_view address) {
  Bech32Decoded d = ZUB_TRY(bech32_decode(address));
  if (d.hrp != to_ascii_lower(expected_hrp))
    return fail("unexpected address prefix \"{}\", expected \"{}\"", d.hrp, to_ascii_lower(expected_hrp));
  // A text with nothing but the checksum after the separator decodes to no data, so this must
  // precede reading d.data[0].
  if (d.data.empty()) return fail("empty witness data");
  const unsigned version = d.data[0];
  if (version > 16) return fail("invalid witness version {}", version);
  // Either checksum passes bech32_decode, so the variant has to be matched to the version here.
  const Bech32Variant want = version == 0 ? Bech32Variant::bech32 : Bech32Variant::bech32m;
  if (d.variant != want)
    return fail("witness version {} requires the {} checksum", version,
                want == Bech32Variant::bech32 ? "bech32" : "bech32m");
  // Skips the version value; 32 values of 5 bits give exactly 20 bytes, and 52 give 32 bytes with
  // 4 bits left that must be zero.
  Bytes program = ZUB_TRY(convert_bits(d.data.view().subspan(1), 5, 8, false));
  if (program.size() < 2 || program.size() > 40)
    return fail("invalid witness program length {}", program.size());
  if (version == 0 && program.size() != 20 && program.size() != 32)
    return fail("invalid witness program length {} for version 0", program.size());
  return SegwitProgram{version, std::move(program)};
}

}  // namespace zub::codec
