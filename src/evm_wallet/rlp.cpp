/*
 * Builds RLP items from the inside out: put_length writes the prefix, rlp_bytes adds a string's
 * content, the two integer functions reduce a number to its shortest big-endian form and pass it
 * to rlp_bytes, and rlp_list wraps items that are already encoded.
 */
#include "evm_wallet/rlp.hpp"

namespace zub::evm_wallet {

namespace {

// The prefix of a string (0x80 / 0xb7) or a list (0xc0 / 0xf7) with a payload of `size` bytes.
void put_length(Bytes& out, std::size_t size, std::uint8_t short_base, std::uint8_t long_base) {
  if (size <= 55) {
    out.push_back(static_cast<std::uint8_t>(short_base + size));
    return;
  }
  Bytes len;
  // Inserting at the front gives big-endian order without leading zeros: 1024 becomes 04 00, so a
  // string of that size starts b9 04 00.
  for (std::size_t s = size; s != 0; s >>= 8) len.insert(len.begin(), static_cast<std::uint8_t>(s));
  out.push_back(static_cast<std::uint8_t>(long_base + len.size()));
  out.insert(out.end(), len.begin(), len.end());
}

}  // namespace

Bytes rlp_bytes(ByteView bytes) {
  // A byte below 0x80 is its own encoding; 0x80 itself takes a prefix and becomes 81 80.
  if (bytes.size() == 1 && bytes[0] < 0x80) return Bytes{bytes[0]};
  Bytes out;
  out.reserve(bytes.size() + 9);
  put_length(out, bytes.size(), 0x80, 0xb7);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

Bytes rlp_uint(U128 value) {
  Bytes be;
  // Zero never enters the loop, so the empty string is encoded, as the single byte 80.
  for (U128 v = value; v != 0; v >>= 8) be.insert(be.begin(), static_cast<std::uint8_t>(v));
  return rlp_bytes(be);
}

Bytes rlp_uint_bytes(ByteView big_endian) {
  std::size_t first = 0;
  while (first < big_endian.size() && big_endian[first] == 0) ++first;
  return rlp_bytes(big_endian.subspan(first));
}

Bytes rlp_list(const std::vector<Bytes>& items) {
  std::size_t size = 0;
  for (const auto& i : items) size += i.size();
  Bytes out;
  out.reserve(size + 9);
  put_length(out, size, 0xc0, 0xf7);
  for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
  return out;
}

}  // namespace zub::evm_wallet
