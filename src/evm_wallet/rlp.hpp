#pragma once
// RLP, Ethereum's Recursive Length Prefix encoding: byte strings, unsigned integers (big-endian
// without leading zeros; zero is the empty string) and lists of already-encoded items.

#include <initializer_list>
#include <vector>

#include "core/bytes.hpp"
#include "evm_wallet/u128.hpp"

namespace zub::evm_wallet {

Bytes rlp_bytes(ByteView bytes);
Bytes rlp_uint(U128 value);
// The integer form of a big-endian number given as bytes (leading zero bytes dropped).
Bytes rlp_uint_bytes(ByteView big_endian);
Bytes rlp_list(const std::vector<Bytes>& items);

}  // namespace zub::evm_wallet
