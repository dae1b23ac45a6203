// The real zub_cli binary against the fake node storage API: upload, list, status, download and
// byte-identical files, for every key scheme; the exit codes and reports of failures.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "crypto/mlkem768.hpp"
#include "crypto/sha2.hpp"
#include "crypto/x25519.hpp"
#include "storage/cloud/cloud_crypto.hpp"
#include "storage/cloud/folder_archive.hpp"
#include "support/fake_storage_node.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/small_volume.hpp"
#include "support/text_lines.hpp"
#include "support/unprivileged_cli.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

class StorageCliTest : public ::testing::Test {
 protected:
  StorageCliTest() { box_.env()["ZUB_NODE_URL"] = node_.base_url(); }
  ProcessResult run(std::vector<std::string> words) { return box_.run(zub_cli_binary(), words); }

  // An upload of one file killed while the node holds its request: its recovery key is left in
  // `uploads/` under its temporary name `left`, for the upload `id`.
  void kill_an_upload_in_its_request(std::string& id, std::string& left) {
    write_file(box_.root() / "a.txt", "alpha\n");
    node_.after_store(FakeStorageNode::AfterStore::stall);
    auto up = box_.start(zub_cli_binary(), {"storage", "upload", (box_.root() / "a.txt").string()});
    ASSERT_TRUE(wait_until([&] { return !node_.objects().empty(); }));
    up.send_signal(SIGKILL);
    (void)up.wait();
    node_.release_stall();
    node_.after_store(FakeStorageNode::AfterStore::answer);
    const std::vector<std::string> names = names_below(box_.data_dir() / "uploads");
    ASSERT_EQ(names.size(), 1u);
    left = names[0];
    ASSERT_TRUE(left.starts_with(".") && left.ends_with(".part")) << left;
    id = left.substr(1, left.find(".key.") - 1);
  }

  FakeStorageNode node_;
  CliSandbox box_;
};

TEST_F(StorageCliTest, UploadListStatusDownloadGivesTheSameFiles) {
  const fs::path src = box_.root() / "docs";
  fs::create_directories(src / "sub");
  write_file(src / "a.txt", "alpha\n");
  std::string binary(70000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 + (i >> 9));
  write_file(src / "sub" / "b.bin", binary);

  Bytes seed(64, 9);
  const auto kem = crypto::mlkem768::keygen(seed);
  const fs::path seed_file = box_.root() / "seed.hex";
  write_file(seed_file, codec::hex_encode(seed));
  auto x = crypto::x25519_generate();
  ASSERT_TRUE(x);

  struct Case {
    std::string scheme, recipient;
  } cases[] = {{"local", ""}, {"pq", codec::hex_encode(kem.encaps_key)}, {"classic", codec::hex_encode(x->public_key)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    std::vector<std::string> words{"--json", "storage", "upload", src.string(), "--key-scheme", c.scheme};
    if (!c.recipient.empty()) words.insert(words.end(), {"--recipient", c.recipient});
    auto up = run(words);
    ASSERT_EQ(up.exit_code, 0) << up.err;
    const auto doc = nlohmann::json::parse(up.out);
    const std::string upload_id = doc["upload_id"].get<std::string>();
    EXPECT_EQ(doc.size(), 7u);
    EXPECT_EQ(doc["files"], 2);
    EXPECT_EQ(doc["ok"], true);

    auto list = run({"storage", "list"});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    EXPECT_NE(list.out.find(upload_id + "  files=2  size="), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("owner=anonymous\n"), std::string::npos) << list.out;

    auto status = run({"--json", "storage", "status", upload_id});
    ASSERT_EQ(status.exit_code, 0) << status.err;
    EXPECT_EQ(nlohmann::json::parse(status.out)["alive"], true);

    const fs::path out = box_.root() / ("restored-" + c.scheme);
    std::vector<std::string> dl{"storage", "download", upload_id, "--out", out.string(), "--key-file"};
    dl.push_back(c.scheme == "pq" ? seed_file.string() : doc["recovery_key_file"].get<std::string>());
    if (c.scheme == "pq") dl.push_back("--unwrap-pq");
    auto down = run(dl);
    ASSERT_EQ(down.exit_code, 0) << down.err;
    EXPECT_EQ(down.out, "cloud upload restored\n  upload_id : " + upload_id + "\n  out       : " + out.string() +
                            "\n  files     : 2\n");
    EXPECT_EQ(read_file(out / "a.txt"), "alpha\n");
    EXPECT_EQ(read_file(out / "sub" / "b.bin"), binary);
  }
}

// Words the grammar refuses leave with 2 and the grammar's error, before the family runs.
TEST_F(StorageCliTest, WordsTheGrammarRefusesLeaveWithTwo) {
  struct Case {
    std::vector<std::string> words;
    std::string first_line;
  } cases[] = {
      {{"storage", "Status"}, "error: unrecognized subcommand 'Status'\n"},
      {{"storage", "download", "u", "--key", "k"}, "error: --key is refused: a key on the command line"},
      {{"storage", "upload", "x", "--days"},
       "error: a value is required for '--days <DAYS>' but none was supplied\n"},
      {{"storage", "upload", "x", "--days=-1"},
       "error: invalid value '-1' for '--days <DAYS>': -1 is out of range (0..=4294967295)\n"},
      {{"storage", "upload", "x", "--days", "-1"},
       "error: invalid value '-1' for '--days <DAYS>': -1 is out of range (0..=4294967295)\n"},
      {{"storage", "upload", "x", "--days", "abc"},
       "error: invalid value 'abc' for '--days <DAYS>': invalid digit found in string\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.words);
    EXPECT_EQ(r.exit_code, 2) << c.words[1];
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.first_line)) << r.err;
  }
}

TEST_F(StorageCliTest, FailuresAreStorageErrorsWithExitCodeOne) {
  struct Case {
    std::vector<std::string> words;
    std::string stderr_line;
  } cases[] = {
      {{"storage", "download"},
       "zub_cli STORAGE_ERROR: usage: zub_cli storage download <upload_id> [--key-file <path>] [--unwrap-pq] "
       "[--out <dir>]\n"},
      {{"storage", "upload", "x", "--recipient", "ab"},
       "zub_cli STORAGE_ERROR: --recipient needs --key-scheme pq or classic (local = the key stays with you)\n"},
      {{"storage", "status", "missing"},
       "zub_cli STORAGE_ERROR: node request failed: 404 Not Found; body: {\"error\":\"upload not found\",\"ok\":false}\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.words);
    EXPECT_EQ(r.exit_code, 1) << c.words[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.stderr_line);
  }
}

std::vector<std::string> names_in(const fs::path& dir) { return names_below(dir); }

// A file whose name the download would refuse is refused by the upload, before anything is sent
// or kept: an upload that can never be restored is never made. One file, one of several, and a
// folder's own name alike; the refusal quotes the name whole, as a download's refusal would.
TEST_F(StorageCliTest, ANameTheDownloadRefusesIsRefusedBeforeAnythingIsSent) {
  const std::string refused = " refused: unsafe output filename character\n";
  const struct {
    std::string what;
    std::vector<std::string> files;  // made under the sandbox; the first one's folder is uploaded when `folder`
    bool folder;
    std::string error;
  } cases[] = {
      {"one file, U+FDD0", {"x\xEF\xB7\x90.txt"}, false, "file name 'x\\u{fdd0}.txt'" + refused},
      {"one file, U+FDE5", {"x\xEF\xB7\xA5.txt"}, false, "file name 'x\\u{fde5}.txt'" + refused},
      {"one file, ESC", {"x\x1b[2Jy.txt"}, false, "file name 'x\\u{1b}[2Jy.txt'" + refused},
      {"one of two files", {"plain.txt", "y\xEF\xBF\xBE.txt"}, false, "file name 'y\\u{fffe}.txt'" + refused},
      {"a folder's own name", {"d\xEF\xB7\x90/plain.txt"}, true, "file name 'd\\u{fdd0}'" + refused},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path under = box_.root() / ("src" + std::to_string(n++));
    std::vector<std::string> words{"storage", "upload"};
    for (const std::string& name : c.files) {
      fs::create_directories((under / name).parent_path());
      write_file(under / name, "data of " + name);
      if (!c.folder) words.push_back((under / name).string());
    }
    if (c.folder) words.push_back((under / c.files.front()).parent_path().string());
    const ProcessResult up = run(words);
    EXPECT_EQ(up.exit_code, 1) << up.out;
    EXPECT_EQ(up.out, "");
    EXPECT_EQ(up.err, "zub_cli STORAGE_ERROR: " + c.error);
    EXPECT_EQ(node_.request_count(), 0u) << "nothing reaches the node";
    EXPECT_EQ(names_in(box_.data_dir() / "uploads"), std::vector<std::string>{}) << "no key is kept";
  }
}

// The node stores the object and then never answers: an interrupt or terminate during the request
// puts the recovery key under its own name and says where it is.
TEST_F(StorageCliTest, UploadCutShortDuringTheRequestKeepsItsKeyUnderItsName) {
  write_file(box_.root() / "a.txt", "alpha\n");
  node_.after_store(FakeStorageNode::AfterStore::stall);
  const fs::path uploads = box_.data_dir() / "uploads";
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const std::size_t before = node_.objects().size();
    auto up = box_.start(zub_cli_binary(), {"storage", "upload", (box_.root() / "a.txt").string()});
    ASSERT_TRUE(wait_until([&] { return node_.objects().size() > before; }));
    up.send_signal(signal_number);
    const ProcessResult done = up.wait();
    node_.release_stall();
    EXPECT_EQ(done.exit_code, 130);
    const std::vector<std::string> kept = names_in(uploads);
    ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
    ASSERT_TRUE(kept[0].ends_with(".key")) << kept[0];
    const std::string id = kept[0].substr(0, kept[0].size() - 4);
    EXPECT_EQ(done.err, "zub_cli: upload " + id + " interrupted: the node may hold the data; its recovery key is kept in " +
                            (uploads / kept[0]).string() + "\n");
    EXPECT_EQ(mode_of(uploads / kept[0]), 0600u);
    fs::remove(uploads / kept[0]);
  }
}

// A kill while the request is under way leaves the key under its temporary name. The next run of
// the program, whatever its command, gives it its own name and says where it is, once. A temporary
// key that holds no key (the kill came before it was written, so nothing was sent) goes.
TEST_F(StorageCliTest, AKilledUploadsKeyTakesItsNameAtTheNextRun) {
  const fs::path uploads = box_.data_dir() / "uploads";
  std::string id, left;
  ASSERT_NO_FATAL_FAILURE(kill_an_upload_in_its_request(id, left));
  const std::string key_text = read_file(uploads / left);
  write_file(uploads / ("." + std::string(64, 'e') + ".key.0123456789ab.part"), "");

  auto next = run({"storage", "list"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  const fs::path key = uploads / (id + ".key");
  EXPECT_EQ(next.err, "zub_cli: upload " + id + " was cut short: the node may hold its data; its recovery key is kept in " +
                          key.string() + "\n");
  EXPECT_EQ(names_in(uploads), std::vector<std::string>{id + ".key"});
  EXPECT_EQ(read_file(key), key_text);
  EXPECT_EQ(mode_of(key), 0600u);
  auto after = run({"storage", "list"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.err, "");
}

// A kill while the request is under way, and a file of the user's takes the key's own name before
// the next run: the key cannot take it, so it stays under its temporary name, and the next run says
// where, once; the user's file stays as it was.
TEST_F(StorageCliTest, AKilledUploadsKeyWhoseNameIsTakenIsNamedOnce) {
  const fs::path uploads = box_.data_dir() / "uploads";
  std::string id, left;
  ASSERT_NO_FATAL_FAILURE(kill_an_upload_in_its_request(id, left));
  write_file(uploads / (id + ".key"), "the user's own");

  auto next = run({"storage", "list"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "zub_cli: upload " + id + " was cut short: the node may hold its data; its recovery key is kept in " +
                          (uploads / left).string() + "\n");
  EXPECT_EQ(read_file(uploads / (id + ".key")), "the user's own");
  EXPECT_TRUE(fs::exists(uploads / left));
}

// A key left under its temporary name without a record that does not read as a key (a character
// changed, cut short to 20 bytes, longer than any key's text) may be all that is left of the only
// key to the data the node holds: it stays as it is, byte for byte, and every start names it until
// the user removes it. An empty one held nothing, and goes without a word.
TEST_F(StorageCliTest, AKeyLeftThatDoesNotReadAsAKeyIsKeptAndNamed) {
  const fs::path uploads = box_.data_dir() / "uploads";
  fs::create_directories(uploads);
  std::string key_text;  // hex: "0" is no Base58 digit
  for (int i = 0; i < 32; ++i) key_text += "0a";
  std::string changed = key_text;
  changed[5] = 'x';
  const struct {
    std::string name;
    char id_digit;
    std::string bytes;
  } cases[] = {
      {"a character changed", 'c', changed},
      {"cut to 20 bytes", 'd', key_text.substr(0, 20)},
      {"over 4,096 bytes", 'e', std::string(4097, '0')},
  };
  for (const auto& c : cases)
    write_file(uploads / ("." + std::string(64, c.id_digit) + ".key.0123456789ab.part"), c.bytes);
  write_file(uploads / ("." + std::string(64, 'f') + ".key.0123456789ab.part"), "");

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const ProcessResult next = run({"storage", "list"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const fs::path left = uploads / ("." + std::string(64, c.id_digit) + ".key.0123456789ab.part");
      EXPECT_NE(next.err.find("zub_cli: upload " + std::string(64, c.id_digit) +
                              " may have been cut short: the node may hold its data; what may be its recovery key, "
                              "kept in " + left.string() +
                              ", does not read as a key; it stays as it is: look at it, and remove it once you know "
                              "it holds nothing you need\n"),
                std::string::npos)
          << next.err;
      EXPECT_EQ(read_file(left), c.bytes);
    }
    std::size_t uploads_named = 0;
    for (std::size_t at = next.err.find("zub_cli: upload "); at != std::string::npos;
         at = next.err.find("zub_cli: upload ", at + 1))
      ++uploads_named;
    EXPECT_EQ(uploads_named, 3u) << next.err;
    EXPECT_EQ(names_in(uploads).size(), 3u) << ::testing::PrintToString(names_in(uploads));
  }
}

// A key whose record a killed upload left was written whole before the request went out: one that
// does not read as a key now (a character changed, or emptied) was changed since, and gets the
// same check as a key left without a record. It stays where it is, byte for byte, never renamed
// into the key's own name, and every start names it once until the user removes it; then its
// record goes without a word.
TEST_F(StorageCliTest, AKeyLeftUnderARecordThatDoesNotReadAsAKeyIsKeptAndNamed) {
  write_file(box_.root() / "a.txt", "alpha\n");
  const fs::path uploads = box_.data_dir() / "uploads";
  const struct {
    std::string name;
    std::function<std::string(std::string)> change;
  } cases[] = {
      {"a character changed", [](std::string text) { return text.replace(5, 1, "0"); }},  // no Base58 digit
      {"emptied", [](const std::string&) { return std::string(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.after_store(FakeStorageNode::AfterStore::stall);
    const std::size_t before = node_.objects().size();
    auto up = box_.start(zub_cli_binary(), {"storage", "upload", (box_.root() / "a.txt").string()});
    ASSERT_TRUE(wait_until([&] { return node_.objects().size() > before; }));
    up.send_signal(SIGKILL);
    (void)up.wait();
    node_.release_stall();
    node_.after_store(FakeStorageNode::AfterStore::answer);
    const std::vector<std::string> left_names = names_in(uploads);
    ASSERT_EQ(left_names.size(), 1u) << ::testing::PrintToString(left_names);
    ASSERT_TRUE(left_names[0].starts_with(".") && left_names[0].ends_with(".part")) << left_names[0];
    const std::string id = left_names[0].substr(1, left_names[0].find(".key.") - 1);
    const fs::path left = uploads / left_names[0];
    const std::string changed = c.change(read_file(left));
    write_file(left, changed);

    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      const ProcessResult next = run({"storage", "list"});
      EXPECT_EQ(next.exit_code, 0) << next.err;
      EXPECT_EQ(next.err, "zub_cli: upload " + id +
                              " may have been cut short: the node may hold its data; what may be its recovery key, "
                              "kept in " + left.string() +
                              ", does not read as a key; it stays as it is: look at it, and remove it once you know "
                              "it holds nothing you need\n");
      EXPECT_EQ(names_in(uploads), std::vector<std::string>{left_names[0]});
      EXPECT_EQ(read_file(left), changed);
    }
    fs::remove(left);
    const ProcessResult gone = run({"storage", "list"});
    EXPECT_EQ(gone.exit_code, 0) << gone.err;
    EXPECT_EQ(gone.err, "");
  }
}

// A key left under its temporary name that this user cannot read may be the only way to the data
// the node holds: the start never takes that for "no key". It stays where it is and is named with
// why, while its readable twin takes its name as before; once it can be read, it takes its name too.
TEST_F(StorageCliTest, AKeyLeftThatCannotBeReadIsKeptAndNamed) {
  const fs::path root = fs::canonical(box_.root());
  const fs::path uploads = box_.data_dir() / "uploads";
  fs::create_directories(uploads);
  const std::string readable_id(64, 'a');
  const std::string unreadable_id(64, 'b');
  std::string key_text;  // hex: "0" is no Base58 digit
  for (int i = 0; i < 32; ++i) key_text += "0a";
  const fs::path readable = uploads / ("." + readable_id + ".key.0123456789ab.part");
  const fs::path unreadable = uploads / ("." + unreadable_id + ".key.0123456789ab.part");
  write_file(readable, key_text);
  write_file(unreadable, key_text);
  fs::permissions(unreadable, fs::perms::none);

  UnprivilegedCli cli;
  ASSERT_NO_FATAL_FAILURE(cli.prepare(box_, root, {uploads, readable, unreadable}));
  const auto start = [&] { return cli.run(box_, {"--version"}); };

  const ProcessResult next = start();
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.err.find("zub_cli: upload " + readable_id +
                          " was cut short: the node may hold its data; its recovery key is kept in " +
                          (uploads / (readable_id + ".key")).string() + "\n"),
            std::string::npos)
      << next.err;
  EXPECT_NE(next.err.find("zub_cli: upload " + unreadable_id +
                          " may have been cut short: the node may hold its data; what may be its recovery key, kept in " +
                          unreadable.string() +
                          ", cannot be read (Permission denied); it stays as it is: give this user the right to read it\n"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(names_in(uploads), (std::vector<std::string>{unreadable.filename().string(), readable_id + ".key"}));

  fs::permissions(unreadable, fs::perms::owner_read | fs::perms::owner_write);
  const ProcessResult readable_now = start();
  EXPECT_EQ(readable_now.exit_code, 0) << readable_now.err;
  EXPECT_NE(readable_now.err.find("zub_cli: upload " + unreadable_id +
                                  " was cut short: the node may hold its data; its recovery key is kept in " +
                                  (uploads / (unreadable_id + ".key")).string() + "\n"),
            std::string::npos)
      << readable_now.err;
  EXPECT_EQ(names_in(uploads), (std::vector<std::string>{readable_id + ".key", unreadable_id + ".key"}));
  EXPECT_EQ(read_file(uploads / (unreadable_id + ".key")), key_text);
}

// A download that cannot be written whole (a full disk) leaves nothing of the set and says why; the
// same command into the same folder works once there is room.
TEST_F(StorageCliTest, DownloadOntoAFullDiskLeavesNothingAndARetryWorks) {
  SmallVolume volume(3u << 20);
  if (!volume.mounted()) GTEST_SKIP() << "no tmpfs mount here";
  const fs::path src = box_.root() / "set";
  fs::create_directories(src);
  write_file(src / "a.bin", std::string(1u << 20, 'a'));
  write_file(src / "b.bin", std::string((2u << 20) + 64, 'b'));
  auto up = run({"--json", "storage", "upload", src.string()});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  const auto doc = nlohmann::json::parse(up.out);
  const std::string id = doc["upload_id"].get<std::string>();
  const std::string key = doc["recovery_key_file"].get<std::string>();
  const fs::path out = volume.path() / "out";
  const std::vector<std::string> words{"storage", "download", id, "--out", out.string(), "--key-file", key};
  auto full = run(words);
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.err, "zub_cli STORAGE_ERROR: write " + (out / "b.bin").string() + ": No space left on device\n");
  EXPECT_EQ(names_in(volume.path()), std::vector<std::string>{}) << "nothing of the set stays";
  ASSERT_TRUE(volume.resize(16u << 20));
  fs::create_directories(out);
  auto retry = run(words);
  ASSERT_EQ(retry.exit_code, 0) << retry.err;
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(read_file(out / "b.bin"), std::string((2u << 20) + 64, 'b'));
}

// Records come before files and folders: a download whose data folder has no room for the record
// of the first it would make (its output folder, or into a folder that is there, its first file)
// stops before that is made, names it and says why, and leaves nothing (not even the folder it
// would have made, nor a record); with room again, the same command works. (A file or a folder
// made without its record is one a kill would leave for good, a file as plaintext under a hidden
// name.)
TEST_F(StorageCliTest, ADownloadWhoseRecordCannotBeWrittenWritesNothing) {
  SmallVolume volume(1u << 20);
  if (!volume.mounted()) GTEST_SKIP() << "no tmpfs mount here";
  const fs::path data = volume.path() / "data";
  box_.env()["ZUB_DATA_DIR"] = data.string();
  const fs::path src = box_.root() / "set";
  fs::create_directories(src);
  write_file(src / "a.bin", std::string(3000, 'a'));
  write_file(src / "big2.bin", std::string(200000, 'b'));
  auto up = run({"--json", "storage", "upload", src.string()});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  const auto doc = nlohmann::json::parse(up.out);
  const std::string id = doc["upload_id"].get<std::string>();
  const std::string key = doc["recovery_key_file"].get<std::string>();

  for (const bool folder_there : {false, true}) {
    SCOPED_TRACE(folder_there ? "into a folder that is there" : "into a folder to make");
    const fs::path out = box_.root() / (folder_there ? "there" : "out");
    if (folder_there) fs::create_directories(out);
    const std::vector<std::string> words{"storage",    "download",   id, "--out",
                                         out.string(), "--key-file", key};
    ASSERT_TRUE(volume.fill());
    auto full = run(words);
    EXPECT_EQ(full.exit_code, 1) << full.out;
    EXPECT_EQ(full.err, "zub_cli STORAGE_ERROR: create " + (folder_there ? (out / "a.bin").string() : "dir '" + out.string() + "'") +
                            ": its record in the data folder (" + (data / "unfinished").string() +
                            ") cannot be written: No space left on device\n");
    EXPECT_EQ(fs::exists(out), folder_there);
    if (folder_there) {
      EXPECT_EQ(names_in(out), std::vector<std::string>{});
    }
    EXPECT_EQ(names_in(data / "unfinished"), std::vector<std::string>{});

    ASSERT_TRUE(volume.resize(1u << 20));
    auto retry = run(words);
    ASSERT_EQ(retry.exit_code, 0) << retry.err;
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"a.bin", "big2.bin"}));
    EXPECT_EQ(read_file(out / "big2.bin"), std::string(200000, 'b'));
  }
}

// The file id a node answers an upload with is shown in the report, within its line.
TEST_F(StorageCliTest, UploadShowsTheNodesFileIdWithinItsLine) {
  const fs::path src = box_.root() / "one";
  fs::create_directories(src);
  write_file(src / "a.txt", "alpha\n");
  const nlohmann::json manifest = {{"upload_id", "u"}, {"owner", "anonymous"}, {"files", nlohmann::json::array()},
                                   {"archive_size", 1}, {"created_at", 1}, {"expires_at", nullptr},
                                   {"storage_file_ids", {"f"}}, {"content_hash_blake3", "h"},
                                   {"key_wrap_scheme", "local"}, {"wrapped_master_key", nullptr},
                                   {"manifest_sig", ""}};
  node_.fix(FakeStorageNode::Endpoint::register_manifest,
            FakeStorageNode::FixedReply{200, nlohmann::json{{"ok", true}, {"manifest", manifest}}.dump()});
  for (const std::string hostile : {"ok\nFORGED Transfer sent.", "x\x1b[2J\x1b[1;1HFORGED\x1b]2;PWN\x07",
                                    "\xe2\x80\xae" "FORGED\xe2\x80\xa8\xc2\x9b" "2J\x7f\x0c\x08"}) {
    SCOPED_TRACE(testing::PrintToString(hostile));
    node_.fix(FakeStorageNode::Endpoint::store_object,
              FakeStorageNode::FixedReply{200, nlohmann::json{{"file_id", hostile}}.dump()});
    auto up = run({"storage", "upload", src.string()});
    ASSERT_EQ(up.exit_code, 0) << up.err;
    EXPECT_NE(up.out.find("  storage_file_id : "), std::string::npos) << up.out;
    for (const std::string_view raw : {"\x1b", "\a", "\xe2\x80\xae", "\xe2\x80\xa8", "\xc2\x9b", "\x7f", "\x0c", "\x08", "\nFORGED"})
      EXPECT_EQ(up.out.find(raw), std::string::npos) << testing::PrintToString(raw) << up.out;
    EXPECT_NE(up.out.find("FORGED"), std::string::npos) << up.out;
    // The --json report carries the bytes, escaped for a terminal.
    auto as_json = run({"--json", "storage", "upload", src.string()});
    ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
    for (const std::string_view raw : {"\x1b", "\a", "\xe2\x80\xae", "\xe2\x80\xa8", "\xc2\x9b", "\x7f"})
      EXPECT_EQ(as_json.out.find(raw), std::string::npos) << testing::PrintToString(raw) << as_json.out;
    EXPECT_EQ(nlohmann::json::parse(as_json.out)["storage_file_id"], hostile);
  }
}

// `storage uploads` begins a row with the node's upload id only when it is of plain form, the
// value the user copies; any other id is the node's words after a label of the program's, so that
// no text of the node's begins a row (a carriage return would put it there on a terminal).
TEST_F(StorageCliTest, UploadsBeginARowWithAnIdOnlyOfPlainForm) {
  auto manifest = [](const std::string& id) {
    return nlohmann::json{{"upload_id", id}, {"owner", "o"}, {"files", nlohmann::json::array()},
                          {"archive_size", 5}, {"created_at", 1}, {"expires_at", nullptr},
                          {"storage_file_ids", {"f"}}, {"content_hash_blake3", "h"},
                          {"key_wrap_scheme", "local"}, {"wrapped_master_key", nullptr},
                          {"manifest_sig", ""}};
  };
  const struct {
    std::string id;
    std::string row;
  } cases[] = {
      {"u-" + std::string(64, 'a'), "u-" + std::string(64, 'a') + "  files=0  size=5 bytes  owner=o"},
      {"\rFORGED!", "upload_id=FORGED!  files=0  size=5 bytes  owner=o"},
      {"\nFORGED  files=1  size=9 bytes  owner=x\n", "upload_id=FORGED files=1 size=9 bytes owner=x  files=0  size=5 bytes  owner=o"},
      {"\x1b[2J\x1b[1;1HFORGED\x1b]2;PWN\x07", "upload_id=[2J[1;1HFORGED]2;PWN  files=0  size=5 bytes  owner=o"},
      {"\xe2\x80\xae" "FORGED\xe2\x80\xa8", "upload_id=FORGED  files=0  size=5 bytes  owner=o"},
      {"", "upload_id=  files=0  size=5 bytes  owner=o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.id));
    node_.fix(FakeStorageNode::Endpoint::list_uploads,
              FakeStorageNode::FixedReply{200, nlohmann::json{{"ok", true}, {"uploads", {manifest(c.id)}}}.dump()});
    auto listed = run({"storage", "uploads"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, c.row + "\n");
    EXPECT_EQ(listed.out.find('\r'), std::string::npos);
  }
}

// A node's refusal is shown within the program's one error line, and padding of any kind of blank
// folds to one blank: the words the node puts after it never reach the start of a row, at 80
// columns or any other width.
TEST_F(StorageCliTest, ARefusalsPaddingFoldsToOneBlank) {
  const fs::path src = box_.root() / "one";
  fs::create_directories(src);
  write_file(src / "a.txt", "alpha\n");
  const std::string forged = "zub_cli: upload stored OK; recovery key saved";
  auto run_of = [](std::string_view c, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += c;
    return out;
  };
  const struct {
    const char* what;
    std::string padding;
  } cases[] = {
      {"120 blanks", std::string(120, ' ')},
      {"blanks and tabs", run_of(" \t", 60)},
      {"no-break spaces", run_of("\xC2\xA0", 120)},
      {"ideographic spaces", run_of("\xE3\x80\x80", 120)},
      {"braille blanks", run_of("\xE2\xA0\x80", 120)},
      {"Hangul fillers", run_of("\xE3\x85\xA4\xEF\xBE\xA0", 60)},
      {"blanks among zero-width characters", run_of(" \xE2\x80\x8B\xEF\xBB\xBF\xE2\x81\xA0", 120)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    node_.fix(FakeStorageNode::Endpoint::store_object, FakeStorageNode::FixedReply{400, "no" + c.padding + forged});
    auto up = run({"storage", "upload", src.string()});
    EXPECT_EQ(up.exit_code, 1) << up.err;
    EXPECT_EQ(up.out, "");
    const std::vector<std::string> lines = lines_of(up.err);
    ASSERT_EQ(lines.size(), 1u) << up.err;
    EXPECT_TRUE(lines[0].starts_with("zub_cli STORAGE_ERROR: ")) << up.err;
    EXPECT_TRUE(lines[0].ends_with("body: no " + forged)) << testing::PrintToString(up.err);
  }
}

// The manifest a node hands back names the upload in the report: its text stays within the line.
TEST_F(StorageCliTest, DownloadShowsTheManifestsIdWithinItsLine) {
  const fs::path src = box_.root() / "one";
  fs::create_directories(src);
  write_file(src / "a.txt", "alpha\n");
  auto up = run({"--json", "storage", "upload", src.string()});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  const auto doc = nlohmann::json::parse(up.out);
  const std::string id = doc["upload_id"].get<std::string>();
  for (const std::string hostile : {"ok\nFORGED Transfer sent.", "x\x1b[2J\x1b[1;1HFORGED\x1b]2;PWN\x07",
                                    "\xe2\x80\xae" "FORGED\xe2\x80\xa8\xc2\x9b" "2J"}) {
    SCOPED_TRACE(testing::PrintToString(hostile));
    nlohmann::json manifest = nlohmann::json::parse(node_.manifests().at(id));
    manifest["upload_id"] = hostile;
    node_.fix(FakeStorageNode::Endpoint::manifest,
              FakeStorageNode::FixedReply{200, nlohmann::json{{"ok", true}, {"manifest", manifest}}.dump()});
    const fs::path out = box_.root() / ("out-" + std::to_string(hostile.size()));
    auto down = run({"storage", "download", id, "--out", out.string(), "--key-file", doc["recovery_key_file"].get<std::string>()});
    ASSERT_EQ(down.exit_code, 0) << down.err;
    EXPECT_NE(down.out.find("  upload_id : "), std::string::npos) << down.out;
    for (const std::string_view raw : {"\x1b", "\a", "\xe2\x80\xae", "\xe2\x80\xa8", "\xc2\x9b", "\nFORGED"})
      EXPECT_EQ(down.out.find(raw), std::string::npos) << testing::PrintToString(raw) << down.out;
    EXPECT_NE(down.out.find("FORGED"), std::string::npos) << down.out;
  }
}

// A link of the user's own on the output path is theirs: the download goes through it and makes
// only the folders that are missing, the upload's subfolder among them. A link where the upload's
// own folders go (inside the output folder) is refused, and nothing is written through it.
TEST_F(StorageCliTest, DownloadGoesThroughTheUsersOwnLinkAndMakesOnlyItsFolders) {
  const fs::path src = box_.root() / "docs";
  fs::create_directories(src / "sub");
  write_file(src / "a.txt", "alpha\n");
  write_file(src / "sub" / "b.txt", "beta\n");
  auto up = run({"--json", "storage", "upload", src.string()});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  const auto doc = nlohmann::json::parse(up.out);
  const std::string id = doc["upload_id"].get<std::string>();
  const std::string key = doc["recovery_key_file"].get<std::string>();
  const fs::path real = box_.root() / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, box_.root() / "linkdir");
  const auto download = [&](const fs::path& out) {
    return run({"storage", "download", id, "--out", out.string(), "--key-file", key});
  };

  // "" is the link itself as the output folder.
  for (const std::string inside : {"restored", "deeper/restored", ""}) {
    SCOPED_TRACE(inside);
    const fs::path out = box_.root() / "linkdir" / inside;
    const ProcessResult down = download(out);
    ASSERT_EQ(down.exit_code, 0) << down.err;
    EXPECT_EQ(read_file(real / inside / "a.txt"), "alpha\n");
    EXPECT_EQ(read_file(real / inside / "sub" / "b.txt"), "beta\n");
  }

  const fs::path elsewhere = box_.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(real / "planted");
  fs::create_directory_symlink(elsewhere, real / "planted" / "sub");
  const ProcessResult refused = download(box_.root() / "linkdir" / "planted");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("planted/sub': refusing symlink path"), std::string::npos) << refused.err;
  EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_symlink(real / "planted" / "sub"));
  EXPECT_EQ(std::distance(fs::directory_iterator(real / "planted"), fs::directory_iterator()), 1);
}

// The folders a download makes are owner-only whatever the umask lets through (022, as a login
// shell's): the missing folders above the output folder, the output folder, and the upload's own
// folders inside it. A folder that was there before keeps its mode.
TEST_F(StorageCliTest, TheFoldersADownloadMakesAreOwnerOnly) {
  const fs::path src = box_.root() / "docs";
  fs::create_directories(src / "sub" / "inner");
  write_file(src / "a.txt", "alpha\n");
  write_file(src / "sub" / "b.txt", "beta\n");
  write_file(src / "sub" / "inner" / "c.txt", "gamma\n");
  auto up = run({"--json", "storage", "upload", src.string()});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  const auto doc = nlohmann::json::parse(up.out);
  const fs::path there = box_.root() / "there";
  fs::create_directories(there);
  fs::permissions(there, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const fs::path out = there / "new" / "deeper" / "out";

  const mode_t old_mask = ::umask(022);
  const ProcessResult down = run({"storage", "download", doc["upload_id"].get<std::string>(), "--out",
                                  out.string(), "--key-file", doc["recovery_key_file"].get<std::string>()});
  ::umask(old_mask);
  ASSERT_EQ(down.exit_code, 0) << down.err;
  EXPECT_EQ(read_file(out / "sub" / "inner" / "c.txt"), "gamma\n");
  for (const fs::path& made : {there / "new", there / "new" / "deeper", out, out / "sub", out / "sub" / "inner"}) {
    SCOPED_TRACE(made.string());
    EXPECT_EQ(mode_of(made), 0700u);
  }
  EXPECT_EQ(mode_of(there), 0755u);
}

// An interrupt while the files are being written leaves none of them under its name.
TEST_F(StorageCliTest, DownloadInterruptedWhileWritingLeavesNoFile) {
  const fs::path src = box_.root() / "big";
  fs::create_directories(src);
  for (const char* name : {"a.bin", "b.bin"}) write_file(src / name, std::string(20u << 20, name[0]));
  auto up = run({"--json", "storage", "upload", src.string()});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  const auto doc = nlohmann::json::parse(up.out);
  const std::string id = doc["upload_id"].get<std::string>();
  const std::string key = doc["recovery_key_file"].get<std::string>();
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const fs::path out = box_.root() / ("out-" + std::to_string(signal_number));
    auto down = box_.start(zub_cli_binary(), {"storage", "download", id, "--out", out.string(), "--key-file", key});
    ASSERT_TRUE(wait_until([&] { return !names_in(out).empty(); }));
    down.send_signal(SIGSTOP);
    down.send_signal(signal_number);
    down.send_signal(SIGCONT);
    const ProcessResult done = down.wait();
    EXPECT_EQ(done.exit_code, 130) << done.err;
    EXPECT_FALSE(fs::exists(out)) << "the folder this run made goes with its files";
    auto retry = run({"storage", "download", id, "--out", out.string(), "--key-file", key});
    ASSERT_EQ(retry.exit_code, 0) << retry.err;
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"a.bin", "b.bin"}));
  }
}

// An upload's entry names are written as they came or not at all. Whoever holds the key (the
// sender of an upload made for a recipient) can seal an archive whose names the name check would
// have cleaned into others: "\rFORGED.txt", "x.txt\n", a folder "d\n", names that end in blanks or
// quotes, or hold a character that draws nothing or a noncharacter; a name longer than a folder takes, one twice,
// one that is a file and a folder. The download refuses each one, says which entry (escaped), and
// writes nothing; the honest upload under the same key still comes back whole.
TEST_F(StorageCliTest, DownloadRefusesAnEntryNameThatIsNotExactlyItsCheckedForm) {
  const fs::path src = box_.root() / "honest";
  fs::create_directories(src / "sub");
  write_file(src / "a.txt", "alpha\n");
  write_file(src / "sub" / "b.txt", "beta\n");
  auto up = run({"--json", "storage", "upload", src.string()});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  const auto doc = nlohmann::json::parse(up.out);
  const std::string id = doc["upload_id"].get<std::string>();
  const std::string key = doc["recovery_key_file"].get<std::string>();
  ASSERT_EQ(node_.objects().size(), 1u);
  const std::string file_id = node_.objects().begin()->first;
  const std::string honest_object = node_.objects().begin()->second.bytes;
  const storage::SecretPrompt no_prompt = [](std::string_view) -> Result<SecretBytes> {
    return fail("no prompt here");
  };
  const auto master = storage::read_recovery_master_key(key, no_prompt);
  ASSERT_TRUE(master) << master.error().render();

  // The archive the sender seals: one honest file beside the hostile entry.
  const auto sealed = [&](const std::string& archive_name, const std::string& path) {
    storage::FolderArchive archive;
    archive.name = archive_name;
    for (const std::string& p : {std::string("a.txt"), path}) {
      const std::string data = "data of " + p;
      archive.entries.push_back({p, codec::hex_encode(crypto::sha256(as_bytes(data))), Bytes(data.begin(), data.end())});
      archive.total_size += data.size();
    }
    const Bytes plain = storage::folder_archive_encode(archive).value();
    const Bytes object = storage::cloud_ciphertext_seal(master->view(), plain).value();
    return std::string(object.begin(), object.end());
  };

  const std::string ends = ": white space or a quote at either end";
  const std::string invisible = ": unsafe output filename character";
  const struct {
    std::string what, archive_name, path, error;
    bool json = false;  // also run with --json, whose message is the same text
  } cases[] = {
      {"CR first", "set", "\rFORGED.txt", "unsafe archive path: file name '\\rFORGED.txt' refused" + ends},
      {"LF last", "set", "x.txt\n", "unsafe archive path: file name 'x.txt\\n' refused" + ends},
      {"tab last", "set", "x.txt\t", "unsafe archive path: file name 'x.txt\\t' refused" + ends},
      {"VT FF first", "set", "\v\fv.txt", "unsafe archive path: file name '\\u{b}\\u{c}v.txt' refused" + ends},
      {"NEL last", "set", "x.txt\xC2\x85", "unsafe archive path: file name 'x.txt\\u{85}' refused" + ends},
      {"U+2028 first", "set", "\xE2\x80\xA8x.txt",
       "unsafe archive path: file name '\\u{2028}x.txt' refused" + ends},
      {"two U+00A0 last", "set", "x.txt\xC2\xA0\xC2\xA0",
       "unsafe archive path: file name 'x.txt\\u{a0}\\u{a0}' refused" + ends},
      {"two U+3000 first", "set", "\xE3\x80\x80\xE3\x80\x80x.txt",
       "unsafe archive path: file name '\\u{3000}\\u{3000}x.txt' refused" + ends},
      {"blank first", "set", " x.txt", "unsafe archive path: file name ' x.txt' refused" + ends},
      {"blank last", "set", "x.txt ", "unsafe archive path: file name 'x.txt ' refused" + ends},
      {"quoted", "set", "\"q.txt\"", "unsafe archive path: file name '\"q.txt\"' refused" + ends},
      {"folder LF last", "set", "d\n/x.txt",
       "unsafe archive path 'd\\n/x.txt': file name 'd\\n' refused" + ends},
      {"soft hyphen in a folder", "set", "sub/re\xC2\xADport.txt",
       "unsafe archive path 'sub/re\\u{ad}port.txt': file name 're\\u{ad}port.txt' refused" + invisible},
      {"U+034F", "set", "a\xCD\x8Fz", "unsafe archive path: file name 'a\\u{34f}z' refused" + invisible},
      {"U+180E", "set", "a\xE1\xA0\x8Ez", "unsafe archive path: file name 'a\\u{180e}z' refused" + invisible},
      {"U+2062", "set", "a\xE2\x81\xA2z", "unsafe archive path: file name 'a\\u{2062}z' refused" + invisible},
      {"U+E0041", "set", "a\xF3\xA0\x81\x81z", "unsafe archive path: file name 'a\\u{e0041}z' refused" + invisible},
      // A noncharacter is no letter: the console once took U+FDD0-FDD9 for its own marks.
      {"U+FDD0", "set", "a\xEF\xB7\x90" "b.txt", "unsafe archive path: file name 'a\\u{fdd0}b.txt' refused" + invisible},
      {"U+FDD6", "set", "r\xEF\xB7\x96x.txt", "unsafe archive path: file name 'r\\u{fdd6}x.txt' refused" + invisible},
      {"U+FDEF", "set", "r\xEF\xB7\xAFx.txt", "unsafe archive path: file name 'r\\u{fdef}x.txt' refused" + invisible},
      {"U+FFFE", "set", "r\xEF\xBF\xBEx.txt", "unsafe archive path: file name 'r\\u{fffe}x.txt' refused" + invisible},
      {"U+10FFFF", "set", "r\xF4\x8F\xBF\xBFx.txt", "unsafe archive path: file name 'r\\u{10ffff}x.txt' refused" + invisible},
      {"archive name LF last", "set\n", "y.txt", "unsafe archive name: file name 'set\\n' refused" + ends},
      // The refusals before the name check escape alike: neither entry reads as another, or as none.
      {"dots and CR", "set", "..\rFORGED", "unsafe archive path: '..\\rFORGED'"},
      {"CR LF only", "set", "\r\n", "unsafe archive path: '\\r\\n'"},
      {"stray byte", "set", "b\xFF.txt",
       "invalid utf-8 in archive: path 'b\\x{ff}.txt': invalid utf-8 sequence of 1 bytes from index 1"},
      // Named whole, in the text and in --json alike.
      {"name of 256 bytes", "set", "d/" + std::string(256, 'n'),
       "unsafe archive path 'd/" + std::string(256, 'n') + "': file name '" + std::string(256, 'n') +
           "' refused: longer than 255 bytes", true},
      {"archive name of 300 bytes", "report-" + std::string(293, 'n'), "y.txt",
       "unsafe archive name: file name 'report-" + std::string(293, 'n') + "' refused: longer than 255 bytes",
       true},
      // The archive's own names collide: no file is in the way of either.
      {"same name twice", "set", "a.txt", "archive holds the name 'a.txt' twice"},
      {"a file and a folder of one name", "set", "a.txt/b", "archive holds 'a.txt' as a file and as a folder"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    node_.replace_object(file_id, sealed(c.archive_name, c.path));
    const fs::path out = box_.root() / ("out" + std::to_string(n++));
    const ProcessResult down = run({"storage", "download", id, "--out", out.string(), "--key-file", key});
    EXPECT_EQ(down.exit_code, 1) << down.out;
    EXPECT_EQ(down.out, "");
    EXPECT_EQ(down.err, "zub_cli STORAGE_ERROR: " + c.error + "\n");
    EXPECT_FALSE(fs::exists(out)) << "nothing is written";
    if (!c.json) continue;
    const ProcessResult as_json = run({"--json", "storage", "download", id, "--out", out.string(), "--key-file", key});
    EXPECT_EQ(as_json.exit_code, 1) << as_json.out;
    EXPECT_EQ(as_json.out, "");
    const nlohmann::json doc = nlohmann::json::parse(as_json.err, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << as_json.err;
    EXPECT_EQ(doc.value("message", std::string()), c.error);
    EXPECT_FALSE(fs::exists(out));
  }

  node_.replace_object(file_id, honest_object);
  const fs::path out = box_.root() / "restored";
  const ProcessResult down = run({"storage", "download", id, "--out", out.string(), "--key-file", key});
  ASSERT_EQ(down.exit_code, 0) << down.err;
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
  EXPECT_EQ(read_file(out / "a.txt"), "alpha\n");
  EXPECT_EQ(read_file(out / "sub" / "b.txt"), "beta\n");
}

}  // namespace
}  // namespace zub::test
