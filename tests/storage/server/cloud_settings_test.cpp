#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "profile/envelope.hpp"
#include "profile/fixture.hpp"
#include "profile/keys.hpp"
#include "storage/server/cloud_settings.hpp"
#include "support/env.hpp"

namespace zub::storage {
namespace {

using profile::testing::derived;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
void spill(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class CloudSettingsTest : public ::testing::Test {
 protected:
  test::SandboxDataDir data;
  test::ScopedEnv no_url{"STORAGE_URL", std::nullopt};
  test::ScopedEnv no_key{"STORAGE_API_KEY", std::nullopt};
  profile::MainProfile me = derived(3);
  void SetUp() override { std::filesystem::create_directories(data.data_dir()); }

  // The sealed plaintext, opened independently of the loader.
  std::string plaintext() {
    auto doc = profile::envelope_parse<profile::EnvelopeKind::cloud_settings>(
                   slurp(cloud_settings_path()))
                   .value();
    auto key = profile::profile_local_key(me, profile::purpose::kCloudSettings).value();
    return std::string(profile::envelope_open(doc, key.view()).value().text());
  }
};

TEST_F(CloudSettingsTest, SavedSettingsLoadOnlyUnderTheSameProfile) {
  ASSERT_TRUE(cloud_settings_save(me, "https://store.example/", "tok-123"));
  const std::string file = slurp(cloud_settings_path());
  EXPECT_EQ(file.find("tok-123"), std::string::npos);
  EXPECT_EQ(file.find("store.example"), std::string::npos);
  auto doc = nlohmann::json::parse(file);
  EXPECT_EQ(doc["alg"], "xchacha20poly1305+mainprofile-hkdf+zub-cloud-settings-v1");
  EXPECT_EQ(doc["nonce_b64"].get<std::string>().size(), 32u);
  EXPECT_EQ(plaintext(), R"({"url":"https://store.example/","api_key":"tok-123"})");

  auto loaded = cloud_settings_load(me);
  ASSERT_TRUE(loaded) << loaded.error().render();
  EXPECT_EQ(loaded->url, "https://store.example/");  // trailing slash kept
  EXPECT_EQ(loaded->api_key, "tok-123");

  auto other = cloud_settings_load(derived(4));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().render(), "wrong profile for cloud settings");
  EXPECT_EQ(slurp(cloud_settings_path()), file);
}

TEST_F(CloudSettingsTest, EmptyValuesAreNullAndFallBack) {
  auto none = cloud_settings_load(me).value();
  EXPECT_EQ(none.url, kDefaultStorageUrl);
  EXPECT_EQ(none.api_key, "");
  ASSERT_TRUE(cloud_settings_save(me, "", ""));
  EXPECT_EQ(plaintext(), R"({"url":null,"api_key":null})");
  EXPECT_EQ(cloud_settings_load(me).value().url, kDefaultStorageUrl);
  test::ScopedEnv url("STORAGE_URL", "http://127.0.0.1:7000");
  test::ScopedEnv key("STORAGE_API_KEY", "env-key");
  auto env = cloud_settings_load(me).value();
  EXPECT_EQ(env.url, "http://127.0.0.1:7000");
  EXPECT_EQ(env.api_key, "env-key");
  // Stored values win over the environment.
  ASSERT_TRUE(cloud_settings_save(me, "https://mine", "k"));
  EXPECT_EQ(cloud_settings_load(me).value().url, "https://mine");
  EXPECT_EQ(cloud_settings_load(me).value().api_key, "k");
}

// The server a screen shows, from STORAGE_URL or a saved setting, never shows a user name or
// password, whatever the URL parser makes of it; the server chosen is told apart as before.
TEST_F(CloudSettingsTest, AShownServerHidesItsPassword) {
  const struct {
    std::string url, shown;
  } cases[] = {
      {"https://u:S3cretpw@storage.example/", "https://\u2026@storage.example"},
      {"http://u:S3cretpw#x@127.0.0.1:7000", "http://\u2026@127.0.0.1:7000"},
      {"http://127.0.0.1:7000//", "http://127.0.0.1:7000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(storage_url_display(c.url), c.shown);
    test::ScopedEnv url("STORAGE_URL", c.url);
    auto loaded = cloud_settings_load(me);
    ASSERT_TRUE(loaded) << loaded.error().render();
    EXPECT_TRUE(cloud_server_chosen(*loaded));
  }
}

TEST_F(CloudSettingsTest, DamagedEnvelopesAreReportedAndKept) {
  ASSERT_TRUE(cloud_settings_save(me, "https://a", "b"));
  const auto good = nlohmann::json::parse(slurp(cloud_settings_path()));
  struct Case {
    const char* member;
    nlohmann::json value;
    std::string error_prefix;
  } cases[] = {
      {"alg", "xchacha20poly1305", "unsupported cloud settings encryption envelope"},
      {"version", 2, "unsupported cloud settings encryption envelope"},
      {"nonce_b64", good["nonce_b64"].get<std::string>().substr(0, 30) + "==",
       "bad cloud settings nonce: "},
      {"nonce_b64", "AAAAAAAAAAAAAAAA", "bad cloud settings nonce length"},
      {"ciphertext_b64", "!!", "bad cloud settings ciphertext: "},
      {"ciphertext_b64", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "wrong profile for cloud settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    auto bad = good;
    bad[c.member] = c.value;
    spill(cloud_settings_path(), bad.dump(2));
    auto loaded = cloud_settings_load(me);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().render().starts_with(c.error_prefix)) << loaded.error().render();
    EXPECT_EQ(slurp(cloud_settings_path()), bad.dump(2));
  }
  spill(cloud_settings_path(), std::string(kCloudSettingsFileCap + 1, ' '));
  EXPECT_FALSE(cloud_settings_load(me));
}

TEST_F(CloudSettingsTest, LegacyFileIsSealedZeroedAndRemoved) {
  spill(legacy_cloud_settings_path(), R"({"api_key":"legacy-key"})");
  auto loaded = cloud_settings_load(me);
  ASSERT_TRUE(loaded) << loaded.error().render();
  EXPECT_EQ(loaded->api_key, "legacy-key");
  EXPECT_EQ(loaded->url, kDefaultStorageUrl);
  EXPECT_FALSE(std::filesystem::exists(legacy_cloud_settings_path()));
  EXPECT_EQ(plaintext(), R"({"url":null,"api_key":"legacy-key"})");
  // With both files the legacy one is ignored and left.
  spill(legacy_cloud_settings_path(), R"({"api_key":"other"})");
  EXPECT_EQ(cloud_settings_load(me).value().api_key, "legacy-key");
  EXPECT_TRUE(std::filesystem::exists(legacy_cloud_settings_path()));
}

TEST_F(CloudSettingsTest, BadLegacyFilesWriteNothing) {
  struct Case {
    const char* what;
    std::string content;
    std::string error_prefix;
  } cases[] = {
      {"array", "[1,2,3]", "bad legacy cloud_settings.json: "},
      {"not json", "url=x", "bad legacy cloud_settings.json: "},
      {"over 4096 bytes", std::string(5000, ' '), "file too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill(legacy_cloud_settings_path(), c.content);
    auto loaded = cloud_settings_load(me);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().render().find(c.error_prefix), std::string::npos)
        << loaded.error().render();
    EXPECT_FALSE(std::filesystem::exists(cloud_settings_path()));
    EXPECT_EQ(slurp(legacy_cloud_settings_path()), c.content);
  }
}

}  // namespace
}  // namespace zub::storage
