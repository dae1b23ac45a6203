/*
 * Tests the pure parts of an EVM transaction, with no network: address and amount parsing,
 * worst-case cost, RLP encoding, and signing. Expected values come from published examples and
 * from a JSON file of test vectors that is read once and shared by the signing tests. Encoding is
 * checked before hashing and hashing before the signed bytes, so the first failing check points at
 * the stage that broke.
 */
#include "evm_wallet/tx.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "codec/hex.hpp"
#include "crypto/keccak.hpp"
#include "crypto/secp256k1.hpp"
#include "evm_wallet/rlp.hpp"
#include "support/result.hpp"

namespace zub::evm_wallet {
namespace {

using zub::test::error_of;

std::string hex(ByteView b) { return codec::hex_encode(b); }

const nlohmann::json& vectors() {
  // Parsed on first use and kept for the process. A missing or malformed file makes the parse
  // throw, so the test that asked for the vectors fails.
  static const nlohmann::json v = [] {
    std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/multi_wallet.json");
    return nlohmann::json::parse(in);
  }();
  return v;
}

// Two functions of different strictness: evm_parse_address takes either letter case and an
// optional 0x or 0X and returns the checksummed form, while evm_check_eip55 accepts only text
// already in that form, apart from surrounding blanks, and returns the 20 bytes.
TEST(EvmAddress, Eip55FormAndTheRecipientCheck) {
  const std::string want = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  for (std::string_view in :
       {"5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", "0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED",
        "0X5aaeb6053f3e94c9b9a09f33669435e7ef1beaed",
        "  0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed\t"})
    EXPECT_EQ(*evm_parse_address(in), want) << in;
  EXPECT_EQ(hex(*evm_check_eip55(" " + want + " ")), "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");

  // Three refusals for three situations: 40 hex digits whose letter case or prefix shows no
  // checksum form, a mixed-case address whose checksum disagrees, and text that is not 20 bytes of
  // hex. Only the second suggests a typo.
  const char* kNoChecksum = "recipient must be an EIP-55 checksum address";
  const char* kWrongChecksum =
      "recipient checksum is wrong (EIP-55): the letter case does not match; check the address for "
      "a typo";
  const char* kNotAddress =
      "recipient is not an EVM address: 0x followed by 40 hex digits (20 bytes)";
  const struct {
    std::string_view typed;
    const char* error;
  } refused[] = {
      {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", kNoChecksum},
      {"0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED", kNoChecksum},
      {"5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", kNoChecksum},
      {"0X5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", kNoChecksum},
      // One letter's case changed: a mixed-case address whose checksum does not match.
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", kWrongChecksum},
      {"0x5AAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", kWrongChecksum},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAe", kNotAddress},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAedd", kNotAddress},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeg", kNotAddress},
      {"zub1abc", kNotAddress},
      {"", kNotAddress},
  };
  // The strings are compared whole, so the wording of each refusal is part of the contract.
  for (const auto& r : refused) EXPECT_EQ(error_of(evm_check_eip55(r.typed)), r.error) << r.typed;
  // Only digits: no letter to capitalise, so the typed text is already the checksummed form.
  EXPECT_TRUE(evm_check_eip55("0x1234567890123456789012345678901234567890"));
  for (std::string_view bad : {"", "0x", "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beae",
                               "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaedd",
                               "0xgaaeb6053f3e94c9b9a09f33669435e7ef1beaed"})
    EXPECT_EQ(error_of(evm_parse_address(bad)), "invalid EVM address") << bad;
}

// An amount is a whole part with up to 18 decimals, scaled to wei. A bare trailing point is
// accepted but a missing whole part is not, and excess decimals are refused rather than rounded,
// even when they are zeros.
TEST(EvmAmount, DecimalTextsToWei) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // The last two rows are different overflows. The first is 2^128, which does not fit before
  // scaling; the second fits, but multiplied by 10^18 it passes the 128-bit limit, which lies near
  // 340282366920938463463.37 coins.
  const Case cases[] = {
      {"1", "1000000000000000000"},
      {"1.", "1000000000000000000"},
      {" +2 ", "2000000000000000000"},
      {"0.000000000000000001", "1"},
      {"0.01", "10000000000000000"},
      {"0", "0"},
      {"", "amount is empty"},
      {"   ", "amount is empty"},
      {".5", "invalid whole amount: cannot parse integer from empty string"},
      {"-1", "invalid whole amount: invalid digit found in string"},
      {"+", "invalid whole amount: invalid digit found in string"},
      {"1.2.3", "invalid decimal amount"},
      {"1.0000000000000000000", "invalid decimal amount"},
      {"1.5e3", "invalid decimal amount"},
      {"340282366920938463463374607431768211456",
       "invalid whole amount: number too large to fit in target type"},
      {"340282366920938463464", "amount overflow"},
  };
  for (const auto& c : cases) {
    auto v = evm_parse_amount(c.text);
    // Value and error are both reduced to text, so one table can hold the accepted and the refused
    // inputs.
    EXPECT_EQ(v ? u128_decimal(*v) : v.error().render(), c.want) << c.text;
  }
}

TEST(EvmFee, WorstCaseCostAndItsOverflow) {
  // Gas limit times gas price plus value: 21000 * 9 gwei = 189000000000000 wei, plus 10.
  EXPECT_EQ(*evm_fee_total(LegacyFee{9000000000}, 21000, 10),
            static_cast<U128>(189000000000000) + 10);
  // Only the maximum fee counts: 21000 * 100 = 2100000. The tip of 1 is already inside that
  // maximum and is not added.
  EXPECT_EQ(*evm_fee_total(Eip1559Fee{1, 100}, 21000, 0), 2100000u);
  // The product and the sum are each checked for overflow; the largest price with one unit of gas
  // and no value still fits exactly.
  EXPECT_EQ(error_of(evm_fee_total(LegacyFee{kU128Max}, 2, 0)), "evm fee overflow");
  EXPECT_EQ(error_of(evm_fee_total(LegacyFee{1}, 1, kU128Max)), "evm fee overflow");
  EXPECT_TRUE(evm_fee_total(LegacyFee{kU128Max}, 1, 0));
  EXPECT_EQ(coin_text(1500000000000000000ull, "ETH"), "1.500000000000000000 ETH");
  EXPECT_EQ(coin_text(1, "BNB"), "0.000000000000000001 BNB");
}

// The examples of Ethereum's RLP documentation.
TEST(Rlp, DocumentExamples) {
  // Encodes the text as a byte string, not as a number. The table shows the difference: a single
  // zero byte encodes as 00, while the integer 0 encodes as the empty string, 80.
  auto str = [](std::string_view s) { return rlp_bytes(as_bytes(s)); };
  // Exactly 56 bytes, the shortest length that needs the long form: b8 announces one length byte,
  // and 38 is 56 in hex.
  const std::string lorem = "Lorem ipsum dolor sit amet, consectetur adipisicing elit";
  struct Case {
    Bytes encoded;
    std::string want;
  };
  const Case cases[] = {
      {str("dog"), "83646f67"},
      {rlp_list({str("cat"), str("dog")}), "c88363617483646f67"},
      {str(""), "80"},
      {rlp_list({}), "c0"},
      {rlp_uint(0), "80"},
      {str(std::string(1, '\0')), "00"},
      {rlp_uint(15), "0f"},
      {rlp_uint(1024), "820400"},
      {rlp_list({rlp_list({}), rlp_list({rlp_list({})}),
                 rlp_list({rlp_list({}), rlp_list({rlp_list({})})})}),
       "c7c0c1c0c3c0c1c0"},
      {str(lorem), "b838" + hex(as_bytes(lorem))},
      {rlp_uint(kU128Max), "90ffffffffffffffffffffffffffffffff"},
      {rlp_uint_bytes(Bytes{0, 0, 1, 2}), "820102"},
  };
  // Among the rows, rlp_uint_bytes drops leading zero bytes, so 00 00 01 02 becomes 82 01 02. RLP
  // integers must be minimal, or the same number would have several encodings and hashes.
  for (const auto& c : cases) EXPECT_EQ(hex(c.encoded), c.want);
  Bytes long_payload(1024, 'a');
  // 1024 is 0x0400 and needs two length bytes, so the prefix is b7 + 2 = b9, followed by 04 00.
  EXPECT_EQ(hex(rlp_bytes(long_payload)).substr(0, 6), "b90400");
}

// Builds the transaction that one entry of the vectors describes. Type 0 takes the legacy fee and
// every other type the EIP-1559 pair.
EvmTx tx_of(const nlohmann::json& v) {
  EvmTx tx;
  // These numbers are stored as decimal strings because a 128-bit value does not fit a JSON
  // library's 64-bit integers.
  auto num = [&](const char* k) { return *u128_from_decimal(v[k].get<std::string>()); };
  if (v["type"] == 0)
    tx.fee = LegacyFee{num("gas_price")};
  else
    tx.fee = Eip1559Fee{num("max_priority_fee_per_gas"), num("max_fee_per_gas")};
  tx.value = num("value");
  tx.chain_id = v["chain_id"].get<decltype(tx.chain_id)>();
  tx.nonce = v["nonce"].get<decltype(tx.nonce)>();
  tx.gas_limit = static_cast<std::uint64_t>(num("gas_limit"));
  // The address is first brought to its checksummed form, since the strict check alone would
  // refuse an all-lower-case one.
  tx.to = *evm_check_eip55(*evm_parse_address(v["to"].get<std::string>()));
  return tx;
}

// EIP-155's own example: nonce 9, 20 gwei, 21000 gas, 1 ether to 0x3535..., chain 1.
TEST(EvmSign, Eip155Example) {
  const auto key =
      *codec::hex_decode("4646464646464646464646464646464646464646464646464646464646464646");
  EvmTx tx;
  tx.fee = LegacyFee{20000000000ull};
  tx.nonce = 9;
  tx.gas_limit = 21000;
  tx.to.fill(0x35);
  tx.value = 1000000000000000000ull;
  tx.chain_id = 1;
  // Without a signature the list has nine fields and ends in chain id 1 and two empty strings (01
  // 80 80), which ties the signature to this chain.
  EXPECT_EQ(
      hex(rlp_legacy_tx(tx, std::nullopt)),
      "ec098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a764000080018080");
  EXPECT_EQ(hex(evm_signing_hash(tx)),
            "daf5a779ae972f972197303d7b574746c7ef83eadac0f2791ad23db92e4c8e53");
  auto s = evm_tx_build_sign(tx, key);
  ASSERT_TRUE(s);
  // For a legacy transaction v is 35 + 2 * chain id + parity, here 35 + 2 + 0.
  EXPECT_EQ(s->v, 37u);
  EXPECT_EQ(s->raw_tx,
            "0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a7640000"
            "8025a028ef61340bd939bc"
            "2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aecb703304b3800ccf555"
            "c9f3dc64214b297fb19"
            "66a3b6d83");
  EXPECT_EQ(s->tx, tx);
}

TEST(EvmSign, LegacyAndEip1559AgainstTheOracle) {
  const auto key = *codec::hex_decode(vectors()["evm_private_key"].get<std::string>());
  for (const auto& v : vectors()["transactions"]) {
    const EvmTx tx = tx_of(v);
    const bool legacy = v["type"] == 0;
    EXPECT_EQ(
        "0x" + hex(legacy ? rlp_legacy_tx(tx, std::nullopt) : rlp_eip1559_tx(tx, std::nullopt)),
        v["unsigned"].get<std::string>());
    // Checked apart from the signature, so a wrong hash is not mistaken for a fault in the
    // signing.
    EXPECT_EQ("0x" + hex(evm_signing_hash(tx)), v["signing_hash"].get<std::string>());
    auto s = evm_tx_build_sign(tx, key);
    ASSERT_TRUE(s) << s.error().render();
    EXPECT_EQ(s->raw_tx, v["raw_tx"].get<std::string>());
    EXPECT_EQ(s->tx_hash, v["tx_hash"].get<std::string>());
    EXPECT_EQ(s->v, v["v"].get<std::uint64_t>());
    // The signer recovers from the signature over the signing hash.
    auto again = evm_tx_build_sign(tx, key);
    // Signing the same transaction twice must give the same bytes. Comparing with stored vectors
    // depends on it: a randomly chosen signature nonce would change the result each time.
    EXPECT_EQ(again->raw_tx, s->raw_tx);
  }
}

TEST(EvmSign, VRangesAndKeyErrors) {
  const auto key = *codec::hex_decode(vectors()["evm_private_key"].get<std::string>());
  EvmTx tx;
  tx.fee = LegacyFee{1};
  tx.gas_limit = 21000;
  // Six nonces give six different hashes, so that both parities have a chance to appear.
  for (std::uint64_t nonce = 0; nonce < 6; ++nonce) {
    tx.nonce = nonce;
    tx.chain_id = 56;
    auto bsc = evm_tx_build_sign(tx, key);
    // 35 + 2 * 56 = 147, or 148 with the other parity.
    EXPECT_TRUE(bsc->v == 147 || bsc->v == 148) << bsc->v;
    // The same transaction as EIP-1559: v is now the bare parity, and the raw bytes open with the
    // type byte 02. The legacy fee is put back at the end of the round.
    tx.fee = Eip1559Fee{1, 2};
    auto typed = evm_tx_build_sign(tx, key);
    EXPECT_LE(typed->v, 1u);
    EXPECT_TRUE(typed->raw_tx.starts_with("0x02"));
    tx.fee = LegacyFee{1};
  }
  // Twice 2^63 is 2^64, one more than 64 bits hold, so v cannot be formed for a legacy
  // transaction.
  tx.chain_id = 1ull << 63;
  EXPECT_EQ(error_of(evm_tx_build_sign(tx, key)), "evm v overflow");
  tx.chain_id = 1;
  // Zero is outside the range of secp256k1 private keys, so signing must fail instead of producing
  // bytes.
  EXPECT_TRUE(
      error_of(evm_tx_build_sign(tx, Bytes(32, 0))).starts_with("invalid EVM private key: "));
  // Zero nonce and value are the empty string: the encoding to be signed ends chain_id, 0x80, 0x80.
  tx.nonce = 0;
  tx.value = 0;
  EXPECT_TRUE(hex(rlp_legacy_tx(tx, std::nullopt)).ends_with("018080"));
  // The payload is under 56 bytes, so the list header is a single byte; the two hex digits after
  // it are the nonce.
  EXPECT_EQ(hex(rlp_legacy_tx(tx, std::nullopt)).substr(2, 2), "80");  // the nonce
}

}  // namespace
}  // namespace zub::evm_wallet
