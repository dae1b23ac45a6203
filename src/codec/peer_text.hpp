#pragma once
// A text a peer sent (a node, guard, relay, storage server, partner), kept as the bytes that
// arrived. It has no conversion to std::string, std::string_view or const char*, so it cannot be
// handed to a printing call as a plain text; the only ways it reaches a terminal are its
// formatter and stream operator, which both apply the peer rule (`peer_line`). The bytes
// themselves are reached by one named call, for what must keep them exact: URLs, storage,
// comparisons and --json output (which escapes them through json::Escape::terminal).

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "codec/text.hpp"

namespace zub::codec {

class PeerText {
 public:
  PeerText() = default;
  explicit PeerText(std::string bytes) : bytes_(std::move(bytes)) {}

  // The bytes as received. Never print them: use the formatter or line().
  const std::string& received_bytes() const { return bytes_; }
  // The text as it may stand within one of the program's lines, cut to `n` characters.
  std::string line(std::size_t n = kPeerLineChars) const { return peer_line(bytes_, n); }
  bool empty() const { return bytes_.empty(); }

  friend bool operator==(const PeerText&, const PeerText&) = default;

 private:
  std::string bytes_;
};

// Prints peer_line(bytes).
std::ostream& operator<<(std::ostream& out, const PeerText& text);

static_assert(!std::is_convertible_v<PeerText, std::string_view>);
static_assert(!std::is_convertible_v<PeerText, std::string>);
static_assert(!std::is_convertible_v<PeerText, const char*>);
static_assert(!std::is_convertible_v<std::string, PeerText>, "peer text is named, never implied");

}  // namespace zub::codec

// `{}` (and every width/alignment spec of a string) shows the peer rule's line, nothing else.
template <>
struct fmt::formatter<zub::codec::PeerText> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const zub::codec::PeerText& text, Context& ctx) const {
    const std::string shown = text.line();
    return fmt::formatter<std::string_view>::format(shown, ctx);
  }
};
