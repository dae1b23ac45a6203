/*
 * Follows the start menu into a profile: by password, by recovery key after too many wrong
 * passwords or after a logout, and by creating a new one. A saved profile with a known key and
 * password exists before each test, and app::start_menu_screen() is run on scripted answers. The
 * profile it returns is compared by address with the saved one, and the file is then loaded
 * directly to see which password opens it. The last test calls the burner-profile service through
 * the same plug-in table that the screens use.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/links.hpp"
#include "app/start_screen.hpp"
#include "profile/device_binding.hpp"
#include "profile/keys.hpp"
#include "screens_fixture.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::profile::screens {
namespace {

using testing::recovery_key_of;
using testing::ScreenTest;

class Login : public ScreenTest {
 public:
  // The base class is built first, so the sandbox folder and the profile services are in place
  // before this save.
  Login() {
    auto saved = profile_derive_and_save(recovery_key_of(7), "old-password");
    EXPECT_TRUE(saved) << saved.error().render();
    address = saved->zub_address;
  }
  // Goes from the shell's view of a profile to the module's record. A failed lookup marks the test
  // failed and gives an empty address, which cannot match the saved one.
  std::string address_of(const app::MainProfile& p) {
    auto record = shell_profile_record(p);
    EXPECT_TRUE(record);
    return record ? (*record)->zub_address : std::string();
  }
  std::string address;
};

TEST_F(Login, PasswordWithBlanksAroundOpensTheProfile) {
  // The menu choice comes first, then the password. The file was saved without blanks, so the
  // screen has to trim what was typed before loading.
  answer("1").answer("  old-password  ");
  auto profile = app::start_menu_screen();
  ASSERT_TRUE(profile) << profile.error().render();
  EXPECT_EQ(address_of(**profile), address);
}

TEST_F(Login, FiveWrongPasswordsLeadToTheRecoveryKeyReset) {
  answer("1");
  for (int i = 0; i < 5; ++i) answer("wrong-" + std::to_string(i));
  // Taken by the reset screen in order: a text that is no profile key and is refused, the right
  // key, then the new password and its repeat.
  answer("zubwlt-is-not-it").answer(recovery_key_of(7)).answer(" brand-new-pw ").answer(" brand-new-pw ");
  auto profile = app::start_menu_screen();
  ASSERT_TRUE(profile) << profile.error().render();
  EXPECT_EQ(address_of(**profile), address);
  EXPECT_TRUE(shown("attempt 5/5"));
  EXPECT_TRUE(shown("The profile password was entered wrongly too many times."));
  EXPECT_TRUE(shown("ZUB — RESET PASSWORD"));
  EXPECT_TRUE(shown("✗ not accepted — re-enter the key"));
  EXPECT_TRUE(shown("Password updated."));
  // The file is now keyed with the trimmed new password only.
  EXPECT_FALSE(profile_load("old-password"));
  EXPECT_TRUE(profile_load("brand-new-pw"));
}

TEST_F(Login, AfterLogoutTheRecoveryKeyReplacesThePassword) {
  // The flag on disk, not anything in memory, is what makes the menu ask for the key in place of
  // the password.
  ASSERT_TRUE(secure_fs::write_atomic_owner_only(app::logout_flag_path(), as_bytes("x\n")));
  // The old password is never typed here: the key alone rebuilds the profile and a new password is
  // set on the spot.
  answer("1").answer(recovery_key_of(7)).answer("after-logout").answer("after-logout");
  auto profile = app::start_menu_screen();
  ASSERT_TRUE(profile) << profile.error().render();
  EXPECT_TRUE(shown("Login with profile key (zubprf…)"));
  EXPECT_EQ(address_of(**profile), address);
  EXPECT_FALSE(std::filesystem::exists(app::logout_flag_path()));
  EXPECT_TRUE(profile_load("after-logout"));
}

TEST_F(Login, BindingToAnotherDeviceIsRejected) {
  // With COMPUTERNAME out of the way, the host name comes from HOSTNAME, so the label is the same
  // on whatever machine runs the test.
  test::ScopedEnv computer("COMPUTERNAME", std::nullopt);
  test::ScopedEnv host("HOSTNAME", "box-a");
  auto p = profile_load("old-password");
  ASSERT_TRUE(p);
  // The binding is made while the host is box-a and saved with the record, so the first login
  // below still matches.
  p->device_binding = *profile_binding_make(*p);
  ASSERT_TRUE(profile_save(*p, "old-password"));
  {
    answer("1").answer("old-password");
    auto same_device = app::start_menu_screen();
    ASSERT_TRUE(same_device) << same_device.error().render();
  }
  // Only the host name changes, which is enough for the stored binding to stop matching.
  test::ScopedEnv moved("HOSTNAME", "box-b");
  // The password is right, and the login still fails. The empty answer is the Enter that dismisses
  // the notice.
  answer("1").answer("old-password").answer("");
  auto other_device = app::start_menu_screen();
  ASSERT_FALSE(other_device);
  EXPECT_EQ(other_device.error().render(), "profile device binding rejected");
  EXPECT_TRUE(shown("profile is bound to another device/media: box-a / /"));
}

TEST_F(Login, CreateFromTheStartScreen) {
  // With no file, the same menu entry leads to creating a profile instead of opening one.
  std::filesystem::remove(profile_path());
  // The password and its repeat, then "q" to leave the screen that offers the new key.
  answer("1").answer("first-password").answer("first-password").answer("q");
  auto profile = app::start_menu_screen();
  ASSERT_TRUE(profile) << profile.error().render();
  EXPECT_TRUE(profile_exists());
  auto record = shell_profile_record(**profile);
  ASSERT_TRUE(record);
  EXPECT_EQ(profile_load("first-password")->zub_address, (*record)->zub_address);
}

TEST_F(Login, BurnerProfileForTheShell) {
  auto loaded = profile_load("old-password");
  ASSERT_TRUE(loaded);
  // The record is moved into the shell's wrapper, so loaded must not be used after this line.
  ShellMainProfile shell(std::move(*loaded));
  auto& services = app::plugins().profile;
  auto burner = services.burner_profile_open("node1", "default", shell, true);
  ASSERT_TRUE(burner) << burner.error().render();
  // Opening the same name again must return the stored burner profile, not make a fresh one under
  // a new name.
  auto again = services.burner_profile_open("node1", "default", shell, true);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->anon_name(), (*burner)->anon_name());
  EXPECT_TRUE(std::filesystem::exists(sandbox.data_dir() / "profiles" / "node1_profile_default.json"));
  // The name becomes part of a file name, so one with path parts has to be refused.
  auto refused = services.burner_profile_open("node1", "../x", shell, true);
  ASSERT_FALSE(refused);
}

}  // namespace
}  // namespace zub::profile::screens
