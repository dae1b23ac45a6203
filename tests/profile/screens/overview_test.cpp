/*
 * Walks through the profile overview menu: address, mode, data, recovery key, password change and
 * device binding. An entry usually takes its own answers and then an Enter to return to the menu,
 * and Esc at the menu leaves the screen. The screen returns an empty optional when the caller's
 * profile still stands, and a new record when the binding was changed. Tests therefore check three
 * things: the returned value, the text shown, and the file as profile_load reads it back.
 */
#include <gtest/gtest.h>

#include "profile/device_binding.hpp"
#include "profile/keys.hpp"
#include "profile/screens/overview.hpp"
#include "profile/settings.hpp"
#include "screens_fixture.hpp"
#include "support/text_lines.hpp"

namespace zub::profile::screens {
namespace {

using testing::recovery_key_of;
using testing::ScreenTest;

// Starts each test with a profile saved under a known password. The record is kept as well,
// because the screen works on the caller's copy while changes go to the file.
class Overview : public ScreenTest {
 public:
  Overview() {
    auto saved = profile_derive_and_save(recovery_key_of(7), "the-password");
    EXPECT_TRUE(saved) << saved.error().render();
    profile = std::make_unique<MainProfile>(std::move(*saved));
  }
  std::unique_ptr<MainProfile> profile;
};

TEST_F(Overview, AddressModeDataAndBack) {
  answer("1").answer("");                  // address, Enter
  // The entry is a toggle: the first use switches to public, the second back to private, so the
  // stored mode ends as false.
  answer("2").answer("");                  // mode: public
  answer("2").answer("");                  // mode: private
  answer("3").answer("");                  // data
  term.pause().esc();
  auto result = profile_overview_screen(*profile);
  ASSERT_TRUE(result) << result.error().render();
  // An empty optional inside a successful result means the user left and nothing replaced the
  // caller's profile.
  EXPECT_FALSE(result->has_value());
  EXPECT_TRUE(shown("ZUB — MY PROFILE"));
  EXPECT_TRUE(shown(profile->zub_address));
  EXPECT_TRUE(shown("profile mode: public"));
  EXPECT_TRUE(shown("profile mode: private"));
  EXPECT_FALSE(profile_mode_read(profile->node_id));
  EXPECT_TRUE(shown("Node ID:     " + profile->node_id));
  EXPECT_TRUE(shown("Agent:       " + profile_agent_text(profile->node_id)));
  EXPECT_TRUE(shown("Token:       " + profile_token_text(profile->node_id, profile->zub_address)));
  EXPECT_TRUE(shown("Fingerprint: " + profile->seed_fingerprint));
  EXPECT_TRUE(shown("Created: " + profile->created_at));
}

TEST_F(Overview, RecoveryKeyIsShownOnlyOnRequest) {
  // The first visit leaves with "q" without showing the key, the second shows it with "1". That is
  // why the key must occur exactly once in the output.
  answer("4").answer("q").answer("4").answer("1").answer("back");
  term.pause().esc();
  ASSERT_TRUE(profile_overview_screen(*profile));
  const std::string plain = term.plain();
  const std::string key(profile->seed_phrase.text());
  const std::size_t first = plain.find(key);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(plain.find(key, first + 1), std::string::npos);
  EXPECT_TRUE(term.scrollback_cleared());
  // Drawn as a wallet's recovery key is: the title, its rule, then the key between rules.
  const std::string dashes(40, '-');
  EXPECT_NE(plain.find("ZUB — PROFILE RECOVERY KEY\n" + dashes + "\n" + key + "\n" + dashes + "\n"),
            std::string::npos)
      << plain;
}

TEST_F(Overview, PasswordChange) {
  // The empty answer is the Enter after the error. If the screen went on to ask for a new
  // password, it would swallow this answer and shift the rest of the script.
  answer("5").answer("not-it").answer("");  // wrong current password: no new-password prompt
  // All three passwords carry blanks that are trimmed, so the file ends up under the bare words.
  answer("5").answer(" the-password ").answer(" next-password ").answer(" next-password ").answer("");
  term.pause().esc();
  auto result = profile_overview_screen(*profile);
  ASSERT_TRUE(result) << result.error().render();
  EXPECT_TRUE(shown("✗ wrong password"));
  EXPECT_TRUE(shown("password changed"));
  // The first and the last match being the same place shows that the prompt did not come up a
  // second time, so the wrong attempt never reached it.
  EXPECT_EQ(term.plain().find("New profile password (min 8 chars): "),
            term.plain().rfind("New profile password (min 8 chars): "));
  EXPECT_FALSE(profile_load("the-password"));
  EXPECT_TRUE(profile_load("next-password"));

  // Esc at the current-password prompt ends the screen with "cancelled".
  answer("5");
  term.pause().esc();
  auto cancelled = profile_overview_screen(*profile);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().render(), "cancelled");
}

TEST_F(Overview, DeviceBindingOnAndOff) {
  // Fixes the host name for the whole test, so the label and the device hash do not depend on the
  // machine.
  test::ScopedEnv computer("COMPUTERNAME", std::nullopt);
  test::ScopedEnv host("HOSTNAME", "box-a");
  // Binding entry, switch on, password to confirm, Enter. No Esc is queued, because a successful
  // change ends the screen by itself.
  answer("6").answer("1").answer("the-password").answer("");
  auto enabled = profile_overview_screen(*profile);
  ASSERT_TRUE(enabled && *enabled) << (enabled ? "none" : enabled.error().render());
  // Refers into enabled, which therefore has to stay alive until the end of the test.
  const MainProfile& bound = **enabled;
  ASSERT_TRUE(bound.device_binding);
  EXPECT_TRUE(bound.device_binding->enabled);
  EXPECT_EQ(bound.device_binding->label, "box-a / /");
  EXPECT_TRUE(shown("Status: disabled"));
  EXPECT_TRUE(shown("binding enabled for current device/media"));
  // The change must reach the file too, with the same hash as the record handed back.
  auto stored = profile_load("the-password");
  ASSERT_TRUE(stored && stored->device_binding);
  EXPECT_EQ(stored->device_binding->device_hash, bound.device_binding->device_hash);

  // Otherwise status lines from the first run could satisfy the checks on the second.
  term.clear_transcript();
  // With a binding on, "3" shows the fingerprints and Enter goes back. "1" now switches the
  // binding off, again only after the password.
  answer("6").answer("3").answer("").answer("6").answer("1").answer("the-password").answer("");
  auto disabled = profile_overview_screen(bound);
  ASSERT_TRUE(disabled && *disabled);
  EXPECT_FALSE((*disabled)->device_binding.has_value());
  // Nothing about the device has changed, so the stored and the current fingerprint must both
  // equal this short form.
  const std::string fp = short_fingerprint(bound.device_binding->device_hash);
  EXPECT_TRUE(shown("Status: enabled / this device (box-a / /)"));
  EXPECT_TRUE(shown("Fingerprint: " + fp));
  EXPECT_TRUE(shown("Stored fingerprint: " + fp));
  EXPECT_TRUE(shown("Current fingerprint: " + fp));
  EXPECT_TRUE(shown("binding disabled"));
  EXPECT_FALSE(profile_load("the-password")->device_binding.has_value());

  // The file no longer holds a binding but bound still does: the status is judged from the record
  // passed in, against the current host.
  test::ScopedEnv moved("HOSTNAME", "box-b");
  term.clear_transcript();
  answer("6").answer("x");  // anything else goes back to the main menu
  term.pause().esc();
  ASSERT_TRUE(profile_overview_screen(bound));
  EXPECT_TRUE(shown("Status: enabled / another device"));
}

// The device binding's advice is written whatever the window: in a low one the layout shows what
// it keeps in view and counts the rest, and a wider window shows the screen written there.
TEST_F(Overview, TheBindingAdviceIsWrittenInAnyWindow) {
  // One roomy window and two low ones of different widths, so that the text wraps at different
  // places.
  for (const auto& [cols, rows] : {std::pair<std::uint16_t, std::uint16_t>{100, 60}, {30, 10}, {36, 10}}) {
    SCOPED_TRACE(cols);
    test::FakeTerminal window(cols, rows);
    // "6" opens the binding page, the first Esc leaves it and the second leaves the menu.
    window.pause().line("6").pause().esc().pause().esc();
    ASSERT_TRUE(profile_overview_screen(*profile));
    // Narrow windows break the sentences over several rows, so the rows are joined before
    // searching.
    const std::string said = test::rows_joined(window.plain());
    EXPECT_NE(said.find("This is an extra protection layer for the profile password. The password is still required."),
              std::string::npos)
        << window.plain();
    EXPECT_NE(said.find("If the profile is copied to another PC/media, official CLI will not open it without seed "
                        "recovery."),
              std::string::npos)
        << window.plain();
  }
  // The windows above took over as the console and are gone by now, so the fixture's own terminal
  // is put back.
  platform::set_console_for_tests(&term);
}

TEST_F(Overview, BindingChangeRefusals) {
  // The file now holds another profile: its password opens it, but the identity differs.
  ASSERT_TRUE(profile_derive_and_save(recovery_key_of(9), "other-password"));
  // This password opens the file, so the password check passes and the comparison of identities
  // has to stop the change.
  answer("6").answer("1").answer("other-password").answer("");
  // The caller's old password no longer fits the file, so this attempt already fails at the
  // password.
  answer("6").answer("1").answer("the-password").answer("");
  term.pause().esc();
  auto result = profile_overview_screen(*profile);
  ASSERT_TRUE(result) << result.error().render();
  // Both refusals return to the menu, and the Esc there ends the screen with no new record.
  EXPECT_FALSE(result->has_value());
  EXPECT_TRUE(shown("error: loaded profile identity mismatch"));
  EXPECT_TRUE(shown("error: profile password verification failed: wrong password"));
  // Neither attempt may have written a binding into the other profile's file.
  EXPECT_FALSE(profile_load("other-password")->device_binding.has_value());
}

}  // namespace
}  // namespace zub::profile::screens
