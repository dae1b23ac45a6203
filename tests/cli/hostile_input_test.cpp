// The real binary given outside text far longer than the field it fills: a key of hundreds of
// thousands of characters is refused by its length, before a character of it is decoded (each
// text ends in a character outside the alphabet, so a decoder that looked first would say so).

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace zub::test {
namespace {

TEST(HostileInput, OverlongKeysAreRefusedByTheirLength) {
  CliSandbox box;
  const std::string long_key = std::string(120000, 'z') + "0";
  const std::filesystem::path file = box.root() / "a.txt";
  std::ofstream(file) << "hello";
  const nlohmann::json record = {
      {"type", "zub_qip_attestation_v1"}, {"version", 1}, {"artifact_kind", "file"},
      {"artifact_name", "a.txt"}, {"artifact_hash_alg", "sha256"},
      {"artifact_hash", "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"},
      {"author_profile_id", "zubi1x"}, {"author_pubkey", std::string(240000, 'z') + "0"},
      {"signature_alg", "ed25519"}, {"signature", "3"}, {"signed_at", "2026-01-01T00:00:00Z"},
      {"zub_record", {{"published", false}, {"record_id", ""}, {"height", 0}, {"tx_hash", ""},
                      {"qip_root", ""}, {"proof", {"p"}}}}};
  const std::filesystem::path qip = box.root() / "a.qip";
  std::ofstream(qip) << record.dump();

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"validator-deregister", "--node-id", long_key},
       "zub_cli validator-deregister error: --node-id must be the validator's public key (base58 "
       "of 32 bytes)"},
      {{"qip", "verify", "--file", file.string(), "--qip", qip.string()},
       "zub_cli qip error: bad QIP public key length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto r = box.run(zub_cli_binary(), c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err.substr(0, 300);
  }
}

}  // namespace
}  // namespace zub::test
