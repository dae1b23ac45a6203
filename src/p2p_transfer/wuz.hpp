#pragma once
// The node's WUZ guard: before a relay session each end asks for a risk receipt and carries it,
// unchanged, in its session request. The client's only decision is the reply's `allowed` flag.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_http/client.hpp"

namespace zub::p2p {

inline constexpr std::uint64_t kWuzReplyLimit = 2 * 1024 * 1024;
inline constexpr std::uint64_t kWuzErrorTextLimit = 8192;

struct WuzReceipt {
  std::string receipt_id;
  std::string request_hash;
  std::string chain_id;
  std::string verdict;
  std::uint8_t risk_score = 0;
  std::vector<std::string> reasons;
  std::string node_id;
  std::uint64_t issued_at = 0;
  std::uint64_t expires_at = 0;
  std::string signature;
};

struct WuzGuardRequest {
  std::string wuz = "1.0";
  std::string id;
  std::string chain = "zub";
  std::string tx_hash;
  std::string tx_bytes;
  std::string sender_pubkey;
  std::string signature;
  std::uint64_t nonce = 0;
  std::uint64_t ts = 0;
};

struct WuzApiResponse {
  WuzReceipt receipt;
  bool allowed = false;
  std::uint8_t risk = 0;
};

// A new request with fresh random id, tx_hash and nonce for the time `ts`.
Result<WuzGuardRequest> wuz_guard_request(std::uint64_t ts);

// POSTs `body` (compact JSON) to base + path; the 2xx body (at most 2 MiB) is returned, anything
// else is "POST {path} failed: HTTP {status}: {text}".
Result<Bytes> wuz_post(const secure_http::Client& client, std::string_view base, std::string_view path,
                       std::string body);

template <class Reply, class Body>
Result<Reply> wuz_post_json(const secure_http::Client& client, std::string_view base,
                            std::string_view path, const Body& body) {
  const Bytes reply = ZUB_TRY(wuz_post(client, base, path, json::write_compact(body)));
  auto value = json::read<Reply>(as_text(reply));
  if (!value) return fail_with(std::move(value).error(), "response body is not valid JSON");
  return value;
}

// The receipt of an allowed request; "WUZ guard rejected P2P receipt request, risk={}" otherwise.
Result<WuzReceipt> wuz_guard_receipt_request(const secure_http::Client& client, std::string_view base);

}  // namespace zub::p2p

template <>
struct zub::json::Record<zub::p2p::WuzReceipt> {
  using R = zub::p2p::WuzReceipt;
  static constexpr std::string_view name = "WuzReceipt";
  static constexpr auto members = std::make_tuple(
      field("receipt_id", &R::receipt_id), field("request_hash", &R::request_hash),
      field("chain_id", &R::chain_id), field("verdict", &R::verdict), field("risk_score", &R::risk_score),
      field("reasons", &R::reasons), field("node_id", &R::node_id), field("issued_at", &R::issued_at),
      field("expires_at", &R::expires_at), field("signature", &R::signature));
};

template <>
struct zub::json::Record<zub::p2p::WuzGuardRequest> {
  using R = zub::p2p::WuzGuardRequest;
  static constexpr std::string_view name = "WuzGuardRequest";
  static constexpr auto members = std::make_tuple(
      field("wuz", &R::wuz), field("id", &R::id), field("chain", &R::chain), field("tx_hash", &R::tx_hash),
      field("tx_bytes", &R::tx_bytes), field("sender_pubkey", &R::sender_pubkey),
      field("signature", &R::signature), field("nonce", &R::nonce), field("ts", &R::ts));
};

template <>
struct zub::json::Record<zub::p2p::WuzApiResponse> {
  using R = zub::p2p::WuzApiResponse;
  static constexpr std::string_view name = "WuzApiResponse";
  static constexpr auto members =
      std::make_tuple(field("receipt", &R::receipt), field("allowed", &R::allowed), field("risk", &R::risk));
};
