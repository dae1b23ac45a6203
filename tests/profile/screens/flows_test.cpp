/*
 * Runs the password prompt, the key paste, and the new-profile and restore screens against a
 * scripted terminal. A screen call runs to its end before it returns, so a test queues all the
 * input first, in the order the prompts will take it, then checks the result, the terminal output
 * and the files left behind. An answer too many or too few would shift every later prompt, so the
 * scripts also pin how many prompts appear.
 */
#include <gtest/gtest.h>

#include "app/links.hpp"
#include "app/prompt.hpp"
#include "profile/keys.hpp"
#include "secure_fs/owner_files.hpp"
#include "profile/screens/flows.hpp"
#include "screens_fixture.hpp"

namespace zub::profile::screens {
namespace {

using testing::recovery_key_of;
using testing::ScreenTest;

using Flows = ScreenTest;

TEST_F(Flows, PasswordRules) {
  // Six answers make four rounds. The first two are refused at the first prompt, without asking
  // for a repeat; the next two form a pair that differs; the last two match and end the loop.
  answer("short12")                   // 7 characters
      .answer("   abc   ")            // long as typed, 3 characters once trimmed
      .answer("парольпа")             // 8 Cyrillic letters (16 bytes)
      .answer("парольпа ")            // differs by a trailing blank
      .answer(" 12345678 ")
      .answer(" 12345678 ");
  auto password = profile_password_rules("New: ", "Again: ");
  ASSERT_TRUE(password) << password.error().render();
  EXPECT_EQ(password->text(), " 12345678 ");
  // The prompt returns the password as typed, and trimming is a separate step that callers apply
  // before they use it.
  EXPECT_EQ(profile_password_text(*password), "12345678");
  const std::string plain = term.plain();
  std::size_t too_short = 0;
  // Stepping one past each match lets the next search find the following one, so this counts every
  // occurrence.
  for (std::size_t at = 0; (at = plain.find("error: password must be at least 8 characters", at)) != std::string::npos; ++at)
    ++too_short;
  EXPECT_EQ(too_short, 2u);
  EXPECT_TRUE(shown("error: passwords do not match"));
  // Looks at the raw transcript, so that the colour sequence before the message and the reset
  // after it are checked too.
  EXPECT_NE(term.transcript().find("\x1b[38;5;196merror: passwords do not match\x1b[0m"), std::string::npos);
  EXPECT_EQ(plain.find("12345678"), std::string::npos);  // nothing typed is echoed

  // Both texts take 14 bytes in UTF-8: seven letters of two bytes, against six such letters plus
  // two digits. The first is refused and the second accepted, so the rule counts characters and
  // not bytes.
  answer("парольп").answer("пароль12").answer("пароль12");
  auto cyrillic = profile_password_rules("New: ", "Again: ");
  ASSERT_TRUE(cyrillic);
  EXPECT_EQ(cyrillic->text(), "пароль12");

  // Esc drops a half-typed password and ends the whole loop, not just the current prompt.
  term.pause().type("abc").esc();
  auto cancelled = profile_password_rules("New: ", "Again: ");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "cancelled");
}

TEST_F(Flows, KeyPasteRefusesUntilAProfileKeyArrives) {
  const std::string key = recovery_key_of(7);
  std::array<std::uint8_t, 32> secret{};
  // A well-formed key of the wrong kind: it must be refused for its kind, not for its spelling.
  auto wallet_key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::wallet, secret);
  // Blanks in the middle and upper-case letters are both forgiven, and the result is the key in
  // its normal form.
  std::string typed = key.substr(0, 30) + "  " + key.substr(30);
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  answer(wallet_key->text()).answer("zubprf1nonsense").answer(typed);
  auto pasted = profile_key_paste("ZUB — RESTORE PROFILE");
  ASSERT_TRUE(pasted) << pasted.error().render();
  EXPECT_EQ(pasted->text(), key);
  EXPECT_TRUE(shown("✗ not accepted — re-enter the key"));
  // Once a key is accepted, the screen holds just the prompt and the result; the refusals before
  // it are no longer in view.
  EXPECT_EQ(term.screen_text(),
            "ZUB — RESTORE PROFILE\n" + std::string(40, '-') + "\nESC < Back\nPaste the profile key (zubprf…):\n✓ accepted\n");
  EXPECT_EQ(term.plain().find(key.substr(10, 20)), std::string::npos);

  term.pause().esc();
  auto cancelled = profile_key_paste("T");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().render(), "cancelled");
}

// The key screen breaks the key where each row ends (here at 40 columns); a copy of those rows
// carries a line end after each, and is the key whole.
TEST_F(Flows, KeyCopiedFromTheRowsItWasShownOnIsAccepted) {
  const std::string key = recovery_key_of(9);
  // Delivered as one paste event and not as single keys, so the line ends inside it must not act
  // as Enter and submit half a key.
  platform::KeyEvent copied = platform::key_named(platform::Key::kPaste);
  copied.text = key.substr(0, 40) + "\n" + key.substr(40) + "\n";
  term.pause().event(std::move(copied));
  auto pasted = profile_key_paste("ZUB — RESTORE PROFILE");
  ASSERT_TRUE(pasted) << pasted.error().render();
  EXPECT_EQ(pasted->text(), key);
  EXPECT_FALSE(shown("not accepted"));
  EXPECT_TRUE(shown("Paste the profile key (zubprf…):\n✓ accepted"));
}

TEST_F(Flows, KeyPasteEndsOnAConsoleThatCannotBeRead) {
  // The read error must end the loop. Treating it as a refused key would ask again forever.
  auto pasted = profile_key_paste("T");  // no scripted input at all
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error().render(), "end of scripted input");
}

TEST_F(Flows, NewProfileShowsTheKeyOnlyOnRequest) {
  // Sets the logout flag beforehand, so the check below can show that creating a profile removes
  // it.
  ASSERT_TRUE(secure_fs::write_atomic_owner_only(app::logout_flag_path(), as_bytes("x")));
  // The blanks are trimmed before the file is sealed, which is why the load further down uses the
  // bare word.
  answer(" new-password ").answer(" new-password ");
  term.pause().type("1").enter();  // show
  term.pause().type("2").enter();  // hide
  term.pause().type("q").enter();  // leave
  auto made = profile_new_screen();
  ASSERT_TRUE(made) << made.error().render();
  const std::string key(made->seed_phrase.text());
  EXPECT_TRUE(key.starts_with("zubprf1"));
  EXPECT_TRUE(shown("ZUB — NEW PROFILE"));
  EXPECT_TRUE(shown("Profile created ✓ — save the profile key (zubprf…)"));
  EXPECT_TRUE(shown("! MASTER KEY — without it profile recovery is impossible"));
  // The key appears once (after "1") and the view is wiped with the scroll-back on leaving.
  const std::string plain = term.plain();
  // One match and no second means that showing the key printed it once, and that hiding and
  // leaving did not print it again.
  const std::size_t first = plain.find(key);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(plain.find(key, first + 1), std::string::npos);
  EXPECT_TRUE(term.scrollback_cleared());
  // After leaving, the key must be gone from the visible screen as well as from the scroll-back.
  EXPECT_EQ(term.screen_text().find(key), std::string::npos);

  EXPECT_FALSE(std::filesystem::exists(app::logout_flag_path()));
  auto loaded = profile_load("new-password");
  ASSERT_TRUE(loaded) << loaded.error().render();
  EXPECT_EQ(loaded->zub_address, made->zub_address);
}

TEST_F(Flows, RestoreRebuildsFromTheKeyAndEscChangesNothing) {
  const std::string key = recovery_key_of(7);
  answer(key).answer("restored-1").answer("restored-1");
  auto restored = profile_restore_screen();
  ASSERT_TRUE(restored) << restored.error().render();
  // Deriving from the same key gives the same address, so the restored profile can be checked
  // without the original file.
  auto expected = profile_derive(key);
  EXPECT_EQ(restored->zub_address, expected->zub_address);
  EXPECT_TRUE(profile_load("restored-1"));

  // Without this, the file from the first restore would hide whether the cancelled one wrote
  // anything.
  std::filesystem::remove(profile_path());
  answer(key);
  // The key has been accepted by now, so Esc falls on the new-password prompt, the last step
  // before a save.
  term.pause().esc();
  auto cancelled = profile_restore_screen();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().render(), "cancelled");
  EXPECT_FALSE(profile_exists());
}

}  // namespace
}  // namespace zub::profile::screens
