#pragma once
// Reply body readers: every body is read whole within a byte limit chosen per call.

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_http/client.hpp"

namespace zub::secure_http {

// Limits the callers use.
inline constexpr std::uint64_t kApiReplyLimit = 2 * 1024 * 1024;      // API replies (JSON, text)
inline constexpr std::uint64_t kDownloadLimit = 64 * 1024 * 1024;     // file downloads
inline constexpr std::uint64_t kChatTransferLimit = 51 * 1024 * 1024;  // chat file transfers
inline constexpr std::uint64_t kSideFileLimit = 4096;                  // small release side files

// The whole body; "response body too large: {} > {}" (announced or received length, limit).
Result<Bytes> read_body_limited(Response& response, std::uint64_t limit);
// The body as strict UTF-8 text: "response body is not valid UTF-8" over the decoder's error.
Result<std::string> read_text_body(Response& response, std::uint64_t limit);

// The body as one JSON document of type T (a described record, or nlohmann::json for any value):
// "response body is not valid JSON" over the reader's error. json_of_body reads a body already
// read whole.
template <class T>
Result<T> json_of_body(std::string_view body) {
  auto value = zub::json::read<T>(body);
  if (!value) return fail_with(std::move(value).error(), "response body is not valid JSON");
  return value;
}
template <class T>
Result<T> read_json_body(Response& response, std::uint64_t limit) {
  Bytes body = ZUB_TRY(read_body_limited(response, limit));
  return json_of_body<T>(as_text(body));
}

}  // namespace zub::secure_http
