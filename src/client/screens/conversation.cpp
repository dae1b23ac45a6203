// Connecting by the partner's code and the conversation itself.

#include "app/console.hpp"
#include "app/links.hpp"
#include "app/lang.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "client/cipher.hpp"
#include "client/shown.hpp"
#include "client/screens/screens.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "core/peer_marks.hpp"
#include "core/time_format.hpp"
#include "core/truncate.hpp"

namespace zub::chat::screens {
namespace conversation_detail {

namespace color = app::color;
using app::out;
using app::paint;
using platform::Key;

constexpr std::uint64_t kMs = 1'000'000;
// Every line of a message starts here, under its sender's mark: no line of a message can start
// where the program's own lines do.
constexpr std::string_view kMessageIndent = "  ";

// The longest name or title shown, however wide the window.
constexpr std::size_t kNameColumns = 64;

// Columns a cell may take after `printed` in a row of a window `width` wide, keeping `keep`
// columns for what the row still prints after it; at most `cap`.
std::size_t cell_room(std::string_view printed, std::size_t width, std::size_t keep = 0,
                      std::size_t cap = 256) {
  const std::size_t room = codec::row_room(printed, width);
  return std::min(room > keep ? room - keep : 0, cap);
}

std::string input_line(std::string_view input) {
  return "\r" + paint(color::kGreen, "> ") + std::string(input);
}

void pop_utf8(std::string& text) {
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

// The program's own text in rows of at most `width` columns, broken at blanks; the rows after the
// first are indented, so they read as the rest of the first. A text that fits stays one row.
std::vector<std::string> word_rows(std::string_view text, std::size_t width) {
  std::vector<std::string> rows(1);
  std::size_t used = 0;
  bool has_word = false;
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t end = text.find(' ', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(from, end - from);
    const std::size_t columns = codec::text_columns(word);
    if (has_word && used + 1 + columns > width) {
      rows.emplace_back(kMessageIndent);
      used = kMessageIndent.size();
      has_word = false;
    }
    if (has_word) {
      rows.back() += ' ';
      ++used;
    }
    rows.back() += word;
    used += columns;
    has_word = true;
    from = end + 1;
  }
  return rows;
}

std::string help_line(bool english) {
  return english ? "ESC back | /trust <verification code> /delete /close /profile /help"
                 : "ESC назад | /trust <код проверки> /delete /close /profile /help";
}

// Raw mode on for the life of the object, off on every way out.
struct RawMode {
  bool on = false;
  Status enter() {
    ZUB_TRY(platform::console().enter_raw());
    on = true;
    return {};
  }
  void leave() {
    if (on) app::terminal_restore_mode();
    on = false;
  }
  ~RawMode() { leave(); }
};

}  // namespace conversation_detail

Result<std::string> chat_header_screen(const ChatSession& session) {
  using namespace conversation_detail;
  const bool english = app::ui_is_english();
  auto& term = platform::console();
  RawMode raw;
  ZUB_TRY(raw.enter());
  app::clear_screen();
  const std::string label = english ? "partner code" : "код участника";
  out("ZUB\n");
  out(std::string(english ? "connect" : "подключение") + "\n");
  out(app::rule_of("-", 40) + "\n");
  out(fmt::format("{} : {}\n", english ? "my profile" : "мой профиль", session_self_label(session)));
  out(fmt::format("{}     : {}\n", english ? "my code" : "мой код", session.identity.hx_key));
  out(app::rule_of("-", 40) + "\n\n");
  out(paint(color::kGreen, label + " > ") + "\n");
  out(back_text(english) + "\n");
  std::u32string typed;
  for (;;) {
    ZUB_TRY(term.write("\x1b[8;1H\x1b[2K"));
    ZUB_TRY(term.write(paint(color::kGreen, label + " > ") + codec::to_utf8(typed)));
    ZUB_TRY(term.flush());
    auto event = ZUB_TRY(term.read_event());
    if (!event.is_press()) continue;
    if (event.key == Key::kBackspace) {
      if (!typed.empty()) typed.pop_back();
    } else if (event.types_char()) {
      typed.push_back(event.ch);
    } else if (event.key == Key::kEnter || event.key == Key::kEsc) {
      raw.leave();
      app::clear_screen();
      return event.key == Key::kEsc ? std::string("esc") : codec::to_utf8(typed);
    }
  }
}

std::string chat_line_pad(std::string_view line) {
  const int w = static_cast<int>(app::window_columns());
  const int c = static_cast<int>(codec::text_columns(line));
  const int spaces = std::min(std::max(w - c - 2, 0), 24);
  return std::string(static_cast<std::size_t>(spaces), ' ') + std::string(line);
}

std::string session_chat_screen(const SessionSnapshot& snapshot, ChatSession& session,
                                std::string_view notice) {
  using namespace conversation_detail;
  const bool english = app::ui_is_english();
  auto grey = [](std::string_view t) { return paint(color::kGrey, t) + "\n"; };
  auto red = [](std::string_view t) { return paint(color::kRed, t) + "\n"; };
  const auto view = partner_view(session, snapshot);
  const std::size_t w = app::window_columns();
  // Every relay text below is a cell of its row, which the console cuts at the window's edge
  // where the row has left it (after breaking the program's words before it onto their rows), so
  // none of it can wrap into a row that looks like one of ours. The trust status leads its row: a
  // title can only follow the real code, never stand in front of it.
  std::string s = grey("ZUB");
  const std::string header_start =
      fmt::format("E2E: {} | {}: ", peer_pin_status_line(snapshot, session, english),
                  english ? "session" : "сессия");
  const std::string header = header_start + shown_name(snapshot.title, kNameColumns);
  s += view.state == PartnerState::changed ? red(header) : grey(header);
  const std::string meta_start = english ? "relay: " : "релей: ";
  s += grey(meta_start + shown_name(snapshot.meta, cell_room(meta_start, w)));
  std::string people = fmt::format("{}: ", english ? "participants" : "участники");
  std::vector<codec::PeerText> newcomers;
  bool first = true;
  for (const auto& p : snapshot.participants) {
    if (!std::exchange(first, false)) people += " | ";
    // Our own entry carries the name the rest of the program shows for us, not the relay's.
    if (p.user_id == snapshot.self_user_id) {
      people += session_self_label(session) + (english ? " (you)" : " (вы)");
      continue;
    }
    const bool partner = view.state == PartnerState::pinned && p.public_key &&
                         codec::trim(*p.public_key) == session.pinned->public_key;
    std::string mark;
    if (session.pinned)
      mark = partner ? (english ? " (verified)" : " (проверен)")
                     : (english ? " (unverified)" : " (не проверен)");
    const codec::PeerText relay_name = relay_label(p.badge, p.name);
    people += shown_name(relay_name, kNameColumns) + mark;
    if (session.pinned && !partner) newcomers.push_back(relay_name);
  }
  s += grey(people);
  if (!newcomers.empty()) {
    std::string row = english ? "unverified participant: " : "непроверенный участник: ";
    for (std::size_t i = 0; i < newcomers.size(); ++i) {
      if (i) row += ", ";
      row += shown_name(newcomers[i], kNameColumns);
    }
    row += english ? "; not the partner you verified, nothing from them is opened"
                   : "; это не проверенный вами собеседник, его сообщения не открываются";
    s += red(row);
  }
  s += grey(app::rule_of("-", 50));
  for (const auto& shown : conversation_messages(session, snapshot)) {
    const ChatMessage& m = *shown.message;
    const bool own = shown.side == MessageSide::own;
    const auto civil = civil_from_unix(static_cast<std::int64_t>(m.ts % (1ull << 62)));
    const std::string time = fmt::format("{:02}:{:02}", civil.hour, civil.minute);
    // Printable ASCII only, as the sender's mark has always shown it.
    const std::string sender =
        codec::peer_text(relay_label(m.sender_badge, m.sender_name).received_bytes(), codec::kPeerTextChars);
    std::string text = shown.text;
    if (auto manifest = transfer_line_test(text))
      text = "[file transfer] " + codec::peer_line(manifest->file_name) + " · " +
             size_text(manifest->plain_size) + " · " + app::truncate_ellipsis(manifest->transfer_id, 12);
    const auto lines = message_lines(text);
    // A message line longer than its room goes on under the sender, on rows indented like it.
    auto message_rows = [&](std::string_view start, std::string_view end) {
      std::string rows;
      for (const auto& line : lines)
        for (const auto& piece : codec::fold_columns(line, cell_room(kMessageIndent, w)))
          rows += std::string(start) + std::string(kMessageIndent) + piece + std::string(end);
      return rows;
    };
    if (own) {
      const std::string label = codec::peer_text(session_self_label(session));
      const int n = std::min(std::max(static_cast<int>(w) - 2, 24), 58) - 2;
      std::string dashes;
      for (int i = 0; i < (n + 1) / 2 + 1; ++i) dashes += i ? " -" : "-";
      s += dashes + "\n";
      s += "\x1b[32m" + chat_line_pad("[" + label + "]" + time) + "\x1b[0m\n";
      // The user's own words (this client sealed them): shown whole, broken at blanks onto the
      // rows they need, never cut as a peer's are.
      for (const auto& line : lines) {
        const std::string own_line = without_marks(line);
        if (codec::text_columns(own_line) + 2 <= w) {
          s += "\x1b[32m" + chat_line_pad(own_line) + "\x1b[0m\n";
          continue;
        }
        for (const auto& row : word_rows(own_line, std::max<std::size_t>(w, 8) - kMessageIndent.size()))
          s += "\x1b[32m" + std::string(kMessageIndent) + row + "\x1b[0m\n";
      }
    } else if (shown.side == MessageSide::partner) {
      const std::string start = time + "[";
      s += "\x1b[33m" + start + shown_name(sender, cell_room(start, w, 1)) + "]\x1b[0m\n";
      s += message_rows("\x1b[33m", "\x1b[0m\n");
    } else {
      const std::string start = time + "[";
      const std::string end =
          std::string("] ") + (english ? "(unverified participant)" : "(непроверенный участник)");
      s += red(start + shown_name(sender, cell_room(start, w, codec::text_columns(end))) + end);
      s += message_rows(color::kGrey, "\x1b[0m\n");
    }
  }
  s += grey(app::rule_of("-", 50));
  // A notice is the program's words, whole (the console breaks them onto the next row), with a
  // relay's words in it as their own cell, cut at the window's edge: they never begin a row.
  if (!notice.empty()) s += grey(notice);
  for (const auto& row : word_rows(fmt::format("{}: esc/back/q/quit /trust <fingerprint> /delete "
                                              "/close /profile /key /help",
                                              english ? "commands" : "команды"),
                                  w))
    s += grey(row);
  s += paint(color::kGreen, back_text(english)) + "\n";
  return s;
}

std::vector<std::string> message_lines(std::string_view text) {
  // The cut keeps the line breaks; the peer rule then splits at each of them, so every line of a
  // message starts where the screen starts its row, and nothing can move the cursor back over one.
  return codec::peer_lines(truncate_chars(text, 4096));
}

void key_change_warning(ChatSession& session, const PartnerView& view, bool english) {
  session.warned_code = view.code;
  app::clear_screen();
  const std::string verified = session.pinned ? session.pinned->code : std::string();
  std::string text = "\a";
  text += app::paint(app::color::kRed, english ? "!!! YOUR PARTNER'S KEY HAS CHANGED !!!"
                                                : "!!! КЛЮЧ СОБЕСЕДНИКА ИЗМЕНИЛСЯ !!!") + "\n\n";
  const std::string body = fmt::format(
      fmt::runtime(english
                       ? "You verified code {} with your partner.\n"
                         "The relay now shows another key in their place; its code is {}.\n"
                         "This happens when the partner starts a new session, and when somebody\n"
                         "takes their place in the middle. Nothing is sent to that key and\n"
                         "nothing from it is opened.\n"
                         "Only if your partner reads out the same new code over another channel\n"
                         "(a call, in person), type /retrust and the code in the chat."
                       : "Вы проверили с собеседником код {}.\n"
                         "Релей теперь показывает на его месте другой ключ; его код {}.\n"
                         "Так бывает, когда собеседник начал новую сессию, и когда кто-то\n"
                         "встал на его место посередине. Этому ключу ничего не отправляется,\n"
                         "и ничего от него не открывается.\n"
                         "Только если собеседник назовёт тот же новый код по другому каналу\n"
                         "(звонок, лично), введите в чате /retrust и код."),
      verified, view.code);
  app::out(text + app::paint(app::color::kRed, body) + "\n\n");
  app::flush_quietly();
  app::pause_enter_continue(english);
}

Result<ConnectOutcome> connect_by_code(const NodeRelay& relay, ChatSession& session, bool english) {
  using namespace conversation_detail;
  auto& term = platform::console();
  const std::string typed = ZUB_TRY(chat_header_screen(session));
  const std::string code(codec::trim(typed));
  if (app::is_quit_word(code)) return ConnectOutcome::cancelled;
  if (code.empty()) {
    out(paint(color::kRed, english ? "partner code is empty" : "код участника пустой") + "\n");
    app::flush_quietly();
    app::pause_enter_continue(english);
    return ConnectOutcome::cancelled;
  }
  auto ask = [&] {
    return session_api_connect(relay, session.identity.hx_key, code,
                               session.identity.identity_public_key, "never");
  };
  app::show_connecting(relay_address(relay), english);
  auto reply = ZUB_TRY(ask());
  if (!reply.ok) return fail("{}", relay_refusal(reply.error, "connect failed"));
  if (reply.pending.value_or(false)) {
    static constexpr const char* kFrames[] = {"WAITING", "WAITING.", "WAITING..", "WAITING..."};
    std::uint64_t next = now_nanos();
    long counter = 0, drawn = -1;
    RawMode raw;
    ZUB_TRY(raw.enter());
    for (;;) {
      if (counter != drawn) {
        app::clear_screen();
        out("ZUB\n" + paint(color::kGrey, kFrames[counter % 4]) + "\n" + app::rule_of("-", 40) + "\n");
        out(std::string(english ? "partner confirmation required" : "нужно подтверждение собеседника") + "\n");
        out(fmt::format("{}      : {}\n", english ? "my code" : "мой код", session.identity.hx_key));
        out(fmt::format("{} : {}\n", english ? "partner code" : "код участника", code));
        out(app::rule_of("-", 40) + "\n");
        ZUB_TRY(app::out_flush(back_text(english) + "\n"));
        drawn = counter;
      }
      if (now_nanos() >= next) {
        reply = ZUB_TRY(ask());
        if (!reply.ok) {
          raw.leave();
          app::clear_screen();
          return fail("{}", relay_refusal(reply.error, "connect failed"));
        }
        if (!reply.pending.value_or(false)) {
          raw.leave();
          app::clear_screen();
          break;
        }
        next = now_nanos() + 2000 * kMs;
        ++counter;
      }
      if (ZUB_TRY(term.poll_event(std::chrono::milliseconds(160)))) {
        auto event = ZUB_TRY(term.read_event());
        if (event.is_press() && event.key == Key::kEsc) {
          raw.leave();
          app::clear_screen();
          return ConnectOutcome::cancelled;
        }
      }
    }
  }
  if (!reply.token) return fail("connect returned no session token");
  session.token = *reply.token;
  session_event_push(session, "peer connected");
  out(paint(color::kGreen, english ? "peer connected" : "peer подключён") + "\n");
  app::flush_quietly();
  app::pause_enter_continue(english);
  return ConnectOutcome::connected;
}

Result<ChatEnd> chat_conversation(const NodeRelay& relay, ChatSession& session, bool english) {
  using namespace conversation_detail;
  auto& term = platform::console();
  const std::string token = *session.token;
  app::show_connecting(relay_address(relay), english);
  ZUB_TRY(session_api_identity(relay, token, session.identity.identity_public_key));
  SessionSnapshot snapshot = ZUB_TRY(session_api_snapshot(relay, token));
  // The notice row: it lasts until its deadline, or else until the next key; the notice of a
  // failed refresh lasts until a refresh succeeds.
  std::string status;
  std::optional<std::uint64_t> deadline;
  bool from_refresh = false;
  std::string input;
  std::optional<std::string> last_screen;
  std::uint64_t next_refresh = now_nanos() + 2000 * kMs;
  RawMode raw;
  ZUB_TRY(raw.enter());
  // A change of the partner's key stops the conversation once, with a warning that waits.
  auto warn_on_change = [&]() -> Status {
    const auto view = partner_view(session, snapshot);
    if (view.state != PartnerState::changed || session.warned_code == view.code) return {};
    raw.leave();
    key_change_warning(session, view, english);
    ZUB_TRY(raw.enter());
    last_screen.reset();
    return {};
  };
  auto leave = [&](ChatEnd end) -> Result<ChatEnd> {
    raw.leave();
    app::clear_screen();
    if (end == ChatEnd::left) session_event_push(session, "chat closed locally");
    return end;
  };
  for (;;) {
    if (deadline && now_nanos() >= *deadline) {
      status.clear();
      deadline.reset();
    }
    ZUB_TRY(warn_on_change());
    std::string screen = session_chat_screen(snapshot, session, status);
    if (screen != last_screen) {
      app::clear_screen();
      out(screen);
      ZUB_TRY(app::out_flush(paint(color::kGreen, "> ") + input));
      last_screen = std::move(screen);
    }
    if (now_nanos() >= next_refresh) {
      auto fresh = session_api_snapshot(relay, token);
      if (fresh) {
        snapshot = std::move(*fresh);
        if (from_refresh) status.clear();
        from_refresh = false;
      } else {
        status = codec::shown_line(fresh.error().render());
        deadline.reset();
        from_refresh = true;
      }
      next_refresh = now_nanos() + 2000 * kMs;
    }
    if (!ZUB_TRY(term.poll_event(std::chrono::milliseconds(120)))) continue;
    auto event = ZUB_TRY(term.read_event());
    if (!event.is_press()) continue;
    if (!deadline && !from_refresh) status.clear();
    if (event.key == Key::kChar) {
      if (event.is_ctrl_char(U'u')) {
        // The whole input line taken back, as in the line editor (a kept text that was not sent).
        input.clear();
        ZUB_TRY(app::out_flush(input_line(input) + "\x1b[K"));
        continue;
      }
      if (!event.types_char()) continue;  // no effect at a prompt, as in the line editor
      codec::append_utf8(input, event.ch);
      ZUB_TRY(app::out_flush(input_line(input)));
      continue;
    }
    if (event.key == Key::kBackspace) {
      pop_utf8(input);
      ZUB_TRY(app::out_flush(input_line(input) + " "));
      continue;
    }
    if (event.key == Key::kEsc) return leave(ChatEnd::left);
    if (event.key != Key::kEnter) continue;
    std::string typed = std::exchange(input, std::string());
    const std::string line(codec::trim(typed));
    if (line.empty()) continue;
    if (line == "q" || line == "esc" || line == "back" || line == "quit") return leave(ChatEnd::left);
    if (line == "/help" || line == "/key") {
      // "/key" is listed among the commands but has no action of its own: it is answered like
      // help and never sent to the partner.
      status = help_line(english);
      deadline.reset();
      from_refresh = false;
    } else if (line.starts_with("/retrust") || line.starts_with("/trust")) {
      const bool again = line.starts_with("/retrust");
      const std::string_view typed = codec::trim(std::string_view(line).substr(again ? 8 : 6));
      auto trusted = again ? peer_pin_retrust(session, snapshot, typed)
                           : peer_pin_trust(session, snapshot, typed);
      status = trusted ? (english ? "peer key trusted: " : "ключ собеседника принят: ") + *trusted : codec::shown_line(trusted.error().render());
      deadline.reset();
      from_refresh = false;
    } else if (line == "/profile") {
      status = session_self_label(session);
      deadline = now_nanos() + 5000 * kMs;
      from_refresh = false;
    } else if (line == "/close") {
      raw.leave();
      app::clear_screen();
      (void)session_api_close(relay, token);
      return ChatEnd::closed;
    } else if (line == "/delete") {
      auto deleted = session_api_delete(relay, token);
      raw.leave();
      app::clear_screen();
      if (!deleted) return std::unexpected(deleted.error());
      if (!deleted->ok) return fail("{}", relay_refusal(deleted->error, "delete failed"));
      return ChatEnd::closed;
    } else {
      auto sent = chat_send_message(relay, token, session, snapshot, line);
      if (!sent) {
        // Not sent: the refusal, with the words it refused, stays until the next key; the input
        // line is empty for the next line, as after any line handled.
        status = fmt::format("{} \u2014 {}: {}", codec::shown_line(sent.error().render()),
                             english ? "not sent" : "не отправлено", codec::shown_line(line));
        deadline.reset();
        from_refresh = false;
      } else {
        snapshot = ZUB_TRY(session_api_snapshot(relay, token));
      }
    }
    // Force a redraw of the input line after a handled line.
    last_screen.reset();
  }
}

}  // namespace zub::chat::screens
