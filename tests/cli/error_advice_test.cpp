// The real binary's errors where the cause lies in the machine or the network say what to do
// about it: a file this user may not read is named with how to let it through, a node that does
// not answer and a certificate this program does not trust come with the checks to make, and
// the insecure switch the advice names does let the request through, with its variable only.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/http_server.hpp"
#include "support/ports.hpp"
#include "support/process.hpp"
#include "support/unprivileged_cli.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

TEST(ErrorAdvice, AFileThisUserMayNotReadIsNamedWithWhatLetsItThrough) {
  CliSandbox box;
  const fs::path root = fs::canonical(box.root());
  const fs::path file = root / "secret.bin";
  write_file(file, std::string(2048, 'x'));
  fs::permissions(file, fs::perms::none);

  UnprivilegedCli cli;
  ASSERT_NO_FATAL_FAILURE(cli.prepare(box, root));
  const std::string want = "zub_cli TRANSFER_ERROR: cannot read the file '" + file.string() +
                           "': Permission denied (this user may not read it: give it read "
                           "permission, or use a copy this user can read)\n";
  for (const char* word : {"send", "send-container"}) {
    SCOPED_TRACE(word);
    const std::vector<std::string> args = {"transfer", word, file.string()};
    const ProcessResult r = cli.run(box, args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // A copy of the program notes first that only its manifest vouched for it.
    EXPECT_TRUE(r.err.ends_with(want)) << r.err;
  }
}

TEST(ErrorAdvice, ANodeDownAndAnUntrustedCertificateSayWhatToCheck) {
  ClosedPort down;
  TestCertificate cert;
  auto tls = TestServer::https(cert);
  tls->reply("GET", "/storage/capacity", 200,
             R"({"ok":true,"capacity":{"total_committed_gb":1,"proven_used_gb":0,"available_gb_approx":1,"active_storage_nodes":1}})");
  const std::string kDown = " (is the node or server at this address running, and is the URL right?)\n";
  const std::string kCertificate =
      " (the server's certificate is not trusted for this address; for a test node only, --insecure "
      "together with ZUB_CLI_ALLOW_INSECURE_TLS=1 turns the certificate check off)\n";
  const struct {
    std::string name;
    std::string node;                // ZUB_NODE_URL
    std::vector<std::string> args;
    bool allow_insecure = false;     // ZUB_CLI_ALLOW_INSECURE_TLS=1
    int exit_code;
    std::string err_end;             // how standard error ends
    std::string err_has;             // and what it holds
  } cases[] = {
      {"storage, node down", down.url(), {"storage", "capacity"}, false, 1, kDown,
       "zub_cli STORAGE_ERROR: error sending request for url (" + down.url() + "/storage/capacity): "},
      {"nft, node down", down.url(), {"nft", "list"}, false, 1, kDown, "zub_cli NFT_ERROR: "},
      {"untrusted certificate", tls->base_url(), {"storage", "capacity"}, false, 1, kCertificate,
       "SSL certificate problem"},
      {"--insecure without its variable", tls->base_url(), {"--insecure", "storage", "capacity"}, false,
       2, "ZUB_CLI_ALLOW_INSECURE_TLS=1 only for local development\n", "--insecure is disabled"},
      {"the variable without --insecure", tls->base_url(), {"storage", "capacity"}, true, 1,
       kCertificate, "SSL certificate problem"},
      {"--insecure with its variable", tls->base_url(), {"--insecure", "storage", "capacity"}, true, 0,
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CliSandbox box;
    box.env()["ZUB_NODE_URL"] = c.node;
    if (c.allow_insecure) box.env()["ZUB_CLI_ALLOW_INSECURE_TLS"] = "1";
    const ProcessResult r = box.run(zub_cli_binary(), c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.empty() ? std::string::npos : r.err.size() - 1) << "one line";
    if (c.exit_code == 0) {
      EXPECT_NE(r.out.find("ZUB cloud capacity"), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(tls->request_count(), 1u);  // only the run that turned the check off reached it
}

}  // namespace
}  // namespace zub::test
