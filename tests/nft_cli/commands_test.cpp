/*
 * Runs the nft commands against a fake node and compares their output, their errors and what the
 * node ends up holding. Most tests call nft_command in this process through the fixture's run(),
 * which captures both output streams; the last one starts the real binary. A mint must first be
 * prepared and signed by the client code, after which tests take the new id from the node or the
 * preparation and pass it to the later commands. One test uses a plain server with canned replies
 * instead, to inspect the raw requests.
 */
#include "nft_cli/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/peer_marks.hpp"
#include "nft_menu/mint_prep.hpp"
#include "platform/clock.hpp"
#include "platform/disk.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "support/env.hpp"
#include "support/fake_nft_node.hpp"
#include "support/process.hpp"
#include "support/small_volume.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::nft_cli {
namespace {

// Collects what a command prints, with normal output and errors kept apart. The callbacks made by
// sink() hold a pointer to this object, so it must stay in place for as long as the sink is used.
struct Captured {
  std::string out, err;
  NftOutput sink() {
    return {[this](std::string_view t) { out += t; }, [this](std::string_view t) { err += t; }};
  }
};

// Builds the signer from a constant secret, so the tests do not depend on random keys.
profile::MainProfile creator_profile() {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(0x42);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  EXPECT_TRUE(key.has_value());
  auto p = profile::profile_derive(std::string(key->text()));
  EXPECT_TRUE(p.has_value());
  return std::move(*p);
}

// The mint words of a file, signed the way the NFT screens prepare it.
Words mint_words(const profile::MainProfile& who, const std::string& path, const std::string& name,
                 const std::string& api) {
  // The signature covers an id that depends on the name, so the words must repeat the very name
  // and created_at used here. The name sits at index 4, which the forged-signature test
  // overwrites.
  auto m = nft_menu::prepare_file_nft_mint(who, path, name);
  EXPECT_TRUE(m.has_value()) << m.error().render();
  return {"mint", "--file", path, "--name", name, "--mime", "image/png", "--qip", m->creator_qip,
          "--pubkey", m->creator_pubkey, "--sig", m->creator_signature, "--dilithium-pubkey",
          m->creator_dilithium_pubkey, "--dilithium-sig", m->creator_dilithium_sig,
          "--created-at", m->created_at, "--api", api};
}

// GoogleTest builds a new fixture for each test, so every test starts with its own node, folder
// and captured text.
class NftCommandsTest : public ::testing::Test {
 protected:
  test::FakeNftNode node_;
  test::TempDir dir_;
  profile::MainProfile who_ = creator_profile();
  Captured cap_;

  // Clears the capture first, so cap_ holds the text of the latest command only. Check or copy it
  // before the next run.
  Status run(Words words, bool json = false) {
    cap_ = {};
    const auto sink = cap_.sink();
    return nft_command(words, json, sink);
  }
};

// Command words are case-sensitive: "Mint" is unknown, and an unknown word prints the help and
// succeeds rather than failing.
TEST_F(NftCommandsTest, HelpForNoWordUnknownWordAndWrongCase) {
  for (const Words& w : {Words{}, Words{"help"}, Words{"Mint"}, Words{"--help"}}) {
    ASSERT_TRUE(run(w));
    EXPECT_EQ(cap_.out.rfind("zub_cli nft commands:\n", 0), 0u);
    EXPECT_EQ(std::count(cap_.out.begin(), cap_.out.end(), '\n'), 16);
  }
  ASSERT_TRUE(run({}, true));
  EXPECT_EQ(cap_.out,
            R"({"commands":["mint","list","show","get","verify","transfer","eth-export","code","ephemeral"],"ok":true})"
            "\n");
}

// Options are checked in a set order, so each row names the first one missing. A trailing --name
// without a value counts as missing, and so does the --file=path form, since the value has to be a
// word of its own.
TEST_F(NftCommandsTest, MissingIdsAndOptionsFailBeforeAnyRequest) {
  const auto file = dir_.write("a.bin", "abc").string();
  struct Case {
    Words words;
    std::string want;
  } cases[] = {
      {{"show"}, "asset_id required"},
      {{"verify"}, "asset_id required"},
      {{"transfer"}, "asset_id required"},
      {{"mint", "--file", file, "--name", "n"}, "--qip required"},
      {{"mint", "--file", file, "--name", "n", "--qip", "q"}, "--pubkey required"},
      {{"mint", "--file", file, "--name"}, "--name required"},
      {{"mint", "--file=" + file, "--name", "n"}, "--file required"},
      {{"transfer", "id", "--to", "b", "--qip", "a", "--pubkey", "p"}, "--sig required"},
  };
  // The node is named in the environment: an option word appended would be read as a value.
  test::ScopedEnv env("ZUB_NODE_URL", node_.base_url());
  for (auto& c : cases) {
    auto r = run(c.words);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().render(), c.want);
  }
  // The environment pointed at this node, so any request sent before the checks would have been
  // counted here.
  EXPECT_EQ(node_.server().request_count(), 0u);
}

// One asset goes through its whole life, and the steps depend on their order: the refused transfer
// needs the first owner still in place, the list needs the accepted transfer, and the corruption
// comes last because it spoils verification.
TEST_F(NftCommandsTest, MintShowVerifyTransferAgainstTheNode) {
  const std::string body(150000, 'z');  // three chunks: the node pads to four leaves
  const auto path = dir_.write("pic.png", body).string();
  ASSERT_TRUE(run(mint_words(who_, path, "Sunset", node_.base_url()))) << cap_.err;
  // A copy taken right after the mint, so minted keeps its values through the transfer and the
  // corruption below.
  const auto nfts = node_.nfts();
  ASSERT_EQ(nfts.size(), 1u);
  const auto& minted = nfts.begin()->second;
  EXPECT_EQ(cap_.out, "ok: true\nasset_id:    " + minted.asset_id +
                          "\nmerkle_root: " + minted.merkle_root + "\nchunks:      3\n");
  // The client's own preparation agrees with the node's independent tree.
  EXPECT_EQ(nft_menu::file_nft_merkle_root(minted.asset_id, as_bytes(body)), minted.merkle_root);

  const Words api{"--api", node_.base_url()};
  // Takes the words by value and appends the --api pair, so each command names the node itself and
  // the caller's list is untouched.
  auto with = [&](Words w) { w.insert(w.end(), api.begin(), api.end()); return w; };
  ASSERT_TRUE(run(with({"show", minted.asset_id})));
  EXPECT_EQ(cap_.out, "asset_id: " + minted.asset_id + "\nname:     Sunset\nowner:    " +
                          who_.zub_address + "\nmime:     image/png\nsize:     150000 bytes\n"
                          "chunks:   3\nmerkle:   " + minted.merkle_root + "\nblake3:   " +
                          minted.content_hash + "\n");
  ASSERT_TRUE(run(with({"verify", minted.asset_id})));
  EXPECT_EQ(cap_.out, "ok:             true\nmerkle_match:   true\nchunks:         3/3\n"
                      "creator_sig_ok: true\n");

  // Someone else cannot move it; the refusal is a failure after the reply is shown.
  auto stolen = run(with({"transfer", minted.asset_id, "--to", "zubi1thief", "--qip",
                          "zubi1thief", "--pubkey", "p", "--sig", "s"}));
  // The --qip of a transfer names the sender, and this one is not the owner.
  ASSERT_FALSE(stolen.has_value());
  EXPECT_EQ(cap_.out, "ok: false\n");
  // Now --qip is the owner's address. The signature is still the placeholder "s", so in this fake
  // node it is the sender's address that decides between the two transfers.
  ASSERT_TRUE(run(with({"transfer", minted.asset_id, "--to", "zubi1friend", "--qip",
                        who_.zub_address, "--pubkey", "p", "--sig", "s"})));
  EXPECT_EQ(cap_.out, "ok: true\nnew_owner: zubi1friend\n");
  ASSERT_TRUE(run(with({"list", "--owner", "zubi1friend"})));
  EXPECT_EQ(cap_.out, "count: 1\n  " + minted.asset_id + " | Sunset | zubi1friend\n");

  node_.corrupt_content(minted.asset_id);
  auto bad = run(with({"verify", minted.asset_id}));
  // The report is printed first and the command then fails, so a script can rely on the result
  // while a reader sees which check broke.
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(cap_.out.find("merkle_match:   false"), std::string::npos) << cap_.out;
}

// In the console (peer marks on, a window 30 columns wide) the ids and hashes a mint, a show and a
// list give are whole: the console breaks them onto the next row rather than cutting them, and a
// list item too wide for its line takes labelled rows.
TEST_F(NftCommandsTest, IdsAndHashesAreWholeInANarrowConsole) {
  const auto path = dir_.write("cover.png", std::string(5000, 'c')).string();
  // This switch lives outside the fixture, so a new test does not reset it; it has to be turned
  // off again below.
  set_peer_marks(true);
  cap_ = {};
  // nft_command is called directly here because run() makes its own sink and offers no way to set
  // the columns.
  NftOutput narrow = cap_.sink();
  narrow.columns = 30;
  const bool minted_ok = nft_command(mint_words(who_, path, "Cover", node_.base_url()), false, narrow).has_value();
  // Removes the marks so that the text can be compared as plain lines. It is copied out because
  // cap_ is cleared before the next command.
  const std::string mint_out = without_marks(cap_.out);
  cap_ = {};
  const auto nfts = node_.nfts();
  ASSERT_EQ(nfts.size(), 1u);
  const auto& minted = nfts.begin()->second;
  const bool shown_ok = nft_command({"show", minted.asset_id, "--api", node_.base_url()}, false, narrow).has_value();
  const std::string show_out = without_marks(cap_.out);
  cap_ = {};
  const bool listed_ok = nft_command({"list", "--api", node_.base_url()}, false, narrow).has_value();
  const std::string list_out = without_marks(cap_.out);
  // Turned off before the joint check below, which leaves the test at once when it fails and would
  // otherwise leave the marks on for later tests.
  set_peer_marks(false);
  ASSERT_TRUE(minted_ok && shown_ok && listed_ok) << cap_.err;
  EXPECT_EQ(list_out, "count: 1\n  " + minted.asset_id + "\n    name: Cover\n    owner: " + who_.zub_address + "\n");
  // The search runs from the label to the line end, so an id that was cut or split by a line break
  // would not match.
  EXPECT_NE(mint_out.find("asset_id:    " + minted.asset_id + "\n"), std::string::npos) << mint_out;
  EXPECT_NE(mint_out.find("merkle_root: " + minted.merkle_root + "\n"), std::string::npos) << mint_out;
  EXPECT_NE(show_out.find("blake3:   " + minted.content_hash + "\n"), std::string::npos) << show_out;
  EXPECT_NE(show_out.find("owner:    " + who_.zub_address + "\n"), std::string::npos) << show_out;
}

// The node derives the asset id from the words it receives, so a name changed after signing gives
// an id the signature does not match. The node's code and message go to the error stream, while
// the returned error is only the short "mint failed".
TEST_F(NftCommandsTest, MintWithAForgedSignatureIsRefusedAndFails) {
  const auto path = dir_.write("pic.png", "pixels").string();
  auto words = mint_words(who_, path, "Sunset", node_.base_url());
  words[4] = "Other name";  // the signature no longer covers the asset id the node derives
  auto r = run(words);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().render(), "mint failed");
  EXPECT_EQ(cap_.err, "error: BAD_CREATOR_SIGNATURE \u2014 creator signature does not verify\n");
  EXPECT_TRUE(node_.nfts().empty());
}

TEST_F(NftCommandsTest, RequestShapesRoyaltiesAndEncodedIds) {
  // Canned replies let the test read exactly what the client sends. The mint reply has status 200
  // but ok false, which covers the case where only the body reports a failure.
  auto server = test::TestServer::http();
  server->reply("POST", "/nft/mint", 200, R"({"ok":false,"code":"X"})");
  server->reply("GET", ".*", 200, R"({"ok":true})");
  const auto file = dir_.write("e.bin", "").string();
  // A leading plus is accepted. Text that is not a plain number, a negative one and one that is
  // too large are all sent as 0, neither clamped nor refused.
  const std::pair<const char*, int> royalties[] = {
      {"250", 250}, {"+250", 250}, {"10%", 0}, {"-1", 0}, {"70000", 0}};
  for (const auto& [text, want] : royalties) {
    // Without this, at(0) below would keep returning the request of the first round.
    server->clear_requests();
    auto r = run({"mint", "--file", file, "--name", "n", "--qip", "q", "--pubkey", "p", "--sig",
                  "s", "--dilithium-pubkey", "dp", "--dilithium-sig", "ds", "--royalty", text,
                  "--api", server->base_url()});
    EXPECT_FALSE(r.has_value());  // ok false is a failure even with 200
    const auto sent = nlohmann::json::parse(server->requests().at(0).body);
    EXPECT_EQ(sent["royalty_bps"], want) << text;
    // An empty file is still minted, with empty base64. The mime type falls back to image/jpeg
    // when --mime is absent, whatever the file is called.
    EXPECT_EQ(sent["file_b64"], "");
    EXPECT_EQ(sent["mime"], "image/jpeg");
  }
  server->clear_requests();
  ASSERT_TRUE(run({"show", "a/b", "--api", server->base_url()}));
  // The limit goes out as text. Its & and = are encoded, so "5&x=1" stays one value and cannot add
  // a second query parameter.
  ASSERT_TRUE(run({"list", "--owner", "zub 1", "--limit", "5&x=1", "--api", server->base_url()}));
  const auto reqs = server->requests();
  EXPECT_EQ(reqs.at(0).target, "/nft/a%2Fb");
  EXPECT_EQ(reqs.at(1).target, "/nft/list?limit=5%26x%3D1&owner=zub%201");
}

// A 4x2 graymap, left half black and right half white (not valid UTF-8, so raster content).
std::string half_and_half_pgm() {
  // The header takes 11 bytes and the pixels 8, which gives the 19 bytes the get test expects to
  // be saved.
  std::string s = "P5 4 2 255\n";
  for (int b : {0, 0, 255, 255, 0, 0, 255, 255}) s.push_back(static_cast<char>(b));
  return s;
}

// An image one pixel wide and thousands high previews in a screen of rows, not thousands.
TEST_F(NftCommandsTest, PreviewOfAThinTallImageFitsAScreen) {
  // At one line per pixel row this image would print 20000 lines. The checks below set upper
  // bounds, 60 lines and 8000 bytes, rather than an exact picture, and for show they include the
  // asset's fields.
  std::string pgm = "P5\n1 20000\n255\n";
  pgm += std::string(20000, '\x80');
  const auto src = dir_.write("thin.pgm", pgm).string();
  ASSERT_TRUE(run(mint_words(who_, src, "Thin", node_.base_url()))) << cap_.err;
  const std::string id = node_.nfts().begin()->first;
  for (const Words& words : {Words{"get", id, "--preview"}, Words{"show", id, "--preview"}}) {
    Words with = words;
    with.insert(with.end(), {"--api", node_.base_url()});
    ASSERT_TRUE(run(with)) << cap_.err;
    EXPECT_LE(std::count(cap_.out.begin(), cap_.out.end(), '\n'), 60) << words[0];
    EXPECT_LE(cap_.out.size(), 8000u) << words[0];
  }
}

// Covers the ways get can end: saved and drawn, refused because the target exists, preview only,
// no destination at all, and an unknown id. The preview options of show and the eth-export text
// follow on the same asset.
TEST_F(NftCommandsTest, GetWritesANewOwnerOnlyFileAndPreviewsItNeverReplacing) {
  const auto src = dir_.write("img.pgm", half_and_half_pgm()).string();
  ASSERT_TRUE(run(mint_words(who_, src, "Grey", node_.base_url()))) << cap_.err;
  const std::string id = node_.nfts().begin()->first;
  const Words api{"--api", node_.base_url()};
  auto with = [&](Words w) { w.insert(w.end(), api.begin(), api.end()); return w; };

  // Nothing here creates the folder "sub", so get has to make it before writing.
  const auto out = (dir_.path() / "sub" / "copy.pgm").string();
  ASSERT_TRUE(run(with({"get", id, "--out", out, "--preview", "--preview-width", "+16"})))
      << cap_.err;
  // At width 16 each of the 4 pixels in a row covers 4 columns, so the black half is 8 spaces and
  // the white half 8 @ signs. Square cells would need 16 * 2 / 4 = 8 rows; the preview uses half
  // of that, 4.
  const std::string row = std::string(8, ' ') + std::string(8, '@') + "\n";
  EXPECT_EQ(cap_.out, row + row + row + row + "\nsaved 19 bytes to " + out + "\n");
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), half_and_half_pgm());
  // Masking with all permission bits makes the comparison exact: an extra group or other bit fails
  // it, and so does a missing owner bit.
  EXPECT_EQ(std::filesystem::status(out).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A second download to the same path is refused and the file keeps its content.
  const auto other = dir_.write("taken.bin", "mine").string();
  // The file in the way was put there by the test, so the refusal covers any existing file and not
  // just an earlier download.
  auto again = run(with({"get", id, "--out", other}));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "cannot write to '" + other + "'");
  std::ifstream kept(other);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");

  // In JSON mode the preview is only noted as requested and no picture is mixed into the output,
  // which stays a single line. The path is null because nothing was saved.
  ASSERT_TRUE(run(with({"get", id, "--preview"}), true));
  EXPECT_EQ(cap_.out, R"({"bytes":19,"ok":true,"path":null,"preview_requested":true})"
                      "\n");
  auto none = run(with({"get", id}));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().render(), "--out required unless --preview is set");
  // The node's 404 must leave no file behind, not even an empty one.
  auto missing = run(with({"get", "nope", "--out", out + ".2"}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().render(), "node returned 404 Not Found");
  EXPECT_FALSE(std::filesystem::exists(out + ".2"));

  // A width that is not a number falls back to the default, unlike the unknown preview mode below,
  // which is an error.
  ASSERT_TRUE(run(with({"show", id, "--preview", "--preview-mode", "ascii", "--preview-width",
                        "abc"})));
  EXPECT_NE(cap_.out.find("blake3:   "), std::string::npos);
  const std::string wide = std::string(40, ' ') + std::string(40, '@') + "\n";
  EXPECT_NE(cap_.out.find(wide + wide), std::string::npos) << cap_.out;  // width 80 by default
  auto bad_mode = run(with({"show", id, "--preview", "--preview-mode", "kitty"}));
  ASSERT_FALSE(bad_mode.has_value());
  EXPECT_EQ(bad_mode.error().render(), "invalid --preview-mode: kitty");

  ASSERT_TRUE(run(with({"eth-export", id})));
  const auto minted = node_.nfts().begin()->second;
  EXPECT_EQ(cap_.out, "zub_asset_root (bytes32): \"0x" + minted.merkle_root +
                          "\"\nzub_asset_id   (bytes32): \"0x" + id +
                          "\"\nmetadata_uri:             \"zub://asset/" + id + "\"\n");
}

TEST_F(NftCommandsTest, CodeNftMintShowSourceVerifyListAgainstTheNode) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>\n";
  const auto path = dir_.write("art.svg", svg).string();
  // The seed is part of what gets signed, so the mint below must pass the same "seed 1".
  auto m = nft_menu::prepare_code_nft_mint(who_, as_bytes(svg), "seed 1");
  ASSERT_TRUE(m.has_value()) << m.error().render();
  const Words api{"--api", node_.base_url()};
  auto with = [&](Words w) { w.insert(w.end(), api.begin(), api.end()); return w; };
  ASSERT_TRUE(run(with({"code", "mint", "--file", path, "--name", "Rect", "--qip", m->creator_qip,
                        "--pubkey", m->creator_pubkey, "--sig", m->creator_signature,
                        "--dilithium-pubkey", m->creator_dilithium_pubkey, "--dilithium-sig",
                        m->creator_dilithium_sig, "--seed", "seed 1", "--created-at",
                        m->created_at})))
      << cap_.err;
  // The node's ids are the ones the client prepared and signed.
  EXPECT_EQ(cap_.out, "ok: true\nnft_id:     " + m->nft_id + "\ncode_id:    " + *m->code_id +
                          "\ncontent_id: " + *m->content_id + "\nchunks:     1\nseed:       seed 1\n");
  // The root the node computed from the uploaded source must equal the one the client prepared on
  // its own.
  EXPECT_EQ(node_.code_nfts().at(m->nft_id).source_root, m->root);

  ASSERT_TRUE(run(with({"code", "show", m->nft_id, "--preview"})));
  // This SVG has no script and no address other than its xmlns, and the preview still gives the
  // warning and blocks rendering.
  EXPECT_NE(cap_.out.find("source_kind: svg\nowner:       " + who_.zub_address + "\n"
                          "preview: SVG source (safe text summary, no external render)\n"
                          "warning: SVG contains script or external reference markers; render "
                          "blocked\n"),
            std::string::npos)
      << cap_.out;
  ASSERT_TRUE(run(with({"code", "verify", m->nft_id})));
  EXPECT_EQ(cap_.out, "ok:                true\nsource_root_match: true\nchunks_verified:   1\n"
                      "creator_sig_ok:    true\n");
  const auto out = (dir_.path() / "back.svg").string();
  ASSERT_TRUE(run(with({"code", "source", m->nft_id, "--out", out})));
  // The length is that of the original text, so a source returned with its final newline missing
  // would fail here.
  EXPECT_EQ(cap_.out, fmt::format("saved {} bytes to {}\n", svg.size(), out));
  ASSERT_TRUE(run(with({"code", "list"})));
  EXPECT_EQ(cap_.out, "  " + m->nft_id + " | Rect | svg\n");

  // Signed for another seed: the node derives other ids and refuses.
  auto wrong = run(with({"code", "mint", "--file", path, "--name", "Rect", "--qip", m->creator_qip,
                         "--pubkey", m->creator_pubkey, "--sig", m->creator_signature,
                         "--dilithium-pubkey", m->creator_dilithium_pubkey, "--dilithium-sig",
                         m->creator_dilithium_sig, "--seed", "seed 2", "--created-at",
                         m->created_at}));
  // The file and the signature are the same as before and only the seed differs, which is enough
  // for a refusal.
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().render(), "code NFT mint failed: HTTP 400 Bad Request");
  EXPECT_EQ(cap_.err, "error: BAD_CREATOR_SIGNATURE \u2014 creator signature does not verify\n");

  // Only --file is given, so this also shows that the file is read before the other missing
  // options are reported.
  auto unreadable = run({"code", "mint", "--file", "/nonexistent/x.svg"});
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().message(), "cannot read '/nonexistent/x.svg'");
  // As at the top level, a word in the wrong case prints help and succeeds, here the shorter help
  // of the code commands.
  ASSERT_TRUE(run({"code", "Mint"}));
  EXPECT_EQ(std::count(cap_.out.begin(), cap_.out.end(), '\n'), 6);
}

// The names in a folder, hidden ones included.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  // With the error code overload, a folder that cannot be opened gives an empty list instead of an
  // exception. The names are sorted because directory iteration has no set order.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A download that cannot be written whole leaves nothing under its name and no temporary file,
// whether the room is found short before the body is read or the disk fills while it is written;
// the same command into the same place works once there is room.
TEST_F(NftCommandsTest, DownloadsOntoAFullDiskLeaveNothingAndARetryWorks) {
  // The volume holds 3 MiB, or 3145728 bytes, so neither body of about 5000000 bytes fits until it
  // is resized.
  test::SmallVolume volume(3u << 20);
  if (!volume.mounted()) GTEST_SKIP() << "no tmpfs mount here";
  std::string content(5'000'000, 'c');
  // Changes a byte every 4099 positions, using the position for its value: 1 at 4099, 2 at 8198.
  // Parts saved in the wrong order would then show, which a run of equal letters would hide.
  for (std::size_t i = 0; i < content.size(); i += 4099) content[i] = static_cast<char>(i >> 12);
  const auto src = dir_.write("cat.jpg", content).string();
  ASSERT_TRUE(run(mint_words(who_, src, "Cat", node_.base_url()))) << cap_.err;
  const std::string asset = node_.nfts().begin()->first;
  // A long comment brings the SVG over 5000000 bytes while keeping it one well-formed element.
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'><!--" + std::string(5'000'000, '-') +
                          "--></svg>\n";
  auto code = nft_menu::prepare_code_nft_mint(who_, as_bytes(svg), "seed 1");
  ASSERT_TRUE(code.has_value()) << code.error().render();
  const auto svg_path = dir_.write("art.svg", svg).string();
  ASSERT_TRUE(run({"code", "mint", "--file", svg_path, "--name", "Art", "--qip", code->creator_qip, "--pubkey",
                   code->creator_pubkey, "--sig", code->creator_signature, "--dilithium-pubkey",
                   code->creator_dilithium_pubkey, "--dilithium-sig", code->creator_dilithium_sig, "--seed",
                   "seed 1", "--created-at", code->created_at, "--api", node_.base_url()}))
      << cap_.err;

  // The error member is a format string: {} or {0} stands for the output path and {1} for the free
  // space that was reported. The body is what the retry must have written.
  struct Case {
    const char* what;
    Words words;  // before --out
    std::string body;
    bool room_overstated;  // the volume claims room it does not have: the write itself fails
    std::string error;     // after "{context} {out}: "
  } cases[] = {
      {"get, room short", {"get", asset}, content, false,
       "not enough free space: the node sends 5000000 bytes, {1} are free"},
      {"get, disk fills", {"get", asset}, content, true, "write {}: No space left on device"},
      {"code source, disk fills", {"code", "source", code->nft_id}, svg, true, "write {}: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case enlarged the volume, so each case starts by shrinking it again.
    ASSERT_TRUE(volume.resize(3u << 20));
    const std::string out = (volume.path() / "cat.jpg").string();
    std::uint64_t free_told = 0;
    // Replaces the free space query. The honest answer, 3145728 - 4096 = 3141632, is below
    // 5000000, so the command stops before reading the body. The claim of 2^40 bytes passes that
    // check, and the write itself then runs out of space.
    platform::set_free_space_for_tests([&](const std::filesystem::path&) -> Result<std::uint64_t> {
      free_told = c.room_overstated ? (1ull << 40) : (3u << 20) - 4096;
      return free_told;
    });
    Words words = c.words;
    words.insert(words.end(), {"--out", out, "--api", node_.base_url()});
    auto full = run(words);
    // Removed before any assertion can leave the test, because the callback refers to variables of
    // this loop round.
    platform::set_free_space_for_tests({});
    ASSERT_FALSE(full.has_value());
    const std::string context = c.words[0] == "get" ? "cannot write to " : "cannot write ";
    EXPECT_EQ(full.error().render(),
              context + "'" + out + "': " + fmt::format(fmt::runtime(c.error), out, free_told));
    // Hidden names are listed too, so this also catches a temporary file left beside the target.
    EXPECT_EQ(names_in(volume.path()), std::vector<std::string>{});

    ASSERT_TRUE(volume.resize(16u << 20));
    // The words are unchanged, path included, so a partial file left by the failure would make
    // this retry fail, as get does not replace files.
    ASSERT_TRUE(run(words)) << cap_.err;
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.body);
    // Frees both the name and the space, since the next case writes to the same path on a volume
    // shrunk to 3 MiB.
    std::filesystem::remove(out);
  }
}

// The real binary, through the dispatcher: mint, show, verify and transfer with --json.
TEST_F(NftCommandsTest, BinaryRunsTheFamilyEndToEnd) {
  // Runs the program in a sandbox of its own, so its settings arrive through the box's environment
  // and not through this process.
  test::CliSandbox box;
  const auto path = dir_.write("pic.png", std::string(70000, 'p')).string();
  auto words = mint_words(who_, path, "Cat", node_.base_url());
  // The binary takes the family word first; nft_command is called without it.
  words.insert(words.begin(), "nft");
  auto minted = box.run(test::zub_cli_binary(), words);
  ASSERT_EQ(minted.exit_code, 0) << minted.err;
  const std::string id = node_.nfts().begin()->first;
  EXPECT_NE(minted.out.find("asset_id:    " + id), std::string::npos);

  // The added slash checks that a node address ending in one still gives working request paths.
  // From here on the commands have no --api and depend on this variable.
  box.env()["ZUB_NODE_URL"] = node_.base_url() + "/";
  auto shown = box.run(test::zub_cli_binary(), {"--json", "nft", "show", id});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  const auto doc = nlohmann::json::parse(shown.out);
  // 70000 bytes take two chunks, just as 150000 took three in the test above.
  EXPECT_EQ(doc["chunk_count"], 2);
  EXPECT_EQ(doc["name"], "Cat");
  auto verified = box.run(test::zub_cli_binary(), {"nft", "verify", id});
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  auto refused = box.run(test::zub_cli_binary(),
                         {"nft", "transfer", id, "--to", "b", "--qip", "b", "--pubkey", "p",
                          "--sig", "s"});
  // "b" is not the owner, so the node answers 403. The binary turns the failure into exit code 1
  // and a single error line with the NFT_ERROR code in front.
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "zub_cli NFT_ERROR: transfer failed: HTTP 403\n");
  auto missing = box.run(test::zub_cli_binary(), {"nft", "show", "nope"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "zub_cli NFT_ERROR: NFT show: HTTP 404 Not Found\n");
}

}  // namespace
}  // namespace zub::nft_cli
