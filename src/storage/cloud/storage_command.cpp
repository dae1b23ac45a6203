/*
 * Runs the storage subcommands and returns their output as text instead of printing it.
 * storage_command picks the handler from the first word; upload and download are passed on with
 * the remaining words. The listing, status and capacity handlers each resolve the node URL, make
 * one GET through storage_get_json and render the reply as pretty JSON or as plain lines. An error
 * at one of those steps ends the handler and goes back to the caller.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "json/writer.hpp"
#include "platform/env.hpp"
#include "secure_fs/ui_lang.hpp"
#include "storage/cloud/commands.hpp"

namespace zub::storage {

namespace storage_command_detail {

std::string pretty_generic(const nlohmann::json& value) {
  return json::write_generic(value, json::Style::pretty, json::Escape::terminal) + "\n";
}

}  // namespace storage_command_detail

std::string storage_help(bool json) {
  if (json) {
    nlohmann::json doc = nlohmann::json::object();
    // Plain strings in braces become a JSON array; nlohmann builds an object only when each
    // element is a pair that starts with a string.
    doc["commands"] = {"upload", "uploads", "status <upload_id>", "download", "capacity"};
    doc["kind"] = "zub_storage_status";
    doc["mode"] = "cloud_storage";
    doc["ok"] = true;
    return storage_command_detail::pretty_generic(doc);
  }
  // Only the key scheme explanation has two languages; now() picks one and the rest of the help is
  // the same in both.
  const secure_fs::UiText scheme_line{
      "    local = the key stays with you (for yourself); pq/classic + --recipient = for a person "
      "(under their key)\n",
      "    local = ключ у вас (для себя); pq/classic + --recipient = для человека (его ключом)\n"};
  return std::string("ZUB storage: cloud storage commands available\n"
                     "  upload <path...> [--key-scheme local|pq|classic] [--recipient <pubkey-hex>]\n"
                     "         [--days N] [--owner OWNER] [--key-out FILE]\n") +
         std::string(scheme_line.now()) +
         "  uploads\n"
         "  status <upload_id>\n"
         "  download <upload_id> [--key-file <path>] [--unwrap-pq] [--out DIR]\n"
         "  capacity\n";
}

Result<std::string> storage_list_uploads(bool json) {
  HeaderList headers;
  // A blank variable counts as unset, and the request then carries no x-owner header. No wallet is
  // unlocked for a listing.
  if (auto owner = platform::env_text("ZUB_STORAGE_OWNER"); owner && !codec::is_blank(*owner))
    headers.emplace_back("x-owner", std::string(codec::trim(*owner)));
  const std::string base = ZUB_TRY(storage_node_url());
  // A reply with "ok" false has already become an error in storage_read_json_response, so uploads
  // is used without testing ok again.
  const CloudUploadsResp reply = ZUB_TRY(storage_get_json<CloudUploadsResp>(base + "/storage/uploads", headers));
  if (json) {
    // Writes the bare array without the reply's "ok" wrapper. This branch stands before the empty
    // check, so JSON callers get an array even when there are no uploads.
    json::Writer w(json::Style::pretty, false, json::Escape::terminal);
    json::Codec<std::vector<CloudUploadManifest>>::write(w, reply.uploads);
    return w.take() + "\n";
  }
  if (reply.uploads.empty())
    return std::string(secure_fs::UiText{"cloud uploads: no uploads\n", "cloud uploads: нет загрузок\n"}.now());
  std::string out;
  // Two of the node's texts share the row: each gets a share of one line's length. The row begins
  // with the upload id only when it is of plain form (the value the user copies); any other id is
  // the node's words, a cell after a label of the program's, so that it never begins a row.
  for (const auto& u : reply.uploads) {
    const std::string& id = u.upload_id.received_bytes();
    const std::string lead = codec::is_plain_token(id) ? id : "upload_id=" + codec::peer_cell(id, codec::kPeerTextChars);
    // The size is the manifest's archive_size, not a sum over its file entries.
    out += fmt::format("{}  files={}  size={} bytes  owner={}\n", lead, u.files.size(), u.archive_size,
                       u.owner.line(codec::kPeerTextChars));
  }
  return out;
}

Result<std::string> storage_upload_status(const std::string& upload_id, bool json) {
  const std::string base = ZUB_TRY(storage_node_url());
  // The id is the user's word, so it is encoded as one segment: "a/b" travels as "a%2Fb" and
  // cannot reach another endpoint.
  const auto reply = ZUB_TRY(storage_get_json<CloudUploadLivenessResp>(
      base + "/storage/upload/" + storage_path_segment(upload_id) + "/liveness"));
  const CloudUploadLiveness& l = reply.liveness;
  if (json) return json::write_pretty(l, json::Escape::terminal) + "\n";
  // The id printed is the one in the node's reply, not the argument. The alive line is the node's
  // own verdict, not worked out from the shard counts: 12 available of 20 with 10 required prints
  // "12/20 (required 10)" whichever way alive is set.
  return fmt::format(
      "upload_id : {}\nstatus    : {}\nshards    : {}/{} (required {})\nfiles     : {}\nalive     : {}\n", l.upload_id,
      l.status, l.shards_available, l.shards_total, l.required_shards, l.files, l.alive ? "true" : "false");
}

Result<std::string> storage_capacity(bool json) {
  const std::string base = ZUB_TRY(storage_node_url());
  const auto reply = ZUB_TRY(storage_get_json<CloudCapacityResp>(base + "/storage/capacity"));
  const CloudCapacity& c = reply.capacity;
  if (json) return json::write_pretty(c, json::Escape::terminal) + "\n";
  // The figures are the node's; the available one is not computed here as committed minus used.
  return fmt::format(
      "ZUB cloud capacity\n  committed proven : {} GB\n  used proven      : {} GB\n  available approx : {} GB\n"
      "  storage nodes    : {}\n",
      c.total_committed_gb, c.proven_used_gb, c.available_gb_approx, c.active_storage_nodes);
}

// The prompt reaches only upload and download, and hand_out only upload; the other subcommands
// never ask for a secret.
Result<std::string> storage_command(const std::vector<std::string>& words, bool json, const SecretPrompt& prompt,
                                    const HandOut& hand_out) {
  // No words at all is a request for help, not an error; the check also makes words[0] and the
  // begin() + 1 below valid.
  if (words.empty()) return storage_help(json);
  const std::string& first = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (first == "upload") return cloud_upload_create(rest, json, prompt, hand_out);
  if (first == "uploads" || first == "list") return storage_list_uploads(json);
  if (first == "status") {
    // A missing id gives the help text as a success, so no request is sent with an empty path
    // segment.
    if (words.size() < 2) return storage_help(json);
    return storage_upload_status(words[1], json);
  }
  if (first == "download") return cloud_download(rest, json, prompt);
  if (first == "capacity") return storage_capacity(json);
  // Names match exactly, case included, so "Upload" ends here as an error.
  return fail("unknown storage command: {}", first);
}

}  // namespace zub::storage
