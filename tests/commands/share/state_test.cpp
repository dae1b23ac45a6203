/*
 * Checks how share state and access request state are kept on disk: each record is sealed under a
 * key derived from the owner's profile and stored in a JSON envelope in a file named after its
 * token. The tests save through the real functions, then read, alter or replace the file directly
 * and load it again, so that each refusal can be tied to one change. Two profiles show that a
 * record opens only for the one that saved it. Both kinds of state share the rule for which tokens
 * may become file names.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/base64.hpp"
#include "crypto/aead.hpp"
#include "profile/keys.hpp"
#include "commands/share/fixture.hpp"
#include "commands/share/state.hpp"
#include "support/env.hpp"

namespace zub::share {
namespace {

using testing::error_of;
using testing::read_file;
using testing::write_file;

// The share id and the key of 64 a's are easy to recognise, which lets a test search the saved
// file for them and show that neither is readable there.
StoredShareState share_state(const std::string& token) {
  StoredShareState s;
  s.token = token;
  s.share_id = "zub-share-0011223344556677";
  s.file_key_hex = SecretBytes(as_bytes(std::string(64, 'a')));
  s.content_seed = "zub:root";
  s.chunk_dir = "/tmp/x";
  s.created_at = 1700000000;
  return s;
}

// gtest builds a new fixture for each test, so files saved by one test do not reach the next
// through these members. The two profiles come from different fill values and therefore have
// different keys.
class ShareState : public ::testing::Test {
 protected:
  zub::test::SandboxDataDir sandbox_;
  profile::MainProfile alice_ = testing::derived(0x11);
  profile::MainProfile bob_ = testing::derived(0x12);
  // Repeats the layout the saving code uses, so a test can reach the file behind the API; a change
  // to the directory or the extension has to be made here too.
  std::filesystem::path xshare(const std::string& token) {
    return sandbox_.data_dir() / "shares" / (token + ".xshare");
  }
};

TEST_F(ShareState, SealedUnderTheProfileThatSavedIt) {
  ASSERT_TRUE(share_state_save(alice_, share_state("t1")));
  const std::string text = read_file(xshare("t1"));
  EXPECT_EQ(text.find("zub-share-0011223344556677"), std::string::npos);
  EXPECT_EQ(text.find(std::string(64, 'a')), std::string::npos);
  // Pins the start of the envelope: indented by two blanks, with version and then alg, both
  // outside the sealed part.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"alg\": \"xchacha20poly1305+mainprofile-hkdf-v1\""));
  auto back = share_state_decrypt(alice_, "t1");
  ASSERT_TRUE(back) << error_of(back);
  EXPECT_EQ(back->share_id, "zub-share-0011223344556677");
  EXPECT_EQ(back->file_key_hex.text(), std::string(64, 'a'));
  EXPECT_EQ(error_of(share_state_decrypt(bob_, "t1")), "share state decrypt failed");
  // Saving again replaces the file.
  auto other = share_state("t1");
  other.share_id = "zub-share-ffffffffffffffff";
  ASSERT_TRUE(share_state_save(alice_, other));
  EXPECT_EQ(share_state_decrypt(alice_, "t1")->share_id, "zub-share-ffffffffffffffff");
  // A copy under another token's name opens as that token's state.
  std::filesystem::copy_file(xshare("t1"), xshare("t2"));
  // Nothing in the envelope ties it to its file name, so the token a caller asks for is no proof
  // of which share the state describes. A token without a file is an error here, unlike for
  // request state, where it means no record.
  EXPECT_TRUE(share_state_decrypt(alice_, "t2").has_value());
  EXPECT_TRUE(error_of(share_state_decrypt(alice_, "t3")).starts_with("lstat "));
}

TEST_F(ShareState, EnvelopeChecks) {
  ASSERT_TRUE(share_state_save(alice_, share_state("t")));
  const auto good = nlohmann::json::parse(read_file(xshare("t")));
  // Each case alters one member of a good envelope. The alg text is not consulted, so another
  // value still opens. The nonce is base64url without padding, which makes an added "=" a decoding
  // error, whereas 12 bytes decode well and fail the check for 24.
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
    std::string error;  // "<ok>", the text, or its start ending in "..."
  } cases[] = {
      {"version 2", [](nlohmann::json& d) { d["version"] = 2; }, "unsupported share state version"},
      {"another alg", [](nlohmann::json& d) { d["alg"] = "something-else"; }, "<ok>"},
      {"padded nonce", [](nlohmann::json& d) { d["nonce_b64"] = d["nonce_b64"].get<std::string>() + "="; },
       "bad share state nonce: ..."},
      {"short nonce", [](nlohmann::json& d) { d["nonce_b64"] = codec::base64url_encode(Bytes(12, 1)); },
       "bad share state nonce length"},
      {"altered ciphertext",
       [](nlohmann::json& d) {
         // Swaps one base64 letter for another that is surely different, so the text still decodes
         // but its third byte changes; the authentication tag then has to catch it.
         std::string c = d["ciphertext_b64"].get<std::string>();
         c[3] = c[3] == 'A' ? 'B' : 'A';
         d["ciphertext_b64"] = c;
       },
       "share state decrypt failed"},
      {"no ciphertext", [](nlohmann::json& d) { d.erase("ciphertext_b64"); }, "missing field `ciphertext_b64`..."},
  };
  for (const auto& c : cases) {
    // Starts from the untouched envelope for each case, so changes do not add up. The dump sorts
    // the members, which shows that the reader does not need the order the writer uses.
    auto doc = good;
    c.change(doc);
    write_file(xshare("t"), doc.dump(2));
    const std::string got = error_of(share_state_decrypt(alice_, "t"));
    if (c.error.ends_with("..."))
      EXPECT_TRUE(got.starts_with(c.error.substr(0, c.error.size() - 3))) << c.what << ": " << got;
    else
      EXPECT_EQ(got, c.error) << c.what;
  }
}

// A record sealed by hand, to see what the reader makes of its plaintext.
void seal_plain(const profile::MainProfile& p, const std::filesystem::path& path, const std::string& plain) {
  // The purpose must be the one the request reader derives its key with; under another, the tests
  // below would see a decrypt failure and never reach the plaintext.
  auto key = profile::profile_local_key(p, profile::purpose::kShareRequest);
  ASSERT_TRUE(key);
  Bytes nonce(24, 9);
  auto sealed = crypto::xchacha20poly1305_seal(key->view(), nonce, {}, as_bytes(plain));
  nlohmann::json doc = {{"version", 1}, {"alg", "x"}, {"nonce_b64", codec::base64url_encode(nonce)},
                        {"ciphertext_b64", codec::base64url_encode(*sealed)}};
  write_file(path, doc.dump());
}

TEST_F(ShareState, RequestStateRecords) {
  // The result has two layers: the outer one carries an error, the inner one says whether a record
  // exists. A missing file is a success with nothing inside, so callers have to look at both.
  EXPECT_FALSE(share_request_state_load(alice_, "r")->has_value()) << "no file: no record";
  StoredAccessRequestState s;
  s.token = "r";
  s.receiver_zub_address = "zub-local-receiver";
  s.receiver_ephemeral_secret_hex = SecretBytes(as_bytes(std::string(64, 'b')));
  s.receiver_ephemeral_pubkey_b58 = "pub";
  s.output_dir = ".";
  s.created_at = 5;
  ASSERT_TRUE(share_request_state_save(alice_, s));
  auto back = share_request_state_load(alice_, "r");
  ASSERT_TRUE(back && back->has_value()) << error_of(back);
  EXPECT_EQ((*back)->receiver_ephemeral_pubkey_b58, "pub");
  EXPECT_EQ(error_of(share_request_state_load(bob_, "r")), "share request state decrypt failed");

  const auto path = sandbox_.data_dir() / "share_requests" / "r.xreq";
  // A complete record except for created_at, so the error names that member and shows that
  // decryption itself succeeded.
  const std::string plain =
      R"({"version":1,"token":"r","receiver_zub_address":"a","receiver_ephemeral_secret_hex":"00",)"
      R"("receiver_ephemeral_pubkey_b58":"p","output_dir":"."})";
  seal_plain(alice_, path, plain);
  EXPECT_TRUE(error_of(share_request_state_load(alice_, "r")).starts_with("missing field `created_at`"));
  // Cuts off the closing brace to append the missing member and an unknown one; the unknown member
  // is ignored.
  seal_plain(alice_, path, plain.substr(0, plain.size() - 1) + R"(,"created_at":1,"extra":true})");
  EXPECT_TRUE(share_request_state_load(alice_, "r").has_value());

  // The size cap: exactly 1 MiB is read (and then fails as JSON), one byte more is refused.
  write_file(path, std::string(1048576, ' '));
  EXPECT_FALSE(error_of(share_request_state_load(alice_, "r")).starts_with("file too large"));
  write_file(path, std::string(1048577, ' '));
  EXPECT_TRUE(error_of(share_request_state_load(alice_, "r")).starts_with("file too large: 1048577 > 1048576"));
}

TEST_F(ShareState, TokensBecomeFileNamesOnlyWhenPlain) {
  // Covers path separators, the dot names, an empty token, blanks, control characters, a colon and
  // CON, a reserved device name on Windows. The same message from saving and from both loaders
  // shows that the token is judged before a file is looked for.
  for (std::string token : {"../x", "a/b", "..", ".", "", " t", "CON", "a:b", "t\n"}) {
    auto s = share_state(token);
    EXPECT_TRUE(error_of(share_state_save(alice_, s)).starts_with("share token '")) << token;
    EXPECT_TRUE(error_of(share_state_decrypt(alice_, token)).starts_with("share token '")) << token;
    EXPECT_TRUE(error_of(share_request_state_load(alice_, token)).starts_with("share token '")) << token;
  }
  // Where "../x" would have landed had it been joined to the shares directory.
  EXPECT_FALSE(std::filesystem::exists(sandbox_.data_dir() / "x.xshare"));
  EXPECT_TRUE(share_state_save(alice_, share_state("0123456789abcdef")).has_value());
}

}  // namespace
}  // namespace zub::share
