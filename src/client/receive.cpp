/*
 * Covers the receiving side of file transfers: it readies the target folder, gathers file offers
 * from the partner's messages and writes a received file. The folder must be a real directory,
 * whether found or just created. Offers are read after the partner's pin has been verified. Saving
 * checks the name, then that the target is free, and records the event last.
 */
#include "client/receive.hpp"

#include <set>

#include "client/cipher.hpp"
#include "client/pins.hpp"
#include "client/shown.hpp"
#include "codec/text.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"

namespace zub::chat {
namespace receive_detail {

// `info` must come from lstat: stat follows links and would never report a symlink.
Status judge_folder(const platform::FileInfo& info, std::string_view path) {
  if (info.type == platform::FileType::symlink)
    return fail("receive folder must not be a symlink: {}", codec::quoted(path));
  if (info.type != platform::FileType::directory)
    return fail_with(secure_fs::not_a_folder(std::string(path), std::string(path)), "receive folder");
  return {};
}

}  // namespace receive_detail

Status receive_folder_check(std::string_view path_text) {
  if (path_text.empty()) return fail("receive folder is required");
  const std::filesystem::path path{std::string(path_text)};
  auto info = platform::lstat_path(path);
  if (info) return receive_detail::judge_folder(*info, path_text);
  // Only a missing path is created; any other failure to look at it is reported.
  if (info.error().root().message() != platform::os_error_text(ENOENT)) {
    // Looking can also fail because a plain file stands where a parent folder should be; that case
    // gets its own error before the general one.
    if (std::optional<Error> file = secure_fs::file_in_the_way(path)) return fail_with(std::move(*file), "receive folder");
    return fail_with(std::move(info).error(), "stat receive folder {}", codec::quoted(path_text));
  }
  if (auto made = secure_fs::make_own_folder(path); !made)
    return fail_with(std::move(made).error(), "create receive folder {}", codec::quoted(path_text));
  // The path is looked at again after creation, so what now stands there is judged by the same
  // rules as a folder that existed before.
  auto again = platform::lstat_path(path);
  if (!again) return fail_with(std::move(again).error(), "stat receive folder {}", codec::quoted(path_text));
  return receive_detail::judge_folder(*again, path_text);
}

Result<std::vector<TransferFileManifest>> chat_message_open(ChatSession& session,
                                                            const SessionSnapshot& snapshot) {
  // An unverified, changed or absent partner ends the call before any message is looked at.
  ZUB_TRY(peer_pin_verify(session, snapshot));
  std::vector<TransferFileManifest> out;
  std::set<std::string> seen;
  for (const auto& shown : conversation_messages(session, snapshot)) {
    if (shown.side != MessageSide::partner) continue;
    auto manifest = transfer_line_test(shown.text);
    if (!manifest) continue;
    // The first offer of each transfer id is kept and repeats are dropped. The id is copied into
    // the set before the manifest is moved.
    if (seen.insert(manifest->transfer_id).second) out.push_back(std::move(*manifest));
  }
  return out;
}

Result<std::filesystem::path> received_file_save(ChatSession& session, std::string_view name,
                                                 ByteView plaintext) {
  const std::string accepted = ZUB_TRY(secure_fs::check_arriving_name(name));
  const auto target = session.receive_dir / accepted;
  // Both looks are needed: stat fails on a link whose target is missing, while lstat still sees
  // the link.
  if (platform::stat_path(target) || platform::lstat_path(target))
    return std::unexpected(secure_fs::output_file_exists(target));
  ZUB_TRY(secure_fs::write_new_owner_only(target, plaintext));
  // Reached only after the write succeeded, so a failed save leaves no "received file" event.
  session_event_push(session, "received file ", accepted);
  return target;
}

}  // namespace zub::chat
