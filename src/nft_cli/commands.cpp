/*
 * Runs the `nft` commands against a node over HTTP: a handler takes its options from the words,
 * sends its request and prints either JSON or labelled rows. nft_command picks the handler and
 * builds a Runner; `code` goes on to a CodeRunner, which shares the Runner's printing and download
 * helpers under another URL prefix, and `ephemeral` is handed to nft_ephemeral_command. The
 * handlers that mint, transfer or verify print the node's reply first and judge it afterwards, so
 * a failed act still shows what the node answered.
 */
#include "nft_cli/commands.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "codec/base64.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "json/peer.hpp"
#include "json/writer.hpp"
#include "nft_cli/saved_file.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"
#include "terminal_preview/preview.hpp"
#include "platform/paths.hpp"

namespace zub::nft_cli {

namespace nft_commands_detail {

// The words nft_command accepts. Its JSON usage line spells the same nine names out as a literal,
// so a new word has to go there, into kHelp and into the dispatch as well, where the last return
// takes whatever is left as `ephemeral`.
constexpr std::array<std::string_view, 9> kSubcommands{
    "mint", "list", "show", "get", "verify", "transfer", "eth-export", "code", "ephemeral"};

constexpr std::string_view kHelp =
    "zub_cli nft commands:\n"
    "  mint --file <path> --name <name> --mime <mime> --qip <qip> --pubkey <hex|b58> --sig "
    "<hex|b58> --dilithium-pubkey <hex> --dilithium-sig <hex> [--created-at RFC3339]\n"
    "  list [--owner <qip>] [--limit N]\n"
    "  show <asset_id> [--preview]\n"
    "  get <asset_id> [--out <file>] [--preview]\n"
    "  verify <asset_id>\n"
    "  transfer <asset_id> --to <qip> --qip <owner_qip> --pubkey <hex|b58> --sig <hex|b58>\n"
    "  eth-export <asset_id>\n"
    "  code mint --file <svg> --name <name> --qip <qip> --pubkey <hex|b58> --sig <hex|b58> "
    "--dilithium-pubkey <hex> --dilithium-sig <hex> [--seed <seed>] [--created-at RFC3339]\n"
    "  code show <nft_id> [--preview]\n"
    "  code source <nft_id> [--out <file>] [--preview]\n"
    "  code verify <nft_id>\n"
    "  code list [--owner <qip>]\n"
    "  ephemeral mint --file <path> --mime <mime> --owner <qip> [--ttl-secs N] [--burn-on-view] "
    "[--max-views N] [--burn-at-epoch N]\n"
    "  ephemeral get <token_id> --out <file>\n"
    "  ephemeral burn <token_id>\n";

// A node-supplied string member, safe for the terminal; `missing` when absent or not a string.
std::string text_member(const nlohmann::json& v, const char* name, std::string_view missing) {
  if (!v.is_object()) return std::string(missing);
  auto it = v.find(name);
  if (it == v.end() || !it->is_string()) return std::string(missing);
  return json::peer_value(*it).line();
}

// A count sent by the node. An absent, negative or non-integer member reads as 0, so a row prints
// 0 instead of failing; 3.0 is a float to the parser and gives 0 too.
std::uint64_t unsigned_member(const nlohmann::json& v, const char* name) {
  if (!v.is_object()) return 0;
  auto it = v.find(name);
  if (it == v.end() || !it->is_number_integer()) return 0;
  // is_number_integer() is true for unsigned values as well, so they are taken first: one above
  // 2^63 - 1 would not survive the signed read below.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto n = it->get<std::int64_t>();
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// The member as compact JSON text, so a string keeps its quotes and a boolean prints as true or
// false. An absent member prints as null, the same as a null the node sent.
std::string json_member(const nlohmann::json& v, const char* name) {
  if (!v.is_object()) return "null";
  auto it = v.find(name);
  if (it == v.end()) return "null";
  // Written as a record writes it: the peer rule decides what of it shows.
  return codec::peer_line(json::write_generic(*it, json::Style::compact));
}

// One item of a list: its texts (already through the peer rule) joined by " | ". In the console
// each text is a cell of the row, cut to the room the row leaves it with its blanks folded, so a
// name padded to the window's edge or simply long ends inside its row instead of going on in the
// next one as an item the node made up.
// A window too narrow for the whole line gives the item several rows instead: its id first,
// whole when it is a token of plain form (the user copies it; the console breaks it at the edge),
// then each further text after its label (`labels` names the texts after the first), so that no
// text of the node's begins a row and a value of realistic length is shown whole.
std::string list_row(const NftOutput& output, const std::vector<std::string>& texts,
                     const std::vector<std::string_view>& labels) {
  constexpr std::string_view kBetween = " | ";
  // Texts A, B and C make the row "  A | B | C".
  std::string row = "  ";
  for (std::size_t i = 0; i < texts.size(); ++i) row += (i > 0 ? std::string(kBetween) : "") + texts[i];
  // Zero columns means there is no width to fit, so the row stays on one line whatever its length.
  if (output.columns == 0) return row;
  // The marks around the node's texts take no column.
  if (codec::text_columns(row) <= output.columns) return row;
  auto cell = [&](std::string_view lead, const std::string& text) {
    return codec::row_value(lead, text, output.columns);
  };
  // Needs at least one text, since front() of an empty vector is undefined; the callers here pass
  // three.
  std::string rows = "  " + cell("  ", texts.front());
  for (std::size_t i = 1; i < texts.size(); ++i) {
    // labels[0] belongs to texts[1], hence i - 1. With the labels name and owner the second row
    // starts with "    name: "; a text beyond the labels gets an empty label instead of a read
    // past the end of the list.
    const std::string lead = "    " + std::string(i - 1 < labels.size() ? labels[i - 1] : "") + ": ";
    rows += "\n" + lead + cell(lead, texts[i]);
  }
  return rows;
}

// Success is the JSON boolean true and nothing else: the string "true", the number 1 and a missing
// member all count as no. The type is tested before get<bool>(), which throws on other types.
bool ok_is_true(const nlohmann::json& v) {
  return v.is_object() && v.contains("ok") && v["ok"].is_boolean() && v["ok"].get<bool>();
}

// "+"? digits, within 0..65535; anything else counts as 0.
std::uint16_t royalty_bps(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::string_view t = *text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+' || t.front() == '-') return 0;
  std::uint16_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // from_chars stops at the first character that is no digit, so the comparison with the end is
  // what turns "12x" away; "70000" is out of range for 16 bits and shows in ec. Both give 0, while
  // "250" gives 250.
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return value;
}

// --preview-width / --preview-max: "+"? digits within 32 bits, else the default.
std::uint32_t preview_number(const Words& words, std::string_view name, std::uint32_t fallback) {
  auto text = nft_option(words, name);
  if (!text) return fallback;
  std::string_view t = *text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+' || t.front() == '-') return fallback;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Only text that does not parse completely falls back. "0" parses, so it is passed on as 0 and
  // does not become the default.
  if (ec != std::errc() || end != t.data() + t.size()) return fallback;
  return value;
}

// Bytes of a download with the response's usable content type (or `fallback`).
struct Download {
  Bytes bytes;
  std::string content_type;
};

// Settles the content type from the header or the fallback, then reads the body under the download
// limit. The response must already have been checked for success by the caller, because the status
// is not looked at here.
Result<Download> download(secure_http::Response& response, std::string fallback) {
  Download d;
  d.content_type = std::move(fallback);
  if (auto header = response.header("content-type")) {
    bool printable = true;
    // The whole header is tested, parameters included: one control or non-ASCII byte anywhere in
    // it, tabs apart, leaves the fallback in force.
    for (unsigned char c : *header) printable = printable && (c == '\t' || (c >= 0x20 && c <= 0x7E));
    // Drops the parameters: "image/png; charset=x" becomes "image/png". Without a ";" find()
    // returns npos and substr keeps the full value.
    const std::string_view type = codec::trim(std::string_view(*header).substr(0, header->find(';')));
    if (printable && !type.empty()) d.content_type = std::string(type);
  }
  d.bytes = ZUB_TRY(secure_http::read_body_limited(response, secure_http::kDownloadLimit));
  return d;
}

// What an act left on the node or on the disk, named when its report does not get out.
constexpr secure_fs::UiText kMinted{"NFT '{}' is minted on {}, and 'zub_cli nft show' with its id shows it",
                                    "NFT '{}' выпущен на {}, и 'zub_cli nft show' с его id показывает его"};
constexpr secure_fs::UiText kCodeMinted{
    "code NFT '{}' is minted on {}, and 'zub_cli nft code show' with its id shows it",
    "code NFT '{}' выпущен на {}, и 'zub_cli nft code show' с его id показывает его"};
// The placeholders are filled in order with the asset id, the new owner and the node's URL. The
// template goes through fmt::runtime, so a mismatch shows only when it is formatted; both language
// texts must keep the same order and number of placeholders.
constexpr secure_fs::UiText kTransferred{
    "NFT {} is transferred to {} on {}, and 'zub_cli nft show' with its id shows its owner",
    "NFT {} передан {} на {}, и 'zub_cli nft show' с его id показывает владельца"};

// One command run: rest_ holds the words after the subcommand, and the handlers look their options
// up in it each time they need one. The output is kept by reference, so the NftOutput must outlive
// the runner.
class Runner {
 public:
  // Drops the first word, the subcommand itself, so the list must not be empty; nft_command and
  // code_command make sure of that before they build a runner.
  Runner(const Words& all, bool json, const NftOutput& output)
      : rest_(all.begin() + 1, all.end()), json_(json), output_(output) {}

  Status mint();
  Status list();
  Status show();
  Status verify();
  Status transfer();
  Status get();
  Status eth_export();

 protected:
  Status preview_bytes(const Download& d) const {
    // The mode is parsed only here, after the download. When save_download calls this, a refused
    // mode therefore leaves the file already saved.
    const auto mode = ZUB_TRY(terminal_preview::preview_mode_parse(
        nft_option(rest_, "--preview-mode").transform([](const std::string& w) {
          // The view points into the optional returned by nft_option, which lives until the full
          // expression ends; that covers the parse, but the view must not be kept longer.
          return std::string_view(w);
        })));
    return terminal_preview::preview_file(d.bytes, d.content_type, mode,
                                          preview_number(rest_, "--preview-width", 80),
                                          preview_number(rest_, "--preview-max", 512),
                                          output_.out);
  }
  Status show_preview(const std::string& id, const nlohmann::json& record) const;
  // `get` and `code source`: the content at `url` to a new owner-only file (--out; an existing
  // file is never replaced) and/or the terminal preview, then the result line.
  Status save_download(const std::string& url, std::string_view label, std::string fallback_type,
                       std::string_view write_error) const;

  // The id is the first word after the subcommand, so options have to follow it: in `show ab
  // --preview` the id is "ab".
  Result<std::string> asset_id() const {
    if (rest_.empty()) return fail("asset_id required");
    return rest_.front();
  }
  std::string base() const { return nft_node_url(rest_); }
  void print_pretty(const nlohmann::json& v) const {
    output_.out(json::write_generic(v, json::Style::pretty, json::Escape::terminal) + "\n");
  }
  void line(const std::string& text) const { output_.out(text + "\n"); }
  // A row of a label and the node's text (already through the peer rule). In the console the
  // text is a cell of its row, cut to the room the label leaves it, so a long or padded value
  // ends inside its row instead of going on in the next one as a field the node made up.
  // A value the user copies (an id, a root, a hash) is whole when it is a token of plain form:
  // the console breaks it only at the window's edge, one run (codec::row_value).
  void field(std::string_view label, const std::string& text) const {
    line(std::string(label) + codec::row_value(label, text, output_.columns));
  }

  Words rest_;
  bool json_;
  const NftOutput& output_;
};

// Nothing is signed here: the public keys and both signatures come in as options and go to the
// node as typed. The required options are checked before the file is read, and the file before any
// request is sent.
Status Runner::mint() {
  // The order fixes the indices used in the body below: v[0] is the path, v[1] the name, v[2] the
  // creator, up to v[6] for the Dilithium signature. Moving a name here means changing those
  // indices too.
  static constexpr std::array<std::string_view, 7> kRequired{
      "--file", "--name", "--qip", "--pubkey", "--sig", "--dilithium-pubkey", "--dilithium-sig"};
  std::array<std::string, 7> v;
  for (std::size_t i = 0; i < kRequired.size(); ++i) {
    auto value = nft_option(rest_, kRequired[i]);
    if (!value) return fail("{} required", kRequired[i]);
    v[i] = std::move(*value);
  }
  v[0] = platform::typed_path(v[0]);
  // The cap applies to the raw file; the base64 text sent is about a third longer, as every 3
  // bytes become 4 characters.
  auto file = secure_fs::read_file_capped(std::filesystem::path(v[0]), kNftMintFileLimit);
  if (!file) return fail_with(std::move(file).error(), "cannot read file {}", codec::quoted(v[0]));
  nlohmann::json body = {
      {"file_b64", codec::base64_encode(*file)},
      {"name", v[1]},
      {"description", nft_option(rest_, "--desc").value_or("")},
      {"mime", nft_option(rest_, "--mime").value_or("image/jpeg")},
      {"attributes", nlohmann::json::array()},
      {"creator_qip", v[2]},
      {"creator_pubkey", v[3]},
      {"creator_signature", v[4]},
      {"creator_dilithium_pubkey", v[5]},
      {"creator_dilithium_sig", v[6]},
      {"royalty_bps", royalty_bps(nft_option(rest_, "--royalty"))},
      {"created_at", nft_option(rest_, "--created-at").value_or("")},
  };
  auto reply = ZUB_TRY(nft_post_json(base() + "/nft/mint", body, "NFT mint"));
  const nlohmann::json& r = reply.value;
  // From here the NFT exists on the node, so this is noted before anything is printed: if the
  // report then fails to get out, the id is still named.
  if (reply.status >= 200 && reply.status <= 299 && ok_is_true(r)) {
    const std::string id = text_member(r, "asset_id", "?");
    secure_fs::say_what_stands(
        fmt::format(fmt::runtime(kMinted.now()), id, secure_http::shown_url(base())));
  }
  // With --json the reply is printed whatever its status, so a script gets the node's refusal as
  // JSON along with the failure.
  if (json_) {
    print_pretty(r);
  } else if (ok_is_true(r)) {
    line("ok: true");
    field("asset_id:    ", text_member(r, "asset_id", ""));
    field("merkle_root: ", text_member(r, "merkle_root", ""));
    line(fmt::format("chunks:      {}", unsigned_member(r, "chunk_count")));
  } else {
    // The refusal goes to err, so out carries rows only for a mint that succeeded.
    output_.err(fmt::format("error: {} \u2014 {}\n", text_member(r, "code", "?"),
                            text_member(r, "message", "")));
  }
  // The checks run from the outside in: the HTTP status, then a refusal stated in the reply, then
  // the plain lack of ok. The last one keeps a 200 whose body has no ok from ending as a success.
  if (reply.status < 200 || reply.status > 299) return fail("mint failed");
  ZUB_TRY(secure_http::refused_if_no(r, "NFT mint"));
  if (!ok_is_true(r)) return fail("mint failed");
  return {};
}

Status Runner::list() {
  // The --limit text is not read as a number here; it goes into the query as typed, through
  // nft_url_component, with 50 when it is absent.
  std::string url = base() + "/nft/list?limit=" +
                    nft_url_component(nft_option(rest_, "--limit").value_or("50"));
  if (auto owner = nft_option(rest_, "--owner")) url += "&owner=" + nft_url_component(*owner);
  auto r = ZUB_TRY(nft_get_json(url, "NFT list"));
  ZUB_TRY(secure_http::refused_if_no(r, "NFT list"));
  if (json_) {
    print_pretty(r);
    return {};
  }
  // Null when the reply has no items array; the count row then says 0 and no item rows follow.
  const nlohmann::json* items = r.is_object() && r.contains("items") && r["items"].is_array()
                                    ? &r["items"]
                                    : nullptr;
  line(fmt::format("count: {}", items ? items->size() : 0));
  if (items) {
    for (const auto& item : *items) {
      // The id comes first because list_row gives the first text a row without a label when the
      // window is narrow; the two labels belong to the name and the owner after it.
      line(list_row(output_,
                    {text_member(item, "asset_id", "?"), text_member(item, "name", "?"),
                     text_member(item, "owner_qip", "?")},
                    {"name", "owner"}));
    }
  }
  return {};
}

Status Runner::show() {
  const std::string id = ZUB_TRY(asset_id());
  auto r = ZUB_TRY(nft_get_json(base() + "/nft/" + nft_url_component(id), "NFT show"));
  ZUB_TRY(secure_http::refused_if_no(r, "NFT show"));
  // Returns before the preview is considered, so --preview has no effect together with --json and
  // the output stays one JSON document.
  if (json_) {
    print_pretty(r);
    return {};
  }
  field("asset_id: ", text_member(r, "asset_id", "?"));
  field("name:     ", text_member(r, "name", "?"));
  field("owner:    ", text_member(r, "owner_qip", "?"));
  field("mime:     ", text_member(r, "mime", "?"));
  line(fmt::format("size:     {} bytes", unsigned_member(r, "size_bytes")));
  line(fmt::format("chunks:   {}", unsigned_member(r, "chunk_count")));
  field("merkle:   ", text_member(r, "merkle_root", "?"));
  field("blake3:   ", text_member(r, "blake3_full", "?"));
  if (nft_flag(rest_, "--preview")) return show_preview(id, r);
  return {};
}

// Makes a second request, because the record only describes the content. The record's mime is
// handed to download() as the fallback and counts only when the response brings no usable
// content-type.
Status Runner::show_preview(const std::string& id, const nlohmann::json& record) const {
  auto response = ZUB_TRY(
      nft_send_get(base() + "/nft/" + nft_url_component(id) + "/image", "NFT preview"));
  if (!response.is_success()) {
    return fail("preview fetch returned {}", secure_http::status_text(response.status()));
  }
  std::string fallback = "application/octet-stream";
  if (record.is_object() && record.contains("mime") && record["mime"].is_string()) {
    fallback = record["mime"].get<std::string>();
  }
  const auto d = ZUB_TRY(download(response, std::move(fallback)));
  return preview_bytes(d);
}

// The content to a new owner-only file (an existing file is never replaced) and/or the preview.
Status Runner::get() {
  const std::string id = ZUB_TRY(asset_id());
  // The path ends in /image whatever the content is; its type comes from the response, or is
  // application/octet-stream.
  return save_download(base() + "/nft/" + nft_url_component(id) + "/image", "NFT get",
                       "application/octet-stream", "cannot write to {}");
}

// The order keeps failures cheap: the options are checked first, the target file is begun before
// the request, the announced size is put to it before the body is read, and the bytes are written
// only once the whole body is in memory.
Status Runner::save_download(const std::string& url, std::string_view label,
                             std::string fallback_type, std::string_view write_error) const {
  const auto out = nft_option(rest_, "--out").transform(platform::typed_path);
  const bool preview = nft_flag(rest_, "--preview");
  if (!out && !preview) return fail("--out required unless --preview is set");
  // Dereferences out, so it may be called only when --out was given. Its calls stand under `out`
  // or `saved`, and saved is set only in the first case.
  const auto write_failed = [&](Error error) {
    // The message is formatted first and then passed as an argument to "{}", so braces in the path
    // are not taken for placeholders.
    return fail_with(std::move(error), "{}", fmt::format(fmt::runtime(write_error), codec::quoted(*out)));
  };
  std::optional<SavedFile> saved;
  if (out) {
    auto begun = SavedFile::begin(*out);
    if (!begun) return write_failed(std::move(begun).error());
    saved = std::move(*begun);
  }
  auto response = ZUB_TRY(nft_send_get(url, label));
  if (!response.is_success()) {
    return fail("node returned {}", secure_http::status_text(response.status()));
  }
  // Asked after the headers and before the body, so a refusal costs no download.
  if (saved)
    if (auto room = saved->room_for(response.content_length()); !room) return write_failed(std::move(room).error());
  const auto d = ZUB_TRY(download(response, std::move(fallback_type)));
  if (saved) {
    if (auto written = saved->save(d.bytes); !written) return write_failed(std::move(written).error());
    // Said only after save() succeeded, and ahead of the preview and the result line, either of
    // which can still fail while the file stays.
    secure_fs::say_file_saved(codec::quoted(*out), d.bytes.size());
  }
  // A preview would mix with the JSON line on the same output, so --json leaves it out. The
  // content is still fetched: with --preview and no --out the line reports its size and a null
  // path.
  if (preview && !json_) ZUB_TRY(preview_bytes(d));
  if (json_) {
    // Doubled braces are fmt's way to write one. A 12-byte preview request gives
    // {"bytes":12,"ok":true,"path":null,"preview_requested":true}; a real path goes through the
    // JSON writer so that its quotes and backslashes are escaped.
    line(fmt::format(R"({{"bytes":{},"ok":true,"path":{},"preview_requested":{}}})", d.bytes.size(),
                     out ? json::write_generic(*out, json::Style::compact) : "null",
                     preview ? "true" : "false"));
  } else if (out) {
    const std::string path = codec::filter_control_chars(*out);
    // `whole` may be unset; the filtered path is then printed as it is.
    line(fmt::format("saved {} bytes to {}", d.bytes.size(), output_.whole ? output_.whole(path) : path));
  }
  return {};
}

// Only reads: it fetches the same record as `show` and reshapes it into a new document. No
// transaction is made and nothing on the node changes.
Status Runner::eth_export() {
  const std::string id = ZUB_TRY(asset_id());
  auto r = ZUB_TRY(nft_get_json(base() + "/nft/" + nft_url_component(id), "NFT eth-export"));
  ZUB_TRY(secure_http::refused_if_no(r, "NFT eth-export"));
  // get<std::string>() throws on a value of another type, so the root's type is settled before the
  // document is built.
  const bool has_root = r.is_object() && r.contains("merkle_root") && r["merkle_root"].is_string();
  nlohmann::json doc = {
      {"asset_id", id},
      {"metadata_uri", "zub://asset/" + id},
      {"mime", r.is_object() && r.contains("mime") && r["mime"].is_string() ? r["mime"] : ""},
      {"name", r.is_object() && r.contains("name") && r["name"].is_string() ? r["name"] : ""},
      {"ok", true},
      {"royalty_bps", unsigned_member(r, "royalty_bps")},
      {"zub_asset_id_bytes32", "0x" + id},
      {"zub_asset_root_bytes32",
       "0x" + (has_root ? r["merkle_root"].get<std::string>() : std::string())},
  };
  if (json_) {
    print_pretty(doc);
    return {};
  }
  // The rows are read back from doc, so they show the same values as --json does; json_member
  // leaves the JSON quotes around them.
  field("zub_asset_root (bytes32): ", json_member(doc, "zub_asset_root_bytes32"));
  field("zub_asset_id   (bytes32): ", json_member(doc, "zub_asset_id_bytes32"));
  field("metadata_uri:             ", json_member(doc, "metadata_uri"));
  return {};
}

// The checking is done by the node, and this reports its verdict. The reply is printed before it
// is judged, so that a failed check shows which part failed; without ok true the command then ends
// in an error.
Status Runner::verify() {
  const std::string id = ZUB_TRY(asset_id());
  auto r = ZUB_TRY(
      nft_get_json(base() + "/nft/" + nft_url_component(id) + "/verify", "NFT verify"));
  if (json_) {
    print_pretty(r);
  } else {
    field("ok:             ", json_member(r, "ok"));
    field("merkle_match:   ", json_member(r, "merkle_match"));
    // Verified chunks over the total, such as 3/4.
    field("chunks:         ", json_member(r, "chunks_verified") + "/" +
         json_member(r, "chunks_total"));
    field("creator_sig_ok: ", json_member(r, "creator_sig_ok"));
  }
  if (!ok_is_true(r)) return fail("NFT verify: the NFT did not verify");
  return {};
}

Status Runner::transfer() {
  const std::string id = ZUB_TRY(asset_id());
  // v[0] is the new owner and v[1] the present one. The body relies on these positions, so
  // exchanging the first two names would exchange the parties.
  static constexpr std::array<std::string_view, 4> kRequired{"--to", "--qip", "--pubkey", "--sig"};
  std::array<std::string, 4> v;
  for (std::size_t i = 0; i < kRequired.size(); ++i) {
    auto value = nft_option(rest_, kRequired[i]);
    if (!value) return fail("{} required", kRequired[i]);
    v[i] = std::move(*value);
  }
  nlohmann::json body = {{"asset_id", id},
                         {"to_qip", v[0]},
                         {"owner_qip", v[1]},
                         {"owner_pubkey", v[2]},
                         {"owner_signature", v[3]}};
  auto reply = ZUB_TRY(nft_post_json(base() + "/nft/transfer", body, "NFT transfer"));
  const nlohmann::json& r = reply.value;
  // The id and the new owner named here are the typed words, not the reply's, and they are noted
  // before printing for the same reason as in mint().
  if (reply.status >= 200 && reply.status <= 299 && ok_is_true(r))
    secure_fs::say_what_stands(fmt::format(fmt::runtime(kTransferred.now()), codec::quoted(id), codec::quoted(v[0]),
                                           secure_http::shown_url(base())));
  if (json_) {
    print_pretty(r);
  } else {
    // This row is printed for a refusal as well, showing false, or null when the reply has no ok;
    // the new owner follows only on success.
    field("ok: ", json_member(r, "ok"));
    if (ok_is_true(r)) field("new_owner: ", text_member(r, "new_owner", "?"));
  }
  if (reply.status < 200 || reply.status > 299) {
    return fail("transfer failed: HTTP {}", reply.status);
  }
  ZUB_TRY(secure_http::refused_if_no(r, "NFT transfer"));
  if (!ok_is_true(r)) return fail("transfer failed");
  return {};
}

// Repeats the `code` lines of kHelp without that word, so a changed option has to be edited in
// both texts.
constexpr std::string_view kCodeHelp =
    "zub_cli nft code commands:\n"
    "  mint --file <svg> --name <name> --qip <qip> --pubkey <hex|b58> --sig <hex|b58> "
    "--dilithium-pubkey <hex> --dilithium-sig <hex> [--seed <seed>] [--created-at RFC3339]\n"
    "  show <nft_id> [--preview]\n"
    "  source <nft_id> [--out <file>] [--preview]\n"
    "  verify <nft_id>\n"
    "  list [--owner <qip>]\n";

// `nft code ...`: the words after "code".
class CodeRunner : public Runner {
 public:
  using Runner::Runner;
  // mint, show, verify and list hide the Runner methods of the same names. None is virtual, so
  // they must be called on a CodeRunner, as code_command does; through a Runner reference the
  // plain NFT versions would run.
  Status mint();
  Status show();
  Status source();
  Status verify();
  Status list();

 private:
  Result<std::string> nft_id() const {
    if (rest_.empty()) return fail("nft_id required");
    return rest_.front();
  }
  // For the id ab and the tail "/verify" this gives base() + "/nft/code/ab/verify". Only the id
  // goes through nft_url_component; the tail is added as it stands, which keeps its slash a path
  // separator.
  std::string code_url(const std::string& id, std::string_view tail = "") const {
    return base() + "/nft/code/" + nft_url_component(id) + std::string(tail);
  }
};

// Unlike Runner::mint, the file is read before the other options are checked, so an unreadable
// path is reported ahead of a missing --name.
Status CodeRunner::mint() {
  const auto file_opt = nft_option(rest_, "--file").transform(platform::typed_path);
  if (!file_opt) return fail("--file required");
  auto file = secure_fs::read_file_capped(std::filesystem::path(*file_opt), kNftMintFileLimit);
  if (!file) return fail_with(std::move(file).error(), "cannot read {}", codec::quoted(*file_opt));
  // --file is handled apart, so each index is one lower than in Runner::mint: v[0] is the name,
  // v[1] the creator and v[5] the Dilithium signature.
  static constexpr std::array<std::string_view, 6> kRequired{
      "--name", "--qip", "--pubkey", "--sig", "--dilithium-pubkey", "--dilithium-sig"};
  std::array<std::string, 6> v;
  for (std::size_t i = 0; i < kRequired.size(); ++i) {
    auto value = nft_option(rest_, kRequired[i]);
    if (!value) return fail("{} required", kRequired[i]);
    v[i] = std::move(*value);
  }
  // source_kind is fixed to svg, and the parameters go out as an empty object; an absent --seed is
  // sent as an empty string.
  nlohmann::json body = {
      {"created_at", nft_option(rest_, "--created-at").value_or("")},
      {"creator_dilithium_pubkey", v[4]},
      {"creator_dilithium_sig", v[5]},
      {"creator_pubkey", v[2]},
      {"creator_qip", v[1]},
      {"creator_signature", v[3]},
      {"description", nft_option(rest_, "--desc").value_or("")},
      {"input_seed", nft_option(rest_, "--seed").value_or("")},
      {"name", v[0]},
      {"parameters", nlohmann::json::object()},
      {"royalty_bps", royalty_bps(nft_option(rest_, "--royalty"))},
      {"source_b64", codec::base64_encode(*file)},
      {"source_kind", "svg"},
  };
  auto reply = ZUB_TRY(nft_post_json(base() + "/nft/code/mint", body, "Code NFT mint"));
  const nlohmann::json& r = reply.value;
  if (reply.status >= 200 && reply.status <= 299 && ok_is_true(r)) {
    const std::string id = text_member(r, "nft_id", "?");
    secure_fs::say_what_stands(
        fmt::format(fmt::runtime(kCodeMinted.now()), id, secure_http::shown_url(base())));
  }
  if (json_) {
    print_pretty(r);
  } else if (ok_is_true(r)) {
    line("ok: true");
    field("nft_id:     ", text_member(r, "nft_id", ""));
    field("code_id:    ", text_member(r, "code_id", ""));
    field("content_id: ", text_member(r, "content_id", ""));
    line(fmt::format("chunks:     {}", unsigned_member(r, "chunk_count")));
    // Taken from the reply and not from --seed, so it shows the seed the node reports.
    field("seed:       ", text_member(r, "input_seed", ""));
  } else {
    output_.err(fmt::format("error: {} \u2014 {}\n", text_member(r, "code", "?"),
                            text_member(r, "message", "")));
  }
  if (reply.status < 200 || reply.status > 299) {
    return fail("code NFT mint failed: HTTP {}", secure_http::status_text(reply.status));
  }
  ZUB_TRY(secure_http::refused_if_no(r, "Code NFT mint"));
  if (!ok_is_true(r)) return fail("code NFT mint failed");
  return {};
}

Status CodeRunner::show() {
  const std::string id = ZUB_TRY(nft_id());
  auto r = ZUB_TRY(nft_get_json(code_url(id), "Code NFT show"));
  ZUB_TRY(secure_http::refused_if_no(r, "Code NFT show"));
  if (json_) {
    print_pretty(r);
    return {};
  }
  field("nft_id:      ", text_member(r, "nft_id", "?"));
  field("code_id:     ", text_member(r, "code_id", "?"));
  field("content_id:  ", text_member(r, "content_id", "?"));
  field("source_kind: ", text_member(r, "source_kind", "?"));
  field("owner:       ", text_member(r, "owner_qip", "?"));
  if (!nft_flag(rest_, "--preview")) return {};
  auto response = ZUB_TRY(nft_send_get(code_url(id, "/source"), "Code NFT preview"));
  if (!response.is_success()) {
    return fail("preview fetch returned {}", secure_http::status_text(response.status()));
  }
  // The record fetched above decides the fallback type: svg gives image/svg+xml, any other or
  // missing kind text/plain. A usable content-type on the response still wins.
  const bool svg = text_member(r, "source_kind", "") == "svg";
  const auto d = ZUB_TRY(download(response, svg ? "image/svg+xml" : "text/plain"));
  return preview_bytes(d);
}

Status CodeRunner::source() {
  const std::string id = ZUB_TRY(nft_id());
  // Shares the path of `get`, so --out or --preview is needed here too and an existing file is
  // refused in the same way.
  return save_download(code_url(id, "/source"), "Code NFT source", "image/svg+xml",
                       "cannot write {}");
}

Status CodeRunner::verify() {
  const std::string id = ZUB_TRY(nft_id());
  auto r = ZUB_TRY(nft_get_json(code_url(id, "/verify"), "Code NFT verify"));
  if (json_) {
    print_pretty(r);
  } else {
    field("ok:                ", json_member(r, "ok"));
    field("source_root_match: ", json_member(r, "source_root_match"));
    field("chunks_verified:   ", json_member(r, "chunks_verified"));
    field("creator_sig_ok:    ", json_member(r, "creator_sig_ok"));
  }
  // Comes after the rows on purpose: the user sees the single results, and the failure reaches the
  // caller as an error.
  if (!ok_is_true(r)) return fail("Code NFT verify: the NFT did not verify");
  return {};
}

Status CodeRunner::list() {
  std::string url = base() + "/nft/code/list?limit=" +
                    nft_url_component(nft_option(rest_, "--limit").value_or("50"));
  if (auto owner = nft_option(rest_, "--owner")) url += "&owner=" + nft_url_component(*owner);
  auto r = ZUB_TRY(nft_get_json(url, "Code NFT list"));
  ZUB_TRY(secure_http::refused_if_no(r, "Code NFT list"));
  if (json_) {
    print_pretty(r);
    return {};
  }
  // There is no count row here, so an empty list and a reply without an items array both print
  // nothing and end as success.
  if (!r.is_object() || !r.contains("items") || !r["items"].is_array()) return {};
  for (const auto& item : r["items"]) {
    line(list_row(output_,
                  {text_member(item, "nft_id", "?"), text_member(item, "name", "?"),
                   text_member(item, "source_kind", "?")},
                  {"name", "source_kind"}));
  }
  return {};
}

Status code_command(const Words& words, bool json, const NftOutput& output) {
  static constexpr std::array<std::string_view, 5> kWords{"mint", "show", "source", "verify",
                                                          "list"};
  // A missing or unknown word is answered with the list of commands and counts as success; no
  // request is sent.
  if (words.empty() || std::find(kWords.begin(), kWords.end(), words.front()) == kWords.end()) {
    if (json) {
      output.out(R"({"commands":["mint","show","source","verify","list"],"ok":true})"
                 "\n");
    } else {
      output.out(kCodeHelp);
    }
    return {};
  }
  CodeRunner run(words, json, output);
  const std::string& sub = words.front();
  if (sub == "mint") return run.mint();
  if (sub == "show") return run.show();
  if (sub == "source") return run.source();
  if (sub == "verify") return run.verify();
  // Only `list` is left after the check above. A word added to kWords without its own line here
  // would run the list.
  return run.list();
}

}  // namespace nft_commands_detail

// Usage is answered before the node is checked, so it works whatever node the words name.
Status nft_command(const Words& words, bool json, const NftOutput& output, ApiSource source) {
  using nft_commands_detail::kSubcommands;
  const bool known = !words.empty() &&
                     std::find(kSubcommands.begin(), kSubcommands.end(), words.front()) !=
                         kSubcommands.end();
  if (!known) {
    if (json) {
      output.out(R"({"commands":["mint","list","show","get","verify","transfer","eth-export","code","ephemeral"],"ok":true})"
                 "\n");
    } else {
      output.out(nft_commands_detail::kHelp);
    }
    return {};
  }
  // Done once on the full word list, which includes the words after `code`; code_command therefore
  // takes no source and makes no check of its own.
  if (source == ApiSource::user) ZUB_TRY(nft_check_given_node(words));
  nft_commands_detail::Runner run(words, json, output);
  const std::string& sub = words.front();
  if (sub == "mint") return run.mint();
  if (sub == "list") return run.list();
  if (sub == "show") return run.show();
  if (sub == "verify") return run.verify();
  if (sub == "transfer") return run.transfer();
  if (sub == "get") return run.get();
  if (sub == "eth-export") return run.eth_export();
  if (sub == "code") {
    // Each level removes one word: `code show ab` arrives here, code_command gets `show ab`, and
    // the CodeRunner keeps `ab`.
    return nft_commands_detail::code_command(Words(words.begin() + 1, words.end()), json, output);
  }
  return nft_ephemeral_command(Words(words.begin() + 1, words.end()), json, output, source);
}

}  // namespace zub::nft_cli
