// The sessions and chat section: its menu loop, the session's life in it, the short actions and
// the entry to the file operations.

#include <memory>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "client/cipher.hpp"
#include "client/screens/screens.hpp"
#include "codec/text.hpp"
#include "platform/terminal.hpp"

namespace zub::chat::screens {
namespace section_detail {

namespace color = app::color;
using app::out;
using app::paint;

void red_line(std::string_view text) { out(paint(color::kRed, text) + "\n"); }
void green_line(std::string_view text) { out(paint(color::kGreen, text) + "\n"); }

// Keys 4 and 5: token, folder, identity, snapshot, verification, session key.
Status file_operation(std::string_view key, std::string_view chat_link, const NodeRelay& relay,
                      ChatSession& session) {
  const bool english = app::ui_is_english();
  // A missing token is not an error: the intro tells the user to connect, and the success returned
  // brings the menu back.
  if (!session.token) {
    sessions_chat_intro(english);
    return {};
  }
  // The folder is required for key 4 too, in keeping with receive_folder_screen, which says that
  // without one both sending and receiving are disabled.
  if (!receive_folder_notice(session, english)) return {};
  ZUB_TRY(session_api_identity(relay, *session.token, session.identity.identity_public_key));
  auto snapshot = ZUB_TRY(session_api_snapshot(relay, *session.token));
  // The session key below is derived from the peer this screen returns, not from the snapshot
  // directly. Skipping the screen or moving the derivation above it would allow a file to be
  // encrypted for a key nobody has verified.
  auto peer = ZUB_TRY(verification_code_screen(session, snapshot, english));
  auto session_key =
      ZUB_TRY(session_shared_key(session.identity.identity_private_key.text(), peer.public_key));
  // sessions_chat_main passes only "4" or "5", so anything other than "4" means receiving.
  // session_key stays a local of this function because both calls borrow it through view() and
  // need it alive until they return.
  if (key == "4")
    return transfer_file_send(session_key.view(), chat_link, relay, session, snapshot,
                              peer.fingerprint, english);
  return transfer_file_receive(session_key.view(), chat_link, session, snapshot, english);
}

void session_info(const NodeRelay& relay, const ChatSession& session, bool english) {
  screen_title("ZUB — TRANSFER STATUS");
  out(fmt::format("Peer: {}\n", session.token ? (english ? "connected" : "подключён")
                                               : (english ? "not connected" : "не подключён")));
  const std::string folder_label = fmt::format("{}: ", english ? "Receive folder" : "Папка приёма");
  out(folder_label + app::value_rows(session.receive_dir.string()) + "\n");
  if (session.token) {
    // The snapshot is not taken with ZUB_TRY: when the relay cannot be reached, the protection
    // line says so and the folder and the events are still shown.
    auto snapshot = session_api_snapshot(relay, *session.token);
    out(fmt::format("{}: {}\n", english ? "Protection" : "Защита",
                    snapshot ? peer_pin_status_line(*snapshot, session, english)
                             : std::string(english ? "check unavailable" : "проверка недоступна")));
  }
  out(fmt::format("{}: {}\n", english ? "File" : "Файл",
                  english ? "1KB-50MB, encrypted transfer" : "1KB-50MB, зашифрованная передача"));
  out(rule() + "\n");
  out(paint(color::kGrey, english ? "Events" : "События") + "\n");
  if (session.events.empty()) out(std::string(english ? "history is empty" : "история пуста") + "\n");
  // An event's own words hold the user's values (a folder): broken only at the window's edge.
  for (const auto& e : session.events)
    out("• " + app::value_rows(codec::own_line(e.own)) + (e.peer.empty() ? "" : codec::peer_line(e.peer)) + "\n");
  out(rule() + "\n");
  app::flush_quietly();
  app::pause_enter_continue(english);
}

// The order matters: the token is needed to tell the relay, and the identity must be wiped while
// the slot still holds it. The relay's answer is ignored so that the local keys go even when it
// cannot be reached. An empty slot is accepted and stays empty.
void close_session(const NodeRelay& relay, SessionSlot& slot) {
  if (slot && slot->token) (void)session_api_close(relay, *slot->token);
  if (slot) profile::burner_profile_wipe(slot->identity);
  slot.reset();
}

}  // namespace section_detail

std::string rule() { return app::paint(app::color::kGrey, app::rule_of("-", 40)); }

std::string back_text(bool english) {
  return app::paint(app::color::kGreen, "ESC < ") + app::paint(app::color::kGold, english ? "Back" : "Назад");
}

// Clears the screen before drawing, so whatever a caller printed earlier is lost. That is why
// messages in this section are followed by pause_enter_continue before the next screen starts.
void screen_title(std::string_view title) {
  app::clear_screen();
  app::out(app::paint(app::color::kGrey, title) + "\n" + rule() + "\n");
}

std::uint64_t now_nanos() { return platform::console().monotonic_nanos(); }

// The keys here must agree with the comparisons in sessions_chat_main, which acts on the key text
// alone. Key "1" has two meanings: it creates a session when there is none and shows the code when
// there is one.
std::vector<app::MenuItem> sessions_chat_menu(bool has_session, bool en) {
  if (!has_session)
    return {{"1", en ? "Create session" : "Создать сессию", en ? "new temporary key" : "новый временный ключ"}};
  return {
      {"1", en ? "Show my code" : "Показать мой код", en ? "send this code to peer" : "отправь код участнику"},
      {"2", en ? "Connect by code" : "Подключиться по коду", en ? "paste peer code" : "вставить код участника"},
      {"3", en ? "Open chat" : "Открыть чат", en ? "current session messages" : "сообщения текущей сессии"},
      {"4", en ? "Send file" : "Отправить файл", en ? "encrypted file 1KB-50MB" : "зашифрованный файл 1KB-50MB"},
      {"5", en ? "Receive files" : "Получить файлы", en ? "select incoming transfer" : "выбрать входящий transfer"},
      {"6", en ? "Session info" : "Инфо о сессии", en ? "history & status" : "история и статус"},
      // It destroys the session's keys at once: taken only from a menu that was seen.
      {"7", en ? "Close session" : "Закрыть сессию", en ? "destroy keys" : "уничтожить ключи", app::MenuGate::acts_at_once},
      {"8", en ? "Receive folder" : "Папка приёма", en ? "where incoming files are saved" : "куда сохранять входящие файлы"},
  };
}

void sessions_chat_intro(bool english) {
  screen_title(english ? "ZUB — SESSIONS & CHAT" : "ZUB — СЕССИИ И ЧАТ");
  app::out(app::paint(app::color::kGold, english ? "Create a session and connect by participant code first."
                                                 : "Сначала создайте сессию и подключитесь по коду участника.") + "\n");
  app::out(app::paint(app::color::kGrey, english ? "After connection you can open chat, send files and receive files."
                                                 : "После подключения можно открыть чат, отправлять и получать файлы.") + "\n");
  app::out(rule() + "\n");
  app::flush_quietly();
  app::pause_enter_continue(english);
}

std::string session_status_block(const SessionSlot& slot, bool english) {
  // An empty slot is passed on as a null pointer. The callback ignores its first argument and only
  // lays out the value with value_rows.
  return session_status_lines(slot ? &*slot : nullptr, now_nanos(), english,
                              [](std::string_view, std::string_view value) { return app::value_rows(value); });
}

// Only "1" stays on this screen: it rotates the identity, and the next turn draws the new code
// from the session. Any other line, an empty one included, returns success, and so does
// cancelling; other prompt errors and a failed rotation go to the caller.
Status profile_code_screen(ChatSession& session, bool english) {
  for (;;) {
    screen_title("ZUB — TRANSFER CODE");
    app::out(fmt::format("{}: {}\n", english ? "profile" : "профиль", session_self_label(session)));
    app::out(fmt::format("{}: {}\n", english ? "my code" : "мой код", session.identity.hx_key));
    app::out(rule() + "\n");
    app::out("  " + app::paint(app::color::kGreen, "1") + "  " + (english ? "New code" : "Новый код") + "\n");
    app::out(app::paint(app::color::kDim, english ? "  Enter — continue" : "  Enter — продолжить") + "\n");
    app::out(back_text(english) + "\n");
    auto line = app::prompt_line(app::paint(app::color::kGreen, "> "));
    if (!line) {
      if (app::is_cancelled_error(line.error())) return {};
      return std::unexpected(line.error());
    }
    if (codec::trim(*line) != "1") return {};
    ZUB_TRY(session_rotate_identity(session, now_nanos()));
  }
}

Status sessions_chat_main(std::string_view chat_link, const NodeRelay& relay, SessionSlot& slot,
                          std::string_view burner_name, std::string_view burner_badge) {
  using namespace section_detail;
  // Each turn reads the language and the slot afresh, so the menu follows a session that was
  // created or closed in the turn before. Leaving the loop does not touch the slot. An error
  // caught by ZUB_TRY leaves the whole section, not just the action that failed.
  for (;;) {
    const bool english = app::ui_is_english();
    screen_title(english ? "ZUB — SESSIONS & CHAT" : "ZUB — СЕССИИ И ЧАТ");
    out(session_status_block(slot, english));
    out(rule() + "\n");
    auto rows = sessions_chat_menu(slot.has_value(), english);
    app::menu_keep_head_top();
    app::menu_render(rows, app::back_mode(english), false, 0);
    out(rule() + "\n");
    std::string chosen = ZUB_TRY(app::menu_select(rows, "back"));
    // c is a view into chosen, so chosen must live to the end of the turn; file_operation is
    // handed this same view.
    std::string_view c = codec::trim(chosen);
    if (c == "0" || c == "esc" || c == "back") return {};
    if (!slot) {
      // Without a session only "1" is acted on. The menu offers nothing else then, and the
      // branches after this block need a filled slot.
      if (c != "1") continue;
      auto folder = ZUB_TRY(receive_folder_screen(english));
      if (!folder) continue;
      // The session is made only once a folder has been accepted, so cancelling the folder screen
      // creates no keys. The burner name and badge are copied in here and are not updated for a
      // session that already exists.
      slot = ZUB_TRY(session_state_new(*folder, now_nanos()));
      slot->shown_name = std::string(burner_name);
      slot->shown_badge = std::string(burner_badge);
      session_event_push(*slot, "temporary key generated");
      session_event_push(*slot, "receive folder set: " + *folder);
      green_line(english ? "session created" : "сессия создана");
      app::flush_quietly();
      app::pause_enter_continue(english);
      continue;
    }
    // This reference is valid only while the slot is filled. close_session, called for key 7 and
    // after a closed chat, empties the slot, so session must not be used after it; the next turn
    // binds it anew.
    ChatSession& session = *slot;
    if (c == "1") {
      ZUB_TRY(profile_code_screen(session, english));
    } else if (c == "2") {
      ZUB_TRY(connect_by_code(relay, session, english));
    } else if (c == "3") {
      if (!session.token) {
        red_line(english ? "connect by code first" : "сначала подключитесь по коду");
        app::flush_quietly();
        app::pause_enter_continue(english);
        continue;
      }
      if (ZUB_TRY(chat_conversation(relay, session, english)) == ChatEnd::closed) close_session(relay, slot);
    } else if (c == "4" || c == "5") {
      ZUB_TRY(file_operation(c, chat_link, relay, session));
    } else if (c == "6") {
      session_info(relay, session, english);
    } else if (c == "7") {
      close_session(relay, slot);
      green_line(english ? "session closed" : "сессия закрыта");
      app::flush_quietly();
      app::pause_enter_continue(english);
    } else if (c == "8") {
      auto folder = ZUB_TRY(receive_folder_screen(english));
      // Cancelling keeps the present folder and adds no event.
      if (!folder) continue;
      session.receive_dir = *folder;
      session_event_push(session, "receive folder changed: " + *folder);
      const std::string label = fmt::format("{}: ", english ? "receive folder" : "папка приёма");
      green_line(label + app::value_rows(*folder));
      app::flush_quietly();
      app::pause_enter_continue(english);
    }
  }
}

void install_chat_section(app::ShellPlugins& plugins) {
  // The session outlives the section: leaving and coming back finds it again.
  auto slot = std::make_shared<SessionSlot>();
  // The relay is kept together with the chat link it was built from, so that a changed link can be
  // noticed. Both callbacks copy the shared pointers, and thus work on one slot and one relay for
  // as long as either of them exists.
  auto relay = std::make_shared<std::optional<std::pair<std::string, NodeRelay>>>();
  plugins.chat = [slot, relay](app::SectionContext& context) -> Status {
    // Builds the relay on first use and again when the link differs; otherwise the earlier one is
    // reused. The new relay is complete before emplace replaces the old one, so a failed build
    // returns its error and leaves the old pair in place.
    if (!*relay || (*relay)->first != context.chat_link) {
      auto built = ZUB_TRY(node_relay_base(context.chat_link));
      relay->emplace(context.chat_link, std::move(built));
    }
    return sessions_chat_main(context.chat_link, (*relay)->second, *slot, context.burner_name,
                              context.burner_badge);
  };
  // Ends the session from outside the section. The pins file is removed in every case, even if no
  // session was ever created.
  plugins.chat_session_end = [slot, relay] {
    peer_pins_file_remove();
    if (*relay) {
      // close_session copes with an empty slot, so having a relay is the only condition here.
      section_detail::close_session((*relay)->second, *slot);
    } else if (*slot) {
      // Without a relay the session never connected: there is no token to close.
      profile::burner_profile_wipe((*slot)->identity);
      // Comes after the wipe, which needs the identity still in the slot. The slot object itself
      // remains, so the chat callback finds it empty and offers to create a session.
      slot->reset();
    }
  };
}

}  // namespace zub::chat::screens
