// The vault's JSON records: writer layout, the strict reader's defaults and messages.
#include "local_vault/records.hpp"

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "support/result.hpp"

namespace zub::local_vault {
namespace {

using zub::test::error_of;

// Compares complete output strings, so member order, number form and the lack of spaces are all
// fixed here.
TEST(VaultRecords, NewMetadataIsCompactWithEmptyTable) {
  // The quotes in the name test escaping. The sizes are 1024 * 1024 * 1024 for the capacity and
  // 1024 * 1024 for the next offset.
  VaultMetadata m{"vzub-3fa81c07", "My \"box\"", 1073741824, 1048576, {}};
  EXPECT_EQ(json::write_compact(m),
            R"({"vault_id":"vzub-3fa81c07","vault_name":"My \"box\"","capacity_bytes":1073741824,)"
            R"("next_offset":1048576,"files":[]})");
  // The nonce is written as an array of decimal numbers, not as hex text like the hash. The stored
  // size is 16 above the original size, here 3 and 19.
  VaultFileEntry e{
      "a.txt", std::string(64, 'a'), 1048576, 3, 19, {18, 7, 250, 0, 1, 2, 3, 4, 5, 6, 7, 8},
      false};
  EXPECT_EQ(json::write_compact(e), R"({"name":"a.txt","sha256":")" + std::string(64, 'a') +
                                        R"(","offset":1048576,"original_size":3,"stored_size":19,)"
                                        R"("nonce":[18,7,250,0,1,2,3,4,5,6,7,8],"deleted":false})");
}

// One input for the metadata reader, with a part of the message expected when it is refused.
struct ReadCase {
  const char* what;
  std::string text;
  std::string error;  // empty: reads
};

// A record may come as an object or as an array of its values in member order. Missing and
// duplicate members are errors, while an unknown member is skipped.
TEST(VaultRecords, MetadataReaderCases) {
  // Has a nonce of eleven numbers and a member the record does not know; both must be read without
  // an error.
  const std::string entry =
      R"({"name":"a","sha256":"","offset":1048576,"original_size":0,"stored_size":16,"nonce":[1,2,3,4,5,6,7,8,9,10,11],"deleted":false,"extra":[1]})";
  const std::vector<ReadCase> cases = {
      {"object",
       R"({"vault_id":"v","vault_name":"n","capacity_bytes":1,"next_offset":2,"files":[]})", ""},
      {"array form", R"(["v","n",1,2,[]])", ""},
      {"short array", R"(["v","n",1,2])",
       "invalid length 4, expected struct VaultMetadata with 5 elements"},
      {"missing next_offset", R"({"vault_id":"v","vault_name":"n","capacity_bytes":1,"files":[]})",
       "missing field `next_offset`"},
      {"eleven-byte nonce and extra member",
       R"({"vault_id":"v","vault_name":"n","capacity_bytes":1,"next_offset":2,"files":[)" + entry +
           "]}",
       ""},
      {"entry without deleted",
       R"({"vault_id":"v","vault_name":"n","capacity_bytes":1,"next_offset":2,"files":[{"name":"a","sha256":"","offset":1,"original_size":0,"stored_size":16,"nonce":[]}]})",
       "missing field `deleted`"},
      {"nonce number above 255",
       R"({"vault_id":"v","vault_name":"n","capacity_bytes":1,"next_offset":2,"files":[{"name":"a","sha256":"","offset":1,"original_size":0,"stored_size":16,"nonce":[256],"deleted":false}]})",
       "invalid value"},
      {"duplicate",
       R"({"vault_id":"v","vault_id":"w","vault_name":"n","capacity_bytes":1,"next_offset":2,"files":[]})",
       "duplicate field `vault_id`"},
      {"not a record", R"("text")", "struct VaultMetadata"},
  };
  // The expected text may stand anywhere in the message, so the position or context around it is
  // not fixed by these cases.
  for (const ReadCase& c : cases) {
    auto read = json::read<VaultMetadata>(c.text);
    if (c.error.empty())
      EXPECT_TRUE(read) << c.what << ": " << error_of(read);
    else
      EXPECT_NE(error_of(read).find(c.error), std::string::npos)
          << c.what << ": " << error_of(read);
  }
  // Picks the eleven-byte nonce case by its place in the list, so a case inserted before it means
  // changing this index.
  auto back = json::read<VaultMetadata>(cases[4].text);
  ASSERT_TRUE(back);
  // The reader keeps the length it was given, neither padding the nonce to twelve bytes nor
  // refusing it. Code that needs twelve must check for itself.
  EXPECT_EQ(back->files[0].nonce.size(), 11u);
  // An unknown member is dropped on reading, so writing the record back loses it.
  EXPECT_EQ(json::write_compact(*back).find("extra"), std::string::npos);
}

// Separates the seal's members that must be present from those with a default, first in object
// form and then in array form.
TEST(VaultRecords, SealDefaultsNullsAndArrayLength) {
  // Holds the members without a default except algorithm, which is left out so that its absence
  // can be tested below.
  const std::string required =
      R"("type":"t","chain_id":"c","vault_id":"v","vault_pubkey":"k","created_at":"x","format_version":6,)"
      R"("capacity_bytes":1,"challenge_table_hash":"h","recovery_wrap_hash":"r","header_hash":"hh","signature_b58":"s")";
  auto seal = json::read<VaultSelfSeal>("{" + required + R"(,"algorithm":"a","zz":1})");
  ASSERT_TRUE(seal) << error_of(seal);
  // An absent text member becomes empty, an absent version becomes 0, and an absent optional
  // member stays without a value.
  EXPECT_EQ(seal->self_dilithium_pubkey_hex, "");
  EXPECT_EQ(seal->sig_alg_version, 0u);
  EXPECT_FALSE(seal->vault_name_hash);
  EXPECT_FALSE(seal->seed_challenge_count);
  // Empty optionals are written as null and not left out, so a seal that is read and written again
  // can gain members it did not have.
  const std::string written = json::write_compact(*seal);
  EXPECT_NE(written.find(R"("vault_name_hash":null)"), std::string::npos);
  EXPECT_TRUE(written.ends_with(R"("algorithm":"a","seed_challenge_count":null})"));
  EXPECT_EQ(written.find("zz"), std::string::npos);

  // The first 27 characters are exactly the expected text, so whatever follows the "a" is left
  // open.
  EXPECT_EQ(error_of(json::read<VaultSelfSeal>("{" + required + "}")).substr(0, 27),
            "missing field `algorithm` a");
  // In array form each value is known by its place alone, so the null in fourth place stands for
  // vault_name_hash. These are 17 of the 18 values, and only the last, seed_challenge_count, may
  // be left off.
  const std::string values17 = R"(["t","c","v",null,"k","x",6,1,"h","r","hh","s","","","",0,"a")";
  auto from17 = json::read<VaultSelfSeal>(values17 + "]");
  ASSERT_TRUE(from17) << error_of(from17);
  EXPECT_FALSE(from17->seed_challenge_count);
  // With 16 values algorithm is missing too, and it has no default. The message still names the
  // full 18 elements, although 17 are accepted.
  EXPECT_NE(error_of(json::read<VaultSelfSeal>(
                         R"(["t","c","v",null,"k","x",6,1,"h","r","hh","s","","","",0])"))
                .find("invalid length 16, expected struct VaultSelfSeal with 18 elements"),
            std::string::npos);
}

TEST(VaultRecords, ReceiptAndResponseReaders) {
  const std::string base =
      R"("type":"zub_vault_node_receipt_v1","chain_id":"c","vault_id":"v","vault_pubkey":"k",)"
      R"("header_hash":"h","created_at":"x","issued_at":"i","issuer_node_id":"n","issuer_pubkey":"p",)"
      R"("signature_b58":"s")";
  // The four hybrid members are absent, as in a receipt signed with Ed25519 only.
  auto ed_only = json::read<VaultNodeReceipt>("{" + base + R"(,"algorithm":"a"})");
  ASSERT_TRUE(ed_only) << error_of(ed_only);
  // The writer puts the defaults in: three empty strings and a version of 0, at their fixed places
  // before signature_b58.
  EXPECT_EQ(
      json::write_compact(*ed_only),
      "{" +
          std::string(
              R"("type":"zub_vault_node_receipt_v1","chain_id":"c","vault_id":"v","vault_pubkey":"k",)"
              R"("header_hash":"h","created_at":"x","issued_at":"i","issuer_node_id":"n","issuer_pubkey":"p",)"
              R"("issuer_dilithium_pubkey_hex":"","dilithium_signature_hex":"","sig_alg_id":"",)"
              R"("sig_alg_version":0,"signature_b58":"s","algorithm":"a"})"));
  EXPECT_NE(
      error_of(json::read<VaultNodeReceipt>("{" + base + "}")).find("missing field `algorithm`"),
      std::string::npos);
  // The version is an unsigned 32-bit number: -1 lies below its range, and 4294967296 is one above
  // the largest value, 4294967295. Both are refused, not wrapped round.
  for (const char* version : {"-1", "4294967296"})
    EXPECT_FALSE(json::read<VaultNodeReceipt>(
        "{" + base + R"(,"algorithm":"a","sig_alg_version":)" + version + "}"));
  EXPECT_NE(
      error_of(json::read<VaultReceiptResponse>(R"({"ok":true})")).find("missing field `receipt`"),
      std::string::npos);
  // A refusal must still carry a complete receipt to be readable. The outer record is in array
  // form and the inner one in object form, so the two can be mixed.
  auto refused = json::read<VaultReceiptResponse>("[false,{" + base + R"(,"algorithm":"a"}])");
  ASSERT_TRUE(refused) << error_of(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_FALSE(json::read<VaultReceiptResponse>("[true]"));

  VaultSelfSeal seal;
  seal.vault_id = "v";
  seal.sig_alg_version = 1;
  // The version set on the seal must arrive in the request, as its last member.
  const std::string request = json::write_compact(receipt_request_from_seal(seal));
  EXPECT_TRUE(request.ends_with(R"("sig_alg_version":1})"));
  // None of the values set on the seal contains a space, so one found here would come from the
  // writer's layout.
  EXPECT_EQ(request.find(' '), std::string::npos);
}

TEST(VaultRecords, RegistryAndConnectedVault) {
  // A null label reads as no value, while the type and size, which are absent altogether, take the
  // defaults "" and 0.
  auto entry = json::read<VaultRecord>(
      R"({"vault_id":"v","vault_name":"n","path":"/p","created_at":"t","label":null})");
  ASSERT_TRUE(entry) << error_of(entry);
  EXPECT_FALSE(entry->label);
  EXPECT_EQ(entry->vault_type, "");
  EXPECT_EQ(entry->size_gb, 0u);
  // Six of seven values are too few: the one left off is created_at, which has no default to fall
  // back on.
  EXPECT_NE(error_of(json::read<VaultRecord>(R"(["v","n",null,"standard",1,"/p"])"))
                .find("invalid length 6, expected struct VaultRecord with 7 elements"),
            std::string::npos);
  // A repeated member is an error even where the member has a default; neither the first nor the
  // last value wins.
  EXPECT_NE(
      error_of(
          json::read<VaultRecord>(
              R"({"vault_id":"v","vault_name":"n","path":"/p","created_at":"t","size_gb":1,"size_gb":2})"))
          .find("duplicate field `size_gb`"),
      std::string::npos);
  // An empty registry is a valid list, not an error.
  auto list = json::read<std::vector<VaultRecord>>("[]");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  // Only the path is required here. The id alone, tried next, is refused.
  auto connected = json::read<ConnectedVaultState>(R"({"path":"/v.bin"})");
  ASSERT_TRUE(connected);
  EXPECT_FALSE(connected->vault_id);
  EXPECT_NE(
      error_of(json::read<ConnectedVaultState>(R"({"vault_id":"v"})")).find("missing field `path`"),
      std::string::npos);
  // Pretty form indents by two spaces and ends at the closing brace, with no line end after it.
  EXPECT_EQ(json::write_pretty(ConnectedVaultState{"/v.bin", "v", "n"}),
            "{\n  \"path\": \"/v.bin\",\n  \"vault_id\": \"v\",\n  \"vault_name\": \"n\"\n}");
}

}  // namespace
}  // namespace zub::local_vault
