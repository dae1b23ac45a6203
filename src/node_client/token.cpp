/*
 * Recognises control tokens by their form and reads one from a key file. read_cli_auth_key passes
 * the trimmed content to parse_cli_auth_token, the same check that a token from the environment
 * goes through. A file that is absent or blank gives none, so a caller can try the next place,
 * while any other content that is not a token is an error.
 */
#include <cstdint>
#include <system_error>
#include <vector>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "node_client/node_client.hpp"
#include "secure_fs/capped_read.hpp"

namespace zub::node_client {
namespace {

constexpr std::string_view kTag = "zub-admin-v1";

bool is_hex64(std::string_view part) { return part.size() == 64 && codec::is_hex(part); }

// A signed 64-bit decimal ("+" or "-" allowed, no blanks, no overflow) of at least 1.
bool is_counter(std::string_view part) {
  if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
    if (part.front() == '-') return false;  // a negative number (or "-0") is never at least 1
    part.remove_prefix(1);
  }
  if (part.empty()) return false;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return false;
  }
  return value >= 1;
}

// Keeps empty parts, so "a..b" gives three parts and a doubled dot cannot pass as a shorter form.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

Status parse_cli_auth_token(std::string_view text) {
  text = codec::trim(text);
  if (is_hex64(text)) return {};
  if (text.starts_with("zub-admin-v1.")) {
    auto parts = split_dots(text);
    if (parts.size() == 3 && parts[0] == kTag && is_counter(parts[1]) && is_hex64(parts[2]))
      return {};
    // The free part cannot hold a dot, since that would make six parts: zub-admin-v1.3.7.name.<64
    // hex> splits into exactly five.
    if (parts.size() == 5 && parts[0] == kTag && is_counter(parts[1]) && is_counter(parts[2]) &&
        !codec::is_blank(parts[3]) && is_hex64(parts[4]))
      return {};
  }
  return fail("is not a control token (64 hex digits, or zub-admin-v1.<counter>.<64 hex digits>)");
}

Result<std::optional<SecretBytes>> read_cli_auth_key(const std::filesystem::path& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (ec) return std::optional<SecretBytes>();  // missing or not inspectable: no token here

  auto bytes = secure_fs::read_file_capped(path, kCliAuthKeyCap);
  if (!bytes) return fail_with(std::move(bytes).error(), "read {}", path.string());
  // The plain buffer is wiped as soon as the secret copy exists, ahead of the checks, so the early
  // returns below leave no token in it.
  SecretBytes content{ByteView(*bytes)};
  secure_wipe(*bytes);
  if (!codec::is_valid_utf8(content.text()))
    return fail_with(Error(fmt::format("read utf-8 {}", path.string())), "read {}", path.string());

  std::string_view token = codec::trim(content.text());
  if (token.empty()) return std::optional<SecretBytes>();
  ZUB_TRY_CTX(parse_cli_auth_token(token), "{}", codec::quoted(path.string()));
  // The view points into content, so the token is copied out before content goes away.
  return std::optional<SecretBytes>(SecretBytes(as_bytes(token)));
}

}  // namespace zub::node_client
