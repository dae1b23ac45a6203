/*
 * Runs the wallet screens from start to finish on the scripted terminal and then checks both
 * sides: what was printed and what the wallet file now holds. Secrets and menu choices are queued
 * before the screen is called, in the order in which it will ask for them. The wallet functions
 * below the screens set up the starting file and afterwards open it again, so a screen that only
 * claims success is caught. Tests that run several screens share one transcript, which is why some
 * of them clear it in between.
 */
#include "wallet/screens/zub_screens.hpp"

#include "app/prompt.hpp"
#include "codec/text.hpp"
#include "screen_fixture.hpp"
#include "wallet/device_binding.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::wallet::screens {
namespace {

using test::address_of;
using test::key_of;
using test::ScreenTest;

ByteView pw(std::string_view s) { return as_bytes(s); }

TEST_F(ScreenTest, CreateWritesTheWalletBeforeShowingItsKey) {
  term.line("  first password ").line("first password");  // trimmed before use
  // The choices show the key, hide it again and leave the menu.
  choose("1");
  choose("2");
  choose("back");
  auto created = zub_wallet_create_screen();
  ASSERT_TRUE(created) << created.error().render() << term.plain();
  ASSERT_TRUE(zub_wallet_exists());
  // Opening with the trimmed password proves that the blanks typed around it did not become part
  // of it.
  auto key = zub_wallet_recovery_key(pw("first password"));
  ASSERT_TRUE(key) << key.error().render();
  auto signer_key = recovery_key_decode(key->text(), RecoveryKeyKind::wallet);
  ASSERT_TRUE(signer_key);

  // The key appears once, after "1", and is gone from the screen after "2".
  const std::string text = term.plain();
  // The plain text keeps all that was printed, while screen_text holds only what is visible now.
  // The first proves that the key was shown, the second that it is gone.
  const std::size_t shown = text.find(std::string(key->text()));
  ASSERT_NE(shown, std::string::npos);
  EXPECT_EQ(text.find(std::string(key->text()), shown + 1), std::string::npos);
  EXPECT_LT(text.find("ZUB Wallet created ✓ — save the recovery key"), shown);
  EXPECT_EQ(term.screen_text().find(std::string(key->text())), std::string::npos);
  EXPECT_TRUE(term.scrollback_cleared());
  EXPECT_EQ(created->zub_address.substr(0, 4), "zub1");
}

TEST_F(ScreenTest, CancelAtConfirmationWritesNothing) {
  // Esc answers the second password prompt, so a valid first entry alone must not create a file.
  term.line("long enough pw").esc();
  auto r = zub_wallet_create_screen();
  ASSERT_FALSE(r);
  EXPECT_TRUE(app::is_cancelled_error(r.error()));
  EXPECT_FALSE(zub_wallet_exists());
}

TEST_F(ScreenTest, ImportRestoresTheSameAddressAndKeepsTheOldFile) {
  // A different wallet is put in place first, so that the import has an old file to keep.
  ASSERT_TRUE(zub_wallet_create(key_of(3), pw("old password")));
  const std::string key = key_of(2);
  // The key is typed with a blank in front and another after its 30th character; both are ignored.
  secret(" " + key.substr(0, 30) + " " + key.substr(30)).line("new password").line("new password").enter();
  auto imported = zub_wallet_import_key_screen();
  ASSERT_TRUE(imported) << imported.error().render();
  EXPECT_EQ(imported->zub_address, address_of(2));
  EXPECT_NE(term.plain().find("✓ restored"), std::string::npos);
  EXPECT_NE(term.plain().find("The previous wallet file is kept as: "), std::string::npos);
  EXPECT_TRUE(zub_wallet_open(pw("new password")));

  // Only the key is queued here: a profile key has to be refused before a new password is asked
  // for.
  secret(std::string(test::vectors()["wallets"][2]["profile_recovery_key"]));
  auto refused = zub_wallet_import_key_screen();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kSeedError.en);
}

// The key screen breaks the key where each row ends (here at 36 columns); a copy of its rows, a
// line end after each, restores the wallet of that key.
TEST_F(ScreenTest, ImportTakesTheKeyCopiedFromTheRowsItWasShownOn) {
  const std::string key = key_of(2);
  platform::KeyEvent copied = platform::key_named(platform::Key::kPaste);
  // The line end after the first 36 characters must not finish the entry, as it would in
  // read_secret_line; the rows are joined into one key.
  copied.text = key.substr(0, 36) + "\n" + key.substr(36) + "\n";
  term.pause().event(std::move(copied)).line("new password").line("new password").enter();
  auto imported = zub_wallet_import_key_screen();
  ASSERT_TRUE(imported) << imported.error().render();
  EXPECT_EQ(imported->zub_address, address_of(2));
}

TEST_F(ScreenTest, OpenFailuresReadTheSameAtTheTop) {
  // Nothing is queued, because the missing file is reported before a password is asked for.
  auto missing = zub_wallet_open_screen();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), "ZUB Wallet Post-Quantum not found");

  ASSERT_TRUE(zub_wallet_create(key_of(2), pw("open password")));
  secret("open passwort");
  auto wrong = zub_wallet_open_screen();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().render(),
            "failed to open ZUB Wallet: wrong password or corrupted file: wrong password");

  // This screen trims the password, so the blanks around it do no harm.
  secret("  open password ");
  auto opened = zub_wallet_open_screen();
  ASSERT_TRUE(opened) << opened.error().render();
  EXPECT_EQ(opened->zub_address, address_of(2));
}

TEST_F(ScreenTest, PasswordChangeKeepsTheKeysAndDropsTheBinding) {
  ASSERT_TRUE(zub_wallet_create(key_of(4), pw("before change")));
  // The wallet is bound first; otherwise the check for a dropped binding at the end would prove
  // nothing.
  ASSERT_TRUE(zub_wallet_bind(pw("before change")));
  secret("before change").line("after change!").line("after change!").enter();
  auto changed = zub_wallet_change_password_screen(true);
  ASSERT_TRUE(changed) << changed.error().render();
  EXPECT_NE(term.plain().find("ZUB Wallet password changed."), std::string::npos);
  auto old = zub_wallet_open(pw("before change"));
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().render(), "wrong password");
  auto now = zub_wallet_open(pw("after change!"));
  ASSERT_TRUE(now);
  EXPECT_EQ(now->zub_address, address_of(4));
  EXPECT_FALSE(now->device_binding);
  // A password change is not a new wallet: no backup copy of the old file.
  std::size_t files = 0;
  // Counting all entries of the folder also catches a temporary file left behind, not just a
  // backup.
  for (const auto& e : std::filesystem::directory_iterator(zub_wallet_path().parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(ScreenTest, RecoveryScreenShowsTheKeyOnlyOnRequest) {
  ASSERT_TRUE(zub_wallet_create(key_of(2), pw("recovery pw")));
  // "5" is not a choice of this menu and must not reveal the key; "q" then leaves. This run has to
  // come first, since the transcript keeps growing and the next run prints the key.
  secret("recovery pw");
  choose("5");
  choose("q");
  ASSERT_TRUE(zub_wallet_recovery_screen(true));
  EXPECT_EQ(term.plain().find(key_of(2)), std::string::npos);
  EXPECT_NE(term.plain().find("Show key"), std::string::npos);

  secret("recovery pw");
  choose("1");
  choose("esc");
  ASSERT_TRUE(zub_wallet_recovery_screen(false));
  EXPECT_NE(term.plain().find(key_of(2)), std::string::npos);

  // A wrong password is returned as an error here, while the binding screen prints it and returns
  // success.
  secret("wrong pw!!");
  auto wrong = zub_wallet_recovery_screen(true);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().render(), "wrong password");
}

TEST_F(ScreenTest, BindingScreenBindsAndUnbinds) {
  ASSERT_TRUE(zub_wallet_create(key_of(3), pw("binding pw")));
  secret("binding pw");
  // "x" is no choice, so the menu is asked again and "1" then binds. The same "1" unbinds once the
  // wallet is bound.
  choose("x");
  choose("1").enter();
  ASSERT_TRUE(zub_wallet_binding_screen(true));
  EXPECT_NE(term.plain().find("Status: not bound"), std::string::npos);
  EXPECT_NE(term.plain().find("Bind to this device"), std::string::npos);
  EXPECT_NE(term.plain().find("Device: screen-host / /"), std::string::npos);
  EXPECT_NE(term.plain().find("done"), std::string::npos);
  auto status = zub_wallet_binding_status(pw("binding pw"));
  // Three things are checked in turn: the call worked, a binding exists, and it belongs to this
  // device.
  ASSERT_TRUE(status && *status && (*status)->this_device);

  term.clear_transcript();
  secret("binding pw");
  choose("quit");  // redraws
  choose("1").enter();
  // The argument picks the language: true gives the English texts, false the Russian ones.
  ASSERT_TRUE(zub_wallet_binding_screen(false));
  EXPECT_NE(term.plain().find("Статус: привязан — это устройство (screen-host / /)"), std::string::npos);
  EXPECT_NE(term.plain().find("готово"), std::string::npos);
  // The star unwraps the result of the call; what is tested is the optional inside it, which is
  // empty when no binding is left.
  EXPECT_FALSE(*zub_wallet_binding_status(pw("binding pw")));

  // Bound on another machine: the unbind is refused and the file stays.
  {
    // The other host name holds only inside this block. The screen below runs under the fixture's
    // name again and so sees a foreign binding.
    zub::test::ScopedEnv other("COMPUTERNAME", "other-host");
    ASSERT_TRUE(zub_wallet_bind(pw("binding pw")));
  }
  term.clear_transcript();
  secret("binding pw");
  choose("1").enter();
  // The refusal is a message on the screen, not an error of the call, so the file has to be read
  // to see that the binding survived.
  ASSERT_TRUE(zub_wallet_binding_screen(true));
  EXPECT_NE(term.plain().find("bound — another device"), std::string::npos);
  EXPECT_NE(term.plain().find(kUnbindElsewhere.en), std::string::npos);
  EXPECT_TRUE((*zub_wallet_binding_status(pw("binding pw")))->enabled);

  term.clear_transcript();
  secret("not the pw").enter();
  ASSERT_TRUE(zub_wallet_binding_screen(true));
  EXPECT_NE(term.transcript().find("\x1b[38;5;196mwrong password\x1b[0m"), std::string::npos);
  // Esc at the password prompt does come back as an error, unlike the wrong password above.
  term.pause().esc();
  EXPECT_TRUE(app::is_cancelled_error(zub_wallet_binding_screen(true).error()));
}

}  // namespace
}  // namespace zub::wallet::screens
