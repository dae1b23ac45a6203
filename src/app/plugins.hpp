#pragma once
// Where the feature subsystems plug into the shell. Each entry is one function; an entry whose
// subsystem is not part of this build fails with "... is not available in this build" (the shell
// shows that as a section error and goes on). The wiring lives in plugins.cpp: connecting a
// subsystem is replacing its default there.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::app {

struct ProfileDeviceBinding {
  bool enabled = false;
  std::string device_hash;
  std::string label;
  std::string created_at;
};

// The unlocked main profile, as the shell sees it. The profile subsystem owns the real record
// (and wipes its secrets when it is released); the shell only reads these two things and lends
// the profile to the sections.
class MainProfile {
 public:
  virtual ~MainProfile() = default;
  virtual std::string node_id() const = 0;
  virtual std::optional<ProfileDeviceBinding> device_binding() const = 0;
};
using MainProfilePtr = std::unique_ptr<MainProfile>;

// The burner chat profile: the main menu shows its badge and name.
class BurnerProfile {
 public:
  virtual ~BurnerProfile() = default;
  virtual std::string badge() const = 0;
  virtual std::string anon_name() const = 0;
};
using BurnerProfilePtr = std::unique_ptr<BurnerProfile>;

struct ProfileServices {
  std::function<bool()> profile_exists;
  // The folders a login, a new profile or a restore writes into, judged before the start screen
  // asks anything for one: the folder rule's error names the one refused.
  std::function<Status()> profile_folders_refused;
  std::function<Result<MainProfilePtr>(std::string_view password)> profile_load;
  std::function<Result<std::string>(const MainProfile&)> profile_device_binding;
  std::function<Result<MainProfilePtr>()> profile_new_screen;
  std::function<Result<MainProfilePtr>()> profile_restore_screen;
  std::function<Result<SecretBytes>(std::string_view title)> profile_key_paste;
  std::function<Result<SecretBytes>(std::string_view new_prompt, std::string_view confirm_prompt)>
      profile_password_rules;
  std::function<Result<MainProfilePtr>(const SecretBytes& profile_secret,
                                       const SecretBytes& password)>
      profile_derive_and_save;
  // The burner profile store of a main profile and the burner profile read from it (a new one
  // when none can be read).
  std::function<Result<BurnerProfilePtr>(std::string_view node_id, std::string_view slot,
                                         const MainProfile&, bool english)>
      burner_profile_open;
  // Main-menu key 1: none (no change), a replacement profile, or an error.
  std::function<Result<MainProfilePtr>(MainProfile&)> profile_overview_screen;
};

// What a main-menu section gets from the interactive mode.
struct SectionContext {
  std::string chat_link;
  std::string relay_base;
  MainProfile* main_profile = nullptr;
  bool english = true;
  // The burner profile the main menu shows (empty when none is open).
  std::string burner_name;
  std::string burner_badge;
};
using SectionFn = std::function<Status(SectionContext&)>;

struct WalletServices {
  std::function<bool()> zub_wallet_exists;
  std::function<bool()> bip_wallet_exists;
  // Each runs a whole flow: the open/create/import screen, then the wallet's own menu.
  std::function<Status(std::string_view origin)> zub_open_and_menu;
  std::function<Status(std::string_view origin)> zub_create_and_menu;
  std::function<Status(std::string_view origin)> zub_import_and_menu;
  std::function<Status(bool english)> zub_binding_screen;
  std::function<Status(std::string_view origin)> bip_open_and_menu;
  std::function<Status(std::string_view origin)> bip_create_and_menu;
  std::function<Status(std::string_view origin)> bip_restore_and_menu;
  std::function<Status(bool english)> bip_binding_screen;
  // The opened wallet's address for the history (ZUB address, or the Multi Wallet's ETH address).
  std::function<Result<std::string>()> zub_open_address;
  std::function<Result<std::string>()> bip_open_eth_address;
  std::function<Status(std::string_view origin, std::string_view address, std::string_view title)>
      history_screen;
  std::function<Result<std::string>(std::string_view prompt)> prompt_required_or_cancel;
  std::function<void()> wait_enter_continue;
};

// What a node answered when it accepted an attestation.
struct QipPublication {
  std::string record_id;
  std::string qip_root;
};

struct ShellPlugins {
  // Releases and integrity.
  std::function<Status()> integrity_task;
  std::function<void(bool english)> release_sha_display;
  std::function<std::string()> trust_anchor_ed25519_hex;

  ProfileServices profile;
  WalletServices wallet;

  // Main-menu sections of other subsystems.
  SectionFn chat;
  // Closes and wipes the chat session (identity, relay token, receive folder, the verified
  // partner): it belongs to the profile that made it, so logout, login, a profile change, idle
  // expiry and leaving the console end it.
  std::function<void()> chat_session_end;
  SectionFn storage;
  SectionFn secure_files;
  SectionFn nft;
  SectionFn mining;
  SectionFn notes;

  // Inside My node.
  std::function<void()> node_enrollment_screen;
  std::function<Status(std::string_view node_base)> node_admin_menu;

  // Inside QIP.
  std::function<Status(MainProfile&)> qip_create_menu;
  std::function<Status()> qip_verify_menu;
  // Publishing the attestation at `path` (the file is rewritten with the node's answer), and the
  // lines to print for the records a node holds for a file hash.
  std::function<Result<QipPublication>(std::string_view path, std::string_view api)> qip_publish;
  std::function<Result<std::string>(std::string_view api, std::string_view hash)> qip_find_by_hash;
};

// The process-wide table, filled with this build's wiring on first use. Tests replace entries.
ShellPlugins& plugins();
// The table as this build wires it (for tests that want to start over).
ShellPlugins default_plugins();

// "{what} is not available in this build"
Error not_available(std::string_view what);

}  // namespace zub::app
