/*
 * Checks and checksums recipient addresses, turns decimal coin amounts into wei, and encodes,
 * hashes and signs transfers. Signing runs an encoder twice: once without a signature to get the
 * bytes to hash, then again with v, r and s to get the bytes to broadcast. The alternative held in
 * tx.fee picks the layout both times, so it also decides what v means. Nothing is kept between
 * calls, and bad input or failed signing comes back as an error in the Result.
 */
#include "evm_wallet/tx.hpp"

#include <algorithm>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/keccak.hpp"
#include "evm_wallet/rlp.hpp"

namespace zub::evm_wallet {

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The number parser's own texts, as the context's cause.
Result<U128> parse_whole(std::string_view text) {
  std::string_view digits = text;
  // One leading plus is dropped here because u128_from_decimal accepts digits only; "+5" gives 5,
  // while "+" alone counts as an invalid digit.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (text.empty()) return fail("cannot parse integer from empty string");
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fail("invalid digit found in string");
  // At least one character is left and all are digits, so the only failure still possible is a
  // value beyond 128 bits.
  auto v = u128_from_decimal(digits);
  if (!v) return fail("number too large to fit in target type");
  return *v;
}

std::string hex_prefixed(ByteView bytes) { return "0x" + codec::hex_encode(bytes); }

bool is_legacy(const EvmTx& tx) { return std::holds_alternative<LegacyFee>(tx.fee); }

}  // namespace

Result<std::string> evm_parse_address(std::string_view text) {
  std::string_view t = codec::trim(text);
  if (t.starts_with("0x") || t.starts_with("0X")) t.remove_prefix(2);
  if (t.size() != 40 || !std::all_of(t.begin(), t.end(), is_hex_digit))
    return fail("invalid EVM address");
  const std::string lower = codec::to_ascii_lower(t);
  // EIP-55 hashes the 40 lower-case characters as ASCII text, without "0x", and not the 20 bytes
  // they stand for.
  const auto hash = crypto::keccak256(as_bytes(lower));
  std::string out = "0x";
  for (std::size_t i = 0; i < 40; ++i) {
    // Each hash byte serves two characters, high half first: characters 0 and 1 use hash[0],
    // characters 38 and 39 use hash[19]. The last 12 hash bytes play no part.
    const std::uint8_t nibble = (i % 2 == 0) ? (hash[i / 2] >> 4) : (hash[i / 2] & 0x0f);
    const char c = lower[i];
    // Digits sort below 'a' in ASCII, so the first test limits the change to letters; a letter
    // becomes upper case when its nibble is 8 or more.
    out.push_back(c >= 'a' && nibble >= 8 ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

// Rebuilds the checksummed form and demands that the trimmed text equals it, prefix included.
// Leaving out "0x" or writing "0X" is therefore refused here, although evm_parse_address accepts
// both.
Result<EvmAccount> evm_check_eip55(std::string_view text) {
  auto parsed = evm_parse_address(text);
  if (!parsed)
    return fail("recipient is not an EVM address: 0x followed by 40 hex digits (20 bytes)");
  const std::string& checksummed = *parsed;
  const std::string_view typed = codec::trim(text);
  if (typed != checksummed) {
    // Mixed case means the address carries a checksum, and it does not match: most likely a
    // typing or copying error, which the checksum exists to catch.
    const std::string_view digits = typed.size() > 40 ? typed.substr(typed.size() - 40) : typed;
    const bool has_lower =
        std::any_of(digits.begin(), digits.end(), [](char c) { return c >= 'a' && c <= 'f'; });
    const bool has_upper =
        std::any_of(digits.begin(), digits.end(), [](char c) { return c >= 'A' && c <= 'F'; });
    // A single letter case carries no checksum to be wrong, so it gets the general message below,
    // as does an address typed without the exact "0x" prefix.
    if (typed.starts_with("0x") && has_lower && has_upper)
      return fail(
          "recipient checksum is wrong (EIP-55): the letter case does not match; check the "
          "address for a typo");
    return fail("recipient must be an EIP-55 checksum address");
  }
  EvmAccount account{};
  ZUB_TRY(codec::hex_decode_into(std::string_view(checksummed).substr(2), account));
  return account;
}

// Works on digits only, so no rounding can occur: "1.5" gives whole 1 and fraction "5", padded to
// 500000000000000000, and the result is 1500000000000000000 wei. "5." is accepted with an empty
// fraction, but ".5" fails because the whole part is empty.
Result<U128> evm_parse_amount(std::string_view text) {
  std::string_view t = codec::trim(text);
  if (t.empty()) return fail("amount is empty");
  const auto dot = t.find('.');
  std::string_view whole = t.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  if (fraction.find('.') != std::string_view::npos) return fail("invalid decimal amount");
  auto w = parse_whole(whole);
  if (!w) return fail_with(std::move(w).error(), "invalid whole amount");
  if (fraction.size() > 18 ||
      !std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fail("invalid decimal amount");
  std::string padded(fraction);
  padded.append(18 - padded.size(), '0');
  // Eighteen checked digits stay below 10^18, so the optional holds a value. The size test above
  // also keeps the padding length from wrapping below zero.
  const U128 frac = *u128_from_decimal(padded);
  // Tested by division before multiplying, since unsigned overflow would wrap silently to a small
  // amount.
  if (*w > (kU128Max - frac) / kWeiPerCoin) return fail("amount overflow");
  return *w * kWeiPerCoin + frac;
}

U128 evm_fee_per_gas(const EvmFee& fee) {
  if (const auto* l = std::get_if<LegacyFee>(&fee)) return l->gas_price;
  return std::get<Eip1559Fee>(fee).max_fee_per_gas;
}

Result<U128> evm_fee_total(const EvmFee& fee, std::uint64_t gas_limit, U128 value) {
  const U128 price = evm_fee_per_gas(fee);
  // The zero test comes first because it guards the division; with no gas the product is zero and
  // cannot overflow.
  if (gas_limit != 0 && price > kU128Max / gas_limit) return fail("evm fee overflow");
  const U128 gas = price * gas_limit;
  if (gas > kU128Max - value) return fail("evm fee overflow");
  return gas + value;
}

// tx.fee must hold a LegacyFee, otherwise std::get throws; the callers here test is_legacy first.
Bytes rlp_legacy_tx(const EvmTx& tx, const std::optional<EvmSignature>& signature) {
  const auto& fee = std::get<LegacyFee>(tx.fee);
  std::vector<Bytes> items = {rlp_uint(tx.nonce), rlp_uint(fee.gas_price), rlp_uint(tx.gas_limit),
                              rlp_bytes(tx.to),   rlp_uint(tx.value),      rlp_bytes(tx.data)};
  if (signature) {
    items.push_back(rlp_uint(signature->v));
    items.push_back(rlp_uint_bytes(signature->r));
    items.push_back(rlp_uint_bytes(signature->s));
  } else {
    // For signing, EIP-155 puts the chain id and two zeros where v, r and s will stand, which ties
    // the signature to one chain.
    items.push_back(rlp_uint(tx.chain_id));
    items.push_back(rlp_uint(0));
    items.push_back(rlp_uint(0));
  }
  return rlp_list(items);
}

// Nine fields are encoded for signing and twelve once signed. tx.fee must hold an Eip1559Fee, and
// the empty list at the end of the nine is the access list.
Bytes rlp_eip1559_tx(const EvmTx& tx, const std::optional<EvmSignature>& signature) {
  const auto& fee = std::get<Eip1559Fee>(tx.fee);
  std::vector<Bytes> items = {rlp_uint(tx.chain_id),
                              rlp_uint(tx.nonce),
                              rlp_uint(fee.max_priority_fee_per_gas),
                              rlp_uint(fee.max_fee_per_gas),
                              rlp_uint(tx.gas_limit),
                              rlp_bytes(tx.to),
                              rlp_uint(tx.value),
                              rlp_bytes(tx.data),
                              rlp_list({})};
  if (signature) {
    items.push_back(rlp_uint(signature->v));
    items.push_back(rlp_uint_bytes(signature->r));
    items.push_back(rlp_uint_bytes(signature->s));
  }
  // The type byte stands in front of the RLP list, not inside it, and is part of both the signing
  // hash and the transaction hash.
  Bytes out{0x02};
  const Bytes list = rlp_list(items);
  out.insert(out.end(), list.begin(), list.end());
  return out;
}

std::array<std::uint8_t, 32> evm_signing_hash(const EvmTx& tx) {
  const Bytes encoded =
      is_legacy(tx) ? rlp_legacy_tx(tx, std::nullopt) : rlp_eip1559_tx(tx, std::nullopt);
  return crypto::keccak256(encoded);
}

Error err_invalid_evm_private_key(std::string_view detail) {
  return Error(fmt::format("invalid EVM private key: {}", detail));
}
Error err_evm_sign_failed(std::string_view detail) {
  return Error(fmt::format("evm sign failed: {}", detail));
}

Result<SignedEvmTx> evm_tx_build_sign(const EvmTx& tx, ByteView secret_key) {
  const auto hash = evm_signing_hash(tx);
  if (!crypto::secp256k1_secret_key_valid(secret_key))
    return std::unexpected(
        err_invalid_evm_private_key("secret key is zero, too large or not 32 bytes"));
  auto sig = crypto::secp256k1_sign_recoverable(secret_key, hash);
  if (!sig) return std::unexpected(err_evm_sign_failed(sig.error().render()));
  EvmSignature signature{};
  // The 65 bytes are r, then s, then the recovery id, whose lowest bit is the y-parity.
  std::copy_n(sig->data(), 32, signature.r.begin());
  std::copy_n(sig->data() + 32, 32, signature.s.begin());
  const std::uint64_t parity = (*sig)[64] & 1u;
  secure_wipe(sig->data(), sig->size());
  if (is_legacy(tx)) {
    // The first test must run before the doubling, which would wrap for ids of 2^63 and above; the
    // second leaves room for 35 and the parity.
    if (tx.chain_id >= (1ull << 63) || tx.chain_id * 2 > UINT64_MAX - 35 - parity)
      return fail("evm v overflow");
    // Chain 1 gives 37 or 38, chain 56 gives 147 or 148.
    signature.v = tx.chain_id * 2 + 35 + parity;
  } else {
    signature.v = parity;
  }
  const Bytes signed_bytes =
      is_legacy(tx) ? rlp_legacy_tx(tx, signature) : rlp_eip1559_tx(tx, signature);
  SignedEvmTx out;
  out.tx = tx;
  out.raw_tx = hex_prefixed(signed_bytes);
  // Taken over the signed bytes, so it differs from the hash that was signed; this is the id the
  // network knows the transaction by.
  out.tx_hash = hex_prefixed(crypto::keccak256(signed_bytes));
  out.v = signature.v;
  return out;
}

}  // namespace zub::evm_wallet
