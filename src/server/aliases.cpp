/*
 * Keeps named servers in one JSON file and answers which of them is in use. A command that changes
 * the list loads the whole store, edits it in memory and writes it back, so an error before the
 * write leaves the file untouched. Aliases given by the caller pass check_alias before they are
 * looked up or stored. URLs are checked when added, when chosen with server_use and again in
 * active_server, because the file can be edited by hand in between. With no active alias, or one
 * that names no entry, default_server stands in.
 */
#include "server/aliases.hpp"

#include <algorithm>
#include <system_error>

#include "codec/hex.hpp"
#include "codec/option_words.hpp"
#include "codec/text.hpp"
#include "crypto/sha2.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/url.hpp"
#include "server/api_base.hpp"

namespace zub::server {
namespace {

constexpr std::size_t kMaxUrlBytes = 2048;

// Returns a copy, so the caller can change the entry without touching the store. If a hand-edited
// file repeats an alias, the first entry wins.
std::optional<ServerAlias> first_with_alias(const ServerAliasStore& store, std::string_view alias) {
  for (const auto& entry : store.servers)
    if (entry.alias == alias) return entry;
  return std::nullopt;
}

// A character that steers a terminal or is not drawn (C0 controls, the tab and line feed among
// them, C1 controls, DEL, the direction and line controls), or a byte that is not UTF-8.
bool has_control(std::string_view text) {
  // The text is accepted only if the filter hands it back unchanged; tab and line feed are looked
  // for separately.
  return text.find_first_of("\t\n") != std::string_view::npos || codec::filter_control_chars(text) != text;
}

}  // namespace

// Masking comes first, so shown_stored works on the masked text whether it then prints it plain or
// quoted.
std::string shown_stored_url(std::string_view text) { return shown_stored(secure_http::masked_url(text)); }

std::string shown_stored(std::string_view text) {
  // Plain means bytes 0x21 to 0x7E and at least one of them: a text with a space, or an empty one,
  // goes through shown_value.
  const bool plain = !text.empty() && std::ranges::all_of(text, [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  return plain ? std::string(text) : secure_http::shown_value(text);
}

Result<std::filesystem::path> server_store_path() {
  if (auto file = platform::env_text("ZUB_CLI_SERVERS_FILE")) {
    // An empty name names no file: the calls below would each read it their own way.
    if (file->empty())
      return fail("ZUB_CLI_SERVERS_FILE is empty: name the server alias file, or unset it to use "
                  "servers.json in the data folder");
    return std::filesystem::path(*file);
  }
  return secure_fs::data_dir() / "servers.json";
}

Result<ServerAliasStore> server_store_load() {
  const auto path = ZUB_TRY(server_store_path());
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (ec) return ServerAliasStore{};
  auto bytes = secure_fs::read_file_capped(path, kServerStoreCap);
  if (!bytes) return fail_with(std::move(bytes).error(), "read {}", path.string());
  // A damaged file names itself: the reader's message alone ("EOF while parsing...") does not
  // say which file to look at.
  auto store = json::read<ServerAliasStore>(as_text(*bytes));
  if (!store) return fail_with(std::move(store).error(), "read {}", path.string());
  return store;
}

Status server_store_save(const ServerAliasStore& store) {
  // The text is complete before the file is touched, and the write is atomic, so a reader meets
  // the old store or the new one, not a half-written one.
  const std::string text = json::write_pretty(store);
  return secure_fs::write_atomic_owner_only(ZUB_TRY(server_store_path()), as_bytes(text));
}

// Blanks around the alias are dropped, blanks inside it are refused: " home " becomes "home",
// while "my home" is an error. Matching is by exact bytes, so "Home" and "home" are two aliases.
Result<std::string> check_alias(std::string_view text) {
  std::string_view alias = codec::trim(text);
  if (alias.empty()) return fail("invalid alias {}: an alias is empty", secure_http::shown_value(text));
  for (char c : alias) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return fail("alias {} contains unsupported characters", secure_http::shown_value(text));
  }
  if (alias.size() > 64)  // ASCII only by now: a byte is a character
    return fail("invalid alias {}: an alias is at most 64 characters long, this one has {}",
                secure_http::shown_value(text), alias.size());
  return std::string(alias);
}

Result<std::string> validate_server_url(std::string_view name, std::string_view text) {
  // Named as the other base URLs are: where it was given, the value (its password masked), why.
  if (codec::is_blank(text))
    return fail("{} is empty: give the server's URL (https://..., or http:// to this machine)", name);
  // Counted after trimming, so blanks around the URL do not use up the limit: 2048 bytes pass,
  // 2049 are refused.
  if (codec::trim(text).size() > kMaxUrlBytes)
    return fail("{} {}: is refused: a server's URL is at most {} bytes long", name,
                secure_http::shown_url(text), kMaxUrlBytes);
  return secure_http::given_base_url(name, text);
}

Result<std::string> validate_server_url(std::string_view text) {
  return validate_server_url("server URL", text);
}

// Adds a server or replaces the one with the same alias. All arguments are checked before the
// store is loaded. The new entry is built from scratch, so a token fingerprint or label that is
// not given again is lost on replacement, and the entry moves to the end of the list.
Status server_add(std::string_view alias, std::string_view url,
                  std::optional<std::string_view> token, std::optional<std::string_view> label) {
  std::string name = ZUB_TRY(check_alias(alias));
  std::string accepted = ZUB_TRY(validate_server_url(url));
  if (label && has_control(*label))
    return fail("server label {} holds a control character", secure_http::shown_value(*label));
  ServerAliasStore store = ZUB_TRY(server_store_load());
  std::erase_if(store.servers, [&](const ServerAlias& entry) { return entry.alias == name; });

  ServerAlias entry;
  entry.alias = name;
  entry.url = std::move(accepted);
  // Only the SHA-256 of the token is kept: it can tell whether two tokens are the same but does
  // not give the token back.
  if (token) entry.token_fingerprint = "sha256:" + codec::hex_encode(crypto::sha256(as_bytes(*token)));
  if (label) {
    std::string_view trimmed = codec::trim(*label);
    // A label of blanks alone is stored as no label.
    if (!trimmed.empty()) entry.label = std::string(trimmed);
  }
  entry.added_at = platform::unix_now_secs();
  store.servers.push_back(std::move(entry));
  // The first server added becomes the active one; later additions leave the choice alone.
  if (!store.active_alias) store.active_alias = name;
  return server_store_save(store);
}

Result<ServerAlias> server_find(std::string_view alias) {
  std::string name = ZUB_TRY(check_alias(alias));
  ServerAliasStore store = ZUB_TRY(server_store_load());
  auto entry = first_with_alias(store, name);
  if (!entry) return fail("server alias {} not found", secure_http::shown_value(name));
  return *entry;
}

Status server_use(std::string_view alias) {
  std::string name = ZUB_TRY(check_alias(alias));
  ServerAliasStore store = ZUB_TRY(server_store_load());
  auto entry = first_with_alias(store, name);
  if (!entry) return fail("server alias {} not found", secure_http::shown_value(name));
  // A hand-edited file may hold what server add refuses: it is refused here as there, rather than
  // made the server every request goes to.
  if (auto accepted = validate_server_url(entry->url); !accepted)
    return fail_with(std::move(accepted).error(), "server alias {}", secure_http::shown_value(name));
  // The alias is stored, not a copy of the entry, so a later server_add under the same name
  // changes the active server too.
  store.active_alias = name;
  return server_store_save(store);
}

Status server_remove(std::string_view alias) {
  std::string name = ZUB_TRY(check_alias(alias));
  ServerAliasStore store = ZUB_TRY(server_store_load());
  // Removes every entry of that name, should a hand-edited file repeat it.
  const auto removed =
      std::erase_if(store.servers, [&](const ServerAlias& entry) { return entry.alias == name; });
  if (removed == 0) return fail("server alias {} not found", secure_http::shown_value(name));
  // The active alias must not be left pointing at a removed entry. With home and work stored and
  // home active, removing home makes work active; removing the last server clears the choice.
  if (store.active_alias == name) {
    if (store.servers.empty()) {
      store.active_alias.reset();
    } else {
      store.active_alias = store.servers.front().alias;
    }
  }
  return server_store_save(store);
}

ServerAlias default_server() {
  // The zero is added_at: the built-in entry was never added by anyone.
  return ServerAlias{"default", std::string(public_api_base()), std::nullopt, "ZUB default", 0};
}

Result<ServerAlias> active_server() {
  ServerAliasStore store = ZUB_TRY(server_store_load());
  if (store.active_alias) {
    if (auto entry = first_with_alias(store, *store.active_alias)) {
      // A bad stored URL is an error rather than a fall back to the default server, so requests do
      // not quietly go elsewhere. The entry is returned with the checked form of the URL.
      entry->url = ZUB_TRY(
          validate_server_url(fmt::format("server {} URL", secure_http::shown_value(entry->alias)), entry->url));
      return *entry;
    }
  }
  return default_server();
}

std::optional<std::string> control_token_arg(const std::vector<std::string>& words) {
  if (auto value = cli::arg_option_value(words, "--token")) {
    std::string_view trimmed = codec::trim(*value);
    // A blank --token ends the search: ZUB_CONTROL_TOKEN is not consulted then, although a missing
    // --token does lead to it.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  if (auto value = platform::env_text("ZUB_CONTROL_TOKEN")) {
    std::string_view trimmed = codec::trim(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

Result<std::string> server_event_text(bool json_flag, std::string_view kind,
                                      const nlohmann::json& fields) {
  try {
    if (json_flag) {
      nlohmann::json document = nlohmann::json::object();
      document["schema"] = 1;
      document["kind"] = kind;
      document["ok"] = true;
      // Copied after the three fixed keys, so a field named schema, kind or ok replaces the fixed
      // value. Fields that are not an object are left out of this form.
      if (fields.is_object())
        for (const auto& [key, value] : fields.items()) document[key] = value;
      return json::write_generic(document, json::Style::pretty, json::Escape::terminal) + "\n";
    }
    return fmt::format("{}: OK\n{}\n", kind,
                       json::write_generic(fields, json::Style::pretty, json::Escape::terminal));
  } catch (const std::exception& e) {
    // The message goes in as an argument, since braces in it would otherwise be read as format
    // fields.
    return fail("{}", e.what());
  }
}

}  // namespace zub::server
