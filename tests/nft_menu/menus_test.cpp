// The NFT screens on a scripted terminal against the fake NFT node: every action goes through the
// real `nft` command handler, so what the node stores is what the screen asked for.
#include "nft_menu/menus.hpp"
#include "nft_menu/screen_kit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/palette.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "support/env.hpp"
#include "support/fake_nft_node.hpp"
#include "support/fake_terminal.hpp"
#include "support/text_lines.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::nft_menu {
namespace {

namespace fs = std::filesystem;

// Builds the profile from a fixed secret by way of its recovery key text, the form profile_derive
// takes. The same secret gives the same address in every run, so no test depends on chance.
profile::MainProfile screen_profile() {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(0x24);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  EXPECT_TRUE(key.has_value());
  auto p = profile::profile_derive(std::string(key->text()));
  EXPECT_TRUE(p.has_value());
  return std::move(*p);
}

// Moves on by one character after each hit, so overlapping hits count as well. The tests use it to
// prove that a title or a pause appears an exact number of times.
std::size_t screen_count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A missing or broken draft makes parse throw, which fails the test that asked for it.
nlohmann::json read_draft_json(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// Gives every test a data folder, a node and a profile of its own. Answers are scripted on a
// FakeTerminal before the screen runs and are used up in order, so one question more or less in a
// screen shifts all later answers.
class NftScreensTest : public ::testing::Test {
 protected:
  test::SandboxDataDir sandbox_;
  test::TempDir dir_;
  test::FakeNftNode node_;
  // With a token in the environment the ephemeral screens do not ask for one; the test of that
  // question takes it away again.
  test::ScopedEnv token_{"ZUB_CONTROL_TOKEN", "node-control-token"};
  test::ScopedEnv admin_{"ZUB_ADMIN_TOKEN", std::nullopt};
  profile::MainProfile who_ = screen_profile();
  const std::string pause_ = "Press Enter to continue...";
  // Only the word is red, so this text is looked for in transcript(), which keeps the colour codes
  // that plain() leaves out.
  const std::string red_error_ = std::string(app::color::kRed) + "error:" + std::string(app::color::kReset);
};

TEST_F(NftScreensTest, FileMintDraftsThenMintsAndActionErrorsPauseOnce) {
  const auto path = dir_.write("sunset.png", std::string(70000, 's')).string();
  // Wide enough for the draft's row, whose path in the test's temporary folder is long: a row
  // past the window's edge would be cut.
  test::FakeTerminal term(400, 60);
  // An empty answer accepts the default. The blanks around ` 2 ` are dropped, Esc in the middle of
  // a typed name cancels the mint, and an unknown key only redraws.
  term.pause().line("1").pause().line(path).pause().line("").pause().line("").pause().line("jpg").pause().line("2,5").pause().line("")  // mint, pause
      .pause().line(" 2 ").pause().line("nope").pause().line("")                                        // show: refused
      .pause().line("1").pause().line(path).pause().type("Other").esc()                                 // cancelled
      .pause().line("12")                                                      // redraw
      .pause().line("ESC");
  { const Status st = file_nft_menu(node_.base_url(), who_); ASSERT_TRUE(st) << st.error().render() << term.plain(); }

  const auto nfts = node_.nfts();
  // One NFT, although the mint was started twice: the cancelled one never reached the node.
  ASSERT_EQ(nfts.size(), 1u);
  const auto& n = nfts.begin()->second;
  // The name comes from the file's name without its ending.
  EXPECT_EQ(n.name, "sunset");
  // The short answer `jpg` is expanded to a full type and beats the `.png` ending.
  EXPECT_EQ(n.mime, "image/jpeg");
  EXPECT_EQ(n.owner_qip, who_.zub_address);
  const fs::path draft = sandbox_.data_dir() / "nft" / "drafts" / (n.asset_id + ".json");
  const auto doc = read_draft_json(draft);
  // `2,5` is read with a decimal comma: 2.5 percent is 250 basis points.
  EXPECT_EQ(doc["royalty_bps"], 250);
  EXPECT_EQ(doc["mime"], "image/jpeg");
  // The draft and the node must agree on the root, since both describe the same minted file.
  EXPECT_EQ(doc["merkle_root"], n.merkle_root);
  EXPECT_EQ(doc["node_api_url"], node_.base_url());
  EXPECT_EQ(doc["source_file_size"], 70000);

  const std::string plain = term.plain();
  EXPECT_NE(plain.find("Royalty:                 2.50% (250 bps)\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("NFT ID:                  " + n.asset_id + "\n"), std::string::npos);
  EXPECT_NE(plain.find("Local draft:             " + draft.string() + "\n"), std::string::npos);
  EXPECT_NE(plain.find("ok: true\nasset_id:    " + n.asset_id), std::string::npos);
  EXPECT_EQ(plain.find("renderer:"), std::string::npos);
  EXPECT_NE(term.transcript().find(red_error_ + " NFT show: HTTP 404 Not Found\n"),
            std::string::npos);
  // One pause after the mint, one after the failed show; none for the cancel or the redraw.
  EXPECT_EQ(screen_count_of(plain, pause_), 2u);
  EXPECT_EQ(screen_count_of(plain, "error:"), 1u);
  // Drawn at the start and again after the mint, the failed show, the cancel and the unknown key.
  EXPECT_EQ(screen_count_of(plain, "ZUB - File NFT"), 5u);
}

// Mints and lists only; verifying has its own test below.
TEST_F(NftScreensTest, CodeMintWithAGeneratedSeedThenListAndVerify) {
  const auto svg = dir_.write("rect.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>")
                       .string();
  test::FakeTerminal term(120, 60);
  term.pause().line("1").pause().line(svg).pause().line("").pause().line("").pause().line("").pause().line("").pause().line("")  // mint with defaults
      .pause().line("5").pause().line("")                                                 // list, pause
      .pause().line("0");
  { const Status st = code_nft_menu(node_.base_url(), who_); ASSERT_TRUE(st) << st.error().render() << term.plain(); }
  const auto codes = node_.code_nfts();
  ASSERT_EQ(codes.size(), 1u);
  const auto& c = codes.begin()->second;
  EXPECT_EQ(c.name, "rect");
  // An empty seed answer makes the program generate one: 64 lowercase hex digits, which stand for
  // 32 bytes.
  ASSERT_EQ(c.input_seed.size(), 64u);
  EXPECT_EQ(c.input_seed.find_first_not_of("0123456789abcdef"), std::string::npos);
  const auto doc = read_draft_json(sandbox_.data_dir() / "nft" / "drafts" / (c.nft_id + ".json"));
  // The seed is new in every run, so the draft and the screen are compared with the value the node
  // received, not with a literal.
  EXPECT_EQ(doc["generation_seed"], c.input_seed);
  EXPECT_EQ(doc["code_id"], c.code_id);
  EXPECT_EQ(doc["royalty_bps"], 0);
  const std::string plain = term.plain();
  EXPECT_NE(plain.find("seed:                    " + c.input_seed + "\n"), std::string::npos);
  EXPECT_NE(plain.find("Royalty:                 0.00% (0 bps)\n"), std::string::npos);
  EXPECT_NE(plain.find("Signature:               local, seed/private key are never sent\n"),
            std::string::npos);
  // A row of the list: id, name and source kind, indented by two blanks.
  EXPECT_NE(plain.find("  " + c.nft_id + " | rect | svg\n"), std::string::npos);
  EXPECT_EQ(screen_count_of(plain, pause_), 2u);

}

TEST_F(NftScreensTest, CodeVerifyPausesOnceAfterSuccess) {
  const auto svg = dir_.write("c.svg", "<svg/>").string();
  {
    test::FakeTerminal term(120, 60);
    // Here the questions after the file are answered instead of left to their defaults. The inner
    // block ends this terminal before the second one takes over.
    term.pause().line("1").pause().line(svg).pause().line("Circle").pause().line("d").pause()
        .line("s").pause().line("1").pause().line("").pause().line("0");
    ASSERT_TRUE(code_nft_menu(node_.base_url(), who_));
  }
  const std::string id = node_.code_nfts().begin()->first;
  test::FakeTerminal again(120, 40);
  // The id is typed as the node stored it; the empty line answers the pause, and `esc` leaves in
  // lower case just as `ESC` does elsewhere.
  again.pause().line("4").pause().line(id).pause().line("").pause().line("esc");
  { const Status st = code_nft_menu(node_.base_url(), who_); ASSERT_TRUE(st) << st.error().render() << again.plain(); }
  EXPECT_EQ(screen_count_of(again.plain(), pause_), 1u);
  EXPECT_NE(again.plain().find("source_root_match: true"), std::string::npos) << again.plain();
}

TEST_F(NftScreensTest, EphemeralMintGetBurnThroughTheMenu) {
  const auto file = dir_.write("memo.txt", "burn me").string();
  {
    test::FakeTerminal term(120, 40);
    // Mint accepting every default; then a mint cancelled at the MIME question; "6" redraws.
    term.pause().line("1").pause().line(file).pause().line("").pause().line("").pause().line("").pause().line("").pause().line("").pause().line("").pause().line("")
        .pause().line("1").pause().line(file).pause().esc()
        .pause().line("6")
        .pause().line("esc");
    { const Status st = ephemeral_nft_menu(node_.base_url(), who_); ASSERT_TRUE(st) << st.error().render() << term.plain(); }
    // The cancelled mint must go back to the menu without a pause, so only the finished one
    // counts.
    EXPECT_EQ(screen_count_of(term.plain(), pause_), 1u);
    EXPECT_EQ(screen_count_of(term.plain(), "ZUB - Ephemeral NFT"), 4u);
    // The `.txt` ending yields no type of its own here, so the general binary type is offered.
    EXPECT_NE(term.plain().find("MIME type [application/octet-stream]: "), std::string::npos);
  }
  const auto tokens = node_.ephemeral_tokens();
  ASSERT_EQ(tokens.size(), 1u);
  const auto& t = tokens.begin()->second;
  EXPECT_EQ(t.owner_qip, who_.zub_address);
  EXPECT_EQ(t.content_type, "application/octet-stream");
  // The default lifetime is one day, 86400 seconds, on top of the node's clock.
  EXPECT_EQ(t.expires_at, 1'700'000'000u + 86400u);
  EXPECT_FALSE(t.burn_on_view);
  EXPECT_FALSE(t.max_views.has_value());

  const auto saved = (dir_.path() / "memo-copy.txt").string();
  test::FakeTerminal term(120, 40);
  // The same id is fetched, burned and fetched again. The last fetch gets a new file name, so the
  // 410 and not an existing file is what stops it.
  term.pause().line("2").pause().line(t.token_id).pause().line(saved).pause().line("")
      .pause().line("3").pause().line(t.token_id).pause().line("")
      .pause().line("2").pause().line(t.token_id).pause().line(saved + ".2").pause().line("")  // burned: 410, error and pause
      .pause().line("0");
  { const Status st = ephemeral_nft_menu(node_.base_url(), who_); ASSERT_TRUE(st) << st.error().render() << term.plain(); }
  std::ifstream in(saved);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "burn me");
  const std::string plain = term.plain();
  // The suggested name is the token's id with `.bin`, shown even though another path is typed.
  EXPECT_NE(plain.find("Save to [" + t.token_id + ".bin]: "), std::string::npos);
  EXPECT_NE(plain.find("ok: true\nburned: " + t.token_id + "\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("error: node returned 410 Gone\n"), std::string::npos) << plain;
  // One pause for each action, the failed fetch included.
  EXPECT_EQ(screen_count_of(plain, pause_), 3u);
  EXPECT_FALSE(fs::exists(saved + ".2"));
}

TEST_F(NftScreensTest, EphemeralScreensAskForATokenWhenTheEnvironmentHasNone) {
  // Hides the fixture's token, and with ZUB_ADMIN_TOKEN absent as well no source is left, so the
  // screen has to ask.
  test::ScopedEnv no_token("ZUB_CONTROL_TOKEN", std::nullopt);
  const auto file = dir_.write("f.pdf", "%PDF").string();
  test::FakeTerminal term(120, 40);
  // The answers follow the questions: file, type, owner, lifetime, burn on view, view limit, burn
  // time, then the token and the pause.
  term.pause().line(file).pause().line("").pause().line("zubi1friend").pause().line("+60").pause().line("y").pause().line("3").pause().line("1800000000")
      .pause().line("node-control-token").pause().line("");
  { const Status st = ephemeral_nft_mint_screen(node_.base_url(), who_); ASSERT_TRUE(st) << st.error().render() << term.plain(); }
  // Copied out of the map, so the id can still be used for the burn below.
  const auto t = node_.ephemeral_tokens().begin()->second;
  EXPECT_EQ(t.content_type, "application/pdf");
  EXPECT_EQ(t.owner_qip, "zubi1friend");
  // `+60` is accepted as 60 seconds after 1'700'000'000.
  EXPECT_EQ(t.expires_at, 1'700'000'060u);
  EXPECT_TRUE(t.burn_on_view);
  EXPECT_EQ(t.max_views, 3u);
  EXPECT_EQ(t.burn_at_epoch, 1800000000u);
  EXPECT_NE(term.plain().find("requires a control token"), std::string::npos);
  // The typed token must not be echoed: it appears nowhere in the output.
  EXPECT_EQ(term.plain().find("node-control-token"), std::string::npos);

  // An empty hidden answer: the burn goes without a token and the node's refusal is the error.
  test::FakeTerminal burn(120, 40);
  burn.pause().line(t.token_id).pause().line("");
  // Called directly, the screen returns the error to its caller; within a menu the same kind of
  // error is printed and followed by a pause.
  auto refused = ephemeral_nft_burn_screen(node_.base_url());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), "ephemeral burn failed: HTTP 401 Unauthorized");
}

TEST_F(NftScreensTest, MainMenuUnknownKeyVerifyErrorsAndMyNft) {
  const auto path = dir_.write("a.png", "aaaa").string();
  // Wide enough for the whole row: an id, the name and the owner's full address.
  test::FakeTerminal term(200, 80);
  // The first line feeds the main menu an unknown key. Then the File menu mints one NFT and is
  // left with `0`, so the later answers go to the main menu again.
  term.pause().line("6").pause().line("")                       // unknown command, pause
      .pause().line("1").pause().line("1").pause().line(path).pause().line("Mine").pause().line("").pause().line("").pause().line("").pause().line("").pause().line("0")
      .pause().line("4").pause().line("1").pause().line("missing").pause().line("")  // verify fails: main menu error and pause
      .pause().line("5").pause().line("")                       // My NFT
      .pause().line("ESC");
  { const Status st = nft_my_nft_menu(node_.base_url(), who_); ASSERT_TRUE(st) << st.error().render() << term.plain(); }
  const auto id = node_.nfts().begin()->first;
  const std::string plain = term.plain();
  EXPECT_NE(plain.find("unknown command\n"), std::string::npos);
  EXPECT_NE(term.transcript().find(red_error_ + " NFT verify: HTTP 404 Not Found\n"),
            std::string::npos);
  EXPECT_NE(plain.find("Owner: " + who_.zub_address + "\n"), std::string::npos) << plain;
  // The listing must show the NFT minted earlier in this same run, under its owner's address.
  const auto mine = plain.find("File NFT\ncount: 1\n  " + id + " | Mine | " + who_.zub_address);
  EXPECT_NE(mine, std::string::npos) << plain;
  // Searched from the File section onwards, which proves that the Code section follows it.
  EXPECT_NE(plain.find("\nCode NFT\n", mine), std::string::npos);
  // The unknown key, the mint, the failed verify and the listing each pause once.
  EXPECT_EQ(screen_count_of(plain, pause_), 4u);
}

// Labels are filled by columns, not bytes: `Роялти:` takes 7 columns but 13 bytes in UTF-8, so it
// needs 17 blanks to reach 24. Counting bytes would add only 11 and push the value out of line.
TEST_F(NftScreensTest, RussianInterfaceTextsAndLabelsLineUp) {
  fs::create_directories(sandbox_.data_dir());
  // The language must be on disk before the menu starts. The unnamed stream closes at the end of
  // the statement, so the text is written by then.
  std::ofstream(sandbox_.data_dir() / "ui_lang.txt") << "ru";
  const auto path = dir_.write("kot.gif", "GIF89a").string();
  test::FakeTerminal term(120, 80);
  term.pause().line("6").pause().line("")
      .pause().line("1").pause().line("1").pause().line(path).pause().line("").pause().line("")
      .pause().line("").pause().line("abc").pause().line("0").pause().line("")
      .pause().line("0").pause().line("0");
  { const Status st = nft_my_nft_menu(node_.base_url(), who_); ASSERT_TRUE(st) << st.error().render() << term.plain(); }
  const std::string plain = term.plain();
  EXPECT_NE(plain.find("Мои NFT"), std::string::npos);
  EXPECT_NE(plain.find("неизвестная "
                       "команда\n"),
            std::string::npos);
  EXPECT_NE(plain.find("MIME тип [image/gif]: "), std::string::npos);
  // `abc` is no percentage: the screen explains the range and asks again, and the `0` that follows
  // is accepted.
  EXPECT_NE(plain.find("Введите процент "
                       "от 0 до 10."),
            std::string::npos);
  // "Роялти:" filled to the same 24 columns as an English label.
  EXPECT_NE(plain.find("Роялти:" + std::string(17, ' ') + " 0.00% (0 bps)\n"),
            std::string::npos)
      << plain;
  EXPECT_NE(plain.find("Локальный draft:"), std::string::npos);
  // Once after the unknown key and once after the mint; the refused percentage does not pause.
  EXPECT_EQ(screen_count_of(plain, "Нажмите Enter для "
                                   "продолжения..."),
            2u);
  EXPECT_EQ(node_.nfts().begin()->second.mime, "image/gif");
}

TEST_F(NftScreensTest, MyNftStopsAtAFailedFileListing) {
  auto server = test::TestServer::http();
  // Every GET fails here, so the File listing, which comes first, ends the screen before the Code
  // title or a pause is shown.
  server->reply("GET", ".*", 500, R"({"ok":false})");
  test::FakeTerminal term(120, 40);
  auto r = my_nft_screen(server->base_url(), who_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "NFT list: HTTP 500 Internal Server Error");
  EXPECT_EQ(term.plain().find("Code NFT"), std::string::npos);
  EXPECT_EQ(term.plain().find(pause_), std::string::npos);
  // The listing asks for at most 50 items and only those of the profile's own address.
  EXPECT_EQ(server->requests().at(0).target,
            "/nft/list?limit=50&owner=" + who_.zub_address);
}

// The node's names and ids stay within their row: a line break cannot add an item to the list.
TEST_F(NftScreensTest, MyNftRowsHoldTheNodesTextsWithinThemselves) {
  // All three common line ends are tried, since a lone carriage return can also send the cursor
  // back to the start of a row.
  for (const std::string brk : {"\n", "\r", "\r\n"}) {
    SCOPED_TRACE(brk.size());
    auto server = test::TestServer::http();
    const std::string forged = "My cat" + brk + "  a9 | Mona Lisa (original) | q1-your-own-qip";
    server->reply("GET", "/nft/list", 200,
                  nlohmann::json{{"ok", true}, {"items", {{{"asset_id", "a1"}, {"name", forged}, {"owner_qip", "q1"}}}}}.dump());
    // The Code list carries the break in the id as well as in the name, so both cells are tested.
    server->reply("GET", "/nft/code/list", 200,
                  nlohmann::json{{"ok", true}, {"items", {{{"nft_id", "c1" + brk + "  a9"}, {"name", forged}}}}}.dump());
    test::FakeTerminal term(120, 40);
    term.enter();
    ASSERT_TRUE(my_nft_screen(server->base_url(), who_));
    EXPECT_NE(term.plain().find("  a1 | My cat"), std::string::npos) << term.plain();
    // The raw output is searched for the carriage return, as it may no longer be visible in the
    // plain text.
    EXPECT_EQ(term.transcript().find("\r  a9"), std::string::npos);
    // List rows begin with a line break and two blanks, as in `  a1 | My cat`. No `a9` may have
    // exactly these three characters before it, or it would stand as an item of its own.
    for (std::size_t at = term.plain().find("a9"); at != std::string::npos; at = term.plain().find("a9", at + 1))
      EXPECT_NE(term.plain().substr(at - 3, 3), "\n  ") << term.plain();
  }
}

// A name padded with blanks to the window's edge would go on in the next row as an item of its
// own; as a cell of its labelled row it ends there, in the File and the Code list alike.
TEST_F(NftScreensTest, MyNftAPaddedNameCannotDrawAForgedRow) {
  const std::string forged_row = "a9 | Mona Lisa (original) | q1-your-own-qip";
  // The 300 x's alone are wider than the 80-column window, so the name cannot fit in one row,
  // whatever stands before it.
  const std::string padded = "My cat" + std::string(49, ' ') + forged_row + std::string(300, 'x');
  auto server = test::TestServer::http();
  server->reply("GET", "/nft/list", 200,
                nlohmann::json{{"ok", true}, {"items", {{{"asset_id", "a1"}, {"name", padded}, {"owner_qip", "q1"}}}}}.dump());
  server->reply("GET", "/nft/code/list", 200,
                nlohmann::json{{"ok", true}, {"items", {{{"nft_id", "c1"}, {"name", padded}, {"source_kind", "svg"}}}}}.dump());
  test::FakeTerminal term(80, 40);
  term.enter();
  ASSERT_TRUE(my_nft_screen(server->base_url(), who_));
  // The rows as they stand in the window, where a wrapped rest would show at the start of a row.
  const std::string shown = term.screen_text();
  std::size_t items = 0;
  for (std::string line : test::lines_of(shown)) {
    // Leading blanks are dropped, so an indented continuation is caught too.
    line.erase(0, line.find_first_not_of(' '));
    EXPECT_FALSE(line.starts_with("a9") || line.starts_with("Mona") || line.starts_with("x")) << shown;
    // Adds one for each row that holds an id and nothing else. Both real items must be there, so
    // an empty screen cannot pass.
    items += line == "a1" || line == "c1";
  }
  EXPECT_EQ(items, 2u) << shown;
  // The 49 blanks are shown as a single one, which takes away the padding that would move the
  // forged text to the next row.
  EXPECT_NE(shown.find("\n    name: My cat a9 | Mona Lisa (original) | q1-your-own-qip"), std::string::npos) << shown;
}

// The fields of a shown or verified NFT are cells of their rows too: a value padded to the
// window's edge, or long, ends in its row and never starts one of its own.
TEST_F(NftScreensTest, ShowAndVerifyFieldsStayInTheirRows) {
  const std::string forged = "a9 | Mona Lisa (original) | q1-your-own-qip";
  const std::string padded = "My cat" + std::string(70, ' ') + forged + std::string(300, 'x');
  // One record serves all four replies: each field the screens may read holds the same padded
  // text, so a field that is not kept in its row shows up whichever view prints it.
  nlohmann::json record = nlohmann::json::object();
  for (const char* key : {"asset_id", "name", "owner_qip", "mime", "merkle_root", "blake3_full", "nft_id",
                          "code_id", "content_id", "source_kind", "ok", "merkle_match", "chunks_verified",
                          "chunks_total", "creator_sig_ok", "source_root_match"})
    record[key] = padded;
  auto server = test::TestServer::http();
  for (const char* path : {"/nft/a1", "/nft/a1/verify", "/nft/code/c1", "/nft/code/c1/verify"})
    server->reply("GET", path, 200, record.dump());
  const std::vector<std::vector<std::string>> runs = {
      {"show", "a1"}, {"verify", "a1"}, {"code", "show", "c1"}, {"code", "verify", "c1"}};
  for (const auto& words : runs) {
    SCOPED_TRACE(words.front() + " " + words.back());
    // A new terminal for each command, so rows left by the previous view are not counted.
    test::FakeTerminal term(80, 40);
    term.enter();
    (void)nft_menu_run_command(words, server->base_url());
    const std::string shown = term.screen_text();
    std::size_t fields = 0;
    for (std::string line : test::lines_of(shown)) {
      line.erase(0, line.find_first_not_of(' '));
      EXPECT_FALSE(line.starts_with("a9") || line.starts_with("Mona") || line.starts_with("x")) << shown;
      // Counts the rows that show the value with its blanks drawn together to one.
      fields += line.find("My cat a9 | Mona") != std::string::npos;
    }
    // The checks above would pass on an empty screen; asking for at least four fields makes sure
    // that the view was really drawn.
    EXPECT_GE(fields, 4u) << shown;
  }
}

}  // namespace
}  // namespace zub::nft_menu
