// The mining setup menu: where the mining node runs (saved in the mining profile), the token
// lookup screen and the connection test.

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "json/writer.hpp"
#include "mining/profile.hpp"
#include "node_client/node_client.hpp"
#include "node_mgmt/mining_menu.hpp"
#include "node_mgmt/mining_screen.hpp"
#include "node_mgmt/status_display.hpp"
#include "platform/env.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_http/url.hpp"
#include "server/api_base.hpp"
#include "platform/paths.hpp"

namespace zub::node_mgmt {

namespace mining_setup_detail {

using screen::tr;

// Stands in for a blank stored URL before the question and for a blank answer after it. It is
// loopback, so it fits only a node on this computer; server setup starts from the public API base
// instead.
constexpr std::string_view kDefaultNodeUrl = "http://127.0.0.1:9091";
// Serves both setups. In server mode it still points at this computer, because the SSH tunnel
// printed there listens on local port 9092. That command spells the port out itself, so a change
// here has to be made there as well.
constexpr std::string_view kDefaultAdminUrl = "http://127.0.0.1:9092";

// Trims before it tests, so an answer of blanks counts as empty: "  x  " gives "x", while "   "
// gives the fallback unchanged.
std::string or_default(std::string_view value, std::string_view fallback) {
  std::string_view trimmed = codec::trim(value);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

// Shows the current value in brackets and returns it when the answer is blank, so Enter can keep a
// value but never clear one. A kept value comes back exactly as passed in, untrimmed; a typed one
// comes back trimmed. A cancel or console error goes straight to the caller.
Result<std::string> prompt_keep_current(std::string_view label, std::string_view current) {
  std::string answer = ZUB_TRY(app::prompt_line(
      "  " + app::paint(screen::kAccent, "> ") + std::string(screen::kWhite) + std::string(label) +
      " [" + app::value_rows(current) + "]: \x1b[0m"));
  std::string_view trimmed = codec::trim(answer);
  return std::string(trimmed.empty() ? current : trimmed);
}

// The text has no line feed, so it is flushed before the wait; otherwise the user could face a
// pause with no visible reason. Esc ends the pause as Enter does, and only a failed wait is an
// error.
Status press_enter(bool english) {
  app::out(tr(english, "Press Enter...", "Нажмите Enter..."));
  app::flush_quietly();
  if (!app::wait_enter_or_esc()) return fail("cannot read from the console");
  return {};
}

// The save comes first and its error returns at once, so "Saved." appears only for a profile that
// was written.
Status saved_and_pause(bool english, const mining::MiningProfile& profile) {
  ZUB_TRY(mining::save_mining_profile(profile));
  screen::note(screen::kAccent, tr(english, "Saved.", "Сохранено."));
  return press_enter(english);
}

// Gives the bare host name for the ssh commands of the server setup. When the API base does not
// parse or has no host, the word "server" takes its place, so the commands still read as a pattern
// to fill in.
std::string server_host_text() {
  auto url = secure_http::parse_url(std::string(server::public_api_base()));
  return url && !url->host.empty() ? url->host : std::string("server");
}

// Works on a loaded copy and saves it only after both questions. A cancel at either one returns
// early and leaves the stored mode, URLs and token path as they were.
Status local_mining_setup(bool english) {
  mining::MiningProfile profile = mining::load_mining_profile();
  profile.mode = mining::MiningMode::Local;
  // The question shows what Enter keeps: the default where nothing is stored.
  if (codec::is_blank(profile.node_url)) profile.node_url = std::string(kDefaultNodeUrl);
  if (codec::is_blank(profile.admin_url)) profile.admin_url = std::string(kDefaultAdminUrl);
  screen::header(tr(english, "Local mining setup", "Настройка локального майнинга"));
  std::string node = ZUB_TRY(prompt_keep_current("Node URL", profile.node_url));
  std::string admin = ZUB_TRY(prompt_keep_current("Admin URL", profile.admin_url));
  // The current value was already filled in above, so this mostly trims: a stored URL with blanks
  // around it, kept with Enter, is saved without them.
  profile.node_url = or_default(node, kDefaultNodeUrl);
  profile.admin_url = or_default(admin, kDefaultAdminUrl);
  // Drops a path left by an earlier server setup. find_cli_auth_key tries the profile's path
  // before the zub_data folders, so an old one could otherwise hide the local node's token.
  profile.cli_auth_key_path.clear();
  app::out("\n");
  screen::note(screen::kGrey, tr(english, "cli_auth.key will be discovered from zub_data/ automatically",
                                 "cli_auth.key будет найден автоматически из zub_data/"));
  return saved_and_pause(english, profile);
}

// Asks for the node URL, then the admin URL, then the token file, printing before each of the last
// two the command the user has to run first. As in the local setup, one save at the end makes the
// change all or nothing.
Status server_mining_setup(bool english) {
  mining::MiningProfile profile = mining::load_mining_profile();
  profile.mode = mining::MiningMode::Server;
  const std::string public_base(server::public_api_base());
  // A loopback URL usually comes from the local setup and would be a wrong suggestion here, so it
  // is replaced by the public base. The test is on the text's beginning, so the port does not
  // matter; any other stored URL is kept and offered.
  if (codec::is_blank(profile.node_url) || profile.node_url.starts_with("http://127.0.0.1"))
    profile.node_url = public_base;
  if (codec::is_blank(profile.admin_url)) profile.admin_url = std::string(kDefaultAdminUrl);
  screen::header(tr(english, "Server mining setup", "Настройка серверного майнинга"));
  std::string node = ZUB_TRY(prompt_keep_current("Node Public URL", profile.node_url));
  profile.node_url = or_default(node, public_base);
  // Taken from the built-in API base, not from the node URL just typed, so the ssh lines below do
  // not follow that answer.
  const std::string host = server_host_text();
  app::out("\n");
  // The commands to copy and the URL to give are whole values: a narrow window breaks them only
  // at its edge, never at their blanks.
  screen::note(screen::kWhite, tr(english, "Admin API (9092) is reachable only through an SSH tunnel:",
                                  "Admin API (9092) доступен только через SSH tunnel:"));
  screen::note(screen::kGrey, "  " + app::value_rows(fmt::format("ssh -L 9092:127.0.0.1:9092 root@{}", host)));
  screen::note(screen::kGrey, std::string(tr(english, "  Admin URL after the tunnel: ", "  Admin URL после tunnel: ")) +
                                  app::value_rows(kDefaultAdminUrl));
  std::string admin = ZUB_TRY(prompt_keep_current("Admin URL", profile.admin_url));
  profile.admin_url = or_default(admin, kDefaultAdminUrl);
  app::out("\n");
  screen::note(screen::kWhite, tr(english, "Move the cli_auth.key token only over SSH.",
                                  "Токен cli_auth.key передавайте только через SSH."));
  screen::note(screen::kGrey,
               "  " + app::value_rows(fmt::format("ssh root@{} 'cat /opt/pq-zub/data/zub_mainnet/cli_auth.key'", host)));
  // With no path stored, Enter leaves it blank, and find_cli_auth_key then skips the profile and
  // goes on to its other places.
  std::string path = ZUB_TRY(prompt_keep_current(tr(english, "Token file path", "Путь к токену"),
                                                 profile.cli_auth_key_path));
  profile.cli_auth_key_path = platform::typed_path(codec::trim(path));
  return saved_and_pause(english, profile);
}

// Returns an error only when the final pause fails. An unreachable node leads back to the menu
// like a good reply does.
Status connection_test(bool english) {
  screen::header(tr(english, "ZUB — Connection Test", "ZUB — Тест соединения"));
  // A failed test is its result, shown here with its cause, not an error that ends the menu.
  auto config = node_client::node_client_config();
  // A configuration error is wrapped in the same result type as a request error, so the one check
  // below handles both and no request is made without a configuration.
  auto status = config ? node_client::node_get_status(*config)
                       : Result<nlohmann::json>(std::unexpected(config.error()));
  if (!status) {
    // The cause may quote the node's reply, marked as the node's: only that may be cut.
    const std::string lead(tr(english, "Node is not available: ", "Нода недоступна: "));
    screen::note(screen::kWarn, lead + app::error_text(status.error()));
    return press_enter(english);
  }
  const nlohmann::json& reply = *status;
  screen::note(screen::kAccent, tr(english, "Node is available", "Нода доступна"));
  // The reply as the node sent it, escaped for a terminal; each of its lines is one row of the
  // window, cut to the room it leaves, so a long text cannot go on in a row of its own. A line of
  // names and plain values (the node's id, its address, a hash) is whole.
  app::out(app::paint(screen::kGrey, json_reply_rows(reply)));
  return press_enter(english);
}

// Accepts upper and lower case digits. The cast matters: std::isxdigit is undefined for negative
// values, which a plain char holding a non-ASCII byte may have.
bool is_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A decimal integer of at least 1 within signed 64 bits, with an optional sign.
bool is_positive_i64(std::string_view text) {
  // A minus can never lead to a value of 1 or more, so it is refused at once. A plus is dropped:
  // "+5" is read as "5", and "+" alone becomes empty and fails the next check.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (text.front() == '-') return false;
    text.remove_prefix(1);
  }
  // The largest signed 64-bit value has 19 digits, so longer text is refused before any
  // arithmetic. Leading zeros count towards the length: 1 written with 19 zeros before it is
  // refused.
  if (text.empty() || text.size() > 19) return false;
  unsigned __int128 n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // Nineteen digits can still be too large: 9223372036854775808 passes the length check and fails
  // here. "0" fails the lower bound.
  return n >= 1 && n <= 9223372036854775807ULL;
}

// The token forms of the key file: 64 hex, or "zub-admin-v1" with three or five parts.
bool is_control_token(std::string_view text) {
  if (is_hex64(text)) return true;
  // The dot belongs to the prefix, so "zub-admin-v1" alone or "zub-admin-v12.…" is refused before
  // the split.
  if (text.size() <= 12 || !text.starts_with("zub-admin-v1.")) return false;
  std::vector<std::string_view> parts;
  // Splits at each dot and keeps empty parts, so a doubled or trailing dot changes the count or
  // leaves a part that fails its check. For "zub-admin-v1.7." followed by 64 hex digits, the dots
  // at 12 and 14 give "zub-admin-v1", "7" and the digits. The parts are views into the caller's
  // text.
  for (std::size_t start = 0;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts[0] != "zub-admin-v1") return false;
  // Three parts are the prefix, a positive number and 64 hex digits.
  if (parts.size() == 3) return is_positive_i64(parts[1]) && is_hex64(parts[2]);
  // Five parts carry two positive numbers and a non-blank text before the hex digits. That text
  // cannot hold a dot, which would make a sixth part. Any other count, four for instance, is
  // refused below.
  if (parts.size() == 5)
    return is_positive_i64(parts[1]) && is_positive_i64(parts[2]) && !codec::is_blank(parts[3]) &&
           is_hex64(parts[4]);
  return false;
}

}  // namespace mining_setup_detail

std::optional<std::string> read_key_file_capped(const std::filesystem::path& path) {
  auto text = secure_fs::read_text_capped(path, 256);
  if (!text) return std::nullopt;
  std::string_view trimmed = codec::trim(*text);
  // A file with the wrong content gives none, just like an unreadable one, so find_cli_auth_key
  // simply moves on to its next place.
  if (trimmed.empty() || !mining_setup_detail::is_control_token(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

// Looks in a fixed order and stops at the first hit: the token in the environment, the path in the
// environment, the profile's path, zub_data under the working directory, then the data directory.
// Changing the order changes which token is reported when several exist.
Status find_cli_auth_key(bool english) {
  using screen::tr;
  app::clear_screen();
  app::out(screen::title_rows("ZUB — cli_auth.key"));
  std::optional<std::string> token;
  std::string source;
  // A value of blanks counts as not set. Unlike a file's content, this text is not checked for a
  // token form.
  if (auto value = platform::env_text("ZUB_CLI_AUTH_KEY"); value && !codec::is_blank(*value)) {
    token = std::string(codec::trim(*value));
    source = "ZUB_CLI_AUTH_KEY";
  }
  std::vector<std::filesystem::path> places;
  if (auto value = platform::env_text("ZUB_CLI_AUTH_KEY_PATH"))
    places.emplace_back(std::string(codec::trim(*value)));
  const mining::MiningProfile profile = mining::load_mining_profile();
  if (!codec::is_blank(profile.cli_auth_key_path))
    places.emplace_back(std::string(codec::trim(profile.cli_auth_key_path)));
  // Relative, so it depends on the directory the program was started from; the data directory
  // after it does not.
  places.push_back(std::filesystem::path("zub_data") / "cli_auth.key");
  places.push_back(secure_fs::data_dir() / "cli_auth.key");
  for (const auto& place : places) {
    // With a token from the environment, no file is opened at all.
    if (token) break;
    if (auto found = read_key_file_capped(place)) {
      token = std::move(found);
      source = place.string();
    }
  }
  if (token) {
    app::out("  " + app::paint(screen::kWhite, "source: ") + app::paint(screen::kGrey, app::value_rows(source)) + "\n");
    // Counts code points, not bytes, so a value with multi-byte characters is not cut inside one.
    // Text that cannot be decoded falls back to its first 8 bytes. Both forms of substr stop at
    // the end of a shorter text.
    const auto points = codec::utf8_code_points(*token);
    const std::string head = points ? codec::to_utf8(std::u32string_view(*points).substr(0, 8))
                                    : token->substr(0, 8);
    app::out("  " + app::paint(screen::kWhite, "token : ") + app::paint(screen::kAccent, head + "...") +
             "\n");
    // Overwrites the token's buffer before it is released, so this has to stay after the last use
    // of the token; the part shown was copied out above.
    secure_wipe(token->data(), token->size());
  } else {
    screen::note(screen::kWarn, tr(english, "cli_auth.key not found. Start the node or set ZUB_CLI_AUTH_KEY_PATH.",
                                   "cli_auth.key не найден. Запустите ноду или укажите ZUB_CLI_AUTH_KEY_PATH."));
  }
  app::flush_quietly();
  return mining_setup_detail::press_enter(english);
}

// Loads the language and the profile again on each pass, so what a flow has just saved shows in
// the heading when the menu is redrawn.
Status mining_setup_menu() {
  using screen::tr;
  for (;;) {
    const bool english = app::ui_is_english();
    const mining::MiningProfile profile = mining::load_mining_profile();
    screen::header(tr(english, "ZUB — MINING SETUP", "ZUB — НАСТРОЙКА МАЙНИНГА"));
    const bool local = profile.mode == mining::MiningMode::Local;
    // The node the rows below call, which ZUB_NODE_URL overrides.
    const node_client::NodeUrlInUse node = node_client::node_url_in_use(profile);
    const std::string from_env(node.from_env ? tr(english, ", from ZUB_NODE_URL", ", из ZUB_NODE_URL") : "");
    // The URL is the user's own (a setting or the environment): shown whole, as the value the
    // rows below call.
    const std::string node_shown = app::value_rows(codec::own_line(codec::trim(node.text))) + from_env;
    app::out("  " + app::paint(screen::kWhite, tr(english, "Current mode", "Текущий режим")) + ": " +
             app::paint(screen::kAccent, local ? tr(english, "Local", "Локальный")
                                               : tr(english, "Server", "Серверный")) +
             app::paint(screen::kGrey, " (" + node_shown + ")") + "\n\n");
    const std::vector<app::MenuItem> rows = {
        {"1", std::string(tr(english, "Local mining", "Локальный майнинг")),
         std::string(tr(english, "node on this computer", "нода на этом компьютере"))},
        {"2", std::string(tr(english, "Server mining", "Серверный майнинг")),
         std::string(tr(english, "node on VPS / remote server", "нода на VPS / удалённом сервере"))},
        {"3", std::string(tr(english, "Show token", "Показать токен")),
         std::string(tr(english, "first 8 chars of cli_auth.key", "первые 8 символов cli_auth.key"))},
        {"4", std::string(tr(english, "Test connection", "Тест соединения")),
         std::string(tr(english, "check node availability", "проверить доступность ноды"))},
        {"0", std::string(tr(english, "Back", "Назад")),
         std::string(tr(english, "mining menu", "меню майнинга"))},
    };
    app::menu_render(rows, app::kNoBackRow, false, 0);
    app::out("\n");
    // Lowering the case lets "Back" and "ESC" match the words below.
    std::string choice = codec::to_ascii_lower(codec::trim(ZUB_TRY(app::menu_select(rows, "esc"))));
    if (choice == "0" || choice == "esc" || choice == "back" || choice.empty()) return {};
    // A cancelled question in a setup flow arrives as an error too, so it ends this menu and
    // reaches the caller instead of redrawing the rows. A choice that matches nothing redraws
    // them.
    if (choice == "1") ZUB_TRY(mining_setup_detail::local_mining_setup(english));
    else if (choice == "2") ZUB_TRY(mining_setup_detail::server_mining_setup(english));
    else if (choice == "3") ZUB_TRY(find_cli_auth_key(english));
    else if (choice == "4") ZUB_TRY(mining_setup_detail::connection_test(english));
  }
}

}  // namespace zub::node_mgmt
