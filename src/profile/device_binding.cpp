/*
 * Hashes this installation's fingerprint text under a purpose key of the profile, and uses that
 * one hash both to make a binding and to judge a stored one, so a change to the hashed inputs or
 * their order turns existing bindings into other_device.
 */
#include "profile/device_binding.hpp"

#include "codec/hex.hpp"
#include "core/time_format.hpp"
#include "crypto/blake3.hpp"
#include "platform/clock.hpp"
#include "profile/keys.hpp"
#include "wallet/device.hpp"

namespace zub::profile {

Result<std::string> profile_device_binding(const MainProfile& profile) {
  const auto key = ZUB_TRY(profile_local_key(profile, purpose::kDeviceBinding));
  const std::string material = wallet::device_fingerprint_material();
  crypto::Blake3 h = crypto::Blake3::hasher();
  h.update(as_bytes(kDeviceBindingDomain));
  h.update(key.view());
  // The text of varying length goes in last, after a constant and a 32-byte key, so the joined
  // input can be split in one way only.
  h.update(as_bytes(material));
  std::array<std::uint8_t, 32> digest{};
  h.finalize(digest);
  return codec::hex_encode(digest);
}

Result<ProfileDeviceBinding> profile_binding_make(const MainProfile& profile) {
  std::string hash = ZUB_TRY(profile_device_binding(profile));
  return ProfileDeviceBinding(true, std::move(hash), wallet::device_label(),
                              rfc3339_utc_seconds(platform::wall_clock_now().secs));
}

BindingState profile_binding_state(const MainProfile& profile) {
  if (!profile.device_binding || !profile.device_binding->enabled) return BindingState::none;
  auto hash = profile_device_binding(profile);
  // An undecodable recovery key is kept apart from a real mismatch.
  if (!hash) return BindingState::check_error;
  return *hash == profile.device_binding->device_hash ? BindingState::this_device
                                                      : BindingState::other_device;
}

}  // namespace zub::profile
