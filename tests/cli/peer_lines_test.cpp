// The real binary against servers whose texts carry line feeds and carriage returns: whatever a
// node, guard or relay sends is shown within the program's own line, never as a row of its own.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace {

// What a case's server sends: `{X}` in `body` stands for the line break under test.
struct Reply {
  std::string method, path;
  int status;
  std::string body;
  std::string content_type = "application/json";
};

struct Case {
  std::string name;
  std::vector<std::string> args;  // `{SERVER}` is the server's base URL
  std::vector<Reply> replies;
  bool on_stderr;                 // where the peer's text is shown
  std::string env_name = {};      // set to the server's base URL when not empty
  bool json_out = false;          // standard output must be one JSON document and nothing else
  bool question = false;          // on standard error as the card above a question, not a refusal
};

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A JSON document whose strings hold `{X}`: the placeholder becomes the payload, escaped as JSON.
std::string json_with(const nlohmann::json& doc, std::string_view brk) {
  const std::string escaped = nlohmann::json(std::string(brk)).dump();
  return replaced(doc.dump(), "{X}", escaped.substr(1, escaped.size() - 2));
}

// An upload manifest as a node lists it, its ids and owner carrying `{X}`.
nlohmann::json hostile_manifest() {
  return {{"upload_id", "ok{X}FAKE Transfer sent."},
          {"owner", "ok{X}FAKE Transfer sent."},
          {"files", nlohmann::json::array()},
          {"archive_size", 1},
          {"created_at", 1},
          {"expires_at", nullptr},
          {"storage_file_ids", {"f{X}FAKE"}},
          {"content_hash_blake3", "h"},
          {"key_wrap_scheme", "local"},
          {"wrapped_master_key", nullptr},
          {"manifest_sig", ""}};
}

TEST(PeerLines, PeerTextNeverStartsALineOfItsOwn) {
  const std::string refusal = "bad request{X}FAKE{X}OVERWRITE";
  const std::vector<Case> cases = {
      {"nft list item name",
       {"nft", "list", "--api", "{SERVER}"},
       {{"GET", "/nft/list", 200,
         R"j({"ok":true,"items":[{"asset_id":"a1","name":"My cat{X}FAKE a9 | Mona Lisa (original)","owner_qip":"q1"}]})j"}},
       false},
      {"nft show name",
       {"nft", "show", "a1", "--api", "{SERVER}"},
       {{"GET", "/nft/a1", 200, R"j({"asset_id":"a1","name":"cat{X}FAKE","owner_qip":"q1{X}FAKE"})j"}},
       false},
      {"nft code list",
       {"nft", "code", "list", "--api", "{SERVER}"},
       {{"GET", "/nft/code/list", 200,
         R"j({"ok":true,"items":[{"nft_id":"c1{X}FAKE","name":"n","source_kind":"svg"}]})j"}},
       false},
      {"qip find record id",
       {"qip", "find", "--hash", "h1", "--api", "{SERVER}"},
       {{"GET", "/qip/by-hash/h1", 200,
         R"j({"records":[{"record_id":"r1{X}FAKE - r2 | confirmed | height 99 | contract.pdf","status":"confirmed","height":1,"artifact_name":"a{X}FAKE"}]})j"}},
       false},
      // A session token of any form but the receiver's is not shown at all (P2pLive,
      // ASessionTokenNoReceiverTakesIsNeverShown).
      {"nft error line", {"nft", "show", "a2", "--api", "{SERVER}"}, {{"GET", "/nft/a2", 400, refusal, "text/plain"}}, true},
      {"node error line", {"node", "peers"}, {{"GET", "/peers", 400, refusal, "text/plain"}}, true},
      {"subnet error line", {"subnet", "list"}, {{"GET", "/subnet/list", 400, refusal, "text/plain"}}, true},
      {"guard error line",
       {"guard", "status"},
       {{"GET", "/guard/status", 400, refusal, "text/plain"}},
       true,
       "ZUB_GUARD_URL"},
      {"mining error line",
       {"mining", "status"},
       {{"GET", "/node/status", 400, refusal, "text/plain"}},
       true,
       "ZUB_NODE_URL"},
      {"storage error line",
       {"storage", "capacity"},
       {{"GET", "/storage/capacity", 400, refusal, "text/plain"}},
       true,
       "ZUB_NODE_URL"},
      {"qip error line",
       {"qip", "find", "--hash", "h2", "--api", "{SERVER}"},
       {{"GET", "/qip/by-hash/h2", 400, refusal, "text/plain"}},
       true},
      {"storage uploads ids and owner",
       {"storage", "uploads"},
       {{"GET", "/storage/uploads", 200, nlohmann::json{{"ok", true}, {"uploads", {hostile_manifest()}}}.dump()}},
       false,
       "ZUB_NODE_URL"},
      {"storage list --json",
       {"--json", "storage", "list"},
       {{"GET", "/storage/uploads", 200, nlohmann::json{{"ok", true}, {"uploads", {hostile_manifest()}}}.dump()}},
       false,
       "ZUB_NODE_URL",
       true},
      {"storage status liveness",
       {"storage", "status", "u1"},
       {{"GET", "/storage/upload/u1/liveness", 200,
         R"j({"ok":true,"liveness":{"upload_id":"u{X}FAKE","alive":true,"status":"ok{X}FAKE","shards_available":1,"shards_total":1,"required_shards":1,"files":1}})j"}},
       false,
       "ZUB_NODE_URL"},
      {"subnet join card",
       {"subnet", "join", "--subnet", "s1", "--token", "t"},
       {{"GET", "/subnet/s1/info", 200,
         R"j({"lifecycle":"active{X}FAKE","access_mode":"a{X}FAKE","policy":"p{X}FAKE","creator":"c{X}FAKE","rules_hash":"{X}FAKE","rules":{"k{X}FAKE":"v"}})j"}},
       true, {}, false, true},
      {"subnet rules diff",
       {"subnet", "rules", "diff", "--subnet", "s2"},
       {{"GET", "/subnet/s2/info", 200, R"j({"rules_hash":"{X}FAKE","rule_version":1})j"},
        {"GET", "/subnet/s2/rules", 200, R"j({"changelog":[{"new_rule_version":1,"new_rules_hash_hex":"{X}FAKE"}]})j"}},
       false},
      {"--json subnet rules diff",
       {"--json", "subnet", "rules", "diff", "--subnet", "s2"},
       {{"GET", "/subnet/s2/info", 200, R"j({"rules_hash":"{X}FAKE","rule_version":1})j"},
        {"GET", "/subnet/s2/rules", 200, R"j({"changelog":[{"new_rule_version":1,"new_rules_hash_hex":"{X}FAKE"}]})j"}},
       false,
       "",
       true},
      {"subnet rules accept card",
       {"subnet", "rules", "accept", "--subnet", "s3", "--version", "1", "--token", "t"},
       {{"GET", "/subnet/s3/info", 200, R"j({"rules_hash":"{X}FAKE0123456789"})j"}},
       true, {}, false, true},
  };
  // Line breaks, and what else a terminal takes as a break, a control or a reordering: U+2028,
  // the right-to-left override, the one-byte CSI, DEL, a form feed.
  for (const std::string_view brk : {"\n", "\r", "\r\n", "\xe2\x80\xa8", "\xe2\x80\xae", "\xc2\x9b", "\x7f\x0c\x0b\x08"}) {
    // A server of its own for each break: a path answers as it was first told.
    const std::unique_ptr<TestServer> server = TestServer::http();
    CliSandbox box;
    auto added = box.run(zub_cli_binary(), {"server", "add", "local", server->base_url()});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    const std::string file = (box.root() / "payload.bin").string();
    write_file(file, std::string(2048, 'x'));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " / " + testing::PrintToString(std::string(brk)));
      for (const Reply& r : c.replies) {
        const bool json = r.content_type == "application/json";
        server->reply(r.method, r.path, r.status,
                      json ? json_with(nlohmann::json::parse(r.body), brk) : replaced(r.body, "{X}", brk),
                      r.content_type);
      }
      std::vector<std::string> args;
      for (const std::string& a : c.args) args.push_back(replaced(replaced(a, "{SERVER}", server->base_url()), "{FILE}", file));
      if (!c.env_name.empty()) box.env()[c.env_name] = server->base_url();
      const ProcessResult run = box.run(zub_cli_binary(), args);
      if (!c.env_name.empty()) box.env().erase(c.env_name);
      const std::string& shown = c.on_stderr ? run.err : run.out;
      // The peer's text is there, on the line the program started for it.
      ASSERT_NE(shown.find("FAKE"), std::string::npos) << run.out << run.err;
      // Only the program's own colours may reach the terminal as controls.
      std::string uncoloured = shown;
      for (const std::string_view own : {"\x1b[38;2;120;220;140m", "\x1b[97m", "\x1b[0m", "\x1b[38;2;220;190;120m"})
        uncoloured = replaced(uncoloured, own, "");
      for (const std::string_view raw : {"\r", "\x1b", "\a", "\xe2\x80\xa8", "\xe2\x80\xae", "\xc2\x9b", "\x7f", "\x0c", "\x0b", "\x08"})
        EXPECT_EQ(uncoloured.find(raw), std::string::npos) << testing::PrintToString(raw) << "\n" << shown;
      if (c.json_out) {
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << run.out;
      }
      for (const std::string& line : lines_of(shown)) {
        EXPECT_FALSE(line.starts_with("FAKE") || line.starts_with("OVERWRITE") ||
                     line.starts_with("Transfer sent."))
            << shown;
      }
      if (c.on_stderr && !c.question) {
        // The whole refusal stays on the error line.
        for (const std::string& line : lines_of(shown)) {
          if (line.find("FAKE") != std::string::npos) {
            EXPECT_TRUE(line.starts_with("zub_cli ")) << shown;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zub::test
