/*
 * Checks how a main profile is derived from a recovery key and what is then built on it: purpose
 * keys, the check of the stored public keys, hybrid signatures and the profile file. Derivation is
 * deterministic, so the tests call it repeatedly with fixed secrets and compare the results with
 * each other or with values recomputed from the primitives. Signing runs the public key check
 * first, so a profile with altered keys cannot sign. The tests at the end write to a sandboxed
 * data folder and cover saving, replacing and the backup copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "codec/base64.hpp"
#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "crypto/blake3.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/pq.hpp"
#include "crypto/x25519.hpp"
#include "fixture.hpp"
#include "platform/files.hpp"
#include "secure_fs/capped_read.hpp"
#include "wallet/zub_keys.hpp"

namespace zub::profile {
namespace {

using testing::derived;
using testing::error_of;
using testing::recovery_key_of;

TEST(ProfileKeys, DerivationIsDeterministicAndConsistent) {
  const MainProfile a = derived(7);
  const MainProfile b = derived(7);
  const MainProfile other = derived(8);
  EXPECT_EQ(a.node_id, b.node_id);
  EXPECT_EQ(a.node_privkey.text(), b.node_privkey.text());
  EXPECT_EQ(a.zub_address, b.zub_address);
  EXPECT_EQ(a.dilithium_pubkey_hex, b.dilithium_pubkey_hex);
  EXPECT_EQ(a.kyber_pubkey_hex, b.kyber_pubkey_hex);
  EXPECT_EQ(a.seed_fingerprint, b.seed_fingerprint);
  EXPECT_NE(a.zub_address, other.zub_address);
  EXPECT_NE(a.node_id, other.node_id);

  EXPECT_TRUE(testing::has_shape(a.seed_fingerprint, "PRF-" + testing::rep('^', 12)));
  EXPECT_TRUE(testing::has_shape(a.zub_address, "zubi1" + testing::rep('%', 40)));
  EXPECT_TRUE(testing::has_shape(a.created_at, "####-##-##"));
  // Hex doubles the length: 1952 bytes of ML-DSA key give 3904 digits, 1184 bytes of ML-KEM key
  // give 2368.
  EXPECT_EQ(a.dilithium_pubkey_hex.size(), 3904u);
  EXPECT_EQ(a.kyber_pubkey_hex.size(), 2368u);
  // Derivation fills in only the zub address; these four stay empty and no device is bound yet.
  EXPECT_TRUE(a.eth_address.empty() && a.trx_address.empty() && a.sol_address.empty() &&
              a.ton_address.empty());
  EXPECT_FALSE(a.device_binding.has_value());

  // The X25519 pair belongs together; the secret is stored as derived, not clamped.
  auto secret = codec::base64_decode(a.node_privkey.text());
  ASSERT_TRUE(secret);
  ASSERT_EQ(secret->size(), 32u);
  auto pub = crypto::x25519_public_key(*secret);
  ASSERT_TRUE(pub);
  EXPECT_EQ(codec::base64_encode(*pub), a.node_id);
  // 32 bytes need 11 groups of four base64 characters, padding included, hence 44.
  EXPECT_EQ(a.node_id.size(), 44u);

  // Address and fingerprint are over the signing key the profile hands out.
  auto ed = profile_root_key(a);
  ASSERT_TRUE(ed);
  auto mldsa = codec::hex_decode(a.dilithium_pubkey_hex);
  ASSERT_TRUE(mldsa);
  EXPECT_EQ(a.zub_address, wallet::zub_pq_address(ed->public_key, *mldsa));
  // Sized once and filled in place: growing a vector by insert trips a false array-bounds
  // warning of g++ 12 here.
  Bytes both(ed->public_key.size() + mldsa->size());
  // The order matters to the digest: the Ed25519 key comes first, the ML-DSA key directly after
  // it.
  std::copy(ed->public_key.begin(), ed->public_key.end(), both.begin());
  std::copy(mldsa->begin(), mldsa->end(), both.begin() + static_cast<std::ptrdiff_t>(ed->public_key.size()));
  const auto digest = crypto::blake3_hash(both);
  // The first 6 digest bytes become the 12 upper-case digits after "PRF-".
  EXPECT_EQ(a.seed_fingerprint, "PRF-" + codec::hex_encode_upper(ByteView(digest.data(), 6)));
}

TEST(ProfileKeys, RootIsTheBlake3DerivationOfTheSecret) {
  // Independent recomputation of the chain for the X25519 key from the raw secret.
  std::array<std::uint8_t, 32> secret{};
  secret.fill(7);
  std::array<std::uint8_t, 32> root{}, x{};
  // The secret is never used directly: it yields a root, and the root yields each key under its
  // own context string. Changing either string would give existing recovery keys a different
  // identity.
  crypto::blake3_derive_key("zub-profile-root-v2", secret, root);
  crypto::blake3_derive_key("zub-profile-x25519-v2", root, x);
  EXPECT_EQ(derived(7).node_privkey.text(), codec::base64_encode(x));

  // The purpose key is HKDF-SHA-256 of the root without salt.
  auto expected = crypto::hkdf_sha256_no_salt(root, as_bytes("zub-notes-v1"), 32);
  ASSERT_TRUE(expected);
  // The profile stores no root, so this call has to reach the same one from the recovery key it
  // holds.
  auto key = profile_local_key(derived(7), purpose::kNotes);
  ASSERT_TRUE(key);
  EXPECT_TRUE(equal_constant_time(key->view(), expected->view()));
}

TEST(ProfileKeys, PurposeKeysAreDistinctPerPurposeAndStable) {
  const MainProfile p = derived(7);
  const MainProfile q = derived(8);
  // The last entry is the notes purpose with a trailing blank. It must give its own key, which
  // shows that purposes are used byte for byte, without trimming.
  const std::string_view purposes[] = {purpose::kNotes,         purpose::kBurnerStore,
                                       purpose::kDeviceBinding, purpose::kCloudSettings,
                                       purpose::kStorageEncryption, purpose::kShareState,
                                       purpose::kShareRequest,  "zub-notes-v1 "};
  // A set drops duplicates, so its size equals the number of purposes only if all the keys differ.
  std::set<std::string> seen;
  for (std::string_view purpose : purposes) {
    auto k1 = profile_local_key(p, purpose);
    auto k2 = profile_local_key(p, purpose);
    auto other = profile_local_key(q, purpose);
    ASSERT_TRUE(k1 && k2 && other) << purpose;
    EXPECT_TRUE(equal_constant_time(k1->view(), k2->view())) << purpose;
    EXPECT_FALSE(equal_constant_time(k1->view(), other->view())) << purpose;
    seen.insert(codec::hex_encode(k1->view()));
  }
  EXPECT_EQ(seen.size(), std::size(purposes));
}

TEST(ProfileKeys, EmptyPurposeIsRefusedBeforeTheKeyIsDecoded) {
  MainProfile broken;
  broken.seed_phrase = SecretBytes(as_bytes("not a key"));
  // This call has both faults, an empty purpose and an unreadable key, so the message tells which
  // check runs first.
  EXPECT_EQ(error_of(profile_local_key(broken, "")), "local key domain must not be empty");
  EXPECT_EQ(error_of(profile_local_key(broken, "zub-notes-v1")), wallet::kSeedError.en);
  EXPECT_EQ(error_of(profile_root_key(broken)), wallet::kSeedError.en);
}

TEST(ProfileKeys, PublicKeyCheck) {
  const MainProfile base = derived(7);
  const MainProfile other = derived(9);
  // 2368 digits make 1184 bytes, the right length, so the key passes the size check. Each 12-bit
  // coefficient reads as 4095, above the ML-KEM modulus 3329, and only the key validation can
  // refuse it.
  std::string bad_kem(2368, 'f');  // every coefficient above the modulus
  struct Case {
    const char* name;
    std::string dilithium;
    std::string kyber;
    std::string error;
  };
  // error_of gives "<ok>" on success, so one column covers accepted and refused keys. Blanks and a
  // lower-case 0x, even repeated, are stripped before decoding. An upper-case 0X stays, and
  // decoding stops at the X in position 1. "00" is valid hex but just one byte, hence "got 1".
  const std::vector<Case> cases = {
      {"stored as derived", base.dilithium_pubkey_hex, base.kyber_pubkey_hex, "<ok>"},
      {"blanks and 0x", "  0x" + base.dilithium_pubkey_hex + "\n", "0x0x" + base.kyber_pubkey_hex,
       "<ok>"},
      {"upper-case digits", codec::to_ascii_upper(base.dilithium_pubkey_hex), base.kyber_pubkey_hex,
       "<ok>"},
      {"0X is not a prefix", "0X" + base.dilithium_pubkey_hex, base.kyber_pubkey_hex,
       "dilithium_pubkey_hex is invalid: Invalid character 'X' at position 1"},
      {"ML-DSA key missing", "", base.kyber_pubkey_hex,
       "profile requires ML-DSA public key: expected 1952 bytes, got 0"},
      {"ML-DSA key of another profile", other.dilithium_pubkey_hex, base.kyber_pubkey_hex,
       "PROFILE_PQ_PUBLIC_KEY_MISMATCH"},
      {"ML-KEM key not hex", base.dilithium_pubkey_hex, "zz",
       "kyber_pubkey_hex is invalid: Invalid character 'z' at position 0"},
      {"ML-KEM key short", base.dilithium_pubkey_hex, "00",
       "profile requires ML-KEM public key: expected 1184 bytes, got 1"},
      {"ML-KEM key not canonical", base.dilithium_pubkey_hex, bad_kem,
       "invalid ML-KEM public key: InvalidKey"},
      {"ML-KEM key of another profile", base.dilithium_pubkey_hex, other.kyber_pubkey_hex,
       "PROFILE_KYBER_PUBLIC_KEY_MISMATCH"},
      // The ML-DSA check runs first.
      {"both wrong", other.dilithium_pubkey_hex, other.kyber_pubkey_hex,
       "PROFILE_PQ_PUBLIC_KEY_MISMATCH"},
  };
  for (const Case& c : cases) {
    // Every case starts from a full copy of the base, so no change carries over into the next one.
    MainProfile p = main_profile_clone(base);
    p.dilithium_pubkey_hex = c.dilithium;
    p.kyber_pubkey_hex = c.kyber;
    EXPECT_EQ(error_of(profile_pq_key_match(p)), c.error) << c.name;
  }
}

TEST(ProfileKeys, HybridSignature) {
  MainProfile p = derived(7);
  // The blank and prefix are tolerated by the key check but not removed from the profile, so the
  // signature result carries the key in this form.
  p.dilithium_pubkey_hex = " 0x" + p.dilithium_pubkey_hex;
  const Bytes message = {'h', 'e', 'l', 'l', 'o'};
  auto a = profile_signer_check(p, message);
  auto b = profile_signer_check(p, message);
  ASSERT_TRUE(a && b) << error_of(a);
  // Ed25519 signatures are deterministic, so two runs must agree. The ML-DSA signatures are only
  // verified, not compared with each other.
  EXPECT_EQ(a->ed25519_signature, b->ed25519_signature);
  EXPECT_EQ(a->mldsa_public_key_hex, p.dilithium_pubkey_hex);  // kept as stored
  EXPECT_EQ(a->mldsa_signature_hex.size(), 2 * crypto::kMldsaSignatureSize);
  auto ed_ok = crypto::ed25519_verify(a->ed25519_public_key, message, a->ed25519_signature);
  // The outer value says that the check could run, the inner one that the signature is valid; both
  // are needed.
  EXPECT_TRUE(ed_ok && *ed_ok);
  // The key is trimmed and loses its two prefix characters here, because the profile holds it with
  // a blank and 0x.
  auto pq_ok = crypto::mldsa_verify_hex(message, a->mldsa_signature_hex,
                                        codec::trim(p.dilithium_pubkey_hex).substr(2));
  EXPECT_TRUE(pq_ok && *pq_ok);

  // A profile whose stored keys do not match cannot sign.
  p.kyber_pubkey_hex = derived(9).kyber_pubkey_hex;
  EXPECT_EQ(error_of(profile_signer_check(p, message)), "PROFILE_KYBER_PUBLIC_KEY_MISMATCH");
}

TEST(ProfileKeys, DeriveNormalisesTheTypedKey) {
  const std::string key = recovery_key_of(7);
  // Mixes upper and lower case and puts a blank and a newline inside the key as well as blanks
  // around it, all of which derivation has to remove.
  std::string typed = "  " + codec::to_ascii_upper(key.substr(0, 20)) + " \n" + key.substr(20) + " ";
  auto p = profile_derive(typed);
  ASSERT_TRUE(p) << error_of(p);
  // The profile keeps the normalised key, not the typed text, so later derivations from it start
  // from the same string.
  EXPECT_EQ(p->seed_phrase.text(), key);
  EXPECT_EQ(p->zub_address, derived(7).zub_address);

  auto bad = profile_derive("zubprf1qqqq");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), wallet::kSeedError.en);
  // A wallet key is not a profile key.
  std::array<std::uint8_t, 32> secret{};
  auto wallet_key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::wallet, secret);
  ASSERT_TRUE(wallet_key);
  EXPECT_FALSE(profile_derive(wallet_key->text()).has_value());
}

TEST(ProfileKeys, DeriveAndSaveWritesFingerprintAndProfile) {
  test::SandboxDataDir sandbox;
  auto p = profile_derive_and_save(recovery_key_of(7), "password");
  ASSERT_TRUE(p) << error_of(p);
  // The fingerprint is 16 characters long, "PRF-" and 12 digits, so it fits well within the cap of
  // 100 bytes.
  auto fp = secure_fs::read_text_capped(sandbox.data_dir() / "profile" / "profile_fp.txt", 100);
  ASSERT_TRUE(fp);
  EXPECT_EQ(*fp, p->seed_fingerprint);
  EXPECT_TRUE(profile_exists());
}

TEST(ProfileKeys, DeriveAndSaveSurvivesAnUnwritableFingerprintFile) {
  test::SandboxDataDir sandbox;
  // A folder where the fingerprint file should be: that write fails, the profile is still saved.
  std::filesystem::create_directories(sandbox.data_dir() / "profile" / "profile_fp.txt" / "x");
  // The planted folder contains a subfolder, so it is not empty and cannot simply be removed or
  // replaced by a file. The call must succeed all the same, as the fingerprint file is not
  // essential to the profile.
  auto p = profile_derive_and_save(recovery_key_of(7), "password");
  ASSERT_TRUE(p) << error_of(p);
  EXPECT_TRUE(profile_exists());
}

// A flow that may put another profile in place of the one on disk keeps a copy first, and
// writes nothing when it cannot make one.
TEST(ProfileKeys, ReplaceKeepsACopyOfTheOldProfileOrChangesNothing) {
  test::SandboxDataDir sandbox;
  auto old = profile_derive_and_save(recovery_key_of(7), "old-password");
  ASSERT_TRUE(old) << error_of(old);
  // Read before the replacement, because the backup is later compared with these bytes and the
  // original path will hold the new profile by then.
  const std::string old_file = *secure_fs::read_text_capped(profile_path(), kProfileFileCap);

  std::optional<std::filesystem::path> backup;
  auto next = profile_derive_and_replace(recovery_key_of(9), "new-password", &backup);
  ASSERT_TRUE(next) << error_of(next);
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->parent_path(), profile_path().parent_path());
  EXPECT_TRUE(testing::has_shape(backup->filename().string(), "main_profile.enc.bak-########-######"))
      << *backup;
  // Masking with all permission bits and comparing for equality means that any right for group or
  // others fails the test, not just a missing owner right.
  EXPECT_EQ(std::filesystem::status(*backup).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The copy is the old profile under the old password; the file is the new one.
  EXPECT_EQ(*secure_fs::read_text_capped(*backup, kProfileFileCap), old_file);
  // Loading with the new password shows that the file in place was sealed under it, and the
  // address that it holds the new identity.
  auto loaded = profile_load("new-password");
  ASSERT_TRUE(loaded) << error_of(loaded);
  EXPECT_EQ(loaded->zub_address, next->zub_address);
  EXPECT_NE(loaded->zub_address, old->zub_address);

  // Nothing to copy the first time: nothing is made.
  test::SandboxDataDir fresh;
  // Stays empty when no copy was made, so a caller can tell a first save from a replacement.
  std::optional<std::filesystem::path> none;
  ASSERT_TRUE(profile_derive_and_replace(recovery_key_of(7), "password", &none));
  EXPECT_FALSE(none);

  // A file the copy cannot take (over the 1 MiB cap): refused, the file is left as it was.
  test::SandboxDataDir big;
  // One byte over the cap, 1048577 in all, so the copy is refused because of its size.
  const std::string junk(kProfileFileCap + 1, 'a');
  // The path is looked up after the new sandbox is set up, so it points there. The profile folder
  // does not exist yet, and a file stream would not create it.
  std::filesystem::create_directories(profile_path().parent_path());
  // The temporary stream is closed at the end of this statement, so the junk is written out before
  // the replacement is tried.
  std::ofstream(profile_path(), std::ios::binary) << junk;
  auto refused = profile_derive_and_replace(recovery_key_of(9), "new-password");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(error_of(refused).starts_with("back up existing profile file: ")) << error_of(refused);
  // Read through a plain stream, since the capped reader would refuse this file at the profile
  // cap.
  std::ifstream in(profile_path(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
}

}  // namespace
}  // namespace zub::profile
