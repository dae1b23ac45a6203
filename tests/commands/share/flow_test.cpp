// The share commands against a fake subspace service: two data folders with a profile each (the
// sender and the receiver), the whole road of a share, and every fault switch of the service.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "codec/base58.hpp"
#include "crypto/x25519.hpp"
#include "commands/share/commands.hpp"
#include "commands/share/fixture.hpp"
#include "commands/share/key_wrap.hpp"
#include "commands/share/state.hpp"
#include "support/env.hpp"
#include "support/fake_subspace.hpp"
#include "support/http_server.hpp"
#include "support/ports.hpp"
#include "support/small_volume.hpp"

namespace zub::share {
namespace {

using testing::error_of;
using testing::pattern_bytes;
using testing::read_file;
using testing::write_file;
using zub::test::FakeSubspace;
using Endpoint = FakeSubspace::Endpoint;
using Fault = FakeSubspace::Fault;

struct Side {
  zub::test::TempDir root;
  std::filesystem::path data = root / "data";
  std::string password;
  int prompts = 0;

  PasswordPrompt prompt() {
    return [this](std::string_view text) -> Result<SecretBytes> {
      EXPECT_EQ(text, "CLI profile password: ");
      ++prompts;
      return SecretBytes(as_bytes(password));
    };
  }
  // Runs `f` with this side's data folder.
  template <class F>
  auto as(F f) {
    zub::test::ScopedEnv env("ZUB_DATA_DIR", data.string());
    zub::test::ScopedEnv no_dir("ZUB_PROFILE_DIR", std::nullopt);
    return f();
  }
};

void make_profile(Side& side, std::uint8_t fill, std::string password) {
  side.password = std::move(password);
  side.as([&] {
    auto saved = profile::profile_derive_and_save(testing::recovery_key_of(fill), side.password);
    ASSERT_TRUE(saved) << error_of(saved);
  });
}

std::string line_value(const std::string& text, const std::string& label) {
  std::smatch m;
  std::regex re(label + R"(\s+(\S+))");
  return std::regex_search(text, m, re) ? m[1].str() : "";
}

// `got` is `want`, or begins with it when `want` ends in "...".
void expect_error(const std::string& got, const std::string& want, const char* what) {
  if (want.ends_with("..."))
    EXPECT_TRUE(got.starts_with(want.substr(0, want.size() - 3))) << what << ": " << got;
  else
    EXPECT_EQ(got, want) << what;
}

class ShareFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sender_ = new Side();
    receiver_ = new Side();
    make_profile(*sender_, 0x31, "sender pass");
    make_profile(*receiver_, 0x32, "receiver pass");
  }
  static void TearDownTestSuite() {
    delete sender_;
    delete receiver_;
  }

  std::vector<std::string> with_node(std::vector<std::string> words) const {
    words.push_back("--node");
    words.push_back(node_.base_url());
    return words;
  }
  // `share create` with `words` (the node's added), as the sender: its result.
  Result<ShareCreated> sender_creates(std::vector<std::string> words, bool json = false) const {
    return sender_->as([&] { return share_create_command(with_node(std::move(words)), json, sender_->prompt()); });
  }
  // `share create` of a folder holding `files`; the token.
  std::string create(const std::vector<std::pair<std::string, std::string>>& files) {
    return create_as(*sender_, vault_, files);
  }
  std::string create_as(Side& who, const std::filesystem::path& vault,
                        const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) write_file(vault / name, bytes);
    auto out = who.as([&] {
      return share_create_command(with_node({"--vault", vault.string()}), false, who.prompt());
    });
    EXPECT_TRUE(out) << error_of(out);
    return out ? line_value(out->text, "Token:") : "";
  }
  Result<nlohmann::json> get(const std::string& token, const std::filesystem::path& out) {
    return receiver_->as([&] {
      return get_invite_command(token, with_node({"zub-invite:" + token, "--out", out.string()}),
                                receiver_->prompt());
    });
  }
  Result<nlohmann::json> grant(const std::string& token, const std::string& to,
                               const std::string& pub, Side* who = nullptr) {
    Side& granter = who ? *who : *sender_;
    return granter.as([&] {
      return share_grant_command(with_node({token, "--to", to, "--receiver-pub", pub}),
                                 granter.prompt());
    });
  }

  static Side* sender_;
  static Side* receiver_;
  FakeSubspace node_;
  zub::test::TempDir work_;
  std::filesystem::path vault_ = work_ / "vault";
};
Side* ShareFlow::sender_ = nullptr;
Side* ShareFlow::receiver_ = nullptr;

TEST_F(ShareFlow, CreateGetGrantGetGivesIdenticalFiles) {
  const std::string big = pattern_bytes(600000);
  const std::string token = create({{"notes.txt", "hello receiver"}, {"sub/big.bin", big}});
  ASSERT_EQ(token.size(), 16u);
  auto created = node_.create_request(token);
  ASSERT_TRUE(created);
  EXPECT_EQ((*created)["receipt_id"], "zub-cli-local-create");
  EXPECT_EQ((*created)["preview_mode"], "PublicNames");
  EXPECT_EQ((*created)["ttl_secs"], 86400);
  EXPECT_EQ((*created)["manifest_signature"], "");
  EXPECT_EQ((*created)["total_size"], 14 + 600000);
  EXPECT_EQ((*created)["transport_manifest"]["chunks"].size(), 1u + 3u);
  EXPECT_EQ(node_.chunk_count(), 4u);
  const std::string share_id = (*created)["share_id"].get<std::string>();
  EXPECT_TRUE(std::regex_match(share_id, std::regex("zub-share-[0-9a-f]{16}")));
  EXPECT_TRUE(std::filesystem::exists(sender_->data / "shares" / (token + ".xshare")));
  EXPECT_TRUE(std::filesystem::exists(sender_->data / "share_chunks" / share_id / "share_transport.json"));

  const auto out = work_ / "received";
  auto first = get(token, out);
  ASSERT_TRUE(first) << error_of(first);
  EXPECT_EQ((*first)["status"], "access_requested");
  EXPECT_EQ((*first)["request"]["status"], "pending");
  const std::string pub = (*first)["receiver_ephemeral_pubkey_b58"].get<std::string>();
  const auto xreq = receiver_->data / "share_requests" / (token + ".xreq");
  const std::string xreq_bytes = read_file(xreq);
  ASSERT_FALSE(xreq_bytes.empty());
  EXPECT_EQ(xreq_bytes.find(pub), std::string::npos) << "the request state is sealed";

  auto second = get(token, out);
  ASSERT_TRUE(second) << error_of(second);
  EXPECT_EQ((*second)["receiver_ephemeral_pubkey_b58"], pub);
  EXPECT_EQ(read_file(xreq), xreq_bytes);
  auto requests = node_.access_requests(token);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["receiver_zub_address"], "zub-local-receiver");
  EXPECT_EQ(requests[1]["share_id"], share_id);
  EXPECT_FALSE(requests[1]["request_dilithium_signature_hex"].get<std::string>().empty());

  auto granted = grant(token, "zub-local-receiver", pub);
  ASSERT_TRUE(granted) << error_of(granted);
  EXPECT_EQ((*granted)["ok"], true);

  auto done = get(token, out);
  ASSERT_TRUE(done) << error_of(done);
  EXPECT_EQ((*done)["status"], "downloaded");
  EXPECT_EQ((*done)["share_id"], share_id);
  EXPECT_EQ((*done)["granted_by"], testing::derived(0x31).zub_address);
  EXPECT_EQ((*done)["files"], nlohmann::json::array({(out / "notes.txt").string(), (out / "big.bin").string()}));
  EXPECT_EQ(read_file(out / "notes.txt"), "hello receiver");
  EXPECT_EQ(read_file(out / "big.bin"), big);

  // A repeated download never replaces what is there.
  EXPECT_EQ(error_of(get(token, out)), "output file already exists: '" + (out / "notes.txt").string() + "'");

  sender_->as([&] {
    auto shown = share_requests_command(with_node({token}));
    ASSERT_TRUE(shown) << error_of(shown);
    EXPECT_EQ((*shown)["ok"], true);
    EXPECT_EQ((*shown)["manifest"]["share_id"], share_id);
    auto revoked = share_revoke_command(with_node({token}));
    ASSERT_TRUE(revoked) << error_of(revoked);
    EXPECT_EQ((*revoked)["revoked"], true);
  });
  EXPECT_EQ(error_of(get(token, work_ / "again")), "share expired or revoked");
}

// In front of the service, a server that answers each request with the service's reply over a
// kept-alive connection and adds bytes that are no reply after the first chunk's body: the next
// chunk is fetched on a new connection, never read from what the first left behind.
TEST_F(ShareFlow, AChunkReplyThatRunsPastItsLengthLeavesTheNextChunkWhole) {
  const std::string big = pattern_bytes(600000);
  const std::string token = create({{"big.bin", big}});
  const auto out = work_ / "received";
  auto asked = get(token, out);
  ASSERT_TRUE(asked) << error_of(asked);
  ASSERT_TRUE(grant(token, "zub-local-receiver",
                    (*asked)["receiver_ephemeral_pubkey_b58"].get<std::string>()));

  httplib::Client service("127.0.0.1", node_.server().port());
  int chunks = 0;
  zub::test::RawHttpServer front([&](const std::string& request) {
    const std::size_t target_at = request.find(' ') + 1;
    const std::string target = request.substr(target_at, request.find(' ', target_at) - target_at);
    const std::string body = request.substr(request.find("\r\n\r\n") + 4);
    auto reply = request.starts_with("GET ")
                     ? service.Get(target)
                     : service.Post(target, body, "application/json");
    if (!reply) return std::string("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    std::string raw = "HTTP/1.1 " + std::to_string(reply->status) + " X\r\nContent-Type: " +
                      reply->get_header_value("Content-Type") +
                      "\r\nContent-Length: " + std::to_string(reply->body.size()) + "\r\n\r\n" +
                      reply->body;
    if (target.starts_with("/subspace/chunk/") && ++chunks == 1) raw += "surplus\r\n\r\n";
    return raw;
  });
  front.keep_connections_open();
  auto done = receiver_->as([&] {
    return get_invite_command(token, {"zub-invite:" + token, "--out", out.string(), "--node", front.url()},
                              receiver_->prompt());
  });
  ASSERT_TRUE(done) << error_of(done);
  EXPECT_EQ((*done)["status"], "downloaded");
  EXPECT_EQ(read_file(out / "big.bin"), big);
  EXPECT_GE(chunks, 3);
  const auto connections = front.request_connections();
  EXPECT_EQ(std::set<std::size_t>(connections.begin(), connections.end()).size(), 2u);
}

// A real full disk half way through the second file: no file of the share stays (neither torn
// under its name nor whole), nor the folder the run made for them, and once there is room the same
// command fills the same folder.
TEST_F(ShareFlow, AFullOutputFolderKeepsNothingAndTheRetryWorks) {
  zub::test::SmallVolume volume(128 * 1024);
  if (!volume.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
  const std::string small = pattern_bytes(20000, 3);
  const std::string big = pattern_bytes(150000, 4);
  const std::string token = create({{"a1.txt", small}, {"a2.txt", big}});
  const auto out = volume.path() / "out";
  auto first = get(token, out);
  ASSERT_TRUE(first) << error_of(first);
  ASSERT_TRUE(grant(token, "zub-local-receiver", (*first)["receiver_ephemeral_pubkey_b58"].get<std::string>()));

  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(out)) found.push_back(entry.path().filename());
    return found;
  };
  const std::string error = error_of(get(token, out));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(out)) << "the folder this run made goes with the share's files";

  ASSERT_TRUE(volume.resize(1024 * 1024));
  auto done = get(token, out);
  ASSERT_TRUE(done) << error_of(done);
  EXPECT_EQ((*done)["status"], "downloaded");
  EXPECT_TRUE(read_file(out / "a1.txt") == small);
  EXPECT_TRUE(read_file(out / "a2.txt") == big);
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(ShareFlow, GrantSendsASignedKeyPackageForOneHour) {
  const std::string token = create({{"a.txt", "a"}});
  auto first = get(token, work_ / "out");
  ASSERT_TRUE(first) << error_of(first);
  const std::string pub = (*first)["receiver_ephemeral_pubkey_b58"].get<std::string>();
  ASSERT_TRUE(grant(token, "  zub1abc  ", pub));
  ASSERT_TRUE(grant(token, "  zub1abc  ", pub));
  auto grants = node_.grants(token);
  ASSERT_EQ(grants.size(), 2u);
  const auto& g = grants[0];
  EXPECT_EQ(g["version"], "zub-share-key-v1");
  EXPECT_EQ(g["receiver_zub_address"], "  zub1abc  ");
  EXPECT_EQ(g["receiver_ephemeral_pubkey_b58"], pub);
  EXPECT_EQ(g["grant_caps"], nlohmann::json::array({"decrypt"}));
  EXPECT_TRUE(g["expires_at"].is_number_unsigned());
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_NEAR(static_cast<double>(g["expires_at"].get<std::uint64_t>()), static_cast<double>(now + 3600), 30);
  EXPECT_TRUE(std::regex_match(g["grant_receipt_id"].get<std::string>(),
                               std::regex("zub-cli-grant-[0-9a-f]{16}")));
  EXPECT_NE(grants[0]["grant_receipt_id"], grants[1]["grant_receipt_id"]);
  EXPECT_NE(grants[0]["encrypted_file_key"], grants[1]["encrypted_file_key"]);
  // Granted for another key: the receiver refuses the package.
  auto other_pub = crypto::x25519_public_key(Bytes(32, 0x55));
  ASSERT_TRUE(other_pub);
  auto other = grant(token, "zub-local-receiver", codec::base58_encode(*other_pub));
  ASSERT_TRUE(other) << error_of(other);
  EXPECT_EQ(error_of(get(token, work_ / "out")), "key package receiver key mismatch");
}

TEST_F(ShareFlow, GetRefusesEveryFaultOfTheService) {
  const std::string token = create({{"one.txt", "first file"}, {"two.bin", pattern_bytes(300000)}});
  auto requested = get(token, work_ / "prep");
  ASSERT_TRUE(requested) << error_of(requested);
  ASSERT_TRUE(grant(token, "zub-local-receiver", (*requested)["receiver_ephemeral_pubkey_b58"].get<std::string>()));

  const std::string manifest_url = node_.base_url() + "/subspace/" + token + "/manifest";
  struct Case {
    const char* what;
    std::function<void(FakeSubspace&)> arm;
    std::string error;  // the whole text, or its start when it ends in "..."
  } cases[] = {
      {"manifest 410", [](FakeSubspace& n) { n.force_status(Endpoint::manifest, 410); },
       "share expired or revoked"},
      {"manifest 500", [](FakeSubspace& n) { n.force_status(Endpoint::manifest, 500); },
       "HTTP status server error (500 Internal Server Error) for url (" + manifest_url + ")"},
      {"manifest 404", [](FakeSubspace& n) { n.force_status(Endpoint::manifest, 404); },
       "HTTP status client error (404 Not Found) for url (" + manifest_url + ")"},
      {"manifest not JSON", [](FakeSubspace& n) { n.force_body(Endpoint::manifest, "<html>"); },
       "response body is not valid JSON: ..."},
      {"manifest without ok", [](FakeSubspace& n) { n.force_body(Endpoint::manifest, R"({"manifest":{}})"); },
       "response body is not valid JSON: missing field `ok`..."},
      {"manifest oversize",
       [](FakeSubspace& n) { n.force_body(Endpoint::manifest, std::string(2097153, ' ')); },
       "response body too large: 2097153 > 2097152"},
      {"share_id a number",
       [](FakeSubspace& n) { n.force_body(Endpoint::manifest, R"({"ok":true,"manifest":{"share_id":5}})"); },
       "share manifest missing share_id"},
      // An owner named by something that is no profile address is not "no owner named".
      {"owner null",
       [](FakeSubspace& n) {
         n.force_body(Endpoint::manifest, R"({"ok":true,"manifest":{"share_id":"s","identity_binding":null}})");
       },
       "share manifest identity_binding is not a profile address"},
      {"owner empty",
       [](FakeSubspace& n) {
         n.force_body(Endpoint::manifest, R"({"ok":true,"manifest":{"share_id":"s","identity_binding":""}})");
       },
       "share manifest identity_binding is not a profile address"},
      {"owner a number",
       [](FakeSubspace& n) {
         n.force_body(Endpoint::manifest, R"({"ok":true,"manifest":{"share_id":"s","identity_binding":5}})");
       },
       "share manifest identity_binding is not a profile address"},
      {"transport manifest null",
       [](FakeSubspace& n) {
         n.force_body(Endpoint::manifest, R"({"ok":true,"manifest":{"share_id":"s","transport_manifest":null}})");
       },
       "invalid transport_manifest: ..."},
      {"other token", [](FakeSubspace& n) { n.set_fault(Fault::manifest_other_token); },
       "transport manifest token mismatch"},
      {"request 500", [](FakeSubspace& n) { n.force_status(Endpoint::request, 500); },
       "HTTP status server error (500..."},
      {"key package 410", [](FakeSubspace& n) { n.force_status(Endpoint::key_package, 410); },
       "share expired or revoked"},
      {"key package 500", [](FakeSubspace& n) { n.force_status(Endpoint::key_package, 500); },
       "HTTP status server error (500..."},
      {"key package not ok", [](FakeSubspace& n) { n.set_fault(Fault::key_package_not_ok); },
       "share key package was refused, with no reason given"},
      // A hostile sender key is judged by its length, before a character of it is decoded.
      {"sender key of 400000 characters", [](FakeSubspace& n) { n.set_fault(Fault::key_package_long_key); },
       "bad sender X25519 pubkey length"},
      {"key package not JSON", [](FakeSubspace& n) { n.force_body(Endpoint::key_package, "nope"); },
       "response body is not valid JSON: ..."},
      {"chunk 500", [](FakeSubspace& n) { n.force_status(Endpoint::chunk, 500); },
       "HTTP status server error (500..."},
      {"chunk oversize",
       [](FakeSubspace& n) { n.force_body(Endpoint::chunk, std::string(4194305, 'x')); },
       "response body too large: 4194305 > 4194304"},
      {"chunk one byte short", [](FakeSubspace& n) { n.set_fault(Fault::chunk_short); },
       "share chunk size mismatch"},
      {"chunk altered", [](FakeSubspace& n) { n.set_fault(Fault::chunk_corrupt); },
       "downloaded share chunk hash mismatch"},
      {"chunks reordered", [](FakeSubspace& n) { n.set_fault(Fault::manifest_reordered); },
       "share ciphertext root mismatch"},
      {"chunk dropped", [](FakeSubspace& n) { n.set_fault(Fault::manifest_dropped); },
       "share ciphertext root mismatch"},
      {"file name with a path", [](FakeSubspace& n) { n.set_fault(Fault::manifest_bad_name); },
       "unsafe file name in share manifest: ..."},
  };
  int n = 0;
  for (auto& c : cases) {
    node_.clear_faults();
    c.arm(node_);
    const auto out = work_ / ("out" + std::to_string(n++));
    expect_error(error_of(get(token, out)), c.error, c.what);
    EXPECT_TRUE(!std::filesystem::exists(out) || std::filesystem::is_empty(out)) << c.what;
  }
  node_.clear_faults();
  auto good = get(token, work_ / "good");
  ASSERT_TRUE(good) << error_of(good);
  EXPECT_EQ(read_file(work_ / "good" / "one.txt"), "first file");
}

// The genuine grant `package` with `change` made to it, signed again by `signer`.
nlohmann::json signed_again(nlohmann::json package, const profile::MainProfile& signer,
                            const std::function<void(nlohmann::json&)>& change) {
  change(package);
  const std::string payload = subspace_grant_payload(
      package["share_id"].get<std::string>(), package["receiver_zub_address"].get<std::string>(),
      package["grant_caps"].get<std::vector<std::string>>(), package["expires_at"].get<std::uint64_t>());
  auto signature = share_profile_signer(signer, payload);
  EXPECT_TRUE(signature) << error_of(signature);
  package["grant_signer_pubkey_b58"] = signature->signer_pubkey_b58;
  package["grant_signature"] = signature->signature_b58;
  package["grant_dilithium_pubkey_hex"] = signature->dilithium_pubkey_hex;
  package["grant_dilithium_signature_hex"] = signature->dilithium_signature_hex;
  return package;
}

// A grant is checked before a file of the share is written: every grant a hostile service can
// hand out that is not the owner's, for this receiver, for now and for decryption is refused with
// the check it failed, though its wrapped key would open the share. The genuine one names the
// granting address.
TEST_F(ShareFlow, GetChecksTheGrantBeforeWritingAFile) {
  const std::string token = create({{"a.txt", "the sender's words"}});
  auto requested = get(token, work_ / "prep");
  ASSERT_TRUE(requested) << error_of(requested);
  ASSERT_TRUE(grant(token, "zub-local-receiver", (*requested)["receiver_ephemeral_pubkey_b58"].get<std::string>()));
  const nlohmann::json genuine = node_.grants(token).at(0);
  const profile::MainProfile owner = testing::derived(0x31);
  const profile::MainProfile stranger = testing::derived(0x33);
  const auto unchanged = [](nlohmann::json&) {};
  const auto serve = [&](const nlohmann::json& package) {
    return [this, &token, package] { node_.put_key_package(token, "zub-local-receiver", package); };
  };
  const struct {
    const char* what;
    std::function<void()> arm;
    std::string error;  // the whole text, or its start when it ends in "..."
  } cases[] = {
      {"Ed25519 signature forged", [&] { node_.set_fault(Fault::grant_ed25519_forged); },
       "grant Ed25519 signature does not verify"},
      {"ML-DSA signature forged", [&] { node_.set_fault(Fault::grant_mldsa_forged); },
       "grant ML-DSA signature does not verify"},
      {"later expiry under the old signatures",
       serve([&] {
         nlohmann::json p = genuine;
         p["expires_at"] = p["expires_at"].get<std::uint64_t>() + 86400;
         return p;
       }()),
       "grant Ed25519 signature does not verify"},
      {"signed by someone else", serve(signed_again(genuine, stranger, unchanged)),
       "grant signer is not the share's owner: the signing keys give " + stranger.zub_address},
      {"expired", serve(signed_again(genuine, owner, [](nlohmann::json& p) { p["expires_at"] = 1; })),
       "grant expired at 1 (now ..."},
      {"read only", serve(signed_again(genuine, owner, [](nlohmann::json& p) { p["grant_caps"] = {"read"}; })),
       "grant does not include the decrypt capability"},
      {"made out to another receiver",
       serve(signed_again(genuine, owner, [](nlohmann::json& p) { p["receiver_zub_address"] = "zub-someone-else"; })),
       "grant names another receiver"},
  };
  int n = 0;
  for (const auto& c : cases) {
    node_.clear_faults();
    node_.put_key_package(token, "zub-local-receiver", genuine);
    c.arm();
    const auto out = work_ / ("out" + std::to_string(n++));
    expect_error(error_of(get(token, out)), c.error, c.what);
    EXPECT_TRUE(!std::filesystem::exists(out) || std::filesystem::is_empty(out)) << c.what;
  }
  node_.clear_faults();
  node_.put_key_package(token, "zub-local-receiver", genuine);
  auto good = get(token, work_ / "good");
  ASSERT_TRUE(good) << error_of(good);
  EXPECT_EQ((*good)["status"], "downloaded");
  EXPECT_EQ((*good)["granted_by"], owner.zub_address);
  EXPECT_EQ(read_file(work_ / "good" / "a.txt"), "the sender's words");
}

// The service passes another share off under the invite, with a grant its maker wrapped for the
// receiver's key: refused when the manifest still names the invite's owner, and otherwise
// downloaded with the maker's address in `granted_by`, not the sender's.
TEST_F(ShareFlow, AnotherShareUnderTheInviteNamesItsGranter) {
  const std::string token = create({{"a.txt", "the sender's words"}});
  auto requested = get(token, work_ / "prep");
  ASSERT_TRUE(requested) << error_of(requested);
  const std::string pub = (*requested)["receiver_ephemeral_pubkey_b58"].get<std::string>();
  Side attacker;
  make_profile(attacker, 0x33, "attacker pass");
  const std::string other = create_as(attacker, work_ / "attacker_vault", {{"a.txt", "the attacker's words"}});
  ASSERT_TRUE(grant(other, "zub-local-receiver", pub, &attacker));
  const std::string attacker_address = testing::derived(0x33).zub_address;

  node_.serve_in_place_of(token, other, true);
  EXPECT_EQ(error_of(get(token, work_ / "kept_owner")),
            "grant signer is not the share's owner: the signing keys give " + attacker_address);
  EXPECT_FALSE(std::filesystem::exists(work_ / "kept_owner"));

  node_.serve_in_place_of(token, other, false);
  auto passed_off = get(token, work_ / "own_owner");
  ASSERT_TRUE(passed_off) << error_of(passed_off);
  EXPECT_EQ((*passed_off)["granted_by"], attacker_address);
  EXPECT_NE((*passed_off)["granted_by"], testing::derived(0x31).zub_address);
}

TEST_F(ShareFlow, CreateRefusesEveryFaultOfTheService) {
  write_file(vault_ / "a.txt", "abc");
  struct Case {
    const char* what;
    std::function<void(FakeSubspace&)> arm;
    std::string error;
  } cases[] = {
      {"upload names another hash", [](FakeSubspace& n) { n.set_fault(Fault::upload_wrong_hash); },
       "share chunk upload response mismatch"},
      {"upload gives another size", [](FakeSubspace& n) { n.set_fault(Fault::upload_wrong_size); },
       "share chunk upload response mismatch"},
      {"upload ok false", [](FakeSubspace& n) { n.set_fault(Fault::upload_ok_false); },
       "share chunk upload was refused, with no reason given"},
      {"upload 500", [](FakeSubspace& n) { n.force_status(Endpoint::upload, 500); },
       "HTTP status server error (500 Internal Server Error) for url (" + node_.base_url() +
           "/subspace/chunk/upload)"},
      {"create ok false", [](FakeSubspace& n) { n.set_fault(Fault::create_ok_false); },
       "share create was refused, with no reason given"},
      {"create answers another token", [](FakeSubspace& n) { n.set_fault(Fault::create_other_token); },
       "subspace create reply token differs from the token sent; the share the service took is kept..."},
      {"create not JSON", [](FakeSubspace& n) { n.force_body(Endpoint::create, "ok"); },
       "the service may hold the share though no answer said so: ..."},
      {"create 410", [](FakeSubspace& n) { n.force_status(Endpoint::create, 410); },
       "HTTP status client error (410 Gone)..."},
  };
  for (auto& c : cases) {
    node_.clear_faults();
    c.arm(node_);
    auto out = sender_creates({"--vault", vault_.string()});
    expect_error(error_of(out), c.error, c.what);
  }
}

// The names in `dir` (none when it is missing).
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    names.insert(entry.path().filename());
  return names;
}

// What a create leaves in `side`'s data folder: the share folders, the share states and the
// records of unfinished files.
struct CreateTraces {
  std::set<std::string> share_folders, states, records;
  explicit CreateTraces(const Side& side)
      : share_folders(names_in(side.data / "share_chunks")),
        states(names_in(side.data / "shares")),
        records(names_in(side.data / "unfinished")) {}
  bool operator==(const CreateTraces&) const = default;
};

// A service that answers the create with another token took the share all the same: what it holds
// under the token sent is kept, named by that token in the error, and can be revoked by it.
TEST_F(ShareFlow, AShareAnsweredWithAnotherTokenIsKeptAndNamedByTheTokenSent) {
  write_file(vault_ / "a.txt", "abc");
  node_.clear_faults();
  node_.set_fault(Fault::create_other_token);
  const std::set<std::string> before = names_in(sender_->data / "shares");
  auto out = sender_creates({"--vault", vault_.string()});
  node_.clear_faults();
  ASSERT_FALSE(out);
  std::set<std::string> kept = names_in(sender_->data / "shares");
  for (const std::string& name : before) kept.erase(name);
  ASSERT_EQ(kept.size(), 1u) << error_of(out);
  const std::string name = *kept.begin();
  ASSERT_TRUE(name.ends_with(".xshare")) << name;
  const std::string token = name.substr(0, name.size() - std::string(".xshare").size());
  EXPECT_EQ(error_of(out), "subspace create reply token differs from the token sent; the share the service "
                           "took is kept under the token sent, " + token + ": revoke it with 'zub_cli share "
                           "revoke " + token + "'");
  auto revoked = share_revoke_command(with_node({token}));
  ASSERT_TRUE(revoked) << error_of(revoked);
  EXPECT_TRUE(node_.revoked(token));
}

// A create whose request went out whole but got no answer that says what became of it (the
// connection ended before any answer, a gateway's 503, a reply that does not read) may have left
// the share with the service: its state stays under its name, with its folder of chunks, recorded
// for the next start to name, and the error says where and how to revoke it, which works where
// the service took it.
TEST_F(ShareFlow, ACreateTheServiceMayHoldKeepsItsStateUnderItsName) {
  write_file(vault_ / "a.txt", "abc");
  const std::string url = node_.base_url() + "/subspace/create";
  struct Case {
    const char* what;
    std::function<void(FakeSubspace&)> arm;
    bool taken;         // the service holds the share
    std::string cause;  // the error ends with this
  } cases[] = {
      {"answer lost", [](FakeSubspace& n) { n.set_fault(Fault::create_answer_lost); }, true,
       "error sending request for url (" + url + "): Empty reply from server"},
      {"503 once taken", [](FakeSubspace& n) { n.set_fault(Fault::create_taken_but_503); }, true,
       "HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
      {"reply not JSON", [](FakeSubspace& n) { n.force_body(Endpoint::create, "ok"); }, false,
       "response body is not valid JSON: ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    node_.clear_faults();
    c.arm(node_);
    const CreateTraces before(*sender_);
    auto out = sender_creates({"--vault", vault_.string()});
    node_.clear_faults();
    const CreateTraces after(*sender_);
    std::vector<std::string> states;
    std::ranges::set_difference(after.states, before.states, std::back_inserter(states));
    ASSERT_EQ(states.size(), 1u) << error_of(out);
    ASSERT_TRUE(states[0].ends_with(".xshare")) << states[0];
    const std::string token = states[0].substr(0, 16);
    expect_error(error_of(out),
                 "the service may hold the share though no answer said so: its token and file key are kept in " +
                     (sender_->data / "shares" / states[0]).string() +
                     "; to withdraw it from the service, run 'zub_cli share revoke " + token + "': " + c.cause,
                 c.what);
    EXPECT_EQ(after.share_folders.size(), before.share_folders.size() + 1);
    EXPECT_EQ(after.records.size(), before.records.size() + 1) << "the state's, for the next start";
    EXPECT_EQ(node_.create_request(token).has_value(), c.taken);
    if (!c.taken) continue;
    auto revoked = share_revoke_command(with_node({token}));
    ASSERT_TRUE(revoked) << error_of(revoked);
    EXPECT_TRUE(node_.revoked(token));
  }
}

// A create that fails leaves nothing of the share in the data folder: no folder of its chunks (nor
// a chunk or a temporary file in it), no state, no record; whether the node is down, the service
// refuses a chunk or the share, or the data folder fills up on the way, which it then leaves with
// the room it had.
TEST_F(ShareFlow, AFailedCreateLeavesNothingOfTheShare) {
  write_file(vault_ / "a.bin", pattern_bytes(600000, 5));  // three chunks
  zub::test::ClosedPort down;
  struct Case {
    const char* what;
    std::function<void(FakeSubspace&)> arm;
    bool node_down;
    std::string error;  // the error holds this
  } cases[] = {
      {"node down", [](FakeSubspace&) {}, true, "/subspace/chunk/upload"},
      {"upload 500", [](FakeSubspace& n) { n.force_status(Endpoint::upload, 500); }, false,
       "HTTP status server error (500 Internal Server Error)"},
      {"create ok false", [](FakeSubspace& n) { n.set_fault(Fault::create_ok_false); }, false,
       "share create was refused, with no reason given"},
      {"create 410", [](FakeSubspace& n) { n.force_status(Endpoint::create, 410); }, false,
       "HTTP status client error (410 Gone)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    node_.clear_faults();
    c.arm(node_);
    const CreateTraces before(*sender_);
    auto out = sender_->as([&] {
      return share_create_command(
          {"--vault", vault_.string(), "--node", c.node_down ? down.url() : node_.base_url()},
          false, sender_->prompt());
    });
    EXPECT_NE(error_of(out).find(c.error), std::string::npos) << error_of(out);
    EXPECT_TRUE(CreateTraces(*sender_) == before)
        << ::testing::PrintToString(names_in(sender_->data / "share_chunks"));
  }
  node_.clear_faults();

  zub::test::SmallVolume volume(1u << 20);
  if (!volume.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
  Side full;
  full.data = volume.path() / "data";
  make_profile(full, 0x33, "full pass");
  write_file(vault_ / "b.bin", pattern_bytes(3u << 20, 6));  // more than the volume holds
  const auto free_bytes = [&] { return std::filesystem::space(volume.path()).available; };
  const std::uintmax_t room = free_bytes();
  const CreateTraces before(full);
  auto out = full.as([&] {
    return share_create_command(with_node({"--vault", vault_.string()}), false, full.prompt());
  });
  EXPECT_NE(error_of(out).find("No space left on device"), std::string::npos) << error_of(out);
  EXPECT_TRUE(CreateTraces(full) == before)
      << ::testing::PrintToString(names_in(full.data / "share_chunks"));
  EXPECT_EQ(free_bytes(), room);
}

// A file whose name the receiver's `get` would refuse is refused by create, naming it whole,
// before a chunk reaches the service, and nothing of the share is kept.
TEST_F(ShareFlow, ANameTheReceiverRefusesIsRefusedBeforeAChunkIsSent) {
  write_file(vault_ / "plain.bin", pattern_bytes(1000, 3));
  write_file(vault_ / "r\xEF\xB7\x90.bin", pattern_bytes(1000, 4));
  const CreateTraces before(*sender_);
  auto out = sender_creates({"--vault", vault_.string()});
  // The message keeps the character; what prints it shows it escaped.
  EXPECT_EQ(error_of(out), "file name 'r\xEF\xB7\x90.bin' refused: unsafe output filename character");
  EXPECT_EQ(node_.chunk_count(), 0u);
  EXPECT_TRUE(CreateTraces(*sender_) == before);
}

TEST_F(ShareFlow, CreateOptionsAndOutputForms) {
  write_file(vault_ / "a.txt", "abc");
  struct Case {
    std::vector<std::string> words;
    std::string ttl_or_error;
    std::string preview;
  } cases[] = {
      {{"--ttl", "30"}, "3600", "PublicNames"},
      {{"--ttl=8d", "--preview", "private_names"}, "604800", "PrivateNames"},
      {{"--ttl", "12H", "--preview", "public_names"}, "43200", "PublicNames"},
      // A mode mistyped is refused, not taken for the names shown.
      {{"--ttl", "12H", "--preview", "PRIVATE_NAMES"}, "--preview 'PRIVATE_NAMES': give public_names or private_names", ""},
      {{"--ttl", "10m"}, "--ttl '10m': give a lifetime such as 24h or 7d: invalid digit found in string", ""},
      {{"--ttl", "-1h"}, "--ttl '-1h': give a lifetime such as 24h or 7d: a lifetime is never negative", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"--vault", vault_.string()};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const int prompts_before = sender_->prompts;
    auto out = sender_creates(words, true);
    if (c.preview.empty()) {
      EXPECT_EQ(error_of(out), c.ttl_or_error);
      EXPECT_EQ(sender_->prompts, prompts_before) << "a bad lifetime is reported before the prompt";
      continue;
    }
    ASSERT_TRUE(out) << error_of(out);
    auto doc = nlohmann::json::parse(out->text);
    EXPECT_EQ(doc["file_key_printed"], false);
    EXPECT_EQ(doc["ok"], true);
    auto sent = node_.create_request(doc["token"].get<std::string>());
    ASSERT_TRUE(sent);
    EXPECT_EQ(std::to_string((*sent)["ttl_secs"].get<std::uint64_t>()), c.ttl_or_error);
    EXPECT_EQ((*sent)["preview_mode"], c.preview);
    EXPECT_EQ((*sent)["files_preview"][0]["name"], "a.txt");
  }
  EXPECT_EQ(error_of(share_create_command({"--vault"}, false, sender_->prompt())),
            "usage: zub_cli share create --vault <path>");
  const int prompts_before = sender_->prompts;
  auto missing = sender_creates({"--vault", (work_ / "nope").string()});
  EXPECT_EQ(error_of(missing), "input path not found: '" + (work_ / "nope").string() + "'");
  EXPECT_EQ(sender_->prompts, prompts_before) << "a missing file is reported before the prompt";
}

TEST_F(ShareFlow, TokensAndAddressesArePercentEncodedIntoTheUrl) {
  node_.force_body(Endpoint::manifest, R"({"ok":true,"manifest":{"x":1}})");
  auto shown = share_requests_command(with_node({"--token=a/b?c#d e"}));
  ASSERT_TRUE(shown) << error_of(shown);
  EXPECT_EQ(shown->dump(), R"({"manifest":{"x":1},"ok":true})");
  auto requests = node_.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/subspace/a%2Fb%3Fc%23d%20e/manifest");
  node_.server().clear_requests();
  // A dot segment would be folded away by the URL parser: refused before any request.
  for (std::string token : {"..", "."})
    EXPECT_EQ(error_of(share_revoke_command(with_node({token}))),
              "share token '" + token + "' refused: a dot segment cannot name a share");
  EXPECT_EQ(node_.server().request_count(), 0u);
  ASSERT_TRUE(share_revoke_command(with_node({"x y"})).has_value() == false);
  requests = node_.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/subspace/x%20y/revoke");
}

TEST_F(ShareFlow, ReceiverAddressIsKeptFromTheFirstRunAndEncodedIntoTheQuery) {
  const std::string token = create({{"a.txt", "a"}});
  {
    zub::test::ScopedEnv env("ZUB_RECEIVER_ADDRESS", "zub1 a&b=c#d");
    ASSERT_TRUE(get(token, work_ / "o"));
  }
  {
    zub::test::ScopedEnv env("ZUB_RECEIVER_ADDRESS", "someone-else");
    node_.server().clear_requests();
    ASSERT_TRUE(get(token, work_ / "o"));
  }
  std::vector<std::string> targets;
  for (const auto& r : node_.server().requests()) targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/subspace/" + token + "/manifest",
                                               "/subspace/" + token + "/request",
                                               "/subspace/" + token + "/key-package?receiver=zub1%20a%26b%3Dc%23d"}));
  auto requests = node_.access_requests(token);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["receiver_zub_address"], "zub1 a&b=c#d");
}

TEST_F(ShareFlow, GetKeepsTokensOutOfFileNames) {
  for (std::string token : {"../x", "a/b", "..", "CON", ""}) {
    node_.clear_faults();
    nlohmann::json manifest = {
        {"ok", true},
        {"manifest",
         {{"share_id", "s"},
          {"transport_manifest",
           {{"version", "zub-local-share-transport-v1"}, {"token", token}, {"share_id", "s"},
            {"content_seed", "zub:x"}, {"ciphertext_root_blake3", "x"}, {"chunks", nlohmann::json::array()}}}}}};
    node_.force_body(Endpoint::manifest, manifest.dump());
    const std::string got = error_of(get(token, work_ / "o"));
    EXPECT_TRUE(got.starts_with("share token '")) << token << ": " << got;
  }
  EXPECT_FALSE(std::filesystem::exists(receiver_->data / "x.xreq"));
}

TEST_F(ShareFlow, UnlockNeedsAProfileAndRefusesThePasswordVariable) {
  Side empty;
  empty.password = "x";
  EXPECT_EQ(error_of(empty.as([&] { return share_unlock_profile(empty.prompt()); })),
            "CLI profile is required so share keys stay encrypted locally");
  {
    zub::test::ScopedEnv env("ZUB_CLI_PROFILE_PASSWORD", "sender pass");
    EXPECT_EQ(error_of(sender_->as([&] { return share_unlock_profile(sender_->prompt()); })),
              "ZUB_CLI_PROFILE_PASSWORD is not supported; enter profile password via TTY");
  }
  {
    zub::test::ScopedEnv env("ZUB_CLI_PROFILE_PASSWORD", "");
    const int before = sender_->prompts;
    EXPECT_TRUE(sender_->as([&] { return share_unlock_profile(sender_->prompt()); }).has_value());
    EXPECT_EQ(sender_->prompts, before + 1);
  }
  Side wrong;
  wrong.password = "not it";
  EXPECT_EQ(error_of(sender_->as([&] { return share_unlock_profile(wrong.prompt()); })), "wrong password");
}

// The folder a share's chunks are written in is one of the user's own: "share_chunks" in the data
// folder as a link (to a folder of the user's) or as another user's folder is refused, named, and
// neither followed nor written into, and nothing is sent to the service. Another user's folder
// needs root to be made, and is left out without it.
TEST_F(ShareFlow, AChunksFolderThatIsALinkOrAnotherUsersIsRefused) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    bool others;
  } cases[] = {{"a link", false}, {"another user's folder", true}};
  write_file(vault_ / "report.txt", "quarterly figures\n");
  for (const auto& c : cases) {
    if (c.others && ::geteuid() != 0) continue;
    SCOPED_TRACE(c.name);
    Side side;
    make_profile(side, 0x33, "chunks pass");
    const fs::path at = side.data / "share_chunks";
    const fs::path kept = c.others ? at : side.root / "elsewhere";
    fs::create_directories(kept);
    if (c.others) {
      ASSERT_EQ(::chown(kept.c_str(), 65534, 65534), 0);
    } else {
      fs::create_symlink(kept, at);
    }
    ASSERT_EQ(::chmod(kept.c_str(), 0755), 0);
    const std::size_t requests = node_.server().request_count();
    const auto out =
        side.as([&] { return share_create_command(with_node({"--vault", vault_.string()}), false, side.prompt()); });
    ASSERT_FALSE(out) << out->text;
    EXPECT_NE(error_of(out).find("'" + at.string() + "' is another user's, or a link, where the client keeps its own files"),
              std::string::npos)
        << error_of(out);
    EXPECT_TRUE(fs::is_empty(kept)) << "written into";
    EXPECT_EQ(c.others, !fs::is_symlink(at));
    EXPECT_EQ(node_.server().request_count(), requests) << "sent to the service";
  }
}

}  // namespace
}  // namespace zub::share
