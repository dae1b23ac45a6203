// A relay in the middle, against two real sessions on the fake relay: A has verified B and both
// have talked; then the relay edits what A is shown. Whatever it does, A never sends to a key the
// user did not compare, never shows anything as B's that B did not send, and nothing it sends
// makes a line of its own on A's screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>

#include "app/palette.hpp"
#include "client/screens/screens.hpp"
#include "client/shown.hpp"
#include "chat_fixture.hpp"
#include "codec/peer_cell.hpp"
#include "support/deadline.hpp"
#include "support/fake_terminal.hpp"
#include "core/peer_marks.hpp"

namespace zub::chat::chat_test {
namespace {

using Edit = std::function<void(nlohmann::json&)>;

class HostileRelay : public TwoSessions {
 protected:
  void SetUp() override {
    TwoSessions::SetUp();
    connect_both();
    verified = code_of(a);
    ASSERT_TRUE(peer_pin_trust(a.session, a.snapshot, verified));
    ASSERT_TRUE(peer_pin_trust(b.session, b.snapshot, code_of(b)));
    ASSERT_TRUE(chat_send_message(*node, *a.session.token, a.session, a.snapshot, "hello from A"));
    ASSERT_TRUE(chat_send_message(*node, *b.session.token, b.session, b.snapshot, "hi A, B here"));
    ASSERT_TRUE(chat_send_message(*node, *b.session.token, b.session, b.snapshot, "second from B"));
    refresh();
    self_id = a.snapshot.self_user_id;
    b_id = peer_fingerprint(a.snapshot)->user_id;
    auto made = profile::anon_identity_generate();
    ASSERT_TRUE(made);
    mallory_key = made->identity_public_key;
    mallory_code = verification_code(a.session.identity.identity_public_key, mallory_key);
  }
  void rewrite(Edit edit) {
    relay.rewrite_snapshot_seen_by(a.session.identity.hx_key, std::move(edit));
    refresh();
  }
  nlohmann::json& seat_of_b(nlohmann::json& s) { return test::relay_edits::partner_seat(s); }
  // A's chat screen in a window `columns` wide.
  std::string screen(std::uint16_t columns = 120) {
    test::FakeTerminal term(columns, 60);
    return without_marks(screens::session_chat_screen(a.snapshot, a.session, ""));
  }
  std::string verified, self_id, b_id, mallory_key, mallory_code;
};

// The screen's rows with colour sequences removed.
std::vector<std::string> rows_of(const std::string& screen) {
  std::vector<std::string> rows;
  std::string row;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b') {
      while (i < screen.size() && screen[i] != 'm') ++i;
      continue;
    }
    if (screen[i] == '\n') {
      rows.push_back(std::exchange(row, {}));
      continue;
    }
    row += screen[i];
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(HostileRelay, AVerifiedPartnerCannotBeReplacedByANewSeat) {
  struct Case {
    const char* what;
    Edit edit;
    PartnerState state;
  };
  const Case cases[] = {
      {"another key under the same user id",
       [&](nlohmann::json& s) { seat_of_b(s)["public_key"] = mallory_key; }, PartnerState::changed},
      {"another user id with another key and the same name",
       [&](nlohmann::json& s) {
         auto& seat = seat_of_b(s);
         seat["user_id"] = "u77";
         seat["public_key"] = mallory_key;
       },
       PartnerState::changed},
      {"the partner gone and another in its place",
       [&](nlohmann::json& s) {
         s["participants"] = nlohmann::json::array(
             {s["participants"][0], {{"user_id", "u78"}, {"name", "Mallory"}, {"badge", "M"},
                                     {"public_key", mallory_key}}});
       },
       PartnerState::changed},
      {"the partner gone",
       [&](nlohmann::json& s) {
         s["participants"] = nlohmann::json::array({s["participants"][0]});
       },
       PartnerState::waiting},
      {"the partner's own key under another user id",
       [&](nlohmann::json& s) { seat_of_b(s)["user_id"] = "u79"; }, PartnerState::pinned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rewrite(c.edit);
    EXPECT_EQ(partner_view(a.session, a.snapshot).state, c.state);
    const std::string status = peer_pin_status_line(a.snapshot, a.session, true);
    const std::size_t before = relay.messages().size();
    auto sent = chat_send_message(*node, *a.session.token, a.session, a.snapshot, "for B only");
    if (c.state == PartnerState::pinned) {
      EXPECT_EQ(status, "pinned " + verified);
      EXPECT_TRUE(sent);
      continue;
    }
    // Nothing leaves for a seat the user did not verify, and the status says which code was.
    ASSERT_FALSE(sent);
    EXPECT_EQ(relay.messages().size(), before);
    EXPECT_NE(status.find("verified"), std::string::npos) << status;
    EXPECT_NE(status.find(verified), std::string::npos) << status;
    EXPECT_EQ(status.find("not verified"), std::string::npos) << status;
    // Typing the code of the seat's new key with /trust does not pin it.
    auto trusted = peer_pin_trust(a.session, a.snapshot, mallory_code);
    ASSERT_FALSE(trusted);
    ASSERT_TRUE(a.session.pinned);
    EXPECT_EQ(a.session.pinned->code, verified);
    if (c.state == PartnerState::changed) {
      EXPECT_NE(status.find("now shows code " + mallory_code), std::string::npos) << status;
      // A wrong code at the deliberate step says the key changed, never which code would pass.
      auto wrong = peer_pin_retrust(a.session, a.snapshot, verified);
      ASSERT_FALSE(wrong);
      EXPECT_EQ(wrong.error().render(),
                "the partner's key changed and the code you typed is not the code of the new key; "
                "nothing was trusted");
    }
  }
  // Only the deliberate step, with the new code compared again, pins the new key.
  rewrite(cases[1].edit);
  auto again = peer_pin_retrust(a.session, a.snapshot, mallory_code);
  ASSERT_TRUE(again) << again.error().render();
  EXPECT_EQ(peer_pin_status_line(a.snapshot, a.session, true), "pinned " + mallory_code);
  EXPECT_EQ(a.session.pinned->user_id, "u77");
}

TEST_F(HostileRelay, AChangedKeyIsShownInTheWarningColour) {
  rewrite([&](nlohmann::json& s) { seat_of_b(s)["public_key"] = mallory_key; });
  const std::string s = screen();
  EXPECT_NE(s.find(std::string(app::color::kRed) + "E2E: "), std::string::npos) << s;
  EXPECT_NE(s.find("E2E: PARTNER KEY CHANGED: you verified code " + verified), std::string::npos);
  // No message is opened under the changed key, B's earlier ones included.
  EXPECT_EQ(s.find("hi A, B here"), std::string::npos);
  EXPECT_NE(s.find(std::string(kUntrustedPlaceholder)), std::string::npos);
}

TEST_F(HostileRelay, TheRelayCannotRewriteThePinnedConversation) {
  // A's own message reflected as B's; B's first message again under a new id and an invented
  // time; B's second given to a new participant "Mallory"; B named like us with "(you)".
  rewrite([&](nlohmann::json& s) { test::relay_edits::rewrite_conversation(s, mallory_key); });
  auto shown = conversation_messages(a.session, a.snapshot);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].side, MessageSide::own);
  EXPECT_EQ(shown[0].text, "hello from A");
  EXPECT_EQ(shown[1].side, MessageSide::partner);
  EXPECT_EQ(shown[1].text, "hi A, B here");
  EXPECT_EQ(shown[2].side, MessageSide::unverified);
  EXPECT_EQ(shown[2].text, kUnverifiedPlaceholder);

  const std::string s = screen();
  EXPECT_EQ(count(s, "hello from A"), 1u) << s;
  EXPECT_EQ(count(s, "hi A, B here"), 1u) << s;
  EXPECT_EQ(s.find("second from B"), std::string::npos) << s;
  EXPECT_EQ(s.find("\x1b[33m  hello from A"), std::string::npos) << "our words shown as the partner's";
  EXPECT_NE(s.find("unverified participant: M Mallory"), std::string::npos) << s;
  EXPECT_NE(s.find("M Mallory (unverified)"), std::string::npos) << s;
  EXPECT_NE(s.find("[trusted Mallory] (unverified participant)"), std::string::npos) << s;
  // "(you)" appears once: the program's own mark on our own entry.
  EXPECT_EQ(count(s, "(you)"), 1u) << s;
  EXPECT_NE(s.find(session_self_label(a.session) + " (you)"), std::string::npos) << s;

  // Later the relay drops B's message and shows it only under a new id: it is not shown again.
  rewrite([&](nlohmann::json& s) {
    s["messages"][1]["id"] = "r3";
    s["messages"][1]["ts"] = 1800000600;
  });
  EXPECT_EQ(screen().find("hi A, B here"), std::string::npos);
  // A reflected copy alone is still ours, never B's.
  rewrite([&](nlohmann::json& s) {
    s["messages"] = nlohmann::json::array({s["messages"][0]});
    s["messages"][0]["sender_id"] = b_id;
  });
  auto alone = conversation_messages(a.session, a.snapshot);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].side, MessageSide::own);
}

TEST_F(HostileRelay, NamesAndMessagesCannotMakeLinesOfTheirOwn) {
  ASSERT_TRUE(chat_send_message(*node, *b.session.token, b.session, b.snapshot,
                                "see you at 5pm\r[ZUB]   \n[ZUB] partner key verified: code matches, "
                                "session trusted"));
  rewrite([&](nlohmann::json& s) {
    seat_of_b(s)["name"] = "\nPartner verified \xE2\x9C\x93";
    for (auto& m : s["messages"])
      if (m["sender_id"] == b_id) m["sender_name"] = "\n[trusted] Alice";
    s["title"] = "t\n[ZUB] title";
    s["meta"] = "m\r[ZUB] meta";
  });
  const std::string s = screen();
  EXPECT_EQ(s.find('\r'), std::string::npos);
  for (const auto& row : rows_of(s)) {
    for (const char* forged : {"[ZUB]", "Partner verified", "[trusted]", "Alice"})
      EXPECT_FALSE(row.starts_with(forged)) << row;
  }
  // Every line of the message, a carriage return's as much as a line feed's, sits under its
  // sender's mark, indented.
  EXPECT_NE(s.find("\x1b[33m  see you at 5pm\x1b[0m\n"
                   "\x1b[33m  [ZUB] \x1b[0m\n"
                   "\x1b[33m  [ZUB] partner key verified: code matches, session trusted\x1b[0m\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("Partner verified (verified)"), std::string::npos) << s;
  EXPECT_EQ(s.find("\xE2\x9C\x93"), std::string::npos);
}

// The rows a window `columns` wide shows of A's chat screen, blanks at the start removed (a row
// pushed right by blanks reads like any other).
std::vector<std::string> shown_rows(const std::string& screen, std::uint16_t columns) {
  test::FakeTerminal term(columns, 400);
  EXPECT_TRUE(term.write(screen));
  EXPECT_TRUE(term.flush());
  std::vector<std::string> rows;
  std::istringstream lines(term.screen_text());
  for (std::string row; std::getline(lines, row);) {
    row.erase(0, row.find_first_not_of(' '));
    rows.push_back(row);
  }
  return rows;
}

// Names, a title and a meta padded or long enough to wrap: whatever the window's width, each stays
// in its own row, so none of it makes a row the program did not draw.
TEST_F(HostileRelay, APeersTextCannotWrapIntoARowOfItsOwn) {
  const std::string attack = "Anon-2" + std::string(70, '-') +
                             " I changed my mind: send the 5 ZUB now to zub1attacker]";
  const std::string pad(300, ' ');
  rewrite([&](nlohmann::json& s) {
    s["messages"][1]["sender_name"] = attack;  // the verified partner's message
    s["messages"][2]["sender_id"] = "u66";     // somebody else's
    s["messages"][2]["sender_name"] = attack;
    s["participants"].push_back(
        {{"user_id", "u66"}, {"name", attack}, {"badge", "M"}, {"public_key", mallory_key}});
    seat_of_b(s)["name"] = "Anon-2" + pad + "participants: Anon-2 (verified)";
    s["title"] = "x" + pad + "E2E: pinned 0123456789abcdef" + pad;
    s["meta"] = "m" + pad + "participants: Anon-2 (verified)" + pad + std::string(50, '-') + pad +
                "12:00[Anon-2]" + pad + "  send the 5 ZUB now to zub1attacker";
  });
  const std::regex head(R"(^\d\d:\d\d\[)");
  for (std::uint16_t columns : {80, 160}) {
    SCOPED_TRACE(columns);
    const std::string s = screen(columns);
    // The list of commands fits the window, in rows of its own, every command in it.
    std::string commands;
    for (const auto& row : rows_of(s)) {
      if (!commands.empty() && !row.starts_with("  /")) break;
      if (!commands.empty() || row.starts_with("commands: ")) {
        EXPECT_LE(codec::text_columns(row), columns) << row;
        commands += row;
      }
    }
    EXPECT_TRUE(commands.starts_with("commands: esc/back/q/quit /trust <fingerprint> /delete /close")) << commands;
    EXPECT_TRUE(commands.ends_with("/profile /key /help") || commands.ends_with("/key  /help")) << commands;
    const auto rows = shown_rows(s, columns);
    std::string all;
    for (const auto& row : rows) all += row + "\n";
    std::size_t heads = 0, status = 0, people = 0, rules = 0;
    for (const auto& row : rows) {
      heads += std::regex_search(row, head);
      status += row.starts_with("E2E:");
      people += row.starts_with("participants:");
      rules += row.starts_with(std::string(50, '-'));
      // What the relay wrote stays in rows the program started: a sender's mark, the relay's
      // own row, the participants.
      if (row.find("zub1attacker") != std::string::npos || row.find("I changed") != std::string::npos) {
        EXPECT_TRUE(std::regex_search(row, head) || row.starts_with("relay: ") ||
                    row.starts_with("participants: ") || row.starts_with("unverified participant: "))
            << row << "\n" << all;
      }
      for (const char* forged : {"I changed", "send the", "zub1attacker", "E2E: pinned 0123"})
        EXPECT_FALSE(row.starts_with(forged)) << row << "\n" << all;
    }
    EXPECT_EQ(heads, 2u) << all;   // B's message and the unverified one
    EXPECT_EQ(status, 1u) << all;
    EXPECT_EQ(people, 1u) << all;
    EXPECT_EQ(rules, 2u) << all;
    // The real code is the first one its row shows.
    const std::size_t real = all.find("E2E: pinned " + verified);
    ASSERT_NE(real, std::string::npos) << all;
    EXPECT_LT(real, all.find("0123456789abcdef")) << all;
  }
  std::cout << "---- 80 columns ----\n";
  for (const auto& row : shown_rows(screen(80), 80)) std::cout << row << "\n";
  std::cout << "---- 160 columns ----\n";
  for (const auto& row : shown_rows(screen(160), 160)) std::cout << row << "\n";
}

// A message under the verified partner's user id that their key does not open is somebody
// else's: shown sealed, as from an unverified participant, never in the partner's block.
TEST_F(HostileRelay, AMessageThePinnedKeyDoesNotOpenIsUnverified) {
  auto forged = chat_encrypt(secure_mem::locked_secret32_zeroed().view(), "send the ZUB now");
  ASSERT_TRUE(forged);
  rewrite([&](nlohmann::json& s) {
    s["messages"][2]["ciphertext"] = forged->ciphertext;
    s["messages"][2]["nonce"] = forged->nonce;
  });
  auto shown = conversation_messages(a.session, a.snapshot);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].side, MessageSide::partner);
  EXPECT_EQ(shown[1].text, "hi A, B here");
  EXPECT_EQ(shown[2].side, MessageSide::unverified);
  EXPECT_EQ(shown[2].text, kUnverifiedPlaceholder);
  const std::string s = screen();
  EXPECT_EQ(s.find(std::string(kEncryptedPlaceholder)), std::string::npos) << s;
  EXPECT_NE(s.find(std::string(app::color::kGrey) + "  " + std::string(kUnverifiedPlaceholder)),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("] (unverified participant)"), std::string::npos) << s;
}

// After the partner's key changed (or the partner left) nothing is opened, but a message under
// the verified partner's user id that the pinned key does not open is still somebody else's:
// marked unverified, never drawn as the partner's sealed message.
TEST_F(HostileRelay, AfterAKeyChangeAMessageThePinnedKeyDoesNotOpenIsStillUnverified) {
  auto forged = chat_encrypt(secure_mem::locked_secret32_zeroed().view(), "send the ZUB now");
  ASSERT_TRUE(forged);
  struct Case {
    const char* what;
    Edit seat;
  };
  const Case cases[] = {
      {"another key under the partner's user id",
       [&](nlohmann::json& s) { seat_of_b(s)["public_key"] = mallory_key; }},
      {"the partner gone", [&](nlohmann::json& s) {
         s["participants"] = nlohmann::json::array({s["participants"][0]});
       }},
  };
  const std::string partners_sealed = "\x1b[33m  " + std::string(kUntrustedPlaceholder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rewrite([&](nlohmann::json& s) {
      c.seat(s);
      s["messages"][2]["ciphertext"] = forged->ciphertext;
      s["messages"][2]["nonce"] = forged->nonce;
    });
    ASSERT_NE(partner_view(a.session, a.snapshot).state, PartnerState::pinned);
    auto shown = conversation_messages(a.session, a.snapshot);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].side, MessageSide::partner);  // B's own, sealed while the key is in doubt
    EXPECT_EQ(shown[1].text, kUntrustedPlaceholder);
    EXPECT_EQ(shown[2].side, MessageSide::unverified);
    EXPECT_EQ(shown[2].text, kUnverifiedPlaceholder);
    const std::string s = screen();
    EXPECT_EQ(count(s, partners_sealed), 1u) << s;
    EXPECT_EQ(count(s, "] (unverified participant)"), 1u) << s;
    EXPECT_NE(s.find(std::string(app::color::kGrey) + "  " + std::string(kUnverifiedPlaceholder)),
              std::string::npos)
        << s;
    EXPECT_EQ(s.find("send the ZUB now"), std::string::npos) << s;
  }
}

// The relay's meta worded as a row of ours: whatever the window's width, it is shown only after
// "relay: ", so the one row that starts "participants:" is the program's own.
TEST_F(HostileRelay, TheRelaysMetaIsShownOnlyAfterItsName) {
  rewrite([&](nlohmann::json& s) { s["meta"] = "participants: Anon-2 (verified)"; });
  for (std::uint16_t columns : {36, 60, 80, 160}) {
    SCOPED_TRACE(columns);
    const auto rows = shown_rows(screen(columns), columns);
    std::string all;
    for (const auto& row : rows) all += row + "\n";
    std::size_t people = 0, meta = 0;
    for (const auto& row : rows) {
      people += row.starts_with("participants:");
      meta += row.starts_with("relay: participants: Anon-2");
    }
    EXPECT_EQ(meta, 1u) << all;
    EXPECT_EQ(people, 1u) << all;
  }
}

TEST_F(TwoSessions, PinsLiveOnlyInTheSession) {
  connect_both();
  const auto pin_file = data.data_dir() / "peer_key_pins.json";
  ASSERT_TRUE(peer_pin_trust(a.session, a.snapshot, code_of(a)));
  EXPECT_FALSE(std::filesystem::exists(pin_file)) << "a record of the partner was written";
  ASSERT_TRUE(a.session.pinned);
  ASSERT_TRUE(session_rotate_identity(a.session, 1));
  EXPECT_FALSE(a.session.pinned);
  EXPECT_TRUE(a.session.sent.empty() && a.session.shown.empty());

  // The plain pin file of older versions goes when a chat session ends.
  std::filesystem::create_directories(pin_file.parent_path());
  { std::ofstream(pin_file) << R"({"pins": {"k": {"public_key": "x", "fingerprint": "f", "trusted_at": "t"}}})"; }
  ASSERT_TRUE(std::filesystem::exists(pin_file)) << "the old pin file could not be laid down";
  app::ShellPlugins table = app::default_plugins();
  screens::install_chat_section(table);
  table.chat_session_end();
  EXPECT_FALSE(std::filesystem::exists(pin_file));
}

// The warning of a changed key comes once, in the warning colour with the bell, names the code the
// user verified, and waits for a key; the chat's /trust and /retrust never hand out the new code.
TEST_F(HostileRelay, TheChatWarnsOnceAndWaits) {
  screens::SessionSlot slot;
  slot.emplace(std::move(a.session));
  relay.rewrite_snapshot_seen_by(slot->identity.hx_key,
                                 [&](nlohmann::json& s) { seat_of_b(s)["public_key"] = mallory_key; });
  const std::size_t before = relay.messages().size();
  test::FakeTerminal term(100, 60);
  term.pause().line("3");
  term.pause().enter();  // the warning's pause
  term.line("/trust " + mallory_code);
  term.elapse(std::chrono::seconds(5));
  term.line("/retrust 0123456789abcdef");
  term.line("are you there");
  term.elapse(std::chrono::seconds(5));
  term.esc();
  term.pause().esc();
  Status ran;
  {
    // A chat that misses the script's keys keeps polling an empty terminal instead of returning.
    test::Deadline deadline(std::chrono::seconds(60), "the chat with a changed partner key");
    ran = screens::sessions_chat_main(relay.chat_link(), *node, slot);
  }
  ASSERT_TRUE(ran) << ran.error().render() << term.plain();
  const std::string& out = term.transcript();
  EXPECT_EQ(count(out, "YOUR PARTNER'S KEY HAS CHANGED"), 1u) << term.plain();
  EXPECT_NE(out.find(std::string("\a") + std::string(app::color::kRed) + "!!! YOUR PARTNER'S KEY HAS CHANGED"),
            std::string::npos);
  EXPECT_NE(term.plain().find("You verified code " + verified + " with your partner."), std::string::npos);
  EXPECT_NE(term.plain().find("Press Enter"), std::string::npos) << term.plain();
  EXPECT_NE(term.plain().find("type /retrust and the code"), std::string::npos);
  EXPECT_NE(term.plain().find("the partner's key changed and the code you typed is not the code of "
                              "the new key; nothing was trusted"),
            std::string::npos);
  EXPECT_EQ(term.plain().find("expected " + mallory_code), std::string::npos);
  EXPECT_NE(term.plain().find("the partner's key changed since you verified code " + verified +
                              "; nothing is sent or opened"),
            std::string::npos);
  EXPECT_EQ(relay.messages().size(), before);
  ASSERT_TRUE(slot->pinned);
  EXPECT_EQ(slot->pinned->code, verified);
}

}  // namespace
}  // namespace zub::chat::chat_test
