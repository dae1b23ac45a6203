#pragma once
// Bech32 (BIP-173) and bech32m (BIP-350) texts: a human-readable part, the separator "1", data
// in 5-bit groups and a 6-character checksum. Texts are written in lower case; either case is
// read, but not both in one text. The length limit is 90 characters unless the caller passes
// another (recovery keys allow 1023).
//
// Data of decoded texts is kept in wiping buffers because recovery keys (secrets) travel
// through here.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::codec {

enum class Bech32Variant { bech32, bech32m };

inline constexpr std::size_t kBech32MaxLength = 90;
inline constexpr std::size_t kBech32MaxHrpLength = 83;

// Regroups bits: `in` holds values of `from_bits` bits each, the result values of `to_bits`
// (both 1..8). With `pad`, the last group is filled with zero bits; without, leftover bits must
// be fewer than `from_bits` and all zero (the strict reading of 5-bit data as bytes).
Result<Bytes> convert_bits(ByteView in, unsigned from_bits, unsigned to_bits, bool pad);
Result<SecretBytes> convert_bits_secret(ByteView in, unsigned from_bits, unsigned to_bits, bool pad);

// Encodes 5-bit values (each below 32).
Result<std::string> bech32_encode(std::string_view hrp, ByteView data5, Bech32Variant variant,
                                  std::size_t max_length = kBech32MaxLength);
// Encodes a byte payload (regrouped into 5-bit values with zero padding).
Result<std::string> bech32_encode_bytes(std::string_view hrp, ByteView payload,
                                        Bech32Variant variant,
                                        std::size_t max_length = kBech32MaxLength);
// As bech32_encode_bytes, for a secret payload: the text itself is a secret.
Result<SecretBytes> bech32_encode_secret(std::string_view hrp, ByteView payload,
                                         Bech32Variant variant,
                                         std::size_t max_length = kBech32MaxLength);

struct Bech32Decoded {
  std::string hrp;  // lower case
  Bech32Variant variant;
  SecretBytes data;  // 5-bit values without the checksum, or bytes for bech32_decode_bytes
};

// Accepts a bech32 or a bech32m checksum and reports which one matched.
Result<Bech32Decoded> bech32_decode(std::string_view text,
                                    std::size_t max_length = kBech32MaxLength);
// Decodes and regroups the data into bytes (strict: no more than 4 padding bits, all zero).
Result<Bech32Decoded> bech32_decode_bytes(std::string_view text,
                                          std::size_t max_length = kBech32MaxLength);

// Segregated-witness addresses: version 0 uses bech32, versions 1 to 16 use bech32m.
Result<std::string> segwit_address_encode(std::string_view hrp, unsigned version, ByteView program);
struct SegwitProgram {
  unsigned version;
  Bytes program;
};
Result<SegwitProgram> segwit_address_decode(std::string_view expected_hrp, std::string_view address);

}  // namespace zub::codec
