/*
 * Tests the profile record in three stages: its JSON text, its wiping from memory, and the
 * encrypted file that profile_save writes and profile_load opens. The JSON tests need no file and
 * no password. The file tests share one profile saved once for the suite, whose bytes are written
 * back to profile_path() before each test, so a test may damage, replace or remove the file
 * freely. Failures are compared by their rendered text, which pins both the check that fired and
 * its place in the order of checks.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "fixture.hpp"
#include "secure_fs/capped_read.hpp"
#include "wallet/wallet_file_format.hpp"

namespace zub::profile {
namespace {

using testing::derived;
using testing::error_of;
using testing::read_raw;
using testing::write_raw;

// Shared by the suite's saved file and by seal(), so a hand-sealed file opens with the same
// password as the saved one.
constexpr std::string_view kPassword = "correct horse";

// Wraps any plaintext in a correctly encrypted file, so a load gets past decryption and fails in
// the checks that follow it. If sealing fails, the test is marked failed and an empty string comes
// back.
std::string seal(std::string_view plaintext, std::string_view password = kPassword) {
  auto file = wallet::wallet_file_seal(as_bytes(plaintext), as_bytes(password));
  EXPECT_TRUE(file);
  return file ? *file : std::string();
}

// ---- The record and its JSON form (no key derivation involved).

TEST(MainProfileJson, CompactFormInMemberOrder) {
  MainProfile p = derived(7);
  // Copied into a string of its own because the object returned by main_profile_to_json ends with
  // this statement.
  const std::string text(main_profile_to_json(p).text());
  // The head stops where the long key values begin. It shows that unset chain addresses are
  // written as empty strings and not left out.
  const std::string expected_head =
      "{\"seed_phrase\":\"" + std::string(p.seed_phrase.text()) + "\",\"node_id\":\"" + p.node_id +
      "\",\"node_privkey\":\"" + std::string(p.node_privkey.text()) +
      "\",\"eth_address\":\"\",\"trx_address\":\"\",\"sol_address\":\"\",\"ton_address\":\"\","
      "\"zub_address\":\"" + p.zub_address + "\",\"dilithium_pubkey_hex\":\"";
  EXPECT_EQ(text.substr(0, expected_head.size()), expected_head);
  // An unbound profile writes null for device_binding instead of dropping the member, and the
  // fingerprint closes the object.
  const std::string expected_tail = "\",\"created_at\":\"" + p.created_at +
                                    "\",\"device_binding\":null,\"seed_fingerprint\":\"" +
                                    p.seed_fingerprint + "\"}";
  EXPECT_TRUE(text.ends_with(expected_tail)) << text.substr(text.size() - 200);

  // A disabled binding must still be written out in full; the slashes in the label must come
  // through without escapes.
  p.device_binding = ProfileDeviceBinding(false, std::string(64, 'a'), "host / /", "2026-01-31T08:05:09Z");
  const std::string bound(main_profile_to_json(p).text());
  EXPECT_NE(bound.find(",\"device_binding\":{\"enabled\":false,\"device_hash\":\"" +
                       std::string(64, 'a') +
                       "\",\"label\":\"host / /\",\"created_at\":\"2026-01-31T08:05:09Z\"},"),
            std::string::npos);
  // Writing, reading and writing again must give the same text, which catches a member that one
  // side handles and the other drops.
  auto back = main_profile_from_json(bound);
  ASSERT_TRUE(back) << error_of(back);
  EXPECT_EQ(main_profile_to_json(*back).text(), bound);
}

TEST(MainProfileJson, ReaderRules) {
  // Holds the required members except created_at, so a case can add it or leave it out. It is 68
  // characters long, or 70 with the braces, which is the column in the first missing-field error.
  const char* required = R"("seed_phrase":"s","node_id":"n","node_privkey":"k","zub_address":"z")";
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  };
  // Columns count from 1 and show where reading stopped. A duplicate is reported at the end of the
  // repeated name, before its value: 86 characters up to the date value, a comma and nine for the
  // quoted name make 96. A record may also come as an array in member order. There created_at is
  // the eleventh element, so ten are too few while eleven parse, with the binding and the
  // fingerprint left at their defaults. Unknown members such as "other" are skipped.
  const std::vector<Case> cases = {
      {fmt::format("{{{},\"created_at\":\"d\"}}", required), ""},
      {fmt::format("{{{},\"created_at\":\"d\",\"device_binding\":null,\"other\":[1]}}", required), ""},
      {fmt::format("{{{}}}", required), "missing field `created_at` at line 1 column 70"},
      {fmt::format("{{{},\"created_at\":\"d\",\"device_binding\":{{\"enabled\":true,"
                   "\"device_hash\":\"h\",\"label\":\"l\"}}}}",
                   required),
       "missing field `created_at` at line 1 column 150"},
      {fmt::format("{{{},\"created_at\":\"d\",\"node_id\":\"again\"}}", required),
       "duplicate field `node_id` at line 1 column 96"},
      {R"(["s","n","k","","","","","z","","","d"])", ""},
      {R"(["s","n","k","","","","","z","",""])",
       "invalid length 10, expected struct MainProfile with 13 elements at line 1 column 35"},
      {"\"text\"", "invalid type: string \"text\", expected struct MainProfile at line 1 column 6"},
      {fmt::format("{{{},\"created_at\":\"d\",\"device_binding\":[true,\"h\"]}}", required),
       "invalid length 2, expected struct ProfileDeviceBinding with 4 elements at line 1 column 114"},
  };
  for (const Case& c : cases) {
    auto p = main_profile_from_json(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(p) << c.text << ": " << error_of(p);
      // The cases that parse either omit these members or give them as empty text, and both must
      // read back as empty.
      EXPECT_TRUE(p->eth_address.empty() && p->seed_fingerprint.empty() &&
                  p->dilithium_pubkey_hex.empty());
      EXPECT_FALSE(p->device_binding.has_value());
    } else {
      EXPECT_EQ(error_of(p), c.error) << c.text;
    }
  }
}

TEST(MainProfileJson, WipeClearsEveryMember) {
  MainProfile p = derived(7);
  // The binding and the address are unset in a derived profile, so they are filled first;
  // otherwise the checks on them would pass without any wipe.
  p.device_binding = ProfileDeviceBinding(true, "h", "l", "c");
  p.eth_address = "0xabc";
  main_profile_wipe(p);
  EXPECT_TRUE(p.seed_phrase.empty() && p.node_privkey.empty() && p.node_id.empty() &&
              p.zub_address.empty() && p.eth_address.empty() && p.kyber_pubkey_hex.empty() &&
              p.seed_fingerprint.empty() && p.created_at.empty());
  EXPECT_FALSE(p.device_binding.has_value());

  // The text has to exceed the small-string buffer, so that the characters sit in a separate
  // allocation.
  std::string text = "secret text that is long enough to be on the heap";
  // Pointer and capacity are taken before the wipe, because afterwards the string reports size
  // zero and no longer tells how much memory held the secret.
  const char* buffer = text.data();
  const std::size_t capacity = text.capacity();
  wipe_text(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.data(), buffer);  // same buffer, now zeros over its whole capacity
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0');
}

// ---- The file. One profile file per suite; each case writes its own variant of it.

class MainProfileFile : public ::testing::Test {
 protected:
  // The sandbox comes first, since the save must land in its data folder. Saving once and keeping
  // the raw bytes spares each test a key derivation of its own.
  static void SetUpTestSuite() {
    sandbox_ = std::make_unique<test::SandboxDataDir>();
    profile_ = std::make_unique<MainProfile>(derived(7));
    ASSERT_TRUE(profile_save(*profile_, kPassword));
    good_ = std::make_unique<std::string>(read_raw(profile_path()));
  }
  // Static pointers would otherwise live until the program ends. The sandbox goes last, in the
  // reverse of the order of creation.
  static void TearDownTestSuite() {
    good_.reset();
    profile_.reset();
    sandbox_.reset();
  }
  // Restores the exact bytes of the first save, including its salt and nonce, whatever the test
  // before left at the path.
  void SetUp() override { write_raw(profile_path(), *good_); }

  static inline std::unique_ptr<test::SandboxDataDir> sandbox_;
  static inline std::unique_ptr<MainProfile> profile_;
  static inline std::unique_ptr<std::string> good_;
};

TEST_F(MainProfileFile, SavedFileShape) {
  const std::string& text = *good_;
  // Fatal on failure, because the lines below index into the text. Position 82 is where the
  // ciphertext starts: 32 salt digits, a colon, 48 nonce digits and a colon.
  ASSERT_GT(text.size(), 82u);
  EXPECT_EQ(text[32], ':');
  EXPECT_EQ(text[81], ':');
  EXPECT_EQ(text.find(':', 82), std::string::npos);
  const std::size_t plain = main_profile_to_json(*profile_).size();
  // Two hex digits stand for one byte: a 16-byte salt, a 24-byte nonce, and a ciphertext 16 bytes
  // longer than the plaintext for its tag. A plaintext of 100 bytes would give 82 + 232 = 314
  // characters.
  EXPECT_EQ(text.size(), 32 + 1 + 48 + 1 + 2 * (plain + 16));
  for (char c : text) EXPECT_TRUE(c == ':' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
}

TEST_F(MainProfileFile, RoundTripKeepsEveryMember) {
  // Works on a clone, because profile_ is shared with the other tests of the suite.
  MainProfile p = main_profile_clone(*profile_);
  p.eth_address = "0x1";
  p.ton_address = "EQ-ton";
  p.device_binding = ProfileDeviceBinding(false, std::string(64, 'b'), "box / /", "2026-01-31T08:05:09Z");
  ASSERT_TRUE(profile_save(p, kPassword));
  const std::string first = read_raw(profile_path());
  auto back = profile_load(kPassword);
  ASSERT_TRUE(back) << error_of(back);
  EXPECT_EQ(main_profile_to_json(*back).text(), main_profile_to_json(p).text());
  ASSERT_TRUE(back->device_binding);
  // A disabled binding must come back as present but disabled, which is not the same as having
  // none.
  EXPECT_FALSE(back->device_binding->enabled);

  // A second save of the same record gives another file (fresh salt and nonce); both open.
  ASSERT_TRUE(profile_save(p, kPassword));
  const std::string second = read_raw(profile_path());
  EXPECT_NE(first.substr(0, 32), second.substr(0, 32));
  EXPECT_NE(first.substr(33, 48), second.substr(33, 48));
  EXPECT_TRUE(profile_load(kPassword));
}

TEST_F(MainProfileFile, UpperCaseHexLoads) {
  // Saved files use lower-case digits, but the reader takes either case. Upper-casing leaves the
  // colons alone, so the fields split at the same places.
  write_raw(profile_path(), codec::to_ascii_upper(*good_));
  EXPECT_TRUE(profile_load(kPassword));
}

TEST_F(MainProfileFile, PasswordIsTakenExactly) {
  // profile_load does no trimming: one extra blank is another password.
  EXPECT_EQ(error_of(profile_load(std::string(kPassword) + " ")), "wrong password");
  EXPECT_EQ(error_of(profile_load("")), "wrong password");
  // An empty password is a password like any other here (length rules belong to the screens).
  ASSERT_TRUE(profile_save(*profile_, ""));
  EXPECT_TRUE(profile_load(""));
}

// Every failure of the load, in the order the load checks them.
TEST_F(MainProfileFile, LoadFailuresInOrder) {
  const std::string& g = *good_;
  // Cuts the good file at its fixed offsets, so a case can spoil one field and keep the other two
  // intact.
  const std::string salt = g.substr(0, 32), nonce = g.substr(33, 48), ct = g.substr(82);
  auto fields = [](std::string a, std::string b, std::string c) { return a + ":" + b + ":" + c; };
  MainProfile other = derived(9);
  // Still a well-formed record, but its Kyber public key belongs to another profile, so the load
  // can refuse it only by comparing keys.
  std::string mismatched(main_profile_to_json(*profile_).text());
  mismatched.replace(mismatched.find(profile_->kyber_pubkey_hex), profile_->kyber_pubkey_hex.size(),
                     other.kyber_pubkey_hex);
  std::string with_pq_secret(main_profile_to_json(*profile_).text());
  // Inserted right after the opening brace. The value is null, so the mere presence of the name
  // has to be enough for the refusal.
  with_pq_secret.insert(1, "\"kyber_secret_hex\":null,");
  std::string without_created(main_profile_to_json(*profile_).text());
  // The quoted name is 12 characters long. Renaming it keeps the JSON valid and turns the required
  // member into an unknown one.
  without_created.replace(without_created.find("\"created_at\""), 12, "\"created_on\"");

  struct Case {
    const char* name;
    std::string file;
    std::string error;
  };
  // Text after the second colon counts as ciphertext, which explains the trailing-data cases:
  // ":00" or a line feed adds an odd number of characters to an even-length field, and the length
  // is checked before the digits. CR LF adds two, so the length passes and the carriage return is
  // reported at the position just past the real digits. Cutting the salt to 14 digits leaves 7
  // bytes. Cutting the ciphertext to 30 digits leaves 15 bytes, one less than a tag, and that
  // reads as a wrong password, just like a changed digit.
  const std::vector<Case> cases = {
      {"empty file", "", "bad format"},
      {"two fields", salt + ":" + nonce, "bad format"},
      {"salt not hex", fields("zz" + salt.substr(2), nonce, ct), "Invalid character 'z' at position 0"},
      {"odd nonce", fields(salt, nonce + "0", ct), "Odd number of digits"},
      {"four fields", g + ":00", "Odd number of digits"},
      {"line feed at the end", g + "\n", "Odd number of digits"},
      {"CR LF at the end", g + "\r\n",
       fmt::format("Invalid character '\\r' at position {}", ct.size())},
      {"salt of 7 bytes", fields(salt.substr(0, 14), nonce, ct), "kdf: Salt is too short"},
      {"nonce of 23 bytes", fields(salt, nonce.substr(2), ct), "bad nonce length: expected 24, got 23"},
      {"changed ciphertext digit", fields(salt, nonce, (ct[0] == '0' ? "1" : "0") + ct.substr(1)),
       "wrong password"},
      {"ciphertext shorter than a tag", fields(salt, nonce, ct.substr(0, 30)), "wrong password"},
      {"post-quantum secret on disk", seal(with_pq_secret),
       "PROFILE_PQ_SECRET_ON_DISK: recreate the profile from seed"},
      {"not a record", seal("[1,2]"),
       "invalid type: integer `1`, expected a string at line 1 column 2"},
      {"record without created_at", seal(without_created), "missing field `created_at`"},
      {"keys of another profile", seal(mismatched), "PROFILE_KYBER_PUBLIC_KEY_MISMATCH"},
  };
  for (const Case& c : cases) {
    write_raw(profile_path(), c.file);
    auto loaded = profile_load(kPassword);
    ASSERT_FALSE(loaded) << c.name;
    const std::string got = loaded.error().render();
    // The full message goes on with a position that depends on the length of the record, so only
    // its start is compared.
    if (std::string_view(c.name) == "record without created_at")
      EXPECT_TRUE(got.starts_with(c.error)) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.error) << c.name;
    EXPECT_EQ(read_raw(profile_path()), c.file) << c.name << ": the load changed the file";
  }

  std::filesystem::remove(profile_path());
  auto missing = profile_load(kPassword);
  ASSERT_FALSE(missing);
  // Only the start is compared, as the rest of the message depends on the path and the system.
  EXPECT_TRUE(missing.error().render().starts_with("read profile file: lstat ")) << missing.error().render();
}

// One flipped byte in any field of the file: refused.
TEST_F(MainProfileFile, TamperedFieldsAreRefused) {
  const std::string& g = *good_;
  // salt, nonce, start, middle and tag end of the ciphertext
  for (std::size_t pos : {std::size_t{3}, std::size_t{40}, std::size_t{83}, g.size() / 2 + 41, g.size() - 1}) {
    std::string t = g;
    // The replacement is a different but valid hex digit, so decoding succeeds and the refusal has
    // to come from decryption.
    t[pos] = t[pos] == 'a' ? 'b' : 'a';
    write_raw(profile_path(), t);
    EXPECT_EQ(error_of(profile_load(kPassword)), "wrong password") << pos;
  }
}

TEST_F(MainProfileFile, LinksAndFolder) {
  const auto real = sandbox_->root() / "elsewhere.enc";
  write_raw(real, *good_);
  std::filesystem::remove(profile_path());
  std::filesystem::create_symlink(real, profile_path());
  // The existence check follows the link and finds a file, while the load refuses the same path
  // because it is a link.
  EXPECT_TRUE(profile_exists());
  auto loaded = profile_load(kPassword);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().render().starts_with("read profile file: refusing symlink path"))
      << loaded.error().render();

  std::filesystem::remove(profile_path());
  std::filesystem::create_symlink(sandbox_->root() / "nothing", profile_path());
  // A link whose target is missing counts as no profile.
  EXPECT_FALSE(profile_exists());
  std::filesystem::remove(profile_path());

  // A blank override is no override.
  test::ScopedEnv blank("ZUB_PROFILE_DIR", " \t");
  EXPECT_EQ(profile_path(), sandbox_->data_dir() / "profile" / "main_profile.enc");
  test::ScopedEnv set("ZUB_PROFILE_DIR", (sandbox_->root() / "p2").string());
  EXPECT_FALSE(profile_exists());
  // A look makes no folder: the first write makes it.
  EXPECT_FALSE(std::filesystem::exists(sandbox_->root() / "p2"));
}

}  // namespace
}  // namespace zub::profile
