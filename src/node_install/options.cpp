/*
 * Turns the argument words into one options record and holds the URL rules that later download
 * steps apply. Parsing is a set of independent scans over the same word list, one per option, so
 * the order of options on the command line does not matter except between repeats. Each source
 * goes through check_node_source, which yields the text that release paths are appended to.
 * check_download_url then takes such a source as its base and refuses a result on another origin;
 * the two release_latest helpers choose which member of a record goes into it.
 */
#include "node_install/options.hpp"

#include <algorithm>
#include <utility>

#include "codec/text.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/url.hpp"
#include "server/api_base.hpp"
#include "platform/paths.hpp"

namespace zub::node_install {

namespace install_options_detail {

// Compares whole words at any position, so "--mint" is found but "--mint=1" is not.
bool has_word(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The value after the first occurrence of a single-valued option; absent when the option is the
// last word.
std::optional<std::string> first_value(const std::vector<std::string>& words,
                                       std::string_view option) {
  // Later repeats are ignored: "--config a --config b" gives "a".
  auto it = std::find(words.begin(), words.end(), option);
  if (it == words.end() || std::next(it) == words.end()) return std::nullopt;
  return *std::next(it);
}

// The length 44 is the 4 characters of "zub1" plus 40 hex digits. Upper-case digits are refused,
// and the size test comes first so that begin() + 4 stays inside the text.
bool reward_address_well_formed(std::string_view text) {
  if (text.size() != 44 || !text.starts_with("zub1")) return false;
  return std::all_of(text.begin() + 4, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

bool plain_http_host_allowed(const secure_http::Url& url) {
  if (!url.has_host()) return false;
  std::string host = codec::to_ascii_lower(url.host);
  // An IPv6 host may carry its brackets, so "[::1]" is reduced to "::1" before the comparison. The
  // size test also keeps front() and back() off an empty host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host == "::1" || host == "localhost" || host == "127.0.0.1" || host.ends_with(".onion");
}

bool same_origin(const secure_http::Url& a, const secure_http::Url& b) {
  return a.scheme == b.scheme && a.host_kind == b.host_kind && a.host == b.host &&
         a.port_or_default() == b.port_or_default();
}

}  // namespace install_options_detail

std::vector<std::string> collect_option_values(const std::vector<std::string>& words,
                                               std::string_view option) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != option) continue;
    // An option that ends the word list has no value and is dropped without an error.
    if (i + 1 >= words.size()) break;
    values.push_back(words[i + 1]);
    // Steps over the value just taken: in "--host --host x" the second "--host" is the value of
    // the first, and "x" is not collected.
    ++i;
  }
  return values;
}

Result<std::string> check_node_source(std::string_view value, bool allow_insecure,
                                      std::string_view given_as) {
  std::string_view trimmed = codec::trim(value);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  // Tested after the slashes are gone, so a value such as "///" counts as empty too.
  if (trimmed.empty())
    return fail("{} {}: node source must not be empty", given_as, secure_http::shown_value(value));
  // Judged as given: a line break or a tab at its end is refused, as every reader of a URL does.
  ZUB_TRY(secure_http::refuse_blank_or_control(given_as, value));
  std::string text = secure_http::with_default_scheme(trimmed);
  const secure_http::Url url = ZUB_TRY(secure_http::parse_base_url(given_as, text));
  if (url.scheme != "http" && url.scheme != "https")
    return fail("{} {}: node source must be http/https", given_as, secure_http::shown_url(codec::trim(value)));
  // Needs the parsed URL, because the host decides whether plain http is allowed; allow_insecure
  // lifts this one test and leaves the others in force.
  if (url.scheme == "http" && !allow_insecure &&
      !install_options_detail::plain_http_host_allowed(url))
    return fail("{} {}: plain-http node source rejected; use https, loopback/.onion, or --allow-insecure-source",
                given_as, secure_http::shown_url(codec::trim(value)));
  // Every release path is added to this text: its scheme in the parser's letter case, so that
  // "HTTP://h" reads as the http URL it is.
  text.replace(0, url.scheme.size(), url.scheme);
  // Apart from the scheme, this is the typed text and not the parser's serialization, so later
  // comparisons of sources are comparisons of spelling.
  return text;
}

Result<std::string> check_download_url(std::string_view source, std::string_view url) {
  secure_http::Url base = ZUB_TRY(secure_http::parse_url(source));
  // Text without a lower-case http prefix is resolved against the source: "/downloads/a" stays on
  // its host, while "//other/a" names another host and fails the origin test below.
  secure_http::Url resolved = (url.starts_with("http://") || url.starts_with("https://"))
                                  ? ZUB_TRY(secure_http::parse_url(url))
                                  : ZUB_TRY(secure_http::parse_url(url, base));
  if (resolved.scheme != "http" && resolved.scheme != "https")
    return fail("download URL must be http/https");
  // Runs on the resolved URL, so absolute and relative values are held to the same rule.
  if (!install_options_detail::same_origin(base, resolved))
    return fail("release URL origin mismatch: source={} url={}", source, resolved.href());
  return resolved.href();
}

Result<std::string> release_latest_required_url(std::string_view source, std::string_view value,
                                                std::string_view name) {
  // Refused before resolving, because an empty reference resolves to the source itself and would
  // pass the origin test.
  if (codec::is_blank(value)) return fail("release latest missing required {}", name);
  return check_download_url(source, value);
}

Result<std::string> release_latest_artifact_url(std::string_view source,
                                                const release::ReleaseLatestRecord& record) {
  // A filled artifact_url wins; if it fails its check, the error is returned and artifact_path is
  // not tried.
  if (!codec::is_blank(record.artifact_url)) return check_download_url(source, record.artifact_url);
  if (!codec::is_blank(record.artifact_path)) {
    // With leading slashes removed, "/kit/a.zip" and "kit/a.zip" both become
    // "/downloads/kit/a.zip".
    std::string_view path = record.artifact_path;
    while (path.starts_with('/')) path.remove_prefix(1);
    return check_download_url(source, "/downloads/" + std::string(path));
  }
  return fail("release latest missing artifact_url/path");
}

std::optional<std::string> url_last_segment(std::string_view url) {
  auto parsed = secure_http::parse_url(url);
  if (!parsed || parsed->opaque_path || parsed->path.empty()) return std::nullopt;
  const std::string& last = parsed->path.back();
  if (codec::is_blank(last)) return std::nullopt;
  return last;
}

Result<NodeInstallOptions> parse_node_install_options(const std::vector<std::string>& words) {
  using namespace install_options_detail;
  NodeInstallOptions options;
  const bool allow_insecure = has_word(words, "--allow-insecure-source");
  std::vector<std::pair<std::string_view, std::string>> values;
  // All --host values come before all --source values, whatever their order on the command line;
  // within one option the typed order is kept.
  for (std::string_view option : {"--host", "--source"})
    for (std::string& v : collect_option_values(words, option)) values.emplace_back(option, std::move(v));
  for (const auto& [option, value] : values) {
    std::string source = ZUB_TRY(check_node_source(value, allow_insecure, option));
    if (std::find(options.sources.begin(), options.sources.end(), source) == options.sources.end())
      options.sources.push_back(std::move(source));
  }
  // The built-in address is used when no source was given, and passes through the same check. This
  // keeps the list from ever being empty on success.
  if (options.sources.empty())
    options.sources.push_back(ZUB_TRY(check_node_source(server::public_api_base(), allow_insecure)));

  if (auto v = first_value(words, "--data-dir")) options.node_data_dir = platform::typed_path(*v);
  if (auto v = first_value(words, "--install-dir")) options.install_dir = platform::typed_path(*v);
  if (auto v = first_value(words, "--config"))
    options.config_path = platform::typed_path(*v);
  else
    options.config_path = options.install_dir / std::string(kNodeConfigName);

  if (auto v = first_value(words, "--reward-address")) {
    // The check sees the trimmed text, but the stored value keeps its surrounding blanks, so users
    // of reward_address must trim it themselves.
    if (!reward_address_well_formed(codec::trim(*v)))
      return fail("reward address must be zub1 + 40 hex chars");
    options.reward_address = std::move(v);
  }
  options.mining_token = first_value(words, "--mining-token");
  options.mint = has_word(words, "--mint");
  // Two spellings of one switch; the record does not tell which was typed.
  options.no_run = has_word(words, "--no-run") || has_word(words, "--dry-run");
  options.allow_existing_zub = has_word(words, "--allow-existing-zub");
  options.systemd = has_word(words, "--systemd");
  return options;
}

}  // namespace zub::node_install
