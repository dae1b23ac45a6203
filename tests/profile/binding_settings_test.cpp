/*
 * Checks how a profile is tied to a device and how its public mode is stored. The binding tests
 * fix the environment variables first, since the hash is computed anew on each call from the
 * profile and the surroundings; changing one input at a time shows that it counts. The settings
 * tests write the file by hand and read it back, and content that cannot be used must read as not
 * public. Every test that touches the data folder or its path runs in a sandbox.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fixture.hpp"
#include "profile/device_binding.hpp"
#include "profile/settings.hpp"
#include "secure_fs/capped_read.hpp"

namespace zub::profile {
namespace {

using testing::derived;
using testing::error_of;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failure is
// recorded and an empty string returned.
std::string hash_of(const MainProfile& p) {
  auto h = profile_device_binding(p);
  EXPECT_TRUE(h) << error_of(h);
  return h ? *h : std::string();
}

TEST(ProfileDeviceBinding, HashFollowsTheDeviceAndTheProfile) {
  test::SandboxDataDir sandbox;
  test::ScopedEnv computer("COMPUTERNAME", std::nullopt);
  test::ScopedEnv host("HOSTNAME", "box-a");
  test::ScopedEnv username("USERNAME", std::nullopt);
  test::ScopedEnv user("USER", "alice");
  test::ScopedEnv portable("ZUB_PORTABLE_STRICT", std::nullopt);
  const MainProfile p = derived(7);
  const std::string base = hash_of(p);
  EXPECT_TRUE(testing::has_shape(base, testing::rep('%', 64)));
  EXPECT_EQ(hash_of(p), base);
  EXPECT_NE(hash_of(derived(8)), base);
  {
    // Each block changes one input, and the guard's end restores it before the next block.
    test::ScopedEnv renamed("HOSTNAME", "box-b");
    EXPECT_NE(hash_of(p), base);
  }
  {
    test::ScopedEnv other_user("USER", "bob");
    EXPECT_NE(hash_of(p), base);
  }
  {
    test::ScopedEnv moved("ZUB_DATA_DIR", (sandbox.root() / "moved").string());
    EXPECT_NE(hash_of(p), base);
  }
  // The first hash comes back once everything is restored, so the differences above came from the
  // changed inputs alone.
  EXPECT_EQ(hash_of(p), base);

  MainProfile broken;
  broken.seed_phrase = SecretBytes(as_bytes("zubprf1broken"));
  // A seed phrase that cannot be used must give an error, not a hash that a binding could be made
  // from.
  EXPECT_FALSE(profile_device_binding(broken));
}

TEST(ProfileDeviceBinding, MakeAndState) {
  test::SandboxDataDir sandbox;
  test::ScopedEnv computer("COMPUTERNAME", std::nullopt);
  test::ScopedEnv host("HOSTNAME", "box-a");
  MainProfile p = derived(7);
  EXPECT_EQ(profile_binding_state(p), BindingState::none);
  auto binding = profile_binding_make(p);
  ASSERT_TRUE(binding);
  EXPECT_TRUE(binding->enabled);
  EXPECT_EQ(binding->device_hash, hash_of(p));
  EXPECT_EQ(binding->label, "box-a / /");
  EXPECT_TRUE(testing::has_shape(binding->created_at, "####-##-##T##:##:##Z"));
  p.device_binding = *binding;
  EXPECT_EQ(profile_binding_state(p), BindingState::this_device);
  {
    test::ScopedEnv renamed("HOSTNAME", "box-b");
    EXPECT_EQ(profile_binding_state(p), BindingState::other_device);
    // A disabled binding is not checked at all.
    p.device_binding->enabled = false;
    EXPECT_EQ(profile_binding_state(p), BindingState::none);
    p.device_binding->enabled = true;
  }
  p.seed_phrase = SecretBytes(as_bytes("zubprf1broken"));
  // When the hash cannot be computed the answer is check_error, kept apart from other_device,
  // which means that a hash was computed and differs.
  EXPECT_EQ(profile_binding_state(p), BindingState::check_error);
}

TEST(ProfileSettings, ModeToggleAndFile) {
  test::SandboxDataDir sandbox;
  const std::string node = "node-id-1";
  const auto path = profile_settings_path(node);
  EXPECT_EQ(path.parent_path(), sandbox.data_dir());
  EXPECT_TRUE(testing::has_shape(path.filename().string(),
                                 "main_profile_settings_" + testing::rep('%', 16) + ".json"));
  EXPECT_NE(profile_settings_path("node-id-2"), path);

  // No file exists yet, and that reads as false.
  EXPECT_FALSE(profile_mode_read(node));
  EXPECT_EQ(*profile_mode_toggle(node), true);
  // The toggle returns the new value and has already written it; the exact text of the file is
  // fixed here.
  EXPECT_EQ(*secure_fs::read_text_capped(path, 100), "{\n  \"public_profile\": true\n}");
  EXPECT_EQ(*profile_mode_toggle(node), false);

  // Text that does not parse, a missing key and a repeated key all read as false, even though both
  // copies of the repeated key say true.
  for (std::string_view content : {std::string_view("not json"), std::string_view("{}"),
                                   std::string_view("{\"public_profile\":true,\"public_profile\":true}")}) {
    std::ofstream(path, std::ios::trunc) << content;
    EXPECT_FALSE(profile_mode_read(node)) << content;
  }
  // An array holding just the value is accepted in place of the object.
  std::ofstream(path, std::ios::trunc) << "[true]";
  EXPECT_TRUE(profile_mode_read(node));
  {
    std::ofstream big(path, std::ios::trunc);
    // Blanks after the object are still valid JSON, so only the size, 23 bytes over 1 MiB, makes
    // this file unreadable. The inner block closes the stream before the read.
    big << "{\"public_profile\":true}" << std::string(1048576, ' ');
  }
  EXPECT_FALSE(profile_mode_read(node));
  // The oversized file counted as false, so the toggle turns it to true and does not fail on the
  // old content.
  EXPECT_EQ(*profile_mode_toggle(node), true);
}

TEST(ProfileSettings, DisplayForms) {
  // The first 12 hex digits are used, in capitals and groups of four; the last two are dropped.
  EXPECT_EQ(short_fingerprint("3fa9c0e1b27d99"), "3FA9-C0E1-B27D");
  EXPECT_EQ(short_fingerprint("ab-cd ef01 2345 6789"), "ABCD-EF01-2345");
  // Eleven digits are one too few.
  EXPECT_EQ(short_fingerprint("0123456789a"), "UNKNOWN");
  EXPECT_EQ(short_fingerprint("xyz"), "UNKNOWN");
  EXPECT_EQ(profile_agent_text("abcdefghijklmn"), "zub://agent/abcdefghijklmn");
  // The last 14 characters are kept, so the leading ten digits disappear.
  EXPECT_EQ(profile_agent_text("0123456789abcdefghijklmn"), "zub://agent/abcdefghijklmn");
  const std::string token = profile_token_text("n", "zubi1x");
  EXPECT_TRUE(testing::has_shape(token, "ZUB-SBT-" + testing::rep('%', 12)));
  EXPECT_NE(profile_token_text("n", "zubi1y"), token);
}

}  // namespace
}  // namespace zub::profile
