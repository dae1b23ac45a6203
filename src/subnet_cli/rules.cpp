/*
 * Shows a subnet's rules and sends the operator's signed acceptance or rejection of a rule
 * version. The diff path fetches info and rules and prints them as JSON or as a text card. The
 * decision path checks the words and the token first, fetches the rules hash, has the person
 * confirm it, and only then does send_decision load the keys, sign a compact JSON payload and post
 * it with both signatures. That order keeps typing errors away from the network and the keys
 * unread until the person has agreed.
 */
#include "subnet_cli/rules.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/pq.hpp"
#include "json/peer.hpp"
#include "json/writer.hpp"
#include "codec/option_words.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/terminal.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"
#include "server/aliases.hpp"
#include "subnet_cli/requests.hpp"
#include "subnet_cli/subnet_command.hpp"

namespace zub::subnet_cli {

namespace subnet_rules_detail {

constexpr std::string_view kGreen = "\x1b[38;2;120;220;140m";
constexpr std::string_view kRed = "\x1b[38;2;220;120;120m";
constexpr std::string_view kWhite = "\x1b[97m";
constexpr std::string_view kReset = "\x1b[0m";
// Compared with std::string::size, so it counts bytes: 128 two-byte Cyrillic letters already fill
// it.
constexpr std::size_t kReasonMaxBytes = 256;

std::string rule_separator() {
  std::string line(kWhite);
  for (int i = 0; i < 49; ++i) line += "\u2501";
  return line + std::string(kReset) + "\n";
}

// Returns a pointer into `value`, which must outlive it, or null when the key is absent or `value`
// is no object. The second case is real: subnet_read_json turns a reply that is not JSON into a
// string.
const nlohmann::json* member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// A member that is a JSON string, else the default: the node's text.
codec::PeerText text_of(const nlohmann::json& value, const char* key, std::string_view fallback) {
  const nlohmann::json* m = member(value, key);
  return m != nullptr && m->is_string() ? json::peer_value(*m) : codec::PeerText(std::string(fallback));
}

std::uint64_t u64_of(const nlohmann::json& value, const char* key) {
  const nlohmann::json* m = member(value, key);
  // A negative number, a fraction or a number written as a string gives 0 just as a missing member
  // does, so 0 can also mean "not given".
  if (m != nullptr && m->is_number_unsigned()) return m->get<std::uint64_t>();
  return 0;
}

// The text with surrounding white space and every leading lower-case "0x" removed.
std::string strip_hex_text(std::string_view text) {
  std::string_view t = codec::trim(text);
  while (t.starts_with("0x")) t.remove_prefix(2);
  // The result is a new copy, so a caller that strips a secret has two strings to wipe. "0x0xab"
  // comes out as "ab".
  return std::string(t);
}

// Finds the id: the value of --subnet first, else the word after the subcommand. When there is
// neither, `missing` is set and the returned string is the usage text, so callers must test the
// flag before using the result as an id.
std::string subnet_id_of(const std::vector<std::string>& words, std::string_view usage,
                         bool& missing) {
  if (auto v = cli::arg_option_value(words, "--subnet")) return *v;
  if (words.size() >= 2) return words[1];
  missing = true;
  return std::string(usage);
}

Result<std::uint32_t> version_of(const std::vector<std::string>& words) {
  std::optional<std::string> text = cli::arg_option_value(words, "--version");
  if (!text) return fail("--version required");
  // The limit makes the cast below lossless: 4294967295 passes and 4294967296 fails in
  // parse_decimal. A leading "+" is accepted.
  auto parsed = parse_decimal(*text, 0xFFFFFFFFu);
  if (!parsed) return fail_with(std::move(parsed).error(), "version must be a number");
  return static_cast<std::uint32_t>(*parsed);
}

// The texts for the person at the terminal (a card, a question, "Cancelled."), written by the
// program's question writer: standard output holds the result alone whenever it is not a terminal.
struct Person {
  // Held by reference: the writer belongs to the caller and must outlive this object.
  const platform::QuestionWriter& writer;
  Status say(std::string_view text) const { return writer(text); }
};

// Checks for a person before the prompt is written, so a run with nobody there does not leave an
// unanswered question behind. Both the check and the write come before the read.
Result<platform::LineAnswer> ask(const Person& person, std::string_view prompt) {
  subnet_require_person_for(prompt);
  ZUB_TRY(person.say(prompt));
  return platform::read_answer_line();
}

Result<bool> confirm_yes(const Person& person, std::string_view prompt) {
  const platform::LineAnswer line = ZUB_TRY(ask(person, prompt));
  std::string answer(codec::trim(line.text));
  for (char& c : answer) c = codec::to_ascii_lower(c);
  // "y" and "Y" agree, with blanks around them ignored. Everything else, "yes" and an empty line
  // included, is a no.
  if (answer == "y") return true;
  ZUB_TRY(person.say("Cancelled.\n"));
  return false;
}

Status run_diff(const std::vector<std::string>& words, bool json, const SubnetOutput& output) {
  bool missing = false;
  std::string id = subnet_id_of(words, "usage: zub_cli subnet rules diff --subnet <id>", missing);
  if (missing) return fail("{}", id);
  nlohmann::json info = ZUB_TRY(subnet_fetch_info(id));
  // Info holds the current version and hash, rules the change log. Both requests must succeed
  // before anything is printed, so there is no half-filled output.
  auto rules = subnet_http_request("/subnet/" + subnet_path_id(id) + "/rules");
  if (!rules) return fail_with(std::move(rules).error(), "cannot fetch subnet rules for {}", codec::quoted(id));
  const codec::PeerText hash = text_of(info, "rules_hash", "none");
  std::uint64_t version = u64_of(info, "rule_version");
  const nlohmann::json* changelog = member(*rules, "changelog");
  if (json) {
    // Standard output carries the document and nothing else, so it parses as JSON.
    nlohmann::json doc = nlohmann::json::object();
    // The key is present even without a change log, as null, so the document keeps the same four
    // keys.
    doc["changelog"] = changelog != nullptr ? *changelog : nlohmann::json(nullptr);
    doc["rules_hash"] = hash.received_bytes();
    doc["subnet_id"] = id;
    doc["version"] = version;
    return print_json_pretty(output, doc);
  }

  std::string text = fmt::format("{}Subnet: {}{}\n", kGreen, id, kReset) + rule_separator();
  text += fmt::format("  Current version: {}{}{}\n", kWhite, version, kReset);
  text += fmt::format("  Rules hash:      {}{}{}\n", kGreen, hash, kReset);
  if (changelog != nullptr && changelog->is_array()) {
    if (changelog->empty()) {
      text += "  No changelog entries.\n";
    } else {
      text += "\n  Changelog:\n";
      std::size_t shown = 0;
      // Walks from the end of the array and stops after five: with 12 entries it shows indexes 11
      // down to 7. Entries are taken in the node's order and not sorted by version.
      for (auto it = changelog->rbegin(); it != changelog->rend() && shown < 5; ++it, ++shown) {
        text += fmt::format("    v{} (epoch {}) hash: {}\n", u64_of(*it, "new_rule_version"),
                            u64_of(*it, "activation_epoch"), text_of(*it, "new_rules_hash_hex", "?").line(16));
      }
    }
  }
  text += rule_separator();
  text += "  Commands:\n";
  // The version from the info reply is put into both commands, ready to be copied; it reads 0 if
  // the node gave none.
  text += fmt::format("    zub_cli subnet rules accept --subnet {} --version {}\n", id, version);
  text += fmt::format("    zub_cli subnet rules reject --subnet {} --version {} --reason \"...\"\n", id,
                      version);
  output.print(text);
  return {};
}

// What run_decision gathers from the words and send_decision signs and posts. `reason` is filled
// and sent only for a rejection; `token` goes into the request header and not into the signed
// payload.
struct Decision {
  bool accept = true;
  std::string id;
  std::uint32_t version = 0;
  std::string reason;
  std::string token;
};

// What a decision left on the server, named when its report does not get out.
constexpr secure_fs::UiText kAcceptSent{"the accept signal for rules version {} of subnet {} is sent to the server in use",
                                        "сигнал принятия правил версии {} подсети {} отправлен на используемый сервер"};
// Both languages must keep the same two placeholders in the same order, version then id, because
// one format call serves them all.
constexpr secure_fs::UiText kRejectSent{"the reject signal for rules version {} of subnet {} is sent to the server in use",
                                        "сигнал отклонения правил версии {} подсети {} отправлен на используемый сервер"};

// Signs the decision and posts it. The key, the hash and the signatures are all dealt with before
// the POST, so a failure in any of them leaves the server untouched.
Status send_decision(const Decision& d, const std::string& rules_hash, const Person& person,
                     const SubnetOutput& output) {
  crypto::Ed25519KeyPair key = ZUB_TRY(subnet_operator_signing_key());
  auto hash = codec::hex_decode(rules_hash);
  if (!hash) return fail_with(std::move(hash).error(), "rules_hash from node is not valid hex");
  // 32 bytes are 64 hex digits. The hash came from the node, so it is checked here before the
  // operator's keys sign it.
  if (hash->size() != 32)
    return fail("rules_hash from node has wrong length: {} bytes (expected 32)", hash->size());
  // nlohmann::json keeps object keys sorted, so the order of the assignments below does not change
  // the signed text. Adding, renaming or retyping a member does.
  nlohmann::json payload = nlohmann::json::object();
  if (d.accept) {
    payload["accepted_rule_version"] = d.version;
  } else {
    payload["reason"] = d.reason;
    payload["rejected_rule_version"] = d.version;
  }
  payload["fee_micro"] = 0;
  // Taken here, after the person has answered, so time spent at the prompt does not age it.
  payload["nonce"] = platform::unix_now_secs();
  nlohmann::json hash_array = nlohmann::json::array();
  // The hash is signed and sent as an array of 32 numbers, not as hex: "0aff..." starts as
  // [10,255,...].
  for (std::uint8_t b : *hash) hash_array.push_back(b);
  payload["rules_hash"] = std::move(hash_array);
  payload["sender"] = codec::base58_encode(key.public_key);
  payload["subnet_id"] = d.id;
  std::string signed_text;
  try {
    signed_text = json::write_generic(payload, json::Style::compact);
  } catch (const std::exception& e) {
    return fail_with(Error(e.what()), "serialize subnet {} payload",
                     d.accept ? "accept" : "reject");
  }
  // Both signatures cover exactly these compact bytes. The five members added to the body below
  // are outside them, so they must not be put into the payload before this point.
  OperatorSignatures sig = ZUB_TRY(subnet_operator_hybrid_sign(key, as_bytes(signed_text)));
  nlohmann::json body = std::move(payload);
  body["dilithium_pubkey_hex"] = sig.dilithium_pubkey_hex;
  body["dilithium_sig_hex"] = sig.dilithium_sig_hex;
  body["participant_signature"] = sig.participant_signature;
  body["sig_alg_id"] = "ed25519+mldsa65";
  body["sig_alg_version"] = 1;
  nlohmann::json reply = ZUB_TRY(subnet_post_json(
      d.accept ? "/subnet/rule/accept" : "/subnet/rule/reject", d.token, {}, body));
  // Placed after the POST has succeeded and before the first output, so the notice is already set
  // if one of the writes below fails. fmt::runtime is needed because the text is picked at run
  // time.
  secure_fs::say_what_stands(fmt::format(fmt::runtime(d.accept ? kAcceptSent.now() : kRejectSent.now()), d.version,
                                         codec::quoted(d.id)));
  ZUB_TRY(person.say(d.accept ? fmt::format("{}\u2713 Accept signal sent{}\n", kGreen, kReset)
                              : fmt::format("{}\u2713 Reject signal sent{}\n", kRed, kReset)));
  return print_json_pretty(output, reply);
}

// Runs accept and reject up to the signature. Missing words, a bad version, a long reason and a
// missing token all fail before the first request; the person is asked only once the info reply is
// in.
Status run_decision(const std::vector<std::string>& words, bool accept, const platform::QuestionWriter& writer,
                    const SubnetOutput& output) {
  const Person person{writer};
  Decision d;
  d.accept = accept;
  bool missing = false;
  d.id = subnet_id_of(words,
                      accept ? "usage: zub_cli subnet rules accept --subnet <id> --version <n>"
                             : "usage: zub_cli subnet rules reject --subnet <id> --version <n> "
                               "--reason \"...\"",
                      missing);
  if (missing) return fail("{}", d.id);
  d.version = ZUB_TRY(version_of(words));
  if (!accept) {
    d.reason = cli::arg_option_value(words, "--reason").value_or("no_reason");
    if (d.reason.size() > kReasonMaxBytes) return fail("reason too long (max 256 chars)");
  }
  // The GET below does not use the token. It is demanded now so that nobody confirms a decision
  // that could not be sent.
  std::optional<std::string> token = server::control_token_arg(words);
  if (!token)
    return fail("subnet rules {} requires --token or ZUB_CONTROL_TOKEN",
                accept ? "accept" : "reject");
  d.token = *token;

  nlohmann::json info = ZUB_TRY(subnet_http_request("/subnet/" + subnet_path_id(d.id) + "/info"));
  const codec::PeerText shown_hash = text_of(info, "rules_hash", "");
  const std::string& rules_hash = shown_hash.received_bytes();
  constexpr std::string_view kTypeHash = "Type first 8 chars of rules_hash to confirm: ";
  constexpr std::string_view kConfirmAccept = "Confirm accept? [y/N]: ";
  constexpr std::string_view kConfirmReject = "Confirm reject? [y/N]: ";
  // The card is for the person who answers the question after it: with nobody there the run is
  // refused before it, so that a script's standard error holds the one failure.
  subnet_require_person_for(!accept ? kConfirmReject : rules_hash.size() >= 8 ? kTypeHash : kConfirmAccept);
  if (accept) {
    ZUB_TRY(person.say(
        fmt::format("{}Accept subnet rules{}\n  Subnet:  {}\n  Version: {}\n  Hash:    {}\n", kGreen, kReset, d.id,
                    d.version, shown_hash) +
        rule_separator()));
    // Eight characters must exist to be typed. A shorter hash falls back to the y/N question, yet
    // still fails later in send_decision, which wants 32 bytes.
    if (rules_hash.size() >= 8) {
      const platform::LineAnswer line = ZUB_TRY(ask(person, kTypeHash));
      if (line.kind == platform::LineAnswer::Kind::cancelled) return fail("Accept cancelled.");
      // Blanks around the answer are ignored but case counts: for "3fa9c01b77..." the person must
      // type "3fa9c01b".
      if (codec::trim(line.text) != std::string_view(rules_hash).substr(0, 8))
        return fail("Hash mismatch. Accept cancelled.");
    } else if (!ZUB_TRY(confirm_yes(person, kConfirmAccept))) {
      // Answering no ends the run as a success, while a cancelled or mismatched hash above is a
      // failure.
      return {};
    }
  } else {
    ZUB_TRY(person.say(fmt::format("{}Reject subnet rules{}\n  Subnet:  {}\n  Version: {}\n  Reason:  {}\n", kRed,
                                   kReset, d.id, d.version, d.reason)));
    if (!ZUB_TRY(confirm_yes(person, kConfirmReject))) return {};
  }
  return send_decision(d, rules_hash, person, output);
}

}  // namespace subnet_rules_detail

// Builds the Ed25519 key pair from the seed in the environment. Each text copy is wiped as soon as
// the next form exists, and before any check that can return early.
Result<crypto::Ed25519KeyPair> subnet_operator_signing_key() {
  std::optional<std::string> text = platform::env_var("ZUB_SUBNET_OPERATOR_SIGNING_KEY_HEX");
  if (!text)
    return fail_with(Error("environment variable not found"),
                     "ZUB_SUBNET_OPERATOR_SIGNING_KEY_HEX is required for signed invite creation");
  std::string stripped = subnet_rules_detail::strip_hex_text(*text);
  secure_wipe(text->data(), text->size());
  auto seed = codec::hex_decode_secret(stripped);
  // Stands before the test of `seed`, so the text is wiped for malformed hex too.
  secure_wipe(stripped.data(), stripped.size());
  if (!seed) return fail(std::move(seed).error());
  if (seed->size() != 32) return fail("operator signing key must be 32 bytes");
  return crypto::ed25519_keypair_from_seed(seed->view());
}

// Signs one message with both algorithms and returns both signatures or a failure, not one alone.
// Both variables are read first, so a missing one is reported before any signing.
Result<OperatorSignatures> subnet_operator_hybrid_sign(const crypto::Ed25519KeyPair& key,
                                                       ByteView message) {
  std::optional<std::string> pub_text =
      platform::env_var("ZUB_SUBNET_OPERATOR_DILITHIUM_PUBKEY_HEX");
  if (!pub_text)
    return fail_with(Error("environment variable not found"),
                     "ZUB_SUBNET_OPERATOR_DILITHIUM_PUBKEY_HEX is required for mainnet subnet "
                     "rules signing");
  std::optional<std::string> secret_text =
      platform::env_var("ZUB_SUBNET_OPERATOR_DILITHIUM_SECRET_HEX");
  if (!secret_text)
    return fail_with(Error("environment variable not found"),
                     "ZUB_SUBNET_OPERATOR_DILITHIUM_SECRET_HEX is required for mainnet subnet "
                     "rules signing");
  std::string pub_hex = subnet_rules_detail::strip_hex_text(*pub_text);
  // This text is returned and sent with the signature, so it is brought to one form: "0xAB12"
  // becomes "ab12".
  for (char& c : pub_hex) c = codec::to_ascii_lower(c);
  std::string secret_hex = subnet_rules_detail::strip_hex_text(*secret_text);
  secure_wipe(secret_text->data(), secret_text->size());
  auto secret = codec::hex_decode_secret(secret_hex);
  secure_wipe(secret_hex.data(), secret_hex.size());
  if (!secret)
    return fail_with(std::move(secret).error(), "subnet ML-DSA secret key is not valid hex");
  auto pub = codec::hex_decode(pub_hex);
  if (!pub) return fail_with(std::move(pub).error(), "subnet ML-DSA public key is not valid hex");
  // The public key is passed along with the secret one, so it has to be decoded before this call.
  Bytes mldsa_sig = ZUB_TRY(crypto::mldsa_sign_checked(message, secret->view(), *pub));
  crypto::Ed25519Signature ed_sig = ZUB_TRY(crypto::ed25519_sign(key.secret_key.view(), message));
  return OperatorSignatures{codec::hex_encode(ed_sig), pub_hex, codec::hex_encode(mldsa_sig)};
}

Status subnet_rules_command(const std::vector<std::string>& words, bool json, const platform::QuestionWriter& ask,
                            const SubnetOutput& output) {
  using namespace subnet_rules_detail;
  // The list holds one word, so subnet_id_of finds no id and the person gets the usage line of
  // diff.
  if (words.empty()) return run_diff({"diff"}, json, output);
  const std::string& sub = words[0];
  if (sub == "diff") return run_diff(words, json, output);
  if (sub == "accept") return run_decision(words, true, ask, output);
  if (sub == "reject") return run_decision(words, false, ask, output);
  return fail("unknown subnet rules command: {}. try: diff | accept | reject", codec::quoted(sub));
}

}  // namespace zub::subnet_cli
