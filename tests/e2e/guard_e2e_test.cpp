// `guard connect`, `guard recover` and `guard disconnect` of the real zub_cli in a real terminal
// against the fake guard: the profile password is asked on the console without echo (typed, then
// pasted), the guard verifies both signatures, and the session file comes and goes.

#include <fstream>

#include "e2e/pane.hpp"
#include "profile/main_profile.hpp"
#include "profile/keys.hpp"
#include "support/fake_guard.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;


// The three runs share one guard and one data folder, and their order matters: connect leaves the
// session file and a token, recover must change that token, and disconnect must end with the file
// gone.
TEST(GuardE2e, ConnectRecoverAndDisconnectInATerminal) {
  REQUIRE_TMUX();
  // The same 64 characters go to the guard and into guard_api.key, so both sides hold one key.
  const std::string api_key(64, 'c');
  FakeGuard guard(api_key);
  Pane pane;
  std::filesystem::permissions(pane.data(), std::filesystem::perms::owner_all);
  std::ofstream(pane.data() / "guard_api.key") << api_key;
  {
    // The profile is saved by the test process itself, so its own environment must point at the
    // pane's folder, and only until this block ends.
    ScopedEnv data("ZUB_DATA_DIR", pane.data().string());
    ScopedEnv profile_dir("ZUB_PROFILE_DIR", std::nullopt);
    std::array<std::uint8_t, 32> secret{};
    secret.fill(3);
    auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
    ASSERT_TRUE(profile::profile_derive_and_save(key->text(), "guard-pass-1"));
  }
  // The trailing space separates this assignment from the program name that follows it on the
  // command line.
  const std::string env = "ZUB_GUARD_URL=" + shell_quote(guard.base_url()) + " ";
  const std::filesystem::path session = pane.data() / "guard" / "guard_session.json";

  pane.start(ZUB_E2E_CLI, "guard connect " + shell_quote(guard.base_url()), env);
  // Typing before the prompt waits could let the terminal echo the password while echo is still
  // on.
  ASSERT_TRUE(pane.waits_for_key_at("Profile password:")) << pane.screen();
  pane.literal("guard-pass-1");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  EXPECT_NE(pane.screen().find("guard: connected"), std::string::npos) << pane.screen();
  EXPECT_NE(pane.screen().find(pane.exited(0)), std::string::npos) << pane.screen();
  EXPECT_EQ(pane.screen().find("guard-pass-1"), std::string::npos) << "the password was echoed";
  pane.expect_sane_terminal();
  ASSERT_TRUE(std::filesystem::exists(session));
  // Kept to compare with the token after recover.
  const std::string first = guard.current_token();
  EXPECT_EQ(guard.calls().back().status, 200) << guard.calls().back().refusal;

  // Recover with the password pasted.
  pane.start(ZUB_E2E_CLI, "guard recover " + shell_quote(guard.base_url()), env);
  ASSERT_TRUE(pane.waits_for_key_at("Profile password:")) << pane.screen();
  // The newline in the pasted text submits the password, so no Enter follows.
  pane.paste("guard-pass-1\n");
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  EXPECT_NE(pane.screen().find("guard: recovered"), std::string::npos) << pane.screen();
  EXPECT_EQ(pane.screen().find("guard-pass-1"), std::string::npos) << "the password was echoed";
  pane.expect_sane_terminal();
  EXPECT_NE(guard.current_token(), first);
  EXPECT_EQ(guard.calls().back().path, "/guard/recover");

  pane.start(ZUB_E2E_CLI, "guard disconnect", env);
  // No password is entered for this run.
  ASSERT_TRUE(pane.wait_for("guard: disconnected")) << pane.screen();
  // The last request shows that the session was closed at the guard too, not just deleted locally.
  EXPECT_EQ(guard.calls().back().path, "/guard/session/close");
  EXPECT_EQ(guard.calls().back().status, 200) << guard.calls().back().refusal;
  EXPECT_FALSE(std::filesystem::exists(session));
}

}  // namespace
}  // namespace zub::test
