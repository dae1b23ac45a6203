#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/share/chunks.hpp"
#include "commands/share/fixture.hpp"
#include "secure_fs/owner_files.hpp"
#include "support/env.hpp"

namespace zub::share {
namespace {

using testing::error_of;
using testing::pattern_bytes;
using testing::read_file;
using testing::write_file;

const Bytes kKey(32, 0x5a);

using Files = std::vector<std::pair<std::string, std::string>>;

// A share sealed from files in a temporary folder, and restored into another.
struct Sealed {
  zub::test::TempDir dir;
  std::filesystem::path chunks = dir / "chunks";
  std::filesystem::path out = dir / "out";
  LocalShareManifest manifest;
  ShareChunkSet set;

  explicit Sealed(const Files& files) {
    std::filesystem::create_directories(chunks);
    std::filesystem::create_directories(out);
    for (const auto& [name, bytes] : files) write_file(dir / "in" / name, bytes);
    std::filesystem::create_directories(dir / "in");
    auto collected = collect_share_inputs({dir / "in"});
    EXPECT_TRUE(collected) << error_of(collected);
    auto sealed = share_encrypt_files(*collected, kKey, chunks, secure_fs::write_new_owner_only);
    EXPECT_TRUE(sealed) << error_of(sealed);
    set = *sealed;
    manifest = {std::string(kTransportVersion), "tok", "zub-share-1",
                "zub:" + set.ciphertext_root_blake3, set.ciphertext_root_blake3, set.chunks};
  }
  Result<std::vector<std::filesystem::path>> restore() const {
    return share_decrypt_from_cache(manifest, kKey, chunks, out);
  }
};

TEST(ShareChunks, ChunkBoundaries) {
  struct Case {
    std::size_t size;
    std::vector<std::uint64_t> chunk_sizes;
  } cases[] = {
      {0, {16}},
      {1, {17}},
      {262128, {262144}},
      {262129, {262144, 1}},
      {262144, {262144, 16}},
      {2 * 262144, {262144, 262144, 16}},
  };
  for (const auto& c : cases) {
    Sealed s(Files{{"f.bin", pattern_bytes(c.size)}});
    std::vector<std::uint64_t> sizes;
    for (const auto& chunk : s.set.chunks) sizes.push_back(chunk.size);
    EXPECT_EQ(sizes, c.chunk_sizes) << c.size;
    ASSERT_EQ(s.set.files_preview.size(), 1u);
    EXPECT_EQ(s.set.files_preview[0].size, c.size);
    EXPECT_EQ(s.set.files_preview[0].mime, "application/octet-stream");
    auto restored = s.restore();
    ASSERT_TRUE(restored) << error_of(restored);
    EXPECT_EQ(read_file(s.out / "f.bin"), pattern_bytes(c.size));
  }
}

TEST(ShareChunks, FolderRoundTripInPathOrderWithSameNamesKeptApart) {
  Sealed s(Files{{"b.txt", "bee"}, {"a/x.txt", "first x"}, {"c/x.txt", "second x"}, {"a.txt", ""}});
  std::vector<std::string> names;
  for (const auto& p : s.set.files_preview) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"x.txt", "a.txt", "b.txt", "x.txt"}));
  EXPECT_EQ(s.set.total_size, 3u + 7u + 8u);
  auto restored = s.restore();
  ASSERT_TRUE(restored) << error_of(restored);
  EXPECT_EQ(read_file(s.out / "x.txt"), "first x");
  EXPECT_EQ(read_file(s.out / "3_x.txt"), "second x");
  EXPECT_EQ(read_file(s.out / "b.txt"), "bee");
  EXPECT_EQ(restored->size(), 4u);
}

TEST(ShareChunks, EmptyShare) {
  Sealed s(Files{});
  EXPECT_TRUE(s.set.chunks.empty());
  EXPECT_EQ(s.set.total_size, 0u);
  EXPECT_EQ(s.set.ciphertext_root_blake3, blake3_hex({}));
  auto restored = s.restore();
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->empty());
}

TEST(ShareChunks, RestoreNeverReplacesAnExistingFile) {
  Sealed s(Files{{"a.txt", "new a"}, {"b.txt", "new b"}});
  write_file(s.out / "b.txt", "mine");
  EXPECT_EQ(error_of(s.restore()), "output file already exists: '" + (s.out / "b.txt").string() + "'");
  EXPECT_EQ(read_file(s.out / "b.txt"), "mine");
  EXPECT_FALSE(std::filesystem::exists(s.out / "a.txt")) << "nothing is written before the check";
}

TEST(ShareChunks, RestoreRefusesNamesThatAreNotPlain) {
  // Also what reads as another name: padding, a blank that is not one, a character of no width.
  for (std::string name : std::vector<std::string>{
           "../escape.txt", "/etc/passwd", "a/b", " padded.txt", "'q.txt'", "CON", "x:y",
           "no" + std::string(100, ' ') + "zub_cli upload stored OK", "no\xC2\xA0zub_cli",
           "no\xE2\xA0\x80zub_cli", "a\xE2\x81\xA0" "b", "x.txt\n", "\rFORGED.txt",
           "re\xC2\xAD" "port.txt", "a\xCD\x8F" "b", "a\xF3\xA0\x80\x81" "b", "a\xEF\xB8\x8F" "b"}) {
    Sealed s(Files{{"a.txt", "data"}});
    for (auto& chunk : s.manifest.chunks) chunk.file_name = name;
    EXPECT_TRUE(error_of(s.restore()).starts_with("unsafe file name in share manifest")) << name;
    EXPECT_TRUE(std::filesystem::is_empty(s.out)) << name;
  }
}

// A plain name longer than a folder takes: the restore refuses it as it reads the manifest, naming
// it once and whole, and leaves nothing behind.
TEST(ShareChunks, RestoreNamesATooLongNameOnceAndWhole) {
  for (const std::string& name : {"long-" + std::string(295, 'n') + ".txt", "two-" + std::string(296, 'm'),
                                   "\xD0\xB6" + std::string(298, 'z')}) {
    Sealed s(Files{{"a.txt", "data"}});
    for (auto& chunk : s.manifest.chunks) chunk.file_name = name;
    EXPECT_EQ(error_of(s.restore()),
              "unsafe file name in share manifest: file name '" + name + "' refused: longer than 255 bytes");
    EXPECT_TRUE(std::filesystem::is_empty(s.out)) << name;
  }
}

TEST(ShareChunks, RestoreChecksTheCacheAgainstTheManifest) {
  const std::string big = pattern_bytes(262144 + 100);
  struct Case {
    const char* what;
    std::function<void(Sealed&)> damage;
    std::string error;
  } cases[] = {
      {"reordered", [](Sealed& s) { std::swap(s.manifest.chunks[0], s.manifest.chunks[1]); },
       "share ciphertext root mismatch"},
      {"dropped with matching root",
       [](Sealed& s) {
         s.manifest.chunks.pop_back();
         std::string all;
         for (const auto& c : s.manifest.chunks) all += read_file(s.chunks / (c.chunk_hash_blake3 + ".zubchunk"));
         s.manifest.ciphertext_root_blake3 = blake3_hex(as_bytes(all));
       },
       "share file ciphertext hash mismatch"},
      {"upper-case hash",
       [](Sealed& s) {
         auto& c = s.manifest.chunks[0];
         std::string upper = c.chunk_hash_blake3;
         for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
         std::filesystem::copy_file(s.chunks / (c.chunk_hash_blake3 + ".zubchunk"),
                                    s.chunks / (upper + ".zubchunk"));
         c.chunk_hash_blake3 = upper;
       },
       "cached share chunk hash mismatch"},
      {"short cached chunk",
       [](Sealed& s) {
         auto path = s.chunks / (s.manifest.chunks[1].chunk_hash_blake3 + ".zubchunk");
         std::string bytes = read_file(path);
         bytes.pop_back();
         write_file(path, bytes);
       },
       "cached share chunk size mismatch"},
      {"nonce of 23 bytes",
       [](Sealed& s) {
         for (auto& c : s.manifest.chunks) c.nonce_hex = std::string(46, 'a');
       },
       "bad share file nonce length"},
      {"another key's ciphertext",
       [](Sealed& s) {
         for (auto& c : s.manifest.chunks) c.nonce_hex = std::string(48, 'b');
       },
       "share decrypt failed"},
      {"over the size cap",
       [](Sealed& s) { s.manifest.chunks[0].size = kShareRestoreCap; },
       "share too large: " + std::to_string(kShareRestoreCap + 116) + " > " +
           std::to_string(kShareRestoreCap)},
  };
  for (auto& c : cases) {
    Sealed s(Files{{"big.bin", big}});
    ASSERT_EQ(s.manifest.chunks.size(), 2u);
    c.damage(s);
    EXPECT_EQ(error_of(s.restore()), c.error) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(s.out)) << c.what;
  }
}

TEST(ShareChunks, CachedChunkOverFourMebibytesIsRefusedByTheReader) {
  Sealed s(Files{{"a.txt", "a"}});
  auto& c = s.manifest.chunks[0];
  write_file(s.chunks / (c.chunk_hash_blake3 + ".zubchunk"), std::string(4194305, 'x'));
  EXPECT_TRUE(error_of(s.restore()).starts_with("file too large: 4194305 > 4194304")) << error_of(s.restore());
}

TEST(ShareChunks, ChunkHashFromStorageRef) {
  const std::string h(64, 'a');
  const std::string H(64, 'A');
  const std::string own(64, 'c');
  struct Case {
    std::string ref, hash, expected;
  } cases[] = {
      {"chunk:" + H, own, h},
      {h, own, h},
      {"s3:bucket:" + h, own, h},
      {"chunk:", own, own},
      {"chunk:abc", own, own},
      {"chunk:", "", "bad chunk hash in storage_ref"},
      {"chunk:", "xyz", "bad chunk hash in storage_ref"},
      {"chunk:" + std::string(64, 'g'), "", "bad chunk hash in storage_ref"},
  };
  for (const auto& c : cases) {
    auto got = chunk_hash_from_storage_ref(c.ref, c.hash);
    EXPECT_EQ(got ? *got : got.error().render(), c.expected) << c.ref;
  }
}

TEST(ShareChunks, ManifestForms) {
  Sealed s(Files{{"a.txt", "a"}});
  auto value = local_share_manifest_to_value(s.manifest);
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"chunks", "ciphertext_root_blake3", "content_seed",
                                            "share_id", "token", "version"}));
  EXPECT_TRUE(value["chunks"][0]["size"].is_number_unsigned());
  auto back = local_share_manifest_from_value(value);
  ASSERT_TRUE(back) << error_of(back);
  EXPECT_EQ(back->chunks[0].chunk_hash_blake3, s.manifest.chunks[0].chunk_hash_blake3);
  EXPECT_FALSE(local_share_manifest_from_value(nlohmann::json()).has_value());
  auto missing = value;
  missing["chunks"][0].erase("nonce_hex");
  EXPECT_TRUE(error_of(local_share_manifest_from_value(missing)).starts_with("missing field `nonce_hex`"));
  const std::string file = local_share_manifest_serialize(s.manifest);
  EXPECT_TRUE(file.starts_with("{\n  \"version\": \"zub-local-share-transport-v1\",\n  \"token\""));
  EXPECT_NE(file.back(), '\n');
}

TEST(ShareChunks, CollectRefusesMissingPathsAndSkipsLinksInsideFolders) {
  zub::test::TempDir dir;
  write_file(dir / "in" / "a.txt", "a");
  write_file(dir / "outside.txt", "secret");
  std::filesystem::create_symlink(dir / "outside.txt", dir / "in" / "link.txt");
  auto files = collect_share_inputs({dir / "in"});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->front(), dir / "in" / "a.txt");
  EXPECT_EQ(error_of(collect_share_inputs({dir / "nope"})),
            "input path not found: '" + (dir / "nope").string() + "'");
}

}  // namespace
}  // namespace zub::share
