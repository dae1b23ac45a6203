/*
 * Turns JSON replies about a node, its miner, rewards, AMV state and subnet into coloured terminal
 * rows. The small readers at the top return a member only when its type fits, and pass strings
 * through codec::peer_text, which marks them as the node's words. The row builders strip those
 * marks to compare a value, and keep them when fitting it to the window, where the node's words
 * and the program's own are treated differently. The screen builders return strings, so the same
 * text can be printed or placed inside another screen.
 */
#include "node_mgmt/status_display.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/console.hpp"
#include "core/peer_marks.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "json/peer.hpp"
#include "json/writer.hpp"
#include "mining/reward.hpp"

namespace zub::node_mgmt {

namespace status_display_detail {

// The mining screens' palette.
namespace color {
inline constexpr std::string_view kGreen = "\x1b[38;2;120;220;140m";
inline constexpr std::string_view kGold = "\x1b[38;2;220;190;120m";
inline constexpr std::string_view kGrey = "\x1b[38;5;240m";
inline constexpr std::string_view kWhite = "\x1b[97m";
}  // namespace color
using nlohmann::json;

constexpr std::string_view kCyan = "\x1b[38;5;51m";  // hash rates
// A whole reply shown as JSON is longer than a field but still bounded.
constexpr std::size_t kShownJsonChars = 4096;

std::string line(std::string_view colour, std::string_view text) {
  return "  " + app::paint(colour, text) + "\n";
}
// A row that shows what the node sent: cut to the window, so it never goes on into a row of its
// own.
std::string peer_row(std::string_view colour, std::string_view lead, std::string_view text) {
  return std::string(lead) + app::paint(colour, app::row_cell(lead, text)) + "\n";
}

std::string rule() {
  return line(color::kGrey, app::rule_of("─", 29));
}

// Width is counted in terminal columns, not bytes, so Cyrillic labels line up with Latin ones:
// "Майнер: " is 14 bytes but 8 columns, and gets 14 blanks to reach 22. Text already at or over
// the width is returned unchanged.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t count = codec::text_columns(text);
  if (count < width) out.append(width - count, ' ');
  return out;
}

// Null means the member is missing or the value is not an object, so callers may pass any JSON
// value. A member holding JSON null still gives a pointer. The pointer refers into the caller's
// object and must not outlive it.
const json* member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(name));
  return it == object.end() ? nullptr : &*it;
}

// What the node or the guard sent, as the screen may show it.
std::string shown(std::string_view text) { return codec::peer_text(text); }
std::string shown_json(const json& value) {
  return codec::peer_text(json_value_text(value), kShownJsonChars);
}

// A member that is a string not blank after trimming, trimmed and made safe to show.
std::optional<std::string> text_member(const json& object, std::string_view name) {
  const json* value = member(object, name);
  if (!value || !value->is_string()) return std::nullopt;
  const codec::PeerText text = zub::json::peer_value(*value);
  // Blankness is tested on the received bytes, before marks are added, so a string of blanks
  // counts as absent and the caller's fallback applies.
  if (codec::is_blank(text.received_bytes())) return std::nullopt;
  return shown(codec::trim(text.received_bytes()));
}

// A member that is a string, made safe to show.
std::optional<std::string> string_member(const json& object, std::string_view name) {
  const json* value = member(object, name);
  if (!value || !value->is_string()) return std::nullopt;
  // Unlike text_member, this neither trims nor rejects blanks: an empty string is a found value
  // and replaces the caller's default.
  return shown(zub::json::peer_value(*value).received_bytes());
}

std::optional<bool> bool_member(const json& object, std::string_view name) {
  const json* value = member(object, name);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::uint64_t> count_member(const json& object, std::string_view name) {
  const json* value = member(object, name);
  if (!value) return std::nullopt;
  // Unsigned is tested first because a count above the signed 64-bit maximum fits only that type.
  // Negative numbers, fractions such as 3.0 and digits inside a string give no count.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

// The first member present (by name), whatever its type.
const json* first_present(const json& object, std::string_view a, std::string_view b) {
  // Presence alone decides, so a first member holding null or the wrong type still hides the
  // second. Callers must check the type themselves.
  if (const json* value = member(object, a)) return value;
  return member(object, b);
}

bool looks_bad(std::string_view shown_value) {
  // The marks have to go first, or the equality and prefix tests below would not match a word the
  // node sent.
  const std::string value = without_marks(shown_value);
  if (value == kNotYetVerified) return true;
  const std::string lower = codec::to_ascii_lower(value);
  if (lower.starts_with("not")) return true;
  // These match anywhere in the lowercased value, so "unknown (my-chain)" and "n/a (non-mainnet)"
  // both take the warning colour. The entry "not " keeps its blank so that it matches a separate
  // word inside a sentence.
  for (std::string_view word : {"no_go", "not ", "inactive", "degraded", "unknown", "n/a"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// A missing or non-numeric rate reads as "0.0 H/s"; a caller that wants to tell unknown from zero
// must test the value before calling.
std::string hash_rate_text(const json* value) {
  return fmt::format("{:.1f} H/s", value && value->is_number() ? value->get<double>() : 0.0);
}

}  // namespace status_display_detail

using namespace status_display_detail;

std::string json_value_text(const nlohmann::json& value) {
  // Indent -1 keeps the text on one line. The replace handler puts U+FFFD in place of invalid
  // UTF-8, where the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string status_truncate(std::string_view text, std::size_t n) {
  if (codec::utf8_char_count(text) <= n) return std::string(text);
  // The marks around a node's words take no character of the `n`; the short form ends the node's
  // words before its "…", which is the program's sign of the cut.
  std::size_t end = 0;
  std::size_t kept = 0;
  // Walks byte offsets but counts characters. Marks are tested before the limit, so a closing mark
  // right after the last kept character is still taken in. With n = 3, "abcdef" stops at offset 3
  // and becomes "abc…".
  while (end < text.size()) {
    if (const auto mark = mark_at(text, end)) {
      end += mark->length;
      continue;
    }
    if (kept == n) break;
    // Steps by the whole decoded character, so the cut never falls inside a multi-byte sequence.
    end += codec::decode_utf8(text, end).length;
    ++kept;
  }
  std::string out(text.substr(0, end));
  // A cut inside the node's words leaves their opening mark without its partner; closing it here
  // keeps the "…" outside them.
  if (peer_marks_open(out)) out += mark_text(Mark::peer_close);
  return out + "…";
}

std::string shorten_middle(std::string_view text) {
  const auto points = codec::utf8_code_points(text);
  // The short form is itself 10 + 3 + 6 = 19 characters, so anything shorter would not gain from
  // it. A 42-character address shrinks to 19. Text that cannot be decoded into code points is
  // returned as it came.
  if (!points || points->size() < 19) return std::string(text);
  return codec::to_utf8(std::u32string_view(*points).substr(0, 10)) + "..." +
         codec::to_utf8(std::u32string_view(*points).substr(points->size() - 6));
}

std::string value_in_row(std::string_view lead, std::string_view shown_value) {
  // The lead is passed without colour codes, since it stands for the columns already used on the
  // row.
  return codec::row_value(lead, shown_value, app::window_columns(), codec::PlainForm::marked_token_or_json);
}

std::string json_line_in_row(std::string_view lead, std::string_view line) {
  // A line of plain form is a value of the node's, shown whole as a status row shows one.
  if (codec::is_plain_json_line(without_marks(line)))
    return codec::row_value(lead, line, 0, codec::PlainForm::marked_token_or_json);
  return codec::fit_columns(line, codec::row_room(lead, app::window_columns()));
}

std::string json_reply_rows(const nlohmann::json& reply) {
  const std::string shown = zub::json::write_generic(reply, zub::json::Style::pretty, zub::json::Escape::terminal);
  std::string rows;
  // A line's leading blanks are the writer's indentation (the node's texts are quoted strings
  // escaped for a terminal), kept as they are: the peer rule, which makes a run of blanks one, is
  // for what follows them.
  for (std::size_t from = 0; from <= shown.size();) {
    // The last line has no line feed, so find gives npos and min turns it into the text's size.
    // Then from becomes size + 1 and the loop ends: "{}" makes exactly one pass.
    const std::size_t end = std::min(shown.find('\n', from), shown.size());
    const std::string_view written = std::string_view(shown).substr(from, end - from);
    // A line of blanks only has no first non-blank, so min makes the depth its full length instead
    // of npos.
    const std::size_t depth = std::min(written.find_first_not_of(' '), written.size());
    const std::string lead = "  " + std::string(depth, ' ');
    // One written line may yield several peer lines; each gets the same lead, so all of them keep
    // the indentation.
    for (const std::string& line : codec::peer_lines(written.substr(depth)))
      rows += lead + json_line_in_row(lead, line) + "\n";
    from = end + 1;
  }
  return rows;
}

std::string status_row_text(std::string_view label, std::string_view value) {
  // A label as long as its column still stands a blank apart from its value.
  const std::string cell = padded(std::string(label) + ": ", 22);
  // Must match what is printed before the value, the two blanks included, because the value's room
  // is measured from it: 24 columns for a short label, 27 for registered_miners_total, whose 23
  // letters and ": " overrun the 22-column cell.
  const std::string lead = "  " + cell;
  return "  " + app::paint(color::kWhite, cell) +
         app::paint(looks_bad(value) ? color::kGold : color::kGreen, value_in_row(lead, value)) +
         "\n";
}

std::string node_status_text(const json& status, const json* miner_reply,
                             std::string_view reward_address, std::string_view mode,
                             bool english) {
  // Two forms are kept: chain, with its marks, is what the screen shows, and chain_id, without
  // them, is what the prefixes are tested on. An id "zub-testnet-5" gives the kind "testnet"; an
  // id with no known prefix stays "unknown" and is handled as non-mainnet further down.
  const std::string chain = text_member(status, "chain_id").value_or("");
  const std::string chain_id = without_marks(chain);
  const bool mainnet = chain_id.starts_with("zub-mainnet-");
  std::string kind = "unknown";
  if (mainnet) kind = "mainnet";
  else if (chain_id.starts_with("zub-testnet-")) kind = "testnet";
  else if (chain_id.starts_with("zub-dev")) kind = "devnet";
  const std::string nyv(kNotYetVerified);
  auto tr = [english](std::string_view en, std::string_view ru) {
    return std::string(english ? en : ru);
  };

  std::string out = line(color::kGreen, "ZUB Mining Start") + rule();

  out += status_row_text(tr("Network", "Сеть"),
                         chain.empty() ? nyv : fmt::format("{} ({})", kind, chain));
  auto genesis = text_member(status, "genesis_hash");
  out += status_row_text("Genesis", genesis ? status_truncate(*genesis, 12) : nyv);
  auto node_id = text_member(status, "node_id");
  out += status_row_text("Node ID", node_id ? status_truncate(*node_id, 18) : nyv);
  // The reward address comes from the caller, not from the node's reply, which is why it bypasses
  // the peer readers. One that fails the check is not shown at all.
  if (mining::is_valid_reward_address(reward_address)) {
    // The address is the user's own: its short form whole, never broken at the window's edge.
    const std::string label = tr("Reward addr", "Кошелёк наград") + ":";
    out += "  " + app::paint(color::kWhite, padded(label, 22)) +
           app::paint(color::kGreen, app::value_rows(shorten_middle(codec::trim(reward_address)))) + "\n";
  } else {
    out += status_row_text(tr("Reward addr", "Кошелёк наград"), nyv);
  }
  out += rule();

  // All three rows start as not verified and stay so when there is no miner reply or it lacks a
  // usable member.
  std::string miner_row = nyv, kind_row = nyv, amv_row = nyv;
  if (miner_reply) {
    const json* m_ptr = member(*miner_reply, "miner");
    // The miner's data may sit under "miner" or be the reply itself.
    const json& m = m_ptr ? *m_ptr : *miner_reply;
    const json* stats = member(m, "stats");
    // The first boolean found wins, in the order registered, running, stats.registered. A
    // registered of false therefore settles the row even if running is true.
    std::optional<bool> registered = bool_member(m, "registered");
    if (!registered) registered = bool_member(m, "running");
    if (!registered && stats) registered = bool_member(*stats, "registered");
    if (registered) miner_row = *registered ? tr("registered", "зарегистрирован") : "not registered";
    auto node_kind = text_member(m, "node_kind");
    if (!node_kind && stats) node_kind = text_member(*stats, "node_kind");
    if (node_kind) kind_row = *node_kind;
    auto amv = text_member(m, "amv_status");
    if (!amv) amv = text_member(m, "amv_eligible");
    if (amv) amv_row = *amv;
  }
  out += status_row_text(tr("Miner", "Майнер"), miner_row);
  out += status_row_text("Node kind", kind_row);
  out += status_row_text("AMV eligible", amv_row);
  auto miners = count_member(status, "registered_miners_total");
  // The second name is tried when the first is missing or is not a usable count, which differs
  // from first_present, where a wrong type ends the search.
  if (!miners) miners = count_member(status, "miners_total");
  out += status_row_text("registered_miners_total", miners ? std::to_string(*miners) : nyv);
  out += rule();

  auto height = count_member(status, "height");
  out += status_row_text("Height", height ? std::to_string(*height) : nyv);
  auto difficulty = count_member(status, "difficulty_target");
  if (!difficulty) difficulty = count_member(status, "difficulty");
  out += status_row_text(tr("Difficulty", "Сложность"),
                         difficulty ? std::to_string(*difficulty) : nyv);
  const json* rate = first_present(status, "network_hashrate_hs", "network_hashrate_estimate_hps");
  // The type is tested here so that an unknown rate reads as not verified rather than as the "0.0
  // H/s" hash_rate_text would give.
  out += status_row_text(tr("Network hashrate", "Хэшрейт сети"),
                         rate && rate->is_number() ? hash_rate_text(rate) : nyv);
  out += status_row_text("Mode", mode);
  std::string randomx = nyv;
  // A backend name sent by the node outranks the plain active flag.
  if (auto backend = text_member(status, "pow_backend")) randomx = *backend;
  else if (auto active = bool_member(status, "randomx_active")) randomx = *active ? "active" : "inactive";
  out += status_row_text("RandomX", randomx);
  out += rule();

  // This row and the next follow from the chain id's prefix alone, not from a policy member of the
  // reply. Without a chain id both read as not verified.
  out += status_row_text("PQ policy", chain.empty() ? nyv
                                      : mainnet    ? "mainnet hybrid required"
                                                   : "testnet/dev");
  out += status_row_text("Downgrade", chain.empty() ? nyv
                                      : mainnet    ? "disabled (mainnet)"
                                                   : "n/a (non-mainnet)");
  std::optional<bool> binary = bool_member(status, "native_release_verified");
  if (!binary) binary = bool_member(status, "binary_launch_preflight_verified");
  // False and absent look the same on purpose of the row: only an explicit true prints "verified".
  out += status_row_text("Binary", binary ? (*binary ? "verified" : nyv) : nyv);
  std::string health = nyv;
  if (auto sync = text_member(status, "sync_status")) health = *sync;
  else if (auto can = bool_member(status, "consensus_can_finalize")) health = *can ? "synced" : "not synced";
  out += status_row_text(tr("Node health", "Здоровье ноды"), health);
  out += status_row_text("Launch gate", text_member(status, "production_gate_status").value_or(nyv));
  out += rule();
  return out;
}

void print_node_status(const json& status, const json* miner, std::string_view reward_address,
                       std::string_view mode, bool english) {
  app::out(node_status_text(status, miner, reward_address, mode, english));
  app::flush_quietly();
}

std::string miner_stats_text(const json& reply, bool english) {
  const json* m_ptr = member(reply, "miner");
  // Three shapes are accepted: {"miner":{"stats":{…}}}, the same without the "miner" level, and a
  // flat object. In the flat case m and s refer to the same object. Both refer into the reply, so
  // nothing is copied.
  const json& m = m_ptr ? *m_ptr : reply;
  const json* s_ptr = member(m, "stats");
  const json& s = s_ptr ? *s_ptr : m;
  // Looked up beside "stats", not inside it; a reply that carries only statistics starts as
  // "inactive" until a status string below replaces it.
  const bool running = bool_member(m, "running").value_or(false);

  std::string status = running ? "active" : "inactive";
  if (auto text = string_member(s, "status")) status = *text;
  const json* rate = first_present(s, "hashrate_hs", "hashrate_hps");
  const json* blocks_value = first_present(s, "blocks_found", "blocks");
  std::uint64_t blocks = 0;
  // The unsigned test must come before the signed read: a count of 2^63 or more would turn
  // negative as int64 and be dropped. Negative or non-integer values leave blocks at 0.
  if (blocks_value && blocks_value->is_number_integer() &&
      (blocks_value->is_number_unsigned() || blocks_value->get<std::int64_t>() >= 0))
    blocks = blocks_value->get<std::uint64_t>();
  const json* reward_value = first_present(s, "reward_zub_micro", "reward_micro");
  unsigned __int128 reward = 0;
  // An amount that cannot be read counts as 0, so the reward row is still printed.
  if (reward_value) reward = mining::json_micro_amount(*reward_value).value_or(0);
  const std::uint64_t uptime = count_member(s, "uptime_secs").value_or(0);
  auto node_kind = [&]() -> std::string {
    // The miner object is searched before its statistics, and the fixed word applies only when
    // neither holds a string.
    for (const json* o : {&m, &s})
      if (auto text = string_member(*o, "node_kind")) return *text;
    return "windows_local";
  }();

  auto row = [](std::string_view label, std::string_view colour, std::string_view value) {
    // Ten columns plus a blank; with the two blanks in front, values start after 13 columns.
    // "node_kind:" fills the ten exactly, so the added blank is what separates it from its value.
    const std::string lead = padded(label, 10) + " ";
    return "  " + app::paint(color::kWhite, lead) + app::paint(colour, value_in_row("  " + lead, value)) + "\n";
  };
  std::string out;
  out += row(english ? "Miner:" : "Майнер:", color::kGreen, status);
  out += row("Hashrate:", kCyan, hash_rate_text(rate));
  out += row(english ? "Blocks:" : "Блоков:", color::kGreen, std::to_string(blocks));
  out += row("Reward:", color::kGreen,
             mining::format_micro_zub(reward) + " ZUB" + (english ? " earned" : " заработано"));
  // Seconds are dropped, not rounded: 3725 gives "1h 2m". The format is picked at run time, hence
  // fmt::runtime in place of a format string checked at compile time.
  out += row("Uptime:", color::kGrey,
             fmt::format(fmt::runtime(english ? "{}h {}m" : "{}ч {}м"), uptime / 3600, (uptime % 3600) / 60));
  out += row("node_kind:", color::kGrey, node_kind);
  return out;
}

std::string mining_rewards_text(const json& reply, bool english) {
  std::string out;
  // Order matters: the first name holding a readable amount ends the search, even when it is 0,
  // and a zero prints no total. With reward_zub_micro 0 and pending_zub 5, no total row appears.
  // An unreadable amount passes the search on to the next name.
  for (std::string_view name : {"reward_zub_micro", "total_reward_micro", "total_earned", "pending_zub"}) {
    const json* value = member(reply, name);
    if (!value) continue;
    auto amount = mining::json_micro_amount(*value);
    if (!amount) continue;
    if (*amount != 0)
      out += "  " + app::paint(color::kWhite, english ? "Total" : "Всего") + ": " +
             app::paint(color::kGreen, mining::format_micro_zub(*amount) + " ZUB") + "\n";
    break;
  }
  const json* history = member(reply, "rewards");
  // Tried only when "rewards" is missing; a "rewards" of another type is kept and leads to the
  // whole-reply branch below.
  if (!history) history = member(reply, "history");
  if (history && history->is_array() && !history->empty()) {
    std::size_t shown = 0;
    for (const json& entry : *history) {
      // The counter is compared before it grows, so entries 0 to 19 are printed and the 21st stops
      // the loop.
      if (shown++ == 20) break;
      out += "  " + app::paint(color::kWhite, "- ") +
             app::paint(color::kGrey, value_in_row("  - ", shown_json(entry))) + "\n";
    }
  } else if (history && history->is_array()) {
    out += line(color::kGrey, english ? "History is empty" : "История пуста");
  } else {
    // With no history array there are no entries to list, so the reply itself is shown as one
    // bounded row of JSON.
    out += peer_row(color::kGrey, "  ", shown_json(reply));
  }
  return out;
}

std::string miner_call_status_text(const json& reply, bool english) {
  // A missing or non-boolean "ok" counts as a failure. The colour follows this flag while the
  // words come from the reply: {"ok":false,"status":"busy"} shows "busy" in the warning colour.
  const bool ok = bool_member(reply, "ok").value_or(false);
  std::string text = ok ? "ok" : "error";
  if (auto status = string_member(reply, "status")) text = *status;
  else if (auto error = string_member(reply, "error")) text = *error;
  std::string out = peer_row(ok ? color::kGreen : color::kGold, "  ", text);
  // The statistics are wrapped again under "miner" and "stats" to give miner_stats_text the shape
  // it looks for.
  if (const json* stats = member(reply, "stats"))
    out += miner_stats_text(json{{"miner", {{"stats", *stats}}}}, english);
  return out;
}

std::string amv_status_text(const json& reply, bool english) {
  // Comparing with an optional true sends a false, missing or non-boolean "ok" alike to the raw
  // JSON row.
  if (bool_member(reply, "ok") != std::optional<bool>(true))
    return peer_row(color::kGrey, "  ", shown_json(reply));
  auto tr = [english](std::string_view en, std::string_view ru) {
    return std::string(english ? en : ru);
  };
  std::string out;
  // Appends to out by reference. The rows below are added only for members that are present and
  // well typed, so an "ok" reply with none of them gives an empty string.
  auto row = [&out](const std::string& label, const std::string& value) {
    out += "  " + app::paint(color::kWhite, padded(label, 24)) +
           app::paint(color::kGrey, value_in_row("  " + padded(label, 24), value)) + "\n";
  };
  if (auto status = text_member(reply, "status")) row(tr("Status", "Статус"), *status);
  if (auto score = count_member(reply, "amv_score")) row("AMV score", std::to_string(*score));
  if (auto passed = bool_member(reply, "probation_passed"))
    row(tr("Probation passed", "Probation пройдена"),
        *passed ? tr("yes", "да") : tr("no", "нет"));
  if (auto n = count_member(reply, "epochs_recorded")) row(tr("Epochs recorded", "Эпох записано"), std::to_string(*n));
  if (auto n = count_member(reply, "consecutive_bad_epochs"))
    row(tr("Consecutive bad epochs", "Плохих эпох подряд"), std::to_string(*n));
  if (auto n = count_member(reply, "next_tick_in_blocks"))
    row(tr("Next tick in (blocks)", "След. tick через (блоков)"), std::to_string(*n));
  return out;
}

std::string subnet_status_text(const json& reply, bool english) {
  auto row = [](std::string_view label, std::string_view colour, std::string_view value) {
    const std::string lead = padded(label, 12) + " ";
    return "  " + app::paint(color::kWhite, lead) + app::paint(colour, value_in_row("  " + lead, value)) + "\n";
  };
  std::size_t members = 0;
  // The array's type decides, not its length: an empty "members" gives 0 even when "local_members"
  // has entries. If neither is an array the count stays 0.
  if (const json* m = member(reply, "members"); m && m->is_array()) members = m->size();
  else if (const json* l = member(reply, "local_members"); l && l->is_array()) members = l->size();
  std::string out;
  out += row(english ? "Status:" : "Статус:", color::kGreen,
             string_member(reply, "status").value_or("-"));
  out += row("subnet_id:", color::kGrey, string_member(reply, "subnet_id").value_or("-"));
  out += row(english ? "Members:" : "Участников:", color::kGreen, std::to_string(members));
  // Placed under "miner" so that miner_stats_text can find "stats" inside it or read it as a flat
  // object. Presence is enough here: a null miner_status still prints six rows of default values.
  if (const json* miner = member(reply, "miner_status")) {
    out += line(color::kGrey, app::rule_of("─", 29));
    out += miner_stats_text(json{{"miner", *miner}}, english);
  }
  return out;
}

}  // namespace zub::node_mgmt
