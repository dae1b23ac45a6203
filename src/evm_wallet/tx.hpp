#pragma once
// ETH and BNB transfers without the network: account addresses and their EIP-55 form, decimal
// coin amounts in wei, the worst-case cost, and signed EIP-155 legacy or EIP-1559 transactions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "crypto/secp256k1.hpp"
#include "evm_wallet/u128.hpp"

namespace zub::evm_wallet {

using EvmAccount = std::array<std::uint8_t, 20>;

struct LegacyFee {
  U128 gas_price = 0;
  bool operator==(const LegacyFee&) const = default;
};
struct Eip1559Fee {
  U128 max_priority_fee_per_gas = 0;
  U128 max_fee_per_gas = 0;
  bool operator==(const Eip1559Fee&) const = default;
};
using EvmFee = std::variant<LegacyFee, Eip1559Fee>;

struct EvmTx {
  EvmFee fee;
  U128 value = 0;
  Bytes data;
  std::uint64_t chain_id = 0;
  std::uint64_t nonce = 0;
  std::uint64_t gas_limit = 0;
  EvmAccount to{};
  bool operator==(const EvmTx&) const = default;
};

struct SignedEvmTx {
  EvmTx tx;
  std::string raw_tx;   // "0x" + hex of the signed encoding
  std::string tx_hash;  // "0x" + hex of its Keccak-256
  std::uint64_t v = 0;  // y-parity (EIP-1559) or chain_id * 2 + 35 + y-parity (legacy)
};

// A signature ready for the encoders: y-parity or v, then r and s (32 bytes each, big-endian).
struct EvmSignature {
  std::uint64_t v;
  std::array<std::uint8_t, 32> r;
  std::array<std::uint8_t, 32> s;
};

// The EIP-55 form of an address ("0x" optional, "0X" too, either case): "invalid EVM address".
Result<std::string> evm_parse_address(std::string_view text);
// The account of an address typed exactly in its EIP-55 form. Refusals: "recipient is not an EVM
// address: ..." (not 40 hex digits), "recipient checksum is wrong (EIP-55): ..." (mixed case that
// does not match), "recipient must be an EIP-55 checksum address" (no checksum at all).
Result<EvmAccount> evm_check_eip55(std::string_view text);
// Wei of a decimal amount with up to 18 decimals. Errors: "amount is empty",
// "invalid whole amount: ...", "invalid decimal amount", "amount overflow".
Result<U128> evm_parse_amount(std::string_view text);
// gas_limit * (gas price or max fee) + value: "evm fee overflow".
Result<U128> evm_fee_total(const EvmFee& fee, std::uint64_t gas_limit, U128 value);
// The highest price per gas the fee allows.
U128 evm_fee_per_gas(const EvmFee& fee);

// Encodings to be signed (no signature) or signed.
Bytes rlp_legacy_tx(const EvmTx& tx, const std::optional<EvmSignature>& signature);
Bytes rlp_eip1559_tx(const EvmTx& tx, const std::optional<EvmSignature>& signature);
// Keccak-256 of the encoding to be signed.
std::array<std::uint8_t, 32> evm_signing_hash(const EvmTx& tx);

// Errors: "invalid EVM private key: {}", "evm sign failed: {}", "evm v overflow".
Result<SignedEvmTx> evm_tx_build_sign(const EvmTx& tx, ByteView secret_key);

Error err_invalid_evm_private_key(std::string_view detail);
Error err_evm_sign_failed(std::string_view detail);

}  // namespace zub::evm_wallet
