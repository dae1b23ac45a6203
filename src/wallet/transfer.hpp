#pragma once
// ZUB transfers: the "|"-joined text that both signatures cover, the node's chain id and account
// nonce, the signed request body, and its submission to POST /wallet/transfer.
//
// The client signs only for the network the node names and only with the nonce the node gives:
// when either cannot be read, nothing is signed. A reply other than 2xx, or a JSON reply with
// "ok": false, is a refused transfer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "wallet/amount.hpp"
#include "wallet/signer.hpp"

namespace zub::wallet {

inline constexpr std::uint64_t kTransferFee = 5000;
inline constexpr std::uint64_t kTransferExpiryHeight = 0;

// chain id, from, to, amount, fee, nonce and expiry height joined by "|".
std::string wallet_transfer_signing_text(std::string_view chain_id, std::string_view from,
                                         std::string_view to, MicroZub amount, std::uint64_t fee,
                                         std::uint64_t nonce, std::uint64_t expiry_height);

// GET {base}/chain/info, member "chain_id" (a text). Errors: "chain id unavailable: {}" around the
// transport, body or reply fault.
Result<std::string> wallet_fetch_chain_id(std::string_view base);
// GET {base}/account/{from}, member "nonce" (a non-negative 64-bit integer) plus one. Errors:
// "account nonce unavailable: {}", "nonce overflow".
Result<std::uint64_t> wallet_fetch_next_nonce(std::string_view base, std::string_view from);

struct TransferDraft {
  std::string chain_id;
  std::string from;  // the opened wallet's address
  std::string to;    // trimmed
  MicroZub amount = 0;
  std::uint64_t nonce = 0;
};

// Checks the draft, signs its text with the signer and returns the request body (a JSON object,
// written with its keys in ascending order). Errors: "recipient is required", "recipient must not
// contain '|'", "chain id must not contain '|'", "amount overflow", "wallet signer/address
// mismatch", the signer's errors.
Result<nlohmann::json> wallet_transfer_body(const TransferDraft& draft, const ZubSigner& signer);

struct TransferReply {
  int status = 0;
  std::string text;  // the reply body as received (UTF-8)
  bool accepted = false;
  // The reply's "tx_hash" when it has the form of a hash (hex digits, with or without "0x"): a
  // value the user copies, so it is shown whole on rows of its own.
  std::optional<std::string> tx_hash;
};
// POST {base}/wallet/transfer with the body. Errors: the client's, the URL policy's, transport
// errors, "response body too large: ...", "response body is not valid UTF-8".
Result<TransferReply> wallet_transfer_submit(std::string_view base, const nlohmann::json& body);

}  // namespace zub::wallet
