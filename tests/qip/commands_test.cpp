// The `qip` words against a real loopback node: option reading, sign with the profile password,
// verify, publish writing the node's answer back, and find.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "crypto/sha2.hpp"

#include "profile/keys.hpp"
#include "qip/commands.hpp"
#include "qip/record.hpp"
#include "qip_fixture.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

namespace zub::qip {
namespace {

using testing::qip_error_of;
using testing::qip_read_text;
using Words = std::vector<std::string>;

// Both spellings are read, and the first occurrence wins whichever it uses. The next word is taken
// as it stands, so "--out" can become a value. "--file=" gives an empty string, which differs from
// the nullopt of an option that is absent or has nothing after it. Names must match whole, so
// "--files=a" and "--fil" do not count.
TEST(QipCommands, OptionValues) {
  struct Case {
    Words words;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {{"--file", "a"}, "a"},
      {{"--file=a"}, "a"},
      {{"--file="}, ""},
      {{"--file"}, std::nullopt},
      {{"x", "--file", "--out"}, "--out"},
      {{"--file=first", "--file", "second"}, "first"},
      {{"--file", "first", "--file=second"}, "first"},
      {{"--files=a", "--fil", "b"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cli_flag_value(c.words, "--file"), c.value) << ::testing::PrintToString(c.words);
}

class QipCommandTest : public ::testing::Test {
 protected:
  // Serves wherever a command must not ask for a password. ADD_FAILURE marks the test failed
  // without leaving the function, so an error is still returned to let the command end.
  static Result<SecretBytes> no_prompt(std::string_view) {
    ADD_FAILURE() << "no password was to be asked";
    return fail("cancelled");
  }

  Result<std::string> run(Words words, const QipPasswordPrompt& prompt = no_prompt) {
    return qip_command(words, prompt);
  }

  // Googletest builds a new fixture object for each test, so both members are constructed afresh;
  // the missing-profile case below depends on finding no profile.
  test::SandboxDataDir sandbox_;
  test::TempDir dir_;
};

// Every run here uses no_prompt, so each refusal must come before the password question. A
// "--file" with nothing after it counts as not given, while "--file=" is given and fails later, on
// reading an empty path.
TEST_F(QipCommandTest, WordsAndRequiredOptions) {
  const std::string usage(kQipUsage);
  struct Case {
    Words words;
    std::string error;
  };
  // The whole table is built before the loop starts, so a.txt and taken.qip are on disk for every
  // run. The last case reads the a.txt written by the entry before it; without that entry its
  // error would be a failed read.
  const Case cases[] = {
      {{}, usage},
      {{"Sign"}, usage},
      {{"list", "--file", "a"}, usage},
      {{"sign"}, "--file is required"},
      {{"sign", "--out", "x", "--file"}, "--file is required"},
      {{"verify", "--qip", "a"}, "--file is required"},
      {{"verify", "--file", "a"}, "--qip is required"},
      {{"publish", "--api", "http://127.0.0.1:1"}, "--qip is required"},
      {{"find", "--api", "http://127.0.0.1:1"}, "--hash is required"},
      {{"verify", "--file=", "--qip", "x"}, "failed to read file: '': "},
      // A file that is not there is told before the password is asked for.
      {{"sign", "--file", (dir_ / "none.txt").string()}, "failed to read file: '" + (dir_ / "none.txt").string() + "': "},
      // So are an output name already taken and a missing profile to sign with.
      {{"sign", "--file", dir_.write("a.txt", "a").string(), "--out", dir_.write("taken.qip", "").string()},
       "output file already exists: '" + (dir_ / "taken.qip").string() + "'"},
      {{"sign", "--file", (dir_ / "a.txt").string()},
       "no CLI profile to sign with: a QIP is signed with your profile's key; create the profile in the console "
       "(zub_cli) first"},
  };
  for (const auto& c : cases) {
    auto r = run(c.words);
    EXPECT_TRUE(!r && qip_error_of(r).starts_with(c.error)) << ::testing::PrintToString(c.words) << " -> " << qip_error_of(r);
  }
}

// The steps share notes.txt and its record, and their order matters: the checks that expect a
// matching hash must run while the text is still "content", before the file is rewritten near the
// end.
TEST_F(QipCommandTest, SignAsksThePasswordThenVerifyChecksTheFile) {
  ASSERT_TRUE(profile::profile_derive_and_save(testing::qip_recovery_key_of(7), "pass word"));
  const auto file = dir_.write("notes.txt", "content");
  {
    // Set but empty is refused too, so presence alone decides. The block ends the variable's scope
    // before the next sign, which has to get as far as checking the password.
    test::ScopedEnv env("ZUB_PROFILE_PASSWORD", "");
    auto refused = run({"sign", "--file", file.string()});
    EXPECT_EQ(qip_error_of(refused), "ZUB_PROFILE_PASSWORD is not supported; enter profile password via TTY");
  }
  std::vector<std::string> asked;
  // The profile was saved under "pass word"; this answer adds a space in front and a tab behind.
  // Signing works only if the outer blanks are dropped and the inner one is kept.
  auto prompt = [&](std::string_view text) -> Result<SecretBytes> {
    asked.emplace_back(text);
    return SecretBytes(as_bytes(std::string_view(" pass word\t")));
  };
  // Has its own prompt so that `asked` records the good run alone. It must leave no notes.txt.qip
  // behind, because sign refuses a taken output name and the next run writes to that one.
  auto wrong = qip_command({"sign", "--file", file.string()},
                           [](std::string_view) -> Result<SecretBytes> { return SecretBytes(as_bytes(std::string_view("nope"))); });
  EXPECT_EQ(qip_error_of(wrong), "wrong password");

  auto signed_text = qip_command({"sign", "--file=" + file.string()}, prompt);
  ASSERT_TRUE(signed_text) << signed_text.error().render();
  EXPECT_EQ(asked, std::vector<std::string>{"Profile password: "});
  const auto qip_path = file.string() + ".qip";
  auto record = qip_file_read(qip_path);
  ASSERT_TRUE(record) << record.error().render();
  EXPECT_EQ(*signed_text, "QIP signed: " + qip_path + "\nartifact_hash: " + record->artifact_hash +
                              "\nauthor_profile_id: " + record->author_profile_id + "\n");
  EXPECT_EQ(record->author_profile_id, testing::qip_profile_of(7).zub_address);

  // The record's file name is not signed: renamed, the record still verifies, and the name is
  // nowhere in what the command says it checked.
  {
    QipFile renamed = *record;
    renamed.artifact_name = "official-release.exe";
    std::ofstream(qip_path, std::ios::trunc) << qip_file_serialize_for_file(renamed);
  }
  const profile::MainProfile author = testing::qip_profile_of(7);
  const std::string mldsa_sha256 = codec::hex_encode(crypto::sha256(*codec::hex_decode(author.dilithium_pubkey_hex)));
  auto ok = run({"verify", "--file", file.string(), "--qip", qip_path});
  ASSERT_TRUE(ok) << ok.error().render();
  EXPECT_EQ(*ok, "QIP verify: OK\n  file sha256: " + record->artifact_hash + " (matches the file)\n  kind: file (signed)\n  signed at: " +
                     record->signed_at + " (signed)\n  author: " +
                     author.zub_address + " (derived from both keys below; both signatures hold)\n  ed25519 key: " +
                     record->author_pubkey + "\n  ml-dsa-65 key sha256: " + mldsa_sha256 + "\n");
  EXPECT_EQ(ok->find("official-release"), std::string::npos);

  // A version 1 record signed with a fresh key in another's name fails, naming both.
  const QipFile forged = testing::qip_forged_v1(record->artifact_hash, author.zub_address);
  std::ofstream(dir_ / "forged.qip") << qip_file_serialize_for_file(forged);
  // The record carries the true hash of notes.txt and a valid signature, so the missing tie
  // between key and author is the one reason left to refuse it.
  EXPECT_EQ(qip_error_of(run({"verify", "--file", file.string(), "--qip", (dir_ / "forged.qip").string()})),
            testing::qip_v1_refusal(forged.author_pubkey, author.zub_address));
  // Changes one letter and keeps the length at seven bytes, so comparing sizes would not reveal
  // it.
  dir_.write("notes.txt", "Content");
  EXPECT_EQ(qip_error_of(run({"verify", "--file", file.string(), "--qip", qip_path})), "QIP verify: FAILED: FILE CHANGED");

  // A chosen output and kind.
  auto kinded = qip_command({"sign", "--file", file.string(), "--out", (dir_ / "k.qip").string(), "--kind", "model"}, prompt);
  ASSERT_TRUE(kinded) << kinded.error().render();
  EXPECT_EQ(qip_file_read(dir_ / "k.qip")->artifact_kind, "model");
}

// The key "pk" and signature "s" would not pass verify. Publishing this record still succeeds
// below, so publish needs a record that reads well, not one whose signature holds.
QipFile unpublished_record() {
  QipFile f;
  f.type = std::string(kQipTypeV1);
  f.version = 1;
  f.artifact_kind = "file";
  f.artifact_name = "a";
  f.artifact_hash_alg = "sha256";
  f.artifact_hash = std::string(64, 'b');
  f.author_profile_id = "zubi1" + std::string(40, '1');
  f.author_pubkey = "pk";
  f.signature_alg = "ed25519";
  f.signature = "s";
  f.signed_at = "2026-01-01T00:00:00Z";
  // Set beforehand so that the publish test can tell keeping a proof from resetting it: no reply
  // there carries one.
  f.zub_record.proof = {"p1"};
  return f;
}

TEST_F(QipCommandTest, PublishWritesTheNodesAnswerIntoTheFile) {
  struct Case {
    std::string reply;
    std::optional<QipRecordRef> expect;  // none: refused, the file unchanged
  };
  // A top-level qip_root beats the one inside the record, which is used when the top level has
  // none. Wrong types fall back instead of failing: heights "9" and -3 become 0, a null tx_hash
  // becomes empty. record_id is the exception: a number, blanks or no record at all refuse the
  // whole reply.
  const Case cases[] = {
      {R"({"qip_root":"root-top","record":{"record_id":"r1","height":9,"tx_hash":"t1","qip_root":"inner"}})",
       QipRecordRef{true, "r1", 9, "t1", "root-top", {"p1"}}},
      {R"({"record":{"record_id":"r2","height":"9","tx_hash":null,"qip_root":"inner"}})",
       QipRecordRef{true, "r2", 0, "", "inner", {"p1"}}},
      {R"({"qip_root":5,"record":{"record_id":"r3","height":-3}})", QipRecordRef{true, "r3", 0, "", "", {"p1"}}},
      {R"({"record":{"record_id":7,"height":9}})", std::nullopt},
      {R"({"record":{"record_id":"  "}})", std::nullopt},
      {R"({"ok":true})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto node = test::TestServer::http();  // a route answers as it was first told
    node->reply("POST", "/qip/records", 201, c.reply);
    const std::string original = qip_file_serialize_for_file(unpublished_record());
    const auto path = dir_.write("a.qip", original);
    auto printed = run({"publish", "--qip", path.string(), "--api", node->base_url() + "//"});
    auto sent = node->requests().back();
    EXPECT_EQ(sent.path, "/qip/records");
    // The node gets the compact form even though the file on disk holds the indented one.
    EXPECT_EQ(sent.body, qip_file_serialize(unpublished_record()));
    if (!c.expect) {
      EXPECT_EQ(qip_error_of(printed), "QIP publish reply carries no record id") << c.reply;
      EXPECT_EQ(qip_read_text(path), original);
      continue;
    }
    ASSERT_TRUE(printed) << printed.error().render();
    EXPECT_EQ(*printed, "QIP published: " + c.expect->record_id + "\nqip_root: " + c.expect->qip_root + "\n");
    auto back = qip_file_read(path);
    ASSERT_TRUE(back) << back.error().render();
    QipFile expected = unpublished_record();
    expected.zub_record = *c.expect;
    EXPECT_EQ(*back, expected) << c.reply;
    // Equal parsed records would not reveal a changed layout, so the text is compared as well.
    EXPECT_EQ(qip_read_text(path), qip_file_serialize_for_file(expected));
  }
}

TEST_F(QipCommandTest, PublishRefusalsLeaveTheFileAlone) {
  const std::string original = qip_file_serialize_for_file(unpublished_record());
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // The 422 body carries an ESC byte that is gone from the compared error, while the printable
  // "[2J" stays. The second case shows that status 200 is not enough: the body must also parse as
  // JSON.
  const Case cases[] = {
      {422, "bad \x1b[2Jrecord", "QIP publish rejected: HTTP 422 Unprocessable Entity bad [2Jrecord"},
      {200, "<html>", "node returned non-json QIP publish response: "},
  };
  for (const auto& c : cases) {
    auto node = test::TestServer::http();
    node->reply("POST", "/qip/records", c.status, c.body, "text/plain");
    const auto path = dir_.write("a.qip", original);
    auto r = run({"publish", "--qip=" + path.string(), "--api", node->base_url()});
    EXPECT_TRUE(!r && qip_error_of(r).starts_with(c.error)) << qip_error_of(r);
    EXPECT_EQ(qip_read_text(path), original);
  }
  // A file that is not a record is not sent.
  auto node = test::TestServer::http();
  const auto loose = dir_.write("loose.qip", R"({"version":2})");
  auto r = run({"publish", "--qip", loose.string(), "--api", node->base_url()});
  EXPECT_TRUE(!r && qip_error_of(r).starts_with("invalid QIP file '" + loose.string() + "': missing field `type`"))
      << qip_error_of(r);
  EXPECT_EQ(node->request_count(), 0u);
  // Plain http to a host other than the loopback host is refused before anything is sent.
  auto remote = run({"publish", "--qip", loose.string(), "--api", "http://example.com"});
  EXPECT_FALSE(remote);
}

TEST_F(QipCommandTest, FindPrintsWhatTheNodeHolds) {
  struct Case {
    int status;
    std::string reply;
    std::string printed_or_error;
  };
  // A body without an array under "records" counts as no match, not as an error. In the long case
  // even the bare string "x" counts, giving 4. Missing or mistyped texts print as "-", and the
  // heights 1.5 and -2 as 0.
  const Case cases[] = {
      {200, R"({"records":[]})", "RECORD NOT FOUND\n"},
      {200, R"({"other":1})", "RECORD NOT FOUND\n"},
      {200, R"({"records":{"a":1}})", "RECORD NOT FOUND\n"},
      {200,
       R"({"records":[{"record_id":"r1","status":"final","height":12,"artifact_name":"a.txt"},)"
       R"({"record_id":"r2","height":1.5},{"height":-2,"status":7},"x"]})",
       "RECORD FOUND: 4\n- r1 | final | height 12 | a.txt\n- r2 | - | height 0 | -\n- - | - | height 0 | -\n"
       "- - | - | height 0 | -\n"},
      {404, "no such hash", "error: QIP find rejected: HTTP 404 Not Found no such hash"},
      {200, "<html>ok</html>", "error: node returned non-json: "},
  };
  for (const auto& c : cases) {
    auto node = test::TestServer::http();
    // The route is named by the decoded path, while the target checked at the end is the raw one.
    // The slash in "h/1" must go out as %2F to stay inside one path segment, and the blanks around
    // the hash are dropped.
    node->reply("GET", "/qip/by-hash/h/1", c.status, c.reply, "text/plain");
    auto r = run({"find", "--hash", " h/1 ", "--api", node->base_url() + "/"});
    std::string got = r ? *r : "error: " + r.error().render();
    EXPECT_TRUE(got.starts_with(c.printed_or_error)) << got;
    EXPECT_EQ(node->requests().back().target, "/qip/by-hash/h%2F1");
  }
}

// Under --json the lookup is one JSON document: the node's texts as it sent them, escaped so that
// none of their controls reaches the terminal; a text it did not send as one is null.
TEST_F(QipCommandTest, FindUnderJsonIsOneDocument) {
  // Holds a line break before a fake line, ESC with a clear-screen sequence, U+009B, U+202E and
  // DEL, each matched by one of the raw strings searched for at the end of the test.
  const std::string hostile = "ok\nFORGED \x1b[2J\xc2\x9b\xe2\x80\xae\x7fx";
  struct Case {
    std::string reply;
    nlohmann::json document;
  };
  // nlohmann reads a braced list of string-led pairs as an object and other filled lists as
  // arrays. An empty array has to be spelled array(), as empty braces would give null.
  const Case cases[] = {
      {R"({"records":[]})", {{"found", false}, {"count", 0}, {"records", nlohmann::json::array()}}},
      {R"({"records":{"a":1}})", {{"found", false}, {"count", 0}, {"records", nlohmann::json::array()}}},
      {nlohmann::json{{"records", {{{"record_id", hostile}, {"status", "final"}, {"height", 12}, {"artifact_name", "a.txt"}},
                                   {{"record_id", "r2"}, {"height", 1.5}, {"status", 7}}}}}.dump(),
       {{"found", true},
        {"count", 2},
        {"records", {{{"record_id", hostile}, {"status", "final"}, {"height", 12}, {"artifact_name", "a.txt"}},
                     {{"record_id", "r2"}, {"status", nullptr}, {"height", 0}, {"artifact_name", nullptr}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto node = test::TestServer::http();
    node->reply("GET", "/qip/by-hash/h1", 200, c.reply, "application/json");
    auto r = qip_command({"find", "--hash", "h1", "--api", node->base_url()}, no_prompt, true);
    ASSERT_TRUE(r) << r.error().render();
    ASSERT_TRUE(nlohmann::json::accept(*r)) << *r;
    EXPECT_EQ(nlohmann::json::parse(*r), c.document) << *r;
    // Parsing undoes the escapes, so this searches the unparsed output. The line break is looked
    // for together with FORGED, so that breaks in the document's own layout would not count.
    for (const char* raw : {"\nFORGED", "\x1b", "\xc2\x9b", "\xe2\x80\xae", "\x7f"})
      EXPECT_EQ(r->find(raw), std::string::npos) << *r;
  }
}

}  // namespace
}  // namespace zub::qip
