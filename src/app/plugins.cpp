// This build's wiring of the feature subsystems into the shell. A subsystem that lands replaces
// its default here (one entry each).

#include "app/plugins.hpp"

#include <mutex>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/sections.hpp"
#include "json/record.hpp"
#include "release/genesis.hpp"
#include "release/self_check.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::app {
namespace {


// The error_code overload does not throw: a path that cannot be examined gives false, the same
// answer as a missing file.
bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::filesystem::path wallet_dir() { return secure_fs::data_dir() / "wallet"; }

// A burner profile stand-in while the chat subsystem is not part of the build.
class NoBurner final : public BurnerProfile {
 public:
  std::string badge() const override { return "-"; }
  std::string anon_name() const override { return "-"; }
};

// Makes an entry that ignores its arguments and fails with not_available(). `R` is the entry's
// whole return type and `A` its parameters, spelled out at each use because `what` cannot supply
// them; they follow the signatures in plugins.hpp and change with them. The lambda owns its copy
// of `what`, so it outlives the wiring. `R` must be constructible from std::unexpected, so entries
// returning void or bool need a lambda of their own.
template <class R, class... A>
std::function<R(A...)> unavailable(std::string what) {
  return [what](A...) -> R { return std::unexpected(not_available(what)); };
}

// Does the same as unavailable() for the one signature that all sections share.
SectionFn unavailable_section(std::string what) {
  return [what](SectionContext&) -> Status { return std::unexpected(not_available(what)); };
}

}  // namespace

Error not_available(std::string_view what) {
  return Error(fmt::format("{} is not available in this build", what));
}

// Builds a fresh table on each call and assigns every entry. A new std::function member needs a
// default here too: calling an empty one throws std::bad_function_call instead of giving the shell
// an error to show.
ShellPlugins default_plugins() {
  ShellPlugins p;

  // ---- Releases and integrity. The release subsystem plugs in here.
  p.integrity_task = [] { return release::cli_integrity_task(); };
  p.release_sha_display = [](bool english) {
    // Text the shell has queued goes out first, ahead of what the release display prints.
    flush_quietly();
    release::release_sha_display(english);
  };
  p.trust_anchor_ed25519_hex = [] { return release::pinned_genesis_anchor().ed25519_hex; };

  // ---- Profiles (a later subsystem): only the presence check works without it.
  p.profile.profile_exists = [] {
    return file_exists(secure_fs::data_subdir(secure_fs::kProfileDirVar, "profile") /
                       "main_profile.enc");
  };
  p.profile.profile_folders_refused = [] {
    // This is the folder profile_exists looks in; the two must keep naming the same place.
    return secure_fs::refuse_foreign_folder(secure_fs::data_subdir(secure_fs::kProfileDirVar, "profile"));
  };
  p.profile.profile_load = unavailable<Result<MainProfilePtr>, std::string_view>("profile login");
  p.profile.profile_device_binding =
      unavailable<Result<std::string>, const MainProfile&>("profile device binding");
  p.profile.profile_new_screen = unavailable<Result<MainProfilePtr>>("profile creation");
  p.profile.profile_restore_screen = unavailable<Result<MainProfilePtr>>("profile import");
  p.profile.profile_key_paste = unavailable<Result<SecretBytes>, std::string_view>("profile recovery key");
  p.profile.profile_password_rules =
      unavailable<Result<SecretBytes>, std::string_view, std::string_view>("profile password");
  p.profile.profile_derive_and_save =
      unavailable<Result<MainProfilePtr>, const SecretBytes&, const SecretBytes&>("profile restore");
  p.profile.burner_profile_open = [](std::string_view, std::string_view, const MainProfile&,
                                     bool) -> Result<BurnerProfilePtr> {
    return std::make_unique<NoBurner>();
  };
  // Fails with an error rather than returning an empty pointer, which the shell would take as "no
  // change".
  p.profile.profile_overview_screen =
      unavailable<Result<MainProfilePtr>, MainProfile&>("My profile");

  // ---- Wallets (the wallet subsystems plug in here).
  p.wallet.zub_wallet_exists = [] { return file_exists(wallet_dir() / "zub_wallet.enc"); };
  // Like the ZUB check above, this looks at the disk for real, so a wallet file can be reported as
  // present while the entries that open it answer "not available".
  p.wallet.bip_wallet_exists = [] { return file_exists(wallet_dir() / "bip_wallet.enc"); };
  p.wallet.zub_open_and_menu = unavailable<Status, std::string_view>("ZUB Wallet");
  p.wallet.zub_create_and_menu = unavailable<Status, std::string_view>("ZUB Wallet creation");
  p.wallet.zub_import_and_menu = unavailable<Status, std::string_view>("ZUB Wallet import");
  p.wallet.zub_binding_screen = unavailable<Status, bool>("ZUB Wallet device binding");
  p.wallet.bip_open_and_menu = unavailable<Status, std::string_view>("Multi Wallet BIP");
  p.wallet.bip_create_and_menu = unavailable<Status, std::string_view>("Multi Wallet BIP creation");
  p.wallet.bip_restore_and_menu = unavailable<Status, std::string_view>("Multi Wallet BIP restore");
  p.wallet.bip_binding_screen = unavailable<Status, bool>("Multi Wallet BIP device binding");
  p.wallet.zub_open_address = unavailable<Result<std::string>>("ZUB Wallet");
  p.wallet.bip_open_eth_address = unavailable<Result<std::string>>("Multi Wallet BIP");
  p.wallet.history_screen =
      unavailable<Status, std::string_view, std::string_view, std::string_view>("wallet history");
  // The lambda leaves prompt_line's remaining parameters at their defaults, which a plain function
  // pointer could not do. Esc comes back as the cancelled error.
  p.wallet.prompt_required_or_cancel = [](std::string_view prompt) { return prompt_line(prompt); };
  // The language is asked at each call, so the table need not be rebuilt when it changes.
  p.wallet.wait_enter_continue = [] { pause_enter_continue(ui_is_english()); };

  // ---- Sections of other subsystems.
  p.chat = unavailable_section("Sessions & Chat");
  // Nothing to close, as the chat section above never opens a session, but it must stay callable
  // for the logout and exit paths that end one.
  p.chat_session_end = [] {};
  p.storage = unavailable_section("Storage");
  p.secure_files = unavailable_section("Post-Quantum File Encryption");
  p.nft = unavailable_section("NFT");
  p.mining = unavailable_section("Mining");
  p.notes = unavailable_section("Notes");

  // ---- My node.
  p.node_enrollment_screen = [] {
    // This entry returns void and cannot hand the shell an error, so it prints the notice itself,
    // then waits for a key so that the text can be read before the screen moves on.
    out(ui_is_english() ? "Node install instructions are not available in this build.\n"
                        : "Инструкции по установке ноды недоступны в этой сборке.\n");
    flush_quietly();
    pause_press_enter();
  };
  p.node_admin_menu = unavailable<Status, std::string_view>("Node admin");

  // ---- QIP.
  p.qip_create_menu = unavailable<Status, MainProfile&>("QIP attestation");
  p.qip_verify_menu = unavailable<Status>("QIP verification");
  p.qip_publish = unavailable<Result<QipPublication>, std::string_view, std::string_view>("QIP publication");
  p.qip_find_by_hash = unavailable<Result<std::string>, std::string_view, std::string_view>("QIP lookup");
  return p;
}

// The local static is filled once, on the first call, even when threads race for it. Callers get
// the table itself, so a replaced entry stays replaced for the rest of the process until
// default_plugins() is assigned over it. Replacing takes no lock, so do it before other threads
// call through the table.
ShellPlugins& plugins() {
  static ShellPlugins table = default_plugins();
  return table;
}

}  // namespace zub::app
