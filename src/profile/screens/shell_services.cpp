/*
 * Turns the profile module's functions into the callbacks the shell calls. Records that leave this
 * module are wrapped in a ShellMainProfile and handed out as the shell's abstract profile pointer.
 * When the shell passes such a profile back, shell_profile_record recovers the concrete wrapper,
 * and the callback works on the record inside it. Errors travel through unchanged in the Result,
 * so a failed load or a cancelled step never yields a wrapper.
 */
#include "profile/screens/shell_services.hpp"

#include "app/console.hpp"
#include "app/prompt.hpp"
#include "codec/text.hpp"
#include "profile/device_binding.hpp"
#include "profile/keys.hpp"
#include "profile/screens/flows.hpp"
#include "profile/screens/overview.hpp"

namespace zub::profile::screens {
namespace {

app::MainProfilePtr lend(profile::MainProfile record) {
  return std::make_unique<ShellMainProfile>(std::move(record));
}

// Wraps a record on success and passes the error on untouched, so the callbacks below need no
// error handling of their own.
Result<app::MainProfilePtr> lent(Result<profile::MainProfile> record) {
  if (!record) return std::unexpected(std::move(record).error());
  return lend(std::move(*record));
}

}  // namespace

std::optional<app::ProfileDeviceBinding> ShellMainProfile::device_binding() const {
  if (!record_.device_binding) return std::nullopt;
  const auto& b = *record_.device_binding;
  return app::ProfileDeviceBinding{b.enabled, b.device_hash, b.label, b.created_at};
}

// The pointer is borrowed from the caller's profile and must not be used after that profile is
// released. The dynamic_cast gives null for another implementation of the interface, which becomes
// an error here.
Result<const profile::MainProfile*> shell_profile_record(const app::MainProfile& profile) {
  const auto* ours = dynamic_cast<const ShellMainProfile*>(&profile);
  if (ours == nullptr) return fail("main profile is not open");
  return &ours->record();
}

void install_profile_services(app::ProfileServices& s) {
  s.profile_exists = [] { return profile::profile_exists(); };
  s.profile_folders_refused = [] { return profile::profile_folders_refused(); };
  s.profile_load = [](std::string_view password) { return lent(profile::profile_load(password)); };
  s.profile_device_binding = [](const app::MainProfile& p) -> Result<std::string> {
    const auto* record = ZUB_TRY(shell_profile_record(p));
    return profile::profile_device_binding(*record);
  };
  s.profile_new_screen = [] { return lent(profile_new_screen()); };
  s.profile_restore_screen = [] { return lent(profile_restore_screen()); };
  s.profile_key_paste = [](std::string_view title) { return profile_key_paste(title); };
  s.profile_password_rules = [](std::string_view entry, std::string_view confirm) {
    return profile_password_rules(entry, confirm);
  };
  // The reset hands over the password as typed; the file is keyed with the trimmed text as in
  // every other flow. The pasted key may be another profile's, so the file on disk is copied
  // first, as for a restore.
  s.profile_derive_and_save = [](const SecretBytes& key, const SecretBytes& password) {
    return lent(profile::profile_derive_and_replace(key.text(), profile_password_text(password)));
  };
  s.burner_profile_open = [](std::string_view node, std::string_view slot, const app::MainProfile& main,
                             bool english) -> Result<app::BurnerProfilePtr> {
    const auto* record = ZUB_TRY(shell_profile_record(main));
    BurnerProfileStore store = ZUB_TRY(burner_profile_store(node, slot, *record));
    // The store is passed to the open call first and moved into the wrapper only afterwards, since
    // the open call still needs it. The callback shows its lines at once and holds them for 600
    // ms.
    Profile burner = ZUB_TRY(burner_profile_open(store, english, [](const std::string& lines) {
      app::out(lines);
      app::flush_quietly();
      app::hold_screen(std::chrono::milliseconds(600));
    }));
    return std::make_unique<ShellBurnerProfile>(std::move(store), std::move(burner));
  };
  s.profile_overview_screen = [](app::MainProfile& p) -> Result<app::MainProfilePtr> {
    const auto* record = ZUB_TRY(shell_profile_record(p));
    auto replaced = ZUB_TRY(profile_overview_screen(*record));
    // A null pointer inside a successful Result means "no replacement": the shell keeps the
    // profile it has.
    if (!replaced) return app::MainProfilePtr();
    return lend(std::move(*replaced));
  };
}

}  // namespace zub::profile::screens
