/*
 * Follows a file transfer through its stages: encrypting a bundle under a key derived from the
 * session key and transfer id, uploading it, announcing it as a manifest line in the chat, then
 * fetching, decrypting and saving it. The first tests take the stages singly, with limits and
 * exact error texts. The TwoSessions tests join them against a test relay that also acts as the
 * storage. There the order matters: the sessions connect, the codes are trusted, the peer is
 * verified, and the shared key comes from one's own private key and the verified peer's public
 * key. Snapshots show new messages after refresh().
 */
#include <gtest/gtest.h>

#include <fstream>

#include "client/receive.hpp"
#include "client/transfer.hpp"
#include "chat_fixture.hpp"
#include "codec/hex.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/sha2.hpp"
#include "support/http_server.hpp"

namespace zub::chat::chat_test {
namespace {

// Fills all 32 bytes with the seed, so equal seeds give equal keys and a test can repeat its
// result.
secure_mem::LockedSecret32 some_key(std::uint8_t seed) {
  std::array<std::uint8_t, 32> k{};
  k.fill(seed);
  return secure_mem::locked_secret32_new(k);
}

// Binary mode keeps the bytes as stored, so saved content can be compared exactly. A file that
// cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The unit is chosen before rounding: 1048575 is still under 1 MB, so it shows as 1024.0 KB, and
// one byte more becomes 1.00 MB. KB carries one decimal, MB two.
TEST(TransferText, SizeText) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},         {1023, "1023 B"},        {1024, "1.0 KB"},        {1536, "1.5 KB"},
      {1048575, "1024.0 KB"}, {1048576, "1.00 MB"}, {52428800, "50.00 MB"}, {3145728, "3.00 MB"}};
  for (auto [n, text] : cases) EXPECT_EQ(size_text(n), text) << n;
}

TEST(TransferBundle, RoundTripAndRefusals) {
  auto key = some_key(9);
  const std::string id(64, 'a');
  Bytes plain(2000, 0x5a);
  auto bundle = transfer_file_encrypt(key.view(), id, plain);
  ASSERT_TRUE(bundle);
  // A bundle is 48 bytes longer than its content, the 8-byte magic included: 2000 bytes become
  // 2048.
  ASSERT_EQ(bundle->size(), plain.size() + 48);
  // The length 8 is given because the magic ends in a zero byte, which a plain C string would
  // lose.
  EXPECT_EQ(std::string(as_text(ByteView(bundle->data(), 8))), std::string("ZUBTFR1\0", 8));
  auto back = transfer_file_decrypt(key.view(), id, *bundle);
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back->data()));

  Bytes magic_bad = *bundle;
  // Alters just the closing zero byte of the magic, so all eight bytes have to be compared.
  magic_bad[7] = 1;
  Bytes flipped = *bundle;
  flipped[40] ^= 1;
  struct Case {
    Bytes bundle;
    std::string info;
    const char* error;
  };
  // Up to 32 bytes the length check refuses the bundle; 33 and 47 bytes get past it and fail in
  // decryption. A changed byte and another transfer id give that same message, since the id goes
  // into the key: a bundle opens only under the id it was made for.
  const Case cases[] = {
      {Bytes(bundle->begin(), bundle->begin() + 32), id, "transfer bundle is too small"},
      {Bytes(bundle->begin(), bundle->begin() + 33), id, "transfer file decryption failed"},
      {Bytes(bundle->begin(), bundle->begin() + 47), id, "transfer file decryption failed"},
      {magic_bad, id, "invalid transfer bundle magic"},
      {flipped, id, "transfer file decryption failed"},
      {*bundle, std::string(64, 'b'), "transfer file decryption failed"},
  };
  for (const auto& c : cases) {
    auto r = transfer_file_decrypt(key.view(), c.info, c.bundle);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), c.error);
  }
  // The transfer key is HKDF-SHA-256(salt "zub-transfer-file-v1", session key, info id).
  auto tk = transfer_key_derive(key.view(), id);
  // Computed here directly from HKDF, so a change of salt, info or argument order in the
  // derivation shows up even though encrypting and decrypting would still agree with each other.
  auto expect = crypto::hkdf_sha256(key.view(), as_bytes("zub-transfer-file-v1"), as_bytes(id), 32);
  ASSERT_TRUE(tk && expect);
  EXPECT_EQ(codec::hex_encode(tk->view()), codec::hex_encode(expect->view()));
}

TransferFileManifest sample_manifest() {
  return {"zub_transfer_file_v1", std::string(64, 'c'), "report.pdf", std::string(64, 'd'), 4096,
          "f1", "/public-storage/download/f1", std::string(64, 'e'), "2026-12-13T20:00:00Z"};
}

TEST(TransferLine, SerialisedManifestAndLineTest) {
  const auto m = sample_manifest();
  // Compared as exact text: the key order and the absence of spaces are part of what is checked.
  EXPECT_EQ(serialize_transfer_manifest(m),
            R"({"type":"zub_transfer_file_v1","transfer_id":")" + std::string(64, 'c') +
                R"(","file_name":"report.pdf","plain_sha256":")" + std::string(64, 'd') +
                R"(","plain_size":4096,"bundle_file_id":"f1","bundle_url":"/public-storage/download/f1","bundle_sha256":")" +
                std::string(64, 'e') + R"(","created_at":"2026-12-13T20:00:00Z"})");
  const std::string json = serialize_transfer_manifest(m);
  // Builds a line with one piece of the valid JSON exchanged. The piece must occur in it, or
  // replace throws std::out_of_range; the first occurrence is the one changed.
  auto with = [&](std::string from, std::string to) {
    std::string j = json;
    j.replace(j.find(from), from.size(), to);
    return "ZUB_TRANSFER_FILE_V1 " + j;
  };
  ASSERT_TRUE(transfer_line_test("ZUB_TRANSFER_FILE_V1 " + json));
  // Each line differs from the valid one in a single point: no space after the prefix, prefix in
  // the wrong case, another type, an id of blanks, a size one below 1024 or one above 52428800, a
  // missing created_at, text after the JSON.
  const std::string refused[] = {
      "ZUB_TRANSFER_FILE_V1" + json,
      "zub_transfer_file_v1 " + json,
      with("zub_transfer_file_v1", "zub_transfer_file_v2"),
      with("\"transfer_id\":\"" + std::string(64, 'c'), "\"transfer_id\":\"   "),
      with("4096", "1023"),
      with("4096", "52428801"),
      with(",\"created_at\":\"2026-12-13T20:00:00Z\"", ""),
      "ZUB_TRANSFER_FILE_V1 " + json + " x",
  };
  for (const auto& line : refused) EXPECT_FALSE(transfer_line_test(line)) << line;
  // Extra spaces after the prefix, a closing newline and an unknown field are tolerated, and both
  // size limits are themselves allowed: 1024 bytes and 50 * 1024 * 1024 = 52428800.
  const std::string accepted[] = {
      "ZUB_TRANSFER_FILE_V1   " + json + "\n",
      with("{\"type\"", "{\"extra\":1,\"type\""),
      with("4096", "1024"),
      with("4096", "52428800"),
  };
  for (const auto& line : accepted) EXPECT_TRUE(transfer_line_test(line)) << line;
}

TEST(TransferDownload, UrlsOnlyOnTheStorageOrigin) {
  struct Case {
    const char* url;
    // Holds the resolved URL or, for a refusal, the error text.
    const char* result;
  };
  const Case cases[] = {
      {"/public-storage/f", "https://s.example/public-storage/f"},
      {"///public-storage/f", "https://s.example/public-storage/f"},
      {"x/y", "https://s.example/x/y"},
      {"https://s.example/dl/1", "https://s.example/dl/1"},
      {"https://s.example:443/dl/1", "https://s.example:443/dl/1"},
      {"https://other.example/dl/1", "bundle url is not on the storage origin https://s.example:443: https://other.example/dl/1"},
      {"http://s.example/dl/1", "bundle url is not on the storage origin https://s.example:443: http://s.example/dl/1"},
      {"HTTPS://other.example/x", "https://s.example/HTTPS://other.example/x"},
  };
  for (const auto& c : cases) {
    auto url = transfer_download_url("https://s.example", c.url);
    EXPECT_EQ(url ? *url : url.error().render(), c.result) << c.url;
  }
}

TEST(TransferUpload, RepliesThatDoNotMatchTheBundle) {
  auto client = secure_http::policy_http_client();
  ASSERT_TRUE(client);
  Bytes bundle(100, 1);
  const std::string sha = codec::hex_encode(crypto::sha256(bundle));
  // The same hash in capitals: the reply's hash is compared letter for letter with the lower-case
  // one.
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // The first three replies have status 200 and one wrong point each: 99 bytes reported for 100,
  // the hash in capitals, ok set to false. In the 507 case the escape byte is removed from the
  // server's text before it reaches a message, leaving "[2J". The 302 is reported as a failure,
  // not followed, and its empty body leaves the trailing space.
  const Case cases[] = {
      {200, R"({"ok":true,"file":{"file_id":"f","sha256":")" + sha + R"(","size_bytes":99},"download_url":"u"})",
       "uploaded bundle size mismatch"},
      {200, R"({"ok":true,"file":{"file_id":"f","sha256":")" + upper + R"(","size_bytes":100},"download_url":"u"})",
       "uploaded bundle sha256 mismatch"},
      {200, R"({"ok":false,"file":{"file_id":"f","sha256":")" + sha + R"(","size_bytes":100},"download_url":"u"})",
       "public storage upload was refused, with no reason given"},
      {507, "disk full\x1b[2J", "public storage upload failed: 507 Insufficient Storage disk full[2J"},
      {302, "", "public storage upload failed: 302 Found "},
  };
  for (const auto& c : cases) {
    auto server = test::TestServer::http();
    auto client = secure_http::policy_http_client();  // closed before its server stops
    ASSERT_TRUE(client);
    server->reply("POST", "/public-storage/upload", c.status, c.body);
    auto r = public_storage_upload(*client, server->base_url(), "HX-abcdef", std::string(64, 'a'), bundle);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), c.error);
  }
  // The request: the two fields, then the bundle as the file part.
  const std::string ok_body =
      R"({"ok":true,"file":{"file_id":"f","sha256":")" + sha + R"(","size_bytes":100},"download_url":"u"})";
  // This server keeps the request as raw bytes, so the multipart layout can be compared exactly.
  // The Content-Length is computed from the body because the client relies on it to find the end
  // of the reply.
  test::RawHttpServer raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(ok_body.size()) + "\r\n\r\n" + ok_body);
  auto good = public_storage_upload(*client, raw.url(), "HX-abcdef", std::string(64, 'a'), bundle);
  ASSERT_TRUE(good) << good.error().render();
  EXPECT_EQ(good->file.file_id, "f");
  ASSERT_EQ(raw.raw_requests().size(), 1u);
  const std::string all = raw.raw_requests()[0];
  EXPECT_NE(all.find("Content-Type: multipart/form-data; boundary=----ZUBTransferBoundary\r\n"), std::string::npos);
  EXPECT_EQ(all.find("Authorization"), std::string::npos);
  // The body starts after the blank line, four bytes past the start of its CRLF CRLF.
  struct { std::string body; } req{all.substr(all.find("\r\n\r\n") + 4)};
  // Delimiter lines carry two dashes more than the boundary in the header, hence six here against
  // four above. The field order is fixed too.
  const std::string expected_head =
      "------ZUBTransferBoundary\r\nContent-Disposition: form-data; name=\"folder\"\r\n\r\ntransfers\r\n"
      "------ZUBTransferBoundary\r\nContent-Disposition: form-data; name=\"owner_wallet\"\r\n\r\nHX-abcdef\r\n"
      "------ZUBTransferBoundary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"zub-transfer-" +
      std::string(64, 'a') + ".xenc\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  EXPECT_EQ(req.body.substr(0, expected_head.size()), expected_head);
  // 31 is the length of the closing delimiter: CRLF 2, dashes 6, name 19, dashes 2, CRLF 2.
  EXPECT_EQ(req.body.substr(req.body.size() - 31), "\r\n------ZUBTransferBoundary--\r\n");
}

// The whole story of two users: connect by each other's codes, compare and type the code,
// exchange messages, send a file through the storage and save it on the other side.
TEST_F(TwoSessions, ConversationAndFileEndToEnd) {
  connect_both();
  // Each side enters the other's code; the verify calls further down rely on this trust.
  ASSERT_TRUE(peer_pin_trust(a.session, a.snapshot, code_of(b)));
  ASSERT_TRUE(peer_pin_trust(b.session, b.snapshot, code_of(a)));
  ASSERT_TRUE(chat_send_message(*node, *a.session.token, a.session, a.snapshot, "hello B"));
  ASSERT_TRUE(chat_send_message(*node, *b.session.token, b.session, b.snapshot, "hi A"));
  refresh();
  auto peer = peer_pin_verify(b.session, b.snapshot);
  ASSERT_TRUE(peer);
  // B's private key with A's public key must give the key A encrypted with, or the message below
  // would not open.
  auto kb = session_shared_key(b.session.identity.identity_private_key.text(), peer->public_key);
  ASSERT_TRUE(kb);
  // The snapshot holds B's own message as well, in sending order, so index 0 is A's "hello B".
  ASSERT_EQ(b.snapshot.messages.size(), 2u);
  EXPECT_EQ(chat_decrypt(kb->view(), b.snapshot.messages[0].ciphertext, b.snapshot.messages[0].nonce), "hello B");
  // The relay saw only ciphertext.
  for (const auto& m : relay.messages()) EXPECT_EQ(m.ciphertext.find("hello"), std::string::npos);

  // A sends a file.
  std::string content(3000, '\0');
  // The bytes run through all 256 values, zero and line ends included, so text handling or cutting
  // at a zero would show in the saved file.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const auto file = data.root().write("outbox/notes 1.txt", content);
  auto pa = peer_pin_verify(a.session, a.snapshot);
  auto ka = session_shared_key(a.session.identity.identity_private_key.text(), pa->public_key);
  auto id = transfer_file_send_path(ka->view(), relay.chat_link(), *node, a.session, a.snapshot,
                                    pa->fingerprint, file.string());
  ASSERT_TRUE(id) << id.error().render();
  // 3000 / 1024 is 2.93, shown as 2.9 KB; the event names the file without its folder.
  EXPECT_EQ(a.session.events.front(), "sent file notes 1.txt (2.9 KB)");
  ASSERT_EQ(relay.uploads().size(), 1u);
  EXPECT_EQ(relay.uploads()[0].owner_wallet, a.session.identity.hx_key);
  EXPECT_EQ(relay.uploads()[0].bytes.find(content.substr(100, 50)), std::string::npos);

  refresh();
  // A's own transfer is not offered to A; B sees it once even when the relay repeats it.
  relay.set_duplicate_messages(true);
  refresh();
  // B's "hi A" is in the snapshot too, so the empty result also shows that an ordinary message is
  // not taken for an offer.
  auto own = chat_message_open(a.session, a.snapshot);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->empty());
  auto offers = chat_message_open(b.session, b.snapshot);
  ASSERT_TRUE(offers) << offers.error().render();
  ASSERT_EQ(offers->size(), 1u);
  EXPECT_EQ((*offers)[0].file_name, "notes 1.txt");
  EXPECT_EQ((*offers)[0].transfer_id, *id);
  auto plain = transfer_file_fetch(relay.chat_link(), kb->view(), (*offers)[0]);
  ASSERT_TRUE(plain) << plain.error().render();
  // Creates the folder if it is missing; the is_empty check below would throw on a path that does
  // not exist.
  ASSERT_TRUE(receive_folder_check(b.session.receive_dir.string()));
  auto saved = received_file_save(b.session, "", plain->view());
  ASSERT_FALSE(saved);
  // A partner's name is written as it came or not at all: these would be cleaned into others.
  for (const std::string hostile : {"notes 1.txt\n", "\rnotes 1.txt", " notes 1.txt", "notes\xC2\xAD 1.txt"}) {
    // The last name holds C2 AD, the UTF-8 form of a soft hyphen, which is usually invisible on
    // screen.
    auto refused = received_file_save(b.session, hostile, plain->view());
    ASSERT_FALSE(refused) << ::testing::PrintToString(hostile);
    EXPECT_TRUE(refused.error().render().starts_with("file name '")) << refused.error().render();
  }
  EXPECT_TRUE(std::filesystem::is_empty(b.session.receive_dir)) << "nothing is written";
  saved = received_file_save(b.session, (*offers)[0].file_name, plain->view());
  ASSERT_TRUE(saved) << saved.error().render();
  EXPECT_EQ(read_all(*saved), content);
  EXPECT_EQ(b.session.events.front(), "received file notes 1.txt");
  // Saving under the same name again must fail and leave the first file in place, not overwrite it
  // or pick another name.
  auto again = received_file_save(b.session, (*offers)[0].file_name, plain->view());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().render(), "output file already exists: '" + saved->string() + "'");

  // A bundle changed on the storage, and a manifest pointing at another host, are refused.
  relay.tamper_stored_bundles();
  auto tampered = transfer_file_fetch(relay.chat_link(), kb->view(), (*offers)[0]);
  ASSERT_FALSE(tampered);
  // The hash in the manifest is checked before decryption, so the message speaks of the hash and
  // not of a failed decryption.
  EXPECT_EQ(tampered.error().render(), "encrypted bundle sha256 mismatch");
  // The stored bundles are still altered at this point, yet the error is about the origin: the URL
  // is checked before anything is downloaded.
  auto elsewhere = (*offers)[0];
  elsewhere.bundle_url = "http://localhost:1/steal";
  auto refused = transfer_file_fetch(relay.chat_link(), kb->view(), elsewhere);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().render().find("bundle url is not on the storage origin"), std::string::npos);
}

TEST_F(TwoSessions, SendRefusals) {
  connect_both();
  ASSERT_TRUE(peer_pin_trust(a.session, a.snapshot, code_of(a)));
  auto pa = peer_pin_verify(a.session, a.snapshot);
  auto ka = session_shared_key(a.session.identity.identity_private_key.text(), pa->public_key);
  // One byte below the minimum, while the next file has exactly 1024 and so gets as far as the
  // upload.
  const auto small = data.root().write("small.bin", std::string(1023, 'x'));
  const auto exact = data.root().write("CON", std::string(1024, 'x'));
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {small.string(), "file too small: 1023 < 1024"},
      {data.root().path().string(), "not a regular file: '" + data.root().path().string() + "'"},
      {(data.root() / "missing").string(), "stat '" + (data.root() / "missing").string() + "'"},
  };
  for (const auto& c : cases) {
    auto r = transfer_file_send_path(ka->view(), relay.chat_link(), *node, a.session, a.snapshot,
                                     pa->fingerprint, c.path);
    ASSERT_FALSE(r);
    // Only the beginning is compared, because the stat message goes on with the system's own text
    // for the error.
    EXPECT_EQ(r.error().render().substr(0, c.error.size()), c.error);
  }
  // These paths are refused before anything reaches the storage.
  EXPECT_TRUE(relay.uploads().empty());
  // A reserved device name is offered as "file.bin"; the relay refusing the line leaves the
  // bundle unannounced.
  relay.set_fixed_reply("/session/send", 200, R"({"ok":false})");
  auto r = transfer_file_send_path(ka->view(), relay.chat_link(), *node, a.session, a.snapshot,
                                   pa->fingerprint, exact.string());
  // The HTTP status was 200, so it is the ok field in the reply that decides.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "send failed");
  // The upload comes before the chat line, so a refused line leaves one bundle in the storage.
  ASSERT_EQ(relay.uploads().size(), 1u);
}

TEST(ReceiveFolder, Checks) {
  test::TempDir dir;
  const auto file = dir.write("plain.txt", "x");
  std::filesystem::create_directory(dir / "real");
  // The link points to a real directory, so a check that followed links would accept it.
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_EQ(receive_folder_check("").error().render(), "receive folder is required");
  // Missing parents are created along with the folder itself.
  EXPECT_TRUE(receive_folder_check((dir / "a" / "b" / "c").string()));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
  EXPECT_EQ(receive_folder_check(file.string()).error().render(),
            "receive folder: '" + file.string() + "' is a file, not a folder");
  EXPECT_EQ(receive_folder_check((dir / "link").string()).error().render(),
            "receive folder must not be a symlink: '" + (dir / "link").string() + "'");
  // The path runs through a plain file, so creating the directory fails.
  auto under_file = receive_folder_check((file / "sub").string());
  ASSERT_FALSE(under_file);
  // Each path quoted, as every path a message names, and the file in the way named as one.
  EXPECT_EQ(under_file.error().render(), "receive folder: create dir '" + (file / "sub").string() + "': '" +
                                             file.string() + "' is a file, not a folder");
}

}  // namespace
}  // namespace zub::chat::chat_test
