/*
 * Checks BLAKE3 in its three modes (plain, keyed and key derivation) against stored vectors,
 * against its own portable code and against the b3sum tool. The kernel set in use is state shared
 * by the whole process, so the tests that choose one put the best one back when they end. Most
 * comparisons go through lowercase hex, the form the vectors and b3sum use.
 */
#include "crypto/blake3.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "crypto/blake3_internal.hpp"

namespace zub::crypto {
namespace {

namespace detail = blake3_detail;

std::string hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Reads two digits at a time; an odd digit at the end is ignored.
Bytes unhex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(std::uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The input the vectors are defined on: bytes counting 0 to 250 over and over. As 251 is prime,
// the cycle does not line up with 64-byte blocks or 1024-byte chunks, so swapped blocks would
// change the digest.
Bytes pattern(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(i % 251);
  return out;
}

nlohmann::json load_vectors() {
  std::ifstream in(std::string(ZUB_TEST_VECTORS_DIR) + "/blake3.json");
  return nlohmann::json::parse(in);
}

// The name is also the key under which a vector case holds the expected digest for the mode, so it
// must match the JSON file.
struct Mode {
  const char* name;
  Blake3 (*make)(const nlohmann::json& vectors);
};

const Mode kModes[] = {
    {"hash", [](const nlohmann::json&) { return Blake3::hasher(); }},
    {"keyed_hash",
     [](const nlohmann::json& v) { return Blake3::keyed(unhex(v["key"].get<std::string>())); }},
    {"derive_key",
     [](const nlohmann::json& v) { return Blake3::derive_key(v["context"].get<std::string>()); }},
};

// The hasher is taken by value, so the caller's copy is left as it was. `piece` must not be zero,
// or the loop would never end; with empty input no update is made at all.
std::string digest_in_pieces(Blake3 hasher, ByteView input, std::size_t piece, std::size_t out_len) {
  while (!input.empty()) {
    const std::size_t take = std::min(piece, input.size());
    hasher.update(input.first(take));
    input = input.subspan(take);
  }
  Bytes out(out_len);
  hasher.finalize(out);
  return hex(out);
}

// Runs the body once for every kernel set this processor has, and restores the default after.
class Blake3Backends : public ::testing::TestWithParam<detail::Backend> {
 protected:
  void SetUp() override {
    detail::set_backend(GetParam());
    // A set the processor lacks does not become the active one, so reading it back tells whether
    // the test would really run the kernels it is named for.
    if (detail::active_backend() != GetParam()) GTEST_SKIP() << "processor lacks this kernel set";
  }
  // GoogleTest calls this after a skip in SetUp too, so the default comes back either way.
  void TearDown() override { detail::set_backend(detail::best_backend()); }
};

TEST_P(Blake3Backends, KnownAnswersInOneGoAndInPieces) {
  const nlohmann::json vectors = load_vectors();
  for (const auto& c : vectors["cases"]) {
    const Bytes input = pattern(c["input_len"].get<std::size_t>());
    for (const Mode& mode : kModes) {
      const std::string expected = c[mode.name].get<std::string>();
      SCOPED_TRACE(testing::Message() << mode.name << " length " << input.size());
      // Whole input; then pieces that straddle block and chunk edges in different ways.
      for (std::size_t piece : {input.size() + 1, std::size_t(1), std::size_t(63), std::size_t(64),
                                std::size_t(65), std::size_t(1023), std::size_t(1024),
                                std::size_t(1025), std::size_t(4097)}) {
        // Each run needs a new hasher. The piece of input.size() + 1 takes the whole input at once
        // and is still at least 1 when the input is empty.
        EXPECT_EQ(digest_in_pieces(mode.make(vectors), input, piece, 32), expected)
            << "pieces of " << piece;
      }
    }
  }
}

TEST_P(Blake3Backends, ExtendedOutputAndItsPrefixes) {
  const nlohmann::json vectors = load_vectors();
  const auto& xof = vectors["xof"];
  const Bytes input = pattern(xof["input_len"].get<std::size_t>());
  const std::size_t out_len = xof["out_len"].get<std::size_t>();
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const std::string expected = xof[mode.name].get<std::string>();
    Blake3 hasher = mode.make(vectors);
    hasher.update(input);
    // One hasher is finalized again and again, the longest output first, so finalize must leave
    // its state alone and a shorter output must be a prefix of the longer one.
    for (std::size_t len : {out_len, std::size_t(1), std::size_t(32), std::size_t(64),
                            std::size_t(65), std::size_t(1000)}) {
      Bytes out(len);
      hasher.finalize(out);
      // Two hex digits stand for each byte, hence 2 * len.
      EXPECT_EQ(hex(out), expected.substr(0, 2 * len));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Blake3Backends,
                         ::testing::Values(detail::Backend::kPortable, detail::Backend::kSse41,
                                           detail::Backend::kAvx2, detail::Backend::kAvx512),
                         [](const auto& info) {
                           // GoogleTest wants suffixes that are unique and made of letters, digits
                           // and underscores.
                           switch (info.param) {
                             case detail::Backend::kPortable: return std::string("portable");
                             case detail::Backend::kSse41: return std::string("sse41");
                             case detail::Backend::kAvx2: return std::string("avx2");
                             case detail::Backend::kAvx512: return std::string("avx512");
                           }
                           return std::string("unknown");
                         });

// Large inputs go through many subtree sizes and deep stacks; every kernel set and every split
// must agree with the portable code.
TEST(Blake3, KernelsAndRandomSplitsAgreeOnLargeInputs) {
  // The fixed seed gives the same inputs and splits on each run, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  // 129 chunks is one more than a power of two, 2^20 + 1 bytes leaves a single byte in the last
  // chunk, and 3,000,017 bytes ends partway through one.
  for (std::size_t len : {std::size_t(129 * 1024), std::size_t(1 << 20) + 1, std::size_t(3'000'017)}) {
    Bytes input(len);
    for (auto& b : input) b = std::uint8_t(rng());
    detail::set_backend(detail::Backend::kPortable);
    const std::string reference = digest_in_pieces(Blake3::hasher(), input, len, 32);
    for (auto backend : {detail::Backend::kSse41, detail::Backend::kAvx2, detail::Backend::kAvx512}) {
      // Nothing is skipped here: where the processor lacks a set, the digest must still equal the
      // reference with whichever set is active.
      detail::set_backend(backend);
      EXPECT_EQ(digest_in_pieces(Blake3::hasher(), input, len, 32), reference) << len;
      Blake3 hasher = Blake3::hasher();
      ByteView rest = input;
      while (!rest.empty()) {
        // A draw can be 0, which makes an empty update; that must change nothing, and the loop
        // goes on with the next draw.
        const std::size_t take = std::min<std::size_t>(rng() % 70000, rest.size());
        hasher.update(rest.first(take));
        rest = rest.subspan(take);
      }
      std::array<std::uint8_t, 32> out;
      hasher.finalize(out);
      EXPECT_EQ(hex(out), reference) << len;
    }
  }
  detail::set_backend(detail::best_backend());
}

TEST(Blake3, UpdateMayContinueAfterFinalize) {
  const Bytes input = pattern(5000);
  Blake3 hasher = Blake3::hasher();
  hasher.update(ByteView(input).first(2000));
  std::array<std::uint8_t, 32> early;
  hasher.finalize(early);
  // The early digest is that of the first 2000 bytes alone, and taking it must not disturb the
  // digest of all 5000 below.
  EXPECT_EQ(early, blake3_hash(ByteView(input).first(2000)));
  hasher.update(ByteView(input).subspan(2000));
  std::array<std::uint8_t, 32> full;
  hasher.finalize(full);
  EXPECT_EQ(full, blake3_hash(input));
}

TEST(Blake3, OneShotHelpersMatchTheHasher) {
  const nlohmann::json vectors = load_vectors();
  const Bytes key = unhex(vectors["key"].get<std::string>());
  const std::string context = vectors["context"].get<std::string>();
  for (const auto& c : vectors["cases"]) {
    const Bytes input = pattern(c["input_len"].get<std::size_t>());
    EXPECT_EQ(hex(blake3_hash(input)), c["hash"].get<std::string>());
    EXPECT_EQ(hex(blake3_keyed_hash(key, input)), c["keyed_hash"].get<std::string>());
    std::array<std::uint8_t, 32> derived;
    blake3_derive_key(context, input, derived);
    EXPECT_EQ(hex(derived), c["derive_key"].get<std::string>());
  }
}

TEST(Blake3Death, KeyOfTheWrongSizeIsRefused) {
  const Bytes short_key(31, 1);
  // The death runs in a child process, so the other tests go on; the message on stderr must
  // contain "32 bytes".
  EXPECT_DEATH(Blake3::keyed(short_key), "32 bytes");
}

// Debian's b3sum is an independent implementation; compare whole files with it when present.
TEST(Blake3, AgreesWithB3sum) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
  std::random_device seed;
  // Two random numbers in the name keep runs at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zub-blake3-" + std::to_string(seed()) + "-" + std::to_string(seed()));
  std::filesystem::create_directories(dir);
  std::mt19937 rng(7);
  // An empty file, one byte past a chunk, exactly 64 chunks, and a little over a mebibyte.
  for (std::size_t len : {std::size_t(0), std::size_t(1025), std::size_t(65536), std::size_t(1 << 20) + 17}) {
    Bytes data(len);
    for (auto& b : data) b = std::uint8_t(rng());
    const auto path = dir / ("input-" + std::to_string(len));
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before b3sum reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                std::streamsize(data.size()));
    // 100 bytes is more than one 64-byte output block, so the extended output is compared too.
    const std::string command = "b3sum --no-names --length 100 '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Room for the 200 hex digits, the line end and the terminating zero.
    char line[512] = {};
    // The result is kept and asserted only after pclose, since a failed ASSERT returns at once and
    // would leave the pipe open.
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(got);
    std::string expected(line);
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    Blake3 hasher = Blake3::hasher();
    hasher.update(data);
    Bytes out(100);
    hasher.finalize(out);
    EXPECT_EQ(hex(out), expected) << len;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zub::crypto
