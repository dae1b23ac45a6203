#pragma once
// "My profile": the address, the public/private mode, the derived identifiers, the recovery key,
// the password change and the device binding of the logged-in main profile.

#include <optional>

#include "core/error.hpp"
#include "profile/main_profile.hpp"

namespace zub::profile::screens {

// none when the user left; a replacement record after the device binding was switched on,
// renewed or switched off (the caller then uses it in place of its own).
Result<std::optional<MainProfile>> profile_overview_screen(const MainProfile& profile);

}  // namespace zub::profile::screens
