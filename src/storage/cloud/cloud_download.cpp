#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/text.hpp"
#include "secure_fs/what_stands.hpp"
#include "secure_fs/ui_lang.hpp"
#include "json/writer.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_http/body.hpp"
#include "secure_http/status.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/unfinished.hpp"
#include "storage/cloud/commands.hpp"
#include "platform/paths.hpp"

namespace zub::storage {

Result<CloudDownloadArgs> cloud_download_parse_args(const std::vector<std::string>& words) {
  if (words.empty())
    return fail(
        "usage: zub_cli storage download <upload_id> [--key-file <path>] [--unwrap-pq] [--out <dir>]");
  CloudDownloadArgs args;
  args.upload_id = words[0];
  if (codec::is_blank(args.upload_id))
    return fail("{}", secure_fs::UiText{"the upload id is empty: give the id `storage upload` printed "
                                        "(`storage uploads` lists yours)",
                                        "пустой id загрузки: укажите id, который напечатал `storage "
                                        "upload` (`storage uploads` покажет ваши)"}
                          .now());
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool has_next = i + 1 < words.size();
    if (word == "--key-file") {
      if (!has_next) return fail("--key-file requires path");
      args.key_file = platform::typed_path(words[++i]);
    } else if (word == "--out") {
      if (!has_next) return fail("--out requires path");
      args.out = platform::typed_path(words[++i]);
    } else if (word == "--unwrap-pq") {
      args.unwrap_pq = true;
    } else if (word == "--key") {
      return fail("--key is disabled: secrets in command-line args leak; use --key-file or hidden prompt");
    } else {
      return fail("unknown download option {}", codec::quoted(word));
    }
  }
  return args;
}

Result<std::string> cloud_download(const std::vector<std::string>& words, bool json, const SecretPrompt& prompt) {
  const CloudDownloadArgs args = ZUB_TRY(cloud_download_parse_args(words));
  // Without --out the files go into a folder named after the id as typed, which must be a plain
  // name (the id the node returns is never used as a path).
  std::string out_folder;
  if (args.out)
    out_folder = *args.out;
  else
    out_folder = ZUB_TRY_CTX(secure_fs::check_output_filename(args.upload_id),
                             "the upload id {} names no folder to make (give --out)", codec::quoted(args.upload_id));
  const auto timeout = std::chrono::seconds(60);
  const std::string base = ZUB_TRY(storage_node_url());
  // The folder the files go to is made (or found to be one) before the key is asked: a file in
  // its place is refused first. Made here and left empty, it goes again. The records of the files
  // on their way are judged with it, whether or not the folder is to be made.
  ZUB_TRY(secure_fs::refuse_foreign_folders({out_folder, secure_fs::unfinished_records_dir()}));
  secure_fs::NewFolder out_made;
  ZUB_TRY(out_made.make(out_folder));
  // The key is taken, and read as the key it must be, before the first request: a key file that
  // can't be read or holds no key of the right length, or a run with nobody to type the key,
  // fails before the node is asked anything.
  SecretBytes key_text = ZUB_TRY(read_recovery_key_text(args.key_file, prompt));
  // A key file that holds no key is named, as one that can't be read is.
  const auto from_key_file = [&args](Error error) {
    if (!args.key_file) return error;
    return std::move(error).context(fmt::format("--key-file {}", codec::quoted(*args.key_file)));
  };
  std::optional<secure_mem::LockedSecret32> master_key;
  SecretBytes pq_seed;
  if (!args.unwrap_pq) {
    auto key = recovery_master_key_of_text(std::move(key_text));
    if (!key) return fail(from_key_file(std::move(key).error()));
    master_key = std::move(*key);
  } else {
    auto seed = ml_kem_seed_of_text(std::move(key_text));
    if (!seed) return fail(from_key_file(std::move(seed).error()));
    pq_seed = std::move(*seed);
  }

  const std::string manifest_url =
      base + "/storage/upload/" + storage_path_segment(args.upload_id) + "/manifest";
  const CloudUploadManifestResp reply = ZUB_TRY(storage_get_json<CloudUploadManifestResp>(manifest_url, {}, timeout));
  const CloudUploadManifest& manifest = reply.manifest;
  if (manifest.storage_file_ids.empty()) return fail("upload manifest has no storage_file_ids");
  const std::string& file_id = manifest.storage_file_ids.front().received_bytes();

  if (args.unwrap_pq) {
    if (!manifest.wrapped_master_key) return fail("upload manifest has no wrapped PQ master key");
    master_key = ZUB_TRY(cloud_unwrap_master_key_pq_seed(*manifest.wrapped_master_key, std::move(pq_seed)));
  }

  const std::optional<wallet::ZubSigner> signer = ZUB_TRY(unlock_storage_signer(manifest.owner.received_bytes(), prompt));
  HeaderList headers;
  ZUB_TRY(sign_storage_download_request(headers, manifest.owner.received_bytes(), file_id, signer));
  auto response = ZUB_TRY(storage_send("GET", base + "/storage/download/" + storage_path_segment(file_id),
                                       headers, std::nullopt, timeout));
  if (!response.is_success())
    return fail("storage download failed: {}", secure_http::status_text(response.status()));
  Bytes object = ZUB_TRY(secure_http::read_body_limited(response, kNodeObjectLimit));

  // Opened and read where it lies: the object is the only copy of the upload in memory.
  auto plaintext = cloud_ciphertext_open_in_place(master_key->view(), object);
  master_key.reset();
  if (!plaintext) return fail(std::move(plaintext).error());
  auto decoded = ZUB_TRY(folder_archive_decode_view(*plaintext));
  if (!decoded) return fail("downloaded cloud object is not an upload archive");
  const ExtractedFolder written = ZUB_TRY(folder_archive_extract_view_to(*decoded, out_folder));
  out_made.keep();
  secure_fs::say_files_saved(codec::quoted(out_folder), written.file_count);

  if (json) {
    nlohmann::json doc = nlohmann::json::object();
    doc["files"] = written.file_count;
    doc["ok"] = true;
    doc["out"] = out_folder;
    doc["upload_id"] = manifest.upload_id.received_bytes();
    return json::write_generic(doc, json::Style::pretty, json::Escape::terminal) + "\n";
  }
  const secure_fs::UiText report{"cloud upload restored\n"
                                 "  upload_id : {}\n"
                                 "  out       : {}\n"
                                 "  files     : {}\n",
                                 "cloud upload восстановлен\n"
                                 "  upload_id : {}\n"
                                 "  out       : {}\n"
                                 "  files     : {}\n"};
  return fmt::format(fmt::runtime(report.now()),
      manifest.upload_id, out_folder, written.file_count);
}

}  // namespace zub::storage
