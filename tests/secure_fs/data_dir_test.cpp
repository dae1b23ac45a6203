/*
 * Checks how environment variables decide where data is kept. The first tests cover reading a
 * single value as a switch or a path; the later ones build on that to choose the data folder and
 * then a subfolder within it or at an override. Portable mode changes both choices, so tests of
 * the folder rules first call the isolate helper and then set just the variables they need. Within
 * a test the settings add up, which makes the order of the steps matter.
 */
#include "secure_fs/data_dir.hpp"

#include <gtest/gtest.h>

#include "codec/text.hpp"
#include "platform/env_guard.hpp"
#include "platform/paths.hpp"
#include "platform/temp_folder.hpp"
#include "secure_fs/env.hpp"

namespace zub::secure_fs {
namespace {

using testing::EnvGuard;

// A clean environment for the data-folder variables, with the per-user folder at `app_data`.
void isolate(EnvGuard& env, const fs::path& app_data) {
  // Values inherited from the shell that runs the tests would otherwise change which rule applies.
  for (auto name : {kDataDirVar, kPortableStrictVar, kVaultDirVar, kProfileDirVar})
    env.set(std::string(name), std::nullopt);
  env.set("XDG_DATA_HOME", app_data.string());
}

TEST(Env, SwitchValues) {
  // Case and surrounding white space are ignored, including the no-break space and the ideographic
  // space written here as UTF-8 bytes. Inner blanks still count, so "tru e" is off.
  const char* on[] = {
      "1", "on", "yes", "true", " TRUE ", "Yes", "ON", "\t1\n", "\xC2\xA0true\xE3\x80\x80"};
  const char* off[] = {"y", "0", "enabled", "", "2", "   ", "tru e", "truee", "\xD0\xB4\xD0\xB0"};
  for (const char* text : on) EXPECT_TRUE(switch_text_on(text)) << '"' << text << '"';
  for (const char* text : off) EXPECT_FALSE(switch_text_on(text)) << '"' << text << '"';
}

TEST(Env, PathValuesAreTrimmedAndBlankOrInvalidCountsAsUnset) {
  EnvGuard env;
  struct Case {
    std::optional<std::string> value;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" /srv/zubdata ", fs::path("/srv/zubdata")},
      {"\xE3\x80\x80/srv/zub\xC2\xA0", fs::path("/srv/zub")},  // Unicode white space
      {"relative/dir", fs::path("relative/dir")},
      {"/srv/\xFF", std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) {
    // An empty optional removes the variable, which keeps the unset case apart from the one set to
    // "".
    env.set("ZUB_TEST_PATH", c.value);
    EXPECT_EQ(env_path("ZUB_TEST_PATH"), c.expected) << c.value.value_or("<unset>");
  }
  env.set("ZUB_TEST_SWITCH", "a\xFF");
  EXPECT_FALSE(env_switch_on("ZUB_TEST_SWITCH"));
}

TEST(DataDir, FirstRuleThatYieldsAPathWins) {
  EnvGuard env;
  isolate(env, "/home/u/.local/share");
  EXPECT_EQ(data_dir(), fs::path("/home/u/.local/share/zub"));

  env.set("ZUB_DATA_DIR", "   ");
  EXPECT_EQ(data_dir(), fs::path("/home/u/.local/share/zub"));

  env.set("ZUB_PORTABLE_STRICT", " TRUE ");
  fs::path exe = *platform::executable_path();
  EXPECT_EQ(data_dir(), exe.parent_path() / "data");

  // The portable switch is still on from the step above, so this shows that an explicit folder
  // outranks it.
  env.set("ZUB_DATA_DIR", " /srv/zubdata ");
  EXPECT_EQ(data_dir(), fs::path("/srv/zubdata"));

  env.set("ZUB_DATA_DIR", std::nullopt);
  // "y" is not an on value, so portable mode is off again; with both home variables gone, the
  // result falls back to a path relative to the working directory.
  env.set("ZUB_PORTABLE_STRICT", "y");
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_EQ(data_dir(), fs::path(".") / "zub");
}

TEST(DataDir, NormalizedPathText) {
  EXPECT_EQ(normalize_path_text("E:\\Portable\\Data\\vaults"), "e:/portable/data/vaults");
  // Only ASCII letters are lowered: the Cyrillic capital keeps its bytes, and the invalid byte
  // becomes U+FFFD.
  EXPECT_EQ(normalize_path_text("/Srv/\xD0\x96/\xFF"), "/srv/\xD0\x96/\xEF\xBF\xBD");
}

TEST(DataSubdir, DefaultsAndOverridesOutsidePortableMode) {
  EnvGuard env;
  isolate(env, "/home/u/.local/share");
  EXPECT_EQ(data_subdir(kVaultDirVar, "vault"), fs::path("/home/u/.local/share/zub/vault"));
  // Outside portable mode an override is trimmed but may be relative or point anywhere.
  env.set("ZUB_PROFILE_DIR", " relative/profiles ");
  EXPECT_EQ(data_subdir(kProfileDirVar, "profile"), fs::path("relative/profiles"));
  env.set("ZUB_PROFILE_DIR", "/anywhere/else");
  EXPECT_EQ(data_subdir(kProfileDirVar, "profile"), fs::path("/anywhere/else"));
  env.set("ZUB_PROFILE_DIR", "  ");
  EXPECT_EQ(data_subdir(kProfileDirVar, "profile"), fs::path("/home/u/.local/share/zub/profile"));
}

TEST(DataSubdir, PortableModeKeepsOverridesInsideTheResolvedDataFolder) {
  testing::TempFolder root;
  const fs::path data = root / "portable" / "data";
  fs::create_directories(data / "inner");
  fs::create_directories(root / "outside");
  // The two links cross the boundary in opposite directions: "escape" lies inside the data folder
  // but leads out, and "to-inner" lies outside but leads in.
  fs::create_symlink(root / "outside", data / "escape");
  fs::create_symlink(data / "inner", root / "to-inner");

  EnvGuard env;
  isolate(env, root / "appdata");
  env.set("ZUB_PORTABLE_STRICT", "1");
  struct Case {
    std::string data_dir;
    std::string override_dir;
    bool accepted;
  };
  const std::string d = data.string();
  const std::string r = root.path().string();
  // "vaults" does not exist, so the check has to cope with paths not created yet. "database"
  // begins with the text "data", so a plain string prefix test would wrongly accept it.
  const Case cases[] = {
      {d, d + "/vaults", true},
      {d, " " + d + "/vaults ", true},
      {d, d, true},
      {d, d + "/", true},
      {d + "//", d + "/vaults", true},
      {d, d + "/./inner/../vaults", true},
      {d, r + "/to-inner/v", true},  // a link that leads inside is judged by where it leads
      {d, r + "/portable/database", false},
      {d, "/vault", false},
      {d, d + "/../x", false},  // dot-dot leaves the folder
      {d, d + "/missing/../../x", false},
      {d, d + "/escape/v", false},              // a link inside that leads outside
      {d, r + "/portable/Data/vaults", false},  // Linux names are case-sensitive
  };
  for (const auto& c : cases) {
    env.set("ZUB_DATA_DIR", c.data_dir);
    env.set("ZUB_VAULT_DIR", c.override_dir);
    // An accepted override comes back trimmed but otherwise as written, with its dots and links
    // unresolved. A refused one yields the default subfolder and no error: "/vault" gives "vault"
    // under the data folder.
    fs::path expected = c.accepted ? fs::path(std::string(codec::trim(c.override_dir)))
                                   : fs::path(c.data_dir) / "vault";
    EXPECT_EQ(data_subdir(kVaultDirVar, "vault"), expected)
        << c.data_dir << " | " << c.override_dir;
  }
}

}  // namespace
}  // namespace zub::secure_fs
