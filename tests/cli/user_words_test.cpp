// The real binary shows the user's own paths and words, whatever they hold, without handing the
// terminal a control: a folder the user named with an escape sequence, a bell, a C1 control, a
// line separator, a direction override or mark is printed through the control filter in text (or
// quoted, each such character escaped) and escaped in --json, where the path reads back to the
// exact bytes typed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// What a name may hold that a terminal takes as a command, a line's end or a turn of direction:
// ESC [2J (clear the screen), BEL, U+2028, U+009B (the one-byte CSI), U+202E, U+200F.
const std::string kHostile = "\x1b[2J\a\xe2\x80\xa8\xc2\x9b\xe2\x80\xae\xe2\x80\x8f";
// The same as the control filter leaves it.
const std::string kShown = "[2J";
// The same as a refusal quotes it: each character escaped.
const std::string kEscaped = "\\u{1b}[2J\\u{7}\\u{2028}\\u{9b}\\u{202e}\\u{200f}";
const std::vector<std::string> kRaw = {"\x1b", "\a", "\xe2\x80\xa8", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x80\x8f"};

TEST(UserWords, APathOrWordOfTheUsersReachesNoTerminalAsAControl) {
  CliSandbox box;
  const fs::path root = fs::canonical(box.root());
  const fs::path dir = root / ("e" + kHostile + "z");
  fs::create_directories(dir);
  write_file(dir / "f.bin", std::string(2048, 'x'));
  write_file(dir / "a", "artifact");
  // SHA-256 of "artifact".
  write_file(dir / "a.sha256", "c7c5c1d70c5dec4416ab6158afd0b223ef40c29b1dc1f97ed9428b94d4cadb1c\n");
  const std::string shown_dir = (root / ("e" + kShown + "z")).string();
  const std::string typed_word = "tr" + kHostile + "ans";

  const struct {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    bool on_stderr;
    std::string shown;    // a line of text that must be there, or with --json the path read back
    bool json = false;
  } cases[] = {
      {"transfer send Path", {"transfer", "send", (dir / "f.bin").string()}, 0, false,
       "Path:     " + shown_dir + "/f.bin"},
      {"verify", {"verify", (dir / "a").string()}, 0, false, "  path: " + shown_dir + "/a"},
      {"--json verify", {"--json", "verify", (dir / "a").string()}, 0, false, (dir / "a").string(), true},
      {"queued receive", {"transfer", "receive", "zubs-transfer-2222222222222222", "--out", (dir / "in").string()}, 0,
       false, "Output: '" + (root / ("e" + kEscaped + "z")).string() + "/in'"},
      {"usage error", {typed_word}, 2, true, "error: unrecognized subcommand 'tr" + kEscaped + "ans'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = box.run(zub_cli_binary(), c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    for (const std::string* stream : {&r.out, &r.err})
      for (const std::string& raw : kRaw) EXPECT_EQ(stream->find(raw), std::string::npos) << testing::PrintToString(*stream);
    const std::string& shown = c.on_stderr ? r.err : r.out;
    if (c.json) {
      const nlohmann::json doc = nlohmann::json::parse(shown, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << shown;
      EXPECT_EQ(doc.value("path", std::string()), c.shown);
    } else {
      const std::vector<std::string> lines = lines_of(shown);
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.shown), lines.end()) << testing::PrintToString(shown);
    }
  }

  // A bundle received into that folder: the file saved is named quoted, each control escaped.
  const ProcessResult sent = box.run(zub_cli_binary(), {"transfer", "send", (dir / "f.bin").string()});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  std::string key, bundle;
  for (const std::string& line : lines_of(sent.out)) {
    if (line.starts_with("Temp key: ")) key = line.substr(10);
    if (line.starts_with("Bundle:   ")) bundle = line.substr(10);
  }
  ASSERT_FALSE(key.empty()) << sent.out;
  ASSERT_FALSE(bundle.empty()) << sent.out;
  const ProcessResult got =
      box.run(zub_cli_binary(), {"transfer", "receive", key, "--bundle", bundle, "--out", (dir / "got").string()});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  for (const std::string& raw : kRaw) EXPECT_EQ(got.out.find(raw), std::string::npos) << testing::PrintToString(got.out);
  EXPECT_EQ(got.out, "Transfer complete.\nSaved to: '" + (root / ("e" + kEscaped + "z")).string() + "/got/f.bin'\n")
      << testing::PrintToString(got.out);
}

// An empty value names no file or folder: every option that takes a path refuses it as a usage
// error, written as "--opt=" or as "--opt ''", before anything is read, fetched or written (an
// empty --out once wrote the files into the working folder).
TEST(UserWords, AnEmptyPathIsRefused) {
  CliSandbox box;
  const fs::path work = box.root() / "work";
  fs::create_directories(work);
  const std::string node = "http://127.0.0.1:9";
  const struct {
    std::vector<std::string> words;  // the command before the path option
    std::string option;
  } cases[] = {
      {{"storage", "upload", "f.bin"}, "--key-out"},
      {{"storage", "download", "abc"}, "--key-file"},
      {{"storage", "download", "abc", "--key-file", "k.txt"}, "--out"},
      {{"transfer", "send", "--node", node}, "--file"},
      {{"transfer", "receive", "zubs-transfer-2222222222222222"}, "--bundle"},
      {{"transfer", "receive", "zubs-transfer-2222222222222222"}, "--out"},
      {{"transfer", "receive", "--token", "t", "--node", node}, "--output"},
      {{"share", "create", "--node", node}, "--vault"},
      {{"get", "zub-invite:abc", "--node", node}, "--out"},
      {{"node", "install", "--source", node}, "--install-dir"},
      {{"node", "install", "--source", node}, "--data-dir"},
      {{"node", "join", "--source", node}, "--config"},
      {{"nft", "mint", "--api", node}, "--file"},
      {{"nft", "get", "a1", "--api", node}, "--out"},
      {{"nft", "code", "mint", "--api", node}, "--file"},
      {{"nft", "code", "source", "c1", "--api", node}, "--out"},
      {{"nft", "ephemeral", "mint", "--api", node}, "--file"},
      {{"nft", "ephemeral", "get", "e1", "--api", node}, "--out"},
      {{"genesis", "verify"}, "--genesis"},
      {{"genesis", "verify"}, "--signatures"},
      {{"qip", "sign", "--file", "f.bin"}, "--out"},
      {{"qip", "sign"}, "--file"},
      {{"qip", "verify", "--file", "f.bin"}, "--qip"},
      {{"qip", "publish", "--api", node}, "--qip"},
      {{"guard", "miner", "start", "--node-url", node, "--reward-qip", "q"}, "--miner-dir"},
      {{"guard", "backup", "export"}, "--out"},
  };
  // A path given as a word of its own is refused empty the same way.
  const struct {
    std::vector<std::string> words;  // the command, the empty word last
    std::string named;
  } words_cases[] = {
      {{"verify", ""}, "<PATH>"},
      {{"storage", "upload", ""}, "<PATHS>"},
      {{"storage", "upload", "f.bin", ""}, "<PATHS>"},
      {{"transfer", "send", ""}, "<FILE>"},
      {{"transfer", "send-container", ""}, "<CONTAINER>"},
  };
  for (const auto& c : words_cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ProcessResult r = box.run_in(work, zub_cli_binary(), c.words);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("error: invalid value '' for '" + c.named +
                                  "': an empty path names no file or folder\n"))
        << r.err;
    EXPECT_TRUE(fs::is_empty(work));
  }
  for (const auto& c : cases) {
    for (const bool joined : {true, false}) {
      std::vector<std::string> words = c.words;
      if (joined) {
        words.push_back(c.option + "=");
      } else {
        words.push_back(c.option);
        words.push_back("");
      }
      SCOPED_TRACE(testing::PrintToString(words));
      const ProcessResult r = box.run_in(work, zub_cli_binary(), words);
      EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("'" + c.option), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("an empty path names no file or folder"), std::string::npos) << r.err;
      EXPECT_TRUE(fs::is_empty(work));
    }
  }
}

// A name holding noncharacters (U+FDD0-FDD9 were once the console's marks) is printed as it is,
// each noncharacter escaped: the path printed is the file's own, not a name the program made of
// it by leaving characters out; --json reads back the exact bytes; an error names the missing
// file as it was typed, and the sender's refusal the name it refuses.
TEST(UserWords, ANameHoldingNoncharactersIsPrintedAsItIs) {
  CliSandbox box;
  const fs::path root = fs::canonical(box.root());
  const std::string marks = "a\xEF\xB7\x90" "b\xEF\xB7\x92" "c\xEF\xB7\x96" "d\xEF\xB7\x99.txt";
  const std::string marks_shown = "a\\u{fdd0}b\\u{fdd2}c\\u{fdd6}d\\u{fdd9}.txt";
  const std::string rule = "r\xEF\xB7\x96x.txt";
  write_file(root / marks, std::string(2048, 'm'));
  write_file(root / rule, std::string(2048, 'r'));
  // SHA-256 of "artifact".
  write_file(root / ("v" + marks), "artifact");
  write_file(root / ("v" + marks + ".sha256"), "c7c5c1d70c5dec4416ab6158afd0b223ef40c29b1dc1f97ed9428b94d4cadb1c\n");
  const struct {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    bool on_stderr;
    std::string shown;  // a line that must be there, a part of one with `part`, or a JSON path
    bool json = false;
    bool part = false;
  } cases[] = {
      // A name no receiver takes is refused by the sender, named as it is.
      {"transfer send", {"transfer", "send", (root / marks).string()}, 1, true,
       "zub_cli TRANSFER_ERROR: file name '" + marks_shown + "' refused: unsafe output filename character"},
      {"transfer send, a rule's mark", {"transfer", "send", (root / rule).string()}, 1, true,
       "zub_cli TRANSFER_ERROR: file name 'r\\u{fdd6}x.txt' refused: unsafe output filename character"},
      {"verify", {"verify", (root / ("v" + marks)).string()}, 0, false, "  path: " + root.string() + "/v" + marks_shown},
      {"--json verify", {"--json", "verify", (root / ("v" + marks)).string()}, 0, false, (root / ("v" + marks)).string(),
       true},
      {"a missing file", {"transfer", "send", (root / ("nonexist" + rule)).string()}, 1, true,
       "nonexistr\\u{fdd6}x.txt", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = box.run(zub_cli_binary(), c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    const std::string& shown = c.on_stderr ? r.err : r.out;
    if (c.json) {
      const nlohmann::json doc = nlohmann::json::parse(shown, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << shown;
      EXPECT_EQ(doc.value("path", std::string()), c.shown);
    } else if (c.part) {
      EXPECT_NE(shown.find(c.shown), std::string::npos) << testing::PrintToString(shown);
    } else {
      const std::vector<std::string> lines = lines_of(shown);
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.shown), lines.end()) << testing::PrintToString(shown);
    }
    // No noncharacter reaches the terminal: the text form escapes them, --json too.
    for (const std::string* stream : {&r.out, &r.err})
      EXPECT_EQ(stream->find("\xEF\xB7"), std::string::npos) << testing::PrintToString(*stream);
  }
}

// A name holds one form in each kind of text. In a --json document a noncharacter is the
// character itself, its JSON escape, wherever it stands (a member that is the name, a message that
// quotes it), so each member reads back to what it names; a control or a direction mark a message
// quotes is escaped as on the command line.
TEST(UserWords, ANameReadsInOneFormInEachJsonMember) {
  CliSandbox box;
  const fs::path root = fs::canonical(box.root());
  const std::string fdd6 = "\xEF\xB7\x96";
  const std::string artifact = (root / ("v" + fdd6 + "x.bin")).string();
  const std::string missing = (root / ("gone" + fdd6 + ".txt")).string();
  const std::string missing_shown = (root / "gone\\u{fdd6}.txt").string();
  const std::string controls = (root / "a\x1b[2J\xE2\x80\xAE" "b.txt").string();
  const std::string controls_shown = (root / "a\\u{1b}[2J\\u{202e}b.txt").string();
  // SHA-256 of "artifact".
  write_file(artifact, "artifact");
  write_file(artifact + ".sha256", "c7c5c1d70c5dec4416ab6158afd0b223ef40c29b1dc1f97ed9428b94d4cadb1c\n");
  const struct {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string member;
    std::string value;  // the member's value, read back
  } cases[] = {
      {"a path a run prints", {"--json", "verify", artifact}, 0, "path", artifact},
      {"a missing file an error quotes", {"--json", "transfer", "send", missing}, 1, "message",
       "file '" + missing + "': No such file or directory"},
      {"a missing file to upload", {"--json", "storage", "upload", missing}, 1, "message",
       "cannot read '" + missing + "': No such file or directory"},
      {"an unexpected word", {"--json", "share", "create", missing}, 2, "message",
       "error: unexpected argument '" + missing + "' found\n\nUsage: zub_cli share create [OPTIONS]\n\nFor more "
       "information, try '--help'.\n"},
      {"controls an error quotes", {"--json", "transfer", "send", controls}, 1, "message",
       "file '" + controls_shown + "': No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = box.run(zub_cli_binary(), c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    const std::string& document = c.exit_code == 0 ? r.out : r.err;
    const nlohmann::json doc = nlohmann::json::parse(document, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << document;
    EXPECT_EQ(doc.value(c.member, std::string()), c.value) << document;
    if (c.value.find(fdd6) != std::string::npos) {
      EXPECT_NE(document.find("\\ufdd6"), std::string::npos) << document;
    }
    for (const std::string* stream : {&r.out, &r.err}) {
      EXPECT_EQ(stream->find("\xEF\xB7"), std::string::npos) << testing::PrintToString(*stream);
      EXPECT_EQ(stream->find('\x1b'), std::string::npos) << testing::PrintToString(*stream);
    }
  }
  // The command line's text form escapes them all alike.
  for (const auto& [path, shown] : {std::pair{missing, missing_shown}, std::pair{controls, controls_shown}}) {
    const ProcessResult text = box.run(zub_cli_binary(), {"transfer", "send", path});
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_EQ(text.err, "zub_cli TRANSFER_ERROR: file '" + shown + "': No such file or directory\n");
  }
}

// A byte that is no part of a character has one form in every output, `\x{ff}`, whether a path is
// printed or quoted, on the command line or in a --json member: no byte of the name is lost.
TEST(UserWords, AStrayByteReadsInOneFormInEveryOutput) {
  CliSandbox box;
  const fs::path root = fs::canonical(box.root());
  const std::string artifact = (root / "v\xFFx.bin").string();
  const std::string artifact_shown = (root / "v\\x{ff}x.bin").string();
  const std::string missing = (root / "g\xFE.txt").string();
  const std::string missing_shown = (root / "g\\x{fe}.txt").string();
  // SHA-256 of "artifact".
  write_file(artifact, "artifact");
  write_file(artifact + ".sha256", "c7c5c1d70c5dec4416ab6158afd0b223ef40c29b1dc1f97ed9428b94d4cadb1c\n");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string line;    // a line of the text form
    std::string member;  // or the member of the --json document
  } cases[] = {
      {{"verify", artifact}, 0, "  path: " + artifact_shown, ""},
      {{"--json", "verify", artifact}, 0, artifact_shown, "path"},
      {{"transfer", "send", missing}, 1, "zub_cli TRANSFER_ERROR: file '" + missing_shown + "': No such file or directory", ""},
      {{"--json", "transfer", "send", missing}, 1, "file '" + missing_shown + "': No such file or directory", "message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult r = box.run(zub_cli_binary(), c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    const std::string& shown = c.exit_code == 0 ? r.out : r.err;
    if (c.member.empty()) {
      const std::vector<std::string> lines = lines_of(shown);
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << testing::PrintToString(shown);
    } else {
      const nlohmann::json doc = nlohmann::json::parse(shown, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << shown;
      EXPECT_EQ(doc.value(c.member, std::string()), c.line);
    }
    EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos) << testing::PrintToString(shown);
  }
}

// A server's alias and URL are stored as typed and shown again: `server add` refuses a control in
// them, and `server list` shows a hand-edited servers.json escaped, never raw.
TEST(UserWords, AServerIsStoredWithoutAControlAndShownEscaped) {
  CliSandbox box;
  const ProcessResult added = box.run(zub_cli_binary(), {"server", "add", "a", "http://127.0.0.1:18300/\x1b[2J"});
  EXPECT_EQ(added.exit_code, 1);
  EXPECT_EQ(added.out, "");
  EXPECT_EQ(added.err,
            "zub_cli SERVER_ERROR: server URL 'http://127.0.0.1:18300/\\u{1b}[2J': is refused: it holds a "
            "blank or a control character\n");
  EXPECT_FALSE(fs::exists(box.data_dir() / "servers.json"));

  fs::create_directories(box.data_dir());
  write_file(box.data_dir() / "servers.json",
             R"({"active_alias":"b\u001b]0;T\u0007","servers":[)"
             R"({"alias":"b\u001b]0;T\u0007","url":"http://127.0.0.1:1/\u001b[2J\rFORGED","added_at":1},)"
             R"({"alias":"plain","url":"https://a.example.com\u2028\u202e\u009b2J","added_at":2}]})");
  const ProcessResult listed = box.run(zub_cli_binary(), {"server", "list"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "ZUB servers:\n"
            "* 'b\\u{1b}]0;T\\u{7}' 'http://127.0.0.1:1/\\u{1b}[2J\\rFORGED'           token:no\n"
            "  plain            'https://a.example.com\\u{2028}\\u{202e}\\u{9b}2J'  token:no\n");
  for (const std::string& raw : kRaw) EXPECT_EQ(listed.out.find(raw), std::string::npos);
  EXPECT_EQ(listed.out.find('\r'), std::string::npos);
}

// A refusal quotes the word it refuses whole, wherever the word was refused (the grammar, a
// command's own reading of it): a control escaped as the refusals of arriving names do, a name
// of blanks with as many blanks. A global switch given twice is refused whether the second stands
// before the command or among its words, and a switch after "--" is said to be no option there.
TEST(UserWords, ARefusalQuotesTheWordWhole) {
  CliSandbox box;
  const std::string root = fs::canonical(box.root()).string();
  fs::create_directories(root + "/\x07" "d");  // a folder where --out names a file to create
  write_file(root + "/f.txt", "artifact");
  fs::create_symlink(root + "/f.txt", root + "/\x07link");
  const struct {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string first_line;  // of standard error, or of the --json document's message
    bool json = false;
  } cases[] = {
      {"unknown switch", {"--\x07" "bogus"}, 2, "error: unexpected argument '--\\u{7}bogus' found"},
      {"unknown sub-word", {"storage", "\x1b[2Jx"}, 2, "error: unrecognized subcommand '\\u{1b}[2Jx'"},
      {"value of a switch", {"--json=\x1b[2J"}, 2,
       "error: unexpected value '\\u{1b}[2J' for '--json' found; no more were expected"},
      {"file to send", {"transfer", "send", root + "/\x1b[2J.bin"}, 1,
       "zub_cli TRANSFER_ERROR: file '" + root + "/\\u{1b}[2J.bin': No such file or directory"},
      {"live file to send", {"transfer", "send", "--file", root + "/\x07.bin"}, 1,
       "zub_cli TRANSFER_ERROR: --file '" + root + "/\\u{7}.bin': No such file or directory"},
      {"file to upload", {"storage", "upload", root + "/\x1b[2J.bin"}, 1,
       "zub_cli STORAGE_ERROR: cannot read '" + root + "/\\u{1b}[2J.bin': No such file or directory"},
      {"link to upload", {"storage", "upload", root + "/\x07link"}, 1,
       "zub_cli STORAGE_ERROR: refusing symlink upload path: '" + root + "/\\u{7}link'"},
      {"release file to verify", {"verify", root + "/\x07.bin"}, 1,
       "zub_cli VERIFY_ERROR: cannot read '" + root + "/\\u{7}.bin': lstat '" + root +
           "/\\u{7}.bin': No such file or directory"},
      {"key file", {"--non-interactive", "storage", "download", "abc", "--key-file", root + "/\x07.key"}, 1,
       "zub_cli STORAGE_ERROR: --key-file '" + root + "/\\u{7}.key': lstat '" + root +
           "/\\u{7}.key': No such file or directory"},
      {"file to mint", {"nft", "code", "mint", "--file", root + "/\x07.svg", "--api", "http://127.0.0.1:9"}, 1,
       "zub_cli NFT_ERROR: cannot read '" + root + "/\\u{7}.svg': lstat '" + root +
           "/\\u{7}.svg': No such file or directory"},
      {"folder for a file to create", {"nft", "get", "a1", "--out", root + "/\x07" "d", "--api", "http://127.0.0.1:9"}, 1,
       "zub_cli NFT_ERROR: cannot write to '" + root + "/\\u{7}d': that is a folder; --out names the new file to "
       "create (for example '" + root + "/\\u{7}d/nft.bin')"},
      {"file to attest", {"qip", "sign", "--file", root + "/\x07.txt"}, 1,
       "zub_cli qip error: failed to read file: '" + root + "/\\u{7}.txt': no such file"},
      {"attestation to check", {"qip", "verify", "--file", root + "/f.txt", "--qip", root + "/\x07.qip"}, 1,
       "zub_cli qip error: failed to read QIP file: '" + root + "/\\u{7}.qip': lstat '" + root +
           "/\\u{7}.qip': No such file or directory"},
      {"lifetime of a share", {"share", "create", "--vault", root, "--ttl", "\x1b[2J", "--node", "http://127.0.0.1:9"},
       1, "zub_cli SHARE_ERROR: --ttl '\\u{1b}[2J': give a lifetime such as 24h or 7d: invalid digit found in string"},
      {"a word the download does not take", {"--non-interactive", "storage", "download", "abc", "--"}, 1,
       "zub_cli STORAGE_ERROR: unknown download option '--'"},
      {"bundle that is a folder",
       {"transfer", "receive", "zubs-transfer-2222222222222222", "--bundle", root + "/\x07" "d", "--out", root + "/in"}, 1,
       "zub_cli TRANSFER_ERROR: --bundle '" + root + "/\\u{7}d': is a folder; name the .zubtx bundle file you were given"},
      {"name of three blanks", {"transfer", "send", "   "}, 2,
       "error: invalid value '   ' for '<FILE>': a path of blanks only names no file or folder"},
      {"--json twice before the command", {"--json", "--json", "server", "list"}, 2,
       "error: the argument '--json' cannot be used multiple times", true},
      {"--json before and after the command", {"--json", "server", "list", "--json"}, 2,
       "error: the argument '--json' cannot be used multiple times", true},
      {"--non-interactive among the command's words twice", {"server", "list", "--non-interactive", "--non-interactive"},
       2, "error: the argument '--non-interactive' cannot be used multiple times"},
      {"--help after --", {"--", "--help"}, 2,
       "error: '--help' follows '--', which ends the options, so no option can follow it; write '--help' "
       "before the '--'"},
      {"a command after --", {"--", "server"}, 2,
       "error: 'server' follows '--', which ends the options, so no command can follow it; write 'server' "
       "before the '--'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = box.run(zub_cli_binary(), c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    std::string shown = r.err;
    if (c.json) {
      const nlohmann::json doc = nlohmann::json::parse(r.err, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << r.err;
      shown = doc.value("message", std::string());
    }
    std::vector<std::string> lines = lines_of(shown);
    // The qip commands first warn of the release check (a history this sandbox cannot reach).
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("warning: release history"); });
    ASSERT_FALSE(lines.empty()) << r.err;
    EXPECT_EQ(lines.front(), c.first_line) << testing::PrintToString(r.err);
  }
  // The same words once are taken.
  EXPECT_EQ(box.run(zub_cli_binary(), {"server", "list", "--json"}).exit_code, 0);
}

// An error says what it is about: the file that holds no text, the file that is no bundle, the
// empty path or id, each named as given; and nothing is made for a run refused so.
TEST(UserWords, ARefusalNamesWhatItIsAbout) {
  CliSandbox box;
  const std::string root = fs::canonical(box.root()).string();
  write_file(root + "/binary.key", std::string("\xff\xfe\x00\x01", 4));
  write_file(root + "/short\x07.key", "abc");
  write_file(root + "/notes.zubtx", "these are my notes, no bundle");
  write_file(root + "/x.zubtx", "x");
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string err;
    std::map<std::string, std::string> env = {};
  } cases[] = {
      {"key file of no text", {"--non-interactive", "storage", "download", "abc", "--key-file", root + "/binary.key"},
       "zub_cli STORAGE_ERROR: --key-file '" + root + "/binary.key': is not UTF-8 text, so it holds no recovery key "
       "(the key is one line of Base58 or hex)\n"},
      {"key file of a key too short", {"--non-interactive", "storage", "download", "abc", "--key-file", root + "/short\x07.key"},
       "zub_cli STORAGE_ERROR: --key-file '" + root + "/short\\u{7}.key': recovery key must decode to 32 bytes, got 3\n"},
      {"no bundle", {"transfer", "receive", "zubs-transfer-2222222222222222", "--bundle", root + "/notes.zubtx", "--out", root + "/in"},
       "zub_cli TRANSFER_ERROR: --bundle '" + root + "/notes.zubtx': is not a transfer bundle; name the .zubtx bundle file you were given\n"},
      {"a file shorter than a bundle's start", {"transfer", "receive", "zubs-transfer-2222222222222222", "--bundle", root + "/x.zubtx", "--out", root + "/in"},
       "zub_cli TRANSFER_ERROR: --bundle '" + root + "/x.zubtx': is not a transfer bundle; name the .zubtx bundle file you were given\n"},
      // An option's value, an alias and a variable's URL, each named as given.
      {"a key scheme not known", {"storage", "upload", root + "/in", "--key-scheme", "PQ"},
       "zub_cli STORAGE_ERROR: --key-scheme 'PQ': must be local, pq or classic\n"},
      {"an upload id that names no folder", {"--non-interactive", "storage", "download", "a/../b"},
       "zub_cli STORAGE_ERROR: the upload id 'a/../b' names no folder to make (give --out): output filename "
       "must not contain path separators\n"},
      {"an alias not known", {"server", "use", "nosuch"}, "zub_cli SERVER_ERROR: server alias 'nosuch' not found\n"},
      {"an alias of no form", {"server", "remove", "a.b"},
       "zub_cli SERVER_ERROR: alias 'a.b' contains unsupported characters\n"},
      {"a guard far away", {"guard", "status"},
       "zub_cli GUARD_ERROR: ZUB_GUARD_URL 'http://192.0.2.1:9093': must be loopback only (localhost, 127.0.0.1 or "
       "[::1])\n",
       {{"ZUB_GUARD_URL", "http://192.0.2.1:9093"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, value] : c.env) box.env()[name] = value;
    const ProcessResult r = box.run(zub_cli_binary(), c.args);
    for (const auto& [name, value] : c.env) box.env().erase(name);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(root + "/in"));
  }
  // An empty --file is refused as empty, whichever part of the program reads it first.
  const ProcessResult live = box.run(zub_cli_binary(), {"transfer", "send", "--file", ""});
  EXPECT_NE(live.exit_code, 0);
  EXPECT_NE(live.err.find("an empty path names no file"), std::string::npos) << live.err;
}

// A command's question goes to standard error when standard output is a file or a pipe: what a
// script keeps of the output is the result alone, and the person still sees what is asked.
TEST(UserWords, AQuestionLeavesTheOutputToTheResult) {
  CliSandbox box;
  const ProcessResult r = box.run(zub_cli_binary(), {"storage", "download", "abc"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Recovery key: \n")) << r.err;
  EXPECT_NE(r.err.find("no answer to \"Recovery key\""), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zub::test
