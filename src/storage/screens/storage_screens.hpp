#pragma once
// The storage screens ("ZUB — STORAGE"): one menu over the storage server named by the cloud
// settings with quota, file list, upload, download, delete and the local history. Files leave
// the machine only sealed as XENC files under the storage key; downloads that are XENC files are
// opened with it. No action ends the screen: each reports its own failure and the menu returns.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "secure_http/client.hpp"
#include "secure_mem/locked_secret.hpp"
#include "storage/server/server_client.hpp"

namespace zub::storage {

namespace storage_color {
inline constexpr std::string_view kGreen = "\x1b[38;2;120;220;140m";
inline constexpr std::string_view kWhite = "\x1b[97m";
inline constexpr std::string_view kAmber = "\x1b[38;2;220;190;120m";
inline constexpr std::string_view kRed = "\x1b[38;5;196m";
inline constexpr std::string_view kGrey = "\x1b[38;5;240m";
inline constexpr std::string_view kReset = "\x1b[0m";
}  // namespace storage_color

// Folders travel as folder archives ("ZUBDIR01"), which the cloud storage module packs and
// unpacks; the program connects these two steps to it. Without them a folder upload fails with
// "folder uploads are not available in this build" and a downloaded archive is not saved.
struct PackedFolder {
  std::string name;  // the archive's name: the folder's last path part
  std::size_t file_count = 0;
  std::uint64_t total_size = 0;  // the plaintext bytes of its files
  Bytes encoded;
};
struct SavedFolder {
  std::size_t file_count = 0;
  std::uint64_t total_size = 0;
  std::string folder;  // the path written
};
struct FolderFailure {
  bool later_step = false;  // packing: encoding the archive; saving: writing the folder
  Error error;
};
struct StorageFolderHooks {
  std::function<std::expected<PackedFolder, FolderFailure>(const std::filesystem::path& folder)> pack;
  // None when the content is not a folder archive; otherwise the archive checked and written as
  // a new folder named `name` in the working folder.
  std::function<std::expected<std::optional<SavedFolder>, FolderFailure>(ByteView content,
                                                                         std::string_view name)>
      save_if_archive;
};
StorageFolderHooks& storage_folder_hooks();
StorageFolderHooks storage_folder_default_hooks();

// The English or the Russian text, by the UI language flag.
inline std::string_view pick_lang(bool english, std::string_view en, std::string_view ru) {
  return english ? en : ru;
}

// What every action of one opening of the screen shares.
struct StorageScreenState {
  const secure_http::Client& client;  // 15-second limit, built once per opening
  std::string_view url;               // used exactly as stored
  std::string_view token;             // sent as "X-Token", also when empty
  secure_mem::Key32View key;          // the storage key
};

// Runs the menu until the user leaves it. The key is overwritten with zeros when the screen
// ends, on every way out. Errors: building the HTTP client, the menu input.
Status storage_menu(std::string_view url, std::string_view token, secure_mem::LockedSecret32& key);

// width × p/100 full cells "█" (none for a negative or not-a-number result), then light cells
// "░" up to the width.
std::string storage_quota_bar(double percent, std::size_t width);
// A line feed, "[Enter]" in white, then the wait for Enter or Esc.
void storage_pause();
// The red error line: the label, ": " and the error's chain, whole but for the server's words it
// quotes.
void storage_error_line(std::string_view label, const Error& error);
// The same for a failed write: the whole chain, so the file's name and the system's reason show.
void storage_write_error_line(std::string_view label, const Error& error);
// A server text made safe for the console: the peer-text filter without the ASCII cut, so file
// names keep their letters (control characters, C1 and bidi controls dropped, one line).
std::string storage_console_text(std::string_view text);
// The cloud server's address (the user's own, from the settings or STORAGE_URL, or the built-in
// one) within a line, whole: the user is asked whether to keep that very value.
std::string storage_url_shown(std::string_view url);

void storage_quota_screen(const StorageScreenState& state);
void storage_files_screen(const StorageScreenState& state);
void storage_delete_screen(const StorageScreenState& state);
void storage_upload_screen(const StorageScreenState& state);
void storage_download_screen(const StorageScreenState& state);

// The history screen: every entry newest first, then a wait for Enter.
void storage_history_screen();
// What an upload's reply says; a fresh upload also gets its history entry.
void storage_upload_report(bool english, const UploadResponse& reply, std::string_view uploaded_name,
                           std::string_view source_name, std::uint64_t plain_size);

}  // namespace zub::storage
