/*
 * Checks the encrypted-file bundle as a format: how it is written, what the reader accepts, which
 * members validation refuses and how bundle files behave on disk. A bundle is compact JSON behind
 * a short magic and a gzip layer, and the decoder also takes the bare JSON. Most tests start from
 * valid_bundle(), change one member and compare either the re-encoded JSON or the error text.
 * Nothing is decrypted here, so keys, nonce and ciphertext are filler bytes of suitable length.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/base58.hpp"
#include "codec/base64.hpp"
#include "secure_files/bundle.hpp"
#include "secure_files/gzip.hpp"
#include "secure_fs/owner_files.hpp"
#include "support/env.hpp"
#include "fixture.hpp"

namespace zub::secure_files {
namespace {

using testing::error_of;

// A bundle that passes every check; tests change one member at a time.
SecureFileBundle valid_bundle() {
  // The ciphertext is 21 bytes for a file size of 5, which leaves the same 16 extra bytes that the
  // large-bundle test subtracts. The nonce is 24 bytes; validation refuses 23.
  SecureFileBundle b;
  b.mode = SymmetricMode{};
  b.file_name = "report.pdf";
  b.file_size = 5;
  b.content_hash_hex = std::string(64, 'a');
  b.nonce_b64 = codec::base64_encode(Bytes(24, 7));
  b.ciphertext_b64 = codec::base64_encode(Bytes(21, 9));
  b.encrypted_at = 1700000000;
  return b;
}

RecipientMode recipient_mode() { return {codec::base58_encode(Bytes(32, 5)), "zubfile1abcd"}; }
// 1088 bytes is the exact ciphertext length that validation demands for this KEM. The key id uses
// capital hex digits, which pass as well.
PostQuantumMode pq_mode() { return {"ML-KEM-768", codec::base64_encode(Bytes(1088, 3)), std::string(64, 'C')}; }

TEST(SecureFileBundleFormat, FileIsMagicThenFixedGzipHeaderOverCompactJson) {
  SecureFileBundle b = valid_bundle();
  auto file = secure_file_bundle_encode(b);
  ASSERT_TRUE(file) << error_of(file);
  // The comparisons below slice 6 magic bytes and 10 header bytes, so a shorter file has to stop
  // the test here.
  ASSERT_GT(file->size(), 16u);
  // The length 6 is given explicitly because the magic ends in a zero byte, which would otherwise
  // cut the string to 5 characters.
  EXPECT_EQ(std::string(as_text(ByteView(*file).first(6))), std::string("ZUBF2\0", 6));
  // 1F 8B, deflate, no flags, mtime 0, best compression, OS 255.
  const Bytes header{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 255};
  // With the time fixed at 0, the header does not vary between runs.
  EXPECT_EQ(Bytes(file->begin() + 6, file->begin() + 16), header);

  auto json = gzip_decompress_capped(ByteView(*file).subspan(6), kBundleReadCap);
  ASSERT_TRUE(json) << error_of(json);
  // Member order is part of the expected text. An absent signature is written as null, while an
  // unset one-time limit is left out entirely.
  EXPECT_EQ(as_text(*json),
            "{\"version\":1,\"mode\":{\"type\":\"symmetric\"},\"file_name\":\"report.pdf\",\"file_size\":5,"
            "\"content_hash_hex\":\"" + std::string(64, 'a') + "\",\"signature\":null,\"nonce_b64\":\"" +
                b.nonce_b64 + "\",\"ciphertext_b64\":\"" + b.ciphertext_b64 + "\",\"encrypted_at\":1700000000}");
}

// The file is written piece by piece (the ciphertext text straight from the bundle), yet it is
// byte for byte the one-shot form: gzip level 9 over the whole compact JSON. Files written either
// way read back as the same bundle.
TEST(SecureFileBundleFormat, LargeBundleIsTheOneShotFormByteForByte) {
  SecureFileBundle b = valid_bundle();
  Bytes sealed(300007);
  // Spreads the index through a multiplication and a shift to get varied but repeatable bytes. The
  // 300007 bytes become 400012 base64 characters, including padding.
  for (std::size_t i = 0; i < sealed.size(); ++i) sealed[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  b.ciphertext_b64 = codec::base64_encode(sealed);
  // Keeps the size consistent with the sealed data: 300007 - 16 = 299991.
  b.file_size = sealed.size() - 16;
  const std::string json_text = json::write_compact(b);
  // Builds the reference by hand, with the magic followed by one gzip pass over the complete JSON
  // text, for comparison with the piecewise writer.
  Bytes one_shot(kBundleMagic.begin(), kBundleMagic.end());
  const Bytes packed = *gzip_compress_best(as_bytes(json_text));
  one_shot.insert(one_shot.end(), packed.begin(), packed.end());

  auto file = secure_file_bundle_encode(b);
  ASSERT_TRUE(file) << error_of(file);
  // Compared through EXPECT_TRUE, so a mismatch does not print hundreds of kilobytes.
  EXPECT_TRUE(*file == one_shot);
  std::string joined;
  // The pieces are views, so their text is copied into the joined string inside the callback.
  secure_file_bundle_json_pieces(b, [&joined](std::span<const ByteView> pieces) {
    for (ByteView piece : pieces) joined.append(as_text(piece));
  });
  EXPECT_TRUE(joined == json_text);

  auto back = secure_file_bundle_decode(one_shot);
  ASSERT_TRUE(back) << error_of(back);
  EXPECT_TRUE(json::write_compact(*back) == json_text);
  // Without the magic the same decoder treats the input as plain JSON.
  auto bare = secure_file_bundle_decode(as_bytes(json_text));
  ASSERT_TRUE(bare) << error_of(bare);
  EXPECT_TRUE(bare->ciphertext_b64 == b.ciphertext_b64);
}

TEST(SecureFileBundleFormat, ModesAndOneTimeLimitAreWrittenInPlace) {
  SecureFileBundle b = valid_bundle();
  b.self_destruct_after_failed_attempts = 3;
  std::string text = json::write_compact(b);
  // A set limit appears between the mode and the file name, so the position is tested along with
  // the value.
  EXPECT_NE(text.find("{\"type\":\"symmetric\"},\"self_destruct_after_failed_attempts\":3,\"file_name\""),
            std::string::npos) << text;

  b.mode = recipient_mode();
  text = json::write_compact(b);
  // The type tag comes first, followed by the fields of that mode.
  EXPECT_NE(text.find("\"mode\":{\"type\":\"recipient\",\"ephemeral_pub_b58\":\"" +
                      std::get<RecipientMode>(b.mode).ephemeral_pub_b58 +
                      "\",\"recipient_zub_hint\":\"zubfile1abcd\"}"),
            std::string::npos) << text;

  b.mode = pq_mode();
  text = json::write_compact(b);
  EXPECT_NE(text.find("\"mode\":{\"type\":\"post_quantum\",\"kem\":\"ML-KEM-768\",\"kem_ciphertext_b64\":"),
            std::string::npos) << text;

  // Every mode reads back as itself, from the file form and from the bare JSON.
  for (const BundleMode& mode : std::vector<BundleMode>{SymmetricMode{}, recipient_mode(), pq_mode()}) {
    // The limit of 3 set above is still in place, so the round trip covers it together with each
    // mode.
    b.mode = mode;
    auto file = secure_file_bundle_encode(b);
    ASSERT_TRUE(file);
    const std::string bare = json::write_compact(b);
    for (ByteView form : {ByteView(*file), as_bytes(bare)}) {
      auto back = secure_file_bundle_decode(form);
      ASSERT_TRUE(back) << error_of(back);
      EXPECT_EQ(json::write_compact(*back), json::write_compact(b));
    }
  }
}

TEST(SecureFileBundleFormat, ReaderToleratesAbsentOptionalsAndNamesMissingFields) {
  const std::string base = json::write_compact(valid_bundle());
  // Removes one member and serializes again. nlohmann::json sorts object keys, so the text also
  // arrives in alphabetical order, and the reader must not depend on the writer's order.
  auto without = [&](std::string_view member) {
    nlohmann::json v = nlohmann::json::parse(base);
    v.erase(std::string(member));
    return v.dump();
  };
  // An absent signature reads like null, whereas the time of encryption is required.
  EXPECT_TRUE(secure_file_bundle_decode(as_bytes(without("signature"))));
  auto no_time = secure_file_bundle_decode(as_bytes(without("encrypted_at")));
  ASSERT_FALSE(no_time);
  EXPECT_NE(error_of(no_time).find("missing field `encrypted_at`"), std::string::npos) << error_of(no_time);

  struct ModeCase {
    std::string mode_json;
    std::string expect;  // "" = reads
  };
  const std::string eph = recipient_mode().ephemeral_pub_b58;
  // Unknown members are ignored and the tag need not come first. A mode may also be an array with
  // the tag followed by its fields in order. A bare string is refused, even for the mode that has
  // no fields.
  const std::vector<ModeCase> cases = {
      {R"({"ephemeral_pub_b58":")" + eph + R"(","recipient_zub_hint":"","type":"recipient","extra":1})", ""},
      {R"(["recipient",")" + eph + R"(","h"])", ""},
      {R"({"ephemeral_pub_b58":"x"})", "missing field `type`"},
      {R"({"type":"recipient","recipient_zub_hint":""})", "missing field `ephemeral_pub_b58`"},
      {R"({"type":"aes"})", "unknown variant `aes`, expected one of `symmetric`, `recipient`, `post_quantum`"},
      {R"("symmetric")", "internally tagged enum BundleMode"},
  };
  for (const ModeCase& c : cases) {
    nlohmann::json v = nlohmann::json::parse(base);
    // Replaces just the mode, so an error can only stem from the mode under test.
    v["mode"] = nlohmann::json::parse(c.mode_json);
    auto r = secure_file_bundle_decode(as_bytes(v.dump()));
    if (c.expect.empty()) {
      EXPECT_TRUE(r) << c.mode_json << ": " << error_of(r);
    } else {
      // A substring is enough, because the reader may add position details around the message.
      EXPECT_NE(error_of(r).find(c.expect), std::string::npos) << c.mode_json << ": " << error_of(r);
    }
  }
}

TEST(SecureFileBundleFormat, ValidationRefusesEachMalformedMember) {
  struct Case {
    std::string name;
    std::function<void(SecureFileBundle&)> change;
    std::string expect;  // "" = passes
  };
  // Numeric limits are tried on both sides: 268435456 bytes (256 MiB) passes and one more fails,
  // and a one-time limit of 1 passes while 0 fails. The overlong nonce ends in an invalid
  // character but is reported as a bad length, so its length is judged before decoding. The
  // ciphertext only has to be non-blank; whether it is base64 is not checked here. "0OIl" consists
  // of the four characters that base58 leaves out.
  const std::vector<Case> cases = {
      {"version 2", [](auto& b) { b.version = 2; }, "unsupported secure file bundle version: 2"},
      {"one-time limit 0", [](auto& b) { b.self_destruct_after_failed_attempts = 0; }, "one-time limit must be at least 1"},
      {"one-time limit 1", [](auto& b) { b.self_destruct_after_failed_attempts = 1; }, ""},
      {"size at limit", [](auto& b) { b.file_size = 268435456; }, ""},
      {"size over limit", [](auto& b) { b.file_size = 268435457; },
       "bundle file_size exceeds local limit: 268435457 > 268435456"},
      {"hash 63", [](auto& b) { b.content_hash_hex.pop_back(); }, "bad content_hash_hex"},
      {"hash not hex", [](auto& b) { b.content_hash_hex[10] = 'g'; }, "bad content_hash_hex"},
      {"hash upper", [](auto& b) { b.content_hash_hex = std::string(64, 'F'); }, ""},
      {"nonce not base64", [](auto& b) { b.nonce_b64 = "!!!!"; }, "bad nonce base64: "},
      {"nonce 23", [](auto& b) { b.nonce_b64 = codec::base64_encode(Bytes(23, 1)); }, "bad nonce length"},
      {"nonce of 100000 characters", [](auto& b) { b.nonce_b64 = std::string(100000, 'A') + "!"; }, "bad nonce length"},
      {"blank ciphertext", [](auto& b) { b.ciphertext_b64 = "   "; }, "empty ciphertext"},
      {"ciphertext not base64", [](auto& b) { b.ciphertext_b64 = "*not base64*"; }, ""},
      {"recipient ok, empty hint", [](auto& b) { auto m = recipient_mode(); m.recipient_zub_hint = ""; b.mode = m; }, ""},
      {"recipient bad base58", [](auto& b) { auto m = recipient_mode(); m.ephemeral_pub_b58 = "0OIl"; b.mode = m; },
       "bad ephemeral X25519 public key base58: "},
      {"recipient 31 bytes", [](auto& b) { auto m = recipient_mode(); m.ephemeral_pub_b58 = codec::base58_encode(Bytes(31, 5)); b.mode = m; },
       "bad ephemeral X25519 public key length"},
      // Long text is judged by its length before a character is decoded.
      {"recipient 200000 characters", [](auto& b) { auto m = recipient_mode(); m.ephemeral_pub_b58 = std::string(200000, 'z') + "0"; b.mode = m; },
       "bad ephemeral X25519 public key length"},
      {"pq ok", [](auto& b) { b.mode = pq_mode(); }, ""},
      {"pq kem lower", [](auto& b) { auto m = pq_mode(); m.kem = "ml-kem-768"; b.mode = m; },
       "unsupported post-quantum KEM: ml-kem-768"},
      {"pq key id", [](auto& b) { auto m = pq_mode(); m.key_id = "abc"; b.mode = m; }, "bad post-quantum key id"},
      {"pq ct base64", [](auto& b) { auto m = pq_mode(); m.kem_ciphertext_b64 = "%"; b.mode = m; },
       "bad ML-KEM ciphertext base64: "},
      {"pq ct 1087", [](auto& b) { auto m = pq_mode(); m.kem_ciphertext_b64 = codec::base64_encode(Bytes(1087, 3)); b.mode = m; },
       "ML-KEM ciphertext length: expected 1088, got 1087"},
  };
  for (const Case& c : cases) {
    SecureFileBundle b = valid_bundle();
    c.change(b);
    Status s = secure_file_bundle_validate(b);
    if (c.expect.empty()) {
      EXPECT_TRUE(s) << c.name << ": " << error_of(s);
    } else {
      // Stops the test before error() is called on a success.
      ASSERT_FALSE(s) << c.name;
      // Only the beginning is compared, since some messages end with details from the decoder.
      EXPECT_TRUE(s.error().render().starts_with(c.expect)) << c.name << ": " << s.error().render();
    }
    // The reader runs the same checks on what it parsed.
    auto read = secure_file_bundle_decode(as_bytes(json::write_compact(b)));
    EXPECT_EQ(read.has_value(), c.expect.empty()) << c.name;
  }
}

TEST(SecureFileBundleFile, WriteNeverReplacesAndReadWrapsFileErrors) {
  zub::test::TempDir dir;
  const auto path = dir / "a.zubf";
  ASSERT_TRUE(secure_file_bundle_write(valid_bundle(), path));
  auto back = secure_file_bundle_read(path);
  ASSERT_TRUE(back) << error_of(back);
  EXPECT_EQ(back->file_name, "report.pdf");
  // Exactly 0600: the owner may read and write, and group and others get nothing.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Taken before the second write, to show that the refused attempt leaves the existing file
  // unchanged.
  const std::string before = testing::read_text(path);
  SecureFileBundle other = valid_bundle();
  other.file_name = "other.txt";
  // The second bundle is valid as well, so the failure comes from the path being taken.
  Status again = secure_file_bundle_write(other, path);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().render().starts_with("failed to write secure file bundle: " + path.string()))
      << again.error().render();
  EXPECT_EQ(testing::read_text(path), before);

  auto missing = secure_file_bundle_read(dir / "none.zubf");
  EXPECT_TRUE(error_of(missing).starts_with("failed to read secure file bundle: ")) << error_of(missing);

  // Six bytes that differ from the magic in one byte are read as JSON (and fail as JSON).
  auto near_magic = secure_file_bundle_read(dir.write("n.zubf", std::string("ZUBF2\n") + "xx"));
  ASSERT_FALSE(near_magic);
  // The damaged magic ends in a line feed instead of the zero byte. An error without "gzip" in it
  // shows that the decompressor was not involved.
  EXPECT_EQ(error_of(near_magic).find("gzip"), std::string::npos) << error_of(near_magic);
  // Magic followed by damaged gzip fails in the decompressor.
  auto bad_gzip = secure_file_bundle_decode(as_bytes(std::string("ZUBF2\0", 6) + "not gzip"));
  EXPECT_TRUE(error_of(bad_gzip).starts_with("gzip: ")) << error_of(bad_gzip);
}

// A bundle file is read without copying the ciphertext out of the JSON text; whatever the text
// holds, reading the file gives the very bundle, or the very error, that parsing the text gives.
TEST(SecureFileBundleFile, ReadingAFileMatchesParsingItsText) {
  zub::test::TempDir dir;
  const SecureFileBundle b = valid_bundle();
  const std::string compact = json::write_compact(b);
  // The whole member as it stands in the compact text, so that cases can move, repeat or drop it
  // as a unit.
  const std::string ct = "\"ciphertext_b64\":\"" + b.ciphertext_b64 + "\"";
  // Replaces the first occurrence only. The searched text has to be present, because replace()
  // throws when find() returns npos.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string text = compact;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string name, text;
  } cases[] = {
      {"compact", compact},
      {"pretty", json::write_pretty(b)},
      {"ciphertext first", "{" + ct + "," + with("," + ct, "").substr(1)},
      {"escape inside", with(b.ciphertext_b64, "\\u0043" + b.ciphertext_b64.substr(1))},
      {"repeated member", with(ct, ct + "," + ct)},
      {"repeated, second escaped", with(ct, ct + ",\"ciphertext_b64\":\"\\u0043Qk=\"")},
      {"member in a nested value", with("\"type\":\"symmetric\"", "\"type\":\"symmetric\"," + ct)},
      {"trailing characters", compact + " x"},
      {"missing comma after it", with(ct + ",", ct)},
      {"not a string", with(ct, "\"ciphertext_b64\":12")},
      {"control character", with(b.ciphertext_b64, b.ciphertext_b64 + "\x01")},
      {"empty", with(ct, "\"ciphertext_b64\":\"\"")},
      {"absent", with("," + ct, "")},
      {"unterminated", compact.substr(0, compact.find(ct) + 30)},
      {"array form", "[1,[\"symmetric\"],null,\"report.pdf\",5,\"" + std::string(64, 'a') + "\",null,\"" +
                         b.nonce_b64 + "\",\"" + b.ciphertext_b64 + "\",1700000000]"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto path = dir / ("case" + std::to_string(n++) + ".zubf");
    // The file is put together by hand, because the bundle writer produces only the compact form
    // and could not store these texts.
    Bytes file(kBundleMagic.begin(), kBundleMagic.end());
    const Bytes packed = *gzip_compress_best(as_bytes(c.text));
    file.insert(file.end(), packed.begin(), packed.end());
    ASSERT_TRUE(secure_fs::write_new_owner_only(path, file));
    // The same text goes through both routes: packed in a file, and directly as bare JSON.
    auto read = secure_file_bundle_read(path);
    auto parsed = secure_file_bundle_decode(as_bytes(c.text));
    // Both routes must agree on success before the results are dereferenced below.
    ASSERT_EQ(read.has_value(), parsed.has_value()) << c.name << ": " << error_of(read) << " / " << error_of(parsed);
    if (parsed) {
      EXPECT_TRUE(json::write_compact(*read) == json::write_compact(*parsed)) << c.name;
    } else {
      // The full error text has to match, not merely the fact that both failed.
      EXPECT_EQ(error_of(read), error_of(parsed)) << c.name;
    }
  }
}

TEST(SecureFileBundleFile, DecompressedTextIsCappedBlockByBlock) {
  // 64 MiB and one more block of JSON white space inside a small gzip member.
  std::string text(kBundleReadCap + 8192, ' ');
  auto packed = gzip_compress_best(as_bytes(text));
  ASSERT_TRUE(packed);
  Bytes file;
  file.reserve(kBundleMagic.size() + packed->size());
  file.insert(file.end(), kBundleMagic.begin(), kBundleMagic.end());
  file.insert(file.end(), packed->begin(), packed->end());
  auto r = secure_file_bundle_decode(file);
  // 67108864 + 8192 = 67117056. The cap is what reports the failure; had the text got through, the
  // JSON parser would have complained about blank input instead.
  EXPECT_EQ(error_of(r), "input too large: 67117056 > 67108864");
}

TEST(SecureFileBundleFormat, FileNameIsTheLastNormalComponent) {
  // Slashes and backslashes both separate, and a trailing slash or "." is skipped. Where no usable
  // last name exists, as with "a/..", a root or a name that is not valid UTF-8, the input comes
  // back unchanged, directories included.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf"},        {"/home/u/report.pdf", "report.pdf"},
      {"C:\\Users\\u\\a b.txt", "a b.txt"}, {"dir/sub/", "sub"},
      {"dir/./x.bin/.", "x.bin"},          {"a/..", "a/.."},
      {"/", "/"},                          {"C:\\", "C:\\"},
      {"dir/\xff\xfe", "dir/\xff\xfe"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(bundle_file_name_from_path(in), want) << in;
}

}  // namespace
}  // namespace zub::secure_files
