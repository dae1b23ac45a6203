/*
 * Turns share tokens and ids into paths in the data folder and keeps share records there as sealed
 * envelopes. A save takes the path from the record's own token, gets the purpose key from the
 * profile, writes the record as JSON, seals it and stores it; a load runs that chain backwards. An
 * envelope kind and a purpose belong together, so a record saved under one pair must be loaded
 * under the same pair. The profile these calls need comes from share_unlock_profile, while
 * share_state_readable works without one.
 */
#include "commands/share/state.hpp"

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "profile/envelope.hpp"
#include "profile/keys.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/output_filename.hpp"

namespace zub::share {

namespace state_detail {

template <profile::EnvelopeKind K, class R>
Status seal_and_write(const profile::MainProfile& profile, std::string_view purpose,
                      const fs::path& path, const R& record) {
  // The key comes first, so a profile that cannot give it fails before the record's secrets are
  // laid out as JSON.
  auto key = ZUB_TRY(profile::profile_local_key(profile, purpose));
  SecretBytes plain = json::write_secret(record, json::Style::compact);
  return profile::envelope_write<K>(path, key.view(), plain);
}

// As seal_and_write, the sealed document written through `write`.
template <profile::EnvelopeKind K, class R>
Status seal_and_write_with(const profile::MainProfile& profile, std::string_view purpose,
                           const fs::path& path, const R& record, const StateWriter& write) {
  auto key = ZUB_TRY(profile::profile_local_key(profile, purpose));
  SecretBytes plain = json::write_secret(record, json::Style::compact);
  const std::string doc = ZUB_TRY(profile::envelope_seal<K>(key.view(), plain));
  // The writer sees a view into `doc`, which ends with this call, so it must not keep the bytes.
  return write(path, as_bytes(doc));
}

template <profile::EnvelopeKind K, class R>
Result<R> read_and_open(const profile::MainProfile& profile, std::string_view purpose,
                        const fs::path& path) {
  // The cap of 1048576 bytes (1024 * 1024) bounds what is taken into memory before anything in the
  // file has been checked.
  Bytes text = ZUB_TRY(secure_fs::read_file_capped(path, kStateFileCap));
  auto doc = ZUB_TRY(profile::envelope_parse<K>(as_text(text)));
  // This is the envelope's version, read before decryption; the record's own `version` field is a
  // separate value inside the sealed text.
  if (doc.version != 1) return fail("{}", profile::envelope_texts(K).scheme_mismatch);
  auto key = ZUB_TRY(profile::profile_local_key(profile, purpose));
  SecretBytes plain = ZUB_TRY(profile::envelope_open<K>(doc, key.view()));
  return json::read<R>(plain.text());  // `plain` is wiped on every way out
}

}  // namespace state_detail

// The state, request and download paths all pass through here, so a token refused for one is
// refused for all three.
Result<std::string> share_token_file_name(std::string_view token) {
  return secure_fs::check_arriving_word(token, "share token");
}

// Runs the same steps as read_and_open up to the version check and stops before the key. Success
// therefore does not show that the profile can open the file or that the record inside reads.
Status share_state_readable(const fs::path& path) {
  Bytes text = ZUB_TRY(secure_fs::read_file_capped(path, kStateFileCap));
  auto doc = ZUB_TRY(profile::envelope_parse<profile::EnvelopeKind::share_state>(as_text(text)));
  if (doc.version != 1) return fail("{}", profile::envelope_texts(profile::EnvelopeKind::share_state).scheme_mismatch);
  return {};
}

fs::path share_states_dir() { return secure_fs::data_dir() / "shares"; }

fs::path share_chunks_root() { return secure_fs::data_dir() / "share_chunks"; }

// The ending is added after the check, on the checked name: token "abc" gives "shares/abc.xshare".
Result<fs::path> share_state_path(std::string_view token) {
  std::string name = ZUB_TRY(share_token_file_name(token));
  return share_states_dir() / (name + ".xshare");
}

Result<fs::path> share_request_state_path(std::string_view token) {
  std::string name = ZUB_TRY(share_token_file_name(token));
  return secure_fs::data_dir() / "share_requests" / (name + ".xreq");
}

Result<fs::path> share_download_chunk_dir(std::string_view token) {
  std::string name = ZUB_TRY(share_token_file_name(token));
  return secure_fs::data_dir() / "share_downloads" / name / "chunks";
}

// The folder is named by what the check returns, so code looking for a share's chunks should come
// through here and not join `share_id` itself.
Result<fs::path> share_chunk_dir(std::string_view share_id) {
  const std::string name = ZUB_TRY_CTX(secure_fs::check_arriving_name(share_id), "share id");
  return share_chunks_root() / name;
}

Status share_state_save(const profile::MainProfile& profile, const StoredShareState& state) {
  fs::path path = ZUB_TRY(share_state_path(state.token));
  return state_detail::seal_and_write<profile::EnvelopeKind::share_state>(
      profile, profile::purpose::kShareState, path, state);
}

Status share_state_save(const profile::MainProfile& profile, const StoredShareState& state,
                        const StateWriter& write) {
  fs::path path = ZUB_TRY(share_state_path(state.token));
  return state_detail::seal_and_write_with<profile::EnvelopeKind::share_state>(
      profile, profile::purpose::kShareState, path, state, write);
}

// Unlike share_request_state_load, this has no empty result: a missing file is left to the read to
// report.
Result<StoredShareState> share_state_decrypt(const profile::MainProfile& profile,
                                             std::string_view token) {
  fs::path path = ZUB_TRY(share_state_path(token));
  return state_detail::read_and_open<profile::EnvelopeKind::share_state, StoredShareState>(
      profile, profile::purpose::kShareState, path);
}

Status share_request_state_save(const profile::MainProfile& profile,
                                const StoredAccessRequestState& state) {
  fs::path path = ZUB_TRY(share_request_state_path(state.token));
  return state_detail::seal_and_write<profile::EnvelopeKind::share_request>(
      profile, profile::purpose::kShareRequest, path, state);
}

Result<std::optional<StoredAccessRequestState>> share_request_state_load(
    const profile::MainProfile& profile, std::string_view token) {
  fs::path path = ZUB_TRY(share_request_state_path(token));
  // Only a path with nothing there counts as no record; a file that exists but does not parse or
  // open is an error, so the caller cannot mistake it for a first request.
  if (!platform::lstat_path(path)) return std::optional<StoredAccessRequestState>();
  // The inner parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  auto state = ZUB_TRY((state_detail::read_and_open<profile::EnvelopeKind::share_request,
                                                    StoredAccessRequestState>(
      profile, profile::purpose::kShareRequest, path)));
  return std::optional<StoredAccessRequestState>(std::move(state));
}

Result<profile::MainProfile> share_unlock_profile(const PasswordPrompt& prompt) {
  if (!profile::profile_exists())
    return fail("CLI profile is required so share keys stay encrypted locally");
  // A variable that is set but empty passes. The test stands before the prompt, so no password is
  // asked for when the call is going to fail anyway.
  if (auto env = platform::env_text("ZUB_CLI_PROFILE_PASSWORD"); env && !env->empty())
    return fail("ZUB_CLI_PROFILE_PASSWORD is not supported; enter profile password via TTY");
  SecretBytes password = ZUB_TRY(prompt("CLI profile password: "));
  // The result is held instead of being unwrapped with ZUB_TRY, so the password is wiped after a
  // failed load as well as a good one.
  auto opened = profile::profile_load(password.text());
  password.wipe();
  return opened;
}

}  // namespace zub::share
