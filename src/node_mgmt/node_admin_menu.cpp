/*
 * Runs a small console menu against one node's HTTP interface: it shows the node's identity, or
 * gathers and posts a freeze, destroy or revoke command. The menu loop passes the language and the
 * base URL to a flow, which asks its questions, calls send() and prints the outcome. Cancelled
 * questions come back as empty values and return to the menu, while console failures, a client
 * that cannot be built and a refused URL travel up as errors and end it. Text from the node's
 * reply is limited and made fit for the terminal by first_chars before it is printed.
 */
#include "node_mgmt/node_admin_menu.hpp"

#include <nlohmann/json.hpp>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/menu.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "json/peer.hpp"
#include "platform/clock.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"

namespace zub::node_mgmt {

namespace node_admin_detail {

using nlohmann::json;

constexpr std::string_view kGrey = "\x1b[38;2;155;155;155m";
constexpr std::string_view kDim = "\x1b[38;2;96;96;96m";
constexpr std::string_view kRed = "\x1b[38;5;196m";
constexpr std::string_view kGreen = "\x1b[38;2;120;220;140m";
// 2 MiB (2 × 1024 × 1024), handed to the body reader for every reply so a node cannot make the
// menu take in an unbounded one.
constexpr std::uint64_t kReplyLimit = 2097152;

std::string_view tr(bool english, std::string_view en, std::string_view ru) {
  return english ? en : ru;
}

// Flushes after each line, so a message written just before a request is visible while send()
// blocks.
void admin_say(std::string_view colour, std::string_view text) {
  app::out(app::paint(colour, text) + "\n");
  app::flush_quietly();
}
void admin_rule() { admin_say(kGrey, app::rule_of("-", 40)); }
void admin_title(std::string_view text) {
  // Clears the console, so this has to be the first output of a screen.
  app::clear_screen();
  admin_say(kGrey, text);
}
// Prints the value as given; text from the node has to go through first_chars before it gets here.
void admin_field(std::string_view label, std::string_view value) {
  admin_say(kGrey, std::string(label) + ": " + std::string(value));
}
// The result of the wait is dropped on purpose: the flow has finished, and Enter, Esc or a failed
// read all lead back to the menu.
void back_pause(bool english) {
  admin_say(kGreen, std::string("[Enter] ") + std::string(tr(english, "back", "назад")));
  (void)app::wait_enter_or_esc();
}

// The first n characters of the node's text, safe for the terminal; letters (our own Russian
// fallbacks, a node's message in any language) survive.
std::string first_chars(const codec::PeerText& text, std::size_t n) { return text.line(n); }

// The node's text member, else `fallback`.
codec::PeerText text_or(const json& reply, std::string_view name, std::string_view fallback) {
  // A reply that is no object, a missing member and a member of another type all give the
  // fallback: "role": 5 shows as "?". The fallback is wrapped as the same type, so callers treat
  // both alike.
  if (reply.is_object()) {
    auto it = reply.find(std::string(name));
    if (it != reply.end() && it->is_string()) return zub::json::peer_value(*it);
  }
  return codec::PeerText(std::string(fallback));
}

// The request paths start with a slash, so those at the end of the base are dropped: "base//" plus
// "/node/identity" gives "base/node/identity".
std::string base_without_slashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

// The prompt's answer trimmed; none on a cancel; other errors returned.
Result<std::optional<std::string>> ask(std::string_view prompt) {
  // Callers have three cases to tell apart: an error, none for a cancel, and a text that may be
  // empty. Pressing Enter alone gives the empty text, not none.
  auto answer = app::prompt_line(prompt);
  if (!answer) {
    if (app::is_cancelled_error(answer.error())) return std::optional<std::string>();
    return std::unexpected(std::move(answer).error());
  }
  return std::optional<std::string>(std::string(codec::trim(*answer)));
}

// Reads an unsigned 64-bit number and falls back to 1 for whatever is not one: "+7" gives 7, "0"
// stays 0, while an empty text, "-3" and "12a" give 1.
std::uint64_t nonce_of(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 20) return 1;
  unsigned __int128 n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 1;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // The largest 64-bit value has 20 digits, and the 128-bit sum holds any number of that length,
  // so the range can be tested after the loop: 18446744073709551616 is one too many and gives 1.
  return n > UINT64_MAX ? 1 : static_cast<std::uint64_t>(n);
}

// Sends the request; the reply's status and JSON body (none when unreadable or not JSON), or the
// transport error as text. Building the client or a refused URL is an error of the screen.
struct Sent {
  // When this is set no response came, and status and body keep their defaults, so callers test it
  // first.
  std::optional<std::string> transport_error;
  int status = 0;
  std::optional<json> body;
};

Result<Sent> send(std::string_view method, const std::string& url, const json* body,
                  std::chrono::milliseconds limit) {
  // Built anew for each request because the time limit belongs to the client: 5 seconds for the
  // profile, 10 for the stop command.
  secure_http::Client client =
      ZUB_TRY(secure_http::policy_client_builder().timeout(limit).build());
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_request(client, method, url));
  // Sending uses up the builder, hence the moves; only one branch runs, and request must not be
  // used after it. A null body sends the request without one.
  auto response = body ? std::move(request).json(*body).send() : std::move(request).send();
  Sent sent;
  if (!response) {
    sent.transport_error = response.error().render();
    return sent;
  }
  // Stored before the body is read, so the status is known even when the body is unreadable or not
  // JSON.
  sent.status = response->status();
  if (auto value = secure_http::read_json_body<json>(*response, kReplyLimit)) sent.body = std::move(*value);
  return sent;
}

// Shows the members of whatever JSON came back, without looking at the HTTP status; members the
// reply lacks appear as "?".
Status profile_flow(bool english, const std::string& base) {
  admin_title(tr(english, "ZUB — Node Profile", "ZUB — Профиль ноды"));
  admin_rule();
  Sent sent = ZUB_TRY(send("GET", base + "/node/identity", nullptr, std::chrono::seconds(5)));
  if (sent.transport_error) {
    admin_field("offline", *sent.transport_error);
  } else if (sent.body) {
    // The generous first limit leaves the id longer than 18 where it is, so the second step can
    // see that something was cut and mark it.
    admin_field(tr(english, "node", "узел"),
          app::truncate_ellipsis(first_chars(text_or(*sent.body, "node_id", "?"), 1024), 18));
    admin_field(tr(english, "role", "роль"), first_chars(text_or(*sent.body, "role", "?"), 256));
    admin_say(kDim, tr(english, "Technical public key is hidden in normal mode.",
                 "Технический public key скрыт в обычном режиме."));
  }
  admin_rule();
  back_pause(english);
  return {};
}

// Nothing is sent until every question is answered; leaving at any of them returns to the menu
// with no effect on the node.
Status stop_flow(bool english, const std::string& base) {
  admin_title(tr(english, "ZUB — EMERGENCY STOP", "ZUB — АВАРИЙНАЯ ОСТАНОВКА"));
  admin_rule();
  admin_say(kRed, tr(english, "Admin only. A normal miner does not need this.",
               "Только для администратора. Обычному майнеру это не нужно."));
  admin_say(kDim, tr(english, "Type ADMIN to continue. Enter — back.",
               "Для продолжения введите ADMIN. Enter — назад."));
  admin_rule();
  auto admin = ZUB_TRY(ask("ADMIN > "));
  // The match is exact apart from surrounding blanks, so "admin" goes back just as Enter does. The
  // word is only compared here and is not part of the command.
  if (!admin || *admin != "ADMIN") return {};
  admin_say(kGrey, std::string(tr(english, "Actions", "Действия")) + ": freeze / destroy / revoke_device");
  admin_say(kGrey, std::string(tr(english, "You need", "Нужно")) + ": target_id, owner address, nonce");
  admin_rule();
  auto target = ZUB_TRY(ask(tr(english, "target_id (node or container id): ",
                               "target_id (node или container id): ")));
  if (!target) return {};
  admin_say(kGrey, tr(english, "Action", "Действие"));
  const std::vector<app::MenuItem> actions = {
      {"1", "freeze", std::string(tr(english, "freeze", "заморозить"))},
      {"2", "destroy", std::string(tr(english, "destroy", "уничтожить"))},
      {"3", "revoke_device", std::string(tr(english, "revoke device", "отозвать устройство"))},
  };
  app::menu_render(actions, app::back_mode(english), false, 0);
  // Not wrapped in ZUB_TRY, because that would turn a cancel into an error that closes the whole
  // admin menu. Cancels and other errors are split here as ask() does it.
  auto picked = app::menu_select(actions, "back");
  if (!picked) {
    if (app::is_cancelled_error(picked.error())) return {};
    return std::unexpected(std::move(picked).error());
  }
  const std::string choice(codec::trim(*picked));
  if (choice == "back" || choice == "esc") return {};
  std::string action;
  if (choice == "1") action = "freeze";
  else if (choice == "2") action = "destroy";
  else if (choice == "3") action = "revoke_device";
  else {
    app::out(std::string(tr(english, "cancelled", "отменено")) + "\n");
    return {};
  }
  auto owner = ZUB_TRY(ask(tr(english, "owner (your zub1... address): ", "owner (ваш zub1... адрес): ")));
  if (!owner) return {};
  auto nonce = ZUB_TRY(ask(tr(english, "nonce (monotonic counter, e.g. 1): ",
                              "nonce (монотонный счётчик, например 1): ")));
  if (!nonce) return {};
  // Stays null for freeze and destroy, so the command has a device_id member for every action;
  // only revoke_device asks for a text to put there.
  json device = nullptr;
  if (action == "revoke_device") {
    auto answer = ZUB_TRY(ask(tr(english, "device_id to revoke: ", "device_id для отзыва: ")));
    if (!answer) return {};
    device = *answer;
  }
  json command = json::object();
  command["action"] = action;
  command["device_id"] = device;
  command["nonce"] = nonce_of(*nonce);
  command["owner"] = *owner;
  command["signature"] = "";
  command["target_id"] = *target;
  // Taken after the last question, so the time spent typing does not age it.
  command["timestamp"] = platform::unix_now_secs();
  admin_say(kGrey, tr(english, "Sending kill command...", "Отправляем kill command..."));
  Sent sent = ZUB_TRY(send("POST", base + "/node/kill_switch", &command, std::chrono::seconds(10)));
  if (sent.transport_error) {
    admin_field(tr(english, "Connection error", "Ошибка соединения"), *sent.transport_error);
  } else if (sent.body) {
    // The node's "ok" decides; an unusual status is shown beside the outcome, not instead of it.
    const bool accepted = sent.body->is_object() && sent.body->value("ok", json()) == json(true);
    const bool status_ok = sent.status >= 200 && sent.status <= 299;
    const std::string status_text = "HTTP " + std::to_string(sent.status);
    // Only a JSON true counts: a missing "ok", the number 1 or the text "true" leads to the error
    // branch. The object test has to come before value(), which throws on other types.
    if (accepted) {
      std::string ok = "OK: " + first_chars(text_or(*sent.body, "message", tr(english, "done", "готово")), 1024);
      // An accepted command with status 500 and no message reads "OK: done (HTTP 500)".
      if (!status_ok) ok += " (" + status_text + ")";
      admin_say(kGreen, ok);
    } else {
      // Prefers "error", then "message", then "?". The inner text is passed on as received and
      // made printable once, by the outer call. A 400 reply with only the message "bad nonce"
      // shows as "HTTP 400: bad nonce".
      std::string error =
          first_chars(text_or(*sent.body, "error", text_or(*sent.body, "message", "?").received_bytes()), 1024);
      if (!status_ok) error = status_text + ": " + error;
      admin_field(tr(english, "error", "ошибка"), error);
    }
  }
  back_pause(english);
  return {};
}

}  // namespace node_admin_detail

// Trims the base once and asks for the language on each pass, so a changed setting shows at the
// next redraw. Only a leave word or an error ends the loop; an unknown choice draws the menu
// again.
Status node_admin_menu(std::string_view node_base) {
  using namespace node_admin_detail;
  const std::string base = base_without_slashes(node_base);
  for (;;) {
    const bool english = app::ui_is_english();
    admin_title("ZUB — Node Admin");
    admin_rule();
    const std::vector<app::MenuItem> rows = {
        {"1", std::string(tr(english, "Node profile", "Профиль ноды")),
         std::string(tr(english, "no public key", "без public key"))},
        {"2", std::string(tr(english, "Emergency stop", "Аварийная остановка")),
         std::string(tr(english, "ADMIN only", "только ADMIN"))},
    };
    app::menu_render(rows, app::back_mode(english), false, 0);
    admin_rule();
    const std::string choice(codec::trim(ZUB_TRY(app::menu_select(rows, "esc"))));
    if (choice == "back" || choice == "esc" || choice == "q") return {};
    if (choice == "1") ZUB_TRY(profile_flow(english, base));
    else if (choice == "2") ZUB_TRY(stop_flow(english, base));
  }
}

}  // namespace zub::node_mgmt
