// Bundles through a secure-files relay on a loopback server: ids from links, the relay base URL,
// the blob form, and every refusal of the upload and download exchanges.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/base64.hpp"
#include "fixture.hpp"
#include "json/record.hpp"
#include "secure_files/network.hpp"
#include "secure_files/seal.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"
#include "support/ports.hpp"

namespace zub::secure_files {
namespace {

using testing::error_of;

// Seals a small text that is not one-time; the tests compare what comes back from the relay with
// this bundle.
SecureFileBundle sample_bundle() {
  auto sealed = secure_file_seal_symmetric(as_bytes(std::string_view("relay me")), "dir/r.txt", std::nullopt, false);
  EXPECT_TRUE(sealed.has_value());
  // The bundle is a member of a local object, so it would be copied without the explicit move.
  return std::move(sealed->bundle);
}

TEST(SecureFileNetwork, BundleIdsFromLinks) {
  struct Case {
    std::string text;
    std::string id_or_error;
  };
  // The fragment is cut and blanks are trimmed first, then the segment after /r/ or the last
  // non-empty segment is the id. In ".../x/r" nothing follows the r, so r itself is the id; a link
  // with no path leaves the host name.
  const Case cases[] = {
      {"https://relay.example/r/abc#key", "abc"},
      {"  https://relay.example/r/abc/blob  ", "abc"},
      {"https://relay.example/files/abc", "abc"},
      {"https://relay.example/x/r", "r"},
      {"abc///", "abc"},
      {"  some/path/xyz ", "xyz"},
      {"   ", "empty bundle id/link"},
      {"#only-key", "empty bundle id/link"},
      {"https://relay.example/", "relay.example"},
  };
  for (const auto& c : cases) {
    auto id = secure_file_network_bundle_id(c.text);
    EXPECT_EQ(id ? *id : error_of(id), c.id_or_error) << c.text;
  }
  // Blanks around all three parts and the trailing slashes of the base are removed, so "5///" and
  // "abc" join with a single slash. The key travels as the fragment.
  EXPECT_EQ(secure_file_share_link(" http://127.0.0.1:5/// ", " abc ", " k "), "http://127.0.0.1:5/r/abc#k");
  EXPECT_EQ(secure_file_share_link("http://127.0.0.1:5", "abc", std::string_view("  ")), "http://127.0.0.1:5/r/abc");
  EXPECT_EQ(secure_file_share_link("http://127.0.0.1:5", "abc", std::nullopt), "http://127.0.0.1:5/r/abc");
}

TEST(SecureFileNetwork, RelayBaseUrl) {
  // Clears the variables that could override the page address, so the environment of the test run
  // cannot decide the result.
  test::ScopedEnv a("ZUB_SECURE_FILES_URL", std::nullopt), b("ZUB_STORAGE_URL", std::nullopt),
      c("STORAGE_URL", std::nullopt);
  // From a page address only the origin is kept, while normalizing a relay address keeps its path,
  // as "/base" shows next.
  EXPECT_EQ(secure_files_base_url("http://127.0.0.1:9091/chat/?node=n1#x"), "http://127.0.0.1:9091");
  EXPECT_EQ(relay_base_url_normalize(" https://relay.example/base/// "), "https://relay.example/base");
  EXPECT_EQ(relay_base_url_normalize("not a url/"), "not a url");
  {
    test::ScopedEnv s("STORAGE_URL", "http://127.0.0.1:7/");
    EXPECT_EQ(secure_files_base_url("http://127.0.0.1:9091/chat/"), "http://127.0.0.1:7");
    // STORAGE_URL is still set in this scope, so this shows that ZUB_SECURE_FILES_URL takes
    // precedence over it.
    test::ScopedEnv z("ZUB_SECURE_FILES_URL", "");
    EXPECT_EQ(secure_files_base_url("http://127.0.0.1:9091/chat/"), "");
  }
}

TEST(SecureFileNetwork, BlobForms) {
  const SecureFileBundle bundle = sample_bundle();
  auto blob = secure_file_bundle_to_blob(bundle);
  ASSERT_TRUE(blob) << blob.error().render();
  // Blanks and a newline around the blob, as pasting may add, must not disturb decoding.
  auto back = secure_file_bundle_from_blob("  " + *blob + "\n");
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_EQ(json::write_compact(*back), json::write_compact(bundle));
  // Uncompressed JSON in base64 is accepted too.
  const std::string plain_json = json::write_compact(bundle);
  auto raw = secure_file_bundle_from_blob(codec::base64_encode(as_bytes(plain_json)));
  ASSERT_TRUE(raw) << raw.error().render();
  EXPECT_TRUE(error_of(secure_file_bundle_from_blob("not base64!")).starts_with("bad bundle blob base64: "));
  // This is good base64 and good JSON, so the refusal has to come from reading the record.
  EXPECT_TRUE(error_of(secure_file_bundle_from_blob(codec::base64_encode(as_bytes(std::string_view("{}")))))
                  .starts_with("missing field"));
}

TEST(SecureFileNetwork, UploadRepliesAndRefusals) {
  const SecureFileBundle bundle = sample_bundle();
  struct Case {
    int status;
    std::string reply;
    std::string id_or_error;
  };
  // A string id wins over the url. A blank or numeric id is passed over and the id is taken from
  // the link instead, even when bundle_id is present: the second row gives "xyz", not "b".
  const Case cases[] = {
      {200, R"({"id":"abc","url":"x"})", "abc"},
      {200, R"({"id":"  ","bundle_id":"b","url":"https://relay.example/r/xyz"})", "xyz"},
      {200, R"({"link_id":"l1"})", "l1"},
      {200, R"({"id":5,"link":"https://relay.example/files/q9"})", "q9"},
      {200, R"({"ok":true})", "upload response does not contain bundle id"},
      {200, "<html>", "bad upload response json: "},
      {503, "busy", "secure file upload rejected by node: HTTP 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    // A fresh server for each row keeps the request count at one.
    auto relay = test::TestServer::http();
    relay->reply("POST", "/r/create", c.status, c.reply, "text/plain");
    // The extra slash must be dropped, or the request would go to "//r/create" and miss the
    // registered route.
    auto id = secure_file_network_upload(relay->base_url() + "/", bundle);
    const std::string got = id ? *id : error_of(id);
    EXPECT_TRUE(got.starts_with(c.id_or_error)) << c.reply << " -> " << got;
    // Guards the front() calls below, and shows that a 503 is not retried.
    ASSERT_EQ(relay->request_count(), 1u);
    auto sent = nlohmann::json::parse(relay->requests().front().body);
    // Pins the order of the first members in the raw text, which the parsed object cannot show.
    EXPECT_EQ(relay->requests().front().body.find("{\"burn_after_read\":false,\"encrypted_blob\":\""), 0u);
    // 168 hours are seven days.
    EXPECT_EQ(sent["ttl_hours"], 168);
    auto relayed = secure_file_bundle_from_blob(sent["encrypted_blob"].get<std::string>());
    ASSERT_TRUE(relayed) << relayed.error().render();
  }
  // A failed connection is worded differently from a reply that refuses the upload.
  const test::ClosedPort closed;
  EXPECT_TRUE(error_of(secure_file_network_upload(closed.url(), bundle))
                  .starts_with("failed to upload secure file bundle: "));
  EXPECT_FALSE(secure_file_network_upload("http://relay.example", bundle));  // plain http off loopback
}

TEST(SecureFileNetwork, DownloadRepliesAndRefusals) {
  const SecureFileBundle bundle = sample_bundle();
  const std::string blob = *secure_file_bundle_to_blob(bundle);
  struct Case {
    int status;
    std::string reply;
    std::string error;  // empty: the bundle comes back
  };
  // The blob may come under "blob" or "encrypted_blob", or as the bare body with blanks around it.
  // A good blob under "data" does not rescue a reply whose encrypted_blob is a number.
  const Case cases[] = {
      {200, nlohmann::json{{"blob", blob}}.dump(), ""},
      {200, nlohmann::json{{"data", blob}, {"encrypted_blob", 7}}.dump(), "bad bundle blob base64"},
      {200, nlohmann::json{{"encrypted_blob", blob}}.dump(), ""},
      {200, "  " + blob + "\n", ""},
      {200, R"({"blob":5})", "bad bundle blob base64"},
      {404, "gone", "secure file download rejected by node: HTTP 404 Not Found"},
  };
  for (const auto& c : cases) {
    auto relay = test::TestServer::http();
    // The route is registered with a plain space, while the request target checked below must
    // carry it as %20.
    relay->reply("GET", "/r/a b/blob", c.status, c.reply, "text/plain");
    auto got = secure_file_network_download(relay->base_url(), "a b");
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().render();
      EXPECT_EQ(json::write_compact(*got), json::write_compact(bundle));
    } else {
      EXPECT_TRUE(error_of(got).starts_with(c.error)) << c.reply << " -> " << error_of(got);
    }
    EXPECT_EQ(relay->requests().front().target, "/r/a%20b/blob");
  }
}

}  // namespace
}  // namespace zub::secure_files
