// The real binary against a server that answers with what no node would send: replies nested far
// deeper than any record, and texts carrying terminal controls.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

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

// A reply whose length is no plain decimal number ends the command with the reason, naming the
// header, in text and in --json, and prints nothing of the body: read leniently, "1,2" would be
// one byte, "0x7b" none, and the command would print what it made of them and succeed.
TEST(HostileReplyHead, ALengthThatIsNoPlainNumberEndsTheCommand) {
  for (const std::string length : {"1,2", "0x7b", "+13", "00000000000000000013"}) {
    SCOPED_TRACE(length);
    RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         length + "\r\n\r\n[\"sn1\",\"sn2\"]");
    CliSandbox box;
    ASSERT_EQ(box.run(zub_cli_binary(), {"server", "add", "local", server.url()}).exit_code, 0);
    const std::string reason = "invalid reply from url (" + server.url() +
                               "/subnet/list): its Content-Length header is not one decimal "
                               "number: '" + length + "'";
    auto text = box.run(zub_cli_binary(), {"subnet", "list"});
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "zub_cli SUBNET_ERROR: " + reason + "\n");
    auto json = box.run(zub_cli_binary(), {"--json", "subnet", "list"});
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(json.out, "");
    EXPECT_EQ(nlohmann::json::parse(json.err).value("message", ""), reason) << json.err;
  }
}

}  // namespace
}  // namespace zub::test
