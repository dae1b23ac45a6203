/*
 * Checks the readers that load a whole stream or file under a byte limit and report a refusal as
 * an error. The stream cases draw on an in-memory source that can count its calls, while the file
 * cases build real entries in a temporary folder. Error messages are compared in full, so
 * rewording one breaks these tests.
 */
#include "secure_fs/capped_read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "platform/temp_folder.hpp"
#include "support/files.hpp"

namespace zub::secure_fs {
namespace {

// A stream of `total` bytes of 'z' handed out in blocks no larger than the reader asks for.
ByteReader stream_of(std::size_t total, std::size_t* calls = nullptr) {
  // The remaining count sits behind a shared pointer, so copies of the reader drain one stream.
  // Once it reaches zero, further calls return 0 bytes.
  auto left = std::make_shared<std::size_t>(total);
  return [left, calls](MutableByteView out) -> Result<std::size_t> {
    if (calls) ++*calls;
    std::size_t n = std::min(out.size(), *left);
    std::memset(out.data(), 'z', n);
    *left -= n;
    return n;
  };
}

TEST(ReadAllCapped, StopsBeforeHoldingMoreThanTheCap) {
  auto whole = read_all_capped(stream_of(20000), 20000);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 20000u);

  std::size_t calls = 0;
  // Two calls deliver 16384 bytes, already past 10000, so the last 3616 are never asked for.
  auto over = read_all_capped(stream_of(20000, &calls), 10000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().render(), "input too large: 16384 > 10000");
  EXPECT_EQ(calls, 2u);

  auto failing = read_all_capped(
      [](MutableByteView) -> Result<std::size_t> { return fail("Input/output error"); }, 10);
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().render(), "Input/output error");
}

TEST(ReadFileCapped, CapIsInclusive) {
  testing::TempFolder dir;
  const std::string ten = "0123456789";
  test::write_file(dir / "ten", ten);
  auto exact = read_file_capped(dir / "ten", 10);
  ASSERT_TRUE(exact);
  EXPECT_EQ(as_text(*exact), ten);
  auto over = read_file_capped(dir / "ten", 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().render(), "file too large: 10 > 9");

  test::write_file(dir / "big", std::string(100000, 'q'));
  EXPECT_EQ(read_file_capped(dir / "big", 100000)->size(), 100000u);
  // An empty file fits a cap of 0 and gives an empty buffer, not an error.
  test::write_file(dir / "empty", "");
  EXPECT_TRUE(read_file_capped(dir / "empty", 0)->empty());
}

TEST(ReadFileCapped, RefusesLinksFoldersFifosAndMissingPaths) {
  testing::TempFolder dir;
  test::write_file(dir / "real", "abc");
  fs::create_symlink(dir / "real", dir / "link");
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here, so
  // the type must be found out without such a wait or the test hangs.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {dir / "link", "refusing symlink path: '" + (dir / "link").string() + "'"},
      {dir / "fifo", "path is not a regular file: '" + (dir / "fifo").string() + "'"},
      {dir.path(), "path is not a regular file: '" + dir.path().string() + "'"},
      {dir / "missing", "lstat '" + (dir / "missing").string() + "': No such file or directory"},
      // Named as every message quotes a path: a byte that is no character escaped once, a
      // backslash of the name's own escaped, its blanks as many.
      {dir / "a\xff  b\\", "lstat '" + dir.path().string() + "/a\\x{ff}  b\\\\': No such file or directory"},
  };
  for (const auto& c : cases) {
    // The 1 MiB cap is far above the 3 bytes of "real", so size cannot be the reason for a
    // refusal.
    auto read = read_file_capped(c.path, 1 << 20);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().render(), c.error);
  }
}

TEST(ReadTextCapped, RequiresUtf8) {
  testing::TempFolder dir;
  test::write_file(dir / "good", "\xD0\x96 ok");
  // The index in the message counts bytes from zero: 'a' is 0, 'b' is 1 and the invalid byte is 2.
  test::write_file(dir / "bad", "ab\xFF");
  EXPECT_EQ(*read_text_capped(dir / "good", 100), "\xD0\x96 ok");
  auto bad = read_text_capped(dir / "bad", 100);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().render(), "read utf-8 " + (dir / "bad").string() +
                                      ": invalid utf-8 sequence of 1 bytes from index 2");
}

}  // namespace
}  // namespace zub::secure_fs
