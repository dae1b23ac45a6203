/*
 * Checks the genesis file's signatures against the three public keys pinned in the build and
 * reports the result as text or JSON. The verify command first takes the two file paths from its
 * words, falling back to built-in defaults, then hands them with the pinned keys to
 * genesis_signatures_verify. Bad usage, a missing anchor and failed checks leave as errors, so
 * rendering starts only once a verification result exists.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "release/genesis.hpp"
#include "platform/paths.hpp"

namespace zub::release {

namespace genesis_command_detail {

std::vector<std::string>::const_iterator find_word(const std::vector<std::string>& words,
                                                   std::string_view word) {
  for (auto it = words.begin(); it != words.end(); ++it)
    if (*it == word) return it;
  return words.end();
}

// The word after the first `option`; the default when there is none or the option is last.
std::string option_path(const std::vector<std::string>& words, std::string_view option,
                        std::string_view fallback) {
  // The option may stand anywhere among the words, and the first match wins. In "verify --genesis
  // a.json --genesis b.json" the path is a.json.
  auto it = find_word(words, option);
  if (it == words.end() || std::next(it) == words.end()) return std::string(fallback);
  return platform::typed_path(*std::next(it));
}

}  // namespace genesis_command_detail

GenesisAnchor pinned_genesis_anchor() {
  return GenesisAnchor{std::string(genesis_anchor_ed25519_hex()),
                       std::string(genesis_anchor_mldsa65_hex()),
                       std::string(genesis_anchor_slhdsa128s_hex())};
}

Result<std::string> genesis_verify_command(const std::vector<std::string>& words, bool json) {
  // An empty word list passes as "verify" and runs with the default paths; only a different first
  // word is refused.
  if (!words.empty() && words.front() != "verify")
    return fail("usage: zub_cli genesis verify --genesis <path> --signatures <path>; unknown command: {}",
                words.front());
  // Without pinned keys every genesis would fail on the first missing key: say why instead.
  if (genesis_anchor_ed25519_hex().empty())
    return fail("GENESIS_ANCHOR_NOT_PINNED: this build pins no genesis anchor, so no genesis can be "
                "verified (build with -DZUB_GENESIS_ANCHOR=/path/anchor.json)");
  const std::string genesis =
      genesis_command_detail::option_path(words, "--genesis", kDefaultGenesisPath);
  const std::string signatures =
      genesis_command_detail::option_path(words, "--signatures", kDefaultGenesisSignaturesPath);
  const GenesisVerification v =
      ZUB_TRY(genesis_signatures_verify(genesis, signatures, pinned_genesis_anchor()));
  if (json) {
    nlohmann::json doc = nlohmann::json::object();
    doc["domain"] = v.domain;
    // The three scheme flags and the final verdict all repeat v.verified, so they cannot differ
    // from each other.
    doc["ed25519_verified"] = v.verified;
    doc["genesis_hash"] = v.genesis_hash;
    doc["kind"] = "zub_genesis_verify";
    doc["mldsa65_verified"] = v.verified;
    // Constant because errors have already returned through ZUB_TRY above.
    doc["ok"] = true;
    doc["schema"] = 1;
    doc["slhdsa128s_verified"] = v.verified;
    doc["verified"] = v.verified;
    return json::write_generic(doc, json::Style::pretty) + "\n";
  }
  const std::string_view flag = v.verified ? "true" : "false";
  return fmt::format(
      "ZUB genesis verify: OK\n  genesis_hash: {}\n  domain: {}\n  Ed25519 verified: {}\n"
      "  ML-DSA-65 verified: {}\n  SLH-DSA-128s verified: {}\n  final verdict: {}\n",
      v.genesis_hash, v.domain, flag, flag, flag, flag);
}

}  // namespace zub::release
