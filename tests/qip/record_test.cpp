// The ".qip" record: its written forms and the strict reader.

#include <gtest/gtest.h>

#include <filesystem>

#include "qip/record.hpp"
#include "qip_fixture.hpp"
#include "support/env.hpp"

namespace zub::qip {
namespace {

using testing::qip_error_of;

QipFile sample_v2() {
  QipFile f;
  f.type = std::string(kQipTypeV2);
  f.version = 2;
  f.artifact_kind = "file";
  f.artifact_name = "a/\"b\".txt";
  f.artifact_hash_alg = "sha256";
  f.artifact_hash = std::string(64, 'a');
  f.author_profile_id = "zubi1" + std::string(40, '0');
  f.author_pubkey = "pk";
  f.author_dilithium_pubkey = "ab";
  f.signature_alg = std::string(kQipAlgV2);
  f.signature = "sig";
  f.dilithium_signature = "cd";
  f.signed_at = "2026-01-02T03:04:05Z";
  return f;
}

TEST(QipRecord, FileFormIsPrettyWithTheRecordLast) {
  QipFile f = sample_v2();
  const std::string text = qip_file_serialize_for_file(f);
  EXPECT_EQ(text,
            "{\n  \"type\": \"zub_qip_attestation_v2\",\n  \"version\": 2,\n  \"artifact_kind\": \"file\",\n"
            "  \"artifact_name\": \"a/\\\"b\\\".txt\",\n  \"artifact_hash_alg\": \"sha256\",\n"
            "  \"artifact_hash\": \"" + std::string(64, 'a') + "\",\n"
            "  \"author_profile_id\": \"zubi1" + std::string(40, '0') + "\",\n"
            "  \"author_pubkey\": \"pk\",\n  \"author_dilithium_pubkey\": \"ab\",\n"
            "  \"signature_alg\": \"ed25519+ml-dsa\",\n  \"signature\": \"sig\",\n"
            "  \"dilithium_signature\": \"cd\",\n  \"signed_at\": \"2026-01-02T03:04:05Z\",\n"
            "  \"zub_record\": {\n    \"published\": false,\n    \"record_id\": \"\",\n    \"height\": 0,\n"
            "    \"tx_hash\": \"\",\n    \"qip_root\": \"\",\n    \"proof\": []\n  }\n}");
  auto back = qip_file_parse(text);
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_EQ(*back, f);

  // Version 1 has no post-quantum members: they are left out and read back empty.
  f.author_dilithium_pubkey.clear();
  f.dilithium_signature.clear();
  const std::string compact = qip_file_serialize(f);
  EXPECT_EQ(compact.find("dilithium"), std::string::npos) << compact;
  EXPECT_EQ(compact.find("\"type\""), 1u);
  auto v1 = qip_file_parse(compact);
  ASSERT_TRUE(v1) << v1.error().render();
  EXPECT_EQ(*v1, f);
}

// `n` one-letter proof entries, comma-separated.
std::string proof_of(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ",\"a\"" : "\"a\"";
  return out;
}

TEST(QipRecord, ReaderRefusals) {
  const std::string good = qip_file_serialize(sample_v2());
  auto without = [&](std::string_view member_text) {
    std::string t = good;
    auto at = t.find(member_text);
    EXPECT_NE(at, std::string::npos) << member_text;
    t.erase(at, member_text.size());
    return t;
  };
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    t.replace(at, from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    std::string error;  // prefix of the error; empty: accepted
  };
  const Case cases[] = {
      {replaced(",\"zub_record\":{\"published\":false,\"record_id\":\"\",\"height\":0,\"tx_hash\":\"\","
                "\"qip_root\":\"\",\"proof\":[]}",
                ""),
       "missing field `zub_record`"},
      {without(",\"proof\":[]"), "missing field `proof`"},
      {without("\"published\":false,"), "missing field `published`"},
      {replaced("\"version\":2", "\"version\":256"), "invalid value"},
      {replaced("\"version\":2", "\"version\":-1"), "invalid value"},
      {replaced("\"version\":2", "\"version\":2,\"version\":2"), "duplicate field `version`"},
      {replaced("\"version\":2", "\"version\":2,\"extra\":{\"x\":[1]}"), ""},
      {without(",\"author_dilithium_pubkey\":\"ab\""), ""},
      {"[\"zub_qip_attestation_v1\",1]", "invalid length 2, expected struct QipFile with 14 elements"},
      // A proof holds a hash per level of the node's tree: a list longer than any tree is refused
      // as it is read, before millions of tiny entries could be held.
      {replaced("\"proof\":[]", "\"proof\":[" + proof_of(kQipProofEntriesMax) + "]"), ""},
      {replaced("\"proof\":[]", "\"proof\":[" + proof_of(kQipProofEntriesMax + 1) + "]"),
       "invalid length: more than 256 elements"},
      {replaced("\"proof\":[]", "\"proof\":[" + proof_of(2000000) + "]"), "invalid length: more than 256 elements"},
  };
  for (const auto& c : cases) {
    auto r = qip_file_parse(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << " -> " << qip_error_of(r);
    } else {
      EXPECT_TRUE(!r && qip_error_of(r).starts_with(c.error)) << c.text << " -> " << qip_error_of(r);
    }
  }
}

TEST(QipRecord, FileReaderCapsAndNamesThePath) {
  test::TempDir dir;
  // One byte over 64 MiB, as a sparse file: the size is written out here so that a wrong cap in
  // the code fails the test instead of making it allocate whatever the cap says.
  const auto big = dir.write("big.qip", "");
  std::filesystem::resize_file(big, 67108865);
  auto r = qip_file_read(big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "failed to read QIP file: '" + big.string() + "': file too large: 67108865 > 67108864");
  // A file that is not a QIP record: the error names the file.
  const auto broken = dir.write("broken.qip", "{\"schema\":");
  auto bad = qip_file_read(broken);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().render().starts_with("invalid QIP file '" + broken.string() + "': "))
      << bad.error().render();
  auto missing = qip_file_read(dir / "none.qip");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().render().starts_with("failed to read QIP file: '" + (dir / "none.qip").string() + "'"));
}

}  // namespace
}  // namespace zub::qip
