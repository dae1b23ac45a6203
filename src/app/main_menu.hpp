#pragma once
// The main menu picture with its key loop, and the report of a failed section.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu.hpp"
#include "app/plugins.hpp"
#include "codec/peer_text.hpp"
#include "core/error.hpp"

namespace zub::app {

struct NodeLinkStatus {
  std::optional<codec::PeerText> genesis_hash;
  bool connected = false;
};

std::vector<MenuItem> main_menu_items(bool english);

// The answer: the trimmed typed text, the highlighted row's key, "esc" (Esc) or "logout"
// (Ctrl+C). `burner` may be null (no burner profile open). A `notice` (the answer before was not
// known) stands on the input row until the next key.
Result<std::string> main_menu_screen(const MainProfile& main_profile, const BurnerProfile* burner,
                                     const NodeLinkStatus& link, bool english,
                                     std::string_view notice = {});

// Silent for a user cancel; otherwise the red "Section error" line, the chain and the pause.
void section_error_screen(bool english, std::string_view section_name, const Error& error);

}  // namespace zub::app
