#pragma once
// The `storage` command: help, uploads/list, status, capacity, upload and download. Each action
// returns the text it prints (the caller writes it to standard output) or an error; prompts go
// through the caller's hidden prompt.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "storage/cloud/cloud_crypto.hpp"
#include "storage/cloud/folder_archive.hpp"
#include "storage/cloud/node_api.hpp"

namespace zub::storage {

struct CloudUploadOptions {
  std::vector<std::filesystem::path> paths;
  std::string key_scheme = "local";
  std::optional<std::string> owner;
  std::optional<std::string> key_out;
  std::optional<std::string> recipient;
  std::uint32_t days = 30;
};

struct CloudDownloadArgs {
  std::string upload_id;
  std::optional<std::string> key_file;
  std::optional<std::string> out;
  bool unwrap_pq = false;
};

Result<CloudUploadOptions> parse_upload_options(const std::vector<std::string>& words);
Result<CloudDownloadArgs> cloud_download_parse_args(const std::vector<std::string>& words);
std::vector<CloudUploadFileEntry> cloud_upload_file_entries(const FolderArchive& archive);
std::filesystem::path upload_key_path(std::string_view upload_id);

// Writes its report and says whether it got out (the dispatcher's output, flushed).
using HandOut = std::function<Status(std::string_view)>;

// With `hand_out`, the report is handed out here and the text returned is empty: a report that does
// not get out fails the upload, naming it and where its recovery key is kept (the node holds it).
Result<std::string> cloud_upload_create(const std::vector<std::string>& words, bool json,
                                        const SecretPrompt& prompt, const HandOut& hand_out = {});
Result<std::string> cloud_download(const std::vector<std::string>& words, bool json, const SecretPrompt& prompt);

std::string storage_help(bool json);
Result<std::string> storage_list_uploads(bool json);
Result<std::string> storage_upload_status(const std::string& upload_id, bool json);
Result<std::string> storage_capacity(bool json);

// Hands `words` to the action the first word names.
Result<std::string> storage_command(const std::vector<std::string>& words, bool json, const SecretPrompt& prompt,
                                    const HandOut& hand_out = {});

}  // namespace zub::storage
