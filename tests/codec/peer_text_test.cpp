// A peer's text prints only through the peer rule, whichever way it is printed.

#include "codec/peer_text.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <fmt/format.h>

namespace zub::codec {
namespace {

// No conversion to a plain text means a new printing call cannot take a PeerText by accident.
template <class T>
concept PrintsAsPlainText = requires(const T& t) { std::string_view(t); };
static_assert(!PrintsAsPlainText<PeerText>);
static_assert(!std::is_constructible_v<std::string_view, PeerText>);
static_assert(!std::is_constructible_v<std::string, PeerText>);

TEST(PeerText, EveryWayOfPrintingAppliesTheRule) {
  const std::string hostile = "ok\nFORGED\r\x1b[2J\xe2\x80\xae\xc2\x9b" "1m\xe2\x80\xa8" "end";
  const PeerText text(hostile);
  const std::string shown = peer_line(hostile);
  EXPECT_EQ(shown, "ok FORGED[2J1mend");
  EXPECT_EQ(fmt::format("{}", text), shown);
  EXPECT_EQ(fmt::format("[{:>20}]", text), "[   ok FORGED[2J1mend]");
  EXPECT_EQ(text.line(), shown);
  EXPECT_EQ(text.line(2), "ok");
  std::ostringstream stream;
  stream << text;
  EXPECT_EQ(stream.str(), shown);
  // The bytes stay as received, for URLs, storage and comparisons.
  EXPECT_EQ(text.received_bytes(), hostile);
  EXPECT_EQ(text, PeerText(hostile));
  EXPECT_NE(text, PeerText(shown));
  EXPECT_FALSE(text.empty());
  EXPECT_TRUE(PeerText().empty());
}

TEST(PeerText, FormattingCutsAMegabyteToOneLine) {
  const PeerText text(std::string(1 << 20, 'x'));
  EXPECT_EQ(fmt::format("{}", text).size(), kPeerLineChars);
  std::ostringstream stream;
  stream << text;
  EXPECT_EQ(stream.str().size(), kPeerLineChars);
}

}  // namespace
}  // namespace zub::codec
