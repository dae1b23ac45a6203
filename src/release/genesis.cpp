/*
 * Checks that a genesis file carries three valid signatures, Ed25519, ML-DSA-65 and SLH-DSA, by
 * the keys the caller pins in a GenesisAnchor. The file's BLAKE3 hash must equal the one in the
 * signature bundle, and the signatures cover a short text built from that hash. The bundle's fixed
 * fields, hash and algorithm names are checked first and the signatures last; the first failure
 * ends the run.
 */
#include "release/genesis.hpp"

#include <fmt/format.h>

#include "codec/hex.hpp"
#include "crypto/blake3.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "crypto/slhdsa_sha2_128s.hpp"
#include "release/verify.hpp"
#include "secure_fs/capped_read.hpp"

namespace zub::release {

namespace genesis_detail {

// True for empty text, so callers test the length themselves. Capitals are refused, which leaves
// one accepted spelling for each value.
bool lower_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Status check_entry_alg(std::string_view member, const GenesisSignatureEntry& entry,
                       std::string_view alg_id) {
  if (entry.alg_id != alg_id || entry.alg_version != 1)
    return fail("GENESIS_SIG_ALG_UNSUPPORTED: {} got {}/{}", member, entry.alg_id,
                entry.alg_version);
  return {};
}

// The entry's key must be the pinned one (compared before the signature is even decoded).
Result<Bytes> pinned_key(const GenesisSignatureEntry& entry, std::string_view anchor_hex,
                         std::string_view label, std::string_view member, std::size_t size) {
  // Both texts are decoded to the same `size`, so the comparison sees equal lengths. The word
  // "trusted" in the second label tells a malformed anchor from a malformed bundle key.
  Bytes key = ZUB_TRY(genesis_hex_decode(label, entry.pubkey_hex, size));
  const Bytes trusted = ZUB_TRY(genesis_hex_decode(fmt::format("trusted {}", label), anchor_hex, size));
  if (!equal_constant_time(key, trusted)) return fail("GENESIS_SIG_PUBKEY_NOT_PINNED: {}", member);
  return key;
}

Status verify_ed25519(const GenesisSignatureEntry& entry, std::string_view anchor_hex,
                      ByteView message) {
  const Bytes key = ZUB_TRY(pinned_key(entry, anchor_hex, "ed25519 pubkey", "ed25519",
                                       crypto::kEd25519PublicKeySize));
  const Bytes signature = ZUB_TRY(
      genesis_hex_decode("ed25519 signature", entry.signature_hex, crypto::kEd25519SignatureSize));
  // Runs before verification so that a key that is no curve point gets its own code instead of
  // looking like a bad signature.
  if (Status point = ed25519_public_key_check(key); !point)
    return fail("GENESIS_SIG_ED25519_PUBKEY_INVALID: {}", point.error().render());
  // The strict verifier: canonical S, no small-order R or key, R recomputed and compared.
  Result<bool> ok = crypto::ed25519_verify(key, message, signature);
  if (!ok) return fail("GENESIS_SIG_ED25519_INVALID: {}", ok.error().render());
  if (!*ok) return fail("GENESIS_SIG_ED25519_INVALID: signature does not verify");
  return {};
}

Status verify_mldsa(const GenesisSignatureEntry& entry, std::string_view anchor_hex,
                    ByteView message) {
  const Bytes key = ZUB_TRY(pinned_key(entry, anchor_hex, "ML-DSA-65 pubkey", "mldsa65",
                                       crypto::kMldsaPublicKeySize));
  const Bytes signature = ZUB_TRY(genesis_hex_decode("ML-DSA-65 signature", entry.signature_hex,
                                                     crypto::kMldsaSignatureSize));
  // The arguments come as message, signature, key here, unlike the Ed25519 call, which takes the
  // key first. An error of the verifier passes up unchanged; only a false result becomes
  // GENESIS_SIG_MLDSA_INVALID.
  const bool ok = ZUB_TRY(crypto::mldsa_verify(message, signature, key));
  if (!ok) return fail("GENESIS_SIG_MLDSA_INVALID");
  return {};
}

}  // namespace genesis_detail

// The signed text is the domain, one newline and the hash digits, with no newline at the end.
// Signatures cover these exact bytes, so any change to the layout makes existing ones fail.
std::string genesis_signed_message(std::string_view genesis_hash_hex) {
  std::string m(kGenesisDomain);
  m += '\n';
  m += genesis_hash_hex;
  return m;
}

// With n = 32, exactly 64 lower-case digits pass; 63 digits, 66 digits or a capital are refused as
// non-canonical, and empty text is reported as a missing field.
Result<Bytes> genesis_hex_decode(std::string_view label, std::string_view text, std::size_t n) {
  if (text.empty()) return fail("GENESIS_SIG_FIELD_MISSING: {}", label);
  if (text.size() != 2 * n || !genesis_detail::lower_hex(text))
    return fail("GENESIS_SIG_NON_CANONICAL_HEX: {}", label);
  return codec::hex_decode(text);
}

// Verifies under kGenesisSlhdsaContext, so a signature made with another context fails even when
// key and message match.
Status genesis_slhdsa_verify(const GenesisSignatureEntry& entry, std::string_view anchor_hex,
                             ByteView message) {
  namespace slh = crypto::slhdsa_sha2_128s;
  const Bytes key = ZUB_TRY(genesis_detail::pinned_key(entry, anchor_hex, "SLH-DSA-128s pubkey",
                                                       "slhdsa128s", slh::kPublicKeySize));
  const Bytes signature = ZUB_TRY(
      genesis_hex_decode("SLH-DSA-128s signature", entry.signature_hex, slh::kSignatureSize));
  // Every 32-byte text is a loadable key (seed and root); the size was checked above.
  if (!slh::verify(key, message, signature, as_bytes(kGenesisSlhdsaContext)))
    return fail("GENESIS_SIG_SLHDSA_INVALID");
  return {};
}

Result<GenesisVerification> genesis_signatures_verify_bytes(ByteView genesis,
                                                           std::string_view bundle_text,
                                                           const GenesisAnchor& anchor) {
  // Taken over the raw file bytes, so even one changed space gives another hash.
  const auto digest = crypto::blake3_hash(genesis);
  const std::string hash = codec::hex_encode(digest);

  Result<GenesisSignaturesBundle> read = json::read<GenesisSignaturesBundle>(bundle_text);
  if (!read) return fail("GENESIS_SIG_BUNDLE_MALFORMED: {}", read.error().render());
  const GenesisSignaturesBundle& b = *read;
  if (b.schema != kGenesisSchema) return fail("GENESIS_SIG_SCHEMA_UNSUPPORTED");
  if (b.domain != kGenesisDomain) return fail("GENESIS_SIG_DOMAIN_MISMATCH");
  if (b.hash_alg != kGenesisHashAlg) return fail("GENESIS_SIG_HASH_ALG_UNSUPPORTED");
  if (b.message_format != kGenesisMessageFormat) return fail("GENESIS_SIG_MESSAGE_FORMAT_UNSUPPORTED");
  if (b.genesis_hash_hex.size() != 64 || !genesis_detail::lower_hex(b.genesis_hash_hex))
    return fail("GENESIS_SIG_NON_CANONICAL_HASH: genesis_hash_hex");
  // Ties the bundle to this file. After it b.genesis_hash_hex equals the computed hash, so the
  // message built from it below stands for the bytes passed in.
  if (b.genesis_hash_hex != hash) return fail("GENESIS_SIG_HASH_MISMATCH");

  ZUB_TRY(genesis_detail::check_entry_alg("ed25519", b.signatures.ed25519, "ed25519"));
  ZUB_TRY(genesis_detail::check_entry_alg("mldsa65", b.signatures.mldsa65, "mldsa65"));
  ZUB_TRY(genesis_detail::check_entry_alg("slhdsa128s", b.signatures.slhdsa128s, "slhdsa-sha2-128s"));

  const std::string message = genesis_signed_message(b.genesis_hash_hex);
  // All three must pass; one valid signature does not make up for another, and the final true is
  // reached only then.
  ZUB_TRY(genesis_detail::verify_ed25519(b.signatures.ed25519, anchor.ed25519_hex, as_bytes(message)));
  ZUB_TRY(genesis_detail::verify_mldsa(b.signatures.mldsa65, anchor.mldsa65_hex, as_bytes(message)));
  ZUB_TRY(genesis_slhdsa_verify(b.signatures.slhdsa128s, anchor.slhdsa128s_hex, as_bytes(message)));
  return GenesisVerification{hash, b.domain, true};
}

// Reads both files into memory, each under its own size cap, before any check, so a file that is
// missing or too large is reported with its path.
Result<GenesisVerification> genesis_signatures_verify(const std::filesystem::path& genesis_path,
                                                      const std::filesystem::path& signatures_path,
                                                      const GenesisAnchor& anchor) {
  const Bytes genesis = ZUB_TRY_CTX(secure_fs::read_file_capped(genesis_path, kGenesisFileCap),
                                    "cannot read genesis {}", genesis_path.string());
  const std::string bundle =
      ZUB_TRY_CTX(secure_fs::read_text_capped(signatures_path, kGenesisSignaturesCap),
                  "cannot read signatures {}", signatures_path.string());
  return genesis_signatures_verify_bytes(genesis, bundle, anchor);
}

}  // namespace zub::release
