#pragma once
// The interactive mining screens: the entry (local node or guard mode), the local-node mining
// menu, the mining setup menu and the "Show token" screen.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace zub::node_mgmt {

// The guard-mode menu when ZUB_USE_GUARD selects it, else the local-node menu.
Status mining_menu();
// Returns when the user leaves; an error only when the console fails.
Status mining_menu_local();
// Local or server mining, the token, a connection test. The first error of a screen ends it.
Status mining_setup_menu();
// Where the control token is and its first 8 characters; then a pause.
Status find_cli_auth_key(bool english);
// A control token file (at most 256 bytes, UTF-8, a token of a valid form), trimmed; else none.
std::optional<std::string> read_key_file_capped(const std::filesystem::path& path);

}  // namespace zub::node_mgmt
