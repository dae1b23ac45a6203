// Two users, two real zub_cli processes in two terminals, one fake relay: each creates a chat
// session, they connect by each other's codes, see the same verification code, trust it, talk,
// and a relay that later swaps the partner's key is caught by the pin.

#include <iostream>
#include <regex>
#include <sstream>

#include "e2e/pane.hpp"
#include "profile/burner.hpp"
#include "support/fake_relay.hpp"

namespace zub::test {
namespace chat_e2e {

using namespace std::chrono_literals;

void type_after(const Pane& pane, const std::string& asked, const std::string& text,
                std::chrono::milliseconds limit = kHangLimit) {
  ASSERT_TRUE(pane.waits_for_key_at(asked, limit)) << "waiting for: " << asked << "\n" << pane.screen();
  if (!text.empty()) pane.literal(text);
  pane.keys("Enter");
}

std::string find_in(const std::string& screen, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(screen, m, std::regex(pattern)) ? m[1].str() : std::string();
}

// First run, a profile, the sessions section, a new session; gives the session's code.
std::string open_session(const Pane& pane, const std::filesystem::path& inbox) {
  type_after(pane, "1 · EN      2 · RU", "");
  type_after(pane, "Local profile not found", "1");
  type_after(pane, "Create profile password:", "chat-password");
  type_after(pane, "Confirm profile password:", "chat-password");
  EXPECT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  pane.keys("Escape");
  type_after(pane, "choose section:", "3");
  type_after(pane, "Create session", "1");
  type_after(pane, "Receive folder >", inbox.string());
  type_after(pane, "session created", "");
  type_after(pane, "Show my code", "1");
  EXPECT_TRUE(pane.wait_for("ZUB — TRANSFER CODE")) << pane.screen();
  const std::string code = find_in(pane.screen(), "my code: (HX-[a-z0-9]{6})");
  EXPECT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  return code;
}

// Both start the program on the relay, open a session, connect, open the chat and trust the code
// they compared; gives the code and each side's contact code.
struct Verified {
  std::string code, code_a, code_b;
};
void connect_and_verify(const FakeRelay& relay, const Pane& a, const Pane& b, Verified& out) {
  a.start(ZUB_E2E_CLI, shell_quote(relay.chat_link()));
  b.start(ZUB_E2E_CLI, shell_quote(relay.chat_link()));
  const std::string code_a = open_session(a, a.data() / "inbox");
  const std::string code_b = open_session(b, b.data() / "inbox");
  ASSERT_FALSE(code_a.empty() || code_b.empty()) << a.screen() << b.screen();

  // A asks first and waits; B's connect pairs them; A's next poll finds the token.
  type_after(a, "Connect by code", "2");
  type_after(a, "partner code >", code_b);
  ASSERT_TRUE(a.wait_for("WAITING")) << a.screen();
  type_after(b, "Connect by code", "2");
  type_after(b, "partner code >", code_a);
  type_after(b, "peer connected", "");
  type_after(a, "peer connected", "");

  type_after(a, "Open chat", "3");
  type_after(b, "Open chat", "3");
  // The status line asks for the comparison and offers no command ready to copy.
  ASSERT_TRUE(a.wait_for("E2E: not verified: code ")) << a.screen();
  ASSERT_TRUE(b.wait_for("E2E: not verified: code ")) << b.screen();
  const std::string shown_a = find_in(a.screen(), "not verified: code ([0-9a-f]{16});");
  const std::string shown_b = find_in(b.screen(), "not verified: code ([0-9a-f]{16});");
  ASSERT_EQ(shown_a.size(), 16u) << a.screen();
  EXPECT_EQ(shown_a, shown_b);  // both users read out the same code

  EXPECT_EQ(a.screen().find("/trust " + shown_a), std::string::npos) << a.screen();
  type_after(a, "E2E: not verified", "/trust " + shown_b);
  type_after(b, "E2E: not verified", "/trust " + shown_a);
  ASSERT_TRUE(a.waits_for_key_at("E2E: pinned " + shown_a)) << a.screen();
  ASSERT_TRUE(b.waits_for_key_at("E2E: pinned " + shown_b)) << b.screen();
  // The verified partner lives in the session only: no list of partners on disk.
  EXPECT_FALSE(std::filesystem::exists(a.data() / "peer_key_pins.json"));
  out = {shown_a, code_a, code_b};
}

TEST(ChatE2E, TwoUsersConnectTrustTalkAndCatchASwappedKey) {
  REQUIRE_TMUX();
  FakeRelay relay;
  Pane a, b;
  Verified v;
  ASSERT_NO_FATAL_FAILURE(connect_and_verify(relay, a, b, v));
  const std::string& code_a = v.code_a;
  a.literal("hello from A");
  a.keys("Enter");
  ASSERT_TRUE(b.waits_for_key_at("hello from A")) << b.screen();
  b.literal("hi A");
  b.keys("Enter");
  ASSERT_TRUE(a.wait_for("hi A")) << a.screen();
  for (const auto& m : relay.messages()) EXPECT_EQ(m.ciphertext.find("hello"), std::string::npos);

  // The relay now shows A another key for B: the pin catches it and nothing more is sent.
  auto mallory = profile::anon_identity_generate();
  ASSERT_TRUE(mallory);
  relay.swap_key_seen_by(code_a, mallory->identity_public_key);
  type_after(a, "YOUR PARTNER'S KEY HAS CHANGED", "");
  ASSERT_TRUE(a.waits_for_key_at("E2E: PARTNER KEY CHANGED: you verified code " + v.code)) << a.screen();
  const std::size_t before = relay.messages().size();
  a.literal("are you there");
  a.keys("Enter");
  ASSERT_TRUE(a.wait_for("the partner's key changed since you verified code " + v.code)) << a.screen();
  EXPECT_EQ(relay.messages().size(), before);
  // The refusal names the words it refused, and the input line is empty: the next line is typed
  // on its own. /close destroys A's session; B leaves the chat with Esc.
  ASSERT_TRUE(a.waits_for_key_at("sent: are you there")) << a.screen();  // "not sent: ...", maybe broken
  EXPECT_EQ(a.screen().find("> are you there"), std::string::npos) << a.screen();
  a.literal("/close");
  a.keys("Enter");
  ASSERT_TRUE(a.wait_for("Session: not created")) << a.screen();
  ASSERT_TRUE(b.waits_for_key()) << b.screen();
  b.keys("Escape");
  ASSERT_TRUE(b.waits_for_key_at("Peer: connected")) << b.screen();

  // B's notes, sealed in the data folder: add one, then show it.
  b.keys("Escape");
  type_after(b, "choose section:", "z");
  type_after(b, "Add note", "2");
  type_after(b, "Dot . on empty line", "met A on the relay");
  type_after(b, "met A on the relay", ".");
  type_after(b, "note added", "");
  type_after(b, "Show notes", "1");
  ASSERT_TRUE(b.wait_for("met A on the relay")) << b.screen();
  std::ifstream sealed(b.data() / "profile_notes.xenc");
  const std::string file((std::istreambuf_iterator<char>(sealed)), {});
  EXPECT_NE(file.find("zub-notes-v1"), std::string::npos);
  EXPECT_EQ(file.find("met A"), std::string::npos);
}

// The relay turns against A after A verified B: it rewrites A's conversation, then puts another
// key in B's seat under a new user id and B's name. A shows what it decided, not what the relay
// said, warns once in the warning colour and sends nothing to the new key.
TEST(ChatE2E, ARelayInTheMiddleCannotRewriteTheChatOrSwapThePartner) {
  REQUIRE_TMUX();
  FakeRelay relay;
  Pane a, b;
  Verified v;
  ASSERT_NO_FATAL_FAILURE(connect_and_verify(relay, a, b, v));
  for (const char* text : {"hello from A"}) {
    a.literal(text);
    a.keys("Enter");
    ASSERT_TRUE(b.wait_for(text)) << b.screen();
  }
  for (const char* text : {"hi A, B here", "second from B"}) {
    b.literal(text);
    b.keys("Enter");
    ASSERT_TRUE(a.wait_for(text)) << a.screen();
  }
  auto mallory = profile::anon_identity_generate();
  ASSERT_TRUE(mallory);
  const std::string mallory_key = mallory->identity_public_key;

  // The conversation rewritten: A's own words reflected as B's, B's first message again under a
  // new id and time, B's second given to "Mallory", names that carry "(you)" and line feeds.
  relay.rewrite_snapshot_seen_by(
      v.code_a, [=](nlohmann::json& s) { relay_edits::rewrite_conversation(s, mallory_key); });
  ASSERT_TRUE(a.wait_for("unverified participant: M Mallory")) << a.screen();
  const std::string rewritten = a.screen();
  std::cout << "---- A, the conversation rewritten by the relay ----\n" << rewritten;
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(rewritten, "hello from A"), 1u) << rewritten;
  EXPECT_EQ(count(rewritten, "hi A, B here"), 1u) << rewritten;
  EXPECT_EQ(rewritten.find("second from B"), std::string::npos) << rewritten;
  EXPECT_EQ(count(rewritten, "(you)"), 1u) << rewritten;
  EXPECT_NE(rewritten.find("(unverified participant)"), std::string::npos) << rewritten;
  std::istringstream rows(rewritten);
  for (std::string row; std::getline(rows, row);)
    for (const char* forged : {"Partner verified", "[trusted]", "Mallory"})
      EXPECT_FALSE(row.starts_with(forged)) << row;

  // B's seat taken: a new user id, another key, the same name.
  relay.rewrite_snapshot_seen_by(v.code_a, [=](nlohmann::json& s) {
    auto& partner = relay_edits::partner_seat(s);
    partner["user_id"] = "u77";
    partner["public_key"] = mallory_key;
  });
  ASSERT_TRUE(a.wait_for("YOUR PARTNER'S KEY HAS CHANGED")) << a.screen();
  const std::string warning = a.screen();
  const std::string warning_colours = a.tmux("capture-pane -p -e -t e2e");
  std::cout << "---- A, the warning ----\n" << warning;
  EXPECT_NE(warning.find("You verified code " + v.code + " with your partner."), std::string::npos);
  EXPECT_NE(warning_colours.find("\x1b[38;5;196m!!! YOUR PARTNER'S KEY HAS CHANGED"), std::string::npos)
      << warning_colours;
  const std::string new_code = find_in(warning, "its code is ([0-9a-f]{16})");
  ASSERT_EQ(new_code.size(), 16u) << warning;
  ASSERT_NE(new_code, v.code);
  ASSERT_TRUE(a.waits_for_key_at("YOUR PARTNER'S KEY HAS CHANGED")) << a.screen();
  a.literal("x");  // only Enter or Esc dismisses it
  std::this_thread::sleep_for(500ms);
  ASSERT_NE(a.screen().find("YOUR PARTNER'S KEY HAS CHANGED"), std::string::npos) << a.screen();
  a.keys("Enter");
  ASSERT_TRUE(a.wait_for("E2E: PARTNER KEY CHANGED: you verified code " + v.code)) << a.screen();

  const std::size_t before = relay.messages().size();
  type_after(a, "PARTNER KEY CHANGED", "/trust " + new_code);
  ASSERT_TRUE(a.wait_for("then type /retrust and the code")) << a.screen();
  type_after(a, "PARTNER KEY CHANGED", "/retrust 0123456789abcdef");
  ASSERT_TRUE(a.wait_for("is not the code of the new key; nothing was trusted")) << a.screen();
  type_after(a, "PARTNER KEY CHANGED", "the plan is on");
  ASSERT_TRUE(a.wait_for("nothing is sent or opened")) << a.screen();
  const std::string changed = a.screen();
  const std::string changed_colours = a.tmux("capture-pane -p -e -t e2e");
  std::cout << "---- A, the partner's seat changed ----\n" << changed;
  EXPECT_NE(changed_colours.find("\x1b[38;5;196mE2E: "), std::string::npos) << changed_colours;
  EXPECT_EQ(relay.messages().size(), before);
  EXPECT_EQ(changed.find("expected " + new_code), std::string::npos) << changed;
  // Shown once: later polls do not bring the warning back.
  std::this_thread::sleep_for(4500ms);
  EXPECT_EQ(a.screen().find("YOUR PARTNER'S KEY HAS CHANGED"), std::string::npos) << a.screen();
}

// All of the screen's text with every run of blanks and line ends made one blank: what a reader
// of the rows takes in, wherever the rows were broken.
std::string read_as_text(const std::string& screen) {
  std::string text;
  for (char c : screen) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (text.empty() || text.back() == ' ')) continue;
    text += blank ? ' ' : c;
  }
  return text;
}

// In narrow windows after both trusted: the partner's badge and name stay in the participants'
// row (moved to a row of their own, with "…" if they must be cut, never dropped), the relay's
// title is cut only where its row ends, and the user's own message is shown whole on the rows
// it needs.
TEST(ChatE2E, NarrowWindowsKeepThePartnerTheTitleAndOurOwnWords) {
  REQUIRE_TMUX();
  FakeRelay relay;
  Pane a, b;
  Verified v;
  ASSERT_NO_FATAL_FAILURE(connect_and_verify(relay, a, b, v));
  ASSERT_TRUE(a.wait_for("(verified)")) << a.screen();
  const std::string partner = find_in(a.screen(), "\\| \\S+ (\\S+) \\(verified\\)");
  ASSERT_FALSE(partner.empty()) << a.screen();
  const std::string title = "Invoices for March with the accounting team";
  relay.rewrite_snapshot_seen_by(v.code_a, [=](nlohmann::json& s) { s["title"] = title; });

  // Each screen is read once the program has drawn it at the window's size and waits for a key.
  PaneControl control(a);
  control.resize(36, 32);
  ASSERT_TRUE(control.settle_after_resize(36, 32)) << a.screen();
  ASSERT_TRUE(a.waits_for_key_at("session: Invoices")) << a.screen();
  std::string shown = a.screen();
  EXPECT_NE(shown.find(partner), std::string::npos) << "the partner is gone from the participants\n" << shown;
  std::cout << "---- A at 36 columns ----\n" << shown;
  EXPECT_NE(read_as_text(shown).find(partner + " (verified)"), std::string::npos) << shown;

  const std::string message =
      "Here is the invoice for March, please check the totals before Friday and reply";
  a.literal(message);
  a.keys("Enter");
  ASSERT_TRUE(b.wait_for("before Friday and reply")) << b.screen();
  // Sent: the input line is empty again and the program waits for the next one.
  ASSERT_TRUE(a.waits_for_key_when([](const std::string& s) {
    return s.find("Here is the invoice") != std::string::npos && s.find("> Here is the invoice") == std::string::npos;
  })) << a.screen();
  shown = a.screen();
  std::cout << "---- A at 36 columns, its own message ----\n" << shown;
  EXPECT_NE(read_as_text(shown).find(message), std::string::npos) << shown;

  // At 48 columns the status leaves the title too little room in its row: "session:" goes on
  // in the next row with the title, which has that row's room.
  control.resize(48, 32);
  ASSERT_TRUE(control.settle_after_resize(48, 32)) << a.screen();
  shown = a.screen();
  EXPECT_NE(shown.find("session: Invoices for March with the accoun"), std::string::npos) << shown;
  std::cout << "---- A at 48 columns ----\n" << shown;
}

// The session belongs to the profile that made it: after logout and a new profile the section
// starts without it, and the old receive folder is gone with it.
TEST(ChatE2E, LogoutAndANewProfileLeaveNoSessionBehind) {
  REQUIRE_TMUX();
  FakeRelay relay;
  Pane a;
  a.start(ZUB_E2E_CLI, shell_quote(relay.chat_link()));
  const std::filesystem::path inbox = a.data() / "first-inbox";
  ASSERT_FALSE(open_session(a, inbox).empty()) << a.screen();
  ASSERT_TRUE(a.waits_for_key_at("Close session")) << a.screen();
  a.keys("Escape");
  type_after(a, "choose section:", "logout");
  ASSERT_TRUE(a.waits_for_key_at("Yes, log out")) << a.screen();
  let_it_be_seen();
  a.literal("1");
  type_after(a, "Profile logged out.", "");
  type_after(a, "Login with profile key (zubprf…)", "2");
  ASSERT_TRUE(a.waits_for_key_at("Confirm leaving the current profile?")) << a.screen();
  let_it_be_seen();
  a.literal("1");
  type_after(a, "Create profile password:", "second-password");
  type_after(a, "Confirm profile password:", "second-password");
  ASSERT_TRUE(a.waits_for_key_at("Show key")) << a.screen();
  a.keys("Escape");
  type_after(a, "choose section:", "3");
  ASSERT_TRUE(a.wait_for("Create session")) << a.screen();
  const std::string screen = a.screen();
  EXPECT_NE(screen.find("Session: not created"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Show my code"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(inbox.string()), std::string::npos) << screen;
}

// Close session destroys the session's keys with no question after it: "7" and Enter sent in the
// same tmux command as the resize that enlarges the window to show the menu close nothing; pressed
// once the menu was in view the time it takes to see it, they close the session.
TEST(ChatE2E, CloseSessionTakesNoKeyThatCameWithTheResizeThatShowedItsMenu) {
  REQUIRE_TMUX();
  FakeRelay relay;
  Pane a;
  a.start(ZUB_E2E_CLI, shell_quote(relay.chat_link()));
  ASSERT_FALSE(open_session(a, a.data() / "inbox").empty()) << a.screen();
  ASSERT_TRUE(a.wait_for("Close session")) << a.screen();
  PaneControl control(a);
  control.resize(48, 6);
  ASSERT_TRUE(control.settle_after_resize(48, 6));
  ASSERT_TRUE(control.resize_with_keys(80, 24, "7 Enter"));
  const std::string early = control.screen();
  std::cout << "---- 7 and Enter with the resize ----\n" << early;
  EXPECT_EQ(early.find("session closed"), std::string::npos) << early;
  EXPECT_NE(early.find("Close session"), std::string::npos) << early;

  let_it_be_seen();
  control.keys("7 Enter");
  EXPECT_TRUE(a.wait_for("session closed")) << a.screen();
  type_after(a, "session closed", "");
  EXPECT_TRUE(a.wait_for("Create session")) << a.screen();
}

}  // namespace chat_e2e
}  // namespace zub::test
