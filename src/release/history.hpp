#pragma once
// The published release history of the client executable, fetched from the built-in public base
// (never from ZUB_API_BASE or a server alias), and the small side files of a release download.
// One GET per call; no retries, no cache, nothing printed.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "release/api_records.hpp"
#include "secure_http/client.hpp"

namespace zub::release {

inline constexpr std::chrono::milliseconds kHistoryTimeout{8000};
inline constexpr std::uint64_t kHistoryBodyLimit = 2 * 1024 * 1024;
inline constexpr std::uint64_t kSideFileManifestLimit = 2 * 1024 * 1024;
inline constexpr std::uint64_t kSideFileLimit = 4096;
inline constexpr std::string_view kHistoryPath = "/api/releases/history?artifact=zub_cli.exe";

// The network's public web API base compiled into this build (no trailing "/").
std::string_view release_public_base();
// The built-in base followed by the history path.
std::string release_history_url();

// The records of a history reply: a bare array, "releases" or "history" holding an array, or a
// single "release" (null: none); any other document is an empty list.
Result<std::vector<CliReleaseHistoryRecord>> release_history_parse(const nlohmann::json& document);

// GET {built-in base}/api/releases/history?artifact=zub_cli.exe, 8 s, 2 MiB.
Result<std::vector<CliReleaseHistoryRecord>> release_history_fetch();
// The same request against another base. Only the built-in base is ever used by the program;
// this form exists so the request itself can be exercised against a local server.
Result<std::vector<CliReleaseHistoryRecord>> release_history_fetch_at(std::string_view base);
// The same with a client made from `builder` (its time limit is set to 8 s here); a test build
// passes its own root certificates this way.
Result<std::vector<CliReleaseHistoryRecord>> release_history_fetch_with(
    secure_http::ClientBuilder builder, std::string_view base);

// Why a reply that is not a success is refused: the client's status error for 4xx/5xx, the bare
// status for anything else (an unfollowed redirect, an interim reply).
Error release_status_refusal(const secure_http::Response& response);

// One side file of a release download with the caller's client: 2 MiB when `label` contains
// "manifest", else 4096 bytes. The body exactly as received.
Result<Bytes> release_side_file_fetch(const secure_http::Client& client, std::string_view url,
                                      std::string_view label);

}  // namespace zub::release
