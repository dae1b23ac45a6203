/*
 * Builds, signs and submits validator transactions, and lists validators, over a node's HTTP API.
 * The join, deregister and slash commands read and check their options, ask for the recovery key
 * last, and hand a filled ValidatorTx to validator_command. That function reads the chain id and
 * account nonce from the API, signs one line of text holding the transaction's fields, and posts
 * the same values as JSON. The first failing step ends the command, so nothing is posted unless
 * everything before it worked. Join can also fill identity values that no option gave from a
 * node's identity reply.
 */
#include "validators/validators.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <limits>

#include "json/peer.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/base58.hpp"
#include "codec/text.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "codec/option_words.hpp"
#include "platform/env.hpp"
#include "platform/terminal.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"
#include "server/api_base.hpp"
#include "subnet_cli/subnet_command.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/signer.hpp"

namespace zub::validators {

namespace validators_detail {

constexpr std::string_view kDefaultNodeApi = "http://127.0.0.1:9091";
constexpr std::uint64_t kDefaultFee = 5000;

// Paths are appended with their own leading "/", so a base ending in slashes would otherwise give
// "//validators".
std::string without_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// An explicit --api goes through given_base_url, which can refuse it under the option's name; the
// default base only loses its trailing slashes.
Result<std::string> api_base(const std::vector<std::string>& words) {
  std::optional<std::string> api = arg_value_after(words, "--api");
  if (api) return secure_http::given_base_url("--api", *api);
  return without_trailing_slashes(server::public_api_base());
}

// Notices go to standard error so that they do not mix with the result, and are flushed to be
// visible before the hidden prompt waits.
void print_notice(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// An unsigned option of at most `max`; `fallback` when absent; "invalid {name}" over the cause.
Result<std::uint64_t> number_option(const std::vector<std::string>& words, std::string_view name,
                                    std::optional<std::uint64_t> fallback,
                                    std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
  std::optional<std::string> text = arg_value_after(words, name);
  // Only absence uses the fallback; a value that is present but malformed is an error. Passing no
  // fallback makes the option required, as --bond-micro and --slash-pct do.
  if (!text) {
    if (fallback) return *fallback;
    return fail("{} is required", name);
  }
  auto value = subnet_cli::parse_decimal(*text, max);
  if (!value) return fail_with(std::move(value).error(), "invalid {}", name);
  return *value;
}

// A GET whose 4xx/5xx reply is an error (with `success_only`, every reply outside 2xx); the body
// as JSON within 2 MiB.
Result<nlohmann::json> get_json(const secure_http::Client& client, const std::string& url,
                                bool success_only = false) {
  // The status is checked before the body is read, so an error page is reported by its status and
  // not as broken JSON. Without `success_only`, a reply outside both 2xx and 4xx/5xx still has its
  // body parsed.
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(client, url));
  secure_http::Response reply = ZUB_TRY(std::move(request).send());
  if (reply.status() >= 400 && reply.status() <= 599)
    return fail("{}", secure_http::status_error_text(reply.status(), reply.url()));
  if (success_only && !reply.is_success())
    return fail("unexpected reply {} from {}", secure_http::status_text(reply.status()),
                reply.url());
  return secure_http::unless_refused(secure_http::read_json_body<nlohmann::json>(reply, secure_http::kApiReplyLimit),
                                     secure_http::shown_url(url));
}

// Null covers a value that is no object, a missing key and a member that is not text. The pointer
// leads into `value`, so it is good only while that document lives unchanged.
const nlohmann::json* text_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? &*it : nullptr;
}

// The chain id becomes the first field of the signed text, so a missing or empty one stops the
// command here, before anything is signed.
Result<std::string> chain_id_from(const secure_http::Client& client, const std::string& base) {
  std::string url = base + "/chain/info";
  auto reply = get_json(client, url, true);
  if (!reply) return fail_with(std::move(reply).error(), "cannot read the chain id from {}", url);
  const nlohmann::json* id = text_member(*reply, "chain_id");
  if (id == nullptr || json::peer_value(*id).received_bytes().empty())
    return fail("cannot read the chain id from {}: the reply has no chain_id text", url);
  return json::peer_value(*id).received_bytes();
}

// Returns the reported nonce plus one: an account at 41 signs with 42. The result goes into the
// signed text, the command id and the posted body.
Result<std::uint64_t> next_nonce_from(const secure_http::Client& client, const std::string& base,
                                      const std::string& sender) {
  std::string url = base + "/account/" + sender;
  auto reply = get_json(client, url, true);
  if (!reply)
    return fail_with(std::move(reply).error(), "cannot read the account nonce from {}", url);
  // The type test turns away negative numbers, fractions and numbers written as text, so the read
  // below cannot change the value.
  if (!reply->is_object() || !reply->contains("nonce") || !(*reply)["nonce"].is_number_unsigned())
    return fail("cannot read the account nonce from {}: the reply has no non-negative nonce", url);
  std::uint64_t nonce = (*reply)["nonce"].get<std::uint64_t>();
  // Adding one to the largest 64-bit value would wrap to 0.
  if (nonce == std::numeric_limits<std::uint64_t>::max())
    return fail("cannot read the account nonce from {}: the nonce is at its limit", url);
  return nonce + 1;
}

// The identity lookup of validator-join, filling only what no option gave.
struct JoinIdentity {
  // An empty optional means that no option gave the value; fill_from_identity leaves the others as
  // they are.
  std::optional<std::string> public_key;
  std::optional<std::string> node_id;
  std::optional<std::string> node_signature;
};

Status fill_from_identity(JoinIdentity& id, const std::string& node_api) {
  std::string base = without_trailing_slashes(node_api);
  // The lambda joins client setup and request into one result, so a failure of either gets the
  // same message naming the options to pass by hand.
  auto fetched = [&]() -> Result<nlohmann::json> {
    secure_http::Client client = ZUB_TRY(secure_http::policy_http_client());
    return get_json(client, base + "/node/identity");
  }();
  if (!fetched)
    return fail_with(std::move(fetched).error(),
                     "failed to fetch validator node identity from {}; pass "
                     "--validator-public-key, --node-id and --node-signature-b58 manually",
                     base);
  const nlohmann::json& reply = *fetched;
  // Stays an empty object when the reply has no "validator_join", so every lookup in it misses and
  // the top-level name is tried.
  nlohmann::json section = nlohmann::json::object();
  if (reply.is_object() && reply.contains("validator_join")) section = reply["validator_join"];
  // Looks in the nested section first, then at the top level of the reply, where the key may have
  // another name.
  auto pick = [&](const char* inner, const char* outer) -> std::optional<std::string> {
    if (const nlohmann::json* v = text_member(section, inner)) return json::peer_value(*v).received_bytes();
    if (const nlohmann::json* v = text_member(reply, outer)) return json::peer_value(*v).received_bytes();
    return std::nullopt;
  };
  // The public key has to be settled first, because the node id below falls back to it.
  if (!id.public_key) {
    id.public_key = pick("public_key", "public_key_b58");
    if (!id.public_key) return fail("node identity does not contain validator public key");
  }
  // A reply without a node id is no error: the public key then serves as the id. A missing key or
  // signature has no such substitute and fails.
  if (!id.node_id) id.node_id = pick("node_id", "node_id").value_or(*id.public_key);
  if (!id.node_signature) {
    id.node_signature = pick("node_signature_b58", "validator_node_signature_b58");
    if (!id.node_signature) return fail("node identity does not contain validator node signature");
  }
  return {};
}

// `name` follows the option that was actually read, so the message blames the right one.
// --validator-public-key is looked at only when --node-id is absent; a malformed --node-id is an
// error, not a reason to try the other.
Result<std::string> node_id_of(const std::vector<std::string>& words) {
  std::string_view name = "--node-id";
  std::optional<std::string> node = arg_value_after(words, name);
  if (!node) {
    name = "--validator-public-key";
    node = arg_value_after(words, name);
  }
  if (!node) return fail("--node-id is required");
  if (!parse_validator_public_key(*node))
    return fail("{} must be the validator's public key (base58 of 32 bytes)", name);
  return *node;
}

}  // namespace validators_detail

std::optional<std::string> arg_value_after(const std::vector<std::string>& words,
                                           std::string_view name) {
  return cli::arg_option_value(words, name, cli::OptionRead::next_only);
}

// Only the outcome counts: the decoded bytes are dropped and callers go on using their text. The
// two messages tell a wrong length from text that is not base58.
Status parse_validator_public_key(std::string_view text) {
  const std::string_view trimmed = codec::trim(text);
  ZUB_TRY(codec::base58_decode_exact(
      trimmed, 32, {"validator public key must decode to 32 bytes", "validator public key must be base58"}));
  return {};
}

// The signature covers these exact bytes, so field order, the "|" separators and the compact JSON
// are part of the format. The order is not that of the parameters: expiry height comes right after
// the nonce. Chain "c", sender "s", nonce 42, expiry 0, type "validator_slash", fee 5000, priority
// fee 0 and id "x_42" give "c|s|42|0|validator_slash|5000|0|x_42|" and then the payload.
Result<std::string> validator_signing_message(std::string_view chain_id, std::string_view sender,
                                              std::uint64_t nonce, std::string_view tx_type,
                                              std::uint64_t fee, std::uint64_t priority_fee,
                                              std::uint64_t expiry_height,
                                              std::string_view command_id,
                                              const nlohmann::json& payload) {
  std::string payload_text;
  // An exception from the JSON writer becomes an ordinary error here, before anything is signed or
  // sent.
  try {
    payload_text = json::write_generic(payload, json::Style::compact);
  } catch (const std::exception& e) {
    return fail_with(Error(e.what()), "cannot write the validator payload as JSON");
  }
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", chain_id, sender, nonce, expiry_height, tx_type,
                     fee, priority_fee, command_id, payload_text);
}

// Refuses the options and environment variables that would carry the secret before it prompts, so
// the key is taken from the hidden prompt alone.
Result<SecretBytes> prompt_recovery_key_hidden(const std::vector<std::string>& words,
                                               RecoveryKeyLabel label) {
  for (const std::string& w : words)
    if (w == "--mnemonic")
      return fail(
          "--mnemonic via command-line argument is not allowed: secrets are visible to any "
          "process via ps/procfs. Enter the ZUB Wallet recovery key interactively when prompted.");
  for (const std::string& w : words)
    if (w == "--recovery-key" || w == "--zubwlt")
      return fail(
          "ZUB Wallet recovery key via command-line argument is not allowed: secrets are visible "
          "to any process via ps/procfs.");
  // A variable that is set ends the command instead of being ignored, so the user learns that it
  // has no effect.
  if (platform::env_var("ZUB_MNEMONIC"))
    return fail(
        "ZUB_MNEMONIC environment variable is not supported: environment variables are visible "
        "to other processes and appear in docker inspect and shell history. Enter the ZUB Wallet "
        "recovery key interactively when prompted.");
  if (platform::env_var("ZUB_WALLET_RECOVERY_KEY"))
    return fail(
        "ZUB_WALLET_RECOVERY_KEY environment variable is not supported: environment variables "
        "leak via process metadata.");
  // Read once, so that the prompt, the notices and the input error all come out in the same
  // language.
  bool english = app::ui_is_english();
  const std::string prompt = fmt::format("{}: ", english ? label.en : label.ru);
  // With nobody to answer, the refusal comes before the notice that asks.
  app::require_person_for_prompt(prompt);
  // One secret, one name: the notice and the prompt both call it the ZUB Wallet recovery key.
  validators_detail::print_notice(
      english ? "Enter your ZUB Wallet recovery key (input is hidden, will not be stored).\n"
              : "Введите ключ восстановления ZUB Wallet (ввод скрыт, не будет сохранён).\n");
  // Only blank input is asked for again. A failed read, or a key that does not parse, returns its
  // error at once.
  for (;;) {
    auto typed = app::command_prompt_secret(prompt);
    if (!typed)
      return fail_with(std::move(typed).error(), "{}", english ? "Input error" : "Ошибка ввода");
    // This view points into `typed`, so parsing has to finish within the same pass of the loop.
    std::string_view text = codec::trim(typed->text());
    if (text.empty()) {
      validators_detail::print_notice(
          english ? "The ZUB Wallet recovery key cannot be empty.\n"
                  : "Ключ восстановления ZUB Wallet не может быть пустым.\n");
      continue;
    }
    return wallet::wallet_recovery_key_parse(text);
  }
}

// A transaction the node took, named when its report does not get out: it is on its way to the chain.
constexpr secure_fs::UiText kSubmitted{
    "the {} transaction {} is submitted to {}, which answered {}",
    "транзакция {} {} отправлена в {}, который ответил {}"};

// The steps depend on each other: the signer yields the address, the address the nonce, the nonce
// the command id, and all of them the signed text. The caller must have checked the options
// already; here the payload is signed and sent as given.
Status validator_command(const ValidatorTx& tx, const SecretBytes& recovery_key, const ResultWriter& print) {
  using namespace validators_detail;
  // Done before any request, so a key that cannot make a signer fails without touching the
  // network.
  wallet::ZubSigner signer = ZUB_TRY(wallet::zub_signer_from_recovery_key(recovery_key.text()));
  secure_http::Client client = ZUB_TRY(secure_http::policy_http_client());
  std::string base = without_trailing_slashes(tx.api_base);
  std::string chain_id = ZUB_TRY(chain_id_from(client, base));
  std::uint64_t nonce = ZUB_TRY(next_nonce_from(client, base, signer.zub_address));
  // Goes into both the signed text and the body; the two must carry the same value.
  const std::uint64_t expiry_height = 0;
  // The nonce makes the id differ between submissions by one account: prefix "validator_slash_N"
  // and nonce 42 give "validator_slash_N_42".
  std::string command_id = fmt::format("{}_{}", tx.command_id_prefix, nonce);
  std::string message =
      ZUB_TRY(validator_signing_message(chain_id, signer.zub_address, nonce, tx.tx_type, tx.fee,
                                        tx.priority_fee, expiry_height, command_id, tx.payload));
  wallet::ZubSignature sig = ZUB_TRY(wallet::zub_signer_sign(signer, as_bytes(message)));

  // Repeats the signed values next to the keys and signatures. A field changed here but not in
  // validator_signing_message, or the other way round, would no longer match the signature.
  nlohmann::json body = nlohmann::json::object();
  body["chain_id"] = chain_id;
  body["command_id"] = command_id;
  body["dilithium_pubkey_hex"] = sig.dilithium_pubkey_hex;
  body["dilithium_sig_hex"] = sig.dilithium_sig_hex;
  body["expiry_height"] = expiry_height;
  body["fee"] = tx.fee;
  body["nonce"] = nonce;
  body["payload"] = tx.payload;
  body["priority_fee"] = tx.priority_fee;
  body["public_key_b58"] = signer.ed25519_pubkey_b58;
  body["sender"] = signer.zub_address;
  // The two signatures travel in different encodings: Ed25519 as base58, Dilithium as hex.
  body["signature_b58"] = codec::base58_encode(sig.ed25519_signature);
  body["tx_type"] = tx.tx_type;
  body["use_pq"] = true;

  secure_http::RequestBuilder request =
      ZUB_TRY(secure_http::policy_request(client, "POST", base + "/tx/submit"));
  std::move(request).json(body);
  auto sent = std::move(request).send();
  // Without a reply there is no status to show, so this returns before anything is printed.
  if (!sent) return fail_with(std::move(sent).error(), "submit {}", tx.tx_type);
  secure_http::Response reply = std::move(*sent);
  // An unreadable body counts as empty text, so the status line is still printed.
  std::string text =
      secure_http::read_text_body(reply, secure_http::kApiReplyLimit).value_or(std::string());
  bool said_no = false;
  // A 2xx reply can still carry a body that says no. That refusal is kept here and returned only
  // after the reply has been printed.
  const Status refused = secure_http::body_refused_if_no(text, tx.tx_type, &said_no);
  // Has to come before the print below: if that output is lost, what the node accepted has already
  // been put on record. Skipped when the status or the body says no.
  if (reply.is_success() && !said_no)
    secure_fs::say_what_stands(fmt::format(fmt::runtime(kSubmitted.now()), tx.tx_type, codec::quoted(command_id),
                                           secure_http::shown_url(base), secure_http::status_text(reply.status())));
  print(fmt::format("status: {}\n  {}\n", secure_http::status_text(reply.status()),
                    codec::peer_text(text, secure_http::kApiReplyLimit)));
  // A failing HTTP status outranks the refusal found in the body; with a 2xx status the body
  // decides the result.
  if (!reply.is_success()) return fail("{} failed", tx.tx_type);
  return refused;
}

Status validator_join_command(const std::vector<std::string>& words, const ResultWriter& print) {
  using namespace validators_detail;
  std::string api = ZUB_TRY(api_base(words));
  // Two endpoints are in play: --node-api is only asked for the identity, while the transaction
  // goes to --api or its default.
  std::optional<std::string> named_node_api = arg_value_after(words, "--node-api");
  std::string node_api = named_node_api ? ZUB_TRY(secure_http::given_base_url("--node-api", *named_node_api))
                                        : std::string(kDefaultNodeApi);
  JoinIdentity id;
  id.public_key = arg_value_after(words, "--validator-public-key");
  // --pubkey is a second name, read only when --validator-public-key is absent.
  if (!id.public_key) id.public_key = arg_value_after(words, "--pubkey");
  id.node_id = arg_value_after(words, "--node-id");
  id.node_signature = arg_value_after(words, "--node-signature-b58");
  // With all three values given by options, the node is not contacted at all.
  if (!id.public_key || !id.node_id || !id.node_signature)
    ZUB_TRY(fill_from_identity(id, node_api));
  // Comes after the lookup so that a key from the node's reply is checked just like one from an
  // option.
  ZUB_TRY(parse_validator_public_key(*id.public_key));
  std::uint64_t bond = ZUB_TRY(number_option(words, "--bond-micro", std::nullopt));
  std::string name = arg_value_after(words, "--name").value_or("zub-validator");
  std::uint64_t fee = ZUB_TRY(number_option(words, "--fee", kDefaultFee));
  std::uint64_t priority = ZUB_TRY(number_option(words, "--priority-fee", 0));
  // Asked for after all options have been parsed, so a mistyped number does not cost the user a
  // typed secret.
  SecretBytes key = ZUB_TRY(prompt_recovery_key_hidden(
      words, {"ZUB Wallet recovery key", "ключ восстановления ZUB Wallet"}));
  ValidatorTx tx;
  tx.api_base = api;
  tx.tx_type = "validator_register";
  tx.command_id_prefix = "validator_register_" + *id.public_key;
  tx.payload = {{"bond_micro", bond},           {"name", name},
                {"node_id", *id.node_id},       {"node_signature_b58", *id.node_signature},
                {"public_key", *id.public_key}, {"public_key_pq", ""}};
  tx.fee = fee;
  tx.priority_fee = priority;
  return validator_command(tx, key, print);
}

Status validator_deregister_command(const std::vector<std::string>& words, const ResultWriter& print) {
  using namespace validators_detail;
  std::string api = ZUB_TRY(api_base(words));
  std::string node = ZUB_TRY(node_id_of(words));
  std::uint64_t fee = ZUB_TRY(number_option(words, "--fee", kDefaultFee));
  std::uint64_t priority = ZUB_TRY(number_option(words, "--priority-fee", 0));
  SecretBytes key = ZUB_TRY(
      prompt_recovery_key_hidden(words, {"owner/founder ZUB Wallet recovery key",
                                         "ключ восстановления ZUB Wallet владельца/основателя"}));
  // The values are positional and must follow the member order of ValidatorTx. The payload's
  // double braces make an object of one pair; single braces would make a two-element array.
  ValidatorTx tx{
      api,     "validator_deregister", "validator_deregister_" + node, {{"node_id", node}}, fee,
      priority};
  return validator_command(tx, key, print);
}

Status validator_slash_command(const std::vector<std::string>& words, const ResultWriter& print) {
  using namespace validators_detail;
  std::string api = ZUB_TRY(api_base(words));
  std::string node = ZUB_TRY(node_id_of(words));
  std::string reason = arg_value_after(words, "--reason").value_or("operator_slash");
  // Two limits give two messages: 150 parses and gets the range error below, while 300 already
  // fails as "invalid --slash-pct". Zero is accepted.
  std::uint64_t pct = ZUB_TRY(number_option(words, "--slash-pct", std::nullopt, 255));
  if (pct > 100) return fail("--slash-pct must be in range 0..100");
  std::uint64_t fee = ZUB_TRY(number_option(words, "--fee", kDefaultFee));
  std::uint64_t priority = ZUB_TRY(number_option(words, "--priority-fee", 0));
  SecretBytes key = ZUB_TRY(prompt_recovery_key_hidden(
      words, {"founder ZUB Wallet recovery key", "ключ восстановления ZUB Wallet основателя"}));
  // Here too the order of the values has to match ValidatorTx; `fee` and `priority` are both plain
  // integers, so swapping them would compile.
  ValidatorTx tx{api,
                 "validator_slash",
                 "validator_slash_" + node,
                 {{"node_id", node}, {"reason", reason}, {"slash_pct", pct}},
                 fee,
                 priority};
  return validator_command(tx, key, print);
}

// Needs no key and signs nothing. The reply is printed as it came, without a check of its shape.
Status validators_list_command(const std::vector<std::string>& words, const ResultWriter& print) {
  using namespace validators_detail;
  secure_http::Client client = ZUB_TRY(secure_http::policy_http_client());
  nlohmann::json list = ZUB_TRY(get_json(client, ZUB_TRY(api_base(words)) + "/validators"));
  // The text comes from the remote side, so it is written with terminal escapes to keep control
  // characters in strings from acting on the screen.
  print(json::write_generic(list, json::Style::pretty, json::Escape::terminal) + "\n");
  return {};
}

}  // namespace zub::validators
