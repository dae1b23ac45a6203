// Every command path of the grammar, run by the real binary against one hostile server: each route
// answers, in turn, JSON whose every text carries a payload, a JSON refusal carrying it and a
// plain-text refusal that is nothing but it. The payloads are the ways a peer's text could take
// over the terminal: line breaks, escape sequences, C1 and DEL, NUL, the line separator, a bidi
// override, and 100 KB of text. Whatever the command prints, in text and with --json, must hold:
// no line starts with the payload's tail, no control, bidi or line-separator character reaches
// the output, no line of text is longer than a peer's text may make it, and --json prints one JSON
// document on standard output and nothing else.
//
// A command added to the grammar without a row here fails the test: its author says what it
// needs to reach the network (or why it never does).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "main/args/grammar.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;
using Path = std::vector<std::string>;
using JsonDoc = nlohmann::json;

// The text after the control; a line starting with it is a line the peer wrote.
constexpr std::string_view kMarker = "FORGED";
// The text before the control, so that what stands between the two is known to be the peer's.
constexpr std::string_view kLead = "PEER";

struct Payload {
  std::string name;
  std::string text;
};

// Every way in one text, so each run tries them all: once in this order and once reversed, so a
// filter that stops at the first control it meets (a NUL ending a C string, say) still leaves
// every other kind tried in front of it. A long text goes on its own.
std::vector<Payload> payloads() {
  const std::string lead(kLead), tail(kMarker);
  const std::vector<std::string> controls = {
      "\n", "\r", "\r\n", "\x1b[2J\x1b[1;1H", "\x1b]2;PWN\a", "\xc2\x9b" "2J", "\x7f",
      "\xe2\x80\xa8", "\xe2\x80\xae", std::string(1, '\0')};
  std::string forward, backward;
  for (const std::string& c : controls) forward += lead + c + tail + " ";
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) backward += lead + *it + tail + " ";
  return {
      {"LF CR CRLF CSI OSC C1 DEL U+2028 U+202E NUL", forward},
      {"NUL U+202E U+2028 DEL C1 OSC CSI CRLF CR LF", backward},
      {"100KB", lead + std::string(100 * 1024, 'A') + tail},
  };
}

// How the server answers every request.
enum class Answer { json_ok, json_refusal, text_refusal };
constexpr const char* answer_name(Answer a) {
  return a == Answer::json_ok ? "json 200" : a == Answer::json_refusal ? "json 400" : "text 500";
}

// ---- the hostile server ----------------------------------------------------------------------

JsonDoc flat_item(const std::string& p) {
  JsonDoc item = JsonDoc::object();
  for (const char* key :
       {"id", "name", "status", "error", "message", "reason", "node_id", "chain_id", "version",
        "owner", "owner_qip", "asset_id", "nft_id", "token_id", "record_id", "upload_id",
        "file_id", "subnet_id", "invite_id", "guard_subnet_id", "address", "url", "mime", "title",
        "description", "desc", "new_owner", "tx_hash", "hash", "kind", "role", "member", "qip",
        "module", "label", "alias", "artifact_name", "source_kind", "content_type", "state",
        "network", "public_key", "pubkey", "validator_public_key", "endpoint", "region", "note",
        "detail", "created_at_text", "policy", "access", "rules_hash", "diff", "summary"})
    item[key] = p;
  item["height"] = 1;
  item["peers"] = 1;
  item["synced"] = true;
  item["ok"] = true;
  item["risk"] = 1;
  item["stake"] = 1;
  item["version_number"] = 1;
  return item;
}

JsonDoc generic(const std::string& p) {
  JsonDoc doc = flat_item(p);
  const JsonDoc item = flat_item(p);
  for (const char* key : {"items", "records", "members", "validators", "subnets", "invites",
                          "modules", "history", "peer_list", "nodes", "rules", "changes",
                          "entries", "results", "list", "data"})
    doc[key] = JsonDoc::array({item, item});
  doc["node"] = item;
  doc["miner"] = item;
  doc["subnet"] = item;
  doc["result"] = item;
  return doc;
}

JsonDoc manifest(const std::string& p) {
  return {{"upload_id", p},
          {"owner", p},
          {"files", JsonDoc::array({{{"name", p}, {"size", 1}, {"hash_blake3", p}}})},
          {"archive_size", 1},
          {"created_at", 1},
          {"expires_at", 2},
          {"storage_file_ids", JsonDoc::array({p})},
          {"content_hash_blake3", p},
          {"key_wrap_scheme", p},
          {"wrapped_master_key", p},
          {"manifest_sig", p}};
}

// Routes whose commands read a reply of a particular shape before they print anything.
struct Shape {
  std::string method;
  std::regex path;
  std::function<JsonDoc(const std::string&)> body;
};

std::vector<Shape> shapes() {
  return {
      {"GET", std::regex("/storage/uploads"),
       [](const std::string& p) { return JsonDoc{{"ok", true}, {"uploads", JsonDoc::array({manifest(p)})}}; }},
      {"GET", std::regex("/storage/upload/[^/]+/liveness"),
       [](const std::string& p) {
         return JsonDoc{{"ok", true},
                     {"liveness",
                      {{"upload_id", p}, {"alive", true}, {"status", p}, {"shards_available", 1},
                       {"shards_total", 1}, {"required_shards", 1}, {"files", 1}}}};
       }},
      {"GET", std::regex("/storage/upload/[^/]+/manifest"),
       [](const std::string& p) { return JsonDoc{{"ok", true}, {"manifest", manifest(p)}}; }},
      {"POST", std::regex("/storage/upload"),
       [](const std::string& p) { return JsonDoc{{"file_id", p}}; }},
      {"POST", std::regex("/storage/uploads"),
       [](const std::string& p) { return JsonDoc{{"ok", true}, {"manifest", manifest(p)}}; }},
      {"GET", std::regex("/peers"),
       [](const std::string& p) { return JsonDoc{{"peers", JsonDoc::array({flat_item(p)})}}; }},
      {"POST", std::regex("/wuz/guard"),
       [](const std::string& p) {
         return JsonDoc{{"risk", 3},
                     {"allowed", true},
                     {"receipt",
                      {{"receipt_id", p}, {"request_hash", p}, {"chain_id", p}, {"verdict", "allow"},
                       {"risk_score", 3}, {"reasons", JsonDoc::array({p})}, {"node_id", p},
                       {"issued_at", 1}, {"expires_at", 2}, {"signature", p}}}};
       }},
      {"POST", std::regex("/wuz/p2p/session"),
       [](const std::string& p) { return JsonDoc{{"session_token", "ZUB-P2P-" + p}, {"ws_url", "/no-relay"}}; }},
  };
}

// The replies to a payload, built once for the whole table: the long payload's generic reply is
// some 200 MB (which the client refuses as too large without reading it), and building it per
// request, or even per worker, would take the table most of its time. They are built before the
// runs, so no command's deadline pays for them.
struct Replies {
  std::vector<std::shared_ptr<const std::string>> shaped;  // one per shape
  std::shared_ptr<const std::string> generic;
  std::shared_ptr<const std::string> refusal;
};

std::shared_ptr<const Replies> replies_to(const std::string& payload, const std::vector<Shape>& shapes) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const Replies>> built;
  std::lock_guard lock(mutex);
  std::shared_ptr<const Replies>& replies = built[payload];
  if (replies) return replies;
  auto fresh = std::make_shared<Replies>();
  for (const Shape& shape : shapes) fresh->shaped.push_back(std::make_shared<const std::string>(shape.body(payload).dump()));
  fresh->generic = std::make_shared<const std::string>(generic(payload).dump());
  fresh->refusal = std::make_shared<const std::string>(
      JsonDoc{{"ok", false}, {"error", payload}, {"message", payload}, {"detail", payload}}.dump());
  replies = std::move(fresh);
  return replies;
}

class HostileServer {
 public:
  HostileServer() : shapes_(shapes()) {
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"})
      server_->on(method, ".*", [this](const httplib::Request& req, httplib::Response& res) {
        answer(req, res);
      });
  }
  std::string url() const { return server_->base_url(); }
  std::size_t requests() const { return server_->request_count(); }
  void set(const std::string& payload, Answer mode) {
    std::shared_ptr<const Replies> replies = replies_to(payload, shapes_);
    std::lock_guard lock(mutex_);
    payload_ = payload;
    mode_ = mode;
    replies_ = std::move(replies);
    server_->clear_requests();
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (mode_ == Answer::text_refusal) {
      res.status = 500;
      res.set_content(payload_, "text/plain");
      return;
    }
    res.status = mode_ == Answer::json_refusal ? 400 : 200;
    std::shared_ptr<const std::string> text = mode_ == Answer::json_refusal ? replies_->refusal : replies_->generic;
    for (std::size_t i = 0; i < shapes_.size() && mode_ == Answer::json_ok; ++i) {
      if (shapes_[i].method == req.method && std::regex_match(req.path, shapes_[i].path)) {
        text = replies_->shaped[i];
        break;
      }
    }
    // Sent from the one built copy, a piece at a time, rather than copied into each reply.
    res.set_content_provider(text->size(), "application/json",
                             [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(text->data() + offset, std::min<std::size_t>(length, 1 << 16));
                             });
  }

  const std::vector<Shape> shapes_;
  std::unique_ptr<TestServer> server_ = TestServer::http();
  std::mutex mutex_;
  std::string payload_;
  Answer mode_ = Answer::json_ok;
  std::shared_ptr<const Replies> replies_;
};

// ---- the command table -----------------------------------------------------------------------

// What each command path needs to reach the server. {S} is the server, {F} a file of the sandbox,
// {K} a key file, {D} a folder to write into. A path may have several rows (its ways of running).
const std::multimap<std::string, std::vector<std::string>>& rows() {
  static const std::multimap<std::string, std::vector<std::string>> table = {
      {"doctor", {}},
      {"update", {}},
      {"verify", {"{F}"}},
      {"version", {}},
      {"profile status", {}},
      {"wallet status", {}},
      {"storage upload", {"{F}"}},
      {"storage uploads", {}},
      {"storage list", {}},
      {"storage status", {"up1"}},
      {"storage download", {"up1", "--key-file", "{K}", "--out", "{D}"}},
      {"storage capacity", {}},
      {"transfer status", {}},
      {"transfer list", {}},
      {"transfer cancel", {"zubs-transfer-4oJ7h2Mo8qTEuXdE7AdEuY"}},
      {"transfer send", {"{F}"}},
      {"transfer send", {"--file", "{F}", "--node", "{S}"}},
      {"transfer send-container", {"{F}"}},
      {"transfer receive", {"zubs-transfer-4oJ7h2Mo8qTEuXdE7AdEuY", "--bundle", "{F}", "--out", "{D}"}},
      {"transfer receive", {"--token", "ZUB-P2P-abc", "--output", "{D}", "--node", "{S}"}},
      {"subnet status", {}},
      {"subnet list", {}},
      {"subnet info", {"sn1"}},
      {"subnet create", {"--name", "lab", "--access", "public", "--token", "t"}},
      {"subnet join", {"--subnet", "sn1", "--token", "t"}},
      {"subnet capacity", {"--nodes", "3", "--miners", "2", "--storage-gb", "100"}},
      {"subnet rules diff", {"--subnet", "sn1"}},
      {"subnet rules accept", {"--subnet", "sn1", "--version", "3", "--token", "t"}},
      {"subnet rules reject", {"--subnet", "sn1", "--version", "3", "--reason", "r", "--token", "t"}},
      {"subnet invite list", {}},
      {"subnet invite create", {"--subnet", "sn1", "--ttl", "600"}},
      {"subnet invite revoke", {"inv1"}},
      {"share create", {"--vault", "{F}", "--node", "{S}"}},
      {"share requests", {"tok1", "--node", "{S}"}},
      {"share grant", {"tok1", "--to", "zub10123456789abcdef0123456789abcdef01234567",
                       "--receiver-pub", "3xYz", "--node", "{S}"}},
      {"share revoke", {"tok1", "--node", "{S}"}},
      {"get", {"zub-invite:tok1", "--out", "{D}", "--node", "{S}"}},
      {"server status", {}},
      {"server add", {"spare", "{S}"}},
      {"server list", {}},
      {"server use", {"local"}},
      {"server ping", {"local"}},
      {"server remove", {"spare"}},
      {"node status", {}},
      {"node peers", {}},
      {"node mining status", {}},
      {"node logs", {}},
      {"node kill-switch", {"--token", "t", "--target", "n1", "--api", "{S}"}},
      {"node install", {"--source", "{S}", "--allow-insecure-source", "--no-run",
                        "--install-dir", "{D}/install", "--data-dir", "{D}/nodedata"}},
      {"node join", {"--source", "{S}", "--allow-insecure-source", "--no-run",
                     "--install-dir", "{D}/install", "--data-dir", "{D}/nodedata"}},
      {"mining status", {}},
      {"mining start", {"zub10123456789abcdef0123456789abcdef01234567", "--storage-gb", "20"}},
      {"mining token", {"--ttl-secs", "600"}},
      {"mining cabinet", {"--ttl-secs", "600"}},
      {"mining stop", {}},
      {"mining rewards", {}},
      {"mining setup", {}},
      {"miner status", {}},
      {"validator status", {}},
      {"nft mint", {"--file", "{F}", "--name", "Cat", "--mime", "text/plain", "--qip", "q1",
                    "--pubkey", "ab", "--sig", "ab", "--dilithium-pubkey", "ab",
                    "--dilithium-sig", "ab", "--api", "{S}"}},
      {"nft list", {"--api", "{S}"}},
      {"nft show", {"a1", "--api", "{S}"}},
      {"nft get", {"a1", "--out", "{D}/nft.bin", "--api", "{S}"}},
      {"nft verify", {"a1", "--api", "{S}"}},
      {"nft transfer", {"a1", "--to", "q2", "--qip", "q1", "--pubkey", "ab", "--sig", "ab", "--api", "{S}"}},
      {"nft eth-export", {"a1", "--api", "{S}"}},
      {"nft code mint", {"--file", "{F}", "--name", "Art", "--qip", "q1", "--pubkey", "ab", "--sig",
                         "ab", "--dilithium-pubkey", "ab", "--dilithium-sig", "ab", "--api", "{S}"}},
      {"nft code show", {"c1", "--api", "{S}"}},
      {"nft code source", {"c1", "--out", "{D}/art.svg", "--api", "{S}"}},
      {"nft code verify", {"c1", "--api", "{S}"}},
      {"nft code list", {"--api", "{S}"}},
      {"nft ephemeral mint", {"--file", "{F}", "--mime", "text/plain", "--owner", "q1", "--api", "{S}"}},
      {"nft ephemeral get", {"e1", "--out", "{D}/eph.bin", "--api", "{S}"}},
      {"nft ephemeral burn", {"e1", "--api", "{S}"}},
      {"genesis verify", {"--genesis", "{F}", "--signatures", "{F}"}},
      {"release epoch-reset", {}},
      {"validator-join", {"--bond-micro", "1000000", "--node-api", "{S}", "--api", "{S}"}},
      {"validator-deregister", {"--node-id", "Hhk6TDvNwTgdvV5N3wQh3FyWVwFnXwQ8i6CBzCt8B2Cu", "--api", "{S}"}},
      {"validator-slash", {"--node-id", "Hhk6TDvNwTgdvV5N3wQh3FyWVwFnXwQ8i6CBzCt8B2Cu",
                           "--slash-pct", "10", "--api", "{S}"}},
      {"validators", {"--api", "{S}"}},
      {"qip sign", {"--file", "{F}"}},
      {"qip verify", {"--file", "{F}", "--qip", "{F}"}},
      {"qip publish", {"--qip", "{F}", "--api", "{S}"}},
      {"qip find", {"--hash", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "--api", "{S}"}},
      {"guard status", {}},
      {"guard verify", {}},
      {"guard open", {}},
      {"guard close", {}},
      {"guard connect", {"{S}"}},
      {"guard recover", {"{S}"}},
      {"guard disconnect", {}},
      {"guard vps-setup", {"--node-url", "{S}", "--reward-address",
                           "zub10123456789abcdef0123456789abcdef01234567", "--storage-gb", "20"}},
      {"guard reward-wallet", {"--address", "zub10123456789abcdef0123456789abcdef01234567"}},
      {"guard subnet create", {"--name", "lab"}},
      {"guard subnet status", {}},
      {"guard subnet info", {}},
      {"guard subnet members", {}},
      {"guard subnet invite create", {"--ttl-secs", "600"}},
      {"guard subnet invite revoke", {"--invite-id", "inv1"}},
      {"guard subnet dashboard", {}},
      {"guard subnet rewards", {}},
      {"guard profile show", {}},
      {"guard profile set-name", {"Alice"}},
      {"guard profile set-avatar", {"ipfs://avatar"}},
      {"guard members list", {}},
      {"guard members add", {"q2", "--role", "member"}},
      {"guard members remove", {"q2"}},
      {"guard members set-role", {"q2", "admin"}},
      {"guard modules list", {}},
      {"guard modules enable", {"storage"}},
      {"guard modules disable", {"storage"}},
      {"guard peers list", {}},
      {"guard peers add", {"gs1"}},
      {"guard peers remove", {"gs1"}},
      {"guard miner status", {}},
      {"guard miner set-threads", {"4"}},
      {"guard miner start", {"--node-url", "{S}", "--reward-qip", "q1", "--miner-dir", "{D}/miner"}},
      {"guard miner stop", {}},
      {"guard mining status", {}},
      {"guard storage status", {}},
      {"guard witness status", {}},
      {"guard backup export", {"--out", "{D}/backup.json"}},
  };
  return table;
}

std::string joined(const Path& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// The grammar's paths by their own names (an alias runs the very same code as its word).
void grammar_paths(const cli::args::CommandSpec& level, const Path& above, std::vector<Path>& out) {
  Path here = above;
  here.push_back(level.name);
  out.push_back(here);
  for (const cli::args::CommandSpec& sub : level.subcommands) grammar_paths(sub, here, out);
}

struct CommandRun {
  std::string path;
  std::vector<std::string> words;  // with placeholders
};

std::vector<CommandRun> every_run() {
  std::vector<Path> paths;
  for (const cli::args::CommandSpec& family : cli::cli_grammar().subcommands) grammar_paths(family, {}, paths);
  std::vector<CommandRun> runs;
  std::set<std::string> leaves;
  for (const Path& path : paths) {
    const std::string key = joined(path);
    auto [first, last] = rows().equal_range(key);
    if (first == last) {
      // A level with sub-words prints its usage or opens its menu; it needs no row.
      runs.push_back({key, path});
      continue;
    }
    for (auto it = first; it != last; ++it) {
      CommandRun run{key, path};
      run.words.insert(run.words.end(), it->second.begin(), it->second.end());
      runs.push_back(run);
    }
    leaves.insert(key);
  }
  // A word without sub-words and without a row is a new command nobody told this test about.
  for (const Path& path : paths) {
    const std::string key = joined(path);
    bool has_subs = false;
    for (const Path& other : paths)
      if (other.size() > path.size() && std::equal(path.begin(), path.end(), other.begin())) has_subs = true;
    EXPECT_TRUE(has_subs || leaves.contains(key))
        << "`" << key << "` has no row: add what it needs to reach the server";
  }
  for (const auto& [key, words] : rows())
    EXPECT_TRUE(leaves.contains(key)) << "row `" << key << "` names no command of the grammar";
  return runs;
}

// ---- what the output may not hold -----------------------------------------------------------

// Longest line a command may print: a peer's text is cut to 1,024 characters, plus the program's
// own words around it.
constexpr std::size_t kLineCap = 1200;

std::string excerpt(std::string_view line) {
  std::string out;
  for (unsigned char c : line.substr(0, 160)) {
    if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  return line.size() > 160 ? out + "…" : out;
}

// The first thing wrong with one output, or "".
std::string fault_in(const std::string& text, bool cap_lines) {
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with(kMarker)) return "a line starts with the peer's text: " + excerpt(line);
    for (std::size_t at = line.find(kMarker); at != std::string::npos; at = line.find(kMarker, at + 1)) {
      const std::size_t from = at > 24 ? at - 24 : 0;
      const std::size_t lead = line.rfind(kLead, at);
      if (lead == std::string::npos || lead < from) continue;
      const std::string_view between = std::string_view(line).substr(lead, at - lead);
      if (between.find('\x1b') != std::string_view::npos)
        return "the peer's escape sequence: " + excerpt(line.substr(lead));
    }
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size();) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      char32_t cp = c;
      std::size_t len = 1;
      if (c >= 0x80) {
        len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
        if (len == 0 || i + len > line.size()) return "invalid UTF-8: " + excerpt(line);
        cp = c & (0x7f >> len);
        for (std::size_t k = 1; k < len; ++k) {
          const unsigned char cont = static_cast<unsigned char>(line[i + k]);
          if ((cont & 0xc0) != 0x80) return "invalid UTF-8: " + excerpt(line);
          cp = (cp << 6) | (cont & 0x3f);
        }
      }
      // The program colours its own words and clears its own screens (ESC [ digits m/H/J/K); a
      // peer's escape is caught where it stands, between the payload's two halves, below.
      // A menu redraws its own row: a carriage return that erases the line it returns to.
      if (cp == '\r' && std::string_view(line).substr(i + 1).starts_with("\x1b[2K")) {
        ++i;
        continue;
      }
      if (cp == 0x1b) {
        std::size_t end = i + 1;
        if (end < line.size() && line[end] == '[') {
          ++end;
          while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == ';')) ++end;
          if (end < line.size() && std::string_view("mHJK").find(line[end]) != std::string_view::npos) {
            i = end + 1;
            continue;
          }
        }
      }
      const bool control = (cp < 0x20 && cp != '\t') || (cp >= 0x7f && cp <= 0x9f);
      const bool hidden = cp == 0x2028 || cp == 0x2029 || cp == 0x200e || cp == 0x200f ||
                          cp == 0x061c || (cp >= 0x202a && cp <= 0x202e) ||
                          (cp >= 0x2066 && cp <= 0x2069);
      if (control) return fmt::format("control U+{:04X}: {}", static_cast<unsigned>(cp), excerpt(line));
      if (hidden) return fmt::format("bidi/separator U+{:04X}: {}", static_cast<unsigned>(cp), excerpt(line));
      ++chars;
      i += len;
    }
    if (cap_lines && chars > kLineCap) return fmt::format("a line of {} characters: {}", chars, excerpt(line));
  }
  return "";
}

// Commands whose --json output is their own text today, peer's text or not: the mining menu and
// screens. Their output is scanned like any other; only the JSON check waits.
bool prints_text_under_json(const std::string& path) {
  // Menus, and the confirmations that show their card before they ask the person.
  static const std::set<std::string> listed = {"mining", "mining start", "mining setup", "subnet join",
                                               "subnet rules accept", "subnet rules reject"};
  return listed.contains(path);
}

struct Fault {
  std::string path, payload, answer, where, what;
};

// One worker: its own server and sandbox, so that runs of other workers change nothing here.
class Worker {
 public:
  Worker() {
    const std::string url = server_.url();
    for (const char* name : {"ZUB_NODE_URL", "ZUB_ADMIN_URL", "ZUB_API_BASE", "ZUB_STORAGE_URL",
                             "STORAGE_URL", "ZUB_SECURE_FILES_URL", "ZUB_ETH_RPC_URL",
                             "ZUB_BSC_RPC_URL", "ZUB_GUARD_URL"})
      box_.env()[name] = url;
    box_.env()["ZUB_CLI_AUTH_KEY"] = std::string(64, 'a');
    box_.env()["ZUB_CONTROL_TOKEN"] = std::string(64, 'b');
    box_.env()["ZUB_INSTALL_SCAN_ROOT"] = (box_.root() / "scan").string();
    box_.env()["ZUB_INSTALL_ATTESTATION_DIR"] = (box_.root() / "attestation").string();
    for (const fs::path& dir : {box_.root() / "scan", box_.root() / "out", box_.data_dir(), box_.temp(),
                                box_.home()})
      fs::create_directories(dir);
    std::ofstream(box_.data_dir() / "guard_api.key") << std::string(64, 'c') << "\n";
    std::ofstream(box_.root() / "payload.txt") << std::string(2048, 'x');
    std::ofstream(box_.root() / "upload.key") << std::string(64, 'd') << "\n";
    const ProcessResult added = box_.run(zub_cli_binary(), {"server", "add", "local", url});
    ready_ = added.exit_code == 0 ? "" : "server add: " + added.err;
  }

  const std::string& ready() const { return ready_; }

  // Runs each command of `runs` (text and --json) against the server answering `payload` as
  // `answer`; notes what got through in `faults` and which runs sent the server anything.
  void run_all(const Payload& payload, Answer answer, const std::vector<const CommandRun*>& runs,
               std::vector<Fault>& faults, std::set<const CommandRun*>& reached) {
    server_.set(payload.text, answer);
    for (const CommandRun* run : runs) {
      for (bool as_json : {false, true}) {
        std::vector<std::string> words;
        if (as_json) words.push_back("--json");
        for (const std::string& w : run->words) words.push_back(filled(w));
        const std::size_t before = server_.requests();
        // Each run has a deadline of its own: a command that waits for a peer forever fails here.
        // It only catches such a hang: a loaded machine may take many times a run's usual second.
        const ProcessResult r = box_.start(zub_cli_binary(), words).wait(std::chrono::seconds(120));
        const bool asked_server = server_.requests() != before;
        if (asked_server) reached.insert(run);
        auto note = [&](std::string where, std::string what) {
          faults.push_back({joined(run->words), payload.name, answer_name(answer),
                            (as_json ? "--json " : "") + where, std::move(what)});
        };
        if (r.timed_out || r.term_signal != 0) {
          note("run", r.timed_out ? "no end within the limit" : fmt::format("signal {}", r.term_signal));
          continue;
        }
        if (std::string f = fault_in(r.out, !as_json); !f.empty()) note("stdout", f);
        if (std::string f = fault_in(r.err, true); !f.empty()) note("stderr", f);
        // A command that stopped at a question for the person at the terminal (a password, a
        // menu) before it asked any peer printed no peer's text; its question is its own.
        if (as_json && asked_server && !prints_text_under_json(run->path) && !r.out.empty() &&
            !JsonDoc::accept(r.out))
          note("stdout", "not one JSON document: " + excerpt(r.out));
      }
    }
  }

 private:
  std::string filled(std::string word) const {
    const std::pair<std::string, std::string> places[] = {
        {"{S}", server_.url()},
        {"{F}", (box_.root() / "payload.txt").string()},
        {"{K}", (box_.root() / "upload.key").string()},
        {"{D}", (box_.root() / "out").string()}};
    for (const auto& [from, to] : places)
      for (std::size_t at = word.find(from); at != std::string::npos; at = word.find(from, at + to.size()))
        word.replace(at, from.size(), to);
    return word;
  }

  HostileServer server_;
  CliSandbox box_;
  std::string ready_;
};

// Each payload in a reply the command reads, and in one of the two kinds of refusal: a case of
// its own each, so that the table's runs spread over the test entries like any other cases.
struct Unit {
  Payload payload;
  Answer answer;
};

std::vector<Unit> units() {
  std::vector<Unit> all;
  const std::vector<Payload> kinds = payloads();
  for (const Payload& p : kinds) all.push_back({p, Answer::json_ok});
  for (std::size_t i = 0; i < kinds.size(); ++i)
    all.push_back({kinds[i], i % 2 == 0 ? Answer::json_refusal : Answer::text_refusal});
  return all;
}

void PrintTo(const Unit& unit, std::ostream* os) {
  *os << unit.payload.name << " (" << answer_name(unit.answer) << ")";
}

std::string unit_name(const testing::TestParamInfo<Unit>& info) {
  std::string name = info.index < payloads().size() ? "Reply" : "Refusal";
  name += std::to_string(info.index % payloads().size());
  return name;
}

class PeerTable : public testing::TestWithParam<Unit> {};

TEST_P(PeerTable, NoCommandLetsAPeersTextTakeOverTheTerminal) {
  const std::vector<CommandRun> runs = every_run();
  ASSERT_GT(runs.size(), 100u);
  const Unit& unit = GetParam();
  SCOPED_TRACE(unit.payload.name + " (" + answer_name(unit.answer) + ")");

  const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
  std::mutex mutex;
  std::vector<Fault> faults;
  std::set<const CommandRun*> reached;
  std::vector<std::string> setup_errors;
  // Every worker has its own server and sandbox and runs every n-th command.
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      Worker worker;
      if (!worker.ready().empty()) {
        std::lock_guard lock(mutex);
        setup_errors.push_back(worker.ready());
        return;
      }
      std::vector<const CommandRun*> share;
      for (std::size_t i = w; i < runs.size(); i += workers) share.push_back(&runs[i]);
      std::vector<Fault> found;
      std::set<const CommandRun*> seen;
      worker.run_all(unit.payload, unit.answer, share, found, seen);
      std::lock_guard lock(mutex);
      faults.insert(faults.end(), found.begin(), found.end());
      reached.insert(seen.begin(), seen.end());
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(setup_errors.empty()) << setup_errors.front();

  // Most commands talk to a server: a table where they stop doing so tests nothing.
  std::string offline;
  for (const CommandRun& run : runs)
    if (!reached.contains(&run)) offline += "\n  " + joined(run.words);
  EXPECT_GT(reached.size(), 80u) << "commands that send the server nothing:" << offline;

  // One line per command and stream: which answers got through, and one example.
  std::map<std::string, std::pair<std::set<std::string>, std::string>> by_place;
  for (const Fault& f : faults) {
    auto& [kinds, example] = by_place[f.path + " | " + f.where];
    kinds.insert(f.payload + " (" + f.answer + ")");
    if (example.empty()) example = f.what;
  }
  std::string report;
  for (const auto& [place, found] : by_place) {
    report += place + ":";
    for (const std::string& k : found.first) report += " " + k + ";";
    report += "\n    e.g. " + found.second + "\n";
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " outputs let a peer's text through:\n" << report;
}

INSTANTIATE_TEST_SUITE_P(EveryPayload, PeerTable, testing::ValuesIn(units()), unit_name);

}  // namespace
}  // namespace zub::test
