// The folder archive against hand-made folders and byte-level damage.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.hpp"
#include "storage/cloud/folder_archive.hpp"
#include "support/env.hpp"
#include "support/files.hpp"

namespace zub::storage {
namespace {

namespace fs = std::filesystem;

template <class T>
std::string err_of(const Result<T>& r) {
  return r ? std::string("ok") : r.error().render();
}

// Fills sha256_hex by packing once through a folder on disk (the builders are the only producers).
FolderArchive packed_from_disk(const test::TempDir& dir) {
  auto archive = folder_archive_from_folder(dir.path());
  EXPECT_TRUE(archive) << err_of(archive);
  return std::move(*archive);
}

TEST(FolderArchive, FolderPacksInByteOrderAndReadsBackTheSame) {
  test::TempDir dir;
  dir.write("b.txt", "bee");
  dir.write("A.txt", "upper");
  dir.write("a/x", "nested");
  fs::create_directories(dir / "empty/deeper");
  const FolderArchive archive = packed_from_disk(dir);
  ASSERT_EQ(archive.entries.size(), 3u);
  EXPECT_EQ(archive.entries[0].path, "A.txt");
  EXPECT_EQ(archive.entries[1].path, "a/x");
  EXPECT_EQ(archive.entries[2].path, "b.txt");
  EXPECT_EQ(archive.total_size, 3u + 5u + 6u);
  EXPECT_EQ(archive.name, dir.path().filename().string());

  auto bytes = folder_archive_encode(archive);
  ASSERT_TRUE(bytes);
  // Header: magic, name length, name, count.
  EXPECT_EQ(as_text(ByteView(*bytes).first(8)), "ZUBDIR01");
  auto back = folder_archive_decode(*bytes);
  ASSERT_TRUE(back && *back) << err_of(back);
  ASSERT_EQ((*back)->entries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*back)->entries[i].path, archive.entries[i].path);
    EXPECT_EQ((*back)->entries[i].sha256_hex, archive.entries[i].sha256_hex);
    EXPECT_EQ((*back)->entries[i].data, archive.entries[i].data);
  }
  EXPECT_EQ((*back)->name, archive.name);
}

TEST(FolderArchive, BuildersRefuseLinksEmptyFoldersAndDuplicateNames) {
  test::TempDir dir;
  dir.write("one/f.txt", "1");
  dir.write("two/f.txt", "2");
  fs::create_directories(dir / "hollow/inner");
  fs::create_directories(dir / "linked");
  dir.write("linked/real", "r");
  fs::create_symlink(dir / "one/f.txt", dir / "linked/alias");
  struct Case {
    std::vector<fs::path> paths;
    std::string error_start;
  } cases[] = {
      {{dir / "hollow"}, "folder is empty"},
      {{dir / "linked"}, "refusing symlink in folder: '" + (dir / "linked/alias").string() + "'"},
      {{dir / "linked/alias"}, "refusing symlink upload path: '" + (dir / "linked/alias").string() + "'"},
      {{dir / "one/f.txt", dir / "two/f.txt"}, "duplicate upload file name: f.txt"},
      {{dir / "one/f.txt", dir / "two"},
       "cloud multi-upload accepts files; use one folder path for directories: '" + (dir / "two").string() + "'"},
      {{}, "cloud upload is empty"},
  };
  for (const auto& c : cases) {
    auto r = cloud_upload_gather(c.paths);
    EXPECT_TRUE(err_of(r).starts_with(c.error_start)) << err_of(r);
  }
  auto single = cloud_upload_gather({dir / "one/f.txt"});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->name, "zub-upload");
}

// A folder's entries are stored under their names as written on disk, and the download makes
// each folder and file under that very name: so the upload takes a name only when the download
// would take it as it is. One it let through that the download refuses (or would clean into
// another name) is stored and can never be restored.
TEST(FolderArchive, AFolderUploadTakesOnlyNamesItsDownloadTakesAsTheyAre) {
  struct Case {
    std::string entry;  // relative to the uploaded folder
    bool taken;
  } cases[] = {
      {"x.txt ", false},      {" x.txt", false},   {"x.txt\t", false}, {"'x.txt'", false},
      {"\"x.txt\"", false},   {"sub /f.txt", false}, {" sub/f.txt", false}, {"x.txt.", false},
      {"x\u00a0y.txt", false}, {"x y.txt", true},    {"sub dir/f g.txt", true}, {"x'y.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    test::TempDir dir;
    dir.write(c.entry, "data");
    auto archive = folder_archive_from_folder(dir.path());
    if (!c.taken) {
      EXPECT_NE(err_of(archive).find("refused"), std::string::npos) << err_of(archive);
      EXPECT_FALSE(archive);
      continue;
    }
    ASSERT_TRUE(archive) << err_of(archive);
    ASSERT_EQ(archive->entries.size(), 1u);
    EXPECT_EQ(archive->entries[0].path, c.entry);
    // What was stored comes back under the same name.
    auto bytes = folder_archive_encode(*archive);
    ASSERT_TRUE(bytes);
    auto back = folder_archive_decode(*bytes);
    ASSERT_TRUE(back && *back) << err_of(back);
    test::TempDir out;
    ASSERT_EQ(err_of(folder_archive_extract_to(**back, out / "restored")), "ok");
    EXPECT_EQ(test::read_file(out / "restored" / c.entry), "data");
  }
}

TEST(FolderArchive, DecoderRefusesEveryTruncationTrailingBytesAndChangedData) {
  test::TempDir dir;
  dir.write("a/x", "first");
  dir.write("b.txt", "second file");
  const Bytes good = *folder_archive_encode(packed_from_disk(dir));

  EXPECT_FALSE(*folder_archive_decode(ByteView(good).first(7)));
  Bytes other = good;
  other[0] = 'X';
  EXPECT_FALSE(*folder_archive_decode(other));
  for (std::size_t cut = 8; cut < good.size(); ++cut)
    EXPECT_EQ(err_of(folder_archive_decode(ByteView(good).first(cut))), "truncated folder archive") << cut;

  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_EQ(err_of(folder_archive_decode(trailing)), "trailing bytes in folder archive");

  Bytes changed = good;
  changed.back() ^= 1;  // last byte of b.txt's data
  EXPECT_EQ(err_of(folder_archive_decode(changed)), "folder archive file hash mismatch: b.txt");
}

// Each refusal names the entry as it came, every character that does not show as itself escaped,
// so "..\rFORGED" cannot read as another entry and a blank-only one does not show as nothing.
TEST(FolderArchive, DecoderRefusesUnsafePathsBeforeWritingAnything) {
  const struct {
    std::string what;
    std::vector<std::string> paths;
    std::string error;
    std::string name = "set";
  } cases[] = {
      {"parent", {"../x"}, "unsafe archive path: '../x'"},
      {"parent inside", {"a/../b"}, "unsafe archive path: 'a/../b'"},
      {"two dots in a name", {"x..y"}, "unsafe archive path: 'x..y'"},
      {"leading slash", {"/x"}, "unsafe archive path: '/x'"},
      {"backslash", {"a\\b"}, "unsafe archive path: 'a\\\\b'"},
      {"dots and CR", {"..\rFORGED"}, "unsafe archive path: '..\\rFORGED'"},
      {"CR LF only", {"\r\n"}, "unsafe archive path: '\\r\\n'"},
      {"blank only", {" "}, "unsafe archive path: ' '"},
      {"slash and a terminal control", {"/\x1b[2J"}, "unsafe archive path: '/\\u{1b}[2J'"},
      {"empty folder name", {"a//b"}, "unsafe archive path 'a//b': file name '' refused: empty output filename"},
      {"trailing slash", {"a/"}, "unsafe archive path 'a/': file name '' refused: empty output filename"},
      {"name of 256 bytes", {"d/" + std::string(256, 'n')},
       "unsafe archive path 'd/" + std::string(256, 'n') + "': file name '" + std::string(256, 'n') +
           "' refused: longer than 255 bytes"},
      {"stray byte", {"a\xFF.txt"},
       "invalid utf-8 in archive: path 'a\\x{ff}.txt': invalid utf-8 sequence of 1 bytes from index 1"},
      {"stray byte in the archive name", {"a.txt"},
       "invalid utf-8 in archive: name '\\x{ff}set': invalid utf-8 sequence of 1 bytes from index 0", "\xFFset"},
      // Names of the archive's own that collide: no file is in the way, the archive is at fault.
      {"same name twice", {"same.txt", "b.txt", "same.txt"}, "archive holds the name 'same.txt' twice"},
      {"same name twice in a folder", {"d/same.txt", "d/same.txt"}, "archive holds the name 'd/same.txt' twice"},
      {"file, then a folder of its name", {"d", "d/x"}, "archive holds 'd' as a file and as a folder"},
      {"folder, then a file of its name", {"d/e/x", "d/e"}, "archive holds 'd/e' as a file and as a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FolderArchive a;
    a.name = c.name;
    // The digests must be right, or the hash check would answer first: SHA-256 of nothing.
    for (const std::string& path : c.paths)
      a.entries.push_back({path, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", {}});
    auto bytes = folder_archive_encode(a);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(err_of(folder_archive_decode(*bytes)), c.error);
    if (c.error.starts_with("invalid utf-8")) continue;  // a decoder's finding
    // The same names handed straight to extraction are refused alike, before anything is made.
    test::TempDir parent;
    EXPECT_EQ(err_of(folder_archive_extract_to(a, parent / "out")), c.error);
    EXPECT_FALSE(fs::exists(parent / "out"));
  }
  // A hostile path longer than half the longest line the peer rule shows is cut there, its
  // terminal controls escaped.
  FolderArchive a;
  a.name = "set";
  a.entries.push_back({"../\x1b[2J" + std::string(60000, 'n'), "", {}});
  a.entries[0].sha256_hex = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(err_of(folder_archive_decode(folder_archive_encode(a).value())),
            "unsafe archive path: '../\\u{1b}[2J" + std::string(497, 'n') + "\u2026'");
}

// The whole set appears or nothing does: a name already taken (at the start or arriving while the
// files are written) leaves the folder as it was, so a retry into it works once the name is free.
TEST(FolderArchive, ExtractionNeverReplacesAFileAndWritesTheWholeSetOrNothing) {
  test::TempDir src;
  src.write("a.txt", "new a");
  src.write("b.txt", "new b");
  fs::create_directories(src / "sub" / "deep");
  src.write("sub/deep/c.txt", "new c");
  const FolderArchive archive = packed_from_disk(src);
  const auto listing = [](const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const char* taken : {"b.txt", "sub/deep/c.txt"}) {
    SCOPED_TRACE(taken);
    test::TempDir out;
    fs::create_directories((out / taken).parent_path());
    out.write(taken, "original");
    const std::vector<std::string> before = listing(out.path());
    auto r = folder_archive_extract_to(archive, out.path());
    EXPECT_EQ(err_of(r), "output file already exists: '" + (out / taken).string() + "'");
    EXPECT_EQ(listing(out.path()), before);
    EXPECT_EQ(test::read_file(out / taken), "original");
    fs::remove(out / taken);
    auto retry = folder_archive_extract_to(archive, out.path());
    ASSERT_EQ(err_of(retry), "ok");
    EXPECT_EQ(test::read_file(out / "a.txt"), "new a");
    EXPECT_EQ(test::read_file(out / "sub" / "deep" / "c.txt"), "new c");
    EXPECT_EQ(test::mode_of(out / "a.txt") & 077, 0u);
  }
  // Into a folder that does not exist yet: a failure leaves no folder behind either.
  test::TempDir parent;
  const fs::path fresh = parent / "fresh";
  FolderArchive twice = archive;
  twice.entries.push_back(twice.entries.front());
  EXPECT_EQ(err_of(folder_archive_extract_to(twice, fresh)), "archive holds the name 'a.txt' twice");
  EXPECT_FALSE(fs::exists(fresh));
}

}  // namespace
}  // namespace zub::storage
