#pragma once
// The sessions and chat section (main-menu key 3) and its screens: the session menu, the "my
// code" screen, connecting by the partner's code, the conversation, the verification code, the
// receive folder, and sending and receiving files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu.hpp"
#include "app/plugins.hpp"
#include "client/pins.hpp"
#include "client/relay.hpp"
#include "client/session.hpp"
#include "client/transfer.hpp"
#include "core/error.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::chat::screens {

using SessionSlot = std::optional<ChatSession>;

// Shared look.
std::string rule();                       // grey 40 "-"
std::string back_text(bool english);      // green "ESC < " + amber "Back"
void screen_title(std::string_view title);  // clear, grey title, rule
std::uint64_t now_nanos();

std::vector<app::MenuItem> sessions_chat_menu(bool has_session, bool english);
void sessions_chat_intro(bool english);
// "my code" screen; "1" rotates the identity.
Status profile_code_screen(ChatSession& session, bool english);
std::string session_status_block(const SessionSlot& slot, bool english);

// The connect screen: the typed code as typed, or "esc".
Result<std::string> chat_header_screen(const ChatSession& session);
std::string chat_line_pad(std::string_view line);
// The whole chat screen; notes in the session the ciphertexts it shows.
std::string session_chat_screen(const SessionSnapshot& snapshot, ChatSession& session,
                                std::string_view notice);
// A message's text as the lines the screen shows, each to be indented under the sender's mark.
std::vector<std::string> message_lines(std::string_view text);
// The change of the partner's key, in the warning colour, once per change: it names the code the
// user verified and the code of the key shown now, and waits for Enter or Esc.
void key_change_warning(ChatSession& session, const PartnerView& view, bool english);

enum class ConnectOutcome { connected, cancelled };
Result<ConnectOutcome> connect_by_code(const NodeRelay& relay, ChatSession& session, bool english);
enum class ChatEnd { left, closed };
Result<ChatEnd> chat_conversation(const NodeRelay& relay, ChatSession& session, bool english);

Result<VerifiedPeer> verification_code_screen(ChatSession& session,
                                              const SessionSnapshot& snapshot, bool english);
Result<std::optional<std::string>> receive_folder_screen(bool english);
bool receive_folder_notice(const ChatSession& session, bool english);
Result<std::optional<std::size_t>> received_files_screen(
    const std::vector<TransferFileManifest>& transfers, bool english);
Status transfer_file_send(secure_mem::Key32View session_key, std::string_view chat_link,
                          const NodeRelay& relay, ChatSession& session,
                          const SessionSnapshot& snapshot, std::string_view partner_fingerprint,
                          bool english);
Status transfer_file_receive(secure_mem::Key32View session_key, std::string_view chat_link,
                             ChatSession& session, const SessionSnapshot& snapshot, bool english);

// `burner_name` / `burner_badge`: the burner profile the main menu shows (empty: none).
Status sessions_chat_main(std::string_view chat_link, const NodeRelay& relay, SessionSlot& slot,
                          std::string_view burner_name = {}, std::string_view burner_badge = {});

// Main-menu key 3: the section, with the one session slot of the process.
void install_chat_section(app::ShellPlugins& plugins);

}  // namespace zub::chat::screens
