#pragma once
// A reply whose "ok" is false is its peer (a node, the guard, a service) saying no, whatever its
// status: the request failed. Every command that asks a peer to act or to report judges its reply
// here, so that a refusal is never reported as done; the failure carries the peer's own words
// (its "error", else its "message") under the peer rule.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codec/peer_text.hpp"
#include "core/error.hpp"
#include "secure_http/body.hpp"

namespace zub::secure_http {

// Whether `reply` is an object whose "ok" is the boolean false.
bool says_no(const nlohmann::json& reply);

// Nothing unless `reply` says no; then "{what} was refused: {the peer's words}" ("… was refused,
// with no reason given" when it gives none). `what` names the request (its path, or the act).
Status refused_if_no(const nlohmann::json& reply, std::string_view what);
// The same for a reply read as a record: its "ok" and its reason.
Status refused_if_no(bool ok, const std::optional<codec::PeerText>& reason, std::string_view what);

// A reply read as a generic value, or its failure: the reply itself unless it says no.
Result<nlohmann::json> unless_refused(Result<nlohmann::json> reply, std::string_view what);

// The same for a reply still in its bytes (one that is no JSON says nothing). With `said_no`, it
// tells whether the reply was a refusal (the peer then took nothing).
Status body_refused_if_no(std::string_view body, std::string_view what, bool* said_no = nullptr);

// The body of a reply as record T (as read_json_body reads it), its refusal judged first: a
// refusal read as the record would be named by a member it lacks instead of by the peer's words.
template <class T>
Result<T> read_json_reply(Response& response, std::uint64_t limit, std::string_view what,
                          bool* said_no = nullptr) {
  Bytes body = ZUB_TRY(read_body_limited(response, limit));
  ZUB_TRY(body_refused_if_no(as_text(body), what, said_no));
  return json_of_body<T>(as_text(body));
}

}  // namespace zub::secure_http
