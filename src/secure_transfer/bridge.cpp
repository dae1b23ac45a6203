/*
 * Makes and checks transfer tokens, and lists, cancels and counts the offers and requests that lie
 * as ".json" files in two folders under the data directory. Those folders are the only state, read
 * afresh on each call. An offer and its ".zubtx" bundle share a file name derived from the token
 * through transfer_key_hash, so cancelling starts from the token and works out both paths. Reports
 * come as plain text or, on request, as a JSON document.
 */
#include "secure_transfer/bridge.hpp"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "json/writer.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"

namespace zub::secure_transfer {

namespace bridge_detail {

// Only the last extension counts, and case matters: "a.json.tmp" and "a.JSON" are passed over, as
// is a file named just ".json".
bool has_json_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

std::string pretty_line(const nlohmann::json& value) {
  return json::write_generic(value, json::Style::pretty, json::Escape::terminal) + "\n";
}

}  // namespace bridge_detail

Result<std::string> new_transfer_token() {
  // Sixteen bytes become 16 to 22 base58 characters, which fits the body length that
  // validate_transfer_token accepts.
  std::array<std::uint8_t, 16> raw{};
  ZUB_TRY(platform::random_fill(raw));
  return std::string(kTransferTokenPrefix) + codec::base58_encode(raw);
}

Status validate_transfer_token(std::string_view token) {
  if (token.size() < kTransferTokenPrefix.size() || !token.starts_with(kTransferTokenPrefix))
    return fail("invalid transfer token prefix");
  // Repeated prefixes are all removed, so the length and encoding checks apply to what follows the
  // last of them.
  std::string_view body = token;
  while (body.starts_with(kTransferTokenPrefix)) body.remove_prefix(kTransferTokenPrefix.size());
  if (body.size() < 16 || body.size() > 64) return fail("invalid transfer token length");
  // The decoded bytes are dropped; only whether decoding succeeds matters here.
  if (!codec::base58_decode(body, 64)) return fail("invalid transfer token encoding");
  return {};
}

fs::path bridge_outbox_dir() { return secure_fs::data_dir() / "bridge" / "outbox"; }
fs::path bridge_inbox_dir() { return secure_fs::data_dir() / "bridge" / "inbox"; }

Result<std::uint64_t> count_json_files(const fs::path& dir) {
  // A folder that cannot be found counts as holding nothing, rather than as an error.
  if (!platform::stat_path(dir)) return 0;
  const auto names = ZUB_TRY(platform::list_dir_names(dir));
  std::uint64_t count = 0;
  for (const std::string& name : names)
    if (bridge_detail::has_json_extension(name)) ++count;
  return count;
}

std::string transfer_offer_serialize(const TransferOffer& offer) { return json::write_pretty(offer); }

Result<std::string> transfer_offer_list(bool json) {
  const fs::path outbox = bridge_outbox_dir();
  // Comes before the listing, so that a first run without an outbox can report no offers.
  ZUB_TRY(secure_fs::make_own_folder(outbox));
  auto names = ZUB_TRY(platform::list_dir_names(outbox));
  std::vector<std::string> offers;
  for (const std::string& name : names)
    if (bridge_detail::has_json_extension(name)) offers.push_back(platform::path_text(outbox / name));
  if (json) {
    nlohmann::json doc = {{"schema", 1}, {"kind", "zub_transfer_offer_list"}, {"ok", true}};
    // With no offers this is an empty array, so JSON readers get the same shape each time; the
    // sentence about no offers is for the text form only.
    doc["offers"] = offers;
    return bridge_detail::pretty_line(doc);
  }
  if (offers.empty()) return std::string("No active transfer offers.\n");
  std::string out;
  for (const std::string& path : offers) out += path + "\n";
  return out;
}

Result<std::string> transfer_offer_cancel(std::string_view temp_key, bool json) {
  ZUB_TRY(validate_transfer_token(temp_key));
  const std::string key_hash = transfer_key_hash(temp_key);
  const fs::path outbox = bridge_outbox_dir();
  const fs::path offer = outbox / (key_hash + ".json");
  const fs::path bundle = outbox / (key_hash + ".zubtx");
  // Has to pass before anything in the folder is looked up or removed.
  ZUB_TRY(secure_fs::refuse_foreign_folder(outbox));
  // lstat looks at the entry itself, so a dangling link still counts as present. Either file alone
  // is enough to go on, which lets a cancellation that stopped halfway be finished by repeating
  // it.
  const bool have_offer = platform::lstat_path(offer).has_value();
  const bool have_bundle = platform::lstat_path(bundle).has_value();
  if (!have_offer && !have_bundle) return fail("no such offer");
  // The bundle goes too: left behind, it would still open with the key that was handed out.
  if (have_bundle) ZUB_TRY(platform::remove_file(bundle));
  // Removed last: if removing the bundle fails, the offer is still listed and the cancellation can
  // be tried again.
  if (have_offer) ZUB_TRY(platform::remove_file(offer));
  static constexpr secure_fs::UiText kCancelled{
      "the transfer offer is cancelled (its bundle and offer removed), as 'zub_cli transfer list' shows",
      "предложение передачи отменено (его пакет и предложение удалены), как показывает 'zub_cli transfer list'"};
  // Reached only once the removals have succeeded, since a failed one returns earlier.
  secure_fs::say_what_stands(std::string(kCancelled.now()));
  if (json)
    return bridge_detail::pretty_line(
        {{"schema", 1}, {"kind", "zub_transfer_offer_cancelled"}, {"ok", true}, {"key_hash", key_hash}});
  return std::string("Transfer offer cancelled.\n");
}

Result<std::string> secure_transfer_status(bool json) {
  const fs::path outbox = bridge_outbox_dir();
  const fs::path inbox = bridge_inbox_dir();
  // Both folders are set up before counting, so "ready" is reported only when each could be
  // prepared and read.
  ZUB_TRY(secure_fs::make_own_folder(outbox));
  ZUB_TRY(secure_fs::make_own_folder(inbox));
  const std::uint64_t offers = ZUB_TRY(count_json_files(outbox));
  const std::uint64_t requests = ZUB_TRY(count_json_files(inbox));
  if (json)
    return bridge_detail::pretty_line({{"schema", 1},
                                       {"kind", "zub_secure_transfer_status"},
                                       {"ok", true},
                                       {"outbox_offers", offers},
                                       {"inbox_requests", requests},
                                       {"min_payload_bytes", kPayloadMinBytes},
                                       {"max_payload_bytes", kPayloadMaxBytes}});
  // The size range is fixed text here, while the JSON form takes it from the constants, so a
  // change of the limits has to be made in both places.
  return fmt::format(
      "zub transfer: ready\n  outbox offers : {}\n  inbox requests: {}\n  payload size  : 1 KB .. 2 GB\n",
      offers, requests);
}

}  // namespace zub::secure_transfer
