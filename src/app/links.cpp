/*
 * Derives the addresses the console uses by cutting and joining URL text, with no network request
 * made here. A chat link is reduced to its base, its origin or a relay base, and the node id can
 * be read back out of a relay base. Functions returning a Result pass on parse errors, while the
 * plain string ones fall back to a default or to their input. The log-out marker's path and
 * removal, and the connecting line, stand apart from this.
 */
#include "app/links.hpp"

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/text.hpp"
#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_http/url.hpp"
#include "server/api_base.hpp"

namespace zub::app {
namespace {

// The result is a view into the caller's text, so that text must outlive it; a text of slashes
// alone becomes empty.
std::string_view trim_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool node_id_char_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

constexpr Text kNodeChoice{
    "Another node: start the console with its link word (zub_cli "
    "'http://HOST:9091/chat/?node=node1') for wallets, chat and My node; set ZUB_NODE_URL for "
    "Mining and the vault; row 5 of the storage hub for cloud storage.",
    "Другая нода: запустите консоль со словом-ссылкой (zub_cli "
    "'http://HOST:9091/chat/?node=node1') для кошельков, чата и «Моей ноды»; задайте "
    "ZUB_NODE_URL для майнинга и хранилища (vault); строка 5 хаба хранилища для облака."};

}  // namespace

std::string_view node_choice_hint(bool english) { return kNodeChoice(english); }

std::string public_web_origin() { return std::string(trim_slashes(server::public_api_base())); }

// If the origin does not parse, it is returned whole, scheme included.
std::string public_web_host() {
  auto url = secure_http::parse_url(public_web_origin());
  if (!url) return public_web_origin();
  std::string host = url->host;
  if (url->port) host += ":" + std::to_string(*url->port);
  return host;
}

std::string chat_base_url(std::string_view url) {
  std::string_view text = trim_slashes(url);
  if (auto at = text.find("/chat"); at != std::string_view::npos) text = text.substr(0, at);
  return std::string(trim_slashes(text));
}

std::string chat_link_url(std::string_view base) {
  return std::string(trim_slashes(base)) + "/chat/?node=node1";
}

Result<std::string> url_origin(std::string_view text) {
  auto url = ZUB_TRY(secure_http::parse_url(text));
  if (url.host.empty()) return fail("missing host");
  std::string origin = url.scheme + "://" + url.host;
  if (url.port) origin += ":" + std::to_string(*url.port);
  return origin;
}

Result<std::string> node_relay_base(std::string_view chat_link) {
  auto url = ZUB_TRY(secure_http::parse_url(chat_link));
  if (url.host.empty()) return fail("missing host");
  std::string node_id = "node1";
  if (url.query) {
    std::string_view query = *url.query;
    while (!query.empty()) {
      std::size_t amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      // The last pair needs its own case: npos + 1 wraps to 0, which would keep the whole query
      // and loop for ever.
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
      std::size_t eq = pair.find('=');
      if (pair.substr(0, eq) != "node") continue;
      std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      // A later "node" pair replaces an earlier one, and one without a value leaves the id empty,
      // to be refused below. Decoding comes before the checks, so they see an escaped "/" as the
      // character itself.
      node_id = codec::percent_decode(raw, true);
    }
  }
  if (node_id.empty() || node_id.size() > 128) return fail("invalid node_id: must be 1..128 chars");
  for (char c : node_id)
    if (!node_id_char_ok(c))
      return fail("invalid node_id: only alphanumeric, dash, underscore, dot allowed");
  // Single dots pass the character check, so "a.b" is accepted and "a..b" is refused here.
  if (node_id.find("..") != std::string::npos) return fail("invalid node_id: path traversal not allowed");
  auto origin = ZUB_TRY(url_origin(chat_link));
  return origin + "/relay/node/" + node_id;
}

std::string relay_node_id(std::string_view relay_base) {
  constexpr std::string_view kMarker = "/relay/node/";
  auto at = relay_base.find(kMarker);
  if (at == std::string_view::npos) return "node1";
  std::string_view rest = relay_base.substr(at + kMarker.size());
  return std::string(rest.substr(0, rest.find('/')));
}

std::filesystem::path logout_flag_path() {
  (void)secure_fs::make_data_dir();
  return secure_fs::data_dir() / "main_profile_seed_required_after_logout.flag";
}

void logout_flag_clear() {
  std::error_code ec;
  // With the error code passed, a failed removal is ignored instead of throwing.
  std::filesystem::remove(logout_flag_path(), ec);
}

namespace {
constexpr Text kConnecting{"connecting to ", "подключение к "};
}  // namespace

void show_connecting(std::string_view node, bool english) {
  // The address is the user's own (the link word, the settings), a value shown whole.
  out(paint(color::kGrey, std::string(kConnecting(english)) + codec::filter_control_chars(node) + "…") + "\n");
  flush_quietly();
}

}  // namespace zub::app
