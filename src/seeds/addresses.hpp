#pragma once
// Address texts of the multi-chain wallet, from secp256k1 and Ed25519 keys.

#include <array>
#include <cstdint>
#include <string>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::seeds {

// "0x" and the 40 lower-case hex digits of the last 20 bytes of Keccak-256 over X || Y (no
// EIP-55 capitals). Error: an invalid key, with the curve library's message.
Result<std::string> eth_address_from_key(ByteView secret_key);
// The 20-byte account of a secp256k1 key (shared by Ethereum and TRON).
Result<std::array<std::uint8_t, 20>> evm_account_from_key(ByteView secret_key);
// TRON: base58check of 0x41 || account (34 characters, starting with T).
Result<std::string> trx_address_from_key(ByteView secret_key);
// Bitcoin P2WPKH on the main network: bech32 "bc1q..." of HASH160 of the compressed key.
// Error: "btc address error: {}" around the builder's text.
Result<std::string> btc_address_from_key(ByteView secret_key);
// Solana: base58 of the Ed25519 public key of the 32-byte private key.
Result<std::string> sol_address_from_key(ByteView ed25519_seed);
// TON: the standard wallet v4r2 account (workchain 0, wallet id 698983191) of the public key,
// written as 0x51 (non-bounceable), workchain 0, the account hash and CRC-16/XMODEM in
// base64url: 48 characters starting with "UQ".
std::string ton_address_from_pubkey(ByteView public_key);
// The 32-byte account hash of that wallet: the state-init cell hash.
std::array<std::uint8_t, 32> ton_wallet_v4r2_account(ByteView public_key);

std::uint16_t crc16_xmodem(ByteView data);
Error err_btc_address(const Error& cause);

}  // namespace zub::seeds
