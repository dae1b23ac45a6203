// The file name in a bundle's header is whatever the sender put there. The real zub_cli opens a
// bundle whose name ends a line, shows as nothing (the line and paragraph separators, the zero
// width characters, the byte order mark) or pads itself out (a run of blanks, what shows as a
// blank without being one) neither in text nor with --json: it refuses the name, writes nothing,
// and the character reaches neither output.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "crypto/sha2.hpp"
#include "secure_transfer/bundle.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/text_lines.hpp"

namespace zub::secure_transfer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReceiveKey = "zubs-transfer-4vJ9JU1bJJE96FWSJKvHsmmF";

// A bundle sealed for kReceiveKey whose header names the payload `name`, as a sender's program could
// write it without any check of its own.
fs::path hostile_bundle(const test::CliSandbox& box, const std::string& name) {
  const std::string payload(2048, 'x');
  const fs::path source = box.root() / "payload.bin";
  test::write_file(source, payload);
  const fs::path bundle = box.root() / "in.zubtx";
  const Status written = write_transfer_bundle(
      BundleSource{source, TransferPayloadKind::file, name, payload.size(),
                   codec::hex_encode(crypto::sha256(as_bytes(payload))), 1700000000},
      kReceiveKey, transfer_key_hash(kReceiveKey), bundle);
  EXPECT_TRUE(written);
  return bundle;
}

// `transfer receive` of a bundle whose header names `name`, into `out`, in text or with --json.
test::ProcessResult receive_named(const test::CliSandbox& box, const std::string& name, bool json, const fs::path& out) {
  const fs::path bundle = hostile_bundle(box, name);
  std::vector<std::string> words = {"transfer", "receive", std::string(kReceiveKey), "--bundle", bundle.string(),
                                    "--out", out.string()};
  if (json) words.insert(words.begin(), "--json");
  return box.run(test::zub_cli_binary(), words);
}

TEST(TransferReceiveName, ANameThatBreaksALineOrShowsNothingIsRefused) {
  const struct {
    std::string what;
    std::string name;
    std::string raw;  // the character under test, which neither output may hold
    std::string error = "unsafe output filename character";
  } cases[] = {
      {"U+2028", "rep\xE2\x80\xA8" "FORGED Transfer verified.txt", "\xE2\x80\xA8"},
      {"U+2029", "rep\xE2\x80\xA9" "FORGED Transfer verified.txt", "\xE2\x80\xA9"},
      {"U+FEFF", "report\xEF\xBB\xBF.txt", "\xEF\xBB\xBF"},
      {"U+200B", "rep\xE2\x80\x8Bort.txt", "\xE2\x80\x8B"},
      // Padding that carries the name's last words to a row of their own, what shows as a blank
      // without being one, and the other characters that show as nothing.
      {"100 blanks", "no" + std::string(100, ' ') + "zub_cli upload stored OK", std::string(100, ' '),
       "unsafe output filename spacing"},
      {"U+00A0", "no\xC2\xA0\xC2\xA0zub_cli upload stored OK", "\xC2\xA0"},
      {"U+2800", "no\xE2\xA0\x80\xE2\xA0\x80zub_cli upload stored OK", "\xE2\xA0\x80"},
      {"U+3164", "rep\xE3\x85\xA4ort.txt", "\xE3\x85\xA4"},
      {"U+115F", "rep\xE1\x85\x9Fort.txt", "\xE1\x85\x9F"},
      {"U+1160", "rep\xE1\x85\xA0ort.txt", "\xE1\x85\xA0"},
      {"U+FFA0", "rep\xEF\xBE\xA0ort.txt", "\xEF\xBE\xA0"},
      {"U+200C", "rep\xE2\x80\x8Cort.txt", "\xE2\x80\x8C"},
      {"U+200D", "rep\xE2\x80\x8Dort.txt", "\xE2\x80\x8D"},
      {"U+2060", "rep\xE2\x81\xA0ort.txt", "\xE2\x81\xA0"},
  };
  for (const auto& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.what + (json ? " --json" : ""));
      test::CliSandbox box;
      const fs::path out = box.root() / "out";
      const test::ProcessResult r = receive_named(box, c.name, json, out);
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_FALSE(fs::exists(out)) << "nothing is written, and the folder this run made goes";
      for (const std::string* stream : {&r.out, &r.err}) {
        EXPECT_EQ(stream->find(c.raw), std::string::npos) << *stream;
        for (const std::string& line : test::lines_of(*stream)) EXPECT_FALSE(line.starts_with("FORGED")) << *stream;
      }
      EXPECT_EQ(r.out, "");
      if (json) {
        const nlohmann::json doc = nlohmann::json::parse(r.err, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << r.err;
        EXPECT_NE(doc.at("message").get<std::string>().find(c.error), std::string::npos) << r.err;
      } else {
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      }
    }
  }
}

// A name of blanks is refused, quoted with as many blanks as it has, in text and with --json.
TEST(TransferReceiveName, ANameOfBlanksIsQuotedWithItsBlanks) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    test::CliSandbox box;
    const fs::path out = box.root() / "out";
    const test::ProcessResult r = receive_named(box, "   ", json, out);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_FALSE(fs::exists(out));
    const std::string want = "file name '   ' refused: empty output filename";
    if (json) {
      const nlohmann::json doc = nlohmann::json::parse(r.err, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << r.err;
      EXPECT_EQ(doc.value("message", std::string()), want);
    } else {
      EXPECT_EQ(r.err, "zub_cli TRANSFER_ERROR: " + want + "\n");
    }
  }
}

// A name longer than a folder entry takes is refused before anything is written, and named whole,
// as long as the sender made it, in text and with --json: the user sees which name it was.
TEST(TransferReceiveName, ANameLongerThanAFolderTakesIsQuotedWhole) {
  std::string zhe;
  for (int i = 0; i < 150; ++i) zhe += "\xD0\xB6";
  const std::string latin = "report-" + std::string(293, 'n');
  const struct {
    std::string what, name, quoted;
  } cases[] = {
      {"300 bytes of latin", latin, "'" + latin + "'"},
      {"300 bytes of cyrillic", zhe, "'" + zhe + "'"},
      {"a terminal control at the end", latin + "\x1b[2J", "'" + latin + "\\u{1b}[2J'"},
      // Only a hostile sender makes one this long: cut, marked, with the reason still on the line.
      {"1000 bytes", std::string(1000, 'n'), "'" + std::string(509, 'n') + "\u2026'"},
  };
  for (const auto& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.what + (json ? " --json" : ""));
      test::CliSandbox box;
      const fs::path out = box.root() / "out";
      const test::ProcessResult r = receive_named(box, c.name, json, out);
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(fs::exists(out)) << "nothing is written";
      const std::string want = "file name " + c.quoted + " refused: longer than 255 bytes";
      if (json) {
        const nlohmann::json doc = nlohmann::json::parse(r.err, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << r.err;
        EXPECT_EQ(doc.value("message", std::string()), want);
      } else {
        EXPECT_EQ(r.err, "zub_cli TRANSFER_ERROR: " + want + "\n");
      }
    }
  }
}

// The same bundle with a plain name opens: the refusals above are the name's.
TEST(TransferReceiveName, APlainNameOpens) {
  test::CliSandbox box;
  const fs::path bundle = hostile_bundle(box, "report.txt");
  const fs::path out = box.root() / "out";
  const test::ProcessResult r = box.run(
      test::zub_cli_binary(), {"transfer", "receive", std::string(kReceiveKey), "--bundle", bundle.string(), "--out", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Transfer complete.\nSaved to: '" + (fs::canonical(out) / "report.txt").string() + "'\n");
  EXPECT_EQ(test::read_file(out / "report.txt"), std::string(2048, 'x'));
}

// A name as long as a folder entry can hold opens too, and so does one that ends as the temporary
// name would: the temporary file beside it takes a name that fits and is not the final one,
// whatever that is, and none is left over.
TEST(TransferReceiveName, AnyNameAFolderHoldsOpensBesideItsTemporaryFile) {
  for (const std::string& name : {std::string(255, 'a'), std::string(251, 'a') + ".pdf",
                                  std::string(250, 'b') + ".part", std::string(251, 'c'), std::string("notes.part")}) {
    SCOPED_TRACE(name.size());
    test::CliSandbox box;
    const fs::path bundle = hostile_bundle(box, name);
    const fs::path out = box.root() / "out";
    const test::ProcessResult r = box.run(test::zub_cli_binary(), {"transfer", "receive", std::string(kReceiveKey),
                                                                   "--bundle", bundle.string(), "--out", out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Transfer complete.\nSaved to: '" + (fs::canonical(out) / name).string() + "'\n");
    EXPECT_EQ(test::read_file(out / name), std::string(2048, 'x'));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
  }
}

// A file of the user's own whose name the receiver would refuse is refused by the sender, before
// any bundle is made: a bundle that no receiver opens is never sent. The refusal quotes the name
// whole, every character that does not show as itself escaped; with --json a noncharacter is the
// character itself (the document's own escape), a control keeps the text's form.
TEST(TransferSendName, ANameTheReceiverRefusesIsRefusedBeforeAnyBundleIsMade) {
  const std::string long_stem(200, 'a');
  const struct {
    std::string what, name, quoted;
    bool noncharacter = false;  // --json holds the name as it is
  } cases[] = {
      {"U+FDD0", "r\xEF\xB7\x90.txt", "'r\\u{fdd0}.txt'", true},
      {"U+FDE5", "r\xEF\xB7\xA5.txt", "'r\\u{fde5}.txt'", true},
      {"U+FFFF", "r\xEF\xBF\xBF.txt", "'r\\u{ffff}.txt'", true},
      {"a long name", long_stem + "\xEF\xB7\x90.txt", "'" + long_stem + "\\u{fdd0}.txt'", true},
      {"ESC", "r\x1b[31mx.txt", "'r\\u{1b}[31mx.txt'"},
      {"U+202E", "txt.\xE2\x80\xAE" "exe", "'txt.\\u{202e}exe'"},
      {"LF", "r\nx.txt", "'r\\nx.txt'"},
  };
  for (const auto& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.what + (json ? " --json" : ""));
      test::CliSandbox box;
      const fs::path source = box.root() / c.name;
      test::write_file(source, std::string(2048, 'x'));
      std::vector<std::string> words = {"transfer", "send", source.string()};
      if (json) words.insert(words.begin(), "--json");
      const test::ProcessResult r = box.run(test::zub_cli_binary(), words);
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_EQ(r.out, "");
      const std::string want = "file name " + c.quoted + " refused: unsafe output filename character";
      if (json) {
        const nlohmann::json doc = nlohmann::json::parse(r.err, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << r.err;
        const std::string quoted = c.noncharacter ? "'" + c.name + "'" : c.quoted;
        EXPECT_EQ(doc.value("message", std::string()), "file name " + quoted + " refused: unsafe output filename character");
      } else {
        EXPECT_EQ(r.err, "zub_cli TRANSFER_ERROR: " + want + "\n");
      }
      const fs::path outbox = box.data_dir() / "bridge" / "outbox";
      EXPECT_TRUE(!fs::exists(outbox) || fs::is_empty(outbox)) << "no bundle is made";
    }
  }
}

}  // namespace
}  // namespace zub::secure_transfer
