#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "secure_fs/ui_lang.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/aead.hpp"
#include "crypto/blake3.hpp"
#include "crypto/sha2.hpp"
#include "json/writer.hpp"
#include "platform/checkpoints.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/unfinished.hpp"
#include "secure_fs/what_stands.hpp"
#include "storage/cloud/commands.hpp"
#include "storage/cloud/upload_keys.hpp"

namespace zub::storage {

namespace cloud_upload_detail {

constexpr std::string_view kUploadUsage =
    "usage: zub_cli storage upload <path...> [--key-scheme local|pq|classic] [--recipient <pubkey-hex>]";

Result<std::uint32_t> parse_days(std::string_view text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  if (text.size() > 1 && text.front() == '-' &&
      text.find_first_not_of("0123456789", 1) == std::string_view::npos)
    return fail("{} is out of range (0..=4294967295)", text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return fail("invalid digit found in string");  // a sign alone
  std::uint64_t value = 0;
  for (char c : text)
    if (c < '0' || c > '9') return fail("invalid digit found in string");
  for (char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return fail("number too large to fit in target type");
  }
  return static_cast<std::uint32_t>(value);
}

// The upload's outcome is unknown: the whole body went out, but no reply said it was stored.
constexpr secure_fs::UiText kMayBeStored{
    "upload {} failed after the whole body was sent: the node may hold the data; its recovery key is "
    "kept in {}",
    "загрузка {} не завершилась после отправки всех данных: узел может хранить данные; recovery key "
    "сохранён в {}"};
// The object is stored, but the node never said it registered the upload's manifest.
constexpr secure_fs::UiText kNotRegistered{
    "upload {} is stored, but its manifest was not registered: its recovery key is kept in {}",
    "загрузка {} сохранена, но её manifest не зарегистрирован: recovery key сохранён в {}"};
// The upload is whole: what stands when its report does not get out.
constexpr secure_fs::UiText kStored{"upload {} is stored and its recovery key is kept in {}",
                                    "загрузка {} сохранена, и её recovery key сохранён в {}"};
// Told on an interrupt or terminate during the request or the manifest's registration; the key's
// path follows.
constexpr secure_fs::UiText kInterruptedNote{
    "upload {} interrupted: the node may hold the data; its recovery key is kept in ",
    "загрузка {} прервана: узел может хранить данные; recovery key сохранён в "};

std::string hex_of(const std::array<std::uint8_t, 32>& digest) { return codec::hex_encode(digest); }

std::string blake3_hex(ByteView data) { return hex_of(crypto::blake3_hash(data)); }

}  // namespace cloud_upload_detail

namespace cud = cloud_upload_detail;

Result<CloudUploadOptions> parse_upload_options(const std::vector<std::string>& words) {
  CloudUploadOptions options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool has_next = i + 1 < words.size();
    if (word == "--days") {
      if (!has_next) return fail("--days requires value");
      ++i;
      const std::uint32_t days = ZUB_TRY_CTX(cud::parse_days(words[i]), "--days {}", codec::quoted(words[i]));
      options.days = days == 0 ? 1 : days;
    } else if (word == "--owner") {
      options.owner = has_next ? std::optional<std::string>(words[++i]) : std::nullopt;
    } else if (word == "--key-out") {
      if (!has_next) return fail("--key-out requires path");
      options.key_out = platform::typed_path(words[++i]);
    } else if (word == "--recipient") {
      if (!has_next) return fail("--recipient requires pubkey hex");
      options.recipient = words[++i];
    } else if (word == "--key-scheme") {
      if (!has_next) return fail("--key-scheme requires value");
      options.key_scheme = words[++i];
    } else if (word.size() >= 2 && word.starts_with("--")) {
      return fail("unknown upload option {}", codec::quoted(word));
    } else {
      std::string_view path = word;
      while (path.starts_with('"')) path.remove_prefix(1);
      while (path.ends_with('"')) path.remove_suffix(1);
      options.paths.emplace_back(platform::typed_path(path));
    }
  }
  if (options.paths.empty()) return fail("{}", cud::kUploadUsage);
  if (options.key_scheme != "local" && options.key_scheme != "pq" && options.key_scheme != "classic")
    return fail("--key-scheme {}: must be local, pq or classic", codec::quoted(options.key_scheme));
  if (options.key_scheme == "local" && options.recipient)
    return fail("{}", secure_fs::UiText{"--recipient needs --key-scheme pq or classic (local = the key stays with you)",
                                        "--recipient требует --key-scheme pq или classic (local = ключ остаётся у вас)"}
                          .now());
  return options;
}

std::vector<CloudUploadFileEntry> cloud_upload_file_entries(const FolderArchive& archive) {
  std::vector<CloudUploadFileEntry> files;
  files.reserve(archive.entries.size());
  for (const auto& e : archive.entries) files.push_back({e.path, e.data.size(), cud::blake3_hex(e.data)});
  return files;
}

std::filesystem::path upload_key_path(std::string_view upload_id) {
  const std::filesystem::path folder = upload_keys_folder();
  (void)secure_fs::make_own_folder(folder);  // a failure shows up when the key is written
  return folder / fmt::format("{}.key", upload_id);
}

Result<std::string> cloud_upload_create(const std::vector<std::string>& words, bool json,
                                        const SecretPrompt& prompt, const HandOut& hand_out) {
  const CloudUploadOptions options = ZUB_TRY(parse_upload_options(words));
  // The node's address is checked before anything is asked, read or sealed.
  const std::string base = ZUB_TRY(storage_node_url());
  ZUB_TRY(cloud_check_recipient(options.key_scheme, options.recipient));
  // What would be refused anyway is refused before the wallet's password is asked: a key file
  // is never replaced, and the files are read (a missing one named) and measured first.
  if (options.key_out && platform::lstat_path(*options.key_out))
    return std::unexpected(secure_fs::output_file_exists(*options.key_out));
  FolderArchive archive = ZUB_TRY(cloud_upload_gather(options.paths));
  // What the download refuses is refused here, before anything is written or sent.
  if (archive.total_size > kFolderMaxBytes)
    return fail("cloud upload too large to download again: {} > {} bytes of files", archive.total_size,
                kFolderMaxBytes);
  const std::uint64_t archive_size = folder_archive_encoded_size(archive);
  if (archive_size > kUploadMaxBytes) return fail("cloud upload archive too large: {} > {}", archive_size, kUploadMaxBytes);
  const std::uint64_t object_size = archive_size + kCloudCiphertextOverhead;
  if (object_size > kNodeObjectLimit)
    return fail("cloud upload object too large to download again: {} > {}", object_size, kNodeObjectLimit);
  std::vector<CloudUploadFileEntry> files = cloud_upload_file_entries(archive);
  // So are the folder the recovery key goes into and the records of it on its way, by the folder rule.
  ZUB_TRY(secure_fs::refuse_foreign_folders(
      {options.key_out ? std::filesystem::path(*options.key_out).parent_path() : upload_keys_folder(),
       secure_fs::unfinished_records_dir()}));
  StorageOwner owner = ZUB_TRY(resolve_storage_owner(options.owner, prompt));

  auto master_key = ZUB_TRY(secure_mem::locked_secret32_random());

  // The request body is built once, in place: the multipart head (its file name, the upload id,
  // has a fixed length and is written last), the archive encoded behind the container's header
  // while each file's bytes are released, sealed where it lies, then the closing delimiter. So
  // the upload never holds more than the object and one file besides it.
  const std::string boundary = fmt::format("----ZUBCloudStorage{}", platform::unix_now_secs());
  const std::string placeholder_name = fmt::format("{}.zubcloud", std::string(64, '0'));
  const std::size_t head_size = storage_multipart_head(boundary, owner.owner, options.days, placeholder_name).size();
  const std::string tail = storage_multipart_tail(boundary);
  Bytes body;
  body.reserve(head_size + object_size + tail.size());
  body.resize(head_size + 32);
  ZUB_TRY(folder_archive_encode_consume(std::move(archive), body));
  body.resize(body.size() + crypto::kAeadTagSize);
  const MutableByteView object = MutableByteView(body).subspan(head_size);
  ZUB_TRY(cloud_ciphertext_seal_span(master_key.view(), object));

  std::array<std::uint8_t, 16> salt{};
  if (auto drawn = platform::random_fill(salt); !drawn) return fail(std::move(drawn).error());
  const std::string upload_id = cloud_upload_id(object, salt);
  secure_wipe(salt);

  const SecretBytes recovery_text = cloud_recovery_key_text(master_key.view());
  const std::filesystem::path key_file =
      options.key_out ? std::filesystem::path(*options.key_out) : upload_key_path(upload_id);
  // The key is on disk before anything is sent, but under a temporary name, listed like any file
  // on its way: until the request may start to go out, an interrupt, a terminate or a failure
  // removes it, and after a kill the next run does, since the node cannot hold anything yet. From
  // the moment the connection stands and the first byte may leave (before_sending), it is kept:
  // it takes its own name once the node may hold the object and the run has nothing more to do
  // with the node (the manifest registered, or the request failed), and goes away only when the
  // node surely does not hold it (the body never went out whole, or the node refused it), so a
  // retry finds the name free. Cut short (interrupt, terminate) from then on, it takes its own name
  // too and the user is told where it is; killed, it is named by the next start of the program
  // (upload_keys.hpp). A key file is never replaced: losing an older key loses that upload's data.
  ZUB_TRY(secure_fs::ensure_parent_dir(key_file));
  secure_fs::ArrivingFile key_arrival = ZUB_TRY(secure_fs::ArrivingFile::start(key_file));
  ZUB_TRY(key_arrival.write(recovery_text));
  ZUB_TRY(key_arrival.finish_writing());
  platform::checkpoint("upload-key-written");

  const std::optional<std::string> wrapped =
      ZUB_TRY(cloud_wrap_master_key(options.key_scheme, master_key.view(), options.recipient));
  master_key.release();

  const std::string object_name = fmt::format("{}.zubcloud", upload_id);
  const std::string object_sha256 = cud::hex_of(crypto::sha256(object));
  const std::string object_blake3 = cud::blake3_hex(object);
  const std::string file_name = ZUB_TRY(secure_fs::check_output_filename(object_name));
  const std::string head = storage_multipart_head(boundary, owner.owner, options.days, file_name);
  if (head.size() != head_size) return fail("multipart head changed size");
  std::copy(head.begin(), head.end(), body.begin());
  body.insert(body.end(), tail.begin(), tail.end());

  HeaderList headers{{"x-owner", owner.owner},
                     {"Content-Type", fmt::format("multipart/form-data; boundary={}", boundary)}};
  ZUB_TRY(sign_storage_upload_request(headers, owner.owner, object_name, object_sha256, object_size,
                                      options.days, owner.signer));
  bool body_sent = false;
  const std::string interrupted_note = fmt::format(fmt::runtime(cud::kInterruptedNote.now()), upload_id);
  // A key whose keeping the data folder does not take is no key to send an upload under: after a
  // kill nothing would name it. The request stops unsent, and the key goes with the failure.
  std::optional<Error> unkept;
  const auto sending = [&] {
    platform::checkpoint("upload-connected");
    if (Status kept = key_arrival.keep_if_cut_short(interrupted_note, upload_key_label(upload_id)); !kept) {
      unkept = std::move(kept).error();
      return false;
    }
    return true;
  };
  auto stored_reply = storage_send("POST", base + "/storage/upload", headers, std::move(body),
                                   std::chrono::seconds(120), &body_sent, sending);
  if (unkept) return fail(std::move(*unkept));
  Result<NodeStorageUploadResp> stored =
      stored_reply ? storage_read_json_response<NodeStorageUploadResp>(*stored_reply)
                   : Result<NodeStorageUploadResp>(std::unexpected(stored_reply.error()));
  if (!stored) {
    // A 4xx is the node saying it did not take the upload: nothing of it is stored. A 5xx may
    // come from a proxy in front of the node, which says nothing of what the node stored.
    const bool refused =
        stored_reply && stored_reply->status() >= 400 && stored_reply->status() <= 499;
    if (!body_sent || refused) return fail(std::move(stored).error());
    // Taken before the commit, which forgets it: where the key stays when its name is not free.
    const std::filesystem::path key_temp = key_arrival.temp_path();
    (void)key_arrival.commit(true);
    const std::filesystem::path kept = key_arrival.placed() ? key_file : key_temp;
    return fail_with(std::move(stored).error(), fmt::runtime(cud::kMayBeStored.now()), upload_id,
                     platform::path_text(kept));
  }
  // The node holds the object now. The key stays under its temporary name, kept as when cut short,
  // until the manifest is registered: an interrupt or terminate meanwhile gives it its name and
  // says where it is, and after a kill the next start does. Only then does it take its name, so
  // that no moment exists in which the key is named and the upload unsaid.
  platform::checkpoint("upload-stored");
  CloudUploadManifest manifest;
  manifest.upload_id = codec::PeerText(upload_id);
  manifest.owner = codec::PeerText(owner.owner);
  manifest.files = std::move(files);
  manifest.archive_size = object_size;
  manifest.created_at = platform::unix_now_secs();
  const std::uint64_t period = std::uint64_t{options.days} * 86400;
  manifest.expires_at = manifest.created_at > UINT64_MAX - period ? UINT64_MAX : manifest.created_at + period;
  manifest.storage_file_ids = {stored->file_id};
  manifest.content_hash_blake3 = object_blake3;
  manifest.key_wrap_scheme = options.key_scheme;
  manifest.wrapped_master_key = wrapped;
  const std::string manifest_json = json::write_compact(manifest);

  const Status registered = [&]() -> Status {
    HeaderList manifest_headers{{"x-owner", owner.owner}, {"Content-Type", "application/json"}};
    ZUB_TRY(sign_storage_upload_request(manifest_headers, owner.owner, "upload_manifest",
                                        manifest.content_hash_blake3, manifest.archive_size,
                                        options.days, owner.signer));
    platform::checkpoint("upload-registering");
    auto registered_reply = ZUB_TRY(storage_send(
        "POST", base + "/storage/uploads", manifest_headers,
        Bytes(manifest_json.begin(), manifest_json.end()), secure_http::kDefaultTimeout));
    ZUB_TRY(storage_read_json_response<CloudUploadManifestResp>(registered_reply));
    return {};
  }();

  // Registered or not, the node holds the object: its key stays, under its name or, failing
  // that, where it is (taken before the commit, which forgets it).
  const std::filesystem::path key_temp = key_arrival.temp_path();
  auto placed = key_arrival.commit(true);
  // Named, the key is there even when the disk did not confirm its folder (the error says so).
  const std::filesystem::path kept = key_arrival.placed() ? key_file : key_temp;
  if (!registered)
    return fail_with(registered.error(), fmt::runtime(cud::kNotRegistered.now()), upload_id,
                     platform::path_text(kept));
  if (!placed)
    return fail_with(std::move(placed).error(),
                     "the upload {} is stored; its recovery key is kept in {}", upload_id,
                     platform::path_text(kept));

  std::string text;
  if (json) {
    nlohmann::json out = nlohmann::json::object();
    out["archive_size"] = object_size;
    out["files"] = manifest.files.size();
    out["key_scheme"] = options.key_scheme;
    out["ok"] = true;
    out["recovery_key_file"] = key_file.string();
    out["storage_file_id"] = stored->file_id.received_bytes();
    out["upload_id"] = upload_id;
    text = json::write_generic(out, json::Style::pretty, json::Escape::terminal) + "\n";
  } else {
    const secure_fs::UiText report{
        "ZUB cloud upload created\n"
        "  upload_id       : {}\n"
        "  storage_file_id : {}\n"
        "  files           : {}\n"
        "  recovery key    : {}\n"
        "  key scheme      : {}\n"
        "\n"
        "IMPORTANT: the recovery key is shown/saved locally only. Losing the key = losing the data.\n",
        "ZUB cloud upload создан\n"
        "  upload_id       : {}\n"
        "  storage_file_id : {}\n"
        "  файлов          : {}\n"
        "  recovery key    : {}\n"
        "  key scheme      : {}\n"
        "\n"
        "ВАЖНО: recovery key показан/сохранён локально. Потеря ключа = потеря данных.\n"};
    text = fmt::format(fmt::runtime(report.now()), upload_id, stored->file_id, manifest.files.size(),
                       key_file.string(), options.key_scheme);
  }
  // The node holds the upload and the key has its name: a report that does not get out takes
  // nothing back, and says what is kept and where.
  const std::string stands =
      fmt::format(fmt::runtime(cud::kStored.now()), upload_id, platform::path_text(key_file));
  secure_fs::say_what_stands(stands);
  if (!hand_out) return text;
  if (Status given = hand_out(text); !given)
    return std::unexpected(secure_fs::lost_with_what_stands(std::move(given).error(), stands));
  return std::string();
}

}  // namespace zub::storage
