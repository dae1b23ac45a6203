// The NFT screens' prompts, guesses and drafts: answers typed on a scripted terminal, drafts
// written into a sandboxed data folder and read back as JSON.
#include "nft_menu/screen_kit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/console.hpp"
#include "nft_menu/drafts.hpp"
#include "platform/clock.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::nft_menu {
namespace {

namespace fs = std::filesystem;

// Moves on by one character after a hit, so overlapping matches count: "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Tables for the pure parsers behind the prompts, with no terminal involved. The failing text is
// printed with each mismatch, since a row has no other name.
TEST(NftAnswerParsers, NumbersYesNoRoyaltiesMimesNames) {
  // The largest 64-bit value is accepted and the next one is refused, not wrapped to 0. A single
  // leading plus is allowed; blanks are not, so trimming is not this parser's work.
  const std::pair<const char*, std::optional<std::uint64_t>> numbers[] = {
      {"0", 0}, {"+42", 42}, {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt}, {"-1", std::nullopt}, {"+", std::nullopt},
      {"4.5", std::nullopt}, {"5s", std::nullopt}, {"++1", std::nullopt}, {" 1", std::nullopt}};
  for (const auto& [text, want] : numbers) EXPECT_EQ(nft_parse_number(text), want) << text;

  // An empty answer takes the default. Whole words and first letters count in English and Russian
  // whatever their case, but near misses such as "yess" are refused even when the default is yes.
  const std::tuple<const char*, bool, std::optional<bool>> answers[] = {
      {"", false, false}, {"", true, true}, {"\u0414\u0410", false, true},
      {"\u041d\u0435\u0442", true, false}, {"YES", false, true}, {"n", true, false},
      {"\u0434", false, true}, {"ok", false, std::nullopt}, {"yess", true, std::nullopt}};
  for (const auto& [text, def, want] : answers) {
    EXPECT_EQ(nft_parse_yes_no(text, def), want) << text;
  }

  // Results are hundredths of a percent: "2,5" is 250, and 0.125 is 12.5 hundredths, rounded up to
  // 13. The upper limit of 10 percent is included, and a decimal comma reads like a point. Unlike
  // the yes/no parser, this one has no default, so an empty text is refused.
  const std::pair<const char*, std::optional<std::uint16_t>> royalties[] = {
      {"2,5", 250}, {"0.125", 13}, {"10", 1000}, {"-0", 0}, {"0", 0}, {".5", 50}, {"5.", 500},
      {"1e1", 1000}, {"+3", 300}, {"10.01", std::nullopt}, {"5%", std::nullopt},
      {"nan", std::nullopt}, {"inf", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, want] : royalties) {
    EXPECT_EQ(nft_parse_royalty_percent(text), want) << text;
  }

  // Only the last extension counts, in either case, and a name that is just ".png" has none. A
  // .txt file gives no guess, although "txt" typed as an answer is understood by
  // nft_mime_normalize below.
  const std::pair<const char*, std::optional<std::string>> by_ext[] = {
      {"/a/Photo.JPG", "image/jpeg"}, {"clip.MP4", "video/mp4"}, {"x.svg", "image/svg+xml"},
      {"notes.txt", std::nullopt}, {"/a/.png", std::nullopt}, {"noext", std::nullopt},
      {"dot.", std::nullopt}, {"a.tar.pdf", "application/pdf"}};
  for (const auto& [path, want] : by_ext) EXPECT_EQ(nft_mime_by_extension(path), want) << path;

  // Short names become full types, other types are lowercased and passed through, and an empty
  // answer stays empty instead of turning into a guess.
  const std::pair<const char*, const char*> normal[] = {
      {"JPG", "image/jpeg"}, {"  txt ", "text/plain"}, {"Image/PNG", "image/png"},
      {"Application/Octet-Stream", "application/octet-stream"}, {"", ""},
      {"application/json", "application/json"}, {"mp3", "audio/mpeg"}};
  for (const auto& [answer, want] : normal) EXPECT_EQ(nft_mime_normalize(answer), want) << answer;

  // Only the last extension is cut off. A stem that is empty, blank or not valid UTF-8 falls back
  // to "zub-nft", while blanks around a usable stem are kept.
  const std::pair<const char*, const char*> names[] = {
      {"/art/cat.svg", "cat"}, {"photo.final.png", "photo.final"}, {"/art/", "zub-nft"},
      {"/art/ .png", "zub-nft"}, {"/art/\xff\xfe.png", "zub-nft"}, {" sp .png", " sp "}};
  for (const auto& [path, want] : names) EXPECT_EQ(nft_default_name(path), want) << path;
}

// A failure is shown with its cause, not only its outer words.
TEST(NftPrompts, ErrorsShowTheirCause) {
  test::FakeTerminal term;
  nft_print_error(Error("node request failed", Error("connect 127.0.0.1:1: Connection refused")));
  EXPECT_NE(term.plain().find("error: node request failed: connect 127.0.0.1:1: Connection refused\n"),
            std::string::npos)
      << term.plain();
}

// Each block scripts its answers on a fresh terminal, so the counts of error messages cover that
// prompt alone.
TEST(NftPrompts, AskAgainUntilTheAnswerReads) {
  {
    test::FakeTerminal term;
    // Four refused answers and then a good one: the count of 4 below shows that each refusal
    // printed its message once and asked again.
    term.pause().line("-1").pause().line("+").pause().line("4.5").pause().line("18446744073709551616").pause().line("+42");
    auto n = nft_prompt_number("TTL seconds", 86400);
    ASSERT_TRUE(n) << n.error().render();
    EXPECT_EQ(*n, 42u);
    EXPECT_EQ(occurrences(term.plain(), "invalid number"), 4u);
    EXPECT_NE(term.plain().find("TTL seconds [86400]: "), std::string::npos);
  }
  {
    test::FakeTerminal term;
    term.pause().line("");
    // The fallback of 0 differs from the default 86400, so a prompt that failed cannot pass for
    // one that returned its default.
    EXPECT_EQ(nft_prompt_number("TTL", 86400).value_or(0), 86400u);
  }
  {
    test::FakeTerminal term;
    term.pause().line("ok").pause().line("\u0414\u0410");
    auto yes = nft_confirm_prompt("Burn after first view", false);
    ASSERT_TRUE(yes);
    EXPECT_TRUE(*yes);
    EXPECT_NE(term.plain().find("Burn after first view (y/N): "), std::string::npos);
    EXPECT_EQ(occurrences(term.plain(), "use y/n\n"), 1u);
  }
  {
    test::FakeTerminal term;
    term.pause().line("5%").pause().line("10.01").pause().line("2,5");
    auto bps = nft_royalty_prompt(true);
    ASSERT_TRUE(bps);
    EXPECT_EQ(*bps, 250);
    EXPECT_EQ(occurrences(term.plain(), "Enter a percent from 0 to 10."), 2u);
    EXPECT_NE(term.plain().find("Creator royalty % 0..10 [0]: "), std::string::npos);
  }
  {
    test::FakeTerminal term;
    // Answers made only of blanks or tabs count as empty: one prompt returns its default, the
    // other an empty string. The "?" fallback keeps an error apart from both.
    term.pause().line("   ").pause().line(" \t");
    EXPECT_EQ(nft_prompt_default("Royalty", "0").value_or("?"), "0");
    EXPECT_EQ(nft_prompt_optional("Description").value_or("?"), "");
  }
  {  // Esc is the cancel, passed up unchanged
    test::FakeTerminal term;
    // Text already typed is dropped: Esc ends the prompt with an error instead of returning "abc".
    term.pause().type("abc").esc();
    auto r = nft_prompt_required("token_id: ");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), "cancelled");
  }
}

TEST(NftPrompts, FilePathNeedsARegularFileQuotesRemovedOnce) {
  test::TempDir dir;
  const auto file = dir.write("my cat.png", "x").string();
  fs::create_directories(dir.path() / "folder");
  test::FakeTerminal term;
  // Three refusals come first: a folder, a lone quote and a missing path. The lone quote has no
  // partner and is kept as typed, which the message check below relies on; the last answer loses
  // its surrounding pair.
  term.pause().line((dir.path() / "folder").string()).pause().line("\"").pause().line("/no/such").pause().line("\"" + file + "\"");
  auto path = nft_prompt_file_path("File path: ");
  ASSERT_TRUE(path) << path.error().render();
  EXPECT_EQ(*path, file);
  EXPECT_EQ(occurrences(term.plain(), "file not found:"), 3u);
  EXPECT_NE(term.plain().find("file not found: \"\n"), std::string::npos) << term.plain();
}

constexpr std::string_view kLocalNode = "http://127.0.0.1:8080";

TEST(NftPrompts, ControlTokenAskedOnlyWithoutOneInTheEnvironment) {
  {
    // The admin token is enough when the control token is blank: the prompt adds no words and
    // prints nothing. The terminal has no scripted answer here because none should be read.
    test::ScopedEnv blank("ZUB_CONTROL_TOKEN", "  ");
    test::ScopedEnv admin("ZUB_ADMIN_TOKEN", "adm");
    test::FakeTerminal term;
    auto words = nft_control_token_prompt(true, kLocalNode);
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->empty());
    EXPECT_EQ(term.plain(), "");
  }
  // Both variables are unset for the rest of the test, after the block above has put back its own
  // values. Otherwise a token in the developer's environment would suppress the prompts below.
  test::ScopedEnv none("ZUB_CONTROL_TOKEN", std::nullopt);
  test::ScopedEnv no_admin("ZUB_ADMIN_TOKEN", std::nullopt);
  {
    test::FakeTerminal term;
    term.pause().line(" s3cret ");
    auto words = nft_control_token_prompt(true, kLocalNode);
    ASSERT_TRUE(words) << words.error().render();
    // The answer comes back trimmed and as two command words, the option and its value, ready to
    // be added to a command line.
    EXPECT_EQ(*words, (NftWords{"--control-token", "s3cret"}));
    EXPECT_NE(term.plain().find("requires a control token"), std::string::npos);
    EXPECT_EQ(term.plain().find("s3cret"), std::string::npos);  // never echoed
  }
  {
    test::FakeTerminal term;
    // An empty answer is a valid choice meaning no token. It gives an empty word list, not an
    // error.
    term.pause().line("");
    auto words = nft_control_token_prompt(false, kLocalNode);
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->empty());
  }
}

// For a node elsewhere nothing is asked, in either language: the command would withhold the
// token, and the notice says how to name the node instead.
TEST(NftPrompts, ControlTokenIsNotAskedForANodeElsewhere) {
  // With both variables unset, the node's address is the only reason left for not asking.
  test::ScopedEnv none("ZUB_CONTROL_TOKEN", std::nullopt);
  test::ScopedEnv no_admin("ZUB_ADMIN_TOKEN", std::nullopt);
  const struct {
    bool english;
    std::string notice;
  } cases[] = {
      {true,
       "The control token is sent only to a node on this computer; https://nft.example.org is not "
       "one, so none is sent. To use that node, run the nft ephemeral command with --api "
       "https://nft.example.org."},
      {false,
       "Control token отправляется только на узел этого компьютера; https://nft.example.org — не "
       "такой узел, поэтому токен не отправляется. Чтобы использовать этот узел, запустите команду "
       "nft ephemeral с --api https://nft.example.org."},
  };
  for (const auto& c : cases) {
    test::FakeTerminal term;
    // An answer is scripted although none should be read: if the prompt appeared after all, the
    // typed token would come back and the empty check would fail.
    term.pause().line("typed-token");
    auto words = nft_control_token_prompt(c.english, "https://nft.example.org");
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->empty());
    // The notice is wrapped at its blanks to the window: read it with its rows joined again.
    std::string shown = term.plain();
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    EXPECT_NE(shown.find(c.notice), std::string::npos) << term.plain();
    EXPECT_EQ(term.plain().find("Control token: "), std::string::npos) << term.plain();
  }
}

// The label and its colon are padded to 24 columns, then one blank precedes the value: 8 + 16 for
// the Russian label, 10 + 14 for the English one. The width counts characters, not bytes, since
// the seven Cyrillic letters take 14 bytes in UTF-8.
TEST(NftScreenLines, FieldLabelsLineUpInBothLanguages) {
  test::FakeTerminal term(100, 10);
  nft_print_field(false, "\u041f\u043e\u0434\u043f\u0438\u0441\u044c", "Signature", "v1");
  nft_print_field(true, "\u041f\u043e\u0434\u043f\u0438\u0441\u044c", "Signature", "v2");
  app::flush_quietly();
  EXPECT_EQ(term.row(0), "\u041f\u043e\u0434\u043f\u0438\u0441\u044c:" + std::string(16, ' ') + " v1");
  EXPECT_EQ(term.row(1), "Signature:" + std::string(14, ' ') + " v2");
}

// Holds short marker values, not real keys or hashes, so the draft tests are about storage only.
// The code id stays unset, which the code draft below must write as null.
PreparedNftMint sample_mint(std::string id) {
  PreparedNftMint m;
  m.nft_id = std::move(id);
  m.creator_qip = "zubi1abc";
  m.created_at = "2026-03-01T12:00:00Z";
  m.creator_pubkey = "PUB";
  m.creator_signature = "SIG";
  m.creator_dilithium_pubkey = "dpub";
  m.creator_dilithium_sig = "dsig";
  m.content_hash = "hash";
  m.root = "root";
  return m;
}

// Keeps the keys in file order. The plain json type sorts them, and as the expected list is
// alphabetical, the order check would then pass whatever the file contained.
nlohmann::ordered_json read_ordered_draft(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::ordered_json::parse(in);
}

TEST(NftDrafts, WrittenOwnerOnlyInOrderAndReplacedWhole) {
  // The sandbox comes before the first write, so drafts land in its data folder and not in the
  // user's own.
  test::SandboxDataDir sandbox;
  test::TempDir dir;
  const auto src = dir.write("pic.png", "12345").string();
  std::int64_t now = 1772366405;  // 2026-03-01T12:00:05Z
  // The lambda refers to now instead of copying it, so adding 60 further down moves the clock for
  // the second write.
  platform::set_wall_clock_for_tests([&] { return platform::WallTime{now, 0}; });

  auto path = file_nft_draft_write("http://127.0.0.1:9", src, "Pic", "", "image/png", 250,
                                   sample_mint("aa11"));
  ASSERT_TRUE(path) << path.error().render();
  // The NFT id alone names the file, which is why writing the same id again replaces the draft.
  EXPECT_EQ(*path, sandbox.data_dir() / "nft" / "drafts" / "aa11.json");
  // Compared for equality, so any group, other or execute bit fails the test, not just a missing
  // owner bit.
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto doc = read_ordered_draft(*path);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "content_hash_blake3", "created_at", "creator_dilithium_pubkey",
                      "creator_dilithium_sig", "creator_pubkey", "creator_qip", "creator_signature",
                      "description", "merkle_root", "mime", "name", "nft_id", "node_api_url", "note",
                      "royalty_bps", "saved_at", "schema", "source_file_path",
                      "source_file_required_for_retry", "source_file_size", "status"}));
  EXPECT_EQ(doc["royalty_bps"], 250);
  EXPECT_EQ(doc["saved_at"], "2026-03-01T12:00:05Z");
  EXPECT_EQ(doc["source_file_size"], 5);
  EXPECT_EQ(doc["merkle_root"], "root");
  EXPECT_EQ(doc["status"], "local_draft_not_minted");

  // Same id again, source gone meanwhile: one file, the later time, size null.
  now += 60;
  fs::remove(src);
  // The size is looked up at each write. With the source gone the draft is still saved, and its
  // size becomes null where the first write had 5.
  ASSERT_TRUE(file_nft_draft_write("u", src, "Pic", "", "image/png", 0, sample_mint("aa11")));
  doc = read_ordered_draft(*path);
  EXPECT_EQ(doc["saved_at"], "2026-03-01T12:01:05Z");
  EXPECT_TRUE(doc["source_file_size"].is_null());
  // Counts every entry in the folder, so a temporary file left beside the draft would fail this as
  // well as a second draft.
  EXPECT_EQ(std::distance(fs::directory_iterator(path->parent_path()), fs::directory_iterator()), 1);

  // A code draft without a code id says null; a Windows-looking path survives the round trip.
  auto code = code_nft_draft_write("u", "C:\\art\\cat.svg", "Cat", "d", "seed", 10,
                                   sample_mint("bb22"));
  ASSERT_TRUE(code) << code.error().render();
  // Read as raw text because parsing would hide what is checked here: the doubled backslashes, the
  // blank after the colon and the absence of a final newline.
  std::ifstream raw(*code);
  const std::string text(std::istreambuf_iterator<char>(raw), {});
  EXPECT_NE(text.find(R"("source_file_path": "C:\\art\\cat.svg")"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  auto cdoc = read_ordered_draft(*code);
  // The key's presence is tested first because indexing a missing key on a mutable document
  // inserts a null, which would make the null check pass by itself.
  EXPECT_TRUE(cdoc.contains("code_id") && cdoc["code_id"].is_null());
  EXPECT_EQ(cdoc["schema"], "zub-code-nft-draft-v1");
  EXPECT_EQ(cdoc["generation_seed"], "seed");
  EXPECT_EQ(cdoc["source_root"], "root");
  // The installed lambda refers to the local now, so it has to be removed before this scope ends.
  platform::set_wall_clock_for_tests(nullptr);
}

TEST(NftDrafts, AWriteFailureNamesTheTarget) {
  test::SandboxDataDir sandbox;
  // A file where the nft folder should be: the folder cannot be made.
  fs::create_directories(sandbox.data_dir());
  // The temporary stream closes at the end of this statement, so the file is in place before the
  // draft is written.
  std::ofstream(sandbox.data_dir() / "nft") << "in the way";
  // The error names the draft file that was wanted, not the folder that could not be made, so the
  // user sees which draft was not saved.
  auto r = file_nft_draft_write("u", "x", "n", "", "m", 0, sample_mint("cc33"));
  ASSERT_FALSE(r);
  // Quoted, as every path a message names.
  EXPECT_EQ(r.error().message(),
            "write NFT draft '" + (sandbox.data_dir() / "nft" / "drafts" / "cc33.json").string() + "'");
}

}  // namespace
}  // namespace zub::nft_menu
