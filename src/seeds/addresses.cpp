#include "seeds/addresses.hpp"

#include <algorithm>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/bech32.hpp"
#include "codec/hex.hpp"
#include "crypto/base58check.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/keccak.hpp"
#include "crypto/ripemd160.hpp"
#include "crypto/secp256k1.hpp"
#include "crypto/sha2.hpp"

namespace zub::seeds {

namespace {

// The standard TON wallet contract v4r2: the hash and depth of its code cell, and its wallet
// id for workchain 0.
constexpr std::array<std::uint8_t, 32> kTonV4r2CodeHash = {
    0xfe, 0xb5, 0xff, 0x68, 0x20, 0xe2, 0xff, 0x0d, 0x94, 0x83, 0xe7, 0xe0, 0xd6, 0x2c, 0x81, 0x7d,
    0x84, 0x67, 0x89, 0xfb, 0x4a, 0xe5, 0x80, 0xc8, 0x78, 0x86, 0x6d, 0x95, 0x9d, 0xab, 0xd5, 0xc0};
constexpr std::uint16_t kTonV4r2CodeDepth = 7;
constexpr std::uint32_t kTonWalletId = 698983191;
constexpr std::uint8_t kTonNonBounceableTag = 0x51;

}  // namespace

Result<std::array<std::uint8_t, 20>> evm_account_from_key(ByteView secret_key) {
  if (!crypto::secp256k1_secret_key_valid(secret_key))
    return fail("invalid secp256k1 secret key: zero or not below the group order");
  Bytes pub = ZUB_TRY(crypto::secp256k1_public_key(secret_key, false));
  const auto hash = crypto::keccak256(ByteView(pub).subspan(1));
  std::array<std::uint8_t, 20> account{};
  std::copy(hash.end() - 20, hash.end(), account.begin());
  return account;
}

Result<std::string> eth_address_from_key(ByteView secret_key) {
  const auto account = ZUB_TRY(evm_account_from_key(secret_key));
  return "0x" + codec::hex_encode(account);
}

Result<std::string> trx_address_from_key(ByteView secret_key) {
  const auto account = ZUB_TRY(evm_account_from_key(secret_key));
  Bytes payload(21);
  payload[0] = 0x41;
  std::copy(account.begin(), account.end(), payload.begin() + 1);
  return crypto::base58check_encode(payload);
}

Error err_btc_address(const Error& cause) {
  return Error(fmt::format("btc address error: {}", cause.render()));
}

Result<std::string> btc_address_from_key(ByteView secret_key) {
  Bytes pub = ZUB_TRY(crypto::secp256k1_public_key(secret_key, true));
  const auto sha = crypto::sha256(pub);
  const auto program = crypto::ripemd160(sha);
  auto text = codec::segwit_address_encode("bc", 0, program);
  if (!text) return std::unexpected(err_btc_address(text.error()));
  return text;
}

Result<std::string> sol_address_from_key(ByteView ed25519_seed) {
  auto pair = ZUB_TRY(crypto::ed25519_keypair_from_seed(ed25519_seed));
  return codec::base58_encode(pair.public_key);
}

std::array<std::uint8_t, 32> ton_wallet_v4r2_account(ByteView public_key) {
  // Data cell: seqno 0 (32 bits), wallet id (32 bits), public key (256 bits), an empty plugin
  // dictionary (1 bit): 321 bits, no references. Descriptors 0x00 and 0x51 (2 * 41 - 1), then
  // the bits with the completion tag: the last byte is 0 followed by the tag bit, 0x40.
  std::array<std::uint8_t, 43> data{};
  data[0] = 0x00;
  data[1] = 0x51;
  data[6] = static_cast<std::uint8_t>(kTonWalletId >> 24);
  data[7] = static_cast<std::uint8_t>(kTonWalletId >> 16);
  data[8] = static_cast<std::uint8_t>(kTonWalletId >> 8);
  data[9] = static_cast<std::uint8_t>(kTonWalletId);
  std::copy_n(public_key.data(), 32, data.begin() + 10);
  data[42] = 0x40;
  const auto data_hash = crypto::sha256(data);

  // State init: no split depth, not special, code and data present, no library: the bits 00110
  // with the completion tag (0x34), two references. Descriptors 0x02 and 0x01, the bits, the
  // depths of both references (code, data) and then their hashes.
  std::array<std::uint8_t, 71> init{};
  init[0] = 0x02;
  init[1] = 0x01;
  init[2] = 0x34;
  init[3] = static_cast<std::uint8_t>(kTonV4r2CodeDepth >> 8);
  init[4] = static_cast<std::uint8_t>(kTonV4r2CodeDepth);
  init[5] = 0x00;  // the data cell has no references: depth 0
  init[6] = 0x00;
  std::copy(kTonV4r2CodeHash.begin(), kTonV4r2CodeHash.end(), init.begin() + 7);
  std::copy(data_hash.begin(), data_hash.end(), init.begin() + 39);
  return crypto::sha256(init);
}

std::uint16_t crc16_xmodem(ByteView data) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : data) {
    crc ^= static_cast<std::uint16_t>(b) << 8;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

std::string ton_address_from_pubkey(ByteView public_key) {
  const auto account = ton_wallet_v4r2_account(public_key);
  std::array<std::uint8_t, 36> raw{};
  raw[0] = kTonNonBounceableTag;
  raw[1] = 0x00;  // workchain 0
  std::copy(account.begin(), account.end(), raw.begin() + 2);
  const std::uint16_t crc = crc16_xmodem(ByteView(raw.data(), 34));
  raw[34] = static_cast<std::uint8_t>(crc >> 8);
  raw[35] = static_cast<std::uint8_t>(crc);
  return codec::base64url_encode(raw);
}

}  // namespace zub::seeds
