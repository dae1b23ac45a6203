#pragma once
// The profile subsystem as the console shell sees it: fills the shell's profile entries (login,
// creation, restore, password reset pieces, device check, burner profile, "My profile") with this
// module's functions. Call once at start-up, before the interactive mode runs:
//
//   zub::profile::screens::install_profile_services(zub::app::plugins().profile);

#include "app/plugins.hpp"
#include "profile/burner.hpp"
#include "profile/main_profile.hpp"

namespace zub::profile::screens {

// The unlocked main profile lent to the shell; the record is wiped when the shell releases it.
class ShellMainProfile final : public app::MainProfile {
 public:
  explicit ShellMainProfile(profile::MainProfile record) : record_(std::move(record)) {}
  std::string node_id() const override { return record_.node_id; }
  std::optional<app::ProfileDeviceBinding> device_binding() const override;
  const profile::MainProfile& record() const { return record_; }

 private:
  profile::MainProfile record_;
};

// The shell's burner profile: the opened store (its key) and the record, both wiped on release.
class ShellBurnerProfile final : public app::BurnerProfile {
 public:
  ShellBurnerProfile(BurnerProfileStore store, Profile profile)
      : store_(std::move(store)), profile_(std::move(profile)) {}
  std::string badge() const override { return profile_.badge; }
  std::string anon_name() const override { return profile_.anon_name; }
  const BurnerProfileStore& store() const { return store_; }
  const Profile& profile() const { return profile_; }

 private:
  BurnerProfileStore store_;
  Profile profile_;
};

// The record behind a profile the shell holds; an error when it was not made here.
Result<const profile::MainProfile*> shell_profile_record(const app::MainProfile& profile);

void install_profile_services(app::ProfileServices& services);

}  // namespace zub::profile::screens
