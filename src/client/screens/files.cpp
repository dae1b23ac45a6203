// The screens of the file operations: the verification code, the receive folder, the send screen,
// the list of incoming transfers and the save screen.

#include <cstdint>
#include <optional>
#include <utility>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/screen_layout.hpp"
#include "client/receive.hpp"
#include "client/screens/screens.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "core/peer_marks.hpp"
#include "platform/paths.hpp"

namespace zub::chat::screens {
namespace files_detail {

namespace color = app::color;
using app::out;
using app::paint;

// White space, then quotes, removed at both ends (a path pasted in quotes).
std::string unquote(std::string_view text) {
  // Trimming comes first because a space outside the quotes would stop both loops at once. The
  // loops need no matching pair and take several quotes in a row, while spaces inside the quotes
  // stay. Two spaces followed by "my files" in double quotes give my files, and input made of
  // quotes alone reaches typed_path as an empty view.
  text = codec::trim(text);
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return platform::typed_path(text);
}

// Lays out one row of received_files_screen: a marker, the file's number, the name filled up to 28
// columns so that the sizes line up, then the size and the shortened transfer id. The number shown
// is i + 1, which is what the user types; the screen takes the 1 off again to get the index.
std::string file_row(const TransferFileManifest& t, std::size_t i, bool highlighted) {
  // At most 28 columns as the terminal draws them: a longer name is cut to 25 and "...". The cut
  // is the peer rule's own, so that the name stays one marked peer's cell.
  std::string name = codec::peer_line(t.file_name);
  // The width is measured without the marks peer_line puts in, since only what the user sees may
  // count towards the 28 columns.
  const std::string plain = without_marks(name);
  if (codec::text_columns(plain) > 28) {
    // used counts columns and chars counts characters, because one character may fill two columns.
    // A name of 15 such characters has 30 columns: 12 of them fill 24, the 13th would make 26 and
    // ends the loop, so chars is 12 and the name with its dots takes 27.
    std::size_t used = 0, chars = 0;
    for (const auto c : codec::Utf8Chars(plain)) {
      const std::size_t w = codec::char_columns(c.code_point);
      if (used + w > 25) break;
      used += w;
      ++chars;
    }
    name = codec::peer_line(t.file_name, chars) + "...";
  }
  const std::size_t width = codec::text_columns(name);
  if (width < 28) name += std::string(28 - width, ' ');
  const std::string detail = size_text(t.plain_size) + " · " + app::truncate_ellipsis(t.transfer_id, 12);
  const std::string row = fmt::format("{} {:>2}  {} {}", highlighted ? ">" : " ", i + 1, name, detail);
  if (!highlighted) return row;
  return std::string(color::kHighlight) + std::string(color::kGrey) + row + std::string(color::kReset);
}

}  // namespace files_detail

// Yields the partner's verified key or an error. When peer_pin_verify succeeds at once, nothing is
// drawn. Otherwise the partner's state decides, and only an unverified partner leads to the
// prompt.
Result<VerifiedPeer> verification_code_screen(ChatSession& session,
                                              const SessionSnapshot& snapshot, bool english) {
  if (auto verified = peer_pin_verify(session, snapshot)) return verified;
  const auto view = partner_view(session, snapshot);
  // A changed key is re-verified only in the chat, with "/retrust": never here, where the code to
  // type would be handed out beside the prompt.
  if (view.state == PartnerState::changed && session.warned_code != view.code)
    key_change_warning(session, view, english);
  // The error of the first check was dropped by the if above, so the check runs again here to give
  // the caller the reason of the refusal.
  if (view.state != PartnerState::unverified) return peer_pin_verify(session, snapshot);
  screen_title("ZUB — PEER VERIFY");
  app::out(fmt::format("{}: {}\n", english ? "Peer" : "Участник",
                       app::truncate_ellipsis(codec::peer_line(view.partner->user_id), 18)));
  app::out(fmt::format("{}: {}\n", english ? "Verification code" : "Код проверки", view.code));
  app::out(app::paint(app::color::kDim, english ? "compare this code with peer and type it exactly"
                                                : "сверьте код с участником и введите его полностью") + "\n");
  app::out(rule() + "\n");
  std::string typed = ZUB_TRY(app::prompt_line(std::string(english ? "verification code" : "код проверки") + " > "));
  // A refusal by peer_pin_trust leaves the function here, so a wrong entry is not asked for again
  // on this screen. After an accepted code the result still comes from peer_pin_verify, the same
  // check that every later file operation starts with.
  ZUB_TRY(peer_pin_trust(session, snapshot, codec::trim(typed)));
  return peer_pin_verify(session, snapshot);
}

// Keeps three endings apart: a folder that passed receive_folder_check, an empty optional when the
// user cancels, and an error when the prompt fails in another way. Callers rely on the empty
// optional to leave things as they were. A folder that fails the check is explained and asked for
// again.
Result<std::optional<std::string>> receive_folder_screen(bool english) {
  using Answer = std::optional<std::string>;
  for (;;) {
    screen_title(english ? "ZUB — RECEIVE FOLDER" : "ZUB — ПАПКА ПРИЁМА");
    app::out(std::string(english ? "Set the local folder where CLI will save incoming files for this session."
                                 : "Укажите локальную папку, куда CLI будет сохранять входящие файлы этой сессии.") + "\n");
    app::out(std::string(english ? "Without a receive folder, sending and receiving files are disabled."
                                 : "Без папки приёма отправка и получение файлов недоступны.") + "\n");
    app::out(rule() + "\n");
    auto answer = app::prompt_line(fmt::format("{} > ", english ? "Receive folder" : "Папка приёма файлов"));
    if (!answer) {
      if (app::is_cancelled_error(answer.error())) return Answer();
      return std::unexpected(answer.error());
    }
    const std::string folder = files_detail::unquote(*answer);
    auto checked = receive_folder_check(folder);
    if (checked) {
      // The check has already accepted the folder, so a failure to resolve it is not an error: the
      // path as typed is returned instead.
      auto canonical = platform::resolve_path(folder);
      return Answer(canonical ? canonical->string() : folder);
    }
    app::out(app::paint(app::color::kRed, codec::filter_control_chars(checked.error().message())) + "\n");
    app::flush_quietly();
    // Without this pause the reason would vanish unread, because the next turn begins with
    // screen_title, which clears the screen.
    app::pause_enter_continue(english);
  }
}

// Checks the folder again before each file operation, since it may have been removed or changed on
// disk after it was chosen. A good folder returns true and draws nothing. On false the user has
// already been told and has confirmed, so the caller only has to return.
bool receive_folder_notice(const ChatSession& session, bool english) {
  auto checked = receive_folder_check(session.receive_dir.string());
  if (checked) return true;
  screen_title(english ? "ZUB — RECEIVE FOLDER" : "ZUB — ПАПКА ПРИЁМА");
  {
    const std::string label = fmt::format("{}: ", english ? "Receive folder" : "Папка приёма");
    app::out(label + app::value_rows(session.receive_dir.string()) + "\n");
  }
  app::out(app::paint(app::color::kRed, codec::filter_control_chars(checked.error().message())) + "\n");
  app::out(app::paint(app::color::kGold, english ? "Change the receive folder in the session menu and retry."
                                                 : "Смените папку приёма в меню сессии и повторите операцию.") + "\n");
  app::out(rule() + "\n");
  app::flush_quietly();
  app::pause_enter_continue(english);
  return false;
}

// Returns the index of the chosen file, an empty optional on Esc, or an error. Each event, even
// one that is ignored, leads to a full redraw from h, typed, place and scroll, which is why these
// live outside the loop. The caller handles an empty list before coming here.
Result<std::optional<std::size_t>> received_files_screen(
    const std::vector<TransferFileManifest>& transfers, bool english) {
  using Choice = std::optional<std::size_t>;
  auto& term = platform::console();
  ZUB_TRY(term.enter_raw());
  std::size_t h = 0;
  std::string typed;
  // A list taller than the window is shown from its title as a window of its rows with their
  // counts, the input line under it; PgUp and PgDn move the window, and the highlighted file is in
  // view whenever Enter takes it.
  app::HeadPlace place{.from_top = true, .follow_last_run = true};
  // One step asked for by a page key. The draw call takes it with std::exchange, which sets it
  // back to 0, so a later redraw for another key does not move the window again.
  int scroll = 0;
  auto run = [&]() -> Result<Choice> {
    for (;;) {
      screen_title("ZUB — RECEIVE FILES");
      for (std::size_t i = 0; i < transfers.size(); ++i) {
        std::optional<app::KeptTogether> highlighted;
        if (i == h) highlighted.emplace();
        app::out(files_detail::file_row(transfers[i], i, i == h) + "\n");
      }
      app::out(rule() + "\n");
      app::out(std::string(english ? "Up/Down select, Enter download, number+Enter, ESC back"
                                   : "↑/↓ выбрать, Enter скачать, цифра+Enter, ESC назад") + "\n");
      ZUB_TRY(app::out_flush(app::paint(app::color::kGreen, "> " + typed)));
      (void)app::draw_fitted_screen(app::screen_mark(), 1, place, std::exchange(scroll, 0));
      auto event = ZUB_TRY(term.read_event());
      if (!event.is_press()) continue;
      switch (event.key) {
        case platform::Key::kPageUp:
        case platform::Key::kPageDown:
          scroll = place.windowed ? (event.key == platform::Key::kPageDown ? 1 : -1) : 0;
          break;
        case platform::Key::kUp:
          if (h > 0) --h;
          // Moving the highlight drops a half-typed number; otherwise Enter would take that number
          // and not the row just reached.
          typed.clear();
          break;
        case platform::Key::kDown:
          // Written as h + 1 < size, since size - 1 would wrap round on an empty list.
          if (h + 1 < transfers.size()) ++h;
          typed.clear();
          break;
        case platform::Key::kChar:
          // Only ASCII digits get into typed. Backspace can therefore remove one byte as one
          // character, and d - '0' below stays between 0 and 9.
          if (event.types_char() && event.ch >= U'0' && event.ch <= U'9')
            typed += static_cast<char>(event.ch);
          break;
        case platform::Key::kBackspace:
          if (!typed.empty()) typed.pop_back();
          break;
        case platform::Key::kEsc:
          ZUB_TRY(term.leave_raw());
          app::clear_screen();
          return Choice();
        case platform::Key::kEnter: {
          std::size_t chosen = h;
          if (!typed.empty()) {
            std::uint64_t n = 0;
            bool too_long = false;
            for (char d : typed) {
              const auto digit = static_cast<std::uint64_t>(d - '0');
              // Tests before multiplying whether n * 10 + digit still fits in 64 bits. With n at
              // 1844674407370955161, a digit 5 gives exactly UINT64_MAX and passes, while a digit
              // 6 lowers the limit to 1844674407370955160 and is refused.
              if (n > (UINT64_MAX - digit) / 10) too_long = true;
              if (too_long) break;
              n = n * 10 + digit;
            }
            // Rows are numbered from 1, so 0 is refused; n - 1 would wrap for it. A bad number
            // ends the screen with an error, hence raw mode is left first.
            if (too_long || n == 0 || n > transfers.size()) {
              ZUB_TRY(term.leave_raw());
              app::clear_screen();
              if (too_long) return fail("invalid file number");
              return fail("file number out of range");
            }
            chosen = static_cast<std::size_t>(n - 1);
          }
          // Enter takes a file the user sees; otherwise the file is highlighted and brought into
          // view, and the next Enter takes it.
          if (!place.enter_takes(chosen == h)) {
            // For example, with h at 0 and "3" typed, chosen is 2. If enter_takes refuses, h
            // becomes 2 and typed is emptied, so the next Enter falls back to h and means the same
            // file.
            h = chosen;
            typed.clear();
            break;
          }
          ZUB_TRY(term.leave_raw());
          app::clear_screen();
          return Choice(chosen);
        }
        default:
          break;
      }
    }
  };
  // The loop is a lambda so that a ZUB_TRY failing inside it returns only to this point. The
  // terminal mode is then restored on errors as well as on a choice or Esc.
  auto result = run();
  app::terminal_restore_mode();
  return result;
}

Status transfer_file_send(secure_mem::Key32View session_key, std::string_view chat_link,
                          const NodeRelay& relay, ChatSession& session,
                          const SessionSnapshot& snapshot, std::string_view partner_fingerprint,
                          bool english) {
  screen_title("ZUB — SEND FILE");
  app::out(fmt::format("{}: {}\n", english ? "Recipient" : "Получатель", english ? "verified" : "проверен"));
  app::out(std::string(english ? "limit: 1KB-50MB" : "лимит: 1KB-50MB") + "\n");
  std::string answer = ZUB_TRY(app::prompt_line(fmt::format("{} > ", english ? "file path" : "путь к файлу")));
  const std::string path = files_detail::unquote(answer);
  // An empty path counts as cancelling, and is reported as the cancelled error, not as success. It
  // passes through file_operation and sessions_chat_main to the caller of the section, whereas Esc
  // in the list of received files leads back to the menu.
  if (path.empty()) return std::unexpected(app::cancelled_error());
  const std::string id = ZUB_TRY(transfer_file_send_path(session_key, chat_link, relay, session,
                                                         snapshot, partner_fingerprint, path));
  app::out("\n" + app::paint(app::color::kGreen, english ? "file encrypted, uploaded and sent to chat"
                                                         : "файл зашифрован, загружен и отправлен в чат") + "\n");
  app::out("transfer_id: " + app::value_rows(id) + "\n");
  app::flush_quietly();
  app::pause_enter_continue(english);
  return {};
}

Status transfer_file_receive(secure_mem::Key32View session_key, std::string_view chat_link,
                             ChatSession& session, const SessionSnapshot& snapshot, bool english) {
  auto transfers = ZUB_TRY(chat_message_open(session, snapshot));
  if (transfers.empty()) {
    screen_title("ZUB — RECEIVE FILES");
    app::out(std::string(english ? "no incoming files yet" : "входящих файлов пока нет") + "\n");
    app::out(rule() + "\n");
    app::flush_quietly();
    app::pause_enter_continue(english);
    return {};
  }
  auto chosen = ZUB_TRY(received_files_screen(transfers, english));
  if (!chosen) return {};
  // Guards the indexing below on its own, whatever the list screen returned.
  if (*chosen >= transfers.size()) return fail("selected transfer is out of range");
  const TransferFileManifest manifest = transfers[*chosen];
  // The file is fetched and decrypted before its name is asked for, so a failed transfer ends here
  // without a needless prompt. Cancelling the prompt afterwards returns before received_file_save,
  // and nothing is written by it.
  SecretBytes plain = ZUB_TRY(transfer_file_fetch(chat_link, session_key, manifest));
  const std::string shown_name = codec::peer_line(manifest.file_name);
  screen_title("ZUB — SAVE FILE");
  app::out("file: " + shown_name + "\n");
  app::out("size: " + size_text(manifest.plain_size) + "\n");
  {
    const std::string label = fmt::format("{}: ", english ? "receive folder" : "папка приёма");
    app::out(label + app::value_rows(session.receive_dir.string()) + "\n");
  }
  std::string answer = ZUB_TRY(app::prompt_line(
      fmt::format("{} [{}] > ", english ? "file name" : "имя файла", shown_name)));
  std::string name(codec::trim(answer));
  // shown_name is made for the screen and may carry peer_line's marks, so an empty answer takes
  // the name from the manifest itself. The path shown at the end is the one received_file_save
  // reports.
  if (name.empty()) name = manifest.file_name;
  const auto saved = ZUB_TRY(received_file_save(session, name, plain.view()));
  app::out("\n" + app::paint(app::color::kGreen, fmt::format("{}: {}", english ? "saved" : "сохранено",
                                                             app::value_rows(saved.string()))) + "\n");
  app::flush_quietly();
  app::pause_enter_continue(english);
  return {};
}

}  // namespace zub::chat::screens
