/*
 * Reads the release public keys built into the program and refuses those that are absent or
 * malformed. Two separate paths live here: a JSON key set that becomes the pinned authorities for
 * manifest checks, and a single Ed25519 and ML-DSA pair needed for self-update. The authority
 * report runs the pair's check and publishes fingerprints or the refusal.
 */
#include "release/keys.hpp"

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "json/writer.hpp"
#include "release/manifest.hpp"

namespace zub::release {

namespace {

// Empty text passes, so callers test the length or emptiness themselves.
bool all_hex_digits(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return false;
  return true;
}

}  // namespace

Result<std::vector<PinnedReleaseKey>> cli_pinned_release_keys(std::string_view keyset_text) {
  Result<CliIntegrityPinnedReleaseKeySet> set =
      json::read<CliIntegrityPinnedReleaseKeySet>(keyset_text);
  if (!set) return fail_with(std::move(set).error(), "parse pinned release keys for CLI integrity");
  // The message spells out the number, so it must change together with the constant.
  if (set->keys.size() < kMinPinnedAuthorities)
    return fail("pinned CLI release key set must contain at least 3 authorities");
  return to_pinned_keys(*set);
}

Result<EmbeddedReleaseKeys> release_keys_embedded_check(std::string_view ed25519_hex,
                                                        std::string_view mldsa_hex) {
  const std::string_view ed = codec::trim(ed25519_hex);
  // An Ed25519 public key is 32 bytes, hence 64 hex digits, counted after trimming.
  if (ed.size() != 64 || !all_hex_digits(ed))
    return fail("ZUB release Ed25519 public key is not embedded; self-update is blocked");
  const std::string_view ml = codec::trim(mldsa_hex);
  if (ml.empty() || !all_hex_digits(ml))
    return fail("ZUB release ML-DSA public key is not embedded; self-update is blocked");
  return EmbeddedReleaseKeys{std::string(ed), std::string(ml)};
}

Result<EmbeddedReleaseKeys> release_keys_embedded_check() {
  return release_keys_embedded_check(release_ed25519_pubkey_hex(), release_mldsa_pubkey_hex());
}

std::pair<bool, nlohmann::json> release_authority_report(std::string_view ed25519_hex,
                                                         std::string_view mldsa_hex) {
  nlohmann::json report = nlohmann::json::object();
  Result<EmbeddedReleaseKeys> keys = release_keys_embedded_check(ed25519_hex, mldsa_hex);
  // A failed check becomes a printable report paired with false, so callers get a document either
  // way.
  if (!keys) {
    json::json_value_field_str(report, "error", keys.error().message());
    json::json_value_field_bool(report, "ok", false);
    json::json_value_field_str(report, "scheme", "zub-native-hybrid");
    return {false, std::move(report)};
  }
  // The digest covers the hex text, not the decoded key: "AB" and "ab" spell the same byte but
  // give different fingerprints.
  json::json_value_field_str(report, "dilithium_pubkey_sha256", sha256_hex(as_bytes(keys->mldsa_hex)));
  json::json_value_field_str(report, "ed25519_pubkey_sha256", sha256_hex(as_bytes(keys->ed25519_hex)));
  json::json_value_field_bool(report, "ok", true);
  json::json_value_field_str(report, "scheme", "zub-native-hybrid");
  json::json_value_field_str(report, "source", "pinned_in_binary");
  return {true, std::move(report)};
}

std::pair<bool, nlohmann::json> release_authority_report() {
  return release_authority_report(release_ed25519_pubkey_hex(), release_mldsa_pubkey_hex());
}

}  // namespace zub::release
