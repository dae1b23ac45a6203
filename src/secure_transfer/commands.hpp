#pragma once
// The bundle commands: `transfer send <file>` / `send-container <container>` seal a file into the
// outbox under a fresh temp key shown once; `transfer receive <temp_key> --bundle <file>` opens a
// bundle into an output folder; without `--bundle` a receive request is queued in the inbox.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_transfer/bundle.hpp"

namespace zub::secure_transfer {

struct ReceiveOptions {
  fs::path out_dir;
  std::optional<fs::path> bundle;
};

Result<ReceiveOptions> parse_receive_options(const std::vector<std::string>& words);
// An empty path given for a file to send or open.
inline constexpr secure_fs::UiText kEmptyPath{"an empty path names no file",
                                              "пустой путь не называет никакого файла"};

// Canonical path of a payload or bundle given as `name` ("--bundle", "file"); an empty path and
// links are refused ("refusing symlink payload: '{}'"), and errors name `name` and quote the path
// as codec::quoted does ("--bundle 'b.zubtx': No such file or directory").
Result<fs::path> resolve_payload_path(std::string_view name, std::string_view text);
// Creates the folder when missing (through `made`, which removes it again unless kept); it must
// be a real folder, not a link.
Result<fs::path> resolve_output_dir(const fs::path& dir, secure_fs::NewFolder& made);

// Makes the bundle and its offer, then gives the text with the key to `hand_out`, which prints it
// and says whether it got out: first up to the end of the key's line, then the rest. A key whose
// line did not get out whole opens a bundle nobody can name nor cancel: the offer is taken back
// (bundle and offer removed) and the error says so, or, when they cannot be removed, where they
// stay. Once that line got out the key is given: the offer stays, said to stand
// (secure_fs::say_what_stands), and a rest that does not get out names it.
Status transfer_send_bundle(std::string_view payload, TransferPayloadKind kind, bool json,
                            const std::function<Status(std::string_view)>& hand_out);
// Each gives the text to print.
Result<std::string> transfer_receive_bundle(std::string_view temp_key, std::string_view bundle,
                                            const fs::path& out_dir, bool json);
Result<std::string> transfer_queue_receive_request(std::string_view temp_key, const fs::path& out_dir,
                                                   bool json);

}  // namespace zub::secure_transfer
