/*
 * Runs the `subnet` command family: subnet_command looks at the first word and hands the rest to a
 * function that reads its options, talks to the server and prints JSON. Status and capacity are
 * worked out locally, list and info are plain GETs, and create and join post with a control token.
 * Join alone among the functions here asks the person, after fetching the subnet's info and
 * showing it as a card. The number parsing, the JSON printing and the check for a person are
 * shared with the other subnet commands.
 */
#include "subnet_cli/subnet_command.hpp"

#include <fmt/format.h>

#include "codec/text.hpp"
#include "json/peer.hpp"
#include "json/writer.hpp"
#include "codec/option_words.hpp"
#include "platform/terminal.hpp"
#include "secure_fs/ui_lang.hpp"
#include "server/aliases.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"
#include "subnet_cli/invites.hpp"
#include "subnet_cli/requests.hpp"
#include "subnet_cli/rules.hpp"

namespace zub::subnet_cli {

void subnet_require_person_for(std::string_view question) {
  // Prompts end in ": ", so the blank has to go before the colon can be found: "Confirm accept?
  // [y/N]: " is quoted as "Confirm accept? [y/N]".
  question = codec::trim(question);
  if (question.ends_with(':')) question.remove_suffix(1);
  platform::require_person(
      fmt::format("{} \"{}\"", secure_fs::UiText{"the prompt", "запрос"}.now(), question));
}

namespace subnet_command_detail {

constexpr std::string_view kGreen = "\x1b[38;2;120;220;140m";
constexpr std::string_view kWhite = "\x1b[97m";
constexpr std::string_view kAmber = "\x1b[38;2;220;190;120m";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Multiplies and stops at the largest value instead of wrapping round. The test divides rather
// than multiplies, so it cannot overflow itself, and a zero `a` is left out to avoid dividing by
// it.
std::uint64_t capped_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kU64Max / a) return kU64Max;
  return a * b;
}

std::uint64_t capped_add(std::uint64_t a, std::uint64_t b) {
  // kU64Max - a cannot go below zero, so the comparison is exact where a + b might already have
  // wrapped.
  return b > kU64Max - a ? kU64Max : a + b;
}

// The pointer leads into `words` and is good only while that vector is unchanged; null means there
// is no such word.
const std::string* word_at(const std::vector<std::string>& words, std::size_t index) {
  return index < words.size() ? &words[index] : nullptr;
}

std::optional<std::string> option(const std::vector<std::string>& words, std::string_view name) {
  return cli::arg_option_value(words, name);
}

// A member that is a JSON string, else the default: the node's text.
codec::PeerText text_member(const nlohmann::json& value, const char* key, std::string_view fallback) {
  // The value need not be an object: subnet_read_json returns a string for a 2xx reply that is not
  // JSON, and the fallback then applies.
  if (value.is_object()) {
    auto it = value.find(key);
    if (it != value.end() && it->is_string()) return json::peer_value(*it);
  }
  return codec::PeerText(std::string(fallback));
}

std::string separator() {
  std::string line(kWhite);
  for (int i = 0; i < 49; ++i) line += "\u2501";
  line += kReset;
  return line + "\n";
}

// A value of the node's shown within one row: its JSON text, escaped, and a peer's text like
// every other the node sent, so it prints through the peer rule (runs of blanks folded, what
// shows as nothing dropped, cut).
// A value in its JSON form, written as a record writes it: the peer rule, not an escape, then
// decides what of it shows, so what draws nothing is gone rather than spelled out.
codec::PeerText shown_value(const nlohmann::json& value) {
  return codec::PeerText(json::write_generic(value, json::Style::compact));
}

// The first `n` bytes of `text`, shortened to end on a whole character.
std::string_view byte_prefix(std::string_view text, std::size_t n) {
  // Past this line text[n] exists, which the loop below relies on when it looks at the byte just
  // after the cut.
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // The loop steps back while the cut would fall before a UTF-8 continuation byte. For "aéb",
  // bytes 61 C3 A9 62, and n = 2, it moves from A9 to C3 and returns "a".
  return text.substr(0, n);
}

// Reads only: the caller has already written the question, which is passed here just for the
// refusal text.
Result<platform::LineAnswer> read_answer(std::string_view question) {
  subnet_require_person_for(question);
  return platform::read_answer_line();
}

Status run_status(const SubnetOutput& output) { return print_json_pretty(output, subnet_status_json()); }

Status run_list(const SubnetOutput& output) {
  return print_json_pretty(output, ZUB_TRY(subnet_http_request("/subnet/list")));
}

Status run_info(const std::vector<std::string>& words, const SubnetOutput& output) {
  const std::string* id = word_at(words, 1);
  if (id == nullptr) return fail("usage: zub_cli subnet info <subnet_id>");
  return print_json_pretty(
      output, ZUB_TRY(subnet_http_request("/subnet/" + subnet_path_id(*id) + "/info")));
}

// Works without a request. With no options the defaults are 1 node, 0 miners and 10 GB, which give
// 100 + 0 + 10 + 30 = 140 slots.
Status run_capacity(const std::vector<std::string>& words, const SubnetOutput& output) {
  std::uint64_t nodes = ZUB_TRY(subnet_arg_u64(words, "--nodes", 1));
  std::uint64_t miners = ZUB_TRY(subnet_arg_u64(words, "--miners", 0));
  std::uint64_t storage = ZUB_TRY(subnet_arg_u64(words, "--storage-gb", 10));
  return print_json_pretty(output, subnet_capacity_json(nodes, miners, storage));
}

// What a request left on the server, named when its report does not get out.
constexpr secure_fs::UiText kCreated{"subnet {} is created on the server in use, as 'zub_cli subnet info' shows",
                                     "подсеть {} создана на используемом сервере, как показывает 'zub_cli subnet info'"};
// The translated texts must keep the single placeholder for the id, since the same format call
// fills whichever language is chosen.
constexpr secure_fs::UiText kJoined{"the server in use took the join of subnet {}, as 'zub_cli subnet info' shows",
                                    "используемый сервер принял вступление в подсеть {}, как показывает 'zub_cli subnet "
                                    "info'"};

// Checks the id and the token, fills in defaults for the rest and posts once. There is no question
// to the person, so the command also runs from a script.
Status run_create(const std::vector<std::string>& words, const SubnetOutput& output) {
  std::optional<std::string> id = option(words, "--id");
  // --name is looked at only when --id is absent; given both, --id wins.
  if (!id) id = option(words, "--name");
  if (!id) return fail("subnet create requires --id <subnet_id>");
  std::optional<std::string> token = server::control_token_arg(words);
  if (!token) return fail("subnet create requires --token or ZUB_CONTROL_TOKEN");
  std::string admin = option(words, "--admin-pubkey").value_or("cli-owner");
  std::string policy = option(words, "--policy").value_or("network_wide");
  std::string access = option(words, "--access").value_or("public");
  std::optional<std::string> x25519 = option(words, "--encryption-pubkey-x25519");
  nlohmann::json body = nlohmann::json::object();
  body["access_mode"] = access;
  // Sent as an explicit null when the option is missing, so the member is in the body either way.
  body["encryption_pubkey_x25519"] = x25519 ? nlohmann::json(*x25519) : nlohmann::json(nullptr);
  body["policy"] = policy;
  body["subnet_id"] = *id;
  // The second header is a fixed "true", not an option; subnet_status_json names it among the
  // requirements of create.
  HeaderList extra = {{"x-admin-pubkey", admin}, {"x-owner-removable-device", "true"}};
  nlohmann::json created = ZUB_TRY(subnet_post_json("/subnet/create", *token, extra, body));
  // Follows the POST directly, so the notice exists before printing the reply can go wrong.
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kCreated.now()), codec::quoted(*id)));
  return print_json_pretty(output, created);
}

// Builds the card as text and writes nothing itself. Members that are missing or not strings show
// as "unknown" or "none", so an incomplete reply still gives a full card.
std::string join_card(const std::string& id, const nlohmann::json& info) {
  std::string out = fmt::format("{}Subnet: {}{}\n", kGreen, codec::peer_line(id), kReset) + separator();
  auto line = [&](std::string_view label, std::string_view colour, const codec::PeerText& value) {
    out += fmt::format("{}{}{}{}\n", label, colour, value, kReset);
  };
  line("  Lifecycle:   ", kWhite, text_member(info, "lifecycle", "unknown"));
  line("  Access:      ", kWhite, text_member(info, "access_mode", "unknown"));
  line("  Policy:      ", kWhite, text_member(info, "policy", "unknown"));
  line("  Creator:     ", kWhite, text_member(info, "creator", "unknown"));
  line("  Rules hash:  ", kGreen, text_member(info, "rules_hash", "none"));
  // Stays null when there are no rules. An array is then shown as a list numbered from 1 and an
  // object as key and value rows; an empty array or another type gets no section.
  const nlohmann::json* rules = nullptr;
  if (info.is_object()) {
    auto it = info.find("rules");
    if (it != info.end()) rules = &*it;
  }
  if (rules != nullptr && rules->is_array() && !rules->empty()) {
    out += "\n  Rules:\n";
    std::size_t number = 1;
    for (const auto& element : *rules)
      out += fmt::format("    {}. {}\n", number++, shown_value(element));
  } else if (rules != nullptr && rules->is_object()) {
    out += "\n  Rules:\n";
    for (const auto& [key, value] : rules->items())
      out += fmt::format("    {}: {}\n", codec::PeerText(key), shown_value(value));
  }
  return out + separator();
}

// The card and the questions are for the person at the terminal: the question writer puts them
// on standard error whenever standard output (which holds the result) is not a terminal.
Status run_join(std::vector<std::string> words, const platform::QuestionWriter& say,
                const SubnetOutput& output) {
  // A switch without a value: taken out first, so that the id may follow it.
  const bool force = std::erase(words, std::string("--force")) > 0;
  // --subnet comes before the positional word. `words` is this function's own copy, so removing
  // --force leaves the caller's list alone.
  std::optional<std::string> id = option(words, "--subnet");
  if (!id) {
    // Index 1 is right only because the switch is gone: "join --force abc" has become "join abc".
    const std::string* next = word_at(words, 1);
    if (next == nullptr) return fail("usage: zub_cli subnet join --subnet <id>");
    id = *next;
  }
  // Demanded before the info request, so the person does not read and confirm a card for a join
  // that could not be posted.
  std::optional<std::string> token = server::control_token_arg(words);
  if (!token) return fail("subnet join requires --token or ZUB_CONTROL_TOKEN");
  nlohmann::json info = ZUB_TRY(subnet_fetch_info(*id));
  // A subnet without a lifecycle counts as "unknown", which is neither closed nor degraded, so the
  // join goes on.
  const std::string lifecycle = text_member(info, "lifecycle", "unknown").received_bytes();
  // Worked out before the check for a person, so that a closed subnet is reported as such even in
  // a script, where the missing person would otherwise be the error.
  const bool closed = !force && (lifecycle == "archived" || lifecycle == "suspended");
  const std::string rules_hash = text_member(info, "rules_hash", "none").received_bytes();
  // "none" is both the fallback for a missing hash and a word the node may send; the two are
  // treated alike and lead to the y/N question.
  const bool hashed = !rules_hash.empty() && rules_hash != "none";
  constexpr std::string_view kConfirmJoin = "Confirm join? [y/N]";
  constexpr std::string_view kTypeHash =
      "Type the first 8 chars of rules_hash to confirm you've read the rules";
  // The card is for the person who answers the question after it: with nobody there the run is
  // refused before it, so that a script's standard error holds the one failure.
  if (!closed) subnet_require_person_for(hashed ? kTypeHash : kConfirmJoin);
  // With nobody present only a closed subnet gets this far, and its card is left out so that the
  // failure below stands alone.
  if (!platform::terminal_nobody_present()) ZUB_TRY(say(join_card(*id, info)));

  if (closed)
    return fail(
        "Cannot join subnet {}: lifecycle is '{}'. Use --force to override (not recommended).",
        codec::quoted(*id), lifecycle);
  // Only a warning: the question still follows. Archived and suspended subnets stop above unless
  // --force was given.
  if (lifecycle == "degraded")
    ZUB_TRY(say(
        fmt::format("{}[!] WARNING: This subnet is degraded. Availability may be limited.{}\n",
                    kAmber, kReset)));

  if (!hashed) {
    ZUB_TRY(say(fmt::format("No rules hash found. {}\n", kConfirmJoin)));
    const platform::LineAnswer answer = ZUB_TRY(read_answer(kConfirmJoin));
    std::string reply(codec::trim(answer.text));
    for (char& c : reply) c = codec::to_ascii_lower(c);
    // Declining returns the outcome of this write, normally a success; cancelling or mistyping the
    // hash below is a failure.
    if (reply != "y") return say("Cancelled.\n");
  } else {
    ZUB_TRY(say(fmt::format("{}: ", kTypeHash)));
    const platform::LineAnswer answer = ZUB_TRY(read_answer(kTypeHash));
    if (answer.kind == platform::LineAnswer::Kind::cancelled) return fail("Join cancelled.");
    // Compared exactly apart from blanks around the answer. A hash of fewer than 8 bytes has to be
    // typed whole: "abc" asks for "abc".
    if (codec::trim(answer.text) != byte_prefix(rules_hash, 8))
      return fail("Rules hash mismatch. Join cancelled.");
  }
  // The double braces matter: nlohmann::json reads a list of string-led pairs as an object, here
  // {"subnet_id": id}.
  nlohmann::json body = {{"subnet_id", *id}};
  nlohmann::json joined = ZUB_TRY(subnet_post_json("/subnet/join", *token, {}, body));
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kJoined.now()), codec::quoted(*id)));
  return print_json_pretty(output, joined);
}

}  // namespace subnet_command_detail

// Parses digits after at most one "+", with no blanks, sign or other base allowed. `max` must be
// at least 9, or max - d below could wrap.
Result<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return fail("invalid digit found in string");
  std::uint64_t value = 0;
  // All characters are checked before any is added up, so a long text with a letter at its end is
  // called invalid and not too large.
  for (char c : text)
    if (c < '0' || c > '9') return fail("invalid digit found in string");
  for (char c : text) {
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value` cannot overflow. With max 4294967295 and value
    // 429496729, a last digit 5 gives the limit (4294967290 / 10 = 429496729) and passes; a 6
    // lowers it to 429496728 and fails.
    if (value > (max - d) / 10) return fail("number too large to fit in target type");
    value = value * 10 + d;
  }
  return value;
}

namespace {

// The option's value as a whole number up to `max`; a failure names the option, and a negative
// number is a value out of range, not a malformed one.
Result<std::uint64_t> option_number(const std::vector<std::string>& words, std::string_view name,
                                    std::uint64_t fallback, std::uint64_t max) {
  std::optional<std::string> value = cli::arg_option_value(words, name);
  if (!value) return fallback;
  Result<std::uint64_t> parsed = parse_decimal(*value, max);
  if (parsed) return parsed;
  // parse_decimal rejects the minus sign as a bad digit, so "-5" is recognised here and reported
  // with the allowed range. A lone "-" or "-5x" keeps the parser's own error.
  const std::string_view text = *value;
  if (text.size() > 1 && text.front() == '-' &&
      text.find_first_not_of("0123456789", 1) == std::string_view::npos)
    return fail("invalid {}: {} is out of range (0..={})", name, text, max);
  return fail(Error(fmt::format("{} {}", name, codec::quoted(text)), std::move(parsed).error()));
}

}  // namespace

// An absent option gives `fallback`; a present but malformed one is a failure and does not fall
// back.
Result<std::uint64_t> subnet_arg_u64(const std::vector<std::string>& words, std::string_view name,
                                     std::uint64_t fallback) {
  return option_number(words, name, fallback, std::numeric_limits<std::uint64_t>::max());
}

Result<std::uint32_t> subnet_arg_u32(const std::vector<std::string>& words, std::string_view name,
                                     std::uint32_t fallback) {
  // option_number has already refused anything above the 32-bit limit, so the cast loses nothing.
  return static_cast<std::uint32_t>(
      ZUB_TRY(option_number(words, name, fallback, std::numeric_limits<std::uint32_t>::max())));
}

// Uses the terminal escape mode, unlike the compact text that is signed in the rules command, so
// the two forms must not be swapped.
std::string pretty_json(const nlohmann::json& value) {
  return json::write_generic(value, json::Style::pretty, json::Escape::terminal) + "\n";
}

Status print_json_pretty(const SubnetOutput& output, const nlohmann::json& value) {
  output.print(pretty_json(value));
  return {};
}

// A fixed document, made without a request: it describes what the commands expect and says nothing
// about the server's condition.
nlohmann::json subnet_status_json() {
  nlohmann::json doc = nlohmann::json::object();
  // A list of plain strings becomes a JSON array.
  doc["create_requires"] = {"active mining", "public storage >= 10GB",
                            "x-owner-removable-device=true"};
  doc["kind"] = "zub_subnet_cli_status";
  doc["lifecycle"] = {"active", "degraded", "suspended", "archived"};
  doc["ok"] = true;
  doc["schema"] = 1;
  return doc;
}

// Computes slots with capped sums. For 2 nodes, 1 miner and 25 GB: 200 public, 50 miner, 20
// storage and 60 invite slots, 330 in total.
nlohmann::json subnet_capacity_json(std::uint64_t nodes, std::uint64_t miners,
                                    std::uint64_t storage_gb) {
  using namespace subnet_command_detail;
  std::uint64_t public_slots = capped_mul(nodes, 100);
  std::uint64_t miner_slots = capped_mul(miners, 50);
  // Only full 10 GB chunks count, because the division drops the rest: 25 GB is 2 chunks and 9 GB
  // is none.
  std::uint64_t chunks = storage_gb / 10;
  std::uint64_t storage_slots = chunks * 10;
  // 3000 / 10000 is 30 percent, multiplied first so that small numbers do not round to zero. For a
  // huge node count the product is capped before the division.
  std::uint64_t invite_slots = capped_mul(public_slots, 3000) / 10000;
  std::uint64_t total =
      capped_add(capped_add(capped_add(public_slots, miner_slots), storage_slots), invite_slots);
  nlohmann::json doc = nlohmann::json::object();
  doc["epoch_secs"] = std::uint64_t{3600};
  doc["invite_slots"] = invite_slots;
  doc["miner_count"] = miners;
  doc["miner_slots"] = miner_slots;
  doc["node_count"] = nodes;
  doc["public_slots"] = public_slots;
  doc["storage_chunks_10gb"] = chunks;
  doc["storage_gb"] = storage_gb;
  doc["storage_slots"] = storage_slots;
  doc["total_slots"] = total;
  return doc;
}

// `json` reaches only the rules command, as the functions in this file print JSON in any case.
Status subnet_command(const std::vector<std::string>& words, bool json, const platform::QuestionWriter& ask,
                      const SubnetOutput& output) {
  using namespace subnet_command_detail;
  // The empty test must come first: words[0] does not exist in an empty list.
  if (words.empty() || words[0] == "status") return run_status(output);
  const std::string& first = words[0];
  if (first == "list") return run_list(output);
  if (first == "info") return run_info(words, output);
  if (first == "create") return run_create(words, output);
  if (first == "join") return run_join(words, ask, output);
  if (first == "capacity") return run_capacity(words, output);
  // The first word is dropped, so the rules command finds its own subcommand at index 0 and a
  // positional id at index 1. Bare "rules" passes an empty list.
  if (first == "rules")
    return subnet_rules_command(std::vector<std::string>(words.begin() + 1, words.end()), json, ask,
                                output);
  if (first == "invite")
    return subnet_invite_command(std::vector<std::string>(words.begin() + 1, words.end()), output);
  return fail("unknown subnet command: {}", codec::quoted(first));
}

}  // namespace zub::subnet_cli
