/*
 * Runs the storage screens end to end. A fake terminal feeds in scripted answers, a fake server
 * keeps the blobs, and the checks read what was drawn, what reached the server, what landed in the
 * working folder and what the history recorded. The answers have to be queued, in the order the
 * screen will ask for them, before the screen function is called. A cid returned by the server, or
 * read from the newest history entry, is typed back in to download or delete the same blob.
 * Replies forced on an endpoint stand in for odd or failing servers, and the folder steps are
 * swapped through a shared set of hooks that must be put back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "secure_http/client.hpp"
#include "storage/cloud/folder_archive.hpp"
#include "storage/screens/storage_screens.hpp"
#include "storage/server/history.hpp"
#include "storage/server/xenc.hpp"
#include "support/env.hpp"
#include "support/fake_storage_server.hpp"
#include "support/fake_terminal.hpp"
#include "support/ports.hpp"
#include "support/small_volume.hpp"
#include "support/text_lines.hpp"

namespace zub::storage {
namespace {

using Ep = test::FakeStorageServer::Endpoint;

// Reads in binary mode so that the bytes compare exactly as stored. A file that cannot be opened
// yields an empty string, not an error.
std::string screens_slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Two keys differ as soon as their fill differs: the fixture uses 9, so a blob sealed with fill 1
// counts as sealed by someone else.
std::array<std::uint8_t, 32> screens_key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> k{};
  k.fill(fill);
  return k;
}

// Copies the bytes into a string of its own, so the argument may be a temporary such as the result
// of a seal.
std::string screens_text(const Bytes& bytes) { return std::string(as_text(bytes)); }

// Downloads land in the working folder.
class InFolder {
 public:
  // The old folder is read in the initializer, before the body changes it. The working folder
  // belongs to the whole process, so guards may nest but must end in reverse order.
  explicit InFolder(const std::filesystem::path& to) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~InFolder() { std::filesystem::current_path(back_); }

 private:
  std::filesystem::path back_;
};

// Member order matters here. The cwd guard comes after the temp folder it enters, so on teardown
// the process leaves that folder before it is destroyed. The state comes last because it is built
// from the client, url and key above it.
class StorageScreens : public ::testing::Test {
 protected:
  test::SandboxDataDir data;
  test::TempDir work;
  InFolder cwd{work.path()};
  test::FakeStorageServer server{"tok"};
  secure_http::Client client = secure_http::policy_http_client().value();
  std::array<std::uint8_t, 32> key = screens_key(9);
  std::string url = server.base_url();
  StorageScreenState state{client, url, "tok", key};
};

TEST_F(StorageScreens, UploadSealsAndDownloadOpensTheSameBytes) {
  std::string content(3072, '\0');
  // The cast keeps the low byte, so i = 37 gives 259 - 256 = 3. As 7 is odd, each run of 256 bytes
  // holds every byte value once, zeros and line ends included, and any text conversion on the way
  // would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const auto source = work.write("report.pdf", content);
  test::FakeTerminal term(100, 40);
  // The path is typed with blanks and quotes around it, which the screen has to strip before it
  // can open the file. The empty line answers the wait at the end of the screen.
  term.line("  \"" + source.string() + "\" ").pause().line("");
  storage_upload_screen(state);
  const std::string shown = term.plain();
  EXPECT_NE(shown.find("encrypting report.pdf (3.0 KB)..."), std::string::npos) << shown;
  // Sealing adds 93 bytes: 3072 + 93 = 3165, and 3165 / 1024 is about 3.09, shown as 3.1 KB.
  EXPECT_NE(shown.find("uploading encrypted blob (3.1 KB)..."), std::string::npos) << shown;
  EXPECT_NE(shown.find("✓ uploaded & encrypted"), std::string::npos) << shown;
  ASSERT_EQ(server.file_count(), 1u);
  auto history = storage_history_load();
  ASSERT_EQ(history.size(), 1u);
  const std::string cid = history[0].id;
  EXPECT_EQ(history[0].kind, "upload");
  EXPECT_EQ(history[0].name, "report.pdf");
  EXPECT_EQ(history[0].size, 3072u);
  const std::string blob = server.blob(cid).value();
  EXPECT_EQ(server.name_of(cid), "report.pdf.xenc");
  EXPECT_EQ(blob.size(), 3072u + 93);
  EXPECT_TRUE(blob.starts_with("XENC"));
  // A 64-byte slice of the content must not occur in the blob. The header and size checks alone
  // would also pass for content that was merely wrapped.
  EXPECT_EQ(blob.find(content.substr(100, 64)), std::string::npos);
  EXPECT_NE(shown.find("encrypted : 3165 bytes"), std::string::npos) << shown;

  test::FakeTerminal again(100, 40);
  // The cid is typed with blanks around it and the name with the sealed suffix. The suffix is
  // dropped, so the opened file is saved as copy.pdf.
  again.line(" " + cid + " ").line("copy.pdf.xenc").pause().line("");
  storage_download_screen(state);
  EXPECT_NE(again.plain().find("✓ decrypted & saved → copy.pdf"), std::string::npos) << again.plain();
  EXPECT_NE(again.plain().find("size: 3072 bytes"), std::string::npos);
  EXPECT_EQ(screens_slurp(work.path() / "copy.pdf"), content);
  history = storage_history_load();
  ASSERT_EQ(history.size(), 2u);
  // The history is newest first: the download now stands at index 0, and the upload has moved to
  // index 1.
  EXPECT_EQ(history[0].kind, "download");
  EXPECT_EQ(history[0].id, cid);
  EXPECT_EQ(history[0].name, "copy.pdf");
}

TEST_F(StorageScreens, DownloadsThatCannotBeSavedLeaveNothing) {
  // Sealed with fill 1 while the state holds fill 9, so the blob is well formed but cannot be
  // opened here.
  const std::string foreign = screens_text(xenc_seal(screens_key(1), as_bytes("other key")).value());
  const std::string foreign_cid = server.put("f.xenc", foreign);
  const std::string plain_cid = server.put("plain.txt", "not sealed");
  const auto existing = work.write("taken.txt", "keep me");
  // One row for each way a download can go. The row without an XENC header does save: such content
  // is written as it came. In the last two rows the name itself is refused: ".xenc" has nothing
  // left once its suffix is dropped, and "../d.bin" would leave the folder.
  struct Case {
    const char* what;
    std::string cid;
    std::string save_as;
    std::string shown;     // expected on the screen
    std::string created;   // a file that must exist afterwards ("" none)
    bool requested;        // the file was asked for
  } cases[] = {
      {"sealed under another key", foreign_cid, "a.bin",
       "decryption failed — wrong key or corrupted file", "", true},
      {"not an XENC file", plain_cid, "b.txt", "saved → b.txt", "b.txt", true},
      {"name taken", plain_cid, "taken.txt", "write error: output file already exists: 'taken.txt'", "", true},
      {"not on the server", "0123", "c.bin", "not found (404 Not Found)", "", true},
      {"only .xenc", plain_cid, ".xenc", "", "", false},
      {"a path as name", plain_cid, "../d.bin", "unsafe filename: ", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The server's request log grows over the whole test, so each case compares against its own
    // starting count.
    const auto before = server.requests().size();
    test::FakeTerminal term(100, 40);
    term.line(c.cid).line(c.save_as).pause().line("");
    storage_download_screen(state);
    if (!c.shown.empty()) {
      EXPECT_NE(term.plain().find(c.shown), std::string::npos) << term.plain();
    }
    // A bad name must be refused before anything is fetched, while a taken name is reported with
    // the request already made.
    EXPECT_EQ(server.requests().size() > before, c.requested);
    if (!c.created.empty()) {
      EXPECT_TRUE(std::filesystem::exists(work.path() / c.created));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(work.path() / "a.bin"));
  EXPECT_FALSE(std::filesystem::exists(work.path() / "c.bin"));
  {
    // The prompt says what the answer may be: a new name, not a folder to save into.
    test::FakeTerminal term(200, 40);
    // The name is left blank here, so the script needs two empty lines: one for the name and one
    // for the wait at the end.
    term.line(plain_cid).pause().line("").pause().line("");
    storage_download_screen(state);
    EXPECT_NE(term.plain().find("save as (new name here, no path; a folder upload becomes a folder of that name) > "),
              std::string::npos) << term.plain();
  }
  // The refused download named taken.txt must not have truncated or replaced the file that was
  // there.
  EXPECT_EQ(screens_slurp(existing), "keep me");
  EXPECT_EQ(screens_slurp(work.path() / "b.txt"), "not sealed");
  // A corrupted blob does not open.
  server.corrupt_downloads(true);
  // Sealed with the screen's own key, so only the corruption on the way can make opening fail.
  const std::string mine = screens_text(xenc_seal(key, as_bytes("mine")).value());
  const std::string mine_cid = server.put("m.xenc", mine);
  test::FakeTerminal term(100, 40);
  term.line(mine_cid).line("m.txt").pause().line("");
  storage_download_screen(state);
  EXPECT_NE(term.plain().find("decryption failed"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(work.path() / "m.txt"));
}

// On a full disk neither a file nor a folder upload leaves anything under its name, the line says
// which file and why, and the same download works once there is room.
TEST_F(StorageScreens, DownloadsOntoAFullDiskLeaveNothingAndSayWhy) {
  test::SmallVolume volume(1u << 20);
  // Mounting a tmpfs may not be permitted where the tests run, so its absence skips the test
  // instead of failing it.
  if (!volume.mounted()) GTEST_SKIP() << "no tmpfs mount here";
  // Declared after the volume, so it is destroyed first and the process has left the mount before
  // the volume goes away.
  InFolder on_volume{volume.path()};
  // The opened file is 4096 bytes larger than the 1 MiB volume, so it cannot fit even when the
  // volume is empty.
  const std::string big((1u << 20) + 4096, 'd');
  const std::string file_cid = server.put("doc.bin.xenc", screens_text(xenc_seal(key, as_bytes(big)).value()));
  test::TempDir src;
  // The two files need 512 + 768 = 1280 KiB against 1024 KiB of room. The first fits and the
  // second fails, so the test also covers removing a file that was already written in full.
  src.write("a.bin", std::string(512u << 10, 'a'));
  src.write("b.bin", std::string(768u << 10, 'b'));
  const FolderArchive archive = folder_archive_from_folder(src.path()).value();
  const std::string folder_cid =
      server.put("set.zubfolder.xenc", screens_text(xenc_seal(key, folder_archive_encode(archive).value()).value()));
  // Walks the whole volume instead of looking for the expected name, so a partial file left under
  // some temporary name is caught too.
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(volume.path()))
      names.push_back(std::filesystem::relative(entry.path(), volume.path()).string());
    return names;
  };
  struct Case {
    std::string cid;
    std::string save_as;
    std::string shown;
  } cases[] = {
      {file_cid, "doc.bin", "write error: write doc.bin: No space left on device"},
      {folder_cid, "set", "write error: write set/b.bin: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save_as);
    // The previous pass grew the volume to 8 MiB, so each pass has to shrink it again before it
    // can run out of room.
    ASSERT_TRUE(volume.resize(1u << 20));
    test::FakeTerminal term(120, 40);
    term.line(c.cid).line(c.save_as).pause().line("");
    storage_download_screen(state);
    EXPECT_NE(term.plain().find(c.shown), std::string::npos) << term.plain();
    EXPECT_EQ(listing(), std::vector<std::string>{});
    ASSERT_TRUE(volume.resize(8u << 20));
    test::FakeTerminal again(120, 40);
    again.line(c.cid).line(c.save_as).pause().line("");
    storage_download_screen(state);
    EXPECT_EQ(again.plain().find("error"), std::string::npos) << again.plain();
    EXPECT_FALSE(listing().empty());
    // Empties the volume for the next pass. Otherwise the saved file would still be listed, and a
    // tmpfs cannot be shrunk below what it holds.
    std::filesystem::remove_all(volume.path() / c.save_as);
  }
}

TEST_F(StorageScreens, QuotaListAndDeleteShowWhatTheServerSays) {
  // The reply says ok is false, yet the figures are still shown: the screen needs the field to be
  // present but does not stop on its value. Free space is 8053063680 / 1048576 = 7680 MB.
  server.force_reply(Ep::quota, 200,
                     R"({"ok":false,"used_gb":2.5,"quota_gb":10,"free_bytes":8053063680,"files_count":3})");
  {
    test::FakeTerminal term(100, 40);
    term.pause().line("");
    storage_quota_screen(state);
    const std::string shown = term.plain();
    EXPECT_NE(shown.find("Used   : 2.500 GB / 10.0 GB"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Free : 7680 MB"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Files  : 3"), std::string::npos) << shown;
    // 2.5 of 10 GB is 25%, and 25% of 30 cells is 7.5, cut down to 7 full cells with 23 light
    // ones.
    std::string bar;
    for (int i = 0; i < 7; ++i) bar += "█";
    for (int i = 0; i < 23; ++i) bar += "░";
    EXPECT_NE(shown.find("[" + bar + "] 25.0%"), std::string::npos) << shown;
  }
  // Figures no server could mean are shown as "?", never as hundreds of digits or "-inf%".
  struct Odd {
    const char* reply;
    const char* used_line;
    const char* share_line;
  } odd[] = {
      {R"({"ok":true,"used_gb":1e308,"quota_gb":10,"free_bytes":0,"files_count":1})",
       "Used   : ? GB / 10.0 GB", "] ?%"},
      {R"({"ok":true,"used_gb":2,"quota_gb":-1.5,"free_bytes":0,"files_count":1})",
       "Used   : 2.000 GB / ? GB", "] ?%"},
      {R"({"ok":true,"used_gb":2,"quota_gb":0,"free_bytes":0,"files_count":1})",
       "Used   : 2.000 GB / 0.0 GB", "] ?%"},
      {R"({"ok":true,"used_gb":15,"quota_gb":10,"free_bytes":0,"files_count":1})",
       "Used   : 15.000 GB / 10.0 GB", "] 150.0%"},
  };
  for (const Odd& o : odd) {
    server.force_reply(Ep::quota, 200, o.reply);
    test::FakeTerminal term(100, 40);
    term.pause().line("");
    storage_quota_screen(state);
    const std::string shown = term.plain();
    EXPECT_NE(shown.find(o.used_line), std::string::npos) << o.reply << "\n" << shown;
    EXPECT_NE(shown.find(o.share_line), std::string::npos) << o.reply << "\n" << shown;
    EXPECT_EQ(shown.find("inf"), std::string::npos) << shown;
    // A run of ten zeros would appear if 1e308 were printed in full.
    EXPECT_EQ(shown.find("0000000000"), std::string::npos) << shown;
  }
  // The 401 status does not decide the message. The body is parsed first and lacks `ok`, and that
  // is what gets reported.
  server.force_reply(Ep::quota, 401, R"({"error":"bad token"})");
  {
    test::FakeTerminal term(100, 40);
    term.pause().line("");
    storage_quota_screen(state);
    EXPECT_NE(term.plain().find("parse error: response body is not valid JSON: missing field `ok`"),
              std::string::npos)
        << term.plain();
  }
  // A reply that is JSON but lacks a member: the report names the member.
  server.force_reply(Ep::list, 200, R"({"ok":true,"files":[{"cid":"c1","name":"n","size_bytes":1}]})");
  {
    test::FakeTerminal term(100, 40);
    term.pause().line("");
    storage_files_screen(state);
    EXPECT_NE(term.plain().find("parse error: response body is not valid JSON: missing field "
                                "`uploaded_at`"),
              std::string::npos)
        << term.plain();
  }
  // Drops the forced replies, so that the list screens below show what the server really holds.
  server.clear_faults();
  // A server that does not answer: the cause, and how to choose another.
  {
    test::ClosedPort down;
    const std::string down_url = down.url();
    const StorageScreenState unreachable{client, down_url, "tok", key};
    test::FakeTerminal term(100, 40);
    term.pause().line("");
    storage_quota_screen(unreachable);
    const std::string shown = term.plain();
    EXPECT_NE(shown.find("connection error: error sending request for url (" + down_url), std::string::npos)
        << shown;
    // The hint is wrapped at its blanks to the window: read it with its rows joined again.
    std::string joined = shown;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_NE(joined.find("row 5 of the storage hub for cloud storage"), std::string::npos) << shown;
  }
  // A wrong token is refused by the server, which the screen reports as an unreadable reply.
  const StorageScreenState wrong{client, url, "nope", key};
  {
    test::FakeTerminal term(100, 40);
    term.pause().line("");
    storage_files_screen(wrong);
    EXPECT_NE(term.plain().find("parse error: response body is not valid JSON"), std::string::npos);
  }
  {
    test::FakeTerminal term(100, 40);
    term.pause().line("");
    storage_files_screen(state);
    EXPECT_NE(term.plain().find("no files"), std::string::npos);
  }
  const std::string a = server.put("a.xenc", std::string(1536, 'a'));
  // The name carries a terminal sequence that clears the screen. Only the escape byte is removed,
  // so "[2J" stays visible as plain text. The single byte of content rounds to 0.0 KB.
  server.put("b\x1b[2Jevil.xenc", "b");
  {
    test::FakeTerminal term(100, 40);
    term.pause().line("");
    storage_files_screen(state);
    const std::string shown = term.plain();
    EXPECT_NE(shown.find("  1. a.xenc (1.5 KB)\n     cid: " + a + "\n     at : 2026-03-01T14:05:09\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("  2. b[2Jevil.xenc (0.0 KB)"), std::string::npos) << shown;
    // Checked on the raw transcript, because plain() leaves escape sequences out and would hide
    // one that got through.
    EXPECT_EQ(term.transcript().find("\x1b[2Jevil"), std::string::npos);
  }
  // In a window narrower than its row the cid, the user's to copy, goes on in the next row whole.
  {
    test::FakeTerminal term(30, 40);
    term.pause().line("");
    storage_files_screen(state);
    // With line breaks and blanks removed, a cid split over several rows is joined up again and
    // must run straight on to the "at:" label.
    std::string joined = term.plain();
    std::erase(joined, '\n');
    std::erase(joined, ' ');
    EXPECT_NE(joined.find("cid:" + a + "at:"), std::string::npos) << term.plain();
    // The bytes are an ellipsis: the cid must not be cut short after its first characters.
    EXPECT_EQ(term.plain().find("cid: " + a.substr(0, 10) + "\xE2\x80\xA6"), std::string::npos) << term.plain();
  }
  {
    test::FakeTerminal term(100, 40);
    term.line("   " + a + "  ").pause().line("");
    storage_delete_screen(state);
    EXPECT_NE(term.plain().find("deleted"), std::string::npos);
    EXPECT_EQ(server.requests().back().method, "DELETE");
    // The typed blanks must not end up in the request path.
    EXPECT_EQ(server.requests().back().target, "/file/" + a);
    EXPECT_FALSE(server.blob(a));
  }
  // The refusal carries no error text, so the line ends right after "error: ".
  server.force_reply(Ep::remove, 404, R"({"ok":false})");
  {
    test::FakeTerminal term(100, 40);
    term.line("x").pause().line("");
    storage_delete_screen(state);
    EXPECT_NE(term.plain().find("error: \n"), std::string::npos) << term.plain();
  }
  // A cid made of blanks trims to nothing, and the screen ends without a request. That is why one
  // line is the whole script here.
  const auto before = server.requests().size();
  {
    test::FakeTerminal term(100, 40);
    term.line("    ");
    storage_delete_screen(state);
    EXPECT_EQ(server.requests().size(), before);
  }
}

// A server URL the network policy refuses (one named by STORAGE_URL, or kept from an older
// version) is said in the language of the interface.
TEST_F(StorageScreens, ARefusedServerUrlIsSaidInTheUsersLanguage) {
  std::filesystem::create_directories(data.data_dir());
  // The language is read from this file, so it must be written before the screen runs. The unnamed
  // stream closes, and so flushes, at the end of the statement.
  std::ofstream(data.data_dir() / "ui_lang.txt") << "ru";
  const std::string bad = "htp:/bad url";
  const StorageScreenState refused{client, bad, "tok", key};
  test::FakeTerminal term(100, 40);
  term.pause().line("");
  storage_quota_screen(refused);
  EXPECT_NE(term.plain().find(
                "ошибка соединения: сетевая политика CLI отклонила небезопасный URL: htp://"),
            std::string::npos)
      << term.plain();
}

TEST_F(StorageScreens, UploadRefusalsAndReports) {
  const auto folder = work.path() / "dir";
  std::filesystem::create_directories(folder);
  struct Case {
    const char* what;
    std::string answer;
    std::string shown;
  } cases[] = {
      {"missing path", (work.path() / "nope.txt").string(),
       "path not found: " + (work.path() / "nope.txt").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeTerminal term(100, 40);
    term.line(c.answer).pause().line("");
    storage_upload_screen(state);
    EXPECT_NE(term.plain().find(c.shown), std::string::npos) << term.plain();
  }
  // A file whose sealed form would be over the download limit is never sent.
  const auto big = work.path() / "big.bin";
  {
    std::ofstream out(big, std::ios::binary);
    // Seeking to limit - overhead and writing one byte makes the file one byte too long: sealed,
    // it comes to 67108865 against a limit of 67108864. The skipped part reads as zeros and need
    // not be written.
    out.seekp(static_cast<std::streamoff>(kStorageBlobLimit - kXencOverhead));
    out.put('x');
  }
  {
    test::FakeTerminal term(100, 40);
    term.line(big.string()).pause().line("");
    storage_upload_screen(state);
    EXPECT_NE(term.plain().find("upload error: encrypted file of 67108865 bytes is over the "
                                "67108864-byte download limit"),
              std::string::npos)
        << term.plain();
    EXPECT_EQ(server.upload_count(), 0u);
  }
  // Replies: only ok; deduplicated; refused without a text.
  const auto small = work.write("s.txt", "small");
  // An upload reply may leave out cid and size, which then show as empty and 0. Only the plain ok
  // reply adds to the history: a deduplicated object and a refusal add nothing.
  struct Reply {
    std::string body;
    std::string shown;
    bool history;
  } replies[] = {
      {R"({"ok":true})", "encrypted : 0 bytes\ncid       : \n", true},
      {R"({"ok":true,"deduplicated":true,"cid":"c1","size":98})", "deduplicated — object already exists", false},
      {R"({"ok":false})", "error: \n", false},
  };
  for (const auto& r : replies) {
    SCOPED_TRACE(r.body);
    server.force_reply(Ep::upload, 200, r.body);
    // Counted anew for each reply, because the first one adds an entry that stays for the later
    // ones.
    const auto entries = storage_history_load().size();
    test::FakeTerminal term(100, 40);
    term.line(small.string()).pause().line("");
    storage_upload_screen(state);
    EXPECT_NE(term.plain().find(r.shown), std::string::npos) << term.plain();
    EXPECT_EQ(storage_history_load().size(), entries + (r.history ? 1 : 0));
  }
  // The newest entry is still the one from the bare ok reply, recorded with an empty id.
  EXPECT_EQ(storage_history_load().at(0).id, "");
}

// A refusal or a cid padded with blanks to the window's edge would go on in the next row as a
// line of the program's own; each ends inside its row.
TEST_F(StorageScreens, APaddedReplyTextCannotDrawARowOfItsOwn) {
  // The blanks try to push the forged text towards the next row, and 300 further letters are more
  // than an 80-column row can hold, so the text has to be both squeezed and cut.
  const std::string padded = "x" + std::string(49, ' ') + "FORGED ✓ uploaded & encrypted" + std::string(300, 'y');
  const auto small = work.write("s.txt", "small");
  // One reply is a refusal and the other a success, because the server's text reaches the screen
  // by two routes: the error line and the cid line.
  for (const nlohmann::json& reply : {nlohmann::json{{"ok", false}, {"error", padded}},
                                      nlohmann::json{{"ok", true}, {"cid", padded}}}) {
    SCOPED_TRACE(reply.dump());
    server.force_reply(Ep::upload, 200, reply.dump());
    test::FakeTerminal term(80, 40);
    term.line(small.string()).pause().line("");
    storage_upload_screen(state);
    const std::string shown = term.screen_text();
    // The 49 blanks must have been folded into one.
    EXPECT_NE(shown.find(": x FORGED"), std::string::npos) << shown;
    for (std::string line : test::lines_of(shown)) {
      // Leading blanks are removed so that an indented row cannot hide a forged start. A row of
      // blanks only becomes empty.
      line.erase(0, line.find_first_not_of(' '));
      EXPECT_FALSE(line.starts_with("FORGED") || line.starts_with("y")) << shown;
    }
  }
}

TEST_F(StorageScreens, MenuDispatchesAndWipesTheKey) {
  auto locked = secure_mem::locked_secret32_new(screens_key(5));
  test::FakeTerminal term(100, 40);
  // 0 and 7 open nothing, so no closing answer follows them. 6 opens the history, whose closing
  // wait takes the empty line, and q leaves the menu.
  term.pause().line("0").pause().line("7").pause().line("6").pause().line("").pause().line("q");
  auto ran = storage_menu(url + "/", "tok", locked);
  ASSERT_TRUE(ran) << ran.error().render();
  const std::string shown = term.plain();
  EXPECT_NE(shown.find("ZUB — STORAGE\nserver: " + url + "/\nE2E encrypted — node sees only ciphertext"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("ZUB STORAGE — HISTORY"), std::string::npos);
  EXPECT_NE(shown.find("no records"), std::string::npos);
  // The key was filled with 5, so zeros here can come only from the menu wiping the caller's own
  // secret in place.
  for (std::uint8_t b : locked.view()) EXPECT_EQ(b, 0);
  // Esc leaves too; the key is wiped also when the menu input fails.
  auto again = secure_mem::locked_secret32_new(screens_key(5));
  test::FakeTerminal esc(100, 40);
  esc.pause().esc();
  EXPECT_TRUE(storage_menu(url, "tok", again));
  auto failing = secure_mem::locked_secret32_new(screens_key(5));
  // Nothing is queued on this terminal, so the first read fails and the menu returns an error.
  test::FakeTerminal empty(100, 40);
  EXPECT_FALSE(storage_menu(url, "tok", failing));
  for (std::uint8_t b : failing.view()) EXPECT_EQ(b, 0);
}

TEST(StorageQuotaBar, CellsFollowThePercentage) {
  // Counts glyphs, not bytes, since each cell takes three bytes in UTF-8. Moving on by one byte is
  // enough, because the middle of a glyph cannot match its start.
  auto count = [](const std::string& bar, std::string_view cell) {
    std::size_t n = 0;
    for (std::size_t at = bar.find(cell); at != std::string::npos; at = bar.find(cell, at + 1)) ++n;
    return n;
  };
  // The full cells are p * 30 / 100, cut down. 150 runs past the width to 45 cells with no light
  // ones, while a negative or NaN share draws an empty bar.
  struct Case {
    double p;
    std::size_t full, light;
  } cases[] = {{50, 15, 15}, {25, 7, 23}, {150, 45, 0}, {-5, 0, 30}, {std::nan(""), 0, 30}, {0, 0, 30}};
  for (const auto& c : cases) {
    const std::string bar = storage_quota_bar(c.p, 30);
    EXPECT_EQ(count(bar, "█"), c.full) << c.p;
    EXPECT_EQ(count(bar, "░"), c.light) << c.p;
  }
  // An infinite share must still give a bar of finite length: it stops at 1000 cells.
  EXPECT_EQ(count(storage_quota_bar(1.0 / 0.0, 30), "█"), 1000u);
}

TEST_F(StorageScreens, HistoryScreenShowsDirectionByKind) {
  // The second entry spells its kind with a capital. The comparison is exact, so whatever is not
  // precisely "upload" is shown as a download.
  const std::string text = R"([
  {"kind":"upload","id":"c1","name":"up.txt","size":1536,"timestamp":"2026-03-01 14:05:09"},
  {"kind":"Upload","id":"c2","name":"odd.txt","size":0,"timestamp":"t"}
])";
  std::ofstream(storage_history_path(), std::ios::binary) << text;
  test::FakeTerminal term(100, 40);
  term.pause().line("");
  storage_history_screen();
  const std::string& raw = term.transcript();
  // "upload" is padded with two blanks to the length of "download", so the names line up. The
  // colours can be seen only in the raw transcript.
  EXPECT_NE(raw.find("\x1b[97m  1.\x1b[0m \x1b[38;2;120;220;140m↑ upload  \x1b[0m \x1b[97mup.txt"),
            std::string::npos);
  EXPECT_NE(raw.find("\x1b[97m  2.\x1b[0m \x1b[38;2;220;190;120m↓ download\x1b[0m"), std::string::npos);
  EXPECT_NE(term.plain().find("     size : 1.5 KB\n     time  : 2026-03-01 14:05:09\n"), std::string::npos)
      << term.plain();
}

}  // namespace
}  // namespace zub::storage

namespace zub::storage {
namespace {

// The folder steps as the program connects them, replaced here by recording stand-ins.
class FolderHooksFor {
 public:
  // The hooks are one object shared by the whole process, so a copy is taken before a test changes
  // them.
  FolderHooksFor() : saved_(storage_folder_hooks()) {}
  // Without this, later tests in the same process would call lambdas whose captured locals no
  // longer exist.
  ~FolderHooksFor() { storage_folder_hooks() = saved_; }

 private:
  StorageFolderHooks saved_;
};

TEST_F(StorageScreens, FoldersGoThroughTheArchiveSteps) {
  // Taken before the first hook is replaced, so the saved copy holds the program's own steps,
  // which the block below still uses.
  FolderHooksFor restore;
  const auto folder = work.path() / "photos";
  std::filesystem::create_directories(folder);
  // With the program's own archive steps, a damaged archive is refused and nothing is saved.
  {
    // The content opens correctly and starts with the mark of an archive, but what follows is not
    // one. It must be refused, not saved as an ordinary file.
    const std::string cid = server.put("x.zubfolder.xenc",
                                       screens_text(xenc_seal(key, as_bytes("ZUBDIR01rest")).value()));
    test::FakeTerminal down(100, 40);
    down.line(cid).line("restored").pause().line("");
    storage_download_screen(state);
    EXPECT_NE(down.plain().find("folder error: "), std::string::npos) << down.plain();
    EXPECT_FALSE(std::filesystem::exists(work.path() / "restored"));
  }
  const std::string archive = "ZUBDIR01 two files";
  std::filesystem::path packed_from;
  std::string unpacked, unpacked_name;
  // Reports 2 files and 3 * 1048576 / 2 = 1572864 bytes for a folder that is really empty, so the
  // 1.5 MB on the screen and the size in the history must come from this report.
  storage_folder_hooks().pack = [&](const std::filesystem::path& p)
      -> std::expected<PackedFolder, FolderFailure> {
    packed_from = p;
    return PackedFolder{"photos", 2, 3 * 1048576 / 2, Bytes(archive.begin(), archive.end())};
  };
  storage_folder_hooks().save_if_archive = [&](ByteView content, std::string_view name)
      -> std::expected<std::optional<SavedFolder>, FolderFailure> {
    // An empty optional says that the content is not a folder archive, which is different from a
    // failure.
    if (!as_text(content).starts_with("ZUBDIR01")) return std::nullopt;
    unpacked = std::string(as_text(content));
    unpacked_name = std::string(name);
    return SavedFolder{2, 1572864, "./" + std::string(name)};
  };
  test::FakeTerminal term(100, 40);
  term.line(folder.string()).pause().line("");
  storage_upload_screen(state);
  EXPECT_EQ(packed_from, folder);
  EXPECT_NE(term.plain().find("packing folder photos (2 files, 1.5 MB)..."), std::string::npos)
      << term.plain();
  auto history = storage_history_load();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history[0].name, "photos");
  EXPECT_EQ(history[0].size, 1572864u);
  const std::string cid = history[0].id;
  // A folder gets its own suffix ahead of the sealed one, while the history keeps the bare folder
  // name.
  EXPECT_EQ(server.name_of(cid), "photos.zubfolder.xenc");
  EXPECT_TRUE(server.blob(cid).value().starts_with("XENC"));

  test::FakeTerminal down(100, 40);
  down.line(cid).line("album").pause().line("");
  storage_download_screen(state);
  // The step receives the decrypted bytes, identical to what pack returned, along with the name
  // the user typed.
  EXPECT_EQ(unpacked, archive);
  EXPECT_EQ(unpacked_name, "album");
  EXPECT_NE(down.plain().find("✓ folder decrypted & saved → ./album\nfiles: 2 · size: 1572864 bytes"),
            std::string::npos)
      << down.plain();
  history = storage_history_load();
  EXPECT_EQ(history[0].kind, "download");
  // For a folder the history records the path that the save step returned, not the typed name.
  EXPECT_EQ(history[0].name, "./album");

  storage_folder_hooks().pack = [&](const std::filesystem::path&) -> std::expected<PackedFolder, FolderFailure> {
    // A failure carrying true appears under "archive error", unlike the "folder error" of the
    // damaged download above.
    return std::unexpected(FolderFailure{true, Error("archive too large")});
  };
  test::FakeTerminal refused(100, 40);
  refused.line(folder.string()).pause().line("");
  storage_upload_screen(state);
  EXPECT_NE(refused.plain().find("archive error: archive too large"), std::string::npos);
}

}  // namespace
}  // namespace zub::storage
