/*
 * Carries out the guard commands: each one trims and checks its arguments, builds a JSON body or
 * path, sends it and returns the guard's reply, at times with a few members added. Connecting and
 * activating save a session from the reply, and the commands sent through the guard_session_ calls
 * rely on that session. Disconnecting asks the guard to close it and removes the local file.
 * Argument errors are returned before the request they would affect is sent.
 */
#include "guard_client/operations.hpp"

#include "codec/text.hpp"
#include "guard_client/backup.hpp"
#include "guard_client/endpoint.hpp"
#include "guard_client/requests.hpp"
#include "guard_client/session.hpp"
#include "platform/files.hpp"
#include "secure_fs/data_dir.hpp"

namespace zub::guard_client {

namespace guard_operations_detail {

std::string trimmed(std::string_view text) { return std::string(codec::trim(text)); }

nlohmann::json empty_body() { return nlohmann::json::object(); }

}  // namespace guard_operations_detail

using guard_operations_detail::empty_body;
using guard_operations_detail::trimmed;

Result<nlohmann::json> guard_status() {
  // No key is needed for this one path; guard_request adds no headers for it.
  const std::string base = guard_base_url();
  nlohmann::json reply = ZUB_TRY(guard_get(base, kStatusPath));
  reply["guard_url"] = guard_base_url();
  return reply;
}

Result<nlohmann::json> guard_verify() {
  return guard_post_with_token("/guard/verify-usb", empty_body(), "");
}

// Fetches a nonce from the guard, has it signed together with the device or subnet value and the
// lifetime, and trades the signature for a session. The recover and connect modes share these
// steps and differ in the signing function, one body member and the path.
Result<nlohmann::json> guard_connect(const ConnectOptions& options,
                                     const PasswordReader& read_password) {
  if (options.ttl_secs == 0) return fail("--ttl-secs must be greater than zero");
  const std::string guard_url = ZUB_TRY(check_guard_url_arg(options.guard_url));
  // The session's folder, and its file, are judged before the password is asked and the guard
  // gives a session.
  ZUB_TRY(refuse_shared_session_folder());
  ZUB_TRY(secure_fs::refuse_foreign_folders({}, {guard_session_path()}));
  nlohmann::json info = ZUB_TRY(guard_get(guard_url, "/guard/info"));
  auto nonce = info.find("guard_nonce");
  // The type is tested as well as the presence, because get_ref below throws when the value is not
  // a string.
  if (nonce == info.end() || !nonce->is_string())
    return fail("Guard /guard/info did not return guard_nonce");

  const std::string fifth = options.fifth.value_or("");
  // This is a reference into info, which must stay alive and unchanged until the signature has
  // been made.
  const std::string& nonce_text = nonce->get_ref<const std::string&>();
  GuardSignature signature =
      options.recover
          ? ZUB_TRY(guard_recover_signature(nonce_text, fifth, options.ttl_secs, read_password))
          : ZUB_TRY(guard_connect_signature(nonce_text, fifth, options.ttl_secs, read_password));

  nlohmann::json body = nlohmann::json::object();
  body["cli_pubkey_b58"] = signature.cli_pubkey_b58;
  // The value that went into the signature is sent under the name its mode expects; an option not
  // given is signed and sent as an empty string. The lifetime below must likewise equal the signed
  // one.
  body[options.recover ? "old_guard_subnet_id" : "device_hash"] = fifth;
  body["dilithium_pubkey_hex"] = signature.dilithium_pubkey_hex;
  body["dilithium_signature_hex"] = signature.dilithium_signature_hex;
  body["owner_qip"] = signature.owner_qip;
  body["requested_ttl_secs"] = options.ttl_secs;
  body["signature_b58"] = signature.signature_b58;
  if (options.node_url) {
    std::string node_url = trimmed(*options.node_url);
    // A blank node URL counts as not given, so the member is left out and no error is raised.
    if (!node_url.empty()) {
      ZUB_TRY(check_node_url_arg(node_url));
      body["node_url"] = std::move(node_url);
    }
  }

  nlohmann::json reply =
      ZUB_TRY(guard_post(guard_url, options.recover ? "/guard/recover" : "/guard/connect", body));
  // Saved before guard_url and mode are added, so the session is stored from the guard's own reply
  // and those two members appear only in the returned document.
  ZUB_TRY(save_guard_session(guard_url, reply));
  reply["guard_url"] = guard_url;
  reply["mode"] = options.recover ? "recovered" : "connected";
  return reply;
}

Result<nlohmann::json> guard_disconnect() {
  // The session file is removed whatever the guard answers: never from a folder others share.
  ZUB_TRY(refuse_shared_session_folder());
  // The close request goes out while the session file still exists; the file is removed
  // afterwards, so a guard that cannot be reached does not keep the local session alive.
  auto closed = guard_session_post("/guard/session/close", empty_body());
  (void)platform::remove_file(guard_session_path());
  if (closed) {
    (*closed)["status"] = "disconnected";
    return closed;
  }
  // A failed close is still reported as ok, with its own status and the guard's error text in the
  // warning, so callers must read status to tell the two outcomes apart.
  nlohmann::json document = nlohmann::json::object();
  document["ok"] = true;
  document["status"] = "local_session_removed";
  document["warning"] = std::string(kCloseFailedWarning) + closed.error().render();
  return document;
}

Result<nlohmann::json> guard_activate(std::string_view activation_token) {
  nlohmann::json body = {{"activation_token", trimmed(activation_token)}};
  nlohmann::json reply = ZUB_TRY(guard_post_with_token("/guard/activate", body, ""));
  // A refusal failed the request already, in the guard's words; a reply that does not say yes
  // gives no session either.
  auto ok = reply.find("ok");
  // Only a JSON true passes; a missing member, the number 1 or the string "true" is refused, and
  // then no session is saved.
  if (ok == reply.end() || *ok != true) return fail("guard rejected token");
  ZUB_TRY(save_guard_session(guard_base_url(), reply));
  // Started only after the session has been saved, so a failed save returns without starting it.
  start_guard_session_refresh();
  return reply;
}

// Method names are matched in upper case, and whatever is not GET, DELETE or PUT is sent as POST.
// A body is ignored for GET and DELETE, and a null one becomes an empty object for the other two.
Result<nlohmann::json> guard_service(std::string_view method, std::string_view path,
                                     const nlohmann::json* body) {
  if (method == "GET") return guard_session_get(path);
  if (method == "DELETE") return guard_session_delete(path);
  const nlohmann::json none = empty_body();
  if (method == "PUT") return guard_session_put(path, body ? *body : none);
  return guard_session_post(path, body ? *body : none);
}

// Checks run in argument order and the first failure is returned, all before the request. Storage
// of 10 is the smallest accepted value, and a lifetime may be omitted but not zero.
Result<nlohmann::json> guard_vps_setup(std::string_view node_url, std::string_view reward_address,
                                       std::uint64_t storage_gb,
                                       std::optional<std::uint64_t> ttl_secs) {
  const std::string node = trimmed(node_url);
  if (node.empty()) return fail("--node-url must not be empty");
  ZUB_TRY(check_node_url_arg(node));
  const std::string reward = trimmed(reward_address);
  if (reward.empty()) return fail("--reward-address must not be empty");
  if (storage_gb < 10) return fail("--storage-gb must be at least 10");
  nlohmann::json body = {{"node_url", node}, {"reward_address", reward}, {"storage_gb", storage_gb}};
  if (ttl_secs) {
    if (*ttl_secs == 0) return fail("--ttl-secs must be greater than zero");
    body["ttl_secs"] = *ttl_secs;
  }
  nlohmann::json reply = ZUB_TRY(guard_session_post("/guard/vps/install-token", body));
  // These assignments replace members of the same name in the reply, so the caller sees the
  // trimmed values that were sent.
  reply["node_url"] = node;
  reply["reward_wallet"] = reward;
  reply["storage_gb"] = storage_gb;
  return reply;
}

Result<nlohmann::json> guard_reward_wallet(std::string_view address) {
  const std::string reward = trimmed(address);
  if (reward.empty()) return fail("--address must not be empty");
  nlohmann::json body = {{"manual_confirm", true}, {"reward_address", reward}};
  nlohmann::json reply = ZUB_TRY(guard_session_post("/guard/wallet/bind", body));
  reply["reward_wallet"] = reward;
  return reply;
}

Result<nlohmann::json> guard_subnet_create(const std::optional<std::string>& name) {
  nlohmann::json body = empty_body();
  // A blank name is dropped, which makes it the same request as giving no name.
  if (name && !trimmed(*name).empty()) body["name"] = trimmed(*name);
  return guard_session_post("/guard/subnet/create", body);
}

Result<nlohmann::json> guard_invite_create(std::optional<std::uint64_t> ttl_secs) {
  nlohmann::json body = empty_body();
  if (ttl_secs) body["ttl_secs"] = *ttl_secs;
  return guard_session_post("/guard/subnet/invite/create", body);
}

Result<nlohmann::json> guard_invite_revoke(std::string_view invite_id) {
  const std::string id = trimmed(invite_id);
  if (id.empty()) return fail("--invite-id must not be empty");
  // nlohmann reads a braced list of string-and-value pairs as an object, so this is {"invite_id":
  // id} and not an array; the calls below build their bodies the same way.
  return guard_session_post("/guard/subnet/invite/revoke", {{"invite_id", id}});
}

Result<nlohmann::json> guard_profile_set_name(std::string_view name) {
  const std::string value = trimmed(name);
  if (value.empty()) return fail("name must not be empty");
  return guard_session_put("/guard/profile", {{"name", value}});
}

Result<nlohmann::json> guard_profile_set_avatar(std::string_view avatar) {
  const std::string value = trimmed(avatar);
  if (value.empty()) return fail("avatar must not be empty");
  return guard_session_put("/guard/profile", {{"avatar", value}});
}

Result<nlohmann::json> guard_members_add(std::string_view qip, std::string_view role) {
  const std::string id = trimmed(qip), r = trimmed(role);
  if (id.empty() || r.empty()) return fail("qip and role must not be empty");
  return guard_session_post("/guard/members", {{"qip", id}, {"role", r}});
}

Result<nlohmann::json> guard_members_set_role(std::string_view qip, std::string_view role) {
  const std::string id = trimmed(qip), r = trimmed(role);
  if (id.empty() || r.empty()) return fail("qip and role must not be empty");
  return guard_session_post("/guard/members/role", {{"qip", id}, {"role", r}});
}

Result<nlohmann::json> guard_members_remove(std::string_view qip) {
  const std::string id = trimmed(qip);
  if (id.empty()) return fail("qip must not be empty");
  // Here the id becomes part of the path and not of a body, so it has to be encoded: a slash in it
  // would otherwise address a different resource.
  const std::string segment = ZUB_TRY(guard_path_segment(id));
  return guard_session_delete("/guard/members/" + segment);
}

Result<nlohmann::json> guard_modules_switch(std::string_view name, bool enable) {
  // Lower-casing comes before encoding, so "Miner" and "miner" reach the same path,
  // /guard/modules/miner/enable when switching on.
  const std::string module = codec::to_ascii_lower(trimmed(name));
  if (module.empty()) return fail("module name must not be empty");
  const std::string segment = ZUB_TRY(guard_path_segment(module));
  return guard_session_post("/guard/modules/" + segment + (enable ? "/enable" : "/disable"),
                            empty_body());
}

Result<nlohmann::json> guard_peers_add(std::string_view guard_subnet_id) {
  const std::string id = trimmed(guard_subnet_id);
  if (id.empty()) return fail("guard_subnet_id must not be empty");
  return guard_session_post("/guard/peers", {{"guard_subnet_id", id}});
}

Result<nlohmann::json> guard_peers_remove(std::string_view guard_subnet_id) {
  const std::string id = trimmed(guard_subnet_id);
  if (id.empty()) return fail("guard_subnet_id must not be empty");
  // Encoded for the same reason as in guard_members_remove; guard_peers_add sends the id in the
  // body and needs no encoding.
  const std::string segment = ZUB_TRY(guard_path_segment(id));
  return guard_session_delete("/guard/peers/" + segment);
}

Result<nlohmann::json> guard_miner_set_threads(std::uint32_t count) {
  return guard_session_post("/guard/miner/threads", {{"count", count}});
}

Result<nlohmann::json> guard_miner_start(std::string_view miner_dir, std::string_view node_url,
                                         std::string_view reward_qip, std::uint32_t threads) {
  const std::string dir = trimmed(miner_dir), node = trimmed(node_url), qip = trimmed(reward_qip);
  if (dir.empty() || node.empty() || qip.empty())
    return fail("miner_dir, node_url and reward_qip must not be empty");
  // Runs after the blank check, so an empty node URL gets the message naming the three required
  // values and not a URL error.
  ZUB_TRY(check_node_url_arg(node));
  if (threads == 0) return fail("--threads must be greater than zero");
  return guard_session_post(
      "/guard/miner/start",
      {{"miner_dir", dir}, {"node_url", node}, {"reward_qip", qip}, {"threads", threads}});
}

// Removes the token from the document in place, at whatever depth it sits: {"a":
// [{"session_token": "x", "b": 1}]} becomes {"a": [{"b": 1}]}. Only this exact member name is
// matched, and plain values end the recursion.
void drop_session_tokens(nlohmann::json& document) {
  if (document.is_object()) {
    // Erased before the loop starts, since removing a member while iterating over the object would
    // invalidate the iteration.
    document.erase("session_token");
    for (auto& member : document.items()) drop_session_tokens(member.value());
  } else if (document.is_array()) {
    for (auto& element : document) drop_session_tokens(element);
  }
}

}  // namespace zub::guard_client
