#pragma once
// Local state of vault shares, never stored in plain: the sender's StoredShareState (with the
// share's file key) in "shares/{token}.xshare", the receiver's StoredAccessRequestState (with its
// one-time X25519 key pair) in "share_requests/{token}.xreq". Each is sealed under a purpose key
// of the main profile in the shared encrypted envelope. Tokens become file names only after the
// output-filename check, so a token from an invite can never reach outside its folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "profile/main_profile.hpp"

namespace zub::share {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kStateFileCap = 1048576;

struct StoredShareState {
  std::uint8_t version = 1;
  std::string token;
  std::string share_id;
  SecretBytes file_key_hex;  // 64 lower-case hex digits
  std::string content_seed;
  std::string chunk_dir;
  std::uint64_t created_at = 0;
};

struct StoredAccessRequestState {
  std::uint8_t version = 1;
  std::string token;
  std::string receiver_zub_address;
  SecretBytes receiver_ephemeral_secret_hex;  // 64 lower-case hex digits
  std::string receiver_ephemeral_pubkey_b58;
  std::string output_dir;
  std::uint64_t created_at = 0;
};

// The token as one plain file-name component (the output-filename check; a token the check would
// change is refused too). Errors: the check's, naming it "share token {}" (quoted whole).
Result<std::string> share_token_file_name(std::string_view token);

// "shares" and "share_chunks" in the data folder: where a share create keeps its state and its
// chunks.
fs::path share_states_dir();
fs::path share_chunks_root();
Result<fs::path> share_state_path(std::string_view token);
Result<fs::path> share_request_state_path(std::string_view token);
Result<fs::path> share_download_chunk_dir(std::string_view token);
// "share_chunks/{share id}" in the data folder.
Result<fs::path> share_chunk_dir(std::string_view share_id);

Status share_state_save(const profile::MainProfile& profile, const StoredShareState& state);
// Writes a state file that must not exist yet (a share's first), given its path and bytes.
using StateWriter = std::function<Status(const fs::path& path, ByteView bytes)>;
// The same, the sealed state written through `write` (into a folder it makes when missing).
Status share_state_save(const profile::MainProfile& profile, const StoredShareState& state,
                        const StateWriter& write);
// Whether the file at `path` reads as a sealed share state (its envelope whole), without opening
// it: the errors say why not (the reader's, the envelope's).
Status share_state_readable(const fs::path& path);
Result<StoredShareState> share_state_decrypt(const profile::MainProfile& profile,
                                             std::string_view token);
Status share_request_state_save(const profile::MainProfile& profile,
                                const StoredAccessRequestState& state);
// No record when no file exists for the token.
Result<std::optional<StoredAccessRequestState>> share_request_state_load(
    const profile::MainProfile& profile, std::string_view token);

// Reads one hidden line at the console.
using PasswordPrompt = std::function<Result<SecretBytes>(std::string_view prompt)>;

// The main profile, unlocked with a password asked at the hidden prompt "CLI profile password: ".
// "CLI profile is required so share keys stay encrypted locally" without a profile;
// "ZUB_CLI_PROFILE_PASSWORD is not supported; enter profile password via TTY" when that variable
// holds text (it is never used as a password).
Result<profile::MainProfile> share_unlock_profile(const PasswordPrompt& prompt);

}  // namespace zub::share

template <>
struct zub::json::Record<zub::share::StoredShareState> {
  using S = zub::share::StoredShareState;
  static constexpr std::string_view name = "StoredShareState";
  static constexpr auto members = std::make_tuple(
      field("version", &S::version), field("token", &S::token), field("share_id", &S::share_id),
      field("file_key_hex", &S::file_key_hex), field("content_seed", &S::content_seed),
      field("chunk_dir", &S::chunk_dir), field("created_at", &S::created_at));
};

template <>
struct zub::json::Record<zub::share::StoredAccessRequestState> {
  using S = zub::share::StoredAccessRequestState;
  static constexpr std::string_view name = "StoredAccessRequestState";
  static constexpr auto members = std::make_tuple(
      field("version", &S::version), field("token", &S::token),
      field("receiver_zub_address", &S::receiver_zub_address),
      field("receiver_ephemeral_secret_hex", &S::receiver_ephemeral_secret_hex),
      field("receiver_ephemeral_pubkey_b58", &S::receiver_ephemeral_pubkey_b58),
      field("output_dir", &S::output_dir), field("created_at", &S::created_at));
};
