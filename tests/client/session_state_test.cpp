/*
 * Drives the session state functions and the client's terminal screens, and checks the returned
 * value, the session afterwards and the text drawn. Input is scripted into a FakeTerminal before
 * the screen function is called, so a script has to end with input that leaves the screen. The
 * same terminal supplies the clock that the code screen stamps on a rotated session. The menu
 * tests run on the TwoSessions fixture: the session is handed over in a slot, which closing
 * empties, and the relay stands by to count requests or give a fixed reply.
 */
#include <gtest/gtest.h>

#include "client/screens/screens.hpp"
#include "chat_fixture.hpp"
#include "support/fake_terminal.hpp"

namespace zub::chat::chat_test {
namespace {

constexpr std::uint64_t kSec = 1'000'000'000;

TEST(SessionState, NewSessionEventsAndStatus) {
  // The second argument is the creation time in monotonic nanoseconds; the ages checked below are
  // counted from these 5 seconds.
  auto s = session_state_new("/tmp/in", 5 * kSec);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->events.size(), 1u);
  EXPECT_EQ(s->events.front(), "session created");
  for (int i = 0; i < 60; ++i) session_event_push(*s, "e" + std::to_string(i));
  // The log keeps the newest 50 entries, latest first. With the creation entry 61 were pushed, so
  // e59 down to e10 remain and "session created" has dropped off the end.
  ASSERT_EQ(s->events.size(), 50u);
  EXPECT_EQ(s->events.front(), "e59");
  EXPECT_EQ(s->events.back(), "e10");
  EXPECT_EQ(session_status_lines(nullptr, 0, true), "Session: not created\n");
  EXPECT_EQ(session_status_lines(nullptr, 0, false), "Сессия: не создана\n");
  // 64 s now less 5 s at creation gives 59s. A session without a token is open but has no
  // connected peer.
  EXPECT_EQ(session_status_lines(&*s, 64 * kSec, true),
            "Session: open\nPeer: not connected\nReceive folder: /tmp/in\nTTL: until CLI closes\n"
            "Open for: 59s\n");
  s->token = "t";
  // Minutes do not roll over into hours: 3725 s is 62 * 60 + 5.
  EXPECT_EQ(session_status_lines(&*s, (5 + 3725) * kSec, false),
            "Сессия: открыта\nPeer: подключён\nПапка приёма: /tmp/in\nTTL: до закрытия CLI\n"
            "Открыта: 62 мин 5 сек\n");
  EXPECT_EQ(session_elapsed_text(3725, true), "62m 5s");
}

TEST(SessionState, MyCodeScreenRotatesOnlyOnOne) {
  auto s = session_state_new("/tmp/in", 0);
  ASSERT_TRUE(s);
  // A token is put in place so that the rotation has a connection to drop.
  s->token = "connected";
  const std::string first = s->identity.hx_key;
  const std::string first_key = s->identity.identity_public_key;
  test::FakeTerminal term(100, 30);
  term.elapse(std::chrono::seconds(30));
  // The blanks around the 1 are ignored, so this answer rotates the code.
  term.line(" 1 ").line("11");
  ASSERT_TRUE(screens::profile_code_screen(*s, true));
  EXPECT_NE(s->identity.hx_key, first);
  EXPECT_NE(s->identity.identity_public_key, first_key);
  // A new identity cannot carry on the old connection, so the token goes and the session's age
  // restarts at the terminal's clock.
  EXPECT_FALSE(s->token);
  EXPECT_EQ(s->events.front(), "transfer code rotated");
  EXPECT_EQ(s->created_at, term.monotonic_nanos());
  EXPECT_NE(term.plain().find("my code: " + first), std::string::npos);
  const std::string second = s->identity.hx_key;
  // The unary plus turns each captureless lambda into a function pointer; three separate closure
  // types could not share one initializer list.
  for (auto script : {+[](test::FakeTerminal& t) { t.line(""); }, +[](test::FakeTerminal& t) { t.line("2"); },
                      +[](test::FakeTerminal& t) { t.esc(); }}) {
    test::FakeTerminal again(100, 30);
    script(again);
    ASSERT_TRUE(screens::profile_code_screen(*s, true));
    EXPECT_EQ(s->identity.hx_key, second);
  }
}

// Values follow the manifest's field order; the hashes and the creation time stay empty because
// the list screen is tested without them.
TransferFileManifest offer(std::string name, std::uint64_t size) {
  return {"zub_transfer_file_v1", std::string(64, 'a'), std::move(name), "", size, "f", "u", "", ""};
}

TEST(ReceivedFilesScreen, KeysAndNumbers) {
  const std::vector<TransferFileManifest> three = {offer("a.bin", 1536), offer(std::string(40, 'n'), 3145728),
                                                   offer("c.bin", 2048)};
  struct Case {
    std::function<void(test::FakeTerminal&)> script;
    // A zero-based index, while the numbers typed and shown start at 1. Empty with no error means
    // the user left without choosing.
    std::optional<std::size_t> chosen;
    std::string error;
  };
  using K = platform::Key;
  // The highlight stops at the ends: three Downs from the first of three rows stay on index 2,
  // where wrapping would give 0. The 21 nines do not fit 64 bits and fail as a number, while
  // 18446744073709551615 still fits and fails on range. Letters are not kept: "ab3", Backspace,
  // "1" leaves "1", which is index 0.
  const Case cases[] = {
      {[](auto& t) { t.key(K::kDown).key(K::kDown).key(K::kDown).enter(); }, 2, ""},
      {[](auto& t) { t.key(K::kUp).enter(); }, 0, ""},
      {[](auto& t) { t.key(K::kDown).type("2").enter(); }, 1, ""},
      {[](auto& t) { t.type("2").key(K::kUp).enter(); }, 0, ""},
      {[](auto& t) { t.type("0").enter(); }, std::nullopt, "file number out of range"},
      {[](auto& t) { t.type("4").enter(); }, std::nullopt, "file number out of range"},
      {[](auto& t) { t.type(std::string(21, '9')).enter(); }, std::nullopt, "invalid file number"},
      {[](auto& t) { t.type("18446744073709551615").enter(); }, std::nullopt, "file number out of range"},
      {[](auto& t) { t.type("ab3").backspace().type("1").enter(); }, 0, ""},
      {[](auto& t) { t.esc(); }, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    test::FakeTerminal term(100, 30);
    c.script(term);
    auto r = screens::received_files_screen(three, true);
    // Raw mode must be off after an error too, hence the check before the cases split.
    EXPECT_FALSE(term.raw());
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().render(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().render();
    EXPECT_EQ(*r, c.chosen);
  }
  test::FakeTerminal term(100, 30);
  term.esc();
  ASSERT_TRUE(screens::received_files_screen(three, true));
  const std::string screen = term.plain();
  // 1536 / 1024 is 1.5 KB. Names over the column width keep 25 characters plus three dots, and the
  // marker stands on the highlighted row alone.
  EXPECT_NE(screen.find(">  1  a.bin                        1.5 KB · aaaaaaaaa..."), std::string::npos) << screen;
  EXPECT_NE(screen.find("   2  " + std::string(25, 'n') + "... 3.00 MB"), std::string::npos) << screen;
}

// In a window too low for the list, the highlighted file is in view whenever Enter takes it: paged
// away from it, Enter brings it back and waits; a number typed for a file out of view highlights it
// first. The next Enter takes the file then in view.
TEST(ReceivedFilesScreen, EnterTakesOnlyAFileInView) {
  std::vector<TransferFileManifest> files;
  for (int i = 1; i <= 9; ++i) files.push_back(offer("file-" + std::to_string(i) + ".bin", 1024));
  using K = platform::Key;
  const struct {
    const char* what;
    std::function<void(test::FakeTerminal&)> script;
    // Where this is empty, the first Enter took nothing and the Esc after it left the screen.
    std::optional<std::size_t> chosen;
  } cases[] = {
      {"at once", [](auto& t) { t.enter(); }, 0},
      {"paged away, Enter", [](auto& t) { t.key(K::kPageDown).key(K::kPageDown).enter().esc(); }, std::nullopt},
      {"paged away, Enter twice", [](auto& t) { t.key(K::kPageDown).key(K::kPageDown).enter().enter(); }, 0},
      {"a number out of view", [](auto& t) { t.type("9").enter().esc(); }, std::nullopt},
      {"a number out of view, Enter twice", [](auto& t) { t.type("9").enter().enter(); }, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Eight rows cannot hold nine files, so the list has to scroll.
    test::FakeTerminal term(60, 8);
    c.script(term);
    auto r = screens::received_files_screen(files, true);
    ASSERT_TRUE(r) << r.error().render();
    EXPECT_EQ(*r, c.chosen);
    EXPECT_FALSE(term.raw());
  }
}

TEST_F(TwoSessions, SessionInfoAndCloseWithoutToken) {
  screens::SessionSlot slot;
  // The session is moved out of the fixture, so a.session must not be used after this.
  slot.emplace(std::move(a.session));
  test::FakeTerminal term(100, 40);
  term.pause().line("6").pause().enter();  // info: no Protection line, no relay call
  term.look().line("7").pause().enter();  // close: no relay call
  term.pause().esc();
  ASSERT_TRUE(screens::sessions_chat_main(relay.chat_link(), *node, slot));
  EXPECT_FALSE(slot);
  EXPECT_EQ(term.plain().find("Protection"), std::string::npos);
  EXPECT_NE(term.plain().find("session closed"), std::string::npos);
  EXPECT_EQ(relay.server().request_count(), 0u);
}

// Close session destroys the keys at once: a "7" read as the menu is drawn, or with the resize that
// draws it anew, closes nothing (the line is emptied); one pressed once the menu was seen closes.
TEST_F(TwoSessions, CloseSessionIsTakenOnlyOnceTheMenuWasSeen) {
  const struct {
    const char* what;
    void (*script)(test::FakeTerminal&);
    bool closed;
  } cases[] = {
      {"as the menu is drawn", [](auto& t) { t.pause().line("7").pause().esc(); }, false},
      {"with a resize", [](auto& t) { t.look().resize_to(100, 40).line("7").pause().esc(); }, false},
      {"once the menu was seen", [](auto& t) { t.look().line("7").pause().enter().pause().esc(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens::SessionSlot slot;
    // Each case gets its own session, since a close empties the slot.
    slot.emplace(*session_state_new(data.root() / "recv-c", 0));
    test::FakeTerminal term(100, 40);
    c.script(term);
    auto ran = screens::sessions_chat_main(relay.chat_link(), *node, slot);
    ASSERT_TRUE(ran) << ran.error().render() << term.plain();
    EXPECT_EQ(slot.has_value(), !c.closed);
    EXPECT_EQ(term.plain().find("session closed") != std::string::npos, c.closed) << term.plain();
    // Shows that the "7" was read and dropped, not left waiting in the input.
    EXPECT_EQ(term.pending_input(), 0u);
  }
}

TEST_F(TwoSessions, SessionInfoWithTokenShowsProtection) {
  connect_both();
  screens::SessionSlot slot;
  slot.emplace(std::move(a.session));
  test::FakeTerminal term(100, 40);
  term.pause().line("6").pause().enter();
  term.pause().esc();
  ASSERT_TRUE(screens::sessions_chat_main(relay.chat_link(), *node, slot));
  // The sessions are connected but no code was trusted, so the code still shows as not verified.
  EXPECT_NE(term.plain().find("Protection: not verified: code "), std::string::npos)
      << term.plain();
  // The first run left the slot filled, so the same session is shown again. A failing relay
  // changes the Protection line but does not make the menu fail.
  relay.set_fixed_reply("/session", 503, "{}");
  test::FakeTerminal down(100, 40);
  down.pause().line("6").pause().enter();
  down.pause().esc();
  ASSERT_TRUE(screens::sessions_chat_main(relay.chat_link(), *node, slot));
  EXPECT_NE(down.plain().find("Protection: check unavailable"), std::string::npos);
}

}  // namespace
}  // namespace zub::chat::chat_test
