// Bundles written and read back at the chunk boundaries, and every way a bundle can be damaged:
// each damage must be caught at its own check, and no output file may appear.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "codec/hex.hpp"
#include "crypto/sha2.hpp"
#include "secure_transfer/bundle.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace zub::secure_transfer {
namespace {

using test::error_of;

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

constexpr std::string_view kKey = "zubs-transfer-4vJ9JU1bJJE96FWSJKvHsmmF";

std::string payload_of(std::size_t size) {
  std::string out(size, '\0');
  // The i / 7 term matters: i * 131 alone repeats every 256 bytes, so all full 1 MiB chunks would
  // be equal and swapping two records would change nothing. With it, a byte in the second chunk
  // differs from its counterpart in the first by 36 or 37 modulo 256.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return out;
}

std::string sha_hex(std::string_view data) { return codec::hex_encode(crypto::sha256(as_bytes(data))); }

// Reads little-endian by starting at the last byte: the bytes 10 04 (hex) give 0x0410 = 1040. An
// empty view gives 0, and more than 8 bytes would push the later ones out of the result.
std::uint64_t le(std::string_view bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(bytes[i]);
  return v;
}
// The inverse of le: 1040 with width 4 gives 10 04 00 00 (hex). The width must not exceed 8,
// because shifting a 64-bit value by 64 is undefined.
std::string le_bytes(std::uint64_t v, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

// A bundle split into its header JSON and everything after it.
struct Parts {
  std::string header;
  std::string records;
  // The length is taken from the header as it is now, so an edited header stays correctly framed
  // and the reader gets as far as the edited field.
  std::string join() const {
    return std::string(kBundleMagic) + le_bytes(header.size(), 8) + header + records;
  }
};
// The magic takes 7 bytes and the header length 8, so the header starts at 15. Meant for whole
// bundles only: substr throws when the input ends before an offset.
Parts split(const std::string& bundle) {
  const std::uint64_t h = le(std::string_view(bundle).substr(7, 8));
  return {bundle.substr(15, h), bundle.substr(15 + h)};
}

class BundleTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path out_dir = dir / "out";

  void SetUp() override { fs::create_directories(out_dir); }

  std::string make_bundle(const std::string& payload, std::string_view name = "report.pdf") {
    const fs::path source = dir.write("src/" + std::string(name), payload);
    const fs::path bundle = dir / "b.zubtx";
    fs::remove(bundle);  // the writer never replaces one
    const Status written = write_transfer_bundle(
        BundleSource{source, TransferPayloadKind::file, std::string(name), payload.size(), sha_hex(payload), 1700000000},
        kKey, transfer_key_hash(kKey), bundle);
    // EXPECT, because a function that returns a value cannot use ASSERT; a failed write is
    // reported here and the read below still runs.
    EXPECT_TRUE(written) << error_of(written);
    return read_file(bundle);
  }

  // The hash handed over is that of the given key, so a wrong key arrives with its own matching
  // hash and has to be caught against the bundle. The bytes go to a separate file, leaving the one
  // made by make_bundle as it was.
  Result<BundleOutput> open_bundle(const std::string& bytes, std::string_view key = kKey) {
    const fs::path path = dir / "in.zubtx";
    write_file(path, bytes);
    auto file = platform::open_read_nofollow(path);
    if (!file) return std::unexpected(file.error());
    return read_transfer_bundle(*file, key, transfer_key_hash(key), out_dir);
  }

  std::vector<std::string> out_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_dir)) names.push_back(entry.path().filename());
    // Directory iteration has no set order, and the tests compare the list as a whole.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BundleTest, RoundTripsAtTheChunkBoundaries) {
  struct Case {
    std::size_t size;
    std::uint64_t chunks;
    std::uint64_t last_sealed;
  };
  // Chunks hold 1 MiB of plaintext, and sealing adds a 16-byte tag to each. So 1024 bytes give
  // 1040, a full chunk gives 1048592, one byte more opens a second chunk of 1 + 16 = 17, and 3 MiB
  // + 5 leaves 5 + 16 = 21 in the fourth.
  const Case cases[] = {{1024, 1, 1040}, {1048576, 1, 1048592}, {1048577, 2, 17}, {3 * 1048576 + 5, 4, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The reader refuses an output name that exists, so report.pdf from the previous size has to
    // go first.
    fs::remove_all(out_dir);
    fs::create_directories(out_dir);
    const std::string payload = payload_of(c.size);
    const std::string bundle = make_bundle(payload);
    // The writer's temporary file must be gone once the bundle is complete.
    EXPECT_FALSE(fs::exists(dir / "b.zubtx.part"));
    EXPECT_EQ(test::mode_of(dir / "b.zubtx"), 0600u);
    const Parts parts = split(bundle);
    const auto header = json::read<TransferBundleHeader>(parts.header);
    ASSERT_TRUE(header) << error_of(header);
    EXPECT_EQ(header->chunks, c.chunks);
    EXPECT_EQ(header->key_hash, transfer_key_hash(kKey));
    EXPECT_EQ(parts.header.find(kKey), std::string::npos) << "the temp key itself is never stored";
    // Records: nonce, length, sealed bytes; the last one's length is the rest plus the tag.
    std::size_t at = 0;
    std::uint64_t last = 0;
    for (std::uint64_t i = 0; i < c.chunks; ++i) {
      last = le(std::string_view(parts.records).substr(at + 12, 4));
      // 12 bytes of nonce and 4 of length come before the sealed bytes. For 1048577 bytes the
      // offsets run 0, 1048608, 1048641, and the last has to be the end of the records.
      at += 16 + last;
    }
    EXPECT_EQ(at, parts.records.size());
    EXPECT_EQ(last, c.last_sealed);

    const auto opened = open_bundle(bundle);
    ASSERT_TRUE(opened) << error_of(opened);
    EXPECT_EQ(opened->path, out_dir / "report.pdf");
    EXPECT_EQ(opened->file_size, c.size);
    EXPECT_EQ(opened->file_sha256, sha_hex(payload));
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of payload.
    EXPECT_TRUE(read_file(opened->path) == payload);
    EXPECT_EQ(test::mode_of(opened->path), 0600u);
    EXPECT_EQ(out_names(), std::vector<std::string>{"report.pdf"});
  }
}

// No payload means no record at all, not one record holding just a tag; the reader must still
// create the file.
TEST_F(BundleTest, EmptyPayloadWithNoChunksGivesAnEmptyFile) {
  const std::string bundle = make_bundle("");
  EXPECT_EQ(json::read<TransferBundleHeader>(split(bundle).header)->chunks, 0u);
  const auto opened = open_bundle(bundle);
  ASSERT_TRUE(opened) << error_of(opened);
  EXPECT_EQ(read_file(opened->path), "");
}

TEST_F(BundleTest, RefusesEveryDamage) {
  // Exactly 2 MiB, so both records are full and equally long. They can then be swapped or repeated
  // without upsetting the framing, which leaves the content checks to catch it.
  const std::string two_chunks = make_bundle(payload_of(2 * 1048576));
  const Parts good = split(two_chunks);
  // Starts from a fresh copy of the good header each time, changes one thing and keeps the
  // records, so a case never carries over the damage of another.
  const auto with_header = [&](const std::function<void(TransferBundleHeader&)>& change) {
    TransferBundleHeader h = *json::read<TransferBundleHeader>(good.header);
    change(h);
    return Parts{json::write_compact(h), good.records}.join();
  };
  const std::size_t second = 16 + 1048592;  // offset of the second record in the records
  struct Case {
    std::string name;
    // Built only when its turn comes, so the multi-megabyte copies do not all exist at once. The
    // lambdas capture locals by reference, which outlive the loop below.
    std::function<std::string()> damage;
    std::string key;
    std::string error;
  };
  const std::string key(kKey);
  // Differs from kKey in the last character only, so it is still well formed and the refusal comes
  // from not matching the bundle.
  const std::string other_key = "zubs-transfer-4vJ9JU1bJJE96FWSJKvHsmmG";
  // Swapped or repeated records still open, each with its own nonce, so only the digest over the
  // whole payload catches them. Sizes are caught from both sides: with file_size one lower, the
  // 2097152 bytes overrun the announced 2097151; with chunks set to 1, just 1048576 arrive. Limits
  // are tried one past the edge, such as 2147483649 for 2 GiB and 1048577 for a 1 MiB header.
  const std::vector<Case> cases = {
      {"magic", [&] { std::string b = two_chunks; b[5] = '2'; return b; }, key, "invalid transfer bundle magic"},
      {"header length 0", [&] { return std::string(kBundleMagic) + le_bytes(0, 8) + good.header + good.records; },
       key, "invalid transfer bundle header length"},
      {"header length over 1 MiB",
       [&] { return std::string(kBundleMagic) + le_bytes(1048577, 8) + good.header + good.records; }, key,
       "invalid transfer bundle header length"},
      {"header not the record", [&] { return Parts{R"({"schema":1})", good.records}.join(); }, key,
       "invalid transfer bundle header: missing field `kind` at line 1 column 12"},
      {"wrong temp key", [&] { return two_chunks; }, other_key,
       "the temporary key does not open this bundle: it may be the wrong key (check it with the sender), or the bundle of another transfer"},
      {"other kind", [&] { return with_header([](auto& h) { h.kind = "zub_transfer_bundlE"; }); }, key,
       "transfer bundle metadata rejected"},
      {"other chunk size", [&] { return with_header([](auto& h) { h.chunk_size = 65536; }); }, key,
       "transfer bundle metadata rejected"},
      {"over 2 GiB", [&] { return with_header([](auto& h) { h.file_size = 2147483649ULL; }); }, key,
       "transfer bundle metadata rejected"},
      {"name with a folder", [&] { return with_header([](auto& h) { h.file_name = "../x.pdf"; }); }, key,
       "file name '../x.pdf' refused: output filename must not contain path separators"},
      // A name is written as it came: the check would clean these into other names.
      {"name ending in a line feed", [&] { return with_header([](auto& h) { h.file_name = "x.pdf\n"; }); }, key,
       "file name 'x.pdf\\n' refused: white space or a quote at either end"},
      {"name in quotes", [&] { return with_header([](auto& h) { h.file_name = "\"x.pdf\""; }); }, key,
       "file name '\"x.pdf\"' refused: white space or a quote at either end"},
      {"name with a soft hyphen", [&] { return with_header([](auto& h) { h.file_name = "x\u00ad.pdf"; }); }, key,
       "file name 'x\\u{ad}.pdf' refused: unsafe output filename character"},
      {"sealed length 0", [&] { Parts p = good; p.records.replace(12, 4, le_bytes(0, 4)); return p.join(); }, key,
       "invalid transfer chunk length"},
      {"sealed length over the cap",
       [&] { Parts p = good; p.records.replace(12, 4, le_bytes(1048641, 4)); return p.join(); }, key,
       "invalid transfer chunk length"},
      {"ciphertext bit", [&] { Parts p = good; p.records[second + 100] ^= 1; return p.join(); }, key,
       "transfer chunk authentication failed"},
      {"records swapped",
       [&] { return Parts{good.header, good.records.substr(second) + good.records.substr(0, second)}.join(); }, key,
       "transfer bundle SHA-256 mismatch"},
      {"second record repeated",
       [&] { return Parts{good.header, good.records.substr(second) + good.records.substr(second)}.join(); }, key,
       "transfer bundle SHA-256 mismatch"},
      {"more data than announced", [&] { return with_header([](auto& h) { h.file_size -= 1; }); }, key,
       "transfer bundle wrote too many bytes"},
      {"less data than announced",
       [&] { return with_header([](auto& h) { h.file_size += 1; }); }, key, "transfer bundle size mismatch"},
      {"one record dropped", [&] { return with_header([](auto& h) { h.chunks = 1; }); }, key,
       "transfer bundle size mismatch"},
      {"other digest", [&] { return with_header([](auto& h) { h.file_sha256[0] ^= 1; }); }, key,
       "transfer bundle SHA-256 mismatch"},
      {"cut inside the last record", [&] { return two_chunks.substr(0, two_chunks.size() - 5); }, key,
       "unexpected end of file"},
      {"cut inside the first record", [&] { return two_chunks.substr(0, 15 + good.header.size() + 500000); },
       key, "unexpected end of file"},
      {"cut between records", [&] { return two_chunks.substr(0, 15 + good.header.size() + second); }, key,
       "unexpected end of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for every case, so a file left by one damage is not blamed on the next.
    fs::remove_all(out_dir);
    fs::create_directories(out_dir);
    const auto opened = open_bundle(c.damage(), c.key);
    // Exact text rather than mere failure: a damage caught by a different check than the intended
    // one fails here.
    EXPECT_EQ(error_of(opened), c.error);
    // No plaintext is left behind, under any name.
    EXPECT_EQ(out_names(), std::vector<std::string>{});
  }
}

// The header's chunk count decides where reading stops, not the end of the file: 5000 bytes make
// one record, and the 8 bytes after it are never looked at.
TEST_F(BundleTest, TrailingBytesAreIgnored) {
  const std::string payload = payload_of(5000);
  const auto opened = open_bundle(make_bundle(payload) + "trailing");
  ASSERT_TRUE(opened) << error_of(opened);
  EXPECT_TRUE(read_file(opened->path) == payload);
}

TEST_F(BundleTest, NeverReplacesOrTruncatesFilesInTheOutputFolder) {
  const std::string bundle = make_bundle(payload_of(4096));
  write_file(out_dir / "report.pdf", "mine");
  // The existing file has the very name stored in the bundle; the error gives its full path and
  // its content stays as it was.
  EXPECT_EQ(error_of(open_bundle(bundle)), "output file already exists: '" + (out_dir / "report.pdf").string() + "'");
  EXPECT_EQ(read_file(out_dir / "report.pdf"), "mine");

  // A file under the temporary name is someone else's: left whole, another name is used.
  fs::remove(out_dir / "report.pdf");
  write_file(out_dir / "report.part", "also mine");
  const auto opened = open_bundle(bundle);
  ASSERT_TRUE(opened) << error_of(opened);
  EXPECT_EQ(read_file(out_dir / "report.part"), "also mine");
  // Just the two names: the substitute temporary file has to be gone as well once report.pdf is in
  // place.
  EXPECT_EQ(out_names(), (std::vector<std::string>{"report.part", "report.pdf"}));
}

}  // namespace
}  // namespace zub::secure_transfer
