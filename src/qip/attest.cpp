/*
 * Creates signed records about a file's content and checks such records against a file. Creation
 * hashes the content, fills in the record, signs the text from qip_signed_text with both profile
 * keys, and writes the result. Checking rebuilds that same text from the record, so both
 * directions depend on one function and must change together. A check ends in one of three ways: a
 * valid result, a result naming the failed check, or an error when the record cannot be judged.
 * The path-based functions read the files and leave the work to the content-based ones.
 */
#include "qip/attest.hpp"

#include <fmt/format.h>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/pq.hpp"
#include "crypto/sha2.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"
#include "wallet/zub_keys.hpp"

namespace zub::qip {

namespace qip_attest_detail {

// The file to attest or check, in the language the user chose.
constexpr secure_fs::UiText kReadFailed{"failed to read file: {}", "не удалось прочитать файл: {}"};
constexpr secure_fs::UiText kNoFile{"no such file", "файл не найден"};

// A path such as "dir/" has an empty file name, and "." or ".." names no file; these, like names
// that are not valid UTF-8, fall back to "artifact".
std::string artifact_name_of(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !codec::is_valid_utf8(name)) return "artifact";
  return name;
}

std::string join_lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  bool first = true;
  for (std::string_view line : lines) {
    if (!first) text += '\n';
    text += line;
    first = false;
  }
  return text;
}

// A record's text in an error: printable, and short however long the record made it.
std::string shown(std::string_view text) { return codec::peer_text(text, 96); }

}  // namespace qip_attest_detail

// Trimming comes first, since a leading space would hide the prefix: " 0x0xAB" becomes "ab".
std::string qip_normalize_mldsa_hex(std::string_view text) {
  std::string_view t = codec::trim(text);
  while (t.starts_with("0x")) t.remove_prefix(2);
  return codec::to_ascii_lower(t);
}

// The order of the lines is part of the format: moving, adding or dropping one invalidates
// existing signatures. The first line is the constant chosen by `version2`, not the record's own
// type, so a caller checking a record must compare its type and version separately. The ML-DSA key
// enters in normalized form, so upper case or a "0x" prefix in the record does not change the
// signed text.
std::string qip_signed_text(const QipFile& f, bool version2) {
  if (version2) {
    std::string key = qip_normalize_mldsa_hex(f.author_dilithium_pubkey);
    return qip_attest_detail::join_lines({kQipTypeV2, f.artifact_kind, f.artifact_hash_alg, f.artifact_hash,
                                          f.author_profile_id, f.author_pubkey, key, f.signed_at});
  }
  return qip_attest_detail::join_lines({kQipTypeV1, f.artifact_kind, f.artifact_hash_alg, f.artifact_hash,
                                        f.author_profile_id, f.author_pubkey, f.signed_at});
}

// If the presence test itself fails, control goes on to the read, and the read's own outcome is
// reported.
Result<Bytes> qip_read_artifact(const std::filesystem::path& file) {
  // A name with nothing under it is said so, without the system call that found out.
  if (auto present = platform::lstat_if_present(file); present && !*present)
    return fail_with(Error(std::string(qip_attest_detail::kNoFile.now())),
                     fmt::runtime(qip_attest_detail::kReadFailed.now()), secure_fs::quoted_path(file));
  return ZUB_TRY_CTX(secure_fs::read_file_capped(file, kQipArtifactCap),
                     fmt::runtime(qip_attest_detail::kReadFailed.now()), secure_fs::quoted_path(file));
}

Result<QipFile> qip_attest_file(const profile::MainProfile& profile, const std::filesystem::path& file,
                                const std::filesystem::path& output, std::string_view artifact_kind) {
  const Bytes content = ZUB_TRY(qip_read_artifact(file));
  return qip_attest_content(profile, file, content, output, artifact_kind);
}

// Nothing is written until the keys have matched and both signatures exist, so a failure before
// that leaves no file at `output`.
Result<QipFile> qip_attest_content(const profile::MainProfile& profile, const std::filesystem::path& file,
                                   ByteView content, const std::filesystem::path& output,
                                   std::string_view artifact_kind) {
  crypto::Ed25519KeyPair key = ZUB_TRY(profile::profile_root_key(profile));
  QipFile record;
  record.signed_at = rfc3339_utc_seconds(static_cast<std::int64_t>(platform::unix_now_secs()));
  record.artifact_hash = codec::hex_encode(crypto::sha256(content));
  record.author_pubkey = codec::base58_encode(key.public_key);
  // Done before the profile's ML-DSA key is copied into the record, so a mismatch stops the
  // attestation before anything is signed.
  ZUB_TRY(profile::profile_pq_key_match(profile));
  record.author_dilithium_pubkey = qip_normalize_mldsa_hex(profile.dilithium_pubkey_hex);
  record.type = kQipTypeV2;
  record.version = 2;
  record.artifact_kind = artifact_kind;
  record.artifact_name = qip_attest_detail::artifact_name_of(file);
  record.artifact_hash_alg = "sha256";
  record.author_profile_id = profile.zub_address;
  record.signature_alg = kQipAlgV2;
  // Every field that qip_signed_text reads must be set by now; changing one later would make the
  // stored signatures fail. The signatures themselves are not part of the text, so they are filled
  // in afterwards.
  std::string text = qip_signed_text(record, true);
  profile::ProfileHybridSignature signed_text = ZUB_TRY(profile::profile_signer_check(profile, as_bytes(text)));
  // The signer checks the key it used against the profile; the record names the same key.
  if (codec::base58_encode(signed_text.ed25519_public_key) != record.author_pubkey)
    return fail("profile signing key differs from its root key");
  record.signature = codec::base58_encode(signed_text.ed25519_signature);
  record.dilithium_signature = codec::to_ascii_lower(signed_text.mldsa_signature_hex);
  std::string body = qip_file_serialize_for_file(record);
  ZUB_TRY_CTX(secure_fs::write_new_owner_only(output, as_bytes(body)), "failed to write QIP file: {}",
              secure_fs::quoted_path(output));
  return record;
}

Result<QipVerification> qip_check_content(ByteView content, const QipFile& r) {
  QipVerification out;
  // Returns a copy of `out` with `valid` still false and the value fields still empty, since those
  // are filled only after the last check.
  const auto failed = [&out](QipFailedCheck check) {
    out.failed = check;
    return out;
  };
  // The algorithm is checked before the hashes are compared; otherwise a record using another
  // algorithm would be reported as a changed file.
  if (r.artifact_hash_alg != "sha256") return failed(QipFailedCheck::unsupported_record);
  if (codec::hex_encode(crypto::sha256(content)) != r.artifact_hash) return failed(QipFailedCheck::file_changed);
  // The key and signature are decoded to their exact sizes before the version is looked at, so a
  // malformed version 1 record fails with a decoding error rather than the version 1 refusal
  // below.
  Bytes key = ZUB_TRY(codec::base58_decode_exact(r.author_pubkey, crypto::kEd25519PublicKeySize,
                                                 {"bad QIP public key length"}));
  if (!crypto::ed25519_public_key_is_point(key)) return fail("invalid QIP public key: not an Ed25519 point");
  Bytes sig = ZUB_TRY(codec::base58_decode_exact(r.signature, crypto::kEd25519SignatureSize,
                                                 {"bad QIP signature length"}));

  if (r.type == kQipTypeV1 && r.version == 1) {
    // Its signature proves only that someone holding this key signed; the author's address is
    // not derived from the key, so the record could name anyone.
    return fail("QIP version 1 cannot bind its author: nothing ties key {} to author {}; only a version 2 "
                "attestation proves who signed",
                qip_attest_detail::shown(r.author_pubkey), qip_attest_detail::shown(r.author_profile_id));
  }
  // Type and version must agree: a version 2 type with version 1, or the reverse, is unsupported.
  if (r.type != kQipTypeV2 || r.version != 2) return failed(QipFailedCheck::unsupported_record);
  if (r.signature_alg != kQipAlgV2) return failed(QipFailedCheck::unsupported_record);
  if (codec::is_blank(r.author_dilithium_pubkey) || codec::is_blank(r.dilithium_signature))
    return failed(QipFailedCheck::unsupported_record);
  std::string mldsa_key = qip_normalize_mldsa_hex(r.author_dilithium_pubkey);
  std::string text = qip_signed_text(r, true);
  // The Ed25519 check runs first, so when both signatures are wrong, that one is named. ZUB_TRY
  // separates a check that could not be made, which is an error, from a signature that does not
  // hold, which is a failed result.
  if (!ZUB_TRY(crypto::ed25519_verify(key, as_bytes(text), sig))) return failed(QipFailedCheck::ed25519_signature);
  if (!ZUB_TRY(crypto::mldsa_verify_hex(as_bytes(text), r.dilithium_signature, mldsa_key)))
    return failed(QipFailedCheck::mldsa_signature);
  // The address is derived from the key's raw bytes, not its hex text, and so is the key hash
  // shown to the user.
  Bytes mldsa_bytes = ZUB_TRY(codec::hex_decode(mldsa_key));
  // The signatures show only that the holders of these two keys signed. Deriving the address from
  // both keys and comparing it ties them to the author the record names.
  if (wallet::zub_pq_address(key, mldsa_bytes) != r.author_profile_id) return failed(QipFailedCheck::author);
  out.valid = true;
  out.artifact_hash = r.artifact_hash;
  out.author_profile_id = r.author_profile_id;
  out.author_pubkey = r.author_pubkey;
  out.mldsa_key_sha256 = codec::hex_encode(crypto::sha256(mldsa_bytes));
  out.artifact_kind = r.artifact_kind;
  out.signed_at = r.signed_at;
  return out;
}

Result<QipVerification> qip_check_file(const std::filesystem::path& file, const std::filesystem::path& qip_path) {
  Bytes content = ZUB_TRY(qip_read_artifact(file));
  QipFile record = ZUB_TRY(qip_file_read(qip_path));
  return qip_check_content(content, record);
}

// Folds the failed checks into false and drops which one it was; callers that need the reason use
// qip_check_content.
Result<bool> qip_verify_content(ByteView content, const QipFile& record) {
  return ZUB_TRY(qip_check_content(content, record)).valid;
}

Result<bool> qip_verify_file(const std::filesystem::path& file, const std::filesystem::path& qip_path) {
  return ZUB_TRY(qip_check_file(file, qip_path)).valid;
}

std::string qip_verification_lines(const QipVerification& v, bool english,
                                   std::string (*whole)(std::string_view)) {
  // Only what the signatures cover and the checks proved; the record's file name is not signed.
  // Kind and time come from the file as written, so they are shown on one line each.
  const std::string kind = codec::peer_line(v.artifact_kind, 64);
  const std::string signed_at = codec::peer_line(v.signed_at, 64);
  struct Line {
    std::string_view en;
    std::string_view ru;
    // A reference, so the value must outlive the table. That is why `kind` and `signed_at` are
    // named locals and not temporaries built inside the rows.
    const std::string& value;
    bool to_copy;
  };
  // Both texts of a row need exactly one {}, because the format string is chosen at run time and
  // the compiler cannot check it. Rows marked true go through `whole` when it is given; `kind` and
  // `signed_at` are already shortened for display and do not.
  const Line lines[] = {
      {"  file sha256: {} (matches the file)\n", "  sha256 файла: {} (совпадает с файлом)\n", v.artifact_hash, true},
      {"  kind: {} (signed)\n", "  вид: {} (подписан)\n", kind, false},
      {"  signed at: {} (signed)\n", "  подписано: {} (подписано)\n", signed_at, false},
      {"  author: {} (derived from both keys below; both signatures hold)\n",
       "  автор: {} (выведен из обоих ключей ниже; обе подписи верны)\n", v.author_profile_id, true},
      {"  ed25519 key: {}\n", "  ключ ed25519: {}\n", v.author_pubkey, true},
      {"  ml-dsa-65 key sha256: {}\n", "  sha256 ключа ml-dsa-65: {}\n", v.mldsa_key_sha256, true},
  };
  std::string out;
  for (const Line& line : lines)
    out += fmt::format(fmt::runtime(english ? line.en : line.ru),
                       line.to_copy && whole ? whole(line.value) : line.value);
  return out;
}

// The switch has no default, so a compiler with that warning on points out a new enumerator
// without a text.
std::string qip_failed_check_text(QipFailedCheck check, bool english) {
  switch (check) {
    case QipFailedCheck::none:
      return english ? "all checks hold" : "все проверки пройдены";
    case QipFailedCheck::file_changed:
      return english ? "FILE CHANGED" : "ФАЙЛ ИЗМЕНЁН";
    case QipFailedCheck::unsupported_record:
      return english ? "unsupported attestation: not a version 2 record over SHA-256"
                     : "неподдерживаемое заверение: не запись версии 2 над SHA-256";
    case QipFailedCheck::ed25519_signature:
      return english ? "the Ed25519 signature does not hold" : "подпись Ed25519 неверна";
    case QipFailedCheck::mldsa_signature:
      return english ? "the ML-DSA signature does not hold" : "подпись ML-DSA неверна";
    case QipFailedCheck::author:
      return english ? "the author address does not belong to the signing keys"
                     : "адрес автора не принадлежит ключам подписи";
  }
  // Reached only for a value outside the enumerators, and gives an empty string.
  return {};
}

}  // namespace zub::qip
