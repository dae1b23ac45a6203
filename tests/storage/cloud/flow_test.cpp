// Upload, list, status and download against the signature-verifying fake node, for every key
// scheme, with the owner's ZUB Wallet signing each request.

#include <gtest/gtest.h>

#include <filesystem>

#include "codec/hex.hpp"
#include "crypto/mlkem768.hpp"
#include "crypto/x25519.hpp"
#include "fixture.hpp"
#include "support/ports.hpp"
#include "platform/clock.hpp"
#include "storage/cloud/owner.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::storage::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWalletPassword = "storage wallet password";

class CloudFlowTest : public CloudNodeTest {
 protected:
  void make_wallet() {
    auto key = wallet::zub_wallet_generate_recovery_key();
    ASSERT_TRUE(key);
    auto made = wallet::zub_wallet_create(key->text(), as_bytes(kWalletPassword));
    ASSERT_TRUE(made) << made.error().render();
    address_ = made->zub_address;
  }
  // A folder with nested files, one of them binary and large enough to span many chunks.
  fs::path make_folder() {
    const fs::path root = work_ / "photos";
    work_.write("photos/readme.txt", "hello cloud\n");
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 7));
    work_.write("photos/2024/img.bin", big);
    work_.write("photos/2024/Зима.txt", "снег");
    return root;
  }
  static void expect_same_tree(const fs::path& a, const fs::path& b) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(a)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const fs::path rel = fs::relative(entry.path(), a);
      EXPECT_EQ(zub::test::read_file(b / rel), zub::test::read_file(entry.path())) << rel;
    }
    std::size_t back = 0;
    for (const auto& entry : fs::recursive_directory_iterator(b)) back += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, back);
    EXPECT_GT(files, 0u);
  }
  std::string address_;
};

TEST_F(CloudFlowTest, EverySchemeRoundTripsSignedByTheWallet) {
  make_wallet();
  const fs::path folder = make_folder();
  Bytes seed(64);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(200 - i);
  const auto kem = crypto::mlkem768::keygen(seed);
  const fs::path seed_file = work_.write("seed.txt", codec::hex_encode(seed));
  auto x = crypto::x25519_generate();
  ASSERT_TRUE(x);

  struct Case {
    std::string scheme;
    std::string recipient;
    bool unwrap_pq;
  } cases[] = {
      {"local", "", false},
      {"pq", codec::hex_encode(kem.encaps_key), true},
      {"classic", codec::hex_encode(x->public_key), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    std::vector<std::string> words{folder.string(), "--key-scheme", c.scheme, "--days", "0"};
    if (!c.recipient.empty()) words.insert(words.end(), {"--recipient", c.recipient});
    const std::size_t verified_before = node_.verified_signatures();
    auto uploaded = storage_command([&] {
      std::vector<std::string> w{"upload"};
      w.insert(w.end(), words.begin(), words.end());
      return w;
    }(), true, answering(std::string(kWalletPassword)));
    ASSERT_TRUE(uploaded) << err_text(uploaded);
    const auto result = nlohmann::json::parse(*uploaded);
    const std::string upload_id = result["upload_id"].get<std::string>();
    EXPECT_EQ(result["files"], 3);
    EXPECT_EQ(result["key_scheme"], c.scheme);
    EXPECT_EQ(node_.verified_signatures(), verified_before + 2);  // object and manifest

    const auto manifest = nlohmann::json::parse(node_.manifests().at(upload_id));
    EXPECT_EQ(manifest["owner"], address_);
    EXPECT_EQ(manifest["key_wrap_scheme"], c.scheme);
    EXPECT_EQ(manifest["wrapped_master_key"].is_null(), c.scheme == "local");
    EXPECT_EQ(manifest["expires_at"].get<std::uint64_t>() - manifest["created_at"].get<std::uint64_t>(), 86400u);
    const std::string key_file = result["recovery_key_file"].get<std::string>();
    EXPECT_EQ(fs::path(key_file).parent_path(), sandbox_.data_dir() / "uploads");
    EXPECT_EQ(zub::test::mode_of(key_file) & 077, 0u);

    auto listed = storage_command({"uploads"}, false, answering(""));
    ASSERT_TRUE(listed) << err_text(listed);
    EXPECT_NE(listed->find(upload_id + "  files=3  size="), std::string::npos) << *listed;
    auto status = storage_command({"status", upload_id, "ignored"}, false, answering(""));
    ASSERT_TRUE(status) << err_text(status);
    EXPECT_NE(status->find("alive     : true"), std::string::npos);

    const fs::path out = work_ / ("out-" + c.scheme);
    std::vector<std::string> dl{"download", upload_id, "--out", out.string(), "--key-file",
                                c.unwrap_pq ? seed_file.string() : key_file};
    if (c.unwrap_pq) dl.push_back("--unwrap-pq");
    prompts_.clear();
    auto downloaded = storage_command(dl, false, answering(std::string(kWalletPassword)));
    ASSERT_TRUE(downloaded) << err_text(downloaded);
    EXPECT_EQ(prompts_, std::vector<std::string>{std::string(kWalletPasswordPrompt)});
    EXPECT_EQ(*downloaded, "cloud upload restored\n  upload_id : " + upload_id + "\n  out       : " +
                               out.string() + "\n  files     : 3\n");
    expect_same_tree(folder, out);
  }
  EXPECT_TRUE(node_.rejections().empty());
}

TEST_F(CloudFlowTest, NodeRefusesTamperedAndUnsignedRequests) {
  make_wallet();
  const fs::path file = work_.write("note.txt", "signed note");
  auto uploaded = storage_command({"upload", file.string()}, true, answering(std::string(kWalletPassword)));
  ASSERT_TRUE(uploaded) << err_text(uploaded);
  const auto result = nlohmann::json::parse(*uploaded);
  const std::string file_id = result["storage_file_id"].get<std::string>();

  auto signer = wallet::zub_wallet_unlock_signer(as_bytes(kWalletPassword));
  ASSERT_TRUE(signer);
  std::optional<wallet::ZubSigner> held(std::move(*signer));
  const std::string url = node_.base_url() + "/storage/download/" + file_id;
  struct Case {
    std::string header, value;  // changed after signing ("" header: sent as signed)
    int want_status;
  } cases[] = {
      {"", "", 200},
      {"x-owner-timestamp", "1", 401},
      {"x-owner-signature", "", 401},
      {"x-owner-dilithium-signature-hex", "", 401},
      {"x-owner-pubkey", "", 401},
  };
  // A clock that moves a second at every reading: the signed text and the timestamp header must
  // come from one reading, or the node cannot rebuild the text.
  std::int64_t ticks = 1'800'000'000;
  platform::set_wall_clock_for_tests([&ticks] { return platform::WallTime{ticks++, 0}; });
  struct RestoreClock {
    ~RestoreClock() { platform::set_wall_clock_for_tests({}); }
  } restore_clock;
  for (const auto& c : cases) {
    HeaderList headers;
    ASSERT_TRUE(sign_storage_download_request(headers, address_, file_id, held));
    for (auto& [name, value] : headers) {
      if (name != c.header) continue;
      if (!c.value.empty()) {
        value = c.value;
      } else if (name == "x-owner-dilithium-signature-hex") {
        value[10] = value[10] == 'a' ? 'b' : 'a';  // one flipped digit
      } else {
        value[3] = value[3] == 'A' ? 'B' : 'A';  // one changed Base58 character
      }
    }
    auto response = storage_send("GET", url, headers, std::nullopt, std::chrono::seconds(15));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status(), c.want_status) << c.header;
  }
  // Unsigned: no headers at all.
  auto bare = storage_send("GET", url, {}, std::nullopt, std::chrono::seconds(15));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status(), 401);
  EXPECT_EQ(node_.rejections().size(), 5u);

  // A ZUB address that is not the wallet's: asked, unlocked, refused before any request.
  const std::size_t requests = node_.request_count();
  auto other = storage_command({"upload", file.string(), "--owner", "zub1" + std::string(40, 'f')}, false,
                               answering(std::string(kWalletPassword)));
  EXPECT_EQ(err_text(other), "storage signer wallet does not match owner address");
  EXPECT_EQ(node_.request_count(), requests);
}

// What an upload would refuse anyway is refused before the wallet's password is asked, and
// nothing is sent: a --key-out name already taken (a key file is never replaced), a missing file.
TEST_F(CloudFlowTest, WhatWouldBeRefusedIsRefusedBeforeThePasswordIsAsked) {
  make_wallet();
  const fs::path file = work_.write("a.txt", "data");
  const fs::path taken = work_.write("k.key", "an older upload's key");
  const fs::path missing = work_ / "gone.txt";
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"upload", file.string(), "--key-out", taken.string()}, "output file already exists: '" + taken.string() + "'"},
      {{"upload", missing.string()}, "cannot read '" + missing.string() + "': No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    prompts_.clear();
    EXPECT_EQ(err_text(storage_command(c.words, false, answering(std::string(kWalletPassword)))), c.error);
    EXPECT_TRUE(prompts_.empty()) << ::testing::PrintToString(prompts_);
  }
  EXPECT_EQ(zub::test::read_file(taken), "an older upload's key");
  EXPECT_TRUE(node_.objects().empty());
  // A download into a file's place: refused before the recovery key is asked.
  prompts_.clear();
  const std::string refused = err_text(storage_command({"download", "up_1", "--out", taken.string()}, false,
                                                      answering(std::string(44, '1'))));
  EXPECT_NE(refused.find(taken.string()), std::string::npos) << refused;
  EXPECT_NE(refused.find("is a file, not a folder"), std::string::npos) << refused;
  EXPECT_TRUE(prompts_.empty()) << ::testing::PrintToString(prompts_);
}

TEST_F(CloudNodeTest, WithoutWalletRequestsGoUnsignedAsAnonymous) {
  const fs::path file = work_.write("a.txt", "anon");
  auto uploaded = storage_command({"upload", file.string()}, false, answering("never asked"));
  ASSERT_TRUE(uploaded) << err_text(uploaded);
  EXPECT_TRUE(prompts_.empty());
  EXPECT_TRUE(uploaded->starts_with("ZUB cloud upload created\n  upload_id       : "));
  EXPECT_TRUE(uploaded->ends_with("\nIMPORTANT: the recovery key is shown/saved locally only. Losing the key = losing the data.\n"));
  const auto requests = node_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("x-owner"), "anonymous");
    EXPECT_FALSE(r.header("x-owner-signature"));
  }
  // A ZUB address as owner without a wallet: unsigned, and the node refuses it.
  auto refused = storage_command({"upload", file.string(), "--owner", " zub1" + std::string(40, 'e') + " "}, false,
                                 answering("never asked"));
  EXPECT_TRUE(err_text(refused).starts_with("node request failed: 401 Unauthorized; body: ")) << err_text(refused);
}

TEST_F(CloudNodeTest, UploadRefusesWhatDownloadCouldNotRestore) {
  // Two files within the multi-file cap whose sum passes what a download may unpack.
  for (const char* name : {"half1.bin", "half2.bin"}) {
    const fs::path path = work_.write(name, "");
    fs::resize_file(path, 25 * 1024 * 1024);
  }
  auto r = storage_command({"upload", (work_ / "half1.bin").string(), (work_ / "half2.bin").string()}, false,
                           answering(""));
  EXPECT_EQ(err_text(r), "cloud upload too large to download again: 52428800 > 50331648 bytes of files");
  EXPECT_EQ(node_.request_count(), 0u);
  EXPECT_FALSE(fs::exists(sandbox_.data_dir() / "uploads"));
}

// The key is kept safe before anything is sent, under a temporary name. It takes its name as soon
// as the node may hold the object: stored, or the whole body sent and then no readable reply (an
// HTML page, a closed connection, a server error that may come from a proxy in front of the node),
// and the error says where it is. Only an upload that surely stored nothing (never sent whole, or
// refused with a 4xx) leaves no key behind, so the same command can simply be run again.
TEST_F(CloudNodeTest, KeyFileTakesItsNameWheneverTheNodeMayHoldTheObject) {
  zub::test::ScopedEnv kyber("ZUB_STORAGE_KYBER_PUB_HEX", std::nullopt);
  const fs::path file = work_.write("a.txt", "kept");
  const fs::path keys = work_ / "keys";
  const fs::path uploads = sandbox_.data_dir() / "uploads";
  const auto names = [](const fs::path& dir) {
    std::vector<std::string> out;
    if (fs::exists(dir))
      for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename());
    return out;
  };
  zub::test::ClosedPort down;
  using After = FakeStorageNode::AfterStore;
  struct Case {
    const char* what;
    bool key_out;
    std::vector<std::string> extra;
    std::optional<FakeStorageNode::FixedReply> store_reply;
    After after;
    bool node_down;
    std::string error_cause;  // the error holds this
    std::size_t requests;
    bool stored;     // the node holds a new object afterwards
    bool key_kept;
  } cases[] = {
      {"refused before sending", true, {"--key-scheme", "pq"}, std::nullopt, After::answer, false,
       "--key-scheme pq needs a recipient", 0, false, false},
      {"node down", true, {}, std::nullopt, After::answer, true, "Couldn't connect to server", 0, false, false},
      {"refused", true, {}, FakeStorageNode::FixedReply{413, "too big"}, After::answer, false,
       "node request failed: 413 Payload Too Large; body: too big", 1, false, false},
      {"refused, own folder", false, {}, FakeStorageNode::FixedReply{400, "bad"}, After::answer, false,
       "node request failed: 400 Bad Request; body: bad", 1, false, false},
      {"server error", true, {}, FakeStorageNode::FixedReply{503, "busy"}, After::answer, false,
       "node request failed: 503 Service Unavailable; body: busy", 1, false, true},
      {"gateway error, own folder", false, {}, FakeStorageNode::FixedReply{502, "bad gateway"}, After::answer,
       false, "node request failed: 502 Bad Gateway; body: bad gateway", 1, false, true},
      {"200 without file id", true, {}, FakeStorageNode::FixedReply{200, R"({"ok":true})"}, After::answer, false,
       "response body is not valid JSON: missing field `file_id` at line 1 column 11", 1, false, true},
      {"stored, then HTML", false, {}, std::nullopt, After::html, false, "expected value at line 1 column 1", 1,
       true, true},
      {"stored, then closed", true, {}, std::nullopt, After::close, false, "Empty reply from server", 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    node_.fix(FakeStorageNode::Endpoint::store_object, c.store_reply);
    node_.after_store(c.after);
    zub::test::ScopedEnv url("ZUB_NODE_URL", c.node_down ? down.url() : node_.base_url());
    const std::size_t before = node_.request_count();
    const std::size_t objects_before = node_.objects().size();
    std::vector<std::string> words{"upload", file.string()};
    if (c.key_out) words.insert(words.end(), {"--key-out", (keys / "k.txt").string()});
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    auto r = storage_command(words, false, answering(""));
    const std::string error = err_text(r);
    EXPECT_NE(error.find(c.error_cause), std::string::npos) << error;
    EXPECT_EQ(node_.request_count() - before, c.requests);
    EXPECT_EQ(node_.objects().size() - objects_before, c.stored ? 1u : 0u);
    if (!c.key_kept) {
      EXPECT_EQ(names(keys), std::vector<std::string>{});
      EXPECT_EQ(names(uploads), std::vector<std::string>{});
      continue;
    }
    const fs::path folder = c.key_out ? keys : uploads;
    const std::vector<std::string> kept = names(folder);
    ASSERT_EQ(kept.size(), 1u);
    const fs::path key = folder / kept[0];
    const std::string id = c.key_out ? "" : kept[0].substr(0, kept[0].size() - 4);
    EXPECT_EQ(kept[0], c.key_out ? std::string("k.txt") : id + ".key");
    EXPECT_TRUE(error.starts_with("upload ")) << error;
    EXPECT_NE(error.find(" failed after the whole body was sent: the node may hold the data; its recovery key is "
                         "kept in " + key.string() + ": "),
              std::string::npos)
        << error;
    EXPECT_TRUE(error.starts_with("upload " + id)) << error;
    EXPECT_EQ(zub::test::mode_of(key), 0600u);
    if (c.stored) {
      // The object the node holds opens with the kept key, and with nothing else.
      const auto master = read_recovery_master_key(key.string(), answering("never asked"));
      ASSERT_TRUE(master) << master.error().render();
      std::string object = std::prev(node_.objects().end())->second.bytes;
      auto opened = cloud_ciphertext_open(master->view(), as_bytes(object));
      EXPECT_TRUE(opened) << opened.error().render();
    }
    fs::remove(key);
  }
  // The same command again, the node now answering: the key takes its name.
  node_.fix(FakeStorageNode::Endpoint::store_object, std::nullopt);
  node_.after_store(After::answer);
  auto again = storage_command({"upload", file.string(), "--key-out", (keys / "k.txt").string()}, false,
                               answering(""));
  ASSERT_TRUE(again) << err_text(again);
  EXPECT_EQ(names(keys), std::vector<std::string>{"k.txt"});
  EXPECT_EQ(zub::test::mode_of(keys / "k.txt"), 0600u);
}

// The node stores the object but does not register the upload's manifest: the node holds the
// data all the same, so the key takes its name (in the data folder's "uploads" or where --key-out
// says) and the error names the upload and the key.
TEST_F(CloudNodeTest, AnUnregisteredManifestKeepsTheKeyAndSaysWhere) {
  zub::test::ScopedEnv kyber("ZUB_STORAGE_KYBER_PUB_HEX", std::nullopt);
  const fs::path file = work_.write("a.txt", "kept");
  const fs::path uploads = sandbox_.data_dir() / "uploads";
  node_.fix(FakeStorageNode::Endpoint::register_manifest, FakeStorageNode::FixedReply{503, "busy"});
  for (const bool key_out : {false, true}) {
    SCOPED_TRACE(key_out);
    std::vector<std::string> words{"upload", file.string()};
    if (key_out) words.insert(words.end(), {"--key-out", (work_ / "keys" / "k.key").string()});
    const std::size_t objects_before = node_.objects().size();
    const std::string error = err_text(storage_command(words, false, answering("")));
    EXPECT_EQ(node_.objects().size(), objects_before + 1);
    const std::vector<std::string> kept = zub::test::names_below(key_out ? work_ / "keys" : uploads);
    ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
    const fs::path key = (key_out ? work_ / "keys" : uploads) / kept[0];
    const std::string id = error.substr(7, 64);
    if (!key_out) {
      EXPECT_EQ(kept[0], id + ".key");
    }
    EXPECT_EQ(error, "upload " + id + " is stored, but its manifest was not registered: its recovery key is kept in " +
                         key.string() + ": node request failed: 503 Service Unavailable; body: busy");
    fs::remove(key);
  }
}

TEST_F(CloudNodeTest, DownloadRefusesDamageAndNeverReplacesFiles) {
  const fs::path file = work_.write("a.txt", "payload");
  const fs::path key_out = work_ / "keys" / "k.key";
  auto uploaded = storage_command({"upload", file.string(), "--key-out", key_out.string()}, true, answering(""));
  ASSERT_TRUE(uploaded) << err_text(uploaded);
  const auto result = nlohmann::json::parse(*uploaded);
  const std::string upload_id = result["upload_id"].get<std::string>();
  const std::string file_id = result["storage_file_id"].get<std::string>();
  // --key-out never replaces an existing key file.
  EXPECT_EQ(err_text(storage_command({"upload", file.string(), "--key-out", key_out.string()}, true, answering(""))),
            "output file already exists: '" + key_out.string() + "'");

  const fs::path out = work_ / "restored";
  auto first = storage_command({"download", upload_id, "--out", out.string(), "--key-file", key_out.string()}, false,
                               answering(""));
  ASSERT_TRUE(first) << err_text(first);
  EXPECT_EQ(zub::test::read_file(out / "a.txt"), "payload");
  auto again = storage_command({"download", upload_id, "--out", out.string(), "--key-file", key_out.string()}, false,
                               answering(""));
  EXPECT_NE(err_text(again), "ok");
  EXPECT_EQ(zub::test::read_file(out / "a.txt"), "payload");

  // Without --out the folder is named after the id as typed; an id that is no plain name is refused
  // before anything is asked or fetched.
  prompts_.clear();
  EXPECT_EQ(err_text(storage_command({"download", "../" + upload_id}, false, answering(""))),
            "the upload id '../" + upload_id +
                "' names no folder to make (give --out): output filename must not contain path separators");
  EXPECT_TRUE(prompts_.empty());

  const std::string key_text = zub::test::read_file(key_out);
  auto wrong_key = storage_command({"download", upload_id, "--out", (work_ / "w").string()}, false,
                                   answering(std::string(44, '1')));
  EXPECT_TRUE(err_text(wrong_key).starts_with("recovery key must decode to 32 bytes")) << err_text(wrong_key);

  node_.corrupt_object(file_id, 40);
  auto damaged = storage_command({"download", upload_id, "--out", (work_ / "d").string()}, false, answering(key_text));
  EXPECT_EQ(err_text(damaged), "cloud archive decrypt failed: wrong recovery key or corrupted data");
  EXPECT_FALSE(fs::exists(work_ / "d"));
}

}  // namespace
}  // namespace zub::storage::test
