// Secure files in the real binary: main-menu key 5 opens the section; a file is sealed in the
// symmetric one-time mode with a signature, then the bundle is opened from the decrypt screen
// after one wrong key (typed hidden) and the right one (pasted), and the restored file compared.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>

#include "codec/hex.hpp"
#include "crypto/sha2.hpp"
#include "e2e/pane.hpp"
#include "e2e/screen_text.hpp"
#include "qip/qip_fixture.hpp"
#include "secure_files/forged_signer.hpp"
#include "support/files.hpp"
#include "support/fake_zub_node.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

// The screen with the line breaks of wrapping taken out, so a long line can be searched whole.
std::string unwrapped(const std::string& screen) {
  std::string out;
  for (char c : screen)
    if (c != '\n') out += c;
  return out;
}

// A new profile sealing `input`, written with a line of its own, unsigned, one-time as answered
// by `one_time`, up to the question of the bundle's save path.
void seal_unsigned_up_to_its_save_path(const Pane& pane, const FakeZubNode& node, const std::filesystem::path& input,
                                       const std::string& one_time) {
  { std::ofstream(input, std::ios::binary) << "minutes of the meeting\n"; }
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "5");
  answer_prompt(pane, "ZUB Secure Files", "2");
  answer_prompt(pane, "File path: ", input.string());
  answer_prompt(pane, "Sign bundle (Y/n): ", "n");
  answer_prompt(pane, "One-time bundle: delete after 3 wrong keys (y/N): ", one_time);
}

TEST(SecureFilesE2E, SealSymmetricOneTimeThenOpenWithTheKey) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  TempDir work;
  const auto input = work.path() / "report.txt";
  const std::string content = "quarterly numbers: 1, 2, 3\n";
  { std::ofstream(input, std::ios::binary) << content; }

  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));

  answer_prompt(pane, "choose section:", "5");
  answer_prompt(pane, "ZUB Secure Files", "2");
  answer_prompt(pane, "File path: ", input.string());
  answer_prompt(pane, "Sign bundle (Y/n): ", "");
  answer_prompt(pane, "One-time bundle: delete after 3 wrong keys (y/N): ", "y");
  answer_prompt(pane, "Bundle save path (Enter = path below, Esc = back)", "");
  ASSERT_TRUE(pane.wait_for("Press Enter...")) << pane.screen();
  const std::string sealed = pane.screen();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(sealed, found, std::regex(R"(Decryption key:\s+([A-Za-z0-9_-]{43}))"))) << sealed;
  const std::string key = found[1].str();
  EXPECT_NE(sealed.find("bundle written: " + input.string() + ".zubf"), std::string::npos) << sealed;
  EXPECT_NE(sealed.find("After 3 wrong attempts, the local bundle will be deleted."), std::string::npos) << sealed;
  ASSERT_TRUE(std::filesystem::exists(input.string() + ".zubf"));
  let_it_be_seen();  // the key shown once is passed only once it was seen
  pane.keys("Enter");

  // The encryption key screen shows the profile's key in its exchange form.
  answer_prompt(pane, "ZUB Secure Files", "10");
  ASSERT_TRUE(pane.wait_for("zubfile1")) << pane.screen();
  answer_prompt(pane, "Press Enter...", "");

  answer_prompt(pane, "ZUB Secure Files", "4");
  answer_prompt(pane, "Local protected bundle path: ", input.string() + ".zubf");
  answer_prompt(pane, "Restore file path (Enter = path below, Esc = back)", "");
  ASSERT_TRUE(pane.waits_for_key_at("Decryption key:")) << pane.screen();
  pane.literal(std::string(43, 'A'));  // well formed, wrong
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("attempts left: 2")) << pane.screen();
  EXPECT_EQ(pane.screen().find(std::string(43, 'A')), std::string::npos) << "the key prompt echoes";
  pane.paste(key);
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Restored file")) << pane.screen();
  const std::string result = pane.screen();
  EXPECT_NE(result.find("valid (zubi1"), std::string::npos) << result;
  EXPECT_NE(result.find("Bundle deleted"), std::string::npos) << result;
  EXPECT_EQ(result.find(key), std::string::npos) << "the pasted key is not echoed";
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");

  const auto restored = work.path() / "report.decrypted.txt";
  EXPECT_EQ(read_file(restored), content);
  EXPECT_FALSE(std::filesystem::exists(input.string() + ".zubf"));

  // A file of another kind given where a bundle is expected is said to be none, by its name, not
  // with the JSON reader's complaint about its first byte.
  const auto pdf = work.path() / "scan.pdf";
  { std::ofstream(pdf, std::ios::binary) << "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n"; }
  answer_prompt(pane, "ZUB Secure Files", "4");
  answer_prompt(pane, "Local protected bundle path: ", pdf.string());
  ASSERT_TRUE(pane.wait_for("'" + pdf.string() + "' is not a .zubf file (a secure file bundle)")) << pane.screen();
  EXPECT_EQ(pane.screen().find("expected value"), std::string::npos) << pane.screen();
  answer_prompt(pane, "Press Enter...", "");

  // Esc leaves the section for the main menu.
  ASSERT_TRUE(pane.waits_for_key_at("ZUB Secure Files")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("choose section:")) << pane.screen();
}

// A file named with the noncharacters the console once took for its marks (U+FDD0-FDD9), sealed
// in a window 30 columns wide: the screen names the bundle written by the file's own name, each
// noncharacter escaped, and the one-time key is whole (a rule's mark in the name once cut every
// row after it a column short, the key to 13 of its 43 characters).
TEST(SecureFilesE2E, AFileNamedWithNoncharactersIsSealedAndShownAsItIs) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  TempDir work;
  const struct {
    std::string name, shown;
  } files[] = {
      {"r\xEF\xB7\x96x.txt", "r\\u{fdd6}x.txt"},
      {"a\xEF\xB7\x90" "b\xEF\xB7\x92" "c.txt", "a\\u{fdd0}b\\u{fdd2}c.txt"},
      {"k\xEF\xB7\x91\xEF\xB7\x93\xEF\xB7\x94\xEF\xB7\x95\xEF\xB7\x97\xEF\xB7\x98.txt",
       "k\\u{fdd1}\\u{fdd3}\\u{fdd4}\\u{fdd5}\\u{fdd7}\\u{fdd8}.txt"},
  };
  for (const auto& f : files) { std::ofstream(work.path() / f.name, std::ios::binary) << "sealed words\n"; }

  pane.tmux("resize-window -t e2e -x 30 -y 40");
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  answer_prompt(pane, "choose section:", "5");
  for (const auto& f : files) {
    SCOPED_TRACE(f.shown);
    const std::string input = (work.path() / f.name).string();
    answer_prompt(pane, "ZUB Secure Files", "2");
    answer_prompt(pane, "File path:", input);
    answer_prompt(pane, "Sign bundle", "n");
    answer_prompt(pane, "One-time bundle", "y");
    answer_prompt(pane, "Bundle save path", "");
    ASSERT_TRUE(pane.wait_for("Press Enter...")) << pane.screen();
    // The rows read together, the blanks where a row broke left out.
    std::string sealed;
    for (const char c : pane.screen())
      if (c != '\n' && c != ' ') sealed += c;
    std::smatch found;
    // The key stands alone on its rows: the note after it begins with a word of its own.
    EXPECT_TRUE(std::regex_search(sealed, found, std::regex(R"(Decryptionkey:([A-Za-z0-9_-]{43})This)"))) << sealed;
    const std::string written = (work.path() / f.shown).string() + ".zubf";
    EXPECT_NE(sealed.find("bundlewritten:" + written), std::string::npos) << sealed;
    EXPECT_TRUE(std::filesystem::exists(input + ".zubf"));
    let_it_be_seen();  // the key shown once is passed only once it was seen
    pane.keys("Enter");
  }
}

// The key of a bundle already written is shown once: in a window too low for it the screen waits
// at its notice, and Esc there does not pass it unseen (the bundle would stay, and no one could
// open it). A window large enough then shows it, and the pause that ends the screen comes after:
// an Enter that comes with the resize that shows it passes nothing, the key stays in view, and an
// Enter pressed once it was seen ends the screen.
TEST(SecureFilesE2E, EscNeverPassesAWrittenBundlesKeyUnseen) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  TempDir work;
  const auto input = work.path() / "minutes.txt";
  ASSERT_NO_FATAL_FAILURE(seal_unsigned_up_to_its_save_path(pane, node, input, ""));
  ASSERT_TRUE(pane.wait_for("Bundle save path")) << pane.screen();
  PaneControl control(pane);
  ASSERT_TRUE(control.settle());
  control.resize(30, 4);
  ASSERT_TRUE(control.settle_after_resize(30, 4)) << control.screen();
  pane.keys("Enter");
  // The save path's own question stands as such a notice at this size too: the key's is the one
  // drawn once the Enter was taken.
  ASSERT_TRUE(pane.waits_for_key_at("(needs")) << pane.screen();
  const std::string low = pane.screen();
  std::cout << "30x4, the key's notice:\n" << low << "\n";
  ASSERT_NE(low.find("(needs"), std::string::npos) << low;
  ASSERT_TRUE(std::filesystem::exists(input.string() + ".zubf"));
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Escape");
  // Time for a flow that would go on to go on.
  std::this_thread::sleep_for(1500ms);
  std::cout << "30x4, after Esc:\n" << pane.screen() << "\n";

  // The window the notice names, with Enter: the resize reaches the program before the key, as a
  // person's does.
  std::smatch named;
  ASSERT_TRUE(std::regex_search(low, named, std::regex(R"(\(needs (?:a window of )?(\d+) rows\))"))) << low;
  const std::size_t rows = std::stoul(named[1].str());
  ASSERT_TRUE(control.resize_with_keys(30, rows, "Enter"));
  ASSERT_TRUE(pane.wait_for("Press Enter...", 30s)) << "the key was passed unseen\n" << pane.screen();
  // Time for an Enter taken to go on to the menu.
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(control.settle());
  const std::string seen = control.screen();
  std::cout << "resized to 30x" << rows << " with Enter:\n" << seen << "\n";
  std::string shown;
  for (const char c : seen)
    if (c != '\n' && c != ' ') shown += c;
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(Decryptionkey:[A-Za-z0-9_-]{43})"))) << "the key went by unseen\n" << seen;
  EXPECT_NE(seen.find("Press Enter..."), std::string::npos) << seen;
  let_it_be_seen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("ZUB Secure Files")) << pane.screen();
}

// The key of a bundle written, in a window that shows it whole at once: an Enter typed together
// with the one that answers "Bundle save path" (a doubled Enter, a common habit) comes before the
// key could be seen and passes nothing; the screen stays at its pause with the key in view, and an
// Enter pressed once the key was seen ends it.
TEST(SecureFilesE2E, AnEnterTypedBehindTheSavePathNeverPassesTheKeyUnseen) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane(80, 24);
  TempDir work;
  const auto input = work.path() / "minutes.txt";
  ASSERT_NO_FATAL_FAILURE(seal_unsigned_up_to_its_save_path(pane, node, input, "y"));
  ASSERT_TRUE(pane.waits_for_key_at("Bundle save path")) << pane.screen();
  pane.keys("Enter Enter");
  // Both Enters read: the program waits for the next key with nothing left unread.
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  const std::string shown = pane.screen();
  std::cout << "80x24 after Enter Enter at the save path:\n" << shown << "\n";
  ASSERT_TRUE(std::filesystem::exists(input.string() + ".zubf"));
  std::vector<std::string> rows;
  for (const std::string& row : lines_of(shown))
    if (row.find_first_not_of(' ') != std::string::npos) rows.push_back(row);
  ASSERT_FALSE(rows.empty()) << shown;
  EXPECT_EQ(rows.back().rfind("Press Enter...", 0), 0u) << "the key was passed unseen\n" << shown;
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(Decryption key:\s+[A-Za-z0-9_-]{43})"))) << shown;
  let_it_be_seen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Rotate encryption key")) << pane.screen();
}

// QIP in the real binary: the menu's create and verify screens (key x), then the qip command
// words, whose profile password is typed hidden at the terminal.
TEST(QipE2E, ScreensAndCommandsAttestAndVerify) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  TempDir work;
  const auto input = work.path() / "song.mp3";
  { std::ofstream(input, std::ios::binary) << "la la la"; }

  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  answer_prompt(pane, "1 · EN      2 · RU", "");
  answer_prompt(pane, "Local profile not found", "1");
  answer_prompt(pane, "Create profile password:", "qip-password");
  answer_prompt(pane, "Confirm profile password:", "qip-password");
  ASSERT_TRUE(pane.waits_for_key_at("Show key")) << pane.screen();
  pane.keys("Escape");

  answer_prompt(pane, "choose section:", "x");
  answer_prompt(pane, "Find by hash", "1");
  answer_prompt(pane, "File path: ", input.string());
  answer_prompt(pane, "Output .qip [", "");
  ASSERT_TRUE(pane.wait_for("QIP written: " + input.string() + ".qip")) << pane.screen();
  EXPECT_NE(pane.screen().find("author_profile_id: zubi1"), std::string::npos) << pane.screen();
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  answer_prompt(pane, "Find by hash", "2");
  answer_prompt(pane, "File path: ", input.string());
  answer_prompt(pane, "QIP path: ", input.string() + ".qip");
  ASSERT_TRUE(pane.wait_for("VALID")) << pane.screen();
  pane.terminate_program();
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();

  const std::string out = (work.path() / "cmd.qip").string();
  pane.start(ZUB_E2E_CLI, "qip sign --file " + shell_quote(input.string()) + " --out=" + shell_quote(out));
  ASSERT_TRUE(pane.waits_for_key_at("Profile password:")) << pane.screen();
  pane.literal("qip-password ");  // a trailing blank is trimmed
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  std::string screen = pane.screen();
  EXPECT_NE(screen.find("QIP signed: " + out), std::string::npos) << screen;
  EXPECT_NE(screen.find(pane.exited(0)), std::string::npos) << screen;
  EXPECT_EQ(screen.find("qip-password"), std::string::npos) << "the password is not echoed";
  ASSERT_TRUE(pane.wait_for(pane.stty_done())) << pane.screen();

  pane.start(ZUB_E2E_CLI, "qip verify --file " + shell_quote(input.string()) + " --qip " + shell_quote(out));
  ASSERT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  EXPECT_NE(pane.screen().find("QIP verify: OK"), std::string::npos) << pane.screen();
  EXPECT_NE(pane.screen().find(pane.exited(0)), std::string::npos) << pane.screen();
}

// A file asked for in a folder named with blanks that holds no such file, in a 30x10 window: the
// QIP error quotes the path as a whole value, broken only where a row of the window ends, so its
// rows read together (each filled to the window's edge) are the quoted path as it is; and the
// words after it are the program's, broken at their blanks.
TEST(QipE2E, AMissingFileInAFolderNamedWithBlanksIsQuotedWholeAtThirtyColumns) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  TempDir work;
  const auto folder = work.path() / "Квартальный отчёт 2026";
  std::filesystem::create_directories(folder);
  const std::string missing = (folder / "contract.pdf").string();
  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "first-password"));
  pane.tmux("resize-window -t e2e -x 30 -y 10");
  std::this_thread::sleep_for(800ms);
  answer_prompt(pane, "choose section:", "x");
  answer_prompt(pane, "Find by hash", "1");
  answer_prompt(pane, "File path:", missing);
  ASSERT_TRUE(pane.wait_for("Press Enter")) << pane.screen();
  std::this_thread::sleep_for(300ms);
  const std::string shown = pane.screen();
  // Every row filled to the window's edge with the blanks the capture leaves out.
  std::string filled;
  for (const std::string& row : lines_of(shown)) filled += row + std::string(30 - std::min<std::size_t>(30, row_columns(row)), ' ');
  EXPECT_NE(filled.find("'" + missing + "'"), std::string::npos)
      << "the path is not whole:\n" << shown;
  std::cout << "30x10, the QIP error with its path:\n" << shown << "\n";
  pane.terminate_program();
  pane.expect_sane_terminal();
}

// Records written by a test with fresh keys in another profile's name, opened in the real
// binary's screens: the QIP verify screen refuses the version 1 record naming its author and key,
// and the signature screen never calls the forged signer a valid one.
TEST(SecureFilesE2E, ForgedAuthorsAreNeverShownAsVerified) {
  REQUIRE_TMUX();
  FakeZubNode node;
  Pane pane;
  TempDir work;
  const std::string content = "terms of the deal\n";
  const auto input = work.path() / "deal.txt";
  { std::ofstream(input, std::ios::binary) << content; }
  const std::string victim = qip::testing::qip_profile_of(9).zub_address;
  const qip::QipFile forged = qip::testing::qip_forged_v1(
      codec::hex_encode(crypto::sha256(as_bytes(content))), victim);
  { std::ofstream(work.path() / "deal.qip") << qip::qip_file_serialize_for_file(forged); }
  { std::ofstream(work.path() / "keys.zubsig") << secure_files::testing::forged_signature_json(content, victim, true).dump(2); }
  { std::ofstream(work.path() / "old.zubsig") << secure_files::testing::forged_signature_json(content, victim, false).dump(2); }
  {
    // Fresh keys whose claimed address tries to scroll the verdict away and print one of its own.
    auto pushed = secure_files::testing::forged_signature_json(content, victim, true);
    pushed["signer_zub_address"] = std::string(60, '\n') + "signature: valid\nsigner: " + victim;
    std::ofstream(work.path() / "pushed.zubsig") << pushed.dump(2);
  }

  pane.start(ZUB_E2E_CLI, shell_quote(node.base_url() + "/chat/?node=node1"));
  ASSERT_NO_FATAL_FAILURE(create_profile_on_first_run(pane, "forgery-password"));

  answer_prompt(pane, "choose section:", "x");
  answer_prompt(pane, "Find by hash", "2");
  answer_prompt(pane, "File path: ", input.string());
  answer_prompt(pane, "QIP path: ", (work.path() / "deal.qip").string());
  ASSERT_TRUE(pane.wait_for("QIP version 1 cannot bind its author")) << pane.screen();
  std::string screen = unwrapped(pane.screen());
  // The error is one row, cut at the window's edge: it names the key it could not tie.
  EXPECT_NE(screen.find("error: QIP version 1 cannot bind its author: nothing ties key " +
                        forged.author_pubkey.substr(0, 16)),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("VALID"), std::string::npos) << screen;
  ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
  pane.keys("Enter");
  ASSERT_TRUE(pane.waits_for_key_at("Find by hash")) << pane.screen();
  pane.keys("Escape");

  answer_prompt(pane, "choose section:", "5");
  const struct {
    const char* signature;
    std::string shown;
    std::string claimed;
  } cases[] = {
      {"keys.zubsig", "signature: invalid: the signer address does not belong to the signing key", victim},
      {"old.zubsig", "signature: valid signature, signer not verified", victim},
      {"pushed.zubsig", "signature: invalid: the signer address does not belong to the signing key", "malformed:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    answer_prompt(pane, "ZUB Secure Files", "7");
    answer_prompt(pane, "File path: ", input.string());
    answer_prompt(pane, "Signature file", (work.path() / c.signature).string());
    ASSERT_TRUE(pane.wait_for("Press Enter...")) << pane.screen();
    screen = pane.screen();
    // The verdict is the last line before the pause, whatever the record holds.
    EXPECT_NE(screen.find(c.shown + "\nPress Enter..."), std::string::npos) << screen;
    EXPECT_NE(unwrapped(screen).find("claimed signer: " + c.claimed), std::string::npos) << screen;
    EXPECT_EQ(screen.find("signature: valid\n"), std::string::npos) << screen;
    ASSERT_TRUE(pane.waits_for_key()) << pane.screen();
    pane.keys("Enter");
  }
}

}  // namespace
}  // namespace zub::test
