// The real binary against a server that answers with what no node would send: replies nested far
// deeper than any record, and texts carrying terminal controls.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/http_server.hpp"
#include "support/process.hpp"

namespace zub::test {
namespace {

class HostileNode : public ::testing::Test {
 protected:
  void SetUp() override {
    auto added = box.run(zub_cli_binary(), {"server", "add", "local", server->base_url()});
    ASSERT_EQ(added.exit_code, 0) << added.err;
  }
  std::unique_ptr<TestServer> server = TestServer::http();
  CliSandbox box;
};

// The reply is no usable JSON (the reader stops at its nesting limit), so it is printed as the
// one JSON string it is, instead of overflowing the stack of whatever walks it.
TEST_F(HostileNode, DeeplyNestedReplyIsPrintedAsText) {
  const std::size_t levels = 400000;
  const std::string deep = std::string(levels, '[') + std::string(levels, ']');
  server->reply("GET", "/node/status", 200, deep);
  auto r = box.run(zub_cli_binary(), {"--json", "node", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 200);
  EXPECT_EQ(r.out, "\"" + deep + "\"\n");
}

// Raw C1 controls (U+009B is a one-byte CSI), DEL and bidirectional overrides in the node's
// strings reach standard output only as \u escapes; the data reads back unchanged.
TEST_F(HostileNode, JsonOutputCarriesNoRawControls) {
  const std::string hostile = "a\xC2\x9B" "2Jb\x7F\xE2\x80\xAE" "c\x1B]0;t\x07";
  const nlohmann::json reply = {{"node_id", hostile}, {"k\xC2\x9D", 1}};
  server->reply("GET", "/node/status", 200, reply.dump());
  auto r = box.run(zub_cli_binary(), {"--json", "node", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (std::string_view raw : {"\xC2\x9B", "\xC2\x9D", "\x7F", "\xE2\x80\xAE", "\x1B", "\x07"})
    EXPECT_EQ(r.out.find(raw), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("a\u009b2Jb\u007f\u202ec\u001b]0;t\u0007")"), std::string::npos) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out), reply);

  // A refusal carries the node's text in the error line, without its controls.
  server->reply("GET", "/peers", 500, "no\xC2\x9B" "2J\x1B[31mpeers", "text/plain");
  auto refused = box.run(zub_cli_binary(), {"node", "peers"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err.find("\x1B"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("\xC2\x9B"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("node request failed: 500 Internal Server Error no2J[31mpeers"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace zub::test
