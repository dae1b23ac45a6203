/*
 * Feeds scripted key strokes to the console prompts and checks the text they return, the cancel
 * error and what reaches the screen. Input is queued on the fixture's terminal first, and the
 * prompt called next consumes it in order, so a line too many or too few would shift what the
 * following prompt reads. Cancelling comes back as an error value that is_cancelled_error
 * recognises, and the hidden reader must also leave raw mode behind it.
 */
#include "wallet/screens/prompts.hpp"

#include "app/prompt.hpp"
#include "platform/terminal.hpp"
#include "screen_fixture.hpp"

namespace zub::wallet::screens {
namespace {

using platform::Key;
using test::ScreenTest;

TEST_F(ScreenTest, RequiredPromptTurnsQuitWordsIntoCancel) {
  // Quit words match in either letter case and with blanks around them.
  for (const char* word : {"Q", " back ", "ESC", "quit"}) {
    term.line(word);
    auto r = prompt_required_or_cancel("Recipient: ");
    ASSERT_FALSE(r) << word;
    EXPECT_TRUE(app::is_cancelled_error(r.error()));
  }
  // An empty line is a valid answer, not a cancel, so a caller that needs text has to check for
  // it.
  term.line("");
  EXPECT_EQ(prompt_required_or_cancel("Recipient: ").value(), "");
  // Only the trailing blanks are cut; the two leading ones stay in the result.
  term.line("  zub1abc  ");
  EXPECT_EQ(prompt_required_or_cancel("Recipient: ").value(), "  zub1abc");
  term.esc();
  EXPECT_TRUE(app::is_cancelled_error(prompt_required_or_cancel("x").error()));
}

TEST_F(ScreenTest, HiddenLineReader) {
  // The line of three blanks is skipped. After "pa" the two tab events leave one blank between
  // them, and one backspace removes the whole two-byte ß, which gives "pa x".
  term.type("   ").enter().type("pa").key(Key::kTab).event(platform::key_char('\t')).ctrl('c')
      .ctrl('d').type("ß").backspace().ctrl('w').type("x").enter();
  auto line = read_secret_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text(), "pa x");  // a Ctrl+letter has no effect at a prompt of the console
  EXPECT_EQ(term.plain().find("pa"), std::string::npos);
  EXPECT_FALSE(term.raw());

  term.type("abc").event(platform::key_char('\n'));
  EXPECT_EQ(read_secret_line()->text(), "abc");
  // A paste event (a terminal that keeps bracketed paste on) is typed text: a blank line before
  // the text is skipped, the line end after it finishes the line, the rest is dropped.
  platform::KeyEvent pasted = platform::key_named(Key::kPaste);
  // The first line end closes an empty line, the escape byte is dropped without cancelling, and
  // the tab turns into a blank.
  pasted.text = "\n \x1b[Akey\tpart\nnot this";
  term.event(pasted);
  EXPECT_EQ(read_secret_line()->text(), " [Akey part");
  EXPECT_EQ(term.plain().find("key"), std::string::npos);
  term.event(platform::key_char('\r')).type("x").esc();
  auto cancelled = read_secret_line();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(app::is_cancelled_error(cancelled.error()));
  EXPECT_FALSE(term.raw());
}

TEST_F(ScreenTest, PasswordConfirmationLoop) {
  term.line("1234567")                            // too short
      .line(" long enough ").line("long enough2")  // mismatch: both asked again
      .line("  long enough ").line("long enough");
  auto pw = wallet_password_confirm("New: ", "Again: ");
  ASSERT_TRUE(pw) << pw.error().render();
  // The two entries are compared without their outer blanks, but the first one is returned as it
  // was typed.
  EXPECT_EQ(pw->text(), "  long enough ");
  const std::string text = term.plain();
  EXPECT_NE(text.find("error: wallet password must be at least 8 characters"), std::string::npos);
  EXPECT_NE(text.find("error: passwords do not match"), std::string::npos);
  EXPECT_NE(term.transcript().find("\x1b[38;2;220;190;120merror: passwords do not match\x1b[0m"),
            std::string::npos);

  russian();
  // Length is counted in UTF-8 bytes: six Cyrillic letters make 12 and pass, three make 6 and are
  // refused.
  term.line("пароль").line("пароль");
  EXPECT_EQ(wallet_password_confirm("N: ", "A: ")->text(), "пароль");
  term.line("абв").esc();
  auto cancelled = wallet_password_confirm("N: ", "A: ");
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(app::is_cancelled_error(cancelled.error()));
  EXPECT_NE(term.plain().find("ошибка: пароль кошелька должен быть минимум 8 символов"),
            std::string::npos);
}

TEST_F(ScreenTest, EnterPauseInBothLanguages) {
  term.line("anything");
  wait_enter_continue();
  EXPECT_NE(term.plain().find("Enter to continue..."), std::string::npos);
  russian();
  wait_enter_continue();  // end of input is ignored
  EXPECT_NE(term.plain().find("Enter для продолжения..."), std::string::npos);
}

}  // namespace
}  // namespace zub::wallet::screens
