/*
 * Covers the encrypted wallet file from its text layout up to creating, opening and replacing a
 * wallet. The lower tests seal and open a text without touching the disk, or read the JSON record
 * alone; the others go through the real file in the sandbox folder. Error texts are compared
 * closely, because they show which stage refused the input: splitting the fields, decoding hex,
 * deriving the key or checking the password. Wrong passwords and damaged ciphertext end in the
 * same message.
 */
#include "wallet/zub_wallet_file.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"
#include "wallet/wallet_file_format.hpp"
#include "wallet_fixture.hpp"

namespace zub::wallet {
namespace {

namespace fs = std::filesystem;
using test::pw;
using test::WalletFileTest;

// Returns the encrypted text as stored; the file must exist, since the result is unwrapped
// unchecked.
std::string file_text() { return *secure_fs::read_text_capped(zub_wallet_path(), kWalletFileCap); }

TEST_F(WalletFileTest, CreateOpenAndRecoveryKeyRoundTrip) {
  // These two checks have to run before the wallet is created, which makes both the folder and the
  // file.
  EXPECT_FALSE(zub_wallet_exists());
  // A look makes no folder: the first write makes it, owner-only.
  EXPECT_FALSE(fs::exists(sandbox_.data_dir() / "wallet"));

  auto created = zub_wallet_create(key_of(2), pw("correct horse"));
  ASSERT_TRUE(created) << created.error().render();
  EXPECT_TRUE(zub_wallet_exists());
  EXPECT_EQ(created->zub_address, vector(2)["zub_address"].get<std::string>());
  EXPECT_EQ(created->created_at, utc_date_today());
  EXPECT_FALSE(created->device_binding);

  // Three lower-case hex fields of 32, 48 and 2 x (plaintext + tag) digits. (std::regex recurses
  // per character, too deep for a ten-kilobyte field.)
  const std::string text = file_text();
  const std::size_t c1 = text.find(':'), c2 = text.find(':', c1 + 1);
  // The first field is the salt, 16 bytes as 32 digits, and the second the nonce, 24 bytes as 48,
  // so the second colon sits at 32 + 1 + 48 = 81.
  ASSERT_EQ(c1, 32u);
  ASSERT_EQ(c2, 32u + 1 + 48);
  EXPECT_EQ(text.find(':', c2 + 1), std::string::npos);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef:"), std::string::npos);
  EXPECT_EQ(platform::lstat_path(zub_wallet_path())->mode, 0600u);

  auto record = zub_wallet_decrypt(pw("correct horse"));
  ASSERT_TRUE(record) << record.error().render();
  EXPECT_EQ(record->entropy_hex.text(), vector(2)["entropy"].get<std::string>());
  EXPECT_EQ(record->zub_address, vector(2)["zub_address"].get<std::string>());
  EXPECT_EQ(record->ed25519_pubkey_b58, vector(2)["ed25519_pubkey_b58"].get<std::string>());
  EXPECT_EQ(record->dilithium_pubkey_hex, vector(2)["dilithium_pubkey_hex"].get<std::string>());
  EXPECT_EQ(record->kyber_pubkey_hex, vector(2)["kyber_pubkey_hex"].get<std::string>());
  // The ciphertext is the compact record plus the 16-byte tag.
  const SecretBytes plain = json::write_secret(*record, json::Style::compact);
  // Two digits per byte, with nothing else stored beside the record and its tag.
  EXPECT_EQ(text.size() - c2 - 1, 2 * (plain.size() + 16));
  // A wallet without a binding still writes the member, as null, instead of leaving it out.
  EXPECT_TRUE(plain.text().ends_with(",\"device_binding\":null}"));

  auto key = zub_wallet_recovery_key(pw("correct horse"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->text(), key_of(2));

  // Only the case of the last letter differs.
  auto wrong = zub_wallet_open(pw("correct horsE"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().render(), "wrong password");
}

TEST_F(WalletFileTest, MissingFileIsAReadError) {
  auto missing = zub_wallet_decrypt(pw("whatever1"));
  ASSERT_FALSE(missing);
  // message() gives the outermost text alone, render() the whole chain with the cause behind it.
  EXPECT_EQ(missing.error().message(), "read ZUB wallet file");
  EXPECT_TRUE(missing.error().render().starts_with("read ZUB wallet file: lstat "));
}

TEST(WalletFileFormat, DamagedTextsAreRefused) {
  const std::string plain = R"({"a":1})";
  auto sealed = wallet_file_seal(as_bytes(plain), pw("pass word"));
  ASSERT_TRUE(sealed);
  const std::string text = *sealed;
  const std::size_t c1 = text.find(':'), c2 = text.find(':', c1 + 1);
  // Hex is read in either case, so a text in capitals must still open.
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto opened = wallet_file_open(upper, pw("pass word"));
  ASSERT_TRUE(opened) << opened.error().render();
  EXPECT_EQ(opened->text(), plain);

  std::string flipped = text;
  // The replacement is another valid digit, so decoding succeeds and it is the authentication tag
  // that fails.
  flipped[c2 + 1] = flipped[c2 + 1] == '0' ? '1' : '0';
  // The third field runs to the end of the text, so added characters, even a colon, count as its
  // digits. An odd number is noticed first: one extra character gives the odd-length error, two
  // get as far as the bad character, whose position is the length of the original field. A
  // ciphertext of one byte is too short for its tag and reads as a wrong password; a salt of 4
  // bytes is refused by the key derivation.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "bad format"},
      {text.substr(0, c2), "bad format"},
      {text + "\n", "Odd number of digits"},
      {text + "\n0", "Invalid character '\\n' at position " + std::to_string(text.size() - c2 - 1)},
      {text + ":00", "Odd number of digits"},
      {text + ":000", "Invalid character ':' at position " + std::to_string(text.size() - c2 - 1)},
      {text.substr(0, c1 + 1) + "00" + text.substr(c2), "bad nonce length: expected 24, got 1"},
      {text.substr(0, c2 + 1) + "00", "wrong password"},
      {flipped, "wrong password"},
      {"00000000" + text.substr(c1), "kdf: Salt is too short"},
  };
  for (const Case& c : cases) {
    auto r = wallet_file_open(c.text, pw("pass word"));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().render(), c.error) << c.text.substr(0, 100);
  }
  // At this level a trailing blank is part of the password; trimming is done by the screens.
  auto wrong = wallet_file_open(text, pw("pass word "));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().render(), "wrong password");
}

TEST(WalletRecord, OptionalBindingAndRequiredMembers) {
  // The braces are left off so that the cases below can add a binding member.
  const std::string base =
      R"("entropy_hex":"00","zub_address":"zub1","created_at":"2026-03-05",)"
      R"("ed25519_pubkey_b58":"x","dilithium_pubkey_hex":"","kyber_pubkey_hex":"")";
  // A missing member and an explicit null both mean that there is no binding.
  auto absent = json::read<ZubPqWalletFile>("{" + base + "}");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->device_binding);
  auto null = json::read<ZubPqWalletFile>("{" + base + R"(,"device_binding":null})");
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->device_binding);
  auto bound = json::read<ZubPqWalletFile>(
      "{" + base +
      R"(,"device_binding":{"enabled":true,"device_hash":"ab","label":"l","created_at":"d"}})");
  ASSERT_TRUE(bound);
  ASSERT_TRUE(bound->device_binding);
  EXPECT_TRUE(bound->device_binding->enabled);
  EXPECT_EQ(bound->device_binding->device_hash, "ab");

  const std::string no_kyber =
      R"({"entropy_hex":"00","zub_address":"zub1","created_at":"2026-03-05",)"
      R"("ed25519_pubkey_b58":"x","dilithium_pubkey_hex":""})";
  auto missing = json::read<ZubPqWalletFile>(no_kyber);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().render().starts_with("missing field `kyber_pubkey_hex`"));
  // A binding that is present must be complete; here created_at is missing.
  auto half_binding = json::read<ZubPqWalletFile>(
      "{" + base + R"(,"device_binding":{"enabled":true,"device_hash":"ab","label":"l"}})");
  ASSERT_FALSE(half_binding);
  EXPECT_TRUE(half_binding.error().render().starts_with("missing field `created_at`"));
}

TEST(WalletRecord, EntropyCheck) {
  // Outer blanks and the line end are trimmed, and the 64 digits left make 32 bytes.
  auto zeros = zub_wallet_check_entropy("  " + std::string(64, '0') + "\n");
  ASSERT_TRUE(zeros);
  EXPECT_EQ(zeros->view().size(), 32u);
  // 62 digits are valid hex but only 31 bytes, so the length check refuses them; "zz" below
  // already fails in the decoder.
  auto short_hex = zub_wallet_check_entropy(std::string(62, '0'));
  ASSERT_FALSE(short_hex);
  EXPECT_EQ(short_hex.error().render(), "bad ZUB wallet entropy");
  auto not_hex = zub_wallet_check_entropy("zz");
  ASSERT_FALSE(not_hex);
  EXPECT_EQ(not_hex.error().render(), "Invalid character 'z' at position 0");
}

TEST_F(WalletFileTest, ReplacingAnotherWalletKeepsADatedBackup) {
  ASSERT_TRUE(zub_wallet_create(key_of(2), pw("first password")));
  // Taken now, because the next creation replaces the file and the backup is compared with this
  // text.
  const std::string first_text = file_text();

  std::optional<fs::path> backup;
  // The first option asks for a backup of the file being replaced, the second receives the path of
  // the copy.
  auto second = zub_wallet_create(key_of(3), pw("second password"), {true, &backup});
  ASSERT_TRUE(second) << second.error().render();
  EXPECT_EQ(second->zub_address, vector(3)["zub_address"].get<std::string>());
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->parent_path(), zub_wallet_path().parent_path());
  EXPECT_TRUE(backup->filename().string().starts_with("zub_wallet.enc.bak-"));
  EXPECT_EQ(platform::lstat_path(*backup)->mode, 0600u);
  // The copy is the old encrypted text unchanged, so it still needs the first password.
  EXPECT_EQ(*secure_fs::read_text_capped(*backup, kWalletFileCap), first_text);
  EXPECT_NE(file_text(), first_text);

  // A re-key of the same wallet (password change) makes no copy of the old file.
  std::optional<fs::path> none;
  // With the option off no path is set, and the count below stays at the one backup made earlier.
  ASSERT_TRUE(zub_wallet_create(key_of(3), pw("third password"), {false, &none}));
  EXPECT_FALSE(none);
  std::size_t backups = 0;
  for (const auto& entry : fs::directory_iterator(zub_wallet_path().parent_path()))
    backups += entry.path().filename().string().find(".bak-") != std::string::npos;
  EXPECT_EQ(backups, 1u);
}

TEST_F(WalletFileTest, CreationRefusesNonWalletKeysAndWritesNothing) {
  // One key is well formed but of the wrong kind, the other is not a proper key at all; both give
  // the same short message.
  for (const std::string& bad : {std::string(vector(2)["profile_recovery_key"]), std::string("zubwlt1qqq")}) {
    auto r = zub_wallet_create(bad, pw("long enough"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), "✗ seed error");
  }
  // The key is checked before anything is written, so a refused creation leaves no file.
  EXPECT_FALSE(zub_wallet_exists());
}

}  // namespace
}  // namespace zub::wallet
