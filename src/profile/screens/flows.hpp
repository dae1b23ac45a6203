#pragma once
// The console flows that create, restore and re-key the main profile: the new-profile screen (a
// fresh recovery key shown once), the restore screen (a pasted key and a new password), the
// pasted-key reader the start screen's password reset shares, and the password rules of every
// flow that sets a profile password.
//
// Passwords are read only with the hidden prompt; the text that keys the profile file is the typed
// text without surrounding white space, and the length rule (8 characters) applies to that text.
// Esc anywhere gives the error "cancelled".

#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "profile/main_profile.hpp"

namespace zub::profile::screens {

// One state of the paste screen; only a flush failure is an error.
Status profile_key_prompt(std::string_view title, bool rejected, bool accepted);
// Asks until a profile recovery key is accepted; gives its normalised text.
Result<SecretBytes> profile_key_paste(std::string_view title);
// Asks for a password and its confirmation until both agree and it is long enough; gives the
// password as typed (callers trim it).
Result<SecretBytes> profile_password_rules(std::string_view entry_prompt,
                                           std::string_view confirm_prompt);
Result<MainProfile> profile_new_screen();
Result<MainProfile> profile_restore_screen();

// The password as it keys the profile file: surrounding white space removed.
std::string_view profile_password_text(const SecretBytes& typed);

}  // namespace zub::profile::screens
