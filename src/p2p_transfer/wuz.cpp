/*
 * Obtains a risk receipt from a node: a guard request is filled with random values and the current
 * time, posted as JSON below the base URL, and the parsed reply yields its receipt only when its
 * `allowed` flag is set. A step that fails ends the chain with its error.
 */
#include "p2p_transfer/wuz.hpp"

#include <array>
#include <limits>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "platform/clock.hpp"
#include "platform/random.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"

namespace zub::p2p {

Result<WuzGuardRequest> wuz_guard_request(std::uint64_t ts) {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> tx{};
  std::array<std::uint8_t, 8> r{};
  ZUB_TRY(platform::random_fill(id));
  ZUB_TRY(platform::random_fill(tx));
  ZUB_TRY(platform::random_fill(r));
  std::uint64_t random = 0;
  for (std::uint8_t b : r) random = (random << 8) | b;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Multiplying and adding both stop at the largest 64-bit value instead of wrapping round to a
  // small nonce.
  const std::uint64_t scaled = ts > kMax / 1000 ? kMax : ts * 1000;
  // At most 996, so the nonce stays within its own second: ts 1700000000 with random 1000 gives
  // 1700000000000 + 3.
  const std::uint64_t extra = random % 997;
  WuzGuardRequest request;
  request.id = "p2p-" + codec::hex_encode(id);
  request.tx_hash = "0x" + codec::hex_encode(tx);
  request.nonce = scaled > kMax - extra ? kMax : scaled + extra;
  request.ts = ts;
  return request;
}

Result<Bytes> wuz_post(const secure_http::Client& client, std::string_view base, std::string_view path,
                       std::string body) {
  // Slashes ending the base are dropped, so that joining it with a path such as "/wuz/guard"
  // leaves a single slash.
  std::string_view trimmed = base;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::string url = std::string(trimmed) + std::string(path);
  // The policy is checked on the joined URL, before a request exists.
  ZUB_TRY(secure_http::check_url_policy(url));
  auto request = ZUB_TRY(secure_http::policy_post(client, url));
  auto response = ZUB_TRY_CTX(std::move(request).json_text(std::move(body)).send(), "POST {}", path);
  if (response.is_success()) return secure_http::read_body_limited(response, kWuzReplyLimit);
  auto text = secure_http::read_text_body(response, kWuzErrorTextLimit);
  // The status is reported even when the error text could not be read; the text is then empty.
  return fail("POST {} failed: HTTP {}: {}", path, secure_http::status_text(response.status()),
              text ? codec::peer_line(*text) : std::string());
}

Result<WuzReceipt> wuz_guard_receipt_request(const secure_http::Client& client, std::string_view base) {
  const WuzGuardRequest request = ZUB_TRY(wuz_guard_request(platform::unix_now_secs()));
  WuzApiResponse reply = ZUB_TRY((wuz_post_json<WuzApiResponse>(client, base, "/wuz/guard", request)));
  if (!reply.allowed) return fail("WUZ guard rejected P2P receipt request, risk={}", reply.risk);
  return std::move(reply.receipt);
}

}  // namespace zub::p2p
