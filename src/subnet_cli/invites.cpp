/*
 * Creates, lists and revokes signed subnet invites held in one local JSON file. Creating and
 * revoking load the whole store, change it in memory, save it and only then print, so a result
 * that is shown is already on disk. The signature covers a chosen set of members, built by a
 * single function; the usage count and the revoked mark stay outside it, so they can change
 * without spoiling it.
 */
#include "subnet_cli/invites.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "codec/text.hpp"
#include "json/writer.hpp"
#include "codec/option_words.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "subnet_cli/rules.hpp"
#include "subnet_cli/subnet_command.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"

namespace zub::subnet_cli {

namespace subnet_invites_detail {

// The error texts in subnet_invite_create spell out this limit and the next one as digits, so they
// must be changed along with the values.
constexpr std::uint32_t kMaxLimit = 100;
// Seven days in seconds: 7 * 86400.
constexpr std::uint64_t kMaxTtl = 604800;

Status check_member(std::string_view name, std::string_view value) {
  std::string_view t = codec::trim(value);
  // The length counts bytes after trimming: 3 to 128 pass. The loop below admits ASCII only, so a
  // letter outside it fails there.
  if (t.size() < 3 || t.size() > 128) return fail("invalid {}", name);
  for (char c : t) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) return fail("{} contains unsupported characters", name);
  }
  return {};
}

// The texts are formatted at run time with the quoted id as their one argument. A second
// placeholder in either language would compile and fail only when the message is made.
constexpr secure_fs::UiText kInviteSaved{
    "invite {} is saved, as 'zub_cli subnet invite list' shows",
    "приглашение {} сохранено, как показывает 'zub_cli subnet invite list'"};

constexpr secure_fs::UiText kInviteRevoked{
    "invite {} is revoked, as 'zub_cli subnet invite list' shows",
    "приглашение {} отозвано, как показывает 'zub_cli subnet invite list'"};

// The record as a generic value, so it prints with its members in ascending key order.
Result<nlohmann::json> generic(const LocalInvite& invite) {
  // Goes through the record's own JSON text, so the members printed are the ones the Record
  // declares, with no second list to maintain.
  return json::read<nlohmann::json>(std::string_view(json::write_compact(invite)));
}

Status run_create(const std::vector<std::string>& words, const SubnetOutput& output) {
  std::optional<std::string> subnet = cli::arg_option_value(words, "--subnet");
  if (!subnet) {
    // Without the option the word after "create" is the id: "create home" stands for "create
    // --subnet home". words[0] is the command itself, so two words are needed.
    if (words.size() < 2) return fail("usage: zub_cli subnet invite create --subnet <id>");
    subnet = words[1];
  }
  std::string node = cli::arg_option_value(words, "--issuer-node").value_or("node-cli");
  std::string issuer = cli::arg_option_value(words, "--issuer").value_or("zub-cli-owner");
  std::uint32_t limit = ZUB_TRY(subnet_arg_u32(words, "--limit", 1));
  // By default an invite has a limit of 1 and lasts one day, 86400 seconds.
  std::uint64_t ttl = ZUB_TRY(subnet_arg_u64(words, "--ttl", 86400));
  // Made and signed before the store is loaded, so refused values or a missing key end the command
  // with the file untouched.
  LocalInvite invite = ZUB_TRY(subnet_invite_create(*subnet, node, issuer, limit, ttl));
  InviteStore store = ZUB_TRY(invite_store_load());
  store.invites.push_back(invite);
  ZUB_TRY(invite_store_save(store));
  const nlohmann::json shown = ZUB_TRY(generic(invite));
  // The invite is saved: one that does not get out stays, and the error says which and where.
  const std::string stands = fmt::format(fmt::runtime(kInviteSaved.now()), codec::quoted(invite.invite_id));
  secure_fs::say_what_stands(stands);
  if (Status printed = output.hand_out(pretty_json(shown)); !printed)
    return std::unexpected(secure_fs::lost_with_what_stands(std::move(printed).error(), stands));
  return {};
}

Status run_revoke(const std::vector<std::string>& words, const SubnetOutput& output) {
  if (words.size() < 2) return fail("usage: zub_cli subnet invite revoke <invite_id>");
  const std::string& id = words[1];
  InviteStore store = ZUB_TRY(invite_store_load());
  bool found = false;
  // The scan does not stop at the first match, so should an id stand in the file twice, both
  // records are marked. Revoking an invite that is already revoked succeeds again.
  for (LocalInvite& invite : store.invites)
    if (invite.invite_id == id) {
      // The record stays in the store and in the list; only the mark changes, and since it is not
      // part of the signed text, the signature still matches.
      invite.revoked = true;
      found = true;
    }
  // Checked before saving, so an unknown id leaves the file as it was.
  if (!found) return fail("invite not found");
  ZUB_TRY(invite_store_save(store));
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kInviteRevoked.now()), codec::quoted(id)));
  return print_json_pretty(output, {{"ok", true}, {"revoked", id}});
}

Status run_list(const SubnetOutput& output) {
  InviteStore store = ZUB_TRY(invite_store_load());
  nlohmann::json list = nlohmann::json::array();
  // Revoked and expired invites are listed too. An empty store prints an empty array.
  for (const LocalInvite& invite : store.invites) list.push_back(ZUB_TRY(generic(invite)));
  return print_json_pretty(output, {{"invites", std::move(list)}});
}

}  // namespace subnet_invites_detail

std::filesystem::path invite_store_path() {
  if (auto file = platform::env_var("ZUB_CLI_SUBNET_INVITES_FILE"))
    return std::filesystem::path(*file);
  return secure_fs::data_dir() / "subnet_invites.json";
}

Result<InviteStore> invite_store_load() {
  const auto path = invite_store_path();
  // Lets the first create work without a file. One that is there but unreadable or malformed is an
  // error instead: an empty store in its place would be saved over the existing invites.
  if (!platform::stat_path(path)) return InviteStore{};
  Bytes bytes = ZUB_TRY_CTX(secure_fs::read_file_capped(path, kInviteStoreCap), "read {}", secure_fs::quoted_path(path));
  auto store = json::read<InviteStore>(as_text(bytes));
  if (!store) return fail_with(std::move(store).error(), "invalid invites file {}", secure_fs::quoted_path(path));
  return store;
}

Status invite_store_save(const InviteStore& store) {
  std::string text = json::write_pretty(store);
  return secure_fs::write_atomic_owner_only(invite_store_path(), as_bytes(text));
}

std::string invite_signing_payload(const LocalInvite& invite) {
  // The signature is over the exact bytes of this text, so renaming, adding or dropping a member
  // makes earlier signatures stop matching. The object sorts its keys, so the order of the
  // assignments below does not matter.
  nlohmann::json payload = nlohmann::json::object();
  payload["created_at"] = invite.created_at;
  payload["expires_at"] = invite.expires_at;
  payload["invite_id"] = invite.invite_id;
  payload["issuer_node_id"] = invite.issuer_node_id;
  payload["issuer_zub_address"] = invite.issuer_zub_address;
  payload["limit"] = invite.limit;
  payload["nonce"] = invite.nonce;
  payload["role"] = invite.role;
  payload["scopes"] = invite.scopes;
  payload["subnet_id"] = invite.subnet_id;
  // Stands only in the signed text: the stored invite has no such member, so whoever checks a
  // signature must rebuild the payload through this function or add it likewise.
  payload["version"] = 1;
  return json::write_generic(payload, json::Style::compact);
}

Result<LocalInvite> subnet_invite_create(std::string_view subnet_id,
                                         std::string_view issuer_node_id,
                                         std::string_view issuer_zub_address, std::uint32_t limit,
                                         std::uint64_t ttl_secs) {
  using namespace subnet_invites_detail;
  // All values are checked before the operator key is fetched and random bytes are drawn, so a
  // refused call touches neither.
  if (limit < 1 || limit > kMaxLimit) return fail("limit must be 1..100");
  if (ttl_secs < 1 || ttl_secs > kMaxTtl) return fail("ttl must be 1..604800 seconds");
  ZUB_TRY(check_member("subnet_id", subnet_id));
  ZUB_TRY(check_member("issuer_node_id", issuer_node_id));
  ZUB_TRY(check_member("issuer_zub_address", issuer_zub_address));
  crypto::Ed25519KeyPair key = ZUB_TRY(subnet_operator_signing_key());

  std::array<std::uint8_t, 24> random{};
  ZUB_TRY(platform::random_fill(random));
  LocalInvite invite;
  invite.subnet_id = std::string(subnet_id);
  invite.issuer_node_id = std::string(issuer_node_id);
  invite.issuer_zub_address = std::string(issuer_zub_address);
  invite.role = "member";
  invite.scopes = {"subnet:read", "subnet:message"};
  invite.limit = limit;
  invite.created_at = platform::unix_now_secs();
  // A sum past the 64-bit range stays at the maximum instead of wrapping round to a time long
  // past. Ordinarily it is a plain sum: created at 1000 with a ttl of 86400 expires at 87400.
  invite.expires_at = ttl_secs > std::numeric_limits<std::uint64_t>::max() - invite.created_at
                          ? std::numeric_limits<std::uint64_t>::max()
                          : invite.created_at + ttl_secs;
  // Id and nonce share the same random bytes, so the id can be worked out from the nonce and adds
  // no randomness of its own.
  invite.invite_id = "inv-" + codec::base58_encode(ByteView(random.data(), 8));
  invite.nonce = codec::base58_encode(ByteView(random.data(), random.size()));
  invite.issuer_pubkey_b58 = codec::base58_encode(key.public_key);
  // Built once every signed member has its final value; setting one of them after this point would
  // leave a signature over different text.
  std::string payload = invite_signing_payload(invite);
  crypto::Ed25519Signature sig =
      ZUB_TRY(crypto::ed25519_sign(key.secret_key.view(), as_bytes(payload)));
  invite.issuer_signature_b58 = codec::base58_encode(sig);
  return invite;
}

Status subnet_invite_command(const std::vector<std::string>& words, const SubnetOutput& output) {
  using namespace subnet_invites_detail;
  // The empty test comes first because the comparisons read words[0]. Words after "list" are
  // ignored.
  if (words.empty() || words[0] == "list") return run_list(output);
  if (words[0] == "create") return run_create(words, output);
  if (words[0] == "revoke") return run_revoke(words, output);
  return fail("unknown subnet invite command: {}", codec::quoted(words[0]));
}

}  // namespace zub::subnet_cli
