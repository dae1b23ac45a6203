/*
 * Turns a guard reply held as JSON into indented text: a state line, a first table of members, one
 * wallet line, a second table, the member list and last a warning. The two tables drive
 * print_lines, which looks each member up and lets value_text decide whether its JSON type fits; a
 * mismatch appends nothing. Strings from the reply reach the output through shown, and so through
 * the peer-text rule. The order of the output comes from the tables and the code, not from the
 * reply.
 */
#include "guard_client/summary.hpp"

#include <fmt/format.h>

#include "codec/text.hpp"
#include "json/peer.hpp"

namespace zub::guard_client {

namespace guard_summary_detail {

// The JSON type a row accepts. The string "5" under an integer kind prints nothing, as value_text
// converts no types.
enum class Kind { text, unsigned_int, signed_int };

struct Line {
  // The key looked up in the reply. It may differ from the label: recovery_hint is printed as
  // hint.
  const char* member;
  Kind kind;
  const char* label;        // "  {label}: {value}", or the heading line when `block` is set
  bool block = false;       // "  {label}:" then "    {value}"
  const char* after = nullptr;  // a fixed line that follows
};

// Rows printed before the wallet line, which picks among several keys and so cannot be a row
// itself.
constexpr Line kHead[] = {
    {"guard_url", Kind::text, "url"},
    {"root", Kind::text, "root"},
    {"node_url", Kind::text, "node_url"},
};

constexpr Line kTail[] = {
    {"storage_gb", Kind::unsigned_int, "storage_gb"},
    {"token_id", Kind::text, "token_id"},
    {"expires_at", Kind::signed_int, "expires_at"},
    {"fast_command", Kind::text, "install_command", true},
    {"network_profile", Kind::text, "network_profile"},
    {"subnet_id", Kind::text, "subnet_id"},
    {"members_count", Kind::unsigned_int, "members_count"},
    {"epoch_id", Kind::unsigned_int, "epoch_id"},
    {"block_height", Kind::unsigned_int, "block_height"},
    {"amv_certificate", Kind::text, "amv_certificate"},
    {"subnet_root", Kind::text, "subnet_root"},
    {"recovery_detail", Kind::text, "recovery_detail"},
    {"recovery_hint", Kind::text, "hint"},
    {"backup_path", Kind::text, "backup_path"},
    {"safer_verified_command", Kind::text, "verified_install_command", true},
    {"genesis_hash", Kind::text, "genesis_hash"},
    {"invite_token", Kind::text, "invite_token", false,
     "  (share this once \u2014 it will not be shown again)"},
    {"invite_id", Kind::text, "invite_id"},
};

// A text member of the guard's reply, as it may stand within one line.
std::string shown(const nlohmann::json& text) { return json::peer_value(text).line(); }

// The value's text when it has the line's kind.
std::optional<std::string> value_text(const nlohmann::json& value, Kind kind) {
  switch (kind) {
    case Kind::text:
      if (value.is_string()) return shown(value);
      return std::nullopt;
    case Kind::unsigned_int:
      // Tested first so that values above INT64_MAX print whole; the next test takes numbers
      // stored as signed, as long as they are not negative.
      if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
      if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return std::to_string(value.get<std::int64_t>());
      return std::nullopt;
    case Kind::signed_int:
      // is_number_integer is also true for unsigned storage, so that storage is left to the range
      // check below: 2^63 gives no text.
      if (value.is_number_integer() && !value.is_number_unsigned())
        return std::to_string(value.get<std::int64_t>());
      if (value.is_number_unsigned() &&
          value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return std::to_string(value.get<std::uint64_t>());
      return std::nullopt;
  }
  return std::nullopt;
}

void print_lines(const nlohmann::json& document, const Line* begin, const Line* end,
                 std::string& out) {
  for (const Line* line = begin; line != end; ++line) {
    auto at = document.find(line->member);
    if (at == document.end()) continue;
    auto text = value_text(*at, line->kind);
    if (!text) continue;
    if (line->block)
      out += fmt::format("  {}:\n    {}\n", line->label, *text);
    else
      out += fmt::format("  {}: {}\n", line->label, *text);
    // Reached only after the value was printed, so a reply without invite_token shows no notice
    // either.
    if (line->after) out += fmt::format("{}\n", line->after);
  }
}

// The key kind is consulted only when status is absent. A status that is present but no string
// gives "ok".
std::string state_of(const nlohmann::json& document) {
  auto at = document.find("status");
  if (at == document.end()) at = document.find("kind");
  if (at != document.end() && at->is_string()) return shown(*at);
  return "ok";
}

}  // namespace guard_summary_detail

std::string guard_text_summary(const nlohmann::json& document) {
  using namespace guard_summary_detail;
  if (!document.is_object()) return "guard: ok\n";
  std::string out = fmt::format("guard: {}\n", state_of(document));
  print_lines(document, std::begin(kHead), std::end(kHead), out);
  // The first key present decides, since the break stands outside the string test: a reward_wallet
  // that is no string prints nothing, and the other two are not tried.
  for (const char* name : {"reward_wallet", "reward_address", "address"}) {
    auto at = document.find(name);
    if (at == document.end()) continue;
    if (at->is_string()) out += fmt::format("  reward_wallet: {}\n", shown(*at));
    break;
  }
  print_lines(document, std::begin(kTail), std::end(kTail), out);
  if (auto members = document.find("members"); members != document.end() && members->is_array()) {
    out += fmt::format("  members: {}\n", members->size());
    for (const nlohmann::json& element : *members) {
      // A missing or non-string member leaves "?", a missing role leaves empty brackets. Each
      // element gets its line, so the lines match the count above.
      std::string member = "?", role;
      if (element.is_object()) {
        if (auto m = element.find("member"); m != element.end() && m->is_string())
          member = shown(*m);
        if (auto r = element.find("role"); r != element.end() && r->is_string())
          role = shown(*r);
      }
      out += fmt::format("    - {}  [{}]\n", member, role);
    }
  }
  if (auto warning = document.find("warning"); warning != document.end() && warning->is_string())
    out += fmt::format("  warning: {}\n", shown(*warning));
  return out;
}

}  // namespace zub::guard_client
