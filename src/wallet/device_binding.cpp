/*
 * Ties a wallet record to one installation by storing a keyed hash of the device description and
 * comparing it later with a freshly computed one. Bind, unbind and status decrypt the record with
 * the password first, and bind and unbind save it again under the same password; the check takes a
 * record that is already decrypted. Because the key comes from the wallet entropy, the device
 * description alone is not enough to reproduce the hash.
 */
#include "wallet/device_binding.hpp"

#include <array>

#include "codec/hex.hpp"
#include "crypto/blake3.hpp"
#include "wallet/device.hpp"

namespace zub::wallet {

std::string device_binding_hash(std::string_view domain, ByteView secret,
                                std::string_view fingerprint) {
  SecretBytes key(32);
  crypto::blake3_derive_key(domain, secret, key.span());
  // The order of domain, key and fingerprint is part of the stored format; changing it would
  // invalidate existing bindings. The secret enters only through the derived key.
  crypto::Blake3 h = crypto::Blake3::hasher();
  h.update(as_bytes(domain));
  h.update(key);
  h.update(as_bytes(fingerprint));
  std::array<std::uint8_t, 32> digest{};
  h.finalize(digest);
  return codec::hex_encode(digest);
}

std::string zub_wallet_device_binding(ByteView entropy) {
  return device_binding_hash(kZubBindingDomain, entropy, device_fingerprint_material());
}

namespace {

Result<std::string> this_device_hash(const ZubPqWalletFile& record) {
  // Malformed entropy is returned as its own error, so it is not mistaken for a binding to another
  // device.
  const SecretBytes entropy = ZUB_TRY(zub_wallet_check_entropy(record.entropy_hex.text()));
  return zub_wallet_device_binding(entropy);
}

bool same_text(std::string_view a, std::string_view b) {
  return equal_constant_time(as_bytes(a), as_bytes(b));
}

}  // namespace

Status zub_wallet_binding_check(const ZubPqWalletFile& record) {
  if (!record.device_binding || !record.device_binding->enabled) return {};
  const std::string hash = ZUB_TRY(this_device_hash(record));
  if (!same_text(hash, record.device_binding->device_hash))
    return fail("{}", kBoundElsewhere.now());
  return {};
}

Status zub_wallet_bind(ByteView password) {
  ZubPqWalletFile record = ZUB_TRY(zub_wallet_decrypt(password));
  WalletDeviceBinding binding;
  binding.enabled = true;
  // Computed before the old binding is wiped, so a failure leaves the record as it was.
  binding.device_hash = ZUB_TRY(this_device_hash(record));
  binding.label = device_label();
  binding.created_at = utc_date_today();
  if (record.device_binding) device_binding_wipe(*record.device_binding);
  record.device_binding = std::move(binding);
  return zub_wallet_save(record, password);
}

Status zub_wallet_unbind(ByteView password) {
  ZubPqWalletFile record = ZUB_TRY(zub_wallet_decrypt(password));
  // Only an enabled binding must match this device; a disabled one is removed without comparing
  // hashes.
  if (record.device_binding && record.device_binding->enabled) {
    const std::string hash = ZUB_TRY(this_device_hash(record));
    if (!same_text(hash, record.device_binding->device_hash)) return fail("{}", kUnbindElsewhere.now());
  }
  // Wiped first because reset alone frees the strings without clearing their contents.
  if (record.device_binding) device_binding_wipe(*record.device_binding);
  record.device_binding.reset();
  return zub_wallet_save(record, password);
}

Result<std::optional<ZubWalletBindingStatus>> zub_wallet_binding_status(ByteView password) {
  const ZubPqWalletFile record = ZUB_TRY(zub_wallet_decrypt(password));
  // An empty optional is a success meaning no binding, distinct from a failed decryption.
  if (!record.device_binding) return std::optional<ZubWalletBindingStatus>();
  const WalletDeviceBinding& b = *record.device_binding;
  ZubWalletBindingStatus status{b.device_hash, b.label, b.created_at, b.enabled, false};
  // A disabled binding skips the comparison and reports this_device as false, even if its hash
  // would match.
  if (b.enabled) status.this_device = same_text(ZUB_TRY(this_device_hash(record)), b.device_hash);
  return std::optional<ZubWalletBindingStatus>(std::move(status));
}

}  // namespace zub::wallet
