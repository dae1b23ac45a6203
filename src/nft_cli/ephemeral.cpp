// `nft ephemeral`: content tokens the node keeps for a limited time (mint, get, burn).

#include <charconv>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "codec/base64.hpp"
#include "codec/peer_cell.hpp"
#include "json/peer.hpp"
#include "codec/text.hpp"
#include "json/writer.hpp"
#include "nft_cli/commands.hpp"
#include "nft_cli/saved_file.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"
#include "platform/paths.hpp"

namespace zub::nft_cli {

namespace nft_ephemeral_detail {

constexpr std::string_view kEphemeralHelp =
    "zub_cli nft ephemeral commands:\n"
    "  mint --file <path> --mime <mime> --owner <qip> [--ttl-secs N] [--burn-on-view] "
    "[--max-views N] [--burn-at-epoch N]\n"
    "  get <token_id> --out <file>\n"
    "  burn <token_id>\n"
    "auth: use --control-token <token> or ZUB_CONTROL_TOKEN for mint/burn\n";

constexpr secure_fs::UiText kMaySpent{"the node may already have spent the token on this request",
                                      "узел мог уже израсходовать токен на этот запрос"};

// "+"? digits within T; anything else is none.
template <class T>
std::optional<T> unsigned_word(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() < '0' || t.front() > '9') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

bool is_2xx(int status) { return status >= 200 && status <= 299; }

std::string member_text(const nlohmann::json& v, const char* name) {
  if (!v.is_object()) return {};
  auto it = v.find(name);
  if (it == v.end() || !it->is_string()) return {};
  return json::peer_value(*it).line();
}

// A value the user copies (a token id, a hash): whole when it is a token of plain form, which the
// console breaks at the window's edge; else the peer's words as they are, cut there.
std::string value_text(const nlohmann::json& v, const char* name) {
  return codec::row_value("", member_text(v, name), 0);
}

std::uint64_t member_unsigned(const nlohmann::json& v, const char* name) {
  if (!v.is_object()) return 0;
  auto it = v.find(name);
  if (it == v.end() || !it->is_number_unsigned()) return 0;
  return it->get<std::uint64_t>();
}

// What an act left on the node or on the disk, named when its report does not get out. The token
// of a new NFT is its key: seen only in that report, it is never named.
constexpr secure_fs::UiText kEphemeralMinted{
    "the node at {} holds an ephemeral NFT of {} for {} until it expires (in {} s) or is burnt, whose token "
    "was to be seen only here: without it nobody can fetch or burn it",
    "узел {} хранит временный NFT из {} для {} до истечения срока (через {} с) или сжигания; его токен можно "
    "было увидеть только здесь: без него никто не сможет получить или сжечь его"};
constexpr secure_fs::UiText kBurnt{"ephemeral NFT {} is burnt on {}", "временный NFT {} сожжён на {}"};
constexpr secure_fs::UiText kFetched{"{0} bytes are saved to {1}, and the node has spent the token",
                                     "в {1} сохранено байт: {0}, и узел израсходовал токен"};

std::string compact_terminal(const nlohmann::json& v) {
  // Written as a record writes it: the peer rule decides what of it shows.
  return codec::peer_line(json::write_generic(v, json::Style::compact));
}

void print_pretty(const NftOutput& output, const nlohmann::json& v) {
  output.out(json::write_generic(v, json::Style::pretty, json::Escape::terminal) + "\n");
}

Status mint(const Words& w, bool json, const NftOutput& output, ApiSource source) {
  const auto file = nft_option(w, "--file").transform(platform::typed_path);
  if (!file) return fail("--file required");
  std::string mime = nft_option(w, "--mime")
                         .or_else([&] { return nft_option(w, "--content-type"); })
                         .value_or("application/octet-stream");
  auto owner = nft_option(w, "--owner").or_else([&] { return nft_option(w, "--qip"); });
  if (!owner) return fail("--owner <qip> required");
  const std::uint64_t ttl = unsigned_word<std::uint64_t>(nft_option(w, "--ttl-secs")).value_or(86400);
  const auto max_views = unsigned_word<std::uint32_t>(nft_option(w, "--max-views"));
  const auto burn_at = unsigned_word<std::uint64_t>(nft_option(w, "--burn-at-epoch"));
  auto bytes = secure_fs::read_file_capped(std::filesystem::path(*file), kNftMintFileLimit);
  if (!bytes) return fail_with(std::move(bytes).error(), "cannot read file {}", codec::quoted(*file));
  const std::string owner_quoted = codec::quoted(*owner);
  nlohmann::json body = {
      {"burn_at_epoch", burn_at ? nlohmann::json(*burn_at) : nlohmann::json(nullptr)},
      {"burn_on_view", nft_flag(w, "--burn-on-view")},
      {"content_b64", codec::base64_encode(*bytes)},
      {"content_type", std::move(mime)},
      {"max_views", max_views ? nlohmann::json(*max_views) : nlohmann::json(nullptr)},
      {"owner_qip", std::move(*owner)},
      {"ttl_secs", ttl},
  };
  auto reply = ZUB_TRY(nft_post_json(nft_node_url(w) + "/nft/ephemeral/mint", body,
                                     "Ephemeral NFT mint", &w, source));
  if (is_2xx(reply.status) && !secure_http::says_no(reply.value))
    secure_fs::say_what_stands(fmt::format(fmt::runtime(kEphemeralMinted.now()),
                                           secure_http::shown_url(nft_node_url(w)), codec::quoted(*file),
                                           owner_quoted, ttl));
  nft_print_ephemeral_mint(json, reply.value, output);
  if (!is_2xx(reply.status)) {
    return fail("ephemeral mint failed: HTTP {}", secure_http::status_text(reply.status));
  }
  return secure_http::refused_if_no(reply.value, "Ephemeral NFT mint");
}

Status get(const Words& w, bool json, const NftOutput& output) {
  if (w.empty()) return fail("token_id required");
  const std::string& id = w.front();
  const auto out = nft_option(w, "--out").transform(platform::typed_path);
  if (!out) return fail("--out required");
  // The node spends the token as it hands the content out: whatever can be known before asking
  // is checked first (the name taken, the folder not writable). The room can only be checked
  // once the node states the size, and by then the token may be spent: a failure from there on
  // says so, so that nobody takes it for a retry that will work.
  auto saved = SavedFile::begin(*out);
  if (!saved) return fail_with(std::move(saved).error(), "cannot write to {}", codec::quoted(*out));
  auto response = nft_send_get(nft_node_url(w) + "/nft/ephemeral/" + nft_url_component(id),
                               "Ephemeral NFT get");
  if (!response) return fail_with(std::move(response).error(), "node request failed");
  if (!response->is_success()) {
    return fail("node returned {}", secure_http::status_text(response->status()));
  }
  auto spent = [&](Error error) {
    return fail_with(Error(fmt::format("cannot write to {}", codec::quoted(*out)), std::move(error)), "{}",
                     kMaySpent.now());
  };
  if (auto room = saved->room_for(response->content_length()); !room) return spent(std::move(room).error());
  auto bytes = secure_http::read_body_limited(*response, secure_http::kDownloadLimit);
  if (!bytes) return fail_with(std::move(bytes).error(), "{}", kMaySpent.now());
  // A download never replaces a file that is already there.
  if (auto written = saved->save(*bytes); !written) return spent(std::move(written).error());
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kFetched.now()), bytes->size(), codec::quoted(*out)));
  if (json) {
    output.out(fmt::format(R"({{"bytes":{},"ok":true,"path":{},"token_id":{}}})"
                           "\n",
                           bytes->size(), compact_terminal(*out), compact_terminal(id)));
  } else {
    output.out(fmt::format("saved {} bytes to {}\n", bytes->size(), codec::filter_control_chars(*out)));
  }
  return {};
}

Status burn(const Words& w, bool json, const NftOutput& output, ApiSource source) {
  if (w.empty()) return fail("token_id required");
  const std::string& id = w.front();
  auto client = ZUB_TRY(secure_http::policy_client_builder().build());
  auto request = ZUB_TRY(secure_http::policy_request(
      client, "POST", nft_node_url(w) + "/nft/ephemeral/" + nft_url_component(id) + "/burn"));
  auto response = nft_control_token(std::move(request), w, source).send();
  if (!response) return fail_with(std::move(response).error(), "node request failed");
  auto reply = ZUB_TRY(nft_read_response(*response, "Ephemeral NFT burn"));
  const bool burnt = is_2xx(reply.status) && !secure_http::says_no(reply.value);
  if (burnt)
    secure_fs::say_what_stands(
        fmt::format(fmt::runtime(kBurnt.now()), codec::quoted(id), secure_http::shown_url(nft_node_url(w))));
  nft_print_ephemeral_burn(json, reply.value, id, burnt, output);
  if (!is_2xx(reply.status)) {
    return fail("ephemeral burn failed: HTTP {}", secure_http::status_text(reply.status));
  }
  return secure_http::refused_if_no(reply.value, "Ephemeral NFT burn");
}

}  // namespace nft_ephemeral_detail

void nft_print_ephemeral_mint(bool json, const nlohmann::json& reply, const NftOutput& output) {
  namespace d = nft_ephemeral_detail;
  if (json) return d::print_pretty(output, reply);
  const bool ok = reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean() &&
                  reply["ok"].get<bool>();
  if (!ok) {
    output.out("error: " + d::compact_terminal(reply) + "\n");
    return;
  }
  output.out(fmt::format("ok: true\ntoken_id:   {}\nexpires_at: {}\nsize:       {} bytes\n"
                         "blake3:     {}\n",
                         d::value_text(reply, "token_id"), d::member_unsigned(reply, "expires_at"),
                         d::member_unsigned(reply, "size_bytes"),
                         d::value_text(reply, "content_hash_blake3")));
}

void nft_print_ephemeral_burn(bool json, const nlohmann::json& reply, std::string_view token_id, bool burnt,
                              const NftOutput& output) {
  namespace d = nft_ephemeral_detail;
  if (json) return d::print_pretty(output, reply);
  // A reply that did not take the burn prints nothing: the command's error says what the node
  // answered, and no line may read as a burn.
  if (!burnt) return;
  const bool has_ok = reply.is_object() && reply.contains("ok");
  const bool has_burned = reply.is_object() && reply.contains("burned") && reply["burned"].is_string();
  output.out(fmt::format("ok: {}\nburned: {}\n", has_ok ? d::compact_terminal(reply["ok"]) : "null",
                         has_burned ? d::member_text(reply, "burned")
                                    : codec::filter_control_chars(token_id)));
}

Status nft_ephemeral_command(const Words& words, bool json, const NftOutput& output,
                             ApiSource source) {
  namespace d = nft_ephemeral_detail;
  const std::string_view sub = words.empty() ? std::string_view() : std::string_view(words.front());
  if (sub != "mint" && sub != "get" && sub != "burn") {
    if (json) {
      output.out(R"({"commands":["mint","get","burn"],"ok":true})"
                 "\n");
    } else {
      output.out(d::kEphemeralHelp);
    }
    return {};
  }
  const Words rest(words.begin() + 1, words.end());
  if (sub == "mint") return d::mint(rest, json, output, source);
  if (sub == "get") return d::get(rest, json, output);
  return d::burn(rest, json, output, source);
}

}  // namespace zub::nft_cli
