#pragma once
// Bundles through a secure-files relay: the relay only ever holds the sealed bundle, as a base64
// text of the gzip of its JSON, under an id; a share link names the relay, the id and, for a
// symmetric bundle, the key in the fragment (which is never sent).

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "secure_files/bundle.hpp"

namespace zub::secure_files {

// ZUB_SECURE_FILES_URL, ZUB_STORAGE_URL, STORAGE_URL (the first set), else the chat link's base,
// else the built-in public base; normalised.
std::string secure_files_base_url(std::string_view chat_link);
// Trimmed, no trailing "/", no fragment; a "/chat…" path (with its query) removed.
std::string relay_base_url_normalize(std::string_view text);
// The id in a link (".../r/{id}", else the last path segment) or a bare id: "empty bundle id/link".
Result<std::string> secure_file_network_bundle_id(std::string_view id_or_link);
std::string secure_file_share_link(std::string_view relay_url, std::string_view bundle_id,
                                   std::optional<std::string_view> link_key);
Result<std::string> secure_file_bundle_to_blob(const SecureFileBundle& bundle);
Result<SecureFileBundle> secure_file_bundle_from_blob(std::string_view blob);

// POST {base}/r/create with the blob; the bundle id of the reply.
Result<std::string> secure_file_network_upload(std::string_view base_url, const SecureFileBundle& bundle);
// GET {base}/r/{id}/blob; the validated bundle.
Result<SecureFileBundle> secure_file_network_download(std::string_view base_url, std::string_view bundle_id);

}  // namespace zub::secure_files
