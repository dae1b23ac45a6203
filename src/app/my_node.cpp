/*
 * Runs the menu section for the user's own node: submitting an activation token and showing the
 * node's status, with the other two rows handed to screens reached through plugins(). The section
 * derives the node's base address from the chat link and passes it to the screens that talk to the
 * node, then draws its menu again when one returns. The two screens here write a heading, make one
 * request, print the outcome in grey or green rows and wait for a key. Failures to reach the node
 * come back inside the reply and are shown on the screen, while errors taken by ZUB_TRY end the
 * screen and go up to the caller.
 */
#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/links.hpp"
#include "app/menu.hpp"
#include "app/node_api.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/sections.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "json/peer.hpp"

namespace zub::app {
namespace {

namespace my_node_texts {
// In each pair the English wording comes first and the Russian second; calling the text with the
// english flag picks one.
constexpr Text kTitle{"ZUB — My Node", "ZUB — Моя нода"};
constexpr Text kActivateTitle{"ZUB — Submit Enrollment Token", "ZUB — Отправить Enrollment Token"};
constexpr Text kStatusTitle{"ZUB — Node Status", "ZUB — Статус ноды"};
constexpr Text kConnect{"Connect node", "Подключить ноду"};
constexpr Text kConnectHint{"install command", "команда установки"};
constexpr Text kActivate{"Activate node", "Активировать ноду"};
constexpr Text kActivateHint{"activation code", "код подключения"};
constexpr Text kStatus{"Node status", "Статус ноды"};
constexpr Text kStatusHint{"health and sync", "здоровье и синхронизация"};
constexpr Text kAdmin{"Admin", "Admin"};
constexpr Text kAdminHint{"service actions", "служебные действия"};
constexpr Text kInvalidToken{"Invalid token format. Expected: zub-node-XXXXXXXX",
                             "Неверный формат token. Ожидается: zub-node-XXXXXXXX"};
constexpr Text kSending{"Sending to node...", "Отправляем на ноду..."};
constexpr Text kConnectionError{"Connection error", "Ошибка соединения"};
constexpr Text kAccepted{"Token accepted!", "Token принят!"};
constexpr Text kError{"error", "ошибка"};
constexpr Text kUnknownError{"unknown error", "неизвестная ошибка"};
constexpr Text kBack{"back", "назад"};
constexpr Text kDisabled{"disabled", "выключено"};
}  // namespace my_node_texts

// A typed token must start with this, in this exact case, before anything is sent to the node.
constexpr std::string_view kTokenPrefix = "zub-node-";

void frame(std::string_view title) {
  clear_screen();
  out(paint(color::kGrey, title) + "\n");
  out(paint(color::kGrey, rule_of("-", 40)) + "\n");
}

// The program's own words, wrapped at blanks to the window.
void grey_line(std::string_view text) { out(wrapped(paint(color::kGrey, text))); }
// A row that carries a node's value: one row, which the console cuts at the window's edge. It is
// never wrapped, or a long value would fill rows of its own.
void grey_row(std::string_view text) { out(paint(color::kGrey, text) + "\n"); }

// A row of a value the node gave that the user copies (its id, an address): whole when it is a
// token of plain form (app::row_value), else the node's words in a cell; `missing` when absent.
void grey_value_row(std::string_view lead, const nlohmann::json& body, std::string_view key,
                    std::string_view missing) {
  // A value that is present but not a string, such as a number or null, counts as absent, and
  // `missing` is printed for it.
  const auto it = body.is_object() ? body.find(key) : body.end();
  const bool given = body.is_object() && it != body.end() && it->is_string();
  out(paint(color::kGrey, std::string(lead) + (given ? row_value(lead, json::peer_value(*it)) : std::string(missing))) +
      "\n");
}

// Enter and Esc both end the wait, and its result is dropped, so a screen closes the same way
// whichever came.
void enter_back_line(bool english) {
  out(paint(color::kGreen, "[Enter] " + std::string(my_node_texts::kBack(english))) + "\n");
  flush_quietly();
  (void)wait_enter_or_esc();
}

}  // namespace

// Asks for the token, sends it and shows the node's answer. A wrong prefix is reported without any
// request. Apart from a typed "esc", which leaves at once, the handled outcomes meet at the
// closing wait so that the user can read them.
Status node_activate_screen(bool english, std::string_view node_base) {
  frame(my_node_texts::kActivateTitle(english));
  std::string typed = ZUB_TRY(prompt_line_esc("Token (zub-node-...): "));
  std::string token(codec::trim(typed));
  if (codec::equals_ignore_ascii_case(token, "esc")) return {};
  if (!token.starts_with(kTokenPrefix)) {
    grey_line(my_node_texts::kInvalidToken(english));
  } else {
    grey_line(my_node_texts::kSending(english));
    // The request holds up the screen until it is answered, so the notice has to be written out
    // before it.
    flush_quietly();
    // The prefix is taken off as often as it repeats: "zub-node-zub-node-AB12" gives "AB12", while
    // the token itself is still sent as typed. This is a view into `token`, which must stay alive
    // and unchanged until node_enroll returns.
    std::string_view fingerprint = token;
    while (fingerprint.starts_with(kTokenPrefix)) fingerprint.remove_prefix(kTokenPrefix.size());
    auto reply = ZUB_TRY(node_enroll(node_base, fingerprint, token));
    if (reply.transport_error) {
      grey_line(std::string(my_node_texts::kConnectionError(english)) + ": " +
                codec::filter_control_chars(*reply.transport_error));
      grey_line(node_choice_hint(english));
    } else if (reply.status >= 200 && reply.status <= 299 && reply.body.is_object() &&
               reply.body.value("ok", nlohmann::json(false)) == true) {
      // Acceptance takes a 2xx status and an object whose "ok" is the boolean true; the string
      // "true" does not count. The object test comes first because value() throws on other JSON
      // types.
      out(paint(color::kGreen, my_node_texts::kAccepted(english)) + "\n");
      grey_value_row("node_id : ", reply.body, "node_id", "?");
      grey_row("role    : " + json_text(reply.body, "role", 256).value_or("?"));
      grey_row("chain   : " + json_text(reply.body, "chain_id", 256).value_or("?"));
    } else {
      // A 200 reply without a true "ok" lands here too, not only the failing statuses.
      grey_row(std::string(my_node_texts::kError(english)) + ": " +
                json_text(reply.body, "error", 1024).value_or(std::string(my_node_texts::kUnknownError(english))));
    }
  }
  enter_back_line(english);
  return {};
}

Status node_status_screen(bool english, std::string_view node_base) {
  frame(my_node_texts::kStatusTitle(english));
  flush_quietly();
  auto reply = ZUB_TRY(node_status(node_base));
  if (reply.transport_error) {
    grey_line("offline: " + codec::filter_control_chars(*reply.transport_error));
    grey_line(node_choice_hint(english));
  } else if (reply.is_json) {
    const auto& b = reply.body;
    grey_value_row("node_id  : ", b, "node_id", "?");
    grey_row("role     : " + json_text(b, "role", 256).value_or("?"));
    grey_line(fmt::format("height   : {}", json_u64_or_zero(b, "height")));
    grey_line(fmt::format("peers    : {}", json_u64_or_zero(b, "peer_count")));
    grey_line(fmt::format("uptime   : {}s", json_u64_or_zero(b, "uptime_secs")));
    // Here a missing address is itself an answer, so the row says "disabled" where the others show
    // "?".
    grey_value_row("mining   : ", b, "mining_address", my_node_texts::kDisabled(english));
  }
  out(paint(color::kGrey, rule_of("-", 40)) + "\n");
  enter_back_line(english);
  return {};
}

// Loops until the user goes back. `node_base` is worked out once and outlives the screens, which
// hold only views of it.
Status my_node_section(std::string_view chat_link) {
  std::string node_base = chat_base_url(chat_link);
  for (;;) {
    // Read again on each pass, so a language changed meanwhile shows at the next drawing.
    bool english = ui_is_english();
    frame(my_node_texts::kTitle(english));
    std::vector<MenuItem> items = {
        {"1", std::string(my_node_texts::kConnect(english)), std::string(my_node_texts::kConnectHint(english))},
        {"2", std::string(my_node_texts::kActivate(english)), std::string(my_node_texts::kActivateHint(english))},
        {"3", std::string(my_node_texts::kStatus(english)), std::string(my_node_texts::kStatusHint(english))},
        {"9", std::string(my_node_texts::kAdmin(english)), std::string(my_node_texts::kAdminHint(english))},
    };
    menu_render(items, back_mode(english), false, 0);
    out(paint(color::kGrey, rule_of("-", 40)) + "\n");
    // Esc comes back as the word "esc", so the key and the typed word take the same way out below.
    std::string answer = ZUB_TRY(menu_select(items, "esc"));
    std::string_view a = codec::trim(answer);
    // An answer that matches nothing here or below runs no screen, and the menu is drawn afresh.
    if (a == "esc" || a == "back" || a == "q") return {};
    if (a == "1") plugins().node_enrollment_screen();
    if (a == "2") ZUB_TRY(node_activate_screen(english, node_base));
    if (a == "3") ZUB_TRY(node_status_screen(english, node_base));
    if (a == "9") ZUB_TRY(plugins().node_admin_menu(node_base));
  }
}

}  // namespace zub::app
