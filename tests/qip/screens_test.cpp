// The create and verify screens through the fake terminal, in both interface languages.

#include <gtest/gtest.h>

#include <fstream>

#include "app/lang.hpp"
#include "codec/base58.hpp"
#include "profile/keys.hpp"
#include "qip/record.hpp"
#include "qip/screens/qip_screens.hpp"
#include "qip_fixture.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"

namespace zub::qip::screens {
namespace {

using testing::qip_error_of;

// The menus take no terminal argument, so a FakeTerminal has to exist before a menu is called. A
// test that builds its own `t` scripts the answers and reads the output there instead of on term_.
class QipScreensTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so the file is closed and flushed by the end of the statement,
  // before a menu can read it. Opening truncates, so a loop may call this again to switch
  // language.
  void use_language(std::string_view lang) { std::ofstream(app::ui_lang_path()) << lang; }

  // Declared first, so it is set up before the other members and torn down after them.
  test::SandboxDataDir sandbox_;
  test::TempDir dir_;
  test::FakeTerminal term_{100, 40};
  profile::MainProfile author_ = testing::qip_profile_of(3);
};

TEST_F(QipScreensTest, CreateWritesToTheDefaultPathThenVerifyJudgesTheFile) {
  use_language("en");
  const auto file = dir_.write("song.mp3", "la la la");
  // The spaces around the typed path must be trimmed for the file to be found. The empty second
  // line accepts the path offered in brackets, which is the input path plus ".qip".
  term_.line("  " + file.string() + "  ").line("").enter();
  ASSERT_TRUE(qip_create_menu(author_));
  const std::string qip_path = file.string() + ".qip";
  // Reading the record back gives the expected hash and signing time for the checks below, and
  // shows that the file on disk parses.
  auto record = qip_file_read(qip_path);
  ASSERT_TRUE(record) << record.error().render();
  const std::string plain = term_.plain();
  EXPECT_NE(plain.find("File path: "), std::string::npos);
  EXPECT_NE(plain.find("Output .qip [" + qip_path + "]: "), std::string::npos) << plain;
  EXPECT_NE(plain.find("QIP written: " + qip_path + "\nartifact_hash: " + record->artifact_hash +
                       "\nauthor_profile_id: " + author_.zub_address + "\n"),
            std::string::npos)
      << plain;

  {
    // The leading space before the .qip path checks that the second prompt trims too.
    test::FakeTerminal t(100, 40);
    t.line(file.string()).line(" " + qip_path).enter();
    ASSERT_TRUE(qip_verify_menu());
    // transcript() keeps the escape sequences that plain() leaves out, so this match fixes the
    // colour of the verdict as well as the order and wording of the report.
    EXPECT_NE(t.transcript().find("\x1b[38;2;120;220;140mVALID\x1b[0m\n  file sha256: " + record->artifact_hash +
                                  " (matches the file)\n  kind: file (signed)\n  signed at: " + record->signed_at +
                                  " (signed)\n  author: " + author_.zub_address + " (derived from"),
              std::string::npos)
        << t.plain();
  }
  {
    // A version 1 record in another's name, signed with a fresh key: the screen ends with the
    // reason instead of a verdict.
    const QipFile forged = testing::qip_forged_v1(record->artifact_hash, author_.zub_address);
    // The record carries the file's true hash, so the refusal can come only from who signed it.
    const auto forged_path = dir_ / "forged.qip";
    std::ofstream(forged_path) << qip_file_serialize_for_file(forged);
    test::FakeTerminal t(100, 40);
    t.line(file.string()).line(forged_path.string()).enter();
    auto refused = qip_verify_menu();
    EXPECT_EQ(qip_error_of(refused), testing::qip_v1_refusal(forged.author_pubkey, author_.zub_address));
    // "VALID" is also part of "INVALID", so this one search rules out both verdicts.
    EXPECT_EQ(t.plain().find("VALID"), std::string::npos) << t.plain();
  }
  {
    // The file is untouched, but another author signed both signatures and claims this author's
    // address: the verdict names the author check, not a changed file.
    QipFile claimed = *record;
    claimed.author_profile_id = author_.zub_address;
    const profile::MainProfile other = testing::qip_profile_of(4);
    claimed.author_pubkey = codec::base58_encode(profile::profile_root_key(other)->public_key);
    claimed.author_dilithium_pubkey = other.dilithium_pubkey_hex;
    // The text is taken after the address and both public keys are replaced and before the
    // signatures are stored. Changing the claim later could leave signatures over a different
    // text, and the verdict would then name another cause.
    auto s = profile::profile_signer_check(other, as_bytes(qip_signed_text(claimed, true)));
    ASSERT_TRUE(s) << s.error().render();
    claimed.signature = codec::base58_encode(s->ed25519_signature);
    claimed.dilithium_signature = s->mldsa_signature_hex;
    const auto claimed_path = dir_ / "claimed.qip";
    std::ofstream(claimed_path) << qip_file_serialize_for_file(claimed);
    test::FakeTerminal t(100, 40);
    t.line(file.string()).line(claimed_path.string()).enter();
    // An INVALID verdict is still a successful run of the screen. The refused version 1 record
    // above returns an error instead.
    ASSERT_TRUE(qip_verify_menu());
    EXPECT_NE(t.plain().find("INVALID / the author address does not belong to the signing keys\n"), std::string::npos)
        << t.plain();
    EXPECT_EQ(t.plain().find("FILE CHANGED"), std::string::npos) << t.plain();
  }
  // Only the last letter changes and the length stays the same, so the size cannot give the change
  // away. This must come after the blocks above, which need the original contents.
  dir_.write("song.mp3", "la la lo");
  {
    test::FakeTerminal t(100, 40);
    t.line(file.string()).line(qip_path).enter();
    ASSERT_TRUE(qip_verify_menu());
    EXPECT_NE(t.transcript().find("\x1b[38;2;220;190;120mINVALID / FILE CHANGED\x1b[0m\n"), std::string::npos)
        << t.plain();
  }
}

TEST_F(QipScreensTest, RussianTextsAndRefusals) {
  use_language("ru");
  const auto file = dir_.write("a.txt", "x");
  struct Case {
    std::string file_answer;
    std::string out_answer;  // typed at the output prompt (none when the screen stops before)
    std::string error;
  };
  // The order matters. The second case creates chosen.qip, and the third gives the same answers
  // again, so it fails because the output now exists. That error stays in English under the
  // Russian interface.
  const Case cases[] = {
      {"   ", "", "путь к файлу обязателен"},
      {file.string(), (dir_ / "chosen.qip").string(), ""},
      {file.string(), (dir_ / "chosen.qip").string(), "failed to write QIP file: '" + (dir_ / "chosen.qip").string() + "'"},
  };
  for (const auto& c : cases) {
    test::FakeTerminal t(100, 40);
    t.line(c.file_answer);
    // A blank path ends the screen at the first prompt, so no further answers are scripted for it.
    if (c.file_answer != "   ") t.line(c.out_answer).enter();
    auto r = qip_create_menu(author_);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().render();
      EXPECT_NE(t.plain().find("Путь к файлу: "), std::string::npos);
      EXPECT_NE(t.plain().find("Выходной .qip [" + file.string() + ".qip]: "), std::string::npos) << t.plain();
      EXPECT_NE(t.plain().find("QIP создан: " + c.out_answer + "\n"), std::string::npos) << t.plain();
    } else {
      // Only the start is compared, which leaves room for a reason after the quoted path.
      EXPECT_TRUE(!r && r.error().render().starts_with(c.error)) << qip_error_of(r);
    }
  }
  // The default path was shown in the prompt but another was typed, so nothing may appear at the
  // default.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".qip"));

  test::FakeTerminal t(100, 40);
  // Esc at the second prompt comes back as the error "cancelled", which is not translated. The
  // prompt text checked below shows that the first answer had been accepted.
  t.line(file.string()).esc();
  auto cancelled = qip_verify_menu();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().render(), "cancelled");
  EXPECT_NE(t.plain().find("Путь к .qip: "), std::string::npos);
}

// A file that is not there is said before the output is asked, in the language of the
// interface and without the system call's words.
TEST_F(QipScreensTest, SignSaysAMissingFileFirstInTheUsersLanguage) {
  const std::string missing = (dir_ / "none.txt").string();
  const std::pair<std::string, std::string> cases[] = {
      {"en", "failed to read file: '" + missing + "': no such file"},
      {"ru", "не удалось прочитать файл: '" + missing + "': файл не найден"},
  };
  for (const auto& [lang, said] : cases) {
    SCOPED_TRACE(lang);
    use_language(lang);
    test::FakeTerminal t(100, 40);
    // The empty line and Enter would answer an output prompt if one appeared.
    t.line(missing).line("").enter();
    auto r = qip_create_menu(author_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), said);
    // ".qip [" occurs in both the English and the Russian output prompt, so one search serves both
    // languages.
    EXPECT_EQ(t.plain().find(".qip ["), std::string::npos) << "the output was asked:\n" << t.plain();
  }
}

// A verify with a path left empty says which path is needed, in the language of the interface,
// before anything is read.
TEST_F(QipScreensTest, VerifySaysWhichPathIsMissing) {
  const auto file = dir_.write("a.txt", "x");
  struct Case {
    std::string lang, file_answer, qip_answer, error;
  };
  // Spaces count as empty. In the last two cases both paths are blank and the error names the file
  // path, so that one is judged first.
  const Case cases[] = {
      {"en", file.string(), "  ", "path to the .qip file is required"},
      {"ru", file.string(), "", "путь к файлу .qip обязателен"},
      {"en", " ", "", "file path is required"},
      {"ru", "", "", "путь к файлу обязателен"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang + " [" + c.file_answer + "] [" + c.qip_answer + "]");
    use_language(c.lang);
    test::FakeTerminal t(100, 40);
    t.line(c.file_answer).line(c.qip_answer);
    auto r = qip_verify_menu();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), c.error);
  }
}

}  // namespace
}  // namespace zub::qip::screens
