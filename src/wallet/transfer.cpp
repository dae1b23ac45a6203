/*
 * Carries a transfer from the node's chain data to its answer: it fetches the chain id and the
 * nonce, signs the transfer's fields, builds the JSON body and posts it. The chain id and nonce
 * must be in the draft before the body is built, because both are part of the signed text.
 * Whatever fails before the post is an error with nothing sent. After it, a refusal by the node is
 * an ordinary result with `accepted` false, while a failed exchange or an unreadable body is an
 * error.
 */
#include "wallet/transfer.hpp"

#include <algorithm>
#include <limits>

#include "json/peer.hpp"
#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "json/record.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"
#include "wallet/zub_keys.hpp"

namespace zub::wallet {
namespace {

Result<nlohmann::json> get_json(std::string_view url) {
  const secure_http::Client client = ZUB_TRY(secure_http::policy_client_builder().build());
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(client, url));
  secure_http::Response response = ZUB_TRY(std::move(request).send());
  return secure_http::read_json_body<nlohmann::json>(response, secure_http::kApiReplyLimit);
}

Result<std::string> chain_id_of(std::string_view base) {
  const nlohmann::json value = ZUB_TRY(get_json(std::string(base) + "/chain/info"));
  if (!value.is_object()) return fail("reply is not a JSON object");
  auto it = value.find("chain_id");
  if (it == value.end() || !it->is_string()) return fail("reply has no text member chain_id");
  // An empty id is refused here because the signed text would otherwise name no network.
  if (json::peer_value(*it).received_bytes().empty()) return fail("chain_id is empty");
  return json::peer_value(*it).received_bytes();
}

// The value is the account's nonce as the node reports it, not yet the one to sign with.
Result<std::uint64_t> nonce_of(std::string_view base, std::string_view from) {
  const nlohmann::json value = ZUB_TRY(get_json(std::string(base) + "/account/" + std::string(from)));
  if (!value.is_object()) return fail("reply is not a JSON object");
  auto it = value.find("nonce");
  // The JSON type decides: 7 passes, while -1, 7.0 and "7" are refused, so no conversion can
  // quietly alter the number.
  if (it == value.end() || !it->is_number_unsigned())
    return fail("reply has no non-negative integer member nonce");
  return it->get<std::uint64_t>();
}

}  // namespace

// The order and the separators are part of what is signed: another order gives other bytes and a
// signature that no longer fits. With chain id "c", sender "A", recipient "B", amount 1500000, fee
// 10, nonce 8 and expiry 0 the text is "c|A|B|1500000|10|8|0".
std::string wallet_transfer_signing_text(std::string_view chain_id, std::string_view from,
                                         std::string_view to, MicroZub amount, std::uint64_t fee,
                                         std::uint64_t nonce, std::uint64_t expiry_height) {
  return fmt::format("{}|{}|{}|{}|{}|{}|{}", chain_id, from, to, u128_to_string(amount), fee,
                     nonce, expiry_height);
}

Result<std::string> wallet_fetch_chain_id(std::string_view base) {
  return with_context(chain_id_of(base), "chain id unavailable");
}

// A reported nonce of 7 gives 8 for the next transfer. The largest 64-bit value is refused, since
// adding one would wrap round to 0.
Result<std::uint64_t> wallet_fetch_next_nonce(std::string_view base, std::string_view from) {
  const std::uint64_t current = ZUB_TRY_CTX(nonce_of(base, from), "account nonce unavailable");
  if (current == std::numeric_limits<std::uint64_t>::max()) return fail("nonce overflow");
  return current + 1;
}

// All checks on the draft come before the signing, so a refused draft never gets a signature. The
// body then repeats the values that were signed; changing a field in one place but not in the
// other would make the signature fail to match the body.
Result<nlohmann::json> wallet_transfer_body(const TransferDraft& draft, const ZubSigner& signer) {
  // "|" separates the signed fields: inside a value it would let another set of fields produce
  // the same signed text.
  if (draft.to.empty()) return fail("recipient is required");
  if (draft.to.find('|') != std::string::npos) return fail("recipient must not contain '|'");
  // A malformed recipient is refused here, before anything is signed: a node that accepts it
  // would take the money to an account nobody holds a key for.
  if (!is_zub_wallet_address(draft.to))
    return fail("recipient is not a ZUB address: zub1 followed by 40 lower-case hex digits");
  if (draft.chain_id.find('|') != std::string::npos) return fail("chain id must not contain '|'");
  // MicroZub can hold more than 64 bits, but the body carries a 64-bit number.
  // 18446744073709551615 still passes and one more is refused, so the cast below loses nothing.
  if (draft.amount > std::numeric_limits<std::uint64_t>::max()) return fail("amount overflow");
  // The draft's sender and the unlocked wallet come from separate steps, so they are compared
  // here: otherwise the text could name one account and be signed with another's keys.
  if (signer.zub_address != draft.from) return fail("wallet signer/address mismatch");

  const std::string text = wallet_transfer_signing_text(draft.chain_id, draft.from, draft.to,
                                                        draft.amount, kTransferFee, draft.nonce,
                                                        kTransferExpiryHeight);
  const ZubSignature sig = ZUB_TRY(zub_signer_sign(signer, as_bytes(text)));
  // The signer returns hex while the body wants base64, so the ML-DSA values go back to raw bytes
  // first; encoding the hex text itself would give a different value.
  const Bytes mldsa_sig = ZUB_TRY(codec::hex_decode(sig.dilithium_sig_hex));
  const Bytes mldsa_pub = ZUB_TRY(codec::hex_decode(sig.dilithium_pubkey_hex));

  nlohmann::json body = nlohmann::json::object();
  body["amount_micro"] = static_cast<std::uint64_t>(draft.amount);
  body["chain_id"] = draft.chain_id;
  // Built from the sender and the nonce alone, so two bodies for the same sender and nonce carry
  // the same id even if the amount or recipient differs.
  body["command_id"] = fmt::format("wallet_transfer_{}_{}", draft.from, draft.nonce);
  body["expiry_height"] = kTransferExpiryHeight;
  body["fee"] = kTransferFee;
  body["from"] = draft.from;
  body["nonce"] = draft.nonce;
  body["pk_pq"] = {{"dilithium_pk_b64", codec::base64_encode(mldsa_pub)},
                   {"ed25519_pk_b64", codec::base64_encode(sig.ed25519_pubkey)}};
  body["public_key_b58"] = signer.ed25519_pubkey_b58;
  body["sig_pq"] = {{"dilithium_sig_b64", codec::base64_encode(mldsa_sig)},
                    {"ed25519_sig_b64", codec::base64_encode(sig.ed25519_signature)}};
  // The same Ed25519 signature as in sig_pq, here in base58; public_key_b58 likewise repeats the
  // key in pk_pq.
  body["signature_b58"] = codec::base58_encode(sig.ed25519_signature);
  body["to"] = draft.to;
  body["use_pq"] = true;
  return body;
}

namespace {

// The length limits apply after a leading "0x" is dropped: "0x" with 64 hex digits counts as 64
// and passes, while 15 digits are too few. Both letter cases are accepted.
bool looks_like_hash(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.size() < 16 || text.size() > 128) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

}  // namespace

Result<TransferReply> wallet_transfer_submit(std::string_view base, const nlohmann::json& body) {
  const secure_http::Client client = ZUB_TRY(secure_http::policy_http_client());
  secure_http::RequestBuilder request =
      ZUB_TRY(secure_http::policy_post(client, std::string(base) + "/wallet/transfer"));
  secure_http::Response response = ZUB_TRY(std::move(request).json(body).send());
  TransferReply reply;
  reply.status = response.status();
  // Read whatever the status is, so that a refusal's text reaches the user too.
  reply.text = ZUB_TRY(secure_http::read_text_body(response, secure_http::kApiReplyLimit));
  reply.accepted = response.is_success();
  if (reply.accepted) {
    // Some nodes answer 200 with {"ok": false, ...} for a refusal.
    const auto value = json::parse(reply.text);
    // A body that is not a JSON object leaves the verdict to the HTTP status: a 200 with plain
    // text stays accepted, without a hash.
    if (value && value->is_object()) {
      reply.accepted = !secure_http::says_no(*value);
      auto hash = value->find("tx_hash");
      if (reply.accepted && hash != value->end() && hash->is_string()) {
        const codec::PeerText text = json::peer_value(*hash);
        // Text that does not look like a hash is left out without an error, and the transfer still
        // counts as accepted.
        if (looks_like_hash(text.received_bytes())) reply.tx_hash = text.received_bytes();
      }
    }
  }
  return reply;
}

}  // namespace zub::wallet
