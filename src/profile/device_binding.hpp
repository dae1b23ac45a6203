#pragma once
// Binding the main profile to this installation: an enabled binding holds a hash of this device's
// description (machine, user account, data folder, program folder, portable mode) keyed by a
// purpose key of the profile itself, so the stored hash says nothing about the machine and cannot
// be carried to another profile. The description and the label are the ones the wallet bindings
// use (wallet/device.hpp).

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "profile/main_profile.hpp"

namespace zub::profile {

inline constexpr std::string_view kDeviceBindingDomain = "zub-profile-device-binding-v1";
inline constexpr std::string_view kBindingRejected = "profile device binding rejected";

// 64 lower-case hex digits: BLAKE3(domain || purpose key || fingerprint material). The only error
// is an undecodable recovery key.
Result<std::string> profile_device_binding(const MainProfile& profile);

// A binding of the profile to this device as of now (enabled, hash, label, RFC 3339 time).
Result<ProfileDeviceBinding> profile_binding_make(const MainProfile& profile);

enum class BindingState { none, this_device, other_device, check_error };
// none for an absent or disabled binding; otherwise the comparison with this device's hash.
BindingState profile_binding_state(const MainProfile& profile);

}  // namespace zub::profile
