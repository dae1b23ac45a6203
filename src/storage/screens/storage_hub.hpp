#pragma once
// The storage hub (main-menu key 4): the local vault, transfers between the connected vault and
// the storage server, the storage screens, the cloud settings editor, the flash safe and the
// secure-files menu on one screen, with the storage status panel in the top right corner.
//
// Files the hub sends from the vault to the storage server are sealed as XENC files under the
// storage key first, like every other storage upload; downloads that are XENC files are opened
// with it before they are stored in the vault.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/plugins.hpp"
#include "core/error.hpp"
#include "local_vault/session.hpp"
#include "profile/main_profile.hpp"

namespace zub::storage {

namespace hub_color {
inline constexpr std::string_view kHubGrey = "\x1b[38;2;155;155;155m";
inline constexpr std::string_view kHubGreen = "\x1b[38;2;120;220;140m";
inline constexpr std::string_view kHubAmber = "\x1b[38;2;220;190;120m";
inline constexpr std::string_view kHubDim = "\x1b[38;2;96;96;96m";
inline constexpr std::string_view kHubRed = "\x1b[38;5;196m";
inline constexpr std::string_view kHubReset = "\x1b[0m";
}  // namespace hub_color

// What the hub uses of the local vault, the flash safe and the secure files. Each has a stand-in
// for builds without that part; the program wires the real ones in.
struct StorageHubServices {
  // The vault a transfer uses: the connected one, else the one opened in this run (file present).
  std::function<std::optional<std::filesystem::path>()> connected_vault_path;
  // Remembers a vault the hub opened itself as the vault of this run.
  std::function<void(const std::filesystem::path&)> remember_vault;
  // The vault status text (first line the vault, a "path: ..." line; "not opened ..." when none).
  std::function<std::string()> vault_status_summary;
  // Portable mode, and whether the flash vault container exists there.
  std::function<std::pair<bool, bool>()> flash_vault_exists;
  // The interactive open of a vault (strict).
  std::function<Result<local_vault::VaultSession>(const std::filesystem::path&)> vault_open;
  std::function<Status()> local_vault_menu;
  std::function<void(bool english)> flash_safe_screen;
  std::function<Status(std::string_view chat_link, const profile::MainProfile&)> secure_files_menu;
};
StorageHubServices& storage_hub_services();
StorageHubServices storage_hub_default_services();

Status storage_hub_menu(std::string_view chat_link, const profile::MainProfile& profile);

// The zero-based index of a typed file number: one leading "+" allowed, 0 and 1 both the first
// line. Errors: "invalid file number" / "неверный номер файла", the index text of the list.
Result<std::size_t> hub_file_number(std::string_view answer, std::size_t count, bool english,
                                    bool cloud);

// The framed "STORAGE" box at the top right of a console of at least 112 × 18 cells; the cursor
// goes back where it was.
void storage_status_panel(std::string_view url);
// The panel's width in columns, and whether the window is large enough for it.
inline constexpr std::size_t kPanelColumns = 42;
bool storage_panel_fits();

struct StoragePanelFacts {
  bool open = false;
  std::string vault_line;  // "--" when none
  std::string path;        // "--" when none
};
StoragePanelFacts storage_panel_facts(std::string_view status);
// The URL without trailing "/" and a leading "https://" or "http://".
std::string storage_panel_host(std::string_view url);

// Main-menu key 4.
void install_storage_section(app::ShellPlugins& plugins);

}  // namespace zub::storage
