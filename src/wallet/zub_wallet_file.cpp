/*
 * Stores one wallet record as an encrypted file and hands out what callers may see of it. Creation
 * decodes a recovery key, derives the public keys, fills a record and saves it; opening decrypts
 * the file, checks the device binding and returns a copy without the entropy. The record lives
 * only within a call or with the caller of zub_wallet_decrypt, and its destructor wipes it, so no
 * decrypted state is kept here between calls.
 */
#include "wallet/zub_wallet_file.hpp"

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "json/writer.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/backup.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "wallet/device_binding.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/secret_text.hpp"
#include "wallet/wallet_file_format.hpp"
#include "wallet/zub_keys.hpp"

namespace zub::wallet {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "zub_wallet.enc";

}  // namespace

void device_binding_wipe(WalletDeviceBinding& binding) {
  binding.enabled = false;
  wipe_string(binding.device_hash);
  wipe_string(binding.label);
  wipe_string(binding.created_at);
}

void zub_pq_wallet_file_wipe(ZubPqWalletFile& record) {
  record.entropy_hex.wipe();
  wipe_string(record.zub_address);
  wipe_string(record.created_at);
  wipe_string(record.ed25519_pubkey_b58);
  wipe_string(record.dilithium_pubkey_hex);
  wipe_string(record.kyber_pubkey_hex);
  // The binding's texts are overwritten before reset(), which would otherwise release them with
  // their contents intact.
  if (record.device_binding) device_binding_wipe(*record.device_binding);
  record.device_binding.reset();
}

// Covers early error returns as well, so functions holding a record need no wipe of their own.
ZubPqWalletFile::~ZubPqWalletFile() { zub_pq_wallet_file_wipe(*this); }

// The view owns copies because the record's strings are wiped when it goes out of scope, often
// right after this call.
ZubWalletPublic zub_wallet_public_view(const ZubPqWalletFile& record) {
  return ZubWalletPublic{record.zub_address,        record.created_at,
                         record.ed25519_pubkey_b58, record.dilithium_pubkey_hex,
                         record.kyber_pubkey_hex,   record.device_binding};
}

fs::path zub_wallet_path() {
  // The folder is made by the first write into it (owner-only): a look makes none.
  return secure_fs::data_dir() / "wallet" / kFileName;
}

// Presence says nothing about content: a file that cannot be decrypted still counts as existing.
bool zub_wallet_exists() { return platform::lstat_path(zub_wallet_path()).has_value(); }

std::string utc_date_today() {
  return format_civil(civil_from_unix(platform::wall_clock_now().secs), "%Y-%m-%d");
}

Status zub_wallet_save(const ZubPqWalletFile& record, ByteView password) {
  // The JSON contains the entropy, so it is written to a SecretBytes; the sealed text below is
  // ciphertext and can be an ordinary string.
  const SecretBytes plaintext = json::write_secret(record, json::Style::compact);
  const std::string text = ZUB_TRY(wallet_file_seal(plaintext, password));
  return secure_fs::write_atomic_owner_only(zub_wallet_path(), as_bytes(text));
}

Result<ZubPqWalletFile> zub_wallet_decrypt(ByteView password) {
  auto text = secure_fs::read_text_capped(zub_wallet_path(), kWalletFileCap);
  if (!text) return fail_with(std::move(text).error(), "read ZUB wallet file");
  const SecretBytes plaintext = ZUB_TRY(wallet_file_open(*text, password));
  return json::read<ZubPqWalletFile>(plaintext.view());
}

// The binding is stored inside the encrypted record, so it can be checked only after decryption,
// and a wrong password is reported before a binding mismatch.
Result<ZubWalletPublic> zub_wallet_open(ByteView password) {
  const ZubPqWalletFile record = ZUB_TRY(zub_wallet_decrypt(password));
  ZUB_TRY(zub_wallet_binding_check(record));
  return zub_wallet_public_view(record);
}

// 64 digits give 32 bytes and pass; 62 give 31 and are refused. Passing this check first keeps a
// malformed record from reaching the key derivation, which would abort the process.
Result<SecretBytes> zub_wallet_check_entropy(std::string_view text) {
  SecretBytes entropy = ZUB_TRY(codec::hex_decode_secret(codec::trim(text)));
  if (entropy.size() != 32) return fail("bad ZUB wallet entropy");
  return entropy;
}

Result<SecretBytes> zub_wallet_recovery_key(ByteView password) {
  const ZubPqWalletFile record = ZUB_TRY(zub_wallet_decrypt(password));
  ZUB_TRY(zub_wallet_binding_check(record));
  // A record that decrypts and parses may still hold entropy of the wrong length, hence the check
  // before encoding.
  const SecretBytes entropy = ZUB_TRY(zub_wallet_check_entropy(record.entropy_hex.text()));
  return recovery_key_encode(RecoveryKeyKind::wallet, entropy);
}

// Decoding and derivation come before the file is touched, so a bad recovery key leaves the
// existing wallet as it was.
Result<ZubWalletPublic> zub_wallet_create(std::string_view recovery_key, ByteView password,
                                          const ZubWalletCreateOptions& options) {
  const DecodedRecoveryKey key = ZUB_TRY(recovery_key_decode(recovery_key, RecoveryKeyKind::wallet));
  ZubPublicKeys keys = ZUB_TRY(zub_derive_public_keys(key.secret));

  ZubPqWalletFile record;
  record.entropy_hex = SecretBytes(key.secret.size() * 2);
  static constexpr char digits[] = "0123456789abcdef";
  // Digits go straight into the wiping buffer, since hex_encode would leave the entropy in an
  // ordinary string. For byte 1 = 0xA7, 'a' goes to index 2 and '7' to index 3.
  for (std::size_t i = 0; i < key.secret.size(); ++i) {
    record.entropy_hex[2 * i] = static_cast<std::uint8_t>(digits[key.secret[i] >> 4]);
    record.entropy_hex[2 * i + 1] = static_cast<std::uint8_t>(digits[key.secret[i] & 0xF]);
  }
  record.zub_address = std::move(keys.zub_address);
  record.created_at = utc_date_today();
  record.ed25519_pubkey_b58 = std::move(keys.ed25519_pubkey_b58);
  record.dilithium_pubkey_hex = std::move(keys.dilithium_pubkey_hex);
  record.kyber_pubkey_hex = std::move(keys.kyber_pubkey_hex);

  // The copy has to precede the save, which replaces the file. If copying fails, creation stops
  // with the old file in place; if the save fails later, the caller already has the path of the
  // copy.
  if (options.backup_existing) {
    auto backup = secure_fs::backup_beside(zub_wallet_path(), kWalletFileCap);
    if (!backup) return fail_with(std::move(backup).error(), "back up existing ZUB wallet file");
    if (options.backup_made) *options.backup_made = std::move(*backup);
  }
  ZUB_TRY(zub_wallet_save(record, password));
  return zub_wallet_public_view(record);
}

}  // namespace zub::wallet
