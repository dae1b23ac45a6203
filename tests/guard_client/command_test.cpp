// The `guard` words through the real zub_cli against the fake guard: every subcommand mapped to
// its request, the local checks that send nothing, and the session's life from connect to
// disconnect.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixture.hpp"
#include "profile/main_profile.hpp"
#include "profile/keys.hpp"
#include "support/process.hpp"
#include "support/ports.hpp"
#include "support/tls_cert.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::guard_client {
namespace {

// Splits at runs of blanks and knows no quotes. It serves the rows whose words hold no blanks; the
// test of local checks has its own splitter.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Gives each test a fake guard in this process and a sandbox directory for the real program. Every
// run is a new process, so what one command leaves for the next is what it writes into the data
// directory.
class GuardCommand : public ::testing::Test {
 protected:
  GuardCommand() : guard_(testing::kApiKey) {
    box_.env()["ZUB_GUARD_URL"] = guard_.base_url();
    std::filesystem::create_directories(box_.data_dir());
    std::filesystem::permissions(box_.data_dir(), std::filesystem::perms::owner_all);
    // The file holds the key the fake guard was built with. It ends in a newline, which the
    // program must not take as part of the key.
    std::ofstream(box_.data_dir() / "guard_api.key") << testing::kApiKey << "\n";
  }

  // The second argument becomes the program's standard input, which is how the tests type a
  // password. Changes made to box_.env() stay in force for later runs.
  test::ProcessResult run(const std::vector<std::string>& words, const std::string& input = "") {
    return box_.run(test::zub_cli_binary(), words, input);
  }
  std::filesystem::path session_path() const { return box_.data_dir() / "guard" / "guard_session.json"; }
  // A session file that does not exist reads as empty text.
  std::string session_text() const {
    std::stringstream s;
    s << std::ifstream(session_path()).rdbuf();
    return s.str();
  }

  test::FakeGuard guard_;
  test::CliSandbox box_;
};

// The table also fixes the defaults: a group word alone means its listing or status, a new member
// without a role is a member, and miner start without a count uses one thread.
TEST_F(GuardCommand, EverySubcommandSendsItsRequest) {
  struct Row {
    const char* words;
    const char* method;
    const char* path;     // as the guard decodes it
    // Bodies are compared whole, so an option that was not given must be absent and not sent as
    // null. A POST without options still sends an empty object, which is different from no body.
    nlohmann::json body;  // null: no body
  } rows[] = {
      {"status", "GET", "/guard/status", nullptr},
      {"verify", "POST", "/guard/verify-usb", nlohmann::json::object()},
      {"vps-setup --node-url  https://n.example  --reward-address zub1r --storage-gb 10",
       "POST", "/guard/vps/install-token",
       {{"node_url", "https://n.example"}, {"reward_address", "zub1r"}, {"storage_gb", 10}}},
      {"vps-setup --node-url https://n.example --reward-address zub1r --storage-gb +20 --ttl-secs 3600",
       "POST", "/guard/vps/install-token",
       {{"node_url", "https://n.example"}, {"reward_address", "zub1r"}, {"storage_gb", 20},
        {"ttl_secs", 3600}}},
      {"reward-wallet --address 0xabc", "POST", "/guard/wallet/bind",
       {{"manual_confirm", true}, {"reward_address", "0xabc"}}},
      {"subnet", "GET", "/guard/subnet/info", nullptr},
      {"subnet create --name home", "POST", "/guard/subnet/create", {{"name", "home"}}},
      {"subnet create", "POST", "/guard/subnet/create", nlohmann::json::object()},
      {"subnet status", "GET", "/guard/subnet/status", nullptr},
      {"subnet info", "GET", "/guard/subnet/info", nullptr},
      {"subnet members", "GET", "/guard/subnet/members", nullptr},
      {"subnet dashboard", "GET", "/guard/subnet/dashboard", nullptr},
      {"subnet rewards", "GET", "/guard/subnet/rewards", nullptr},
      {"subnet invite", "POST", "/guard/subnet/invite/create", nlohmann::json::object()},
      {"subnet invite create --ttl-secs 0", "POST", "/guard/subnet/invite/create", {{"ttl_secs", 0}}},
      {"subnet invite revoke --invite-id i-1", "POST", "/guard/subnet/invite/revoke",
       {{"invite_id", "i-1"}}},
      {"profile", "GET", "/guard/profile", nullptr},
      {"profile show", "GET", "/guard/profile", nullptr},
      {"profile set-name Alice", "PUT", "/guard/profile", {{"name", "Alice"}}},
      {"profile set-avatar ipfs://a", "PUT", "/guard/profile", {{"avatar", "ipfs://a"}}},
      {"members", "GET", "/guard/members", nullptr},
      {"members list", "GET", "/guard/members", nullptr},
      {"members add Q1", "POST", "/guard/members", {{"qip", "Q1"}, {"role", "member"}}},
      {"members add Q1 --role admin", "POST", "/guard/members", {{"qip", "Q1"}, {"role", "admin"}}},
      {"members remove a/b?c", "DELETE", "/guard/members/a/b?c", nullptr},
      {"members set-role Q1 owner", "POST", "/guard/members/role", {{"qip", "Q1"}, {"role", "owner"}}},
      {"modules", "GET", "/guard/modules", nullptr},
      {"modules list", "GET", "/guard/modules", nullptr},
      {"modules enable Miner", "POST", "/guard/modules/miner/enable", nlohmann::json::object()},
      {"modules disable storage", "POST", "/guard/modules/storage/disable", nlohmann::json::object()},
      {"peers", "GET", "/guard/peers", nullptr},
      {"peers list", "GET", "/guard/peers", nullptr},
      {"peers add S-2", "POST", "/guard/peers", {{"guard_subnet_id", "S-2"}}},
      {"peers remove S-2", "DELETE", "/guard/peers/S-2", nullptr},
      {"miner", "GET", "/guard/miner/status", nullptr},
      {"miner status", "GET", "/guard/miner/status", nullptr},
      {"miner set-threads 0", "POST", "/guard/miner/threads", {{"count", 0}}},
      {"miner start --node-url http://127.0.0.1:9091 --reward-qip R", "POST", "/guard/miner/start",
       {{"miner_dir", "zub_data/miner"}, {"node_url", "http://127.0.0.1:9091"}, {"reward_qip", "R"},
        {"threads", 1}}},
      {"miner stop", "POST", "/guard/miner/stop", nlohmann::json::object()},
      {"mining", "GET", "/guard/mining/status", nullptr},
      {"mining status", "GET", "/guard/mining/status", nullptr},
      {"storage", "GET", "/guard/storage/status", nullptr},
      {"witness status", "GET", "/guard/witness/status", nullptr},
  };
  for (const Row& row : rows) {
    std::vector<std::string> words = {"--json", "guard"};
    for (std::string& w : split(row.words)) words.push_back(std::move(w));
    // The guard records calls for the whole test, so each row compares against the count before
    // its run. Exactly one more call means that the command made no extra request.
    const std::size_t before = guard_.calls().size();
    auto r = run(words);
    EXPECT_EQ(r.exit_code, 0) << row.words << "\n" << r.err;
    auto calls = guard_.calls();
    // Stops the test here on failure, since calls.back() below would be invalid on an empty list.
    ASSERT_EQ(calls.size(), before + 1) << row.words;
    const auto& call = calls.back();
    // The fake guard's own verdict on the request; its reason for a refusal is printed with the
    // row.
    EXPECT_EQ(call.status, 200) << row.words << ": " << call.refusal;
    EXPECT_EQ(call.method + " " + call.path, std::string(row.method) + " " + row.path) << row.words;
    EXPECT_EQ(call.body, row.body) << row.words;
    // Parsing with exceptions turned off yields a value that is not an object when the output is
    // not JSON, so the row is reported instead of the test being thrown out of.
    auto printed = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(printed.is_object()) << row.words << "\n" << r.out;
    EXPECT_EQ(printed["guard_url"], guard_.base_url()) << row.words;
  }
  // A typed value travels as one segment: "/" and "?" percent-encoded.
  auto calls = guard_.calls();
  auto removed = std::find_if(calls.begin(), calls.end(),
                              [](const auto& c) { return c.method == "DELETE" && c.path.starts_with("/guard/members/"); });
  ASSERT_NE(removed, calls.end());
  // The table saw the decoded path, where the slash in a/b?c looks like a separator. Only the raw
  // target shows that it was sent as %2F and the question mark as %3F.
  EXPECT_EQ(removed->target, "/guard/members/a%2Fb%3Fc");
}

// Two kinds of refusal are told apart by exit code: 1 for a value the guard commands reject after
// parsing, 2 for words the command-line grammar does not accept. Neither may reach the guard.
TEST_F(GuardCommand, LocalChecksFailBeforeAnythingIsSent) {
  struct Row {
    const char* words;
    const char* message;
  } rows[] = {
      {"open", "guard open is not available; Guard is a one-time bootstrapper only"},
      {"close", "guard close is not available; Guard has no persistent session"},
      {"vps-setup --node-url ' ' --reward-address r --storage-gb 10", "--node-url must not be empty"},
      {"vps-setup --node-url ftp://n --reward-address r --storage-gb 10",
       "--node-url 'ftp://n': must use http:// or https://"},
      {"vps-setup --node-url https://n --reward-address r --storage-gb 9", "--storage-gb must be at least 10"},
      {"vps-setup --node-url https://n --reward-address r --storage-gb 10 --ttl-secs 0",
       "--ttl-secs must be greater than zero"},
      {"profile set-name ' '", "name must not be empty"},
      {"members add Q --role ' '", "qip and role must not be empty"},
      {"members remove ..", "invalid guard path"},
      {"miner start --node-url http://127.0.0.1:1 --reward-qip R --threads 0",
       "--threads must be greater than zero"},
      {"connect --ttl-secs 0", "--ttl-secs must be greater than zero"},
      {"connect http://192.168.1.2:9093", "Guard URL 'http://192.168.1.2:9093': must be loopback only (localhost, 127.0.0.1 or [::1])"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> words = {"guard"};
    // Quoted words keep their blanks.
    std::string text = row.words;
    std::string word;
    // in_word is kept apart from word because a quoted word may hold only blanks, or nothing, and
    // still counts as a word.
    bool quoted = false, in_word = false;
    for (char c : text) {
      // A quote switches the mode and is not copied. For profile set-name ' ' the last argument is
      // therefore a single blank.
      if (c == '\'') { quoted = !quoted; in_word = true; continue; }
      // Outside quotes a blank ends the current word; further blanks find in_word false and add
      // nothing.
      if (c == ' ' && !quoted) { if (in_word) words.push_back(word); word.clear(); in_word = false; continue; }
      word += c; in_word = true;
    }
    // The last word has no blank after it, so it is added here.
    if (in_word) words.push_back(word);
    auto r = run(words);
    EXPECT_EQ(r.exit_code, 1) << row.words;
    // The whole of standard error is compared, so neither a second message nor a password prompt
    // may appear with the refusal.
    EXPECT_EQ(r.err, std::string("zub_cli GUARD_ERROR: ") + row.message + "\n") << row.words;
    EXPECT_EQ(r.out, "") << row.words;
  }
  EXPECT_TRUE(guard_.calls().empty());

  // An id given blank is the grammar's to refuse, before the family reads it.
  const std::vector<std::vector<std::string>> blank_ids = {
      {"guard", "subnet", "invite", "revoke", "--invite-id", ""},
      {"guard", "modules", "enable", " "},
      {"guard", "peers", "remove", " "},
      {"guard", "miner", "start", "--node-url", "ftp://x", "--reward-qip", " "},
      {"guard", "vps-setup", "--node-url", "https://n", "--reward-address", " ", "--storage-gb", "10"},
      {"guard", "reward-wallet", "--address", " "},
  };
  // The miner start entry also has an unusable ftp URL. Exit code 2 shows that the blank id is
  // refused before the URL is judged.
  for (const auto& words : blank_ids) {
    auto r = run(words);
    EXPECT_EQ(r.exit_code, 2) << words[2];
    EXPECT_NE(r.err.find("names nothing"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << words[2];
  }
  EXPECT_TRUE(guard_.calls().empty());

  auto bare = run({"guard"});
  EXPECT_EQ(bare.exit_code, 2);
  // 4294967296 is 2^32, one more than an unsigned 32-bit count can hold. It must be refused, as
  // cutting it down would turn it into 0.
  auto big = run({"guard", "miner", "set-threads", "4294967296"});
  EXPECT_EQ(big.exit_code, 2);
  EXPECT_TRUE(guard_.calls().empty());
}

// One long story in which each step relies on the session file left by the one before: connect
// writes it, recover replaces it, failed attempts leave it alone, and disconnect removes it. The
// order of the steps matters.
TEST_F(GuardCommand, ConnectRecoverAndDisconnectKeepTheSessionFile) {
  {
    // The profile is created in this process and not by a run of the program, so the test's own
    // environment has to point at the sandbox while the block lasts. The runs below unlock that
    // profile with the same password.
    test::ScopedEnv data("ZUB_DATA_DIR", box_.data_dir().string());
    test::ScopedEnv profile_dir("ZUB_PROFILE_DIR", std::nullopt);
    std::array<std::uint8_t, 32> secret{};
    secret.fill(5);
    auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
    ASSERT_TRUE(profile::profile_derive_and_save(key->text(), "correct horse"));
  }
  // The guard of connect is its argument, with the trailing "/" dropped; ZUB_GUARD_URL names
  // another (stopped) guard.
  const std::string guard_url = guard_.base_url();
  const test::ClosedPort stopped_guard;
  box_.env()["ZUB_GUARD_URL"] = stopped_guard.url();
  // The password line and the node URL are given with blanks around them; the unlock succeeds and
  // the URL arrives trimmed.
  auto connected = run({"--json", "guard", "connect", guard_url + "/", "--device-hash", "dev-1",
                        "--ttl-secs", "600", "--node-url", " https://node.example "},
                       "  correct horse  \n");
  ASSERT_EQ(connected.exit_code, 0) << connected.err << connected.out;
  auto calls = guard_.calls();
  // Connecting takes two requests: info supplies the guard's nonce, and only then is the connect
  // request sent.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method + " " + calls[0].path, "GET /guard/info");
  EXPECT_EQ(calls[1].method + " " + calls[1].path, "POST /guard/connect");
  ASSERT_EQ(calls[1].status, 200) << calls[1].refusal;
  EXPECT_EQ(calls[1].body["device_hash"], "dev-1");
  EXPECT_EQ(calls[1].body["node_url"], "https://node.example");
  EXPECT_EQ(calls[1].body["requested_ttl_secs"], 600);
  // The token is taken from the fake guard itself, so the checks below compare the output and the
  // file with what was really issued.
  const std::string token = guard_.current_token();
  ASSERT_FALSE(token.empty());
  // The printed document: the reply with guard_url and mode, never the token. The question went
  // to standard error, standard output being no terminal: the output holds the document alone.
  EXPECT_NE(connected.err.find("Profile password: "), std::string::npos);
  EXPECT_TRUE(connected.out.starts_with("{")) << connected.out;
  EXPECT_EQ(connected.out.find(token), std::string::npos) << connected.out;
  auto json_start = connected.out.find('{');
  auto printed = nlohmann::json::parse(connected.out.substr(json_start), nullptr, false);
  ASSERT_TRUE(printed.is_object()) << connected.out;
  EXPECT_EQ(printed["mode"], "connected");
  EXPECT_EQ(printed["guard_url"], guard_url);
  EXPECT_FALSE(printed.contains("session_token"));
  // The file is where the token belongs. It also keeps the guard's URL, with the same trailing
  // slash dropped.
  auto stored = nlohmann::json::parse(session_text());
  EXPECT_EQ(stored["session_token"], token);
  EXPECT_EQ(stored["guard_url"], guard_url);
  EXPECT_EQ(stored["kind"], "zub_cli_guard_session");

  // Session requests go to ZUB_GUARD_URL with the stored token.
  box_.env()["ZUB_GUARD_URL"] = guard_url;
  auto members = run({"guard", "members"});
  ASSERT_EQ(members.exit_code, 0) << members.err;
  // Text mode prints only a short summary, in contrast to the JSON document of the table test.
  EXPECT_EQ(members.out, "guard: members\n  url: " + guard_url + "\n");
  // Connect ran in another process, so the token on this request can only have come from the
  // session file.
  EXPECT_EQ(guard_.calls().back().session_token, token);

  // Recover replaces the session; the text summary does not show the mode.
  auto recovered = run({"guard", "recover", guard_url, "--old-guard-subnet-id", "subnet-0"},
                       "correct horse\n");
  ASSERT_EQ(recovered.exit_code, 0) << recovered.err;
  // Only the beginning and the end are compared, because the expiry time between them changes from
  // run to run.
  EXPECT_TRUE(recovered.out.starts_with("guard: recovered\n  url: " +
                                        guard_url + "\n  expires_at: "))
      << recovered.out;
  EXPECT_TRUE(recovered.out.ends_with("\n  subnet_id: subnet-7\n")) << recovered.out;
  const std::string token2 = guard_.current_token();
  // The guard issued a new token, so a file still holding the old one would be caught by the check
  // that follows.
  EXPECT_NE(token2, token);
  EXPECT_EQ(guard_.calls().back().body["old_guard_subnet_id"], "subnet-0");
  EXPECT_EQ(nlohmann::json::parse(session_text())["session_token"], token2);

  // A refused --node-url ends the command after the password, before the connect request.
  std::size_t sent = guard_.calls().size();
  auto bad_node = run({"guard", "connect", guard_url, "--node-url", "ftp://node"}, "correct horse\n");
  EXPECT_EQ(bad_node.exit_code, 1);
  // The prompt comes first and its line is ended before the error, which shows that the node URL
  // is judged after the password was read.
  EXPECT_EQ(bad_node.err, "Profile password: \nzub_cli GUARD_ERROR: --node-url 'ftp://node': must use http:// or https://\n");
  EXPECT_EQ(bad_node.out, "");
  // One request and not two: the command had fetched the nonce but stopped before connecting.
  EXPECT_EQ(guard_.calls().size(), sent + 1);  // only /guard/info

  // An info reply without a text nonce asks for no password.
  guard_.fix("GET", "/guard/info", 200, R"({"guard_nonce":12})");
  auto no_nonce = run({"guard", "connect", guard_url}, "correct horse\n");
  // The nonce in the reply is a number and is treated as missing. The exact text has no prompt in
  // it, so the password was never asked for.
  EXPECT_EQ(no_nonce.err, "zub_cli GUARD_ERROR: Guard /guard/info did not return guard_nonce\n");
  EXPECT_EQ(no_nonce.out, "");
  // Takes the fixed reply away again; the next connect needs a usable nonce to get as far as its
  // password check.
  guard_.fix("GET", "/guard/info", std::nullopt);

  // A wrong password sends no connect request and keeps the session.
  const std::size_t before = guard_.calls().size();
  // The password is checked locally by unlocking the profile, so the guard does not learn of the
  // failed attempt beyond the info request.
  auto wrong = run({"guard", "connect", guard_url}, "wrong horse\n");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.err, "Profile password: \nzub_cli GUARD_ERROR: wrong password\n");
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(guard_.calls().size(), before + 1);  // only /guard/info
  // A failed connect must not cost the user the session that still works.
  EXPECT_EQ(nlohmann::json::parse(session_text())["session_token"], token2);

  // Disconnect closes the session at the guard and removes the file.
  auto closed = run({"--json", "guard", "disconnect"});
  ASSERT_EQ(closed.exit_code, 0) << closed.err;
  EXPECT_EQ(guard_.calls().back().path, "/guard/session/close");
  // The close request carries the token from the file, so the file has to be read before it is
  // removed.
  EXPECT_EQ(guard_.calls().back().session_token, token2);
  EXPECT_EQ(nlohmann::json::parse(closed.out)["status"], "disconnected");
  EXPECT_FALSE(std::filesystem::exists(session_path()));

  // With the guard gone, disconnect still succeeds locally and says why.
  std::ofstream(session_path()) << R"({"session_token":"stale"})";
  // Nothing listens at this address, so the close request fails while connecting. The session file
  // was written by hand just above and holds a token the guard never issued.
  box_.env()["ZUB_GUARD_URL"] = stopped_guard.url();
  auto local = run({"guard", "disconnect"});
  // Being unable to reach the guard is a warning and not an error: the local session is gone
  // either way, and the exit code stays 0.
  ASSERT_EQ(local.exit_code, 0) << local.err;
  // Only the start is compared, since the rest of the message depends on the address and the
  // system's own error text.
  EXPECT_TRUE(local.out.starts_with("guard: local_session_removed\n  warning: Guard session close "
                                    "request failed: error sending request for url"))
      << local.out;
  EXPECT_FALSE(std::filesystem::exists(session_path()));
}

TEST_F(GuardCommand, TheNetworkSwitchesDoNotApplyToTheGuard) {
  // --insecure and the insecure-TLS variable leave the guard's certificate checks on.
  test::TestCertificate cert;
  auto tls_guard = test::TestServer::https(cert);
  // A working reply is set up on purpose. If the certificate check were switched off, the command
  // would succeed and the exit code below would show it.
  tls_guard->reply("GET", "/guard/status", 200, R"({"status":"tls"})");
  box_.env()["ZUB_GUARD_URL"] = tls_guard->base_url();
  // Both ways of relaxing TLS are active in the same run, the variable here and the switch on the
  // command line, and neither may have an effect.
  box_.env()["ZUB_CLI_ALLOW_INSECURE_TLS"] = "1";
  auto refused = run({"--insecure", "guard", "status"});
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_TRUE(refused.err.starts_with("zub_cli GUARD_ERROR: error sending request for url")) << refused.err;
  // The connection ended during the handshake, so no HTTP request, and no header with a key,
  // reached the server.
  EXPECT_EQ(tls_guard->request_count(), 0u);

  // A proxy named on the command line or in the environment is never used.
  test::ConnectionTrap trap;
  // Back to the plain fake guard, so that the second half depends on the proxy settings alone.
  box_.env()["ZUB_GUARD_URL"] = guard_.base_url();
  // Both spellings of each name are set because HTTP clients differ in which ones they read.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) box_.env()[name] = trap.url();
  box_.env()["no_proxy"] = "";
  auto direct = run({"--proxy", trap.url(), "guard", "members"});
  EXPECT_EQ(direct.exit_code, 0) << direct.err;
  // The trap counts connections, so even an attempt that was later abandoned would be seen.
  EXPECT_EQ(trap.hits(), 0u);
  // The TLS server is a separate one, so this single call is the members request, which arrived
  // directly.
  EXPECT_EQ(guard_.calls().size(), 1u);
}

// The contents of the backup have their own tests; here the command line is checked from the --out
// option to the file on disk.
TEST_F(GuardCommand, BackupWritesTheFileAndTextModeShowsItsPath) {
  guard_.set_info({{"subnet_id", "s-9"}});
  const std::string out = (box_.root() / "b" / "subnet.json").string();
  auto r = run({"guard", "backup", "export", "--out", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Text mode names the path and leaves out the document, which the JSON result carries as well.
  EXPECT_EQ(r.out, "guard: backup_exported\n  backup_path: " + out + "\n");
  std::stringstream s;
  s << std::ifstream(out).rdbuf();
  // Reading one known value back from the file shows that the reported path is where the guard's
  // data was written.
  EXPECT_EQ(nlohmann::json::parse(s.str())["subnet_id"], "s-9");
}

}  // namespace
}  // namespace zub::guard_client
