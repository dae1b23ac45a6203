// The secure files menu and its screens through the fake terminal: the menu words, errors shown in
// red and cancels passed over, a recipient bundle opened only by its recipient, the one-time
// bundle deleted after three wrong keys, and the encryption-key screen.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>

#include <nlohmann/json.hpp>

#include "app/lang.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "secure_files/screens/section.hpp"
#include "secure_files/file_signature.hpp"
#include "secure_files/seal.hpp"
#include "support/env.hpp"
#include "support/fake_terminal.hpp"
#include "secure_files/forged_signer.hpp"
#include "support/http_server.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::secure_files::screens {
namespace {

namespace fs = std::filesystem;

profile::MainProfile sf_profile_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(fill);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  auto p = profile::profile_derive(key->text());
  EXPECT_TRUE(p.has_value());
  return std::move(*p);
}

std::string sf_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SecureFilesSectionTest : public ::testing::Test {
 protected:
  SecureFilesSectionTest() { std::ofstream(app::ui_lang_path()) << "en"; }
  test::SandboxDataDir sandbox_;
  test::TempDir dir_;
  profile::MainProfile alice_ = sf_profile_of(1);
  profile::MainProfile bob_ = sf_profile_of(2);
};

TEST_F(SecureFilesSectionTest, MenuWordsErrorsAndCancels) {
  test::FakeTerminal t(120, 60);
  for (std::string word : {"11", "Q", "Back"}) t.pause().line(word).pause().enter();  // unknown, then the pause
  t.pause().line("1");                  // the post-quantum screen: an unknown word there, then leave
  t.pause().line("4").pause().enter();
  t.pause().esc();
  t.pause().line(" 5 ").esc();          // the download screen, left at its first prompt
  t.pause().line("4").esc();            // Esc at the first prompt: silent
  t.pause().line("4").line(dir_.path().string() + "/none.zubf").pause().enter();  // error with its causes
  t.pause().line("0").pause().enter();          // the rotation note
  t.pause().esc();                      // leave
  ASSERT_TRUE(secure_files_menu("", alice_));
  const std::string plain = t.plain();
  std::size_t unknown = 0;
  for (auto at = plain.find("unknown command\n"); at != std::string::npos; at = plain.find("unknown command\n", at + 1))
    ++unknown;
  EXPECT_EQ(unknown, 4u) << plain;
  EXPECT_NE(t.transcript().find("\x1b[38;5;196m  error: failed to read secure file bundle: "), std::string::npos);
  EXPECT_NE(plain.find("ZUB — POST-QUANTUM ENCRYPTION\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("  error: failed to read secure file bundle: " + dir_.path().string() + "/none.zubf: "),
            std::string::npos)
      << plain;
  EXPECT_EQ(plain.find("error: cancelled"), std::string::npos);
  EXPECT_NE(plain.find("Network bundle\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("Automatic rotation is disabled so old incoming .zubf files do not become inaccessible."),
            std::string::npos);
  EXPECT_NE(plain.find("ZUB Secure Files"), std::string::npos);
}

TEST_F(SecureFilesSectionTest, RecipientBundleOpensOnlyForItsRecipient) {
  const auto file = dir_.write("plan.txt", "for bob only");
  const std::string bob_key = secure_file_encryption_key_text(secure_file_decode_x25519_key(bob_.node_id)->view());
  {
    test::FakeTerminal t(200, 60);
    t.line(file.string()).line(bob_key).line("n").pause().line("").pause().enter();
    ASSERT_TRUE(secure_file_encrypt_for_recipient(alice_));
    EXPECT_NE(t.plain().find("bundle written: " + file.string() + ".zubf\n"
                             "File encrypted for the recipient. No separate key is needed.\n"),
              std::string::npos)
        << t.plain();
  }
  const std::string bundle = file.string() + ".zubf";
  {
    test::FakeTerminal t(200, 60);
    t.line(bundle).pause().line("").pause().enter();
    auto refused = secure_file_decrypt_local_menu(alice_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(), "recipient decrypt failed");
    EXPECT_TRUE(fs::exists(bundle));
  }
  {
    test::FakeTerminal t(200, 60);
    t.line(bundle).pause().line("").pause().enter();
    ASSERT_TRUE(secure_file_decrypt_local_menu(bob_));
    const std::string plain = t.plain();
    EXPECT_NE(plain.find("Restored file"), std::string::npos) << plain;
    EXPECT_NE(plain.find("Signature " + std::string(21, '.') + " none"), std::string::npos) << plain;
    EXPECT_EQ(sf_read(dir_ / "plan.decrypted.txt"), "for bob only");
    // An ordinary bundle stays after opening.
    EXPECT_TRUE(fs::exists(bundle));
  }
}

TEST_F(SecureFilesSectionTest, OneTimeBundleIsDeletedAfterThreeWrongKeys) {
  const auto file = dir_.write("secret.txt", "three strikes");
  {
    test::FakeTerminal t(200, 60);
    t.line(file.string()).line("y").line("y").line((dir_ / "out").string() + ".bin").pause().enter();
    ASSERT_TRUE(secure_file_encrypt_symmetric(alice_));
    EXPECT_NE(t.plain().find("Will save: " + (dir_ / "out.zubf").string()), std::string::npos) << t.plain();
    EXPECT_NE(t.plain().find("One-time mode enabled.\n"), std::string::npos);
  }
  const auto bundle = dir_ / "out.zubf";
  ASSERT_TRUE(fs::exists(bundle));
  test::FakeTerminal t(200, 60);
  t.line(bundle.string()).pause().line("");
  for (int i = 0; i < 3; ++i) t.pause().line(std::string(43, 'B'));
  t.pause().enter();
  ASSERT_TRUE(secure_file_decrypt_local_menu(alice_));
  const std::string plain = t.plain();
  EXPECT_NE(plain.find("wrong key. Try again.\nattempts left: 2\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("wrong key. Try again.\nattempts left: 1\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("3 wrong attempts " + std::string(14, '.') + " one-time bundle deleted"), std::string::npos)
      << plain;
  EXPECT_EQ(plain.find(std::string(43, 'B')), std::string::npos) << "keys are typed hidden";
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_FALSE(fs::exists(dir_ / "secret.decrypted.txt"));
}

// The one-time key as the screen wrote it: the run of key characters on the row under its label.
std::string shown_key(const std::string& plain) {
  std::smatch found;
  if (!std::regex_search(plain, found, std::regex("Decryption key:\r?\n\r?([A-Za-z0-9_-]+)"))) return {};
  return found[1].str();
}

// The one-time key of a sealed file is a value to copy: in a window of 30 columns (English and
// Russian) it stands on rows of its own under its label, written as one run that the terminal
// wraps at its edge (no line end inside it), so that a selection copies it alone and whole.
TEST_F(SecureFilesSectionTest, TheOneTimeKeyIsOneRunOnRowsOfItsOwn) {
  for (const char* lang : {"en", "ru"}) {
    SCOPED_TRACE(lang);
    std::ofstream(app::ui_lang_path(), std::ios::trunc) << lang;
    const bool en = std::string(lang) == "en";
    const auto file = dir_.write(std::string("k-") + lang + ".txt", "keyed");
    test::FakeTerminal t(30, 10);
    t.line(file.string()).line("n").line("n").pause().line("").look().enter();
    ASSERT_TRUE(secure_file_encrypt_symmetric(alice_));
    const std::string label = en ? "Decryption key:" : "Ключ расшифровки:";
    const std::string plain = t.plain();
    std::smatch found;
    ASSERT_TRUE(std::regex_search(plain, found, std::regex(label + "\r?\n\r?([A-Za-z0-9_-]{43})\r?\n")))
        << "the key is not one run on rows of its own\n" << plain;
    const std::string key = found[1].str();
    // On the screen: the label alone on its row, the key from the start of the next.
    std::size_t row = 0;
    while (row < 10 && t.row(row) != label) ++row;
    ASSERT_LT(row + 2, 10u) << t.screen_text();
    EXPECT_EQ(t.row(row + 1), key.substr(0, 30)) << t.screen_text();
    EXPECT_EQ(t.row(row + 2), key.substr(30)) << t.screen_text();
  }
}

TEST_F(SecureFilesSectionTest, EncryptionKeyScreen) {
  for (const char* lang : {"en", "ru"}) {
    std::ofstream(app::ui_lang_path()) << lang;
    test::FakeTerminal t(200, 60);
    t.pause().enter();
    ASSERT_TRUE(show_encryption_key_screen(alice_));
    const std::string key = secure_file_encryption_key_text(secure_file_decode_x25519_key(alice_.node_id)->view());
    EXPECT_TRUE(key.starts_with("zubfile1"));
    const std::string title = std::string(lang) == "en" ? "ZUB — ENCRYPTION KEY\n" : "ZUB — КЛЮЧ ШИФРОВАНИЯ\n";
    EXPECT_NE(t.plain().find(title + std::string(40, '-') + "\n"), std::string::npos) << t.plain();
    EXPECT_NE(t.plain().find(":\n" + key + "\n\n"), std::string::npos) << t.plain();
  }
  profile::MainProfile broken = sf_profile_of(4);
  broken.node_id = "AAAA";
  test::FakeTerminal t(200, 60);
  auto refused = show_encryption_key_screen(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "bad X25519 key length");
}

// A file the screens cannot read is named quoted in the error, as every path a message names: a
// name with blanks reads as one path.
TEST_F(SecureFilesSectionTest, AFileThatCannotBeReadIsNamedQuoted) {
  const auto file = dir_.write("a.txt", "signed words");
  const std::string missing = (dir_ / "no such file.txt").string();
  const struct {
    const char* what;
    std::function<void(test::FakeTerminal&)> answers;
    std::function<Status()> run;
    std::string error;
  } cases[] = {
      {"the file to seal", [&](test::FakeTerminal& t) { t.line(missing).line("n").pause().line(""); },
       [&] { return secure_file_encrypt_symmetric(alice_); },
       "failed to read file for encryption: '" + missing + "'"},
      {"the signature to check", [&](test::FakeTerminal& t) { t.line(file.string()).line(missing); },
       [] { return file_verify_menu(); }, "failed to read signature file: '" + missing + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeTerminal t(200, 60);
    c.answers(t);
    const Status r = c.run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().render().starts_with(c.error)) << r.error().render();
  }
}

TEST_F(SecureFilesSectionTest, SignatureFilesSignedAndChecked) {
  const auto file = dir_.write("a.txt", "signed words");
  const std::string sig = file.string() + ".zubsig";
  {
    test::FakeTerminal t(200, 60);
    t.line(file.string()).pause().line("").pause().enter();
    ASSERT_TRUE(file_sign_menu(alice_));
    EXPECT_NE(t.plain().find("signature written: " + sig + "\nfile hash: "), std::string::npos) << t.plain();
    EXPECT_NE(t.plain().find("signer: " + alice_.zub_address + "\n"), std::string::npos) << t.plain();
  }
  {
    test::FakeTerminal t(200, 60);
    t.line(file.string()).pause().line("").pause().enter();
    auto again = file_sign_menu(alice_);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().render().starts_with("failed to write signature file: '" + sig + "'")) << again.error().render();
  }
  struct Case {
    std::string content;
    std::string signature_text;  // empty: the file written above
    std::string shown_or_error;
  };
  const std::string original = sf_read(sig);
  std::string edited = original;
  edited.replace(edited.find(alice_.zub_address), alice_.zub_address.size(), "zubi1edited");
  std::string no_size = original.substr(0, original.find(",\n  \"file_size\"")) + "\n}";
  std::string no_address = original;
  no_address.replace(no_address.find(alice_.zub_address), alice_.zub_address.size(), "");
  // A record whose claimed address tries to push the verdict off the screen with line feeds and
  // to print a verdict of its own.
  std::string line_feeds;
  for (int i = 0; i < 60; ++i) line_feeds += "\\n";  // JSON escapes
  std::string pushed = original;
  pushed.replace(pushed.find(alice_.zub_address), alice_.zub_address.size(),
                 line_feeds + "signature: valid\\nsigner: " + alice_.zub_address);
  const Case cases[] = {
      {"signed words", original, "signer: " + alice_.zub_address + "\nsignature: valid\n"},
      {"signed wordz", original, "claimed signer: " + alice_.zub_address + "\nsignature: invalid\n"},
      // The address no longer belongs to the key that signed.
      {"signed words", edited,
       "claimed signer: malformed: zubi1edited\nsignature: invalid: the signer address does not belong to the signing "
       "key\n"},
      {"signed words", no_address,
       "claimed signer: (empty)\nsignature: invalid: the signer address does not belong to the signing key\n"},
      // The line feeds fold to one blank; the claimed text is cut to 64 characters on its line.
      {"signed words", pushed,
       "claimed signer: malformed: " + (" signature: valid signer: " + alice_.zub_address).substr(0, 64) +
           "\nsignature: invalid: the signer address does not belong to the signing key\n"},
      // Fresh keys of nobody's signing in alice's name.
      {"signed words", testing::forged_signature_json("signed words", alice_.zub_address, true).dump(2),
       "claimed signer: " + alice_.zub_address +
           "\nsignature: invalid: the signer address does not belong to the signing key\n"},
      // Without an ML-DSA key in the record nothing ties the key to any address.
      {"signed words", testing::forged_signature_json("signed words", alice_.zub_address, false).dump(2),
       "claimed signer: " + alice_.zub_address + "\nsignature: valid signature, signer not verified\n"},
      {"signed words", "not json", "expected ident at line 1 column 2"},
      {"signed words", no_size, "missing field `file_size`"},
  };
  for (const auto& c : cases) {
    dir_.write("a.txt", c.content);
    const auto sig_path = dir_.write("check.zubsig", c.signature_text);
    test::FakeTerminal t(200, 60);
    t.line(file.string()).line(sig_path.string()).pause().enter();
    auto r = file_verify_menu();
    if (r) {
      EXPECT_NE(t.plain().find(c.shown_or_error), std::string::npos) << t.plain();
      EXPECT_EQ(t.plain().find("signature: valid\nsigner: zubi1edited"), std::string::npos) << t.plain();
      EXPECT_EQ(t.plain().find("signer: ", t.plain().find(c.shown_or_error) + c.shown_or_error.size()),
                std::string::npos)
          << "nothing after the verdict: " << t.plain();
    } else {
      EXPECT_NE(r.error().render().find(c.shown_or_error), std::string::npos) << r.error().render();
    }
  }
  test::FakeTerminal t(200, 60);
  t.line(file.string()).esc();
  auto cancelled = file_verify_menu();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().render(), "cancelled");
}

// The signature row after a bundle is opened names a signer only when the signing keys are
// that signer's.
TEST_F(SecureFilesSectionTest, DecryptedSignatureRowNamesOnlyAVerifiedSigner) {
  const std::string content = "for bob, from alice?";
  const std::string bob_key = secure_file_encryption_key_text(secure_file_decode_x25519_key(bob_.node_id)->view());
  const std::string dots(21, '.');
  struct Case {
    std::string name;
    std::optional<FileSignature> signature;
    std::string row;
  };
  auto forged = [&](bool with_mldsa) {
    return *file_signature_deserialize(testing::forged_signature_json(content, alice_.zub_address, with_mldsa).dump());
  };
  // Alice's signature of other content, whose claimed address tries to push the row's verdict
  // off the screen and print one of its own.
  FileSignature pushed = *file_signature_create_for("plan.txt", as_bytes(std::string_view("other")), alice_);
  pushed.signer_zub_address = std::string(60, '\n') + "signature: valid\nsigner: " + alice_.zub_address;
  const Case cases[] = {
      {"pushed off the screen", pushed,
       "Signature " + dots + " invalid (claimed signer: malformed: " +
           (" signature: valid signer: " + alice_.zub_address).substr(0, 64) + ")\n"},
      {"alice's own", *file_signature_create_for("plan.txt", as_bytes(content), alice_),
       "Signature " + dots + " valid (" + alice_.zub_address + ")"},
      {"fresh keys in alice's name", forged(true),
       "Signature " + dots + " invalid: the signer address does not belong to the signing key\n"},
      {"fresh key in alice's name, no ML-DSA key", forged(false),
       "Signature " + dots + " valid signature, signer not verified\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir work;
    auto bundle = secure_file_seal_for_recipient(as_bytes(content), "plan.txt", bob_key, c.signature);
    ASSERT_TRUE(bundle) << bundle.error().render();
    const auto path = work.path() / "plan.txt.zubf";
    ASSERT_TRUE(secure_file_bundle_write(*bundle, path));
    test::FakeTerminal t(200, 60);
    t.line(path.string()).pause().line("").pause().enter();
    ASSERT_TRUE(secure_file_decrypt_local_menu(bob_));
    const std::string plain = t.plain();
    EXPECT_NE(plain.find(c.row), std::string::npos) << plain;
    EXPECT_EQ(plain.find("\nsignature: valid"), std::string::npos) << plain;
    EXPECT_EQ(sf_read(work.path() / "plan.txt"), content);
  }
}

TEST_F(SecureFilesSectionTest, PostQuantumSealCheckAndOpen) {
  const auto file = dir_.write("model.bin", "weights");
  const auto keys = dir_ / "keys";
  {
    test::FakeTerminal t(200, 80);
    t.pause().line("1").line(file.string()).line("y").pause().line("").pause().line("").line(keys.string()).pause().enter();
    t.pause().esc();
    ASSERT_TRUE(secure_file_pq_menu(alice_));
    const std::string plain = t.plain();
    EXPECT_NE(plain.find("Key will save: " + (keys / "model.bin.zubpqkey").string() + "\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("  ! Do not send the PQ key to the ZUB node, bundle, chat, or URL."), std::string::npos);
    EXPECT_EQ(plain.find("  error: "), std::string::npos) << plain;
  }
  const std::string bundle = file.string() + ".zubf";
  const std::string key = (keys / "model.bin.zubpqkey").string();
  ASSERT_TRUE(fs::exists(bundle));
  ASSERT_TRUE(fs::exists(key));
  {
    test::FakeTerminal t(200, 80);
    t.pause().line("3").line(bundle).line(key).pause().enter();                  // the key fits
    t.pause().line("3").line(bundle).line(bundle).pause().enter();               // a bundle is no key file
    t.pause().line("2").line(bundle).line(key).line((dir_ / "back.bin").string()).pause().enter();
    t.pause().esc();
    ASSERT_TRUE(secure_file_pq_menu(bob_));
    const std::string plain = t.plain();
    EXPECT_NE(plain.find("PQ key matches this bundle.\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("  error: "), std::string::npos) << plain;
    EXPECT_NE(plain.find("valid (" + alice_.zub_address + ")"), std::string::npos) << plain;
  }
  EXPECT_EQ(sf_read(dir_ / "back.bin"), "weights");
  EXPECT_TRUE(fs::exists(key));  // the key file is never deleted

  // A bundle of another mode is refused by both actions.
  const auto sym = dir_.write("s.txt", "s");
  {
    test::FakeTerminal t(200, 80);
    t.line(sym.string()).line("n").line("n").pause().line("").pause().enter();
    ASSERT_TRUE(secure_file_encrypt_symmetric(alice_));
  }
  test::FakeTerminal t(200, 80);
  t.pause().line("2").line(sym.string() + ".zubf").pause().enter();
  t.pause().esc();
  ASSERT_TRUE(secure_file_pq_menu(alice_));
  EXPECT_NE(t.plain().find("  error: bundle is not post-quantum encrypted\n"), std::string::npos) << t.plain();
}

// A relay that keeps what it is given and hands it out again.
class SfRelay {
 public:
  SfRelay() {
    server_->on("POST", "/r/create", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      blob_ = nlohmann::json::parse(req.body)["encrypted_blob"].get<std::string>();
      res.set_content(R"({"id":"","url":"https://elsewhere.example/r/b-1"})", "application/json");
    });
    server_->on("GET", "/r/b-1/blob", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(nlohmann::json{{"blob", blob_}}.dump(), "application/json");
    });
  }
  std::string url() const { return server_->base_url(); }
  const test::TestServer& server() const { return *server_; }

 private:
  std::unique_ptr<test::TestServer> server_ = test::TestServer::http();
  std::mutex mutex_;
  std::string blob_;
};

TEST_F(SecureFilesSectionTest, UploadThenDownloadByShareLink) {
  SfRelay relay;
  test::ScopedEnv env("ZUB_SECURE_FILES_URL", relay.url() + "/");
  const auto file = dir_.write("photo.png", "pixels");
  std::string key;
  {
    test::FakeTerminal t(200, 60);
    t.line(file.string()).line("n").line("n").pause().line("").pause().enter();
    ASSERT_TRUE(secure_file_encrypt_symmetric(alice_));
    key = shown_key(t.plain());
    ASSERT_EQ(key.size(), 43u) << t.plain();
  }
  std::string link;
  {
    test::FakeTerminal t(200, 60);
    t.line(file.string() + ".zubf").pause().line("").pause().line("  " + key + "  ").pause().enter();
    ASSERT_TRUE(secure_file_network_upload_screen(""));
    const std::string plain = t.plain();
    // Read hidden: the key shows only inside the share link printed at the end.
    EXPECT_NE(plain.find("Decryption key for link (optional): "), std::string::npos);
    EXPECT_EQ(plain.find(key), plain.find("share link: ") + 12 + relay.url().size() + 7) << plain;
    EXPECT_NE(plain.find("Node URL\nDefault: " + relay.url() + "\n"), std::string::npos) << plain;
    link = relay.url() + "/r/b-1#" + key;
    EXPECT_NE(plain.find("uploaded bundle id: b-1\nshare link: " + link + "\n"), std::string::npos) << plain;
  }
  fs::remove(file);
  const fs::path restored = dir_ / "back.png";
  {
    test::FakeTerminal t(200, 60);
    t.line(link).pause().line("").line(restored.string()).pause().enter();
    ASSERT_TRUE(secure_file_network_download_screen("", bob_));
    EXPECT_NE(t.plain().find("Restored file"), std::string::npos) << t.plain();
    EXPECT_EQ(t.plain().find("Decryption key:"), std::string::npos) << "the link carried the key";
  }
  EXPECT_EQ(sf_read(restored), "pixels");
  for (const auto& r : relay.server().requests()) {
    EXPECT_EQ(r.target.find(key), std::string::npos);
    EXPECT_EQ(r.body.find(key), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(file.string() + ".zubf"));  // a downloaded bundle consumes nothing
}

// In a window narrower than the share link, the link (the user's to copy) is broken onto the next
// row, never cut: its rows read the whole link once joined.
TEST_F(SecureFilesSectionTest, TheShareLinkIsWholeInANarrowWindow) {
  SfRelay relay;
  test::ScopedEnv env("ZUB_SECURE_FILES_URL", relay.url() + "/");
  const auto file = dir_.write("photo.png", "pixels");
  std::string key;
  {
    test::FakeTerminal t(200, 60);
    t.line(file.string()).line("n").line("n").pause().line("").pause().enter();
    ASSERT_TRUE(secure_file_encrypt_symmetric(alice_));
    key = shown_key(t.plain());
    ASSERT_EQ(key.size(), 43u) << t.plain();
  }
  test::FakeTerminal t(48, 60);
  t.line(file.string() + ".zubf").pause().line("").pause().line(key).pause().enter();
  ASSERT_TRUE(secure_file_network_upload_screen(""));
  std::string joined;
  for (char c : t.plain().substr(t.plain().find("share link:")))
    if (c != '\n') joined += c;
  EXPECT_TRUE(joined.starts_with("share link: " + relay.url() + "/r/b-1#" + key)) << t.plain();
  // No mark of a cut anywhere from the link on (the path typed above it, longer than its row,
  // shows such marks while it is typed).
  EXPECT_EQ(t.plain().find("\xE2\x80\xA6", t.plain().find("share link:")), std::string::npos) << t.plain();
}

}  // namespace
}  // namespace zub::secure_files::screens
