/*
 * Reads a reply body whole through Response and returns text only if it is valid UTF-8. The limit
 * applies first, and utf8_error scans the text again only after the check fails.
 */
#include "secure_http/body.hpp"

#include "codec/text.hpp"

namespace zub::secure_http {
namespace {

// The first invalid sequence, described the way a strict decoder reports it.
std::string utf8_error(std::string_view text) {
  std::size_t valid = 0;
  while (valid < text.size()) {
    auto c = codec::decode_utf8(text, valid);
    if (!c.valid) {
      // A bad sequence that reaches the end of the text counts as cut off only from a first byte
      // of 0xC2 up, since no lower byte can start a multi-byte sequence.
      if (valid + c.length >= text.size() && c.length < 4 &&
          static_cast<unsigned char>(text[valid]) >= 0xC2)
        return fmt::format("incomplete utf-8 byte sequence from index {}", valid);
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", c.length, valid);
    }
    valid += c.length;
  }
  return "invalid utf-8";
}

}  // namespace

Result<Bytes> read_body_limited(Response& response, std::uint64_t limit) {
  return response.read_body_limited(limit);
}

Result<std::string> read_text_body(Response& response, std::uint64_t limit) {
  Bytes body = ZUB_TRY(read_body_limited(response, limit));
  std::string text(as_text(body));
  if (!codec::is_valid_utf8(text))
    return fail_with(Error(utf8_error(text)), "response body is not valid UTF-8");
  return text;
}

}  // namespace zub::secure_http
