// The chat screens through the fake terminal, against the fake relay: user A drives the real
// section with keys; user B is a second session driven through the library.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "client/receive.hpp"
#include "client/screens/screens.hpp"
#include "chat_fixture.hpp"
#include "support/fake_terminal.hpp"

namespace zub::chat::chat_test {
namespace {

using screens::SessionSlot;

class ChatScreens : public TwoSessions {
 protected:
  // B waits for A; A's connect (key 2) then pairs at once.
  void b_waits_for(const std::string& a_code) {
    auto first = session_api_connect(*node, b.session.identity.hx_key, a_code,
                                     b.session.identity.identity_public_key, "never");
    ASSERT_TRUE(first && first->pending.value_or(false));
  }
  void refresh_b() {
    auto snap = session_api_snapshot(*node, *b.session.token);
    ASSERT_TRUE(snap);
    b.snapshot = std::move(*snap);
  }
  Status run_section(test::FakeTerminal& term) {
    term.pause().esc();
    return screens::sessions_chat_main(relay.chat_link(), *node, slot);
  }
  SessionSlot slot;
};

TEST_F(ChatScreens, CreateSessionAskForFolderAndShowStatus) {
  test::FakeTerminal term(100, 40);
  const auto folder = data.root() / "in box";
  term.pause().line("4");                                  // no session: nothing
  term.pause().line("1").line("").pause().enter();                 // folder: empty -> refused, pause
  term.line("\"" + folder.string() + "\"  ").pause().enter();      // quoted: accepted, "session created"
  term.pause().line("6").pause().enter();                          // session info
  ASSERT_TRUE(run_section(term));
  ASSERT_TRUE(slot);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  const std::string plain = term.plain();
  EXPECT_NE(plain.find("receive folder is required"), std::string::npos);
  EXPECT_NE(plain.find("session created"), std::string::npos);
  EXPECT_NE(plain.find("Session: not created"), std::string::npos);
  EXPECT_NE(plain.find("Peer: not connected"), std::string::npos);
  EXPECT_EQ(plain.find("Protection"), std::string::npos);
  EXPECT_NE(plain.find("• receive folder set: " + folder.string() + "\n• temporary key generated\n• session created"),
            std::string::npos);
  EXPECT_EQ(relay.server().request_count(), 0u);
}

// Session info in a narrow window: the user's own folder is shown whole, broken only at the
// window's edge (so the rows read together hold each blank where it was); a partner's file name
// is the only text cut to its row.
TEST_F(ChatScreens, SessionInfoShowsTheUsersOwnPathWholeAndCutsOnlyAPartnersName) {
  const auto folder = data.root() / "a folder of the user's own with a long name" / "incoming files";
  test::FakeTerminal create(100, 40);
  create.pause().line("1").line(folder.string()).pause().enter();
  ASSERT_TRUE(run_section(create)) << create.plain();
  ASSERT_TRUE(slot);
  const std::string partners = "a-file-the-partner-named-at-some-length-" + std::string(40, 'p') + ".bin";
  session_event_push(*slot, "received file ", partners);
  test::FakeTerminal narrow(30, 40);
  narrow.pause().line("6").pause().enter();
  ASSERT_TRUE(run_section(narrow)) << narrow.plain();
  std::string rows = narrow.plain();
  std::erase(rows, '\n');
  for (const std::string& shown : {"Receive folder: " + folder.string(), "• receive folder set: " + folder.string()})
    EXPECT_NE(rows.find(shown), std::string::npos) << shown << "\n" << narrow.plain();
  EXPECT_NE(rows.find("a-file-the-pa"), std::string::npos) << narrow.plain();
  EXPECT_EQ(rows.find(partners), std::string::npos) << narrow.plain();
}

// The burner name the main menu shows is the one the chat shows for us, also after a new code.
TEST_F(ChatScreens, TheSessionGoesByTheBurnerName) {
  test::FakeTerminal term(100, 40);
  const auto folder = data.root() / "in";
  term.pause().line("1").line(folder.string()).pause().enter();  // session created
  term.pause().line("1").pause().line("1").pause().esc();  // transfer code, new code, back
  term.pause().esc();
  ASSERT_TRUE(screens::sessions_chat_main(relay.chat_link(), *node, slot, "Night-Owl", "P"));
  ASSERT_TRUE(slot);
  const std::string plain = term.plain();
  const std::string generated = slot->identity.anon_name;
  EXPECT_NE(plain.find("profile: P Night-Owl"), std::string::npos) << plain;
  EXPECT_EQ(plain.find(generated), std::string::npos) << generated << "\n" << plain;
  EXPECT_EQ(session_self_label(*slot), "P Night-Owl");
}

// The session belongs to the profile that made it: when the shell ends it (logout, login, a
// profile change), coming back to the section finds no session and no receive folder.
TEST_F(ChatScreens, ShellEndsTheSessionItHolds) {
  app::ShellPlugins table = app::default_plugins();
  screens::install_chat_section(table);
  app::SectionContext context{relay.chat_link(), "", nullptr, true};
  const auto folder = data.root() / "first user";
  test::FakeTerminal term(100, 40);
  term.pause().line("1").line(folder.string()).pause().enter();  // session created, pause
  term.pause().esc();
  ASSERT_TRUE(table.chat(context));
  term.pause().esc();
  ASSERT_TRUE(table.chat(context));
  EXPECT_NE(term.screen_text().find("Show my code"), std::string::npos) << "the session outlives the section";

  table.chat_session_end();
  test::FakeTerminal after(100, 40);
  after.pause().esc();
  ASSERT_TRUE(table.chat(context));
  EXPECT_NE(after.plain().find("Session: not created"), std::string::npos) << after.plain();
  EXPECT_EQ(after.plain().find(folder.string()), std::string::npos);
  EXPECT_EQ(after.plain().find("Show my code"), std::string::npos);
  table.chat_session_end();  // nothing left to end
}

TEST_F(ChatScreens, ConnectWaitThenChatWithTrustAndClose) {
  slot.emplace(std::move(a.session));
  ChatSession& me = *slot;
  relay.set_pending_rounds(2);
  b_waits_for(me.identity.hx_key);
  test::FakeTerminal term(100, 60);
  term.pause().line("3").pause().enter();  // chat before connect: refusal, pause
  term.pause().line("2").type("  " + b.session.identity.hx_key + " ").enter();
  term.pause().enter();  // "peer connected", pause
  auto ran = run_section(term);
  ASSERT_TRUE(ran) << ran.error().render() << term.plain();
  ASSERT_TRUE(me.token) << term.plain();
  EXPECT_NE(term.plain().find("connect by code first"), std::string::npos);
  EXPECT_NE(term.plain().find("WAITING."), std::string::npos);
  EXPECT_NE(term.plain().find("peer connected"), std::string::npos);
  EXPECT_EQ(me.events.front(), "peer connected");
  for (int i = 0; i < 3 && !b.session.token; ++i) {
    auto r = session_api_connect(*node, b.session.identity.hx_key, me.identity.hx_key,
                                 b.session.identity.identity_public_key, "never");
    ASSERT_TRUE(r);
    if (r->token) b.session.token = *r->token;
  }
  ASSERT_TRUE(b.session.token);
  ASSERT_TRUE(session_api_identity(*node, *b.session.token, b.session.identity.identity_public_key));
  ASSERT_TRUE(session_api_identity(*node, *me.token, me.identity.identity_public_key));
  b.snapshot = *session_api_snapshot(*node, *b.session.token);
  const std::string code = code_of(b);
  ASSERT_TRUE(peer_pin_trust(b.session, b.snapshot, code));
  ASSERT_TRUE(chat_send_message(*node, *b.session.token, b.session, b.snapshot, "hello from B"));

  test::FakeTerminal chat(100, 60);
  chat.pause().line("3");
  chat.line("before trust");  // refused: A has not pinned B; the text is kept
  for (int i = 0; i < 12; ++i) chat.backspace();
  chat.line("/trust " + code);
  chat.line("/key");          // answered like help, never sent
  chat.line("hi B");
  chat.type("Quit").enter();  // only the lower-case words leave: this is a message
  chat.line("/close");
  chat.pause().esc();
  auto second = screens::sessions_chat_main(relay.chat_link(), *node, slot);
  ASSERT_TRUE(second) << second.error().render();
  const std::string plain = chat.plain();
  // The notice is longer than the window: it is the program's own, wrapped at a blank, whole.
  EXPECT_NE(plain.find("peer key untrusted; compare the verification code with your partner over "
                       "another channel, then type \n/trust and the code"),
            std::string::npos)
      << plain;
  EXPECT_NE(plain.find("ESC back | /trust <verification code>"), std::string::npos);
  EXPECT_NE(plain.find("peer key trusted: " + code), std::string::npos);
  EXPECT_NE(plain.find("hello from B"), std::string::npos);
  EXPECT_NE(plain.find("hi B"), std::string::npos);
  EXPECT_FALSE(slot);  // /close destroyed the session
  EXPECT_TRUE(relay.closed(b.session.identity.hx_key) == false);

  b.snapshot = *session_api_snapshot(*node, *b.session.token);
  auto peer = peer_pin_verify(b.session, b.snapshot);
  ASSERT_TRUE(peer);
  auto key = session_shared_key(b.session.identity.identity_private_key.text(), peer->public_key);
  std::vector<std::string> texts;
  for (const auto& m : b.snapshot.messages) texts.push_back(chat_decrypt(key->view(), m.ciphertext, m.nonce));
  EXPECT_EQ(texts, (std::vector<std::string>{"hello from B", "hi B", "Quit"}));
}

TEST_F(ChatScreens, ChatScreenLayout) {
  connect_both();
  ASSERT_TRUE(peer_pin_trust(a.session, a.snapshot, code_of(a)));
  ASSERT_TRUE(chat_send_message(*node, *a.session.token, a.session, a.snapshot, std::string(40, 'x')));
  refresh();
  // Unknown width: 29 dashes; width 40: 19; width 10: 12. Own lines padded by at most 24.
  const std::pair<std::optional<int>, std::size_t> widths[] = {{std::nullopt, 29}, {40, 19}, {10, 12}};
  for (auto [w, dashes] : widths) {
    test::FakeTerminal term(100, 40);
    term.set_size(w ? std::optional(platform::TermSize{static_cast<std::uint16_t>(*w), 40}) : std::nullopt);
    std::string s = screens::session_chat_screen(a.snapshot, a.session, "");
    std::string want;
    for (std::size_t i = 0; i < dashes; ++i) want += i ? " -" : "-";
    EXPECT_NE(s.find("\n" + want + "\n"), std::string::npos) << (w ? *w : 0);
    EXPECT_EQ(s.find("\n" + want + " -\n"), std::string::npos);
  }
  test::FakeTerminal wide(100, 40);
  EXPECT_EQ(screens::chat_line_pad(std::string(20, 'l')), std::string(24, ' ') + std::string(20, 'l'));
  wide.set_size(platform::TermSize{30, 40});
  EXPECT_EQ(screens::chat_line_pad(std::string(40, 't')), std::string(40, 't'));
  // A window whose width cannot be read is as wide as the console takes any such window to be.
  wide.set_size(std::nullopt);
  EXPECT_EQ(screens::chat_line_pad(std::string(40, 't')),
            std::string(std::min<std::size_t>(app::window_columns() - 42, 24), ' ') + std::string(40, 't'));
  // B has not pinned A: every message is sealed for B, its own included.
  wide.set_size(platform::TermSize{100, 40});
  std::string b_screen = screens::session_chat_screen(b.snapshot, b.session, "note");
  EXPECT_NE(b_screen.find("[encrypted: peer key untrusted]"), std::string::npos);
  EXPECT_EQ(b_screen.find(std::string(40, 'x')), std::string::npos);
  EXPECT_NE(b_screen.find("/key /help"), std::string::npos);
}

TEST_F(ChatScreens, SendAndReceiveFilesThroughTheMenu) {
  connect_both();
  ASSERT_TRUE(peer_pin_trust(b.session, b.snapshot, code_of(b)));
  const std::string code = code_of(a);
  ASSERT_TRUE(receive_folder_check(a.session.receive_dir.string()));
  ASSERT_TRUE(receive_folder_check(b.session.receive_dir.string()));
  const auto outgoing = data.root().write("out/report.txt", std::string(2048, 'r'));
  slot.emplace(std::move(a.session));
  ChatSession& me = *slot;

  // Key 4: the verification code first (A has not pinned B yet), then the path in quotes.
  test::FakeTerminal term(100, 40);
  term.pause().line("4").line(code).line(" '" + outgoing.string() + "' ").pause().enter();
  ASSERT_TRUE(run_section(term)) << term.plain();
  EXPECT_NE(term.plain().find("ZUB — PEER VERIFY"), std::string::npos);
  EXPECT_NE(term.plain().find("Verification code: " + code), std::string::npos);
  EXPECT_NE(term.plain().find("file encrypted, uploaded and sent to chat"), std::string::npos);
  EXPECT_EQ(me.events.front(), "sent file report.txt (2.0 KB)");

  // B finds the offer and saves it.
  refresh_b();
  auto offers = chat_message_open(b.session, b.snapshot);
  ASSERT_TRUE(offers && offers->size() == 1u);
  auto peer = peer_pin_verify(b.session, b.snapshot);
  auto kb = session_shared_key(b.session.identity.identity_private_key.text(), peer->public_key);
  auto plain = transfer_file_fetch(relay.chat_link(), kb->view(), (*offers)[0]);
  ASSERT_TRUE(plain) << plain.error().render();
  EXPECT_EQ(std::string(plain->text()), std::string(2048, 'r'));

  // B sends two files back; A picks the second with Down and saves it under another name.
  const auto f1 = data.root().write("b/one.bin", std::string(1500, '1'));
  const auto f2 = data.root().write("b/two.bin", std::string(1600, '2'));
  for (const auto& f : {f1, f2}) {
    auto id = transfer_file_send_path(kb->view(), relay.chat_link(), *node, b.session, b.snapshot,
                                      peer->fingerprint, f.string());
    ASSERT_TRUE(id) << id.error().render();
  }
  test::FakeTerminal recv(100, 40);
  recv.pause().line("5").key(platform::Key::kDown).key(platform::Key::kDown).type("x").enter();
  recv.line("  second.bin ").pause().enter();
  ASSERT_TRUE(run_section(recv)) << recv.plain();
  EXPECT_NE(recv.plain().find(">  2  two.bin"), std::string::npos) << recv.plain();
  std::ifstream in(me.receive_dir / "second.bin", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), std::string(1600, '2'));
  EXPECT_EQ(me.events.front(), "received file second.bin");

  // A number out of range ends the section with its error; Esc at the path prompt is a cancel.
  test::FakeTerminal wrong(100, 40);
  wrong.pause().line("5").type("3").enter();
  auto out_of_range = screens::sessions_chat_main(relay.chat_link(), *node, slot);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().render(), "file number out of range");
  EXPECT_FALSE(wrong.raw());
  test::FakeTerminal cancel(100, 40);
  cancel.pause().line("4").esc();
  auto cancelled = screens::sessions_chat_main(relay.chat_link(), *node, slot);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().render(), "cancelled");
}

TEST_F(ChatScreens, ConnectCancelsAndRefusals) {
  slot.emplace(std::move(a.session));
  // Cancel words in any case and an empty code send nothing; Esc while waiting leaves quietly.
  test::FakeTerminal term(100, 40);
  term.pause().line("2").type("Back").enter();
  term.pause().line("2").type("   ").enter().pause().enter();
  term.pause().line("2").type("HX-nobody").enter();
  term.esc();  // Esc on the waiting screen
  ASSERT_TRUE(run_section(term)) << term.plain();
  EXPECT_NE(term.plain().find("partner code is empty"), std::string::npos);
  EXPECT_NE(term.plain().find("WAITING"), std::string::npos);
  EXPECT_EQ(relay.connect_calls(), 2);  // the first answer, then at once the first of the loop
  EXPECT_FALSE(slot->token);

  // A relay that pairs but gives no token ends the section with that error.
  relay.set_ok_without_token(true);
  b_waits_for(slot->identity.hx_key);
  test::FakeTerminal none(100, 40);
  none.pause().line("2").type(b.session.identity.hx_key).enter();
  auto r = screens::sessions_chat_main(relay.chat_link(), *node, slot);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "connect returned no session token");
  EXPECT_FALSE(none.raw());
}

TEST_F(ChatScreens, ChatLoopStatusLinesAndDelete) {
  connect_both();
  ASSERT_TRUE(peer_pin_trust(a.session, a.snapshot, code_of(a)));
  slot.emplace(std::move(a.session));
  relay.set_fixed_reply("/session/send", 503, R"({"ok":false})");
  relay.set_fixed_reply("/session/delete", 200, R"({"ok":false})");
  test::FakeTerminal term(100, 50);
  term.pause().line("3");
  term.line("   ");                        // blanks: nothing
  term.line("lost message");               // the relay refuses: shown, the chat goes on
  term.line("/profile");
  term.elapse(std::chrono::seconds(6));    // the profile line lasts 5 s
  term.type("ab").backspace().backspace().backspace();
  term.line("/trustabc");                  // a trust attempt with the code "abc"
  term.line("/delete");
  auto r = screens::sessions_chat_main(relay.chat_link(), *node, slot);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "delete failed");
  EXPECT_FALSE(term.raw());
  const std::string plain = term.plain();
  EXPECT_NE(plain.find("HTTP status server error (503 Service Unavailable)"), std::string::npos) << plain;
  EXPECT_NE(plain.find("not sent: lost message"), std::string::npos) << plain;
  EXPECT_NE(plain.find(slot->identity.badge + " " + slot->identity.anon_name), std::string::npos);
  EXPECT_NE(plain.find("fingerprint mismatch; expected " + code_of(b)), std::string::npos);
  EXPECT_TRUE(relay.messages().empty());
  EXPECT_TRUE(slot.has_value());  // a failed delete keeps the local session
}

// A message refused before the partner's code is trusted is not lost: the refusal and the words
// it refused stay in the notice row through every refresh until the next key. The input line is
// empty, so the next line is typed on its own, not after the refused one.
TEST_F(ChatScreens, ARefusedMessageIsShownWithItsRefusalAndTheInputLineIsEmpty) {
  connect_both();  // A has not pinned B
  slot.emplace(std::move(a.session));
  const platform::KeyEvent resize = platform::key_named(platform::Key::kResize);
  // The last chat screen drawn (from its status row on), in the order the keys went.
  auto last_chat_screen = [](const test::FakeTerminal& t) {
    const std::string plain = t.plain();
    const std::size_t at = plain.rfind("E2E: ");
    return at == std::string::npos ? std::string() : plain.substr(at);
  };
  const struct {
    const char* english;  // "1" English, "2" Russian at the language choice
    std::string refusal;
    std::string not_sent;
  } languages[] = {{"1", "peer key untrusted", "not sent: before trust"},
                   {"2", "ключ собеседника не проверен", "не отправлено: before trust"}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.not_sent);
    app::ui_lang_store(std::string(language.english) == "1");
    {
      test::FakeTerminal term(100, 50);
      term.pause().line("3");
      term.line("before trust");
      // Refreshes come meanwhile; the events that are no key go round the loop and draw again.
      term.elapse(std::chrono::seconds(7)).event(resize).event(resize);
      term.esc();
      term.pause().esc();
      ASSERT_TRUE(screens::sessions_chat_main(relay.chat_link(), *node, slot)) << term.plain();
      const std::string shown = last_chat_screen(term);
      EXPECT_NE(shown.find(language.refusal), std::string::npos) << shown;
      EXPECT_NE(shown.find(language.not_sent), std::string::npos) << shown;
      EXPECT_EQ(shown.find("> before trust"), std::string::npos) << shown;
      // The input line is empty: the section's screen follows its "> " at once.
      EXPECT_NE(shown.find("\n> ZUB — "), std::string::npos) << shown;
    }
    {
      test::FakeTerminal term(100, 50);
      term.pause().line("3");
      term.line("before trust");
      term.elapse(std::chrono::seconds(7)).event(resize);
      term.type("next").event(resize);  // the next key: the notice goes; the line is new
      term.esc();
      term.pause().esc();
      ASSERT_TRUE(screens::sessions_chat_main(relay.chat_link(), *node, slot)) << term.plain();
      const std::string shown = last_chat_screen(term);
      EXPECT_EQ(shown.find(language.refusal), std::string::npos) << shown;
      EXPECT_EQ(shown.find("before trust"), std::string::npos) << shown;
      EXPECT_NE(shown.find("> nextZUB — "), std::string::npos) << shown;
    }
  }
  app::ui_lang_store(true);
  EXPECT_TRUE(relay.messages().empty());
}

// A refusal of the relay's worded like one of our own answers reads as the relay's in the notice
// row: after "relay: ", never at the start of a row.
TEST_F(ChatScreens, TheRelaysRefusalIsNamedInTheNoticeRow) {
  connect_both();
  ASSERT_TRUE(peer_pin_trust(a.session, a.snapshot, code_of(a)));
  slot.emplace(std::move(a.session));
  const std::string forged = "peer key trusted: c3580b4e7f1a9d26";
  relay.set_fixed_reply("/session/send", 200, nlohmann::json{{"ok", false}, {"error", forged}}.dump());
  test::FakeTerminal term(80, 50);
  term.pause().line("3");
  term.line("are you there");
  term.esc();
  term.pause().esc();
  ASSERT_TRUE(screens::sessions_chat_main(relay.chat_link(), *node, slot)) << term.plain();
  std::size_t named = 0;
  std::istringstream rows(term.plain());
  for (std::string row; std::getline(rows, row);) {
    const std::string shown = row.substr(std::min(row.find_first_not_of(" >\r"), row.size()));
    EXPECT_FALSE(shown.starts_with("peer key trusted")) << row << "\n" << term.plain();
    named += shown.starts_with("relay: " + forged);
  }
  EXPECT_GT(named, 0u) << term.plain();
  EXPECT_TRUE(relay.messages().empty());
}

}  // namespace
}  // namespace zub::chat::chat_test
