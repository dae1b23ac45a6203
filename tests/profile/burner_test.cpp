/*
 * Exercises the burner identity from generation and naming to its sealed file on disk and the
 * recovery when that file cannot be used. The store tests share a fixture with a sandboxed data
 * folder and one main profile: a store is built for a node and slot, then opened, and the text
 * handed to the callback is collected for comparison. The recovery tests leave an unusable file at
 * the store's path, open it, and check the returned profile, the shown text and the files left
 * behind. A store's key depends on the main profile, its path on node and slot.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "codec/base64.hpp"
#include "crypto/x25519.hpp"
#include "fixture.hpp"
#include "platform/host.hpp"
#include "profile/burner.hpp"
#include "profile/envelope.hpp"
#include "secure_fs/capped_read.hpp"

namespace zub::profile {
namespace {

using testing::derived;
using testing::error_of;
using testing::read_raw;
using testing::write_raw;

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory order is unspecified. Sorting puts the live file at index 0 and its archive, the
  // same name plus a suffix, at index 1, which the tests below rely on.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BurnerIdentity, NameAndBadgeFollowTheCode) {
  EXPECT_EQ(burner_name_and_badge("HX-abc123"), std::make_pair(std::string("Green-6"), std::string("\U0001F7E2")));
  // Letter case and surrounding blanks, a tab included, must not change the name or the badge.
  EXPECT_EQ(burner_name_and_badge("HX-ABC123"), burner_name_and_badge("hx-abc123"));
  EXPECT_EQ(burner_name_and_badge(" HX-abc123\t"), burner_name_and_badge("HX-abc123"));
  const auto colours = burner_colours();
  ASSERT_EQ(colours.size(), 15u);
  EXPECT_EQ(colours[9].word, "Violet");
  // Two colour words may share a badge, so the badge alone does not tell which word a name uses.
  EXPECT_EQ(colours[9].badge, colours[3].badge);
}

TEST(BurnerIdentity, GeneratedRecords) {
  // Each round generates a new record, so a fault that depends on the drawn values gets twenty
  // chances to show.
  for (int i = 0; i < 20; ++i) {
    auto p = anon_identity_generate();
    ASSERT_TRUE(p);
    EXPECT_TRUE(testing::has_shape(p->hx_key, "HX-******")) << p->hx_key;
    auto priv = codec::base64_decode(p->identity_private_key.text());
    auto pub = codec::base64_decode(p->identity_public_key);
    ASSERT_TRUE(priv && pub);
    ASSERT_EQ(priv->size(), 32u);
    EXPECT_EQ(codec::base64_encode(*crypto::x25519_public_key(*priv)), p->identity_public_key);
    // The stored name and badge must be the ones the code yields, so they can be recomputed from
    // hx_key alone.
    EXPECT_EQ(burner_name_and_badge(p->hx_key), std::make_pair(p->anon_name, p->badge));
  }
}

class BurnerStore : public ::testing::Test {
 protected:
  BurnerStore() : main_(derived(7)) {}
  BurnerProfileStore open_store(const MainProfile& main, std::string_view slot = "default") {
    auto store = burner_profile_store("node1", slot, main);
    EXPECT_TRUE(store) << error_of(store);
    return std::move(*store);
  }
  std::filesystem::path folder() const { return sandbox_.data_dir() / "profiles"; }
  // Opens and records what was shown.
  Result<Profile> open(const BurnerProfileStore& store) {
    // Cleared on each open, so a check sees only the text of the latest one. The callback appends,
    // which keeps the text whole if it runs more than once.
    shown_.clear();
    return burner_profile_open(store, true, [this](const std::string& lines) { shown_ += lines; });
  }

  // Declared before the other members, so the sandbox exists when the profile is derived and
  // outlives it on teardown.
  test::SandboxDataDir sandbox_;
  MainProfile main_;
  std::string shown_;
};

TEST_F(BurnerStore, FirstOpenCreatesASealedFileThatReopensUnchanged) {
  const auto store = open_store(main_);
  EXPECT_EQ(store.path, folder() / "node1_profile_default.json");
  auto first = open(store);
  ASSERT_TRUE(first) << error_of(first);
  EXPECT_EQ(shown_, "");
  const std::string file = read_raw(store.path);
  auto doc = envelope_parse<EnvelopeKind::burner_profile>(file);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->alg, "xchacha20poly1305+mainprofile-hkdf-v1");
  // 17 characters of cipher name plus 20 of "+mainprofile-hkdf-v1" make 37.
  EXPECT_EQ(doc->alg.size(), 37u);

  // A second store is built from the main profile, so reopening depends on the file and a newly
  // derived key, not on anything kept in the first store.
  auto again = open(open_store(main_));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->hx_key, first->hx_key);
  EXPECT_EQ(again->anon_name, first->anon_name);
  EXPECT_EQ(again->badge, first->badge);
  EXPECT_EQ(again->identity_private_key.text(), first->identity_private_key.text());
  EXPECT_EQ(read_raw(store.path), file);  // a good file is not rewritten
  EXPECT_EQ(folder_names(folder()).size(), 1u);
}

TEST_F(BurnerStore, AnotherMainProfileArchivesAndReplacesSilently) {
  auto first = open(open_store(main_));
  ASSERT_TRUE(first);
  const MainProfile other = derived(9);
  const auto store = open_store(other);
  // Load reports the mismatch as an error; open, called next on the same store, succeeds by
  // archiving the file and generating a new identity.
  auto load = burner_profile_load(store);
  EXPECT_EQ(error_of(load), "wrong main profile for burner profile");
  auto replaced = open(store);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(shown_, "");
  EXPECT_NE(replaced->hx_key, first->hx_key);
  const auto names = folder_names(folder());
  ASSERT_EQ(names.size(), 2u);
  // The process id enters the pattern as plain digits, which has_shape compares literally, while
  // each '#' accepts any digit.
  EXPECT_TRUE(testing::has_shape(names[1], fmt::format("node1_profile_default.json.quarantine-{}-{}",
                                                      testing::rep('#', 14), platform::process_id())))
      << names[1];
}

TEST_F(BurnerStore, DebugSwitchShowsTheReasonAndTheArchive) {
  ASSERT_TRUE(open(open_store(main_)));
  // The blanks and the capital letter check that the value is trimmed and compared without regard
  // to case.
  test::ScopedEnv debug("ZUB_CLI_DEBUG_BURNER_PROFILE", " Yes ");
  ASSERT_TRUE(open(open_store(derived(9))));
  const auto names = folder_names(folder());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(shown_,
            "\x1b[38;2;220;190;120mMessenger burner profile was refreshed for the current main profile.\x1b[0m\n"
            "\x1b[38;2;96;96;96mReason: wrong main profile for burner profile\x1b[0m\n"
            "\x1b[38;2;96;96;96mOld burner archived: " + (folder() / names[1]).string() + "\x1b[0m\n");
}

TEST_F(BurnerStore, DamagedFilesAreQuarantined) {
  const auto store = open_store(main_);
  auto good = open(store);
  ASSERT_TRUE(good);
  const std::string sealed_text = read_raw(store.path);
  auto doc = *envelope_parse<EnvelopeKind::burner_profile>(sealed_text);
  // Changes a copy of the good record, so each variant differs from it in one field only.
  auto variant = [&](auto change) {
    auto d = doc;
    change(d);
    return json::write_pretty(d);
  };
  // A sealed plaintext without `badge`.
  std::string without_badge;
  {
    // Sealed under the store's own key, so decryption succeeds and the missing field is what makes
    // the load fail.
    auto envelope = envelope_seal<EnvelopeKind::burner_profile>(
        store.key.view(), as_bytes(R"({"hx_key":"HX-******","anon_name":"Red-1","identity_public_key":"a","identity_private_key":"b"})"));
    without_badge = *envelope;
  }
  struct Case {
    const char* name;
    std::string file;
    bool silent;
    std::string reason;
  };
  // Content that is not recognised as a current envelope is replaced silently; a recognised
  // envelope with a bad nonce or plaintext, or an oversized file, has its reason shown. The last
  // case is one byte over the cap: 1048576 + 1 = 1048577.
  const std::vector<Case> cases = {
      {"version 2", variant([](auto& d) { d.version = 2; }), true, ""},
      {"short alg", variant([](auto& d) { d.alg = "xchacha20poly1305"; }), true, ""},
      {"empty file", "", true, ""},
      {"random text", "this is not json", true, ""},
      {"23-byte nonce", variant([](auto& d) {
         // Cuts the 24-byte nonce to 23 and encodes it again, so it decodes cleanly and only the
         // length check can refuse it.
         d.nonce_b64 = codec::base64url_encode(ByteView(*codec::base64url_decode(d.nonce_b64)).first(23));
       }), false,
       "Reason: bad burner profile nonce length"},
      {"padded nonce", variant([](auto& d) { d.nonce_b64 += "="; }), false,
       "Reason: bad burner profile nonce: Invalid padding"},
      {"plaintext without badge", without_badge, false, "Reason: missing field `badge`"},
      {"over 1 MiB", std::string(1048577, ' '), false, "Reason: file too large: 1048577 > 1048576"},
  };
  for (const Case& c : cases) {
    // Without this clearing, the archive of the previous case would still be there and the count
    // of two files below would fail.
    for (const auto& name : folder_names(folder())) std::filesystem::remove(folder() / name);
    write_raw(store.path, c.file);
    auto opened = open(store);
    ASSERT_TRUE(opened) << c.name << ": " << error_of(opened);
    if (c.silent) {
      EXPECT_EQ(shown_, "") << c.name;
    } else {
      EXPECT_NE(shown_.find("Messenger burner profile was refreshed"), std::string::npos) << c.name;
      EXPECT_NE(shown_.find(c.reason), std::string::npos) << c.name << ": " << shown_;
      // The archive path is shown only with the debug switch, even when the reason is shown
      // without it.
      EXPECT_EQ(shown_.find("Old burner archived"), std::string::npos) << c.name;
    }
    const auto names = folder_names(folder());
    ASSERT_EQ(names.size(), 2u) << c.name;
    // read_raw accepts up to 4 MiB (1 << 22), so the archive of the oversized case can be read
    // back too.
    EXPECT_EQ(read_raw(folder() / names[1]), c.file) << c.name << ": the archive keeps the bytes";
    // Uses load, not open, because open would repair a bad file and hide the failure.
    EXPECT_TRUE(burner_profile_load(store).has_value()) << c.name << ": a new sealed file is in place";
  }
}

TEST_F(BurnerStore, LegacyPlainRecordIsResealed) {
  const auto store = open_store(main_);
  // The badge "x" is not what the code would yield and the keys are not real ones, so finding them
  // later proves the record was carried over, not regenerated.
  write_raw(store.path, R"({"hx_key":"HX-abc123","anon_name":"Green-6","badge":"x","identity_public_key":"pub","identity_private_key":"priv"})");
  auto p = open(store);
  ASSERT_TRUE(p) << error_of(p);
  EXPECT_EQ(p->hx_key, "HX-abc123");
  EXPECT_EQ(p->identity_private_key.text(), "priv");
  EXPECT_EQ(shown_, "");
  EXPECT_TRUE(envelope_parse<EnvelopeKind::burner_profile>(read_raw(store.path)).has_value());
  auto again = burner_profile_load(store);
  // Success of the load and presence of a record are separate, so both are checked before the
  // double dereference.
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->badge, "x");
}

TEST_F(BurnerStore, FormatErrorText) {
  const auto store = open_store(main_);
  // An array is read as the fields in order, so the 1 stands where the string hx_key belongs; the
  // bracket is column 1, the number column 2.
  write_raw(store.path, "[1]");
  EXPECT_EQ(error_of(burner_profile_load(store)),
            "bad burner profile format: invalid type: integer `1`, expected a string at line 1 column 2");
}

TEST_F(BurnerStore, SlotAndNodeMustBePlainNames) {
  // Node and slot become part of a file name, so a separator, a blank or an empty name is refused
  // before a path is built from it.
  for (std::string_view slot : {"../x", "a/b", "", "slot name", "x\\y"}) {
    auto store = burner_profile_store("node1", slot, main_);
    EXPECT_FALSE(store) << slot;
  }
  EXPECT_EQ(error_of(burner_profile_store("node1", "../x", main_)),
            "invalid profile slot \"../x\": only letters, digits, '.', '_' and '-' are allowed");
  EXPECT_FALSE(burner_profile_store("../n", "default", main_));
  EXPECT_TRUE(burner_profile_store("node-7.a_b", "Slot-2.x_y", main_));
}

TEST_F(BurnerStore, QuarantineNames) {
  std::filesystem::create_directories(folder());
  // A missing file is not an error: the outer result succeeds and the optional inside it is empty.
  EXPECT_FALSE(*burner_profile_quarantine(folder() / "missing.json"));
  // The byte 0xff is not valid UTF-8, so the archive takes the fallback name burner_profile.json
  // instead of the original one.
  const auto odd = folder() / std::string("bad\xff.json");
  write_raw(odd, "x");
  auto moved = burner_profile_quarantine(odd);
  ASSERT_TRUE(moved && *moved);
  EXPECT_TRUE((*moved)->filename().string().starts_with("burner_profile.json.quarantine-"));
  EXPECT_EQ(read_raw(**moved), "x");
  EXPECT_EQ(std::filesystem::status(**moved).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);
}

}  // namespace
}  // namespace zub::profile
