/*
 * Checks release manifests and the files they list against keys and bytes handed in by the caller,
 * and returns the first failure as an error. Both signature checks validate the manifest, rebuild
 * its unsigned payload once, and compare that payload's SHA-256 with the one a signature states
 * before verifying its Ed25519 and then its ML-DSA part through shared helpers. They differ in
 * which signatures must pass: the single-authority check takes each one, while the pinned check
 * passes over unknown keys and counts distinct key ids. The artifact functions look only at name,
 * size and digest, so their answer is worth no more than a signature check made on the same
 * manifest beforehand.
 */
#include "release/verify.hpp"

#include <set>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"

namespace zub::release {

namespace {

// Trimmed, without any number of leading lower-case "0x".
std::string_view key_text(std::string_view text) {
  // Trimming comes first so that " 0x0xab" loses both prefixes and becomes "ab"; blanks that
  // follow a prefix stay in the text.
  text = codec::trim(text);
  while (text.starts_with("0x")) text.remove_prefix(2);
  return text;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }
// Looks at two characters only, so the drive-relative "C:file" counts as well as "C:\file".
bool is_drive(std::string_view p) {
  return p.size() >= 2 && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) &&
         p[1] == ':';
}

// Windows-absolute forms: C:\x, \\server\share, \\?\x, \\.\x.
bool is_absolute_windows(std::string_view p) {
  // "C:\x" and "C:/x" match here; "C:x" does not, and is left to the caller's own drive test.
  if (is_drive(p) && p.size() >= 3 && is_separator(p[2])) return true;
  if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
    std::string_view rest = p.substr(2);
    // The "?" form needs real backslashes. "//?/C:/x" fails this line but still matches below,
    // with "?" read as the server and "C:" as the share.
    if (rest.starts_with("?\\") && p[0] == '\\' && p[1] == '\\') return true;
    if (rest.size() >= 2 && rest[0] == '.' && is_separator(rest[1])) return true;
    // UNC: a non-empty server, a separator, a non-empty share.
    std::size_t server_end = 0;
    while (server_end < rest.size() && !is_separator(rest[server_end])) ++server_end;
    // For "\\srv\data", server_end is 3 and the share is "data". A lone "\\srv" has no share and
    // gives false, yet the path check still refuses it for its leading separator.
    if (server_end > 0 && server_end < rest.size()) {
      std::string_view share = rest.substr(server_end + 1);
      std::size_t share_end = 0;
      while (share_end < share.size() && !is_separator(share[share_end])) ++share_end;
      if (share_end > 0) return true;
    }
  }
  return false;
}

// Splits at "/" only, which suffices for validated artifact paths because they hold no backslash.
// Text that ends in "/" gives an empty name.
std::string_view final_component(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// Compares the texts, not decoded bytes: "AB" equals "ab", but "0xab" does not, since no prefix or
// blank is removed here.
bool equal_hex_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && codec::equals_ignore_ascii_case(a, b);
}

}  // namespace

// Keeps the order of the set, which matters because the pinned check takes the first entry that
// matches a signature.
std::vector<PinnedReleaseKey> to_pinned_keys(const CliIntegrityPinnedReleaseKeySet& set) {
  std::vector<PinnedReleaseKey> out;
  out.reserve(set.keys.size());
  for (const auto& k : set.keys)
    out.push_back({k.key_id, k.ed25519_pubkey_hex, k.dilithium_pubkey_hex});
  return out;
}

Result<Bytes> release_key_hex_decode(std::string_view text, std::size_t expected,
                                     std::string_view label) {
  Result<Bytes> bytes = codec::hex_decode(key_text(text));
  if (!bytes) return fail_with(std::move(bytes).error(), "{} is not valid hex", label);
  // The length is counted in decoded bytes, so a 32-byte key needs 64 hex digits once blanks and
  // prefixes are gone.
  if (bytes->size() != expected)
    return fail("{} wrong length: expected {}, got {}", label, expected, bytes->size());
  return bytes;
}

// Refuses rooted and drive forms first, then rebuilds the path from its real segments and demands
// the identical text. Signed paths therefore have one spelling, and comparing them as text is
// enough.
Status release_artifact_path_check(std::string_view path) {
  if (is_absolute_windows(path)) return fail("absolute artifact path forbidden: {}", path);
  // Catches what the absolute test lets through, such as "/x", "\x" and "C:x".
  if ((!path.empty() && is_separator(path[0])) || is_drive(path))
    return fail("unsafe artifact path: {}", path);
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // Runs one step past the last character so that the final segment, which has no separator after
  // it, is closed too.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      std::string_view segment = path.substr(start, i - start);
      // Refused wherever it stands, even in "a/../b", which would not leave the folder.
      if (segment == "..") return fail("parent path component forbidden: {}", path);
      if (!segment.empty() && segment != ".") segments.push_back(segment);
      start = i + 1;
    }
  }
  // Reached by "", "." and "./.", whose segments have all been dropped.
  if (segments.empty()) return fail("empty artifact path");
  std::string joined;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) joined.push_back('/');
    joined.append(segments[i]);
  }
  // "a//b", "./a", "a/" and "a\b" rebuild to "a/b", "a", "a" and "a/b", so each differs from its
  // input and is refused.
  if (joined != path) return fail("release artifact path must be normalized: {} != {}", path, joined);
  return {};
}

// Checks form only: no key is used, and the signatures are counted but not examined. Both
// signature checks call it first and rely on what it guarantees.
Status release_manifest_validate(const ReleaseManifestV1& m) {
  if (m.schema != kManifestSchema) return fail("unsupported release manifest schema: {}", m.schema);
  if (codec::is_blank(m.release_id) || codec::is_blank(m.chain_id) || codec::is_blank(m.version) ||
      codec::is_blank(m.artifact_group))
    return fail("release manifest has empty identity fields");
  if (m.threshold.required == 0) return fail("release manifest threshold.required must be > 0");
  // Counts raw entries. Whether they come from different signers is settled later by the signature
  // checks.
  if (m.signatures.size() < m.threshold.required)
    return fail("release manifest contains {} signatures but threshold requires {}",
                m.signatures.size(), m.threshold.required);
  if (m.artifacts.empty()) return fail("release manifest artifacts must not be empty");
  // The set holds views into the manifest's own path texts, which outlive this call, so nothing is
  // copied.
  std::set<std::string_view> seen;
  for (const ReleaseArtifact& a : m.artifacts) {
    if (codec::is_blank(a.role) || codec::is_blank(a.path))
      return fail("release artifact role/path must not be empty");
    if (a.size_bytes == 0) return fail("release artifact {} has zero size", a.path);
    if (a.sha256.size() != 64 || !codec::is_hex(a.sha256))
      return fail("release artifact {} sha256 must be 64 hex chars", a.path);
    // Must come before the duplicate test: only with normalized paths does different text mean a
    // different path.
    ZUB_TRY(release_artifact_path_check(a.path));
    if (!seen.insert(a.path).second) return fail("duplicate release artifact path: {}", a.path);
  }
  return {};
}

Status release_artifact_check_digest(const ReleaseArtifact& artifact, std::uint64_t size,
                                     std::string_view sha256_lower_hex) {
  if (size != artifact.size_bytes)
    return fail("artifact size mismatch for {}: expected {}, actual {}", artifact.path,
                artifact.size_bytes, size);
  // The manifest may write its digest in either case, so the comparison ignores case; a mismatch
  // reports both texts as they were given.
  if (!equal_hex_text(sha256_lower_hex, artifact.sha256))
    return fail("artifact SHA256 mismatch for {}: expected {}, actual {}", artifact.path,
                artifact.sha256, sha256_lower_hex);
  return {};
}

Status release_artifact_check_bytes(const ReleaseArtifact& artifact, ByteView bytes) {
  // The size is compared before any digest work, so a short file costs nothing to refuse.
  if (bytes.size() != artifact.size_bytes)
    return fail("artifact size mismatch for {}: expected {}, actual {}", artifact.path,
                artifact.size_bytes, bytes.size());
  return release_artifact_check_digest(artifact, bytes.size(), sha256_hex(bytes));
}

Result<const ReleaseArtifact*> release_manifest_find_artifact(const ReleaseManifestV1& manifest,
                                                              std::string_view name) {
  // Both sides are cut to their last component, so the caller may pass a bare name or a longer
  // path: "x/tool.exe" finds "bin/Tool.exe".
  const std::string_view wanted = final_component(name);
  // The result points into manifest.artifacts, so the manifest must stay alive and unchanged while
  // the pointer is in use.
  for (const ReleaseArtifact& a : manifest.artifacts)
    if (codec::equals_ignore_ascii_case(final_component(a.path), wanted)) return &a;
  return fail("release manifest missing artifact: {}", name);
}

Status release_manifest_verify_artifact(const ReleaseManifestV1& manifest, std::string_view name,
                                        ByteView bytes) {
  const ReleaseArtifact* artifact = ZUB_TRY(release_manifest_find_artifact(manifest, name));
  return release_artifact_check_bytes(*artifact, bytes);
}

Status release_signature_verify_ed25519(const ReleaseSignature& signature, ByteView payload,
                                        ByteView trusted) {
  const Bytes key = ZUB_TRY(release_key_hex_decode(signature.ed25519_pubkey_hex, kEd25519KeyBytes,
                                                   "manifest Ed25519 public key"));
  // The manifest's own copy of the key is only a claim; it has to equal the caller's key. Decoded
  // bytes are compared, so case and prefixes in the text do not matter.
  if (!equal_constant_time(key, trusted))
    return fail("manifest Ed25519 pubkey does not match trusted release authority");
  if (Status point = ed25519_public_key_check(key); !point)
    return fail_with(std::move(point).error(), "invalid manifest Ed25519 public key");
  const Bytes sig = ZUB_TRY(release_key_hex_decode(
      signature.ed25519_signature_hex, kEd25519SignatureBytes, "manifest Ed25519 signature"));
  Result<bool> valid = crypto::ed25519_verify_rfc8032(key, payload, sig);
  if (!valid)
    return fail_with(std::move(valid).error(), "manifest Ed25519 signature verification failed");
  // A check that ran and said no is kept apart from one that could not run, but both end under the
  // same outer message.
  if (!*valid)
    return fail_with(Error("signature does not verify"),
                     "manifest Ed25519 signature verification failed");
  return {};
}

Status release_signature_verify_mldsa(const ReleaseSignature& signature, ByteView payload,
                                      bool require_mldsa, std::optional<ByteView> trusted) {
  // Cleaned before the emptiness test, so a field holding only blanks or "0x" counts as missing
  // rather than as bad hex.
  const std::string_view sig_text = key_text(signature.dilithium_signature_hex);
  const std::string_view key_text_ = key_text(signature.dilithium_pubkey_hex);
  // One half without the other is treated as no ML-DSA part at all, since neither can be checked
  // alone.
  if (sig_text.empty() || key_text_.empty()) {
    if (require_mldsa) return fail("manifest ML-DSA signature missing");
    return {};
  }
  if (!trusted) {
    if (require_mldsa) return fail("trusted ML-DSA release public key is required");
    return {};
  }
  const Bytes key =
      ZUB_TRY(release_key_hex_decode(key_text_, kMldsaKeyBytes, "manifest ML-DSA public key"));
  if (!equal_constant_time(key, *trusted))
    return fail("manifest ML-DSA pubkey does not match trusted release authority");
  const Bytes sig = ZUB_TRY(
      release_key_hex_decode(sig_text, kMldsaSignatureBytes, "manifest ML-DSA signature"));
  // The order here is payload, signature, key, unlike the Ed25519 call's key, payload, signature.
  // Signature and key are both Bytes, so swapping them would still compile.
  Result<bool> valid = crypto::mldsa_verify(payload, sig, key);
  if (!valid || !*valid) return fail("manifest ML-DSA signature invalid");
  return {};
}

Status release_manifest_verify_single_authority(const ReleaseManifestV1& manifest,
                                                bool require_mldsa,
                                                std::string_view trusted_ed25519_hex,
                                                std::optional<std::string_view> trusted_mldsa_hex) {
  // Validation guarantees a threshold above 0 and at least that many signatures, so the loop below
  // runs at least once. Without it, an empty signature list would pass.
  ZUB_TRY(release_manifest_validate(manifest));
  const std::string payload = release_manifest_unsigned_payload(manifest);
  const std::string digest = sha256_hex(as_bytes(payload));
  const Bytes ed_key = ZUB_TRY(release_key_hex_decode(trusted_ed25519_hex, kEd25519KeyBytes,
                                                      "trusted Ed25519 release public key"));
  std::optional<Bytes> ml_key;
  // A blank trusted key counts as absent. One that is present but malformed fails even when ML-DSA
  // is not required.
  if (trusted_mldsa_hex && !codec::is_blank(*trusted_mldsa_hex)) {
    ml_key = ZUB_TRY(release_key_hex_decode(*trusted_mldsa_hex, kMldsaKeyBytes,
                                            "trusted ML-DSA release public key"));
  } else if (require_mldsa) {
    return fail("trusted ML-DSA release public key is required");
  }
  std::set<std::string> signers;
  for (const ReleaseSignature& s : manifest.signatures) {
    // Trimmed before the duplicate test, so "ops" and " ops " are one signer and the second is
    // refused.
    const std::string signer(codec::trim(s.signer_id));
    if (signer.empty()) return fail("release signature signer_id is empty");
    if (!signers.insert(signer).second) return fail("duplicate release signer_id: {}", signer);
    if (!equal_hex_text(s.signed_payload_sha256, digest))
      return fail("release signature payload hash mismatch for {}", s.signer_id);
    ZUB_TRY(release_signature_verify_ed25519(s, as_bytes(payload), ed_key));
    std::optional<ByteView> ml_view;
    if (ml_key) ml_view = ByteView(*ml_key);
    ZUB_TRY(release_signature_verify_mldsa(s, as_bytes(payload), require_mldsa, ml_view));
  }
  return {};
}

Result<std::vector<const ReleaseSignature*>> release_manifest_pinned_signatures(
    const ReleaseManifestV1& manifest, bool require_mldsa, const std::vector<PinnedReleaseKey>& pinned,
    std::uint64_t minimum) {
  ZUB_TRY(release_manifest_validate(manifest));
  const std::string payload = release_manifest_unsigned_payload(manifest);
  const std::string digest = sha256_hex(as_bytes(payload));
  if (minimum == 0) return fail("release threshold_required must be > 0");
  // The manifest can raise the caller's minimum but not lower it: minimum 2 with a manifest
  // threshold of 1 needs 2, and with a threshold of 3 needs 3.
  const std::uint64_t required = std::max(minimum, manifest.threshold.required);
  // With fewer pinned keys than required signers the threshold could not be met, so this stops
  // before any signature work.
  if (pinned.size() < required)
    return fail("not enough pinned release authorities: have {}, need {}", pinned.size(),
                required);
  std::set<std::string> accepted;
  std::vector<const ReleaseSignature*> counted;
  for (const ReleaseSignature& s : manifest.signatures) {
    const PinnedReleaseKey* key = nullptr;
    for (const PinnedReleaseKey& k : pinned) {
      // Both keys must match the same pinned entry. A signature pairing a pinned Ed25519 key with
      // some other ML-DSA key belongs to no authority and is passed over.
      if (equal_hex_text(k.ed25519_pubkey_hex, s.ed25519_pubkey_hex) &&
          equal_hex_text(k.dilithium_pubkey_hex, s.dilithium_pubkey_hex)) {
        key = &k;
        break;
      }
    }
    if (key == nullptr) continue;  // not one of ours: it neither helps nor hurts
    if (!equal_hex_text(s.signed_payload_sha256, digest))
      return fail("release signature payload hash mismatch for {}", s.signer_id);
    const Bytes ed_key = ZUB_TRY(release_key_hex_decode(key->ed25519_pubkey_hex, kEd25519KeyBytes,
                                                        "trusted Ed25519 release public key"));
    // The pinned ML-DSA key must decode to full length even when require_mldsa is false, unlike
    // the optional key of the single-authority check.
    const Bytes ml_key = ZUB_TRY(release_key_hex_decode(key->dilithium_pubkey_hex, kMldsaKeyBytes,
                                                        "trusted ML-DSA release public key"));
    if (Status ed = release_signature_verify_ed25519(s, as_bytes(payload), ed_key); !ed)
      return fail_with(std::move(ed).error(), "verify release authority {} ed25519", key->key_id);
    if (Status ml = release_signature_verify_mldsa(s, as_bytes(payload), require_mldsa,
                                                   ByteView(ml_key));
        !ml)
      return fail_with(std::move(ml).error(), "verify release authority {} mldsa", key->key_id);
    // A second signature by the same authority adds nothing to the count.
    if (accepted.insert(key->key_id).second) counted.push_back(&s);
  }
  // With 2 required, two signatures by A and one by B give accepted {A, B} and pass; two by A
  // alone give 1 and fail.
  if (accepted.size() < required)
    return fail("release signature threshold not met against pinned authorities: accepted {} < "
                "required {}",
                accepted.size(), required);
  // The pointers refer to manifest.signatures and are valid only as long as that vector is.
  return counted;
}

Status release_manifest_verify_pinned_threshold(const ReleaseManifestV1& manifest,
                                                bool require_mldsa,
                                                const std::vector<PinnedReleaseKey>& pinned,
                                                std::uint64_t minimum) {
  ZUB_TRY(release_manifest_pinned_signatures(manifest, require_mldsa, pinned, minimum));
  return {};
}

}  // namespace zub::release
