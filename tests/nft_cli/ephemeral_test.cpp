/*
 * Runs the `nft ephemeral` commands mint, get and burn, in process through nft_command and, in the
 * last test, through the built binary. The fixture's run() supplies the leading word and collects
 * the printed text, so a test can hold the returned status, the output and the node's own records
 * against each other. A plain recording server is used where the request itself is under test, the
 * fake node where the state of a token matters. A token has to be minted before its id can be
 * fetched or burned, and a fetch can spend it, so the order of the runs within a test counts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nft_cli/commands.hpp"
#include "platform/disk.hpp"
#include "nft_menu/mint_prep.hpp"
#include "support/env.hpp"
#include "support/fake_nft_node.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace zub::nft_cli {
namespace {

// Binary mode keeps the bytes as they were saved. A file that cannot be opened reads as an empty
// string, so a missing download shows up as a failed comparison with the expected content.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every test gets its own node and folder, so tokens and files from one test cannot satisfy
// another.
class EphemeralTest : public ::testing::Test {
 protected:
  test::FakeNftNode node_;
  test::TempDir dir_;
  // Both token variables are taken out of the environment, or a token set in the developer's shell
  // would reach the node and the refusal tests would not see their 401.
  test::ScopedEnv no_token_{"ZUB_CONTROL_TOKEN", std::nullopt};
  test::ScopedEnv no_admin_{"ZUB_ADMIN_TOKEN", std::nullopt};
  // Text of the latest run only, since run() clears both first.
  std::string out_, err_;

  // Takes the words by value, so putting `ephemeral` in front leaves the caller's list as it was
  // and the same list can be run again.
  Status run(Words words, bool json = false) {
    out_.clear();
    err_.clear();
    // The sink appends, so output written in several pieces is compared as one text.
    const NftOutput sink{[this](std::string_view t) { out_ += t; },
                         [this](std::string_view t) { err_ += t; }};
    words.insert(words.begin(), "ephemeral");
    return nft_command(words, json, sink);
  }
};

TEST_F(EphemeralTest, HelpAndUsageErrorsSendNothing) {
  // No word, an unknown word and a wrongly capitalised one all print the help and succeed: command
  // names are matched with their case.
  for (const Words& w : {Words{}, Words{"Mint"}, Words{"list"}}) {
    ASSERT_TRUE(run(w));
    EXPECT_EQ(out_,
              "zub_cli nft ephemeral commands:\n"
              "  mint --file <path> --mime <mime> --owner <qip> [--ttl-secs N] [--burn-on-view] "
              "[--max-views N] [--burn-at-epoch N]\n"
              "  get <token_id> --out <file>\n"
              "  burn <token_id>\n"
              "auth: use --control-token <token> or ZUB_CONTROL_TOKEN for mint/burn\n");
  }
  ASSERT_TRUE(run({}, true));
  EXPECT_EQ(out_, "{\"commands\":[\"mint\",\"get\",\"burn\"],\"ok\":true}\n");

  // The order of the checks shows in the rows: a missing owner is reported although the file does
  // not exist, so options are judged before the disk is touched. An option standing last has no
  // value and counts as absent, and the joined form `--file=/x` is not recognised as `--file`.
  struct Case {
    Words words;
    std::string want;
  } cases[] = {
      {{"mint", "--owner", "q"}, "--file required"},
      {{"mint", "--file", "/no/such/file"}, "--owner <qip> required"},
      {{"mint", "--file", "/no/such/file", "--owner"}, "--owner <qip> required"},
      {{"mint", "--file=/x", "--owner", "q"}, "--file required"},
      {{"get"}, "token_id required"},
      {{"get", "t1"}, "--out required"},
      {{"burn"}, "token_id required"},
  };
  // From here on a request sent by mistake would land at node_, where the count at the end of the
  // test would show it.
  test::ScopedEnv env("ZUB_NODE_URL", node_.base_url());
  for (const auto& c : cases) {
    auto r = run(c.words);
    ASSERT_FALSE(r.has_value()) << c.want;
    EXPECT_EQ(r.error().render(), c.want);
  }
  // With both options present the file is read next, and its failure ends the command before a
  // request goes out.
  auto unreadable = run({"mint", "--file", "/no/such/file", "--owner", "q"});
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().message(), "cannot read file '/no/such/file'");
  EXPECT_EQ(node_.server().request_count(), 0u);
}

TEST_F(EphemeralTest, MintBodyFallbacksAndEncodedIds) {
  // This server accepts every POST and GET with a fixed answer and keeps the requests, so odd
  // option values can be studied without the node's own rules getting in the way.
  auto server = test::TestServer::http();
  server->reply("POST", ".*", 200, R"({"ok":true})");
  server->reply("GET", ".*", 200, "x", "application/octet-stream");
  const auto file = dir_.write("f.bin", "hello").string();
  const Words base{"mint", "--file", file, "--owner", "zubi1me"};
  // Rows with a value that cannot be used fall back to the default: `abc`, `-5` and an empty text
  // all give a ttl of 86400 seconds, one day, while `+60` gives 60 and `0` stays 0. For max_views
  // 4294967295, the largest 32-bit number, is kept and 4294967296 becomes null.
  struct Case {
    // Appended to the base words. `--max-views --burn-on-view` shows that a flag still counts
    // where a value was expected; other rows show `--mime` beating `--content-type`, its capitals
    // kept, and `--owner` beating `--qip`.
    Words extra;
    const char* key;
    nlohmann::json want;
  } cases[] = {
      {{}, "ttl_secs", 86400},
      {{"--ttl-secs", "abc"}, "ttl_secs", 86400},
      {{"--ttl-secs", "-5"}, "ttl_secs", 86400},
      {{"--ttl-secs", ""}, "ttl_secs", 86400},
      {{"--ttl-secs", "+60"}, "ttl_secs", 60},
      {{"--ttl-secs", "0"}, "ttl_secs", 0},
      {{}, "max_views", nullptr},
      {{}, "burn_at_epoch", nullptr},
      {{"--max-views", "4294967296"}, "max_views", nullptr},
      {{"--max-views", "4294967295"}, "max_views", 4294967295u},
      {{"--burn-at-epoch", "1800000000"}, "burn_at_epoch", 1800000000u},
      {{}, "burn_on_view", false},
      {{"--max-views", "--burn-on-view"}, "burn_on_view", true},
      {{}, "content_type", "application/octet-stream"},
      {{"--content-type", "text/plain"}, "content_type", "text/plain"},
      {{"--content-type", "text/plain", "--mime", "Image/PNG"}, "content_type", "Image/PNG"},
      {{"--qip", "zubi1other"}, "owner_qip", "zubi1me"},
      {{}, "content_b64", "aGVsbG8="},
  };
  for (const auto& c : cases) {
    // Without this, at(0) below would return the first case's request in every round.
    server->clear_requests();
    Words w = base;
    w.insert(w.end(), c.extra.begin(), c.extra.end());
    w.insert(w.end(), {"--api", server->base_url()});
    ASSERT_TRUE(run(w)) << c.key;
    const auto sent = server->requests().at(0);
    EXPECT_EQ(sent.target, "/nft/ephemeral/mint");
    EXPECT_EQ(sent.header("content-type").value_or(""), "application/json");
    // The index operator on the parsed object yields null for a missing member too, so the null
    // rows alone do not tell absent from null. The comparison of the whole body further down does.
    EXPECT_EQ(nlohmann::json::parse(sent.body)[c.key], c.want) << c.key << " " << sent.body;
  }
  // The owner may come from --qip alone; the members go out sorted and compact.
  server->clear_requests();
  ASSERT_TRUE(run({"mint", "--file", file, "--qip", "zubi1q", "--api", server->base_url()}));
  EXPECT_EQ(server->requests().at(0).body,
            R"({"burn_at_epoch":null,"burn_on_view":false,"content_b64":"aGVsbG8=",)"
            R"("content_type":"application/octet-stream","max_views":null,"owner_qip":"zubi1q",)"
            R"("ttl_secs":86400})");

  // Cleared again so that the get is request 0 and the burn request 1.
  server->clear_requests();
  ASSERT_TRUE(run({"get", "a+b", "--out", (dir_.path() / "g.bin").string(), "--api",
                   server->base_url()}));
  ASSERT_TRUE(run({"burn", "a+b", "--api", server->base_url()}));
  const auto reqs = server->requests();
  // The plus sign is escaped to %2B, since a decoder that follows form rules would read a bare one
  // as a blank.
  EXPECT_EQ(reqs.at(0).target, "/nft/ephemeral/a%2Bb");
  EXPECT_EQ(reqs.at(1).target, "/nft/ephemeral/a%2Bb/burn");
  // A burn is a POST that carries everything in its path: no body, and therefore no content type.
  EXPECT_EQ(reqs.at(1).body, "");
  EXPECT_FALSE(reqs.at(1).header("content-type").has_value());
  // The burn reply lacks `burned`: the typed id stands in.
  EXPECT_EQ(out_, "ok: true\nburned: a+b\n");
}

TEST_F(EphemeralTest, MintGetBurnAgainstTheNodeWithItsControlToken) {
  const auto file = dir_.write("secret.txt", "for your eyes only").string();
  const Words api{"--api", node_.base_url()};
  // Adds the node's address at the end of a copy of the words, after the command's own options.
  auto with = [&](Words w) {
    w.insert(w.end(), api.begin(), api.end());
    return w;
  };

  // Without the token the node refuses: the reply is shown, then the status fails the command.
  auto refused = run(with({"mint", "--file", file, "--owner", "zubi1me"}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().render(), "ephemeral mint failed: HTTP 401 Unauthorized");
  EXPECT_EQ(out_, R"(error: {"code":"UNAUTHORIZED","message":"control token required","ok":false})"
                  "\n");

  // The option beats the environment.
  test::ScopedEnv env("ZUB_CONTROL_TOKEN", "wrong-token");
  ASSERT_TRUE(run(with({"mint", "--file", file, "--owner", "zubi1me", "--ttl-secs", "600",
                        "--burn-on-view", "--control-token", "node-control-token"})))
      << out_;
  // A single token also proves that the refused mint stored nothing. The map is a copy, so `t`
  // stays usable while the node's records change below.
  const auto tokens = node_.ephemeral_tokens();
  ASSERT_EQ(tokens.size(), 1u);
  const auto& t = tokens.begin()->second;
  // The fake node's clock stands at 1'700'000'000, and `--ttl-secs 600` is added to it.
  EXPECT_EQ(t.expires_at, 1'700'000'600u);
  EXPECT_TRUE(t.burn_on_view);
  // The digest is worked out here from the literal text, so the printed one is checked against the
  // content and not merely against the node's reply.
  EXPECT_EQ(out_, "ok: true\ntoken_id:   " + t.token_id +
                      "\nexpires_at: 1700000600\nsize:       18 bytes\nblake3:     " +
                      nft_menu::blake3_hex(std::string_view("for your eyes only")) + "\n");

  const auto saved = (dir_.path() / "copy.txt").string();
  // JSON mode prints one compact line with sorted members. The path is spliced in unescaped, which
  // holds while the temporary folder's name has no quote or backslash.
  ASSERT_TRUE(run(with({"get", t.token_id, "--out", saved}), true));
  EXPECT_EQ(out_, R"({"bytes":18,"ok":true,"path":")" + saved + R"(","token_id":")" + t.token_id +
                      "\"}\n");
  EXPECT_EQ(slurp(saved), "for your eyes only");

  // Burned on that view: the next fetch is 410 and writes nothing.
  const auto other = (dir_.path() / "other.txt").string();
  auto gone = run(with({"get", t.token_id, "--out", other}));
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().render(), "node returned 410 Gone");
  EXPECT_FALSE(std::filesystem::exists(other));

  // A fresh token, burned by hand; a second burn of an unknown id fails after printing.
  ASSERT_TRUE(run(with({"mint", "--file", file, "--owner", "zubi1me", "--control-token",
                        "node-control-token"})));
  std::string id;
  // The node holds two tokens now, the one spent by its view and the fresh one, so the unburned
  // entry is the one just minted.
  for (const auto& [k, v] : node_.ephemeral_tokens()) {
    if (!v.burned) id = k;
  }
  ASSERT_FALSE(id.empty());
  // Set on top of the wrong token from above; the burns pass no option, so they must take this one
  // from the environment.
  test::ScopedEnv good("ZUB_CONTROL_TOKEN", "node-control-token");
  ASSERT_TRUE(run(with({"burn", id})));
  EXPECT_EQ(out_, "ok: true\nburned: " + id + "\n");
  EXPECT_TRUE(node_.ephemeral_tokens().at(id).burned);
  auto unknown = run(with({"burn", "nope"}));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().render(), "ephemeral burn failed: HTTP 404 Not Found");
  // Unlike the refused mint, this failure leaves standard output empty.
  EXPECT_EQ(out_, "");
}

// The node spends a token as it hands the content out: a name already taken is found before the
// node is asked, and too little room for the size the node states before a byte is written. Either
// way nothing is left under the name or beside it.
TEST_F(EphemeralTest, GetFindsWhatWouldKeepTheContentFromBeingSaved) {
  const auto file = dir_.write("secret.txt", "for your eyes only").string();
  const Words api{"--api", node_.base_url()};
  auto with = [&](Words w) {
    w.insert(w.end(), api.begin(), api.end());
    return w;
  };
  // A folder of its own, apart from the source file, so the listing at the end of each round shows
  // exactly what the download left.
  const std::filesystem::path folder = dir_.path() / "saved";
  std::filesystem::create_directories(folder);
  const auto taken = folder / "taken.txt";
  test::write_file(taken, "keep me");
  struct Case {
    const char* what;
    std::filesystem::path out;
    // 17 is one byte short of the 18 bytes of content, the closest value that must fail. The other
    // row states 1 << 30 bytes, so that only the taken name can stop it.
    std::uint64_t free_bytes;
    std::string error;  // after "cannot write to '{out}': "
    bool asked;         // the node was asked (and spent the token)
  } cases[] = {
      {"name taken", taken, 1u << 30, "output file already exists: '" + taken.string() + "'", false},
      {"room short", folder / "new.txt", 17, "not enough free space: the node sends 18 bytes, 17 are free", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round mints its own token, because the round that asks the node spends one.
    ASSERT_TRUE(run(with({"mint", "--file", file, "--owner", "zubi1me", "--burn-on-view", "--control-token",
                          "node-control-token"})));
    std::string id;
    // In the second round the first round's token is still unspent, so two entries match and the
    // later one is taken. Both hold the same content and burn on view, so either serves.
    for (const auto& [k, v] : node_.ephemeral_tokens())
      if (!v.burned && v.views == 0) id = k;
    ASSERT_FALSE(id.empty());
    platform::set_free_space_for_tests(
        [&](const std::filesystem::path&) -> Result<std::uint64_t> { return c.free_bytes; });
    auto got = run(with({"get", id, "--out", c.out.string()}));
    // Taken off before the first assertion: the hook refers to this round's case, and a failed
    // ASSERT would leave the test with the hook still set.
    platform::set_free_space_for_tests({});
    ASSERT_FALSE(got.has_value());
    // Once the node has answered, the token may be spent: the error says so before its cause.
    EXPECT_EQ(got.error().render(), std::string(c.asked ? "the node may already have spent the token on this request: " : "") +
                                        "cannot write to '" + c.out.string() + "': " + c.error);
    // A taken name leaves the token unspent. Short room is noticed only from the node's answer,
    // and by then the token is burned even though nothing was saved.
    EXPECT_EQ(node_.ephemeral_tokens().at(id).burned, c.asked);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Comparing the whole listing also catches a partly written or temporary file under some other
    // name.
    EXPECT_EQ(names, std::vector<std::string>{"taken.txt"});
    EXPECT_EQ(slurp(taken.string()), "keep me");
  }
}

// The real binary: mint with the token from the environment, fetch, burn; exit codes and errors.
TEST_F(EphemeralTest, BinaryMintsFetchesAndBurns) {
  test::CliSandbox box;
  const auto file = dir_.write("note.txt", "tick tock").string();
  // The third fetch and the burn below give no `--api`, so they find the node through this
  // variable.
  box.env()["ZUB_NODE_URL"] = node_.base_url();
  box.env()["ZUB_CONTROL_TOKEN"] = "node-control-token";
  auto minted = box.run(test::zub_cli_binary(),
                        {"--json", "nft", "ephemeral", "mint", "--file", file, "--owner",
                         "zubi1me", "--max-views", "2", "--api", node_.base_url()});
  ASSERT_EQ(minted.exit_code, 0) << minted.err;
  const auto doc = nlohmann::json::parse(minted.out);
  const std::string id = doc.at("token_id").get<std::string>();
  EXPECT_EQ(doc.at("size_bytes"), 9);
  EXPECT_EQ(node_.ephemeral_tokens().at(id).max_views, 2u);

  // Two fetches use up `--max-views 2`. They need different names, since a file that already
  // exists is refused.
  for (const char* name : {"a.txt", "b.txt"}) {
    const auto out = (dir_.path() / name).string();
    auto got = box.run(test::zub_cli_binary(),
                       {"nft", "ephemeral", "get", id, "--out", out, "--api", node_.base_url()});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, "saved 9 bytes to " + out + "\n");
  }
  // The third fetch is over the limit, so it ends with exit code 1 and the node's 410 as one line
  // on standard error.
  auto third = box.run(test::zub_cli_binary(),
                       {"nft", "ephemeral", "get", id, "--out", (dir_.path() / "c").string()});
  EXPECT_EQ(third.exit_code, 1);
  EXPECT_EQ(third.err, "zub_cli NFT_ERROR: node returned 410 Gone\n");
  // A token whose views are used up can still be burned: the command reports success and exits
  // with 0.
  auto burned = box.run(test::zub_cli_binary(), {"nft", "ephemeral", "burn", id});
  EXPECT_EQ(burned.exit_code, 0) << burned.err;
  EXPECT_EQ(burned.out, "ok: true\nburned: " + id + "\n");
}

}  // namespace
}  // namespace zub::nft_cli
