#pragma once
// The receive folder of a chat session and the files received into it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client/relay.hpp"
#include "client/session.hpp"
#include "client/transfer.hpp"
#include "core/error.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::chat {

// Not empty; created with its parents when missing; not a link; a directory.
Status receive_folder_check(std::string_view path);
// The pinned partner's transfer lines in the snapshot (as the conversation shows them), each
// transfer id once, in chat order. Fails when the partner's key is not pinned (nothing is opened
// then).
Result<std::vector<TransferFileManifest>> chat_message_open(ChatSession& session,
                                                            const SessionSnapshot& snapshot);
// Saves an opened file as `name` (checked) in the receive folder; never replaces a file. Logs
// "received file {}" and gives the path written.
Result<std::filesystem::path> received_file_save(ChatSession& session, std::string_view name,
                                                 ByteView plaintext);

}  // namespace zub::chat
