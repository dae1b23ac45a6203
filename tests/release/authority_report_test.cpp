// The doctor's block about the self-update authority: digests of the key texts, never the keys.
// Expected digests come from Python's hashlib over the same texts.

#include <gtest/gtest.h>

#include <cctype>

#include "json/writer.hpp"
#include "release/keys.hpp"

namespace zub::release {
namespace {

constexpr std::string_view kEd = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
const std::string kMl = [] {
  std::string s;
  for (int i = 0; i < 20; ++i) s += "ab";
  return s;
}();

std::string written(const nlohmann::json& report) {
  return json::write_generic(report, json::Style::compact);
}

TEST(ReleaseAuthorityReport, MissingKeysNameTheFirstMissingOne) {
  constexpr std::string_view kEdMissing =
      "ZUB release Ed25519 public key is not embedded; self-update is blocked";
  constexpr std::string_view kMlMissing =
      "ZUB release ML-DSA public key is not embedded; self-update is blocked";
  struct Case {
    std::string ed;
    std::string ml;
    std::string_view error;
  };
  const Case cases[] = {
      {"", "", kEdMissing},
      {"", kMl, kEdMissing},
      {std::string(kEd.substr(1)), kMl, kEdMissing},        // 63 digits
      {std::string(kEd) + "0", kMl, kEdMissing},            // 65 digits
      {"zz" + std::string(kEd.substr(2)), kMl, kEdMissing},  // not hex
      {std::string(kEd), "", kMlMissing},
      {std::string(kEd), "  \n", kMlMissing},
      {std::string(kEd), "abx", kMlMissing},
  };
  for (const Case& c : cases) {
    const auto [usable, report] = release_authority_report(c.ed, c.ml);
    EXPECT_FALSE(usable) << c.ed << " / " << c.ml;
    // Exactly these three members, in alphabetical order.
    EXPECT_EQ(written(report), R"({"error":")" + std::string(c.error) +
                                   R"(","ok":false,"scheme":"zub-native-hybrid"})")
        << c.ed << " / " << c.ml;
  }
}

TEST(ReleaseAuthorityReport, PresentKeysAreShownAsDigestsOfTheirHexTexts) {
  const auto [usable, report] =
      release_authority_report("  " + std::string(kEd) + "\n", "\t" + kMl + " ");
  EXPECT_TRUE(usable);
  EXPECT_EQ(written(report),
            R"({"dilithium_pubkey_sha256":"f830125c0db7d16c841ee826f4d515b4715c5cf5f2a93e9702e9e13ed8079256",)"
            R"("ed25519_pubkey_sha256":"9ee202a85da63321fb4eb1d3c681302df376f555139b46f62f2cf57397a05dc2",)"
            R"("ok":true,"scheme":"zub-native-hybrid","source":"pinned_in_binary"})");
  const std::string text = written(report);
  EXPECT_EQ(text.find(kEd), std::string::npos);
  EXPECT_EQ(text.find(kMl), std::string::npos);

  // The digest is of the text, not of the key bytes: the same key in upper case differs.
  std::string upper(kEd);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto [upper_usable, upper_report] = release_authority_report(upper, kMl);
  EXPECT_TRUE(upper_usable);
  EXPECT_EQ(upper_report["ed25519_pubkey_sha256"],
            "195fe40dea91358e4cbe054a4fa55f7ad960fdf34fbbe322621bde2b5b60e350");
}

}  // namespace
}  // namespace zub::release
