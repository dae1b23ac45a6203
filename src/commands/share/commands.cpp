#include "commands/share/commands.hpp"

#include <fmt/format.h>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/x25519.hpp"
#include "json/writer.hpp"
#include "codec/option_words.hpp"
#include "platform/checkpoints.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "profile/keys.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/hex32.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/unfinished.hpp"
#include "secure_fs/what_stands.hpp"
#include "secure_http/policy.hpp"
#include "wallet/zub_keys.hpp"
#include "commands/share/chunks.hpp"
#include "commands/share/create_work.hpp"
#include "commands/share/grant_check.hpp"
#include "commands/share/key_wrap.hpp"
#include "commands/share/subspace.hpp"
#include "platform/paths.hpp"

namespace zub::share {

namespace commands_detail {

Status make_dirs(const fs::path& dir) {
  if (auto made = secure_fs::make_own_folder(dir); !made)
    return std::unexpected(std::move(made).error());
  return {};
}

std::string env_or(std::string_view name, std::string_view fallback) {
  auto value = platform::env_text(name);
  return value ? *value : std::string(fallback);
}

}  // namespace commands_detail

// ---- share create

namespace commands_detail {

// What stands once the service holds a share whose state has its name.
std::string token_kept(const fs::path& state) {
  static constexpr secure_fs::UiText kTokenKept{"the share is made; its token is kept as the name of {}",
                                                "общий доступ создан; его токен сохранён как имя файла {}"};
  return fmt::format(fmt::runtime(kTokenKept.now()), platform::path_text(state));
}

}  // namespace commands_detail

Error share_token_kept(Error cause, const fs::path& state) {
  return std::move(cause).context(commands_detail::token_kept(state));
}

// A state that could not take its name once the service held the share: it stays where it is, and
// the next start gives it its name (name_left_share_states).
Error share_state_unnamed(Error cause, const fs::path& kept, const fs::path& state) {
  static constexpr secure_fs::UiText kStateUnnamed{
      "the share is made; its token and file key are kept in {}, which the next start names {}",
      "общий доступ создан; его токен и ключ файлов сохранены в {}, следующий запуск даст файлу имя {}"};
  return std::move(cause).context(
      fmt::format(fmt::runtime(kStateUnnamed.now()), platform::path_text(kept), platform::path_text(state)));
}

// A share the service may hold though the create got no answer that says so (lost, timed out, a
// 5xx): its state is kept, at `kept`, which the next start names `state` when they differ, and the
// error says where, and how to take the share back from the service.
Error share_may_be_held(Error cause, const fs::path& kept, const fs::path& state, std::string_view token) {
  static constexpr secure_fs::UiText kMayBeHeld{
      "the service may hold the share though no answer said so: its token and file key are kept in {}; to "
      "withdraw it from the service, run 'zub_cli share revoke {}'",
      "сервис может хранить общий доступ, хотя ответа об этом не было: его токен и ключ файлов сохранены в {}; "
      "чтобы отозвать его у сервиса, выполните 'zub_cli share revoke {}'"};
  static constexpr secure_fs::UiText kWhereNamed{"{}, which the next start names {}",
                                                 "{}; следующий запуск даст файлу имя {}"};
  const std::string where =
      kept == state ? platform::path_text(kept)
                    : fmt::format(fmt::runtime(kWhereNamed.now()), platform::path_text(kept), platform::path_text(state));
  return std::move(cause).context(fmt::format(fmt::runtime(kMayBeHeld.now()), where, token));
}

Result<ShareCreated> share_create_command(const std::vector<std::string>& words, bool json_mode,
                                          const PasswordPrompt& prompt) {
  using namespace commands_detail;
  auto vault = cli::arg_option_value(words, "--vault").transform(platform::typed_path);
  if (!vault) return fail("usage: zub_cli share create --vault <path>");
  const std::string ttl_text = cli::arg_option_value(words, "--ttl").value_or("24h");
  const std::uint64_t ttl = ZUB_TRY_CTX(parse_share_ttl(ttl_text),
                                        "--ttl {}: give a lifetime such as 24h or 7d",
                                        codec::quoted(ttl_text));
  const std::string preview_text = cli::arg_option_value(words, "--preview").value_or("public_names");
  // Judged as given: a mistyped "private_names" would otherwise show the names it meant to hide.
  if (preview_text != "public_names" && preview_text != "private_names")
    return fail("--preview {}: give public_names or private_names", codec::quoted(preview_text));
  const std::string preview_mode = preview_text == "private_names" ? "PrivateNames" : "PublicNames";
  std::string base = ZUB_TRY(share_node_base_url(words));
  // The files are found before the password is asked: a missing one is told first.
  std::vector<fs::path> files = ZUB_TRY(collect_share_inputs({fs::path(*vault)}));
  // So are the folders it writes into (the records of its files on their way among them): a
  // refused one is named before the password is asked.
  ZUB_TRY(secure_fs::refuse_foreign_folders(
      {share_states_dir(), share_chunks_root(), secure_fs::unfinished_records_dir()}));
  profile::MainProfile profile = ZUB_TRY(share_unlock_profile(prompt));

  SecretBytes file_key(32);
  if (auto drawn = platform::random_fill(file_key.span()); !drawn)
    return fail_with(std::move(drawn).error(), "system CSPRNG unavailable");
  const std::string share_id = "zub-share-" + ZUB_TRY(random_hex(8));
  const std::string token = ZUB_TRY(random_hex(8));

  // Nothing of it stays unless the service takes the share: not on a failure, an interrupt or a
  // kill (create_work.hpp). The state is begun first: its taking its name ends the create.
  ShareCreateWork work;
  fs::path chunk_dir = ZUB_TRY(share_chunk_dir(share_id));
  ZUB_TRY(work.make_folder(chunk_dir));
  const fs::path state_path = ZUB_TRY(share_state_path(token));
  ZUB_TRY(work.start_state(state_path));
  ShareChunkSet set = ZUB_TRY(share_encrypt_files(
      files, file_key, chunk_dir,
      [&](const fs::path& path, ByteView bytes) { return work.write_new(path, bytes); }));

  SubspaceClient uploads = ZUB_TRY(SubspaceClient::open(base));
  for (ChunkRef& chunk : set.chunks) {
    Bytes bytes = ZUB_TRY(secure_fs::read_file_capped(
        chunk_dir / (chunk.chunk_hash_blake3 + ".zubchunk"), kShareChunkCap));
    if (blake3_hex(bytes) != chunk.chunk_hash_blake3)
      return fail("local chunk hash mismatch before upload");
    ShareChunkUploadRequest up{share_id, chunk.chunk_hash_blake3, codec::base64_encode(bytes)};
    ShareChunkUploadResp reply = ZUB_TRY(uploads.upload_chunk(up, chunk.size));
    chunk.storage_ref = reply.storage_ref;
  }

  LocalShareManifest manifest{std::string(kTransportVersion), token, share_id,
                              "zub:" + set.ciphertext_root_blake3, set.ciphertext_root_blake3,
                              set.chunks};
  const std::string manifest_file = local_share_manifest_serialize(manifest);
  ZUB_TRY(work.write_new(chunk_dir / "share_transport.json", as_bytes(manifest_file)));

  StoredShareState state;
  state.version = 1;
  state.token = token;
  state.share_id = share_id;
  std::string key_hex = codec::hex_encode(file_key);
  state.file_key_hex = SecretBytes(as_bytes(key_hex));
  secure_wipe(key_hex.data(), key_hex.size());
  file_key.wipe();
  state.content_seed = manifest.content_seed;
  state.chunk_dir = codec::utf8_lossy(chunk_dir.string());
  state.created_at = platform::unix_now_secs();
  ZUB_TRY(share_state_save(profile, state, [&](const fs::path&, ByteView bytes) { return work.write_state(bytes); }));

  std::string sender_key;
  {
    auto signer = ZUB_TRY(profile::profile_root_key(profile));
    sender_key = codec::base58_encode(signer.public_key);
    signer.secret_key.wipe();
  }

  ShareCreateRequest request;
  request.token = token;
  request.ttl_secs = ttl;
  request.share_id = share_id;
  request.sender_zub_address = env_or("ZUB_SENDER_ADDRESS", "zub-local");
  request.sender_qip_pubkey_b58 = sender_key;
  request.receipt_id = "zub-cli-local-create";
  request.total_size = set.total_size;
  request.files_preview = set.files_preview;
  request.ciphertext_root_blake3 = set.ciphertext_root_blake3;
  request.transport_manifest = local_share_manifest_to_value(manifest);
  request.preview_mode = preview_mode;
  request.identity_binding = profile.zub_address;
  request.manifest_signature = "";

  SubspaceClient creator = ZUB_TRY(SubspaceClient::open(base));
  // From the moment the request may go out the service may hold the share, and its state is the
  // only way to grant it: kept once the connection stands, before the first byte leaves, so that
  // a kill at any point after is named. A state whose keeping the data folder does not take
  // stops the request unsent, and goes with the failure.
  std::optional<Error> unkept;
  bool asked = false;
  bool may_hold = false;
  Result<CreateSubspaceResponse> answered = creator.create(
      request,
      [&] {
        if (asked) return true;
        if (Status kept = work.asking(); !kept) {
          unkept = std::move(kept).error();
          return false;
        }
        asked = true;
        platform::checkpoint("share-asking");
        return true;
      },
      &may_hold);
  if (unkept) return std::unexpected(std::move(*unkept));
  if (!answered) {
    if (!may_hold) return std::unexpected(std::move(answered).error());
    // The request went out whole and no answer said the share was not taken: the service may
    // hold it, and the state is the only way to grant or revoke it. Kept and named as after a
    // kill from the request on: under its name now, and the next start says where it is.
    work.registered();
    (void)work.done();
    const fs::path kept = work.named() ? state_path : work.state_file();
    work.shown().leave();
    return std::unexpected(share_may_be_held(std::move(answered).error(), kept, state_path, token));
  }
  CreateSubspaceResponse reply = std::move(*answered);
  // The service holds the share: its state is the only way to grant it, and stays whatever comes.
  // One that answers with another token took the share all the same, under the token it was
  // sent: that share is kept and named by that token, so that the user can revoke it.
  std::optional<Error> other_token;
  if (reply.token != token)
    other_token = Error(fmt::format("subspace create reply token differs from the token sent; the share "
                                    "the service took is kept under the token sent, {}: revoke it with "
                                    "'zub_cli share revoke {}'",
                                    token, token));
  work.registered();
  // Its record says so from here on; one the disk does not take fails the run once the state has
  // its name (the record asking() wrote stays meanwhile, and is true).
  Status said = work.taken();
  platform::checkpoint("share-registered");
  if (Status done = work.done(); !done) {
    // Named, the state stays: the share is made, and its token is where the user can find it.
    if (work.named()) return std::unexpected(share_token_kept(std::move(done).error(), state_path));
    return std::unexpected(share_state_unnamed(std::move(done).error(), work.state_file(), state_path));
  }
  if (!said) return std::unexpected(share_token_kept(std::move(said).error(), state_path));
  if (other_token) return std::unexpected(std::move(*other_token));
  secure_fs::say_what_stands(commands_detail::token_kept(state_path));

  if (json_mode) {
    nlohmann::json out = nlohmann::json::object();
    out["file_key_printed"] = false;
    out["manifest"] = reply.manifest;
    out["ok"] = reply.ok;
    out["share_id"] = share_id;
    out["token"] = reply.token;
    out["url"] = reply.url;
    return ShareCreated{json::write_generic(out, json::Style::pretty, json::Escape::terminal) + "\n", state_path,
                        work.shown()};
  }
  return ShareCreated{fmt::format("Share URL: {}\nShare ID:  {}\nToken:     {}\nfile_key:  not printed\n",
                                  codec::peer_line(reply.url), share_id, reply.token),
                      state_path, work.shown()};
}

// ---- get

Result<nlohmann::json> get_invite_command(std::string_view token,
                                          const std::vector<std::string>& words,
                                          const PasswordPrompt& prompt) {
  using namespace commands_detail;
  std::string base = ZUB_TRY(share_node_base_url(words));
  const std::string out_text = cli::arg_option_value(words, "--out").transform(platform::typed_path).value_or(".");
  const fs::path output_dir(out_text);
  // The folders it keeps the request and the chunks in, the records of the files on their way and
  // the folder the files go to are judged before the password is asked or the service asked.
  const fs::path request_state = ZUB_TRY(share_request_state_path(token));
  const fs::path download_chunks = ZUB_TRY(share_download_chunk_dir(token));
  ZUB_TRY(secure_fs::refuse_foreign_folders(
      {request_state.parent_path(), download_chunks, secure_fs::unfinished_records_dir(), output_dir}));
  profile::MainProfile profile = ZUB_TRY(share_unlock_profile(prompt));
  SubspaceClient client = ZUB_TRY(SubspaceClient::open(base));

  ManifestResponse reply = ZUB_TRY(client.manifest(token, GoneStatus::expired));
  const nlohmann::json& subspace = reply.manifest;
  if (!subspace.is_object() || !subspace.contains("share_id") || !subspace["share_id"].is_string())
    return fail("share manifest missing share_id");
  const std::string share_id = subspace["share_id"].get<std::string>();
  // The owner the manifest names is whom the grant must come from. A member that is there but
  // names no profile address is refused: taken as absent, it would let any grant through.
  std::string share_address;
  if (auto owner = subspace.find("identity_binding"); owner != subspace.end()) {
    if (!owner->is_string() || !wallet::is_zub_pq_address(owner->get_ref<const std::string&>()))
      return fail("share manifest identity_binding is not a profile address");
    share_address = owner->get<std::string>();
  }
  if (!subspace.contains("transport_manifest"))
    return fail("share manifest missing transport_manifest");
  auto transport = local_share_manifest_from_value(subspace["transport_manifest"]);
  if (!transport) return fail_with(std::move(transport).error(), "invalid transport_manifest");
  if (!equal_constant_time(as_bytes(transport->token), as_bytes(token)))
    return fail("transport manifest token mismatch");
  if (transport->share_id != share_id) return fail("transport manifest share_id mismatch");

  auto stored = ZUB_TRY(share_request_state_load(profile, token));
  if (!stored) {
    StoredAccessRequestState fresh;
    fresh.version = 1;
    fresh.token = std::string(token);
    fresh.receiver_zub_address = env_or("ZUB_RECEIVER_ADDRESS", "zub-local-receiver");
    auto pair = ZUB_TRY(crypto::x25519_generate());
    std::string secret_hex = codec::hex_encode(pair.secret_key);
    fresh.receiver_ephemeral_secret_hex = SecretBytes(as_bytes(secret_hex));
    secure_wipe(secret_hex.data(), secret_hex.size());
    fresh.receiver_ephemeral_pubkey_b58 = codec::base58_encode(pair.public_key);
    fresh.output_dir = codec::utf8_lossy(output_dir.string());
    fresh.created_at = platform::unix_now_secs();
    ZUB_TRY(share_request_state_save(profile, fresh));
    stored = std::move(fresh);
  }
  const StoredAccessRequestState& state = *stored;

  ShareAccessRequest access;
  access.version = "zub-secure-subspace-v1";
  access.share_id = share_id;
  access.token = std::string(token);
  access.receiver_zub_address = state.receiver_zub_address;
  access.receiver_ephemeral_pubkey_b58 = state.receiver_ephemeral_pubkey_b58;
  access.requested_at = platform::unix_now_secs();
  access.expires_at = saturating_add(platform::unix_now_secs(), 3600);
  const std::string payload =
      subspace_request_payload(access.share_id, access.token, access.receiver_zub_address,
                               access.receiver_ephemeral_pubkey_b58, access.expires_at);
  ShareProfileSignature signature = ZUB_TRY(share_profile_signer(profile, payload));
  access.request_signer_pubkey_b58 = signature.signer_pubkey_b58;
  access.request_signature = signature.signature_b58;
  access.request_dilithium_pubkey_hex = signature.dilithium_pubkey_hex;
  access.request_dilithium_signature_hex = signature.dilithium_signature_hex;
  nlohmann::json request_reply = ZUB_TRY(client.request_access(token, access));

  auto package = ZUB_TRY(client.key_package(token, state.receiver_zub_address));
  if (!package) {
    static constexpr secure_fs::UiText kRequested{
        "an access request for share '{}' is sent to {}: once its owner grants it, the same 'zub_cli get' "
        "fetches the files",
        "запрос доступа к общему доступу '{}' отправлен в {}: когда владелец выдаст доступ, та же команда 'zub_cli "
        "get' получит файлы"};
    secure_fs::say_what_stands(fmt::format(fmt::runtime(kRequested.now()), codec::peer_line(share_id),
                                           secure_http::shown_url(base)));
    nlohmann::json out = nlohmann::json::object();
    out["ok"] = true;
    out["output_dir"] = out_text;
    out["receiver_ephemeral_pubkey_b58"] = state.receiver_ephemeral_pubkey_b58;
    out["request"] = std::move(request_reply);
    out["status"] = "access_requested";
    return out;
  }
  // The grant is checked before its key is used: the service could hand out anyone's.
  const std::string granted_by = ZUB_TRY(share_verify_grant(
      package->key_package, {share_id, state.receiver_zub_address, state.receiver_ephemeral_pubkey_b58,
                             share_address, platform::unix_now_secs()}));

  SecretBytes secret = ZUB_TRY(secure_fs::parse_hex32(state.receiver_ephemeral_secret_hex.text()));
  SecretBytes file_key =
      ZUB_TRY(share_unwrap_file_key(package->key_package.encrypted_file_key, secret.span()));

  ZUB_TRY(share_restore_size(*transport));
  fs::path chunk_dir = ZUB_TRY(share_download_chunk_dir(token));
  ZUB_TRY(make_dirs(chunk_dir));
  for (const ChunkRef& chunk : transport->chunks) {
    std::string hash = ZUB_TRY(chunk_hash_from_storage_ref(chunk.storage_ref, chunk.chunk_hash_blake3));
    Bytes body = ZUB_TRY(client.chunk(hash));
    if (body.size() != chunk.size) return fail("share chunk size mismatch");
    if (blake3_hex(body) != chunk.chunk_hash_blake3)
      return fail("downloaded share chunk hash mismatch");
    // The name is the checked hash text: 64 lower-case hex digits, nothing else.
    ZUB_TRY(cache_downloaded_chunk(chunk_dir, chunk.chunk_hash_blake3, body));
  }
  // The output folder is made only now that the files are about to arrive, and goes again when
  // none of them is placed.
  secure_fs::NewFolder made;
  ZUB_TRY(made.make(output_dir));
  std::vector<fs::path> written =
      ZUB_TRY(share_decrypt_from_cache(*transport, file_key, chunk_dir, output_dir));
  made.keep();
  file_key.wipe();
  secure_fs::say_files_saved(secure_fs::quoted_path(output_dir), written.size());

  nlohmann::json files = nlohmann::json::array();
  for (const fs::path& path : written) files.push_back(codec::utf8_lossy(path.string()));
  nlohmann::json out = nlohmann::json::object();
  out["files"] = std::move(files);
  out["granted_by"] = granted_by;
  out["ok"] = true;
  out["output_dir"] = out_text;
  out["share_id"] = share_id;
  out["status"] = "downloaded";
  out["token"] = std::string(token);
  return out;
}

// ---- requests, grant, revoke

Result<nlohmann::json> share_requests_command(const std::vector<std::string>& words) {
  auto token = cli::arg_option_value(words, "--token");
  if (!token) {
    if (words.empty()) return fail("usage: zub_cli share requests <token>");
    token = words.front();
  }
  std::string base = ZUB_TRY(share_node_base_url(words));
  SubspaceClient client = ZUB_TRY(SubspaceClient::open(base));
  ManifestResponse reply = ZUB_TRY(client.manifest(*token, GoneStatus::plain));
  nlohmann::json out = nlohmann::json::object();
  out["manifest"] = std::move(reply.manifest);
  out["ok"] = reply.ok;
  return out;
}

Result<nlohmann::json> share_grant_command(const std::vector<std::string>& words,
                                           const PasswordPrompt& prompt) {
  if (words.empty()) return fail("usage: zub_cli share grant <token> --to <zub> --receiver-pub <b58>");
  const std::string token = words.front();
  auto to = cli::arg_option_value(words, "--to");
  if (!to) return fail("missing --to <receiver_zub_address>");
  auto receiver_pub = cli::arg_option_value(words, "--receiver-pub");
  if (!receiver_pub) return fail("missing --receiver-pub <b58>");
  std::string base = ZUB_TRY(share_node_base_url(words));
  profile::MainProfile profile = ZUB_TRY(share_unlock_profile(prompt));
  StoredShareState state = ZUB_TRY(share_state_decrypt(profile, token));
  SecretBytes file_key = ZUB_TRY(secure_fs::parse_hex32(state.file_key_hex.text()));
  auto wrapped = share_wrap_file_key(file_key, *receiver_pub);
  file_key.wipe();
  if (!wrapped) return std::unexpected(std::move(wrapped).error());

  KeyPackage package;
  package.version = std::string(kKeyPackageVersion);
  package.share_id = state.share_id;
  package.receiver_zub_address = *to;
  package.receiver_ephemeral_pubkey_b58 = *receiver_pub;
  package.encrypted_file_key = std::move(*wrapped);
  package.expires_at = saturating_add(platform::unix_now_secs(), 3600);
  package.grant_caps = {"decrypt"};
  const std::string payload =
      subspace_grant_payload(package.share_id, *to, package.grant_caps, package.expires_at);
  ShareProfileSignature signature = ZUB_TRY(share_profile_signer(profile, payload));
  package.grant_signer_pubkey_b58 = signature.signer_pubkey_b58;
  package.grant_signature = signature.signature_b58;
  package.grant_dilithium_pubkey_hex = signature.dilithium_pubkey_hex;
  package.grant_dilithium_signature_hex = signature.dilithium_signature_hex;
  package.grant_receipt_id = "zub-cli-grant-" + ZUB_TRY(random_hex(8));

  SubspaceClient client = ZUB_TRY(SubspaceClient::open(base));
  nlohmann::json granted = ZUB_TRY(client.grant(token, package));
  static constexpr secure_fs::UiText kGranted{"the grant of share '{}' to {} is sent to {}",
                                              "выдача доступа к '{}' для {} отправлена в {}"};
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kGranted.now()), codec::peer_line(state.share_id),
                                         codec::quoted(*to), secure_http::shown_url(base)));
  return granted;
}

// A revoke the service answers with "no such share". The answer may come from a node the share
// was never made on, so a state kept for the token stays: the error names it, and when it may go.
Error no_share_to_revoke(std::string_view base, std::string_view token) {
  static constexpr secure_fs::UiText kNoShare{"the service at {} holds no share {} (404 Not Found)",
                                              "сервис {} не хранит общий доступ {} (404 Not Found)"};
  static constexpr secure_fs::UiText kStateStays{
      "; its token and file key stay kept in {}: if this is the service the share was created on, it has "
      "nothing to revoke and that file can be removed; if not, revoke it on that service with --node <URL>",
      "; его токен и ключ файлов остаются в {}: если общий доступ создан на этом сервисе, отзывать нечего и "
      "этот файл можно удалить; если нет, отзовите его на том сервисе с --node <URL>"};
  std::string message = fmt::format(fmt::runtime(kNoShare.now()), secure_http::shown_url(base), codec::quoted(token));
  if (auto state = share_state_path(token); state && platform::lstat_path(*state))
    message += fmt::format(fmt::runtime(kStateStays.now()), platform::path_text(*state));
  return Error(std::move(message));
}

Result<nlohmann::json> share_revoke_command(const std::vector<std::string>& words) {
  if (words.empty()) return fail("usage: zub_cli share revoke <token>");
  std::string base = ZUB_TRY(share_node_base_url(words));
  SubspaceClient client = ZUB_TRY(SubspaceClient::open(base));
  std::optional<nlohmann::json> revoked = ZUB_TRY(client.revoke(words.front()));
  if (!revoked) return std::unexpected(no_share_to_revoke(base, words.front()));
  static constexpr secure_fs::UiText kRevoked{"share {} is revoked on {}", "общий доступ {} отозван на {}"};
  secure_fs::say_what_stands(
      fmt::format(fmt::runtime(kRevoked.now()), codec::quoted(words.front()), secure_http::shown_url(base)));
  return std::move(*revoked);
}

}  // namespace zub::share
