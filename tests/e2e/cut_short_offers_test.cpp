// What a run cut short leaves of what it was about to hand the user, in the real client. A
// transfer offer is kept before its key is written: killed (zub_cli_holds holds it at each point)
// or interrupted before that, or failing on a sick disk (the preloaded fault library), it is taken
// back whole, by the failing run or by the next start, so that no bundle sits in the outbox that
// nobody can open and nothing lists; from then on it stays, listed, named by the next start, and
// the key shown opens it. A run killed and not yet waited for is taken back by any next start. A
// record in the data folder's `unfinished/` that the disk does not confirm fails the run that
// wrote it, as any record the run depends on does. What a killed run kept for the next start is
// named by it, whatever became of it since, a share with how to revoke it, and a revoke its service
// answers with "no such share" keeps its state and names it. An upload whose report
// does not get out names what the node holds and where its key is, and a subnet invite whose output
// does not get out names the invite kept.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/sick_disk.hpp"
#include "e2e/uploaded_set.hpp"
#include "support/fake_storage_node.hpp"
#include "support/fake_subspace.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace zub::test {
namespace cut_short_offers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The pid the holding build wrote into its ready file, once it is there; 0 when the run ended
// without reaching the point.
pid_t held_pid(const fs::path& ready, RunningProcess& run) {
  const auto end = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(ready)) {
      const pid_t pid = static_cast<pid_t>(std::atol(read_file(ready).c_str()));
      if (pid > 0) return pid;
    }
    if (::kill(run.pid(), 0) != 0) return 0;
    std::this_thread::sleep_for(2ms);
  }
  return 0;
}

// Leaves in `box` what a share create cut short once its request might go out leaves: the share's
// state (`state`) under its temporary name, or under its name (`named_then`), and its record of a
// kept file with `label`, naming that file, or another one (`copied`: the data folder copied).
void keep_share_state(const CliSandbox& box, const std::string& token, const std::string& state, bool copied,
                      bool named_then, const std::string& label) {
  const fs::path shares = fs::weakly_canonical(box.data_dir()) / "shares";
  fs::create_directories(shares);
  const fs::path part = shares / ("." + token + ".xshare.part");
  const fs::path named = shares / (token + ".xshare");
  const fs::path file = named_then ? named : part;
  write_file(file, state);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const fs::path records = fs::weakly_canonical(box.data_dir()) / "unfinished";
  fs::create_directories(records);
  const fs::path record = records / (std::to_string(ended_pid()) + "-1-1.rec");
  std::string text = "kept " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino + (copied ? 1 : 0)) + "\n" +
                     part.string();
  text.push_back('\0');
  text += named.string();
  text.push_back('\0');
  text += label;
  write_file(record, text);
}

struct OfferBox {
  OfferBox() {
    write_file(payload, std::string(5000, 'o'));
    outbox = box.data_dir() / "bridge" / "outbox";
  }
  CliSandbox box;
  fs::path payload = box.root() / "payload.bin";
  fs::path outbox;

  // The outbox holds nothing, and `transfer list` (a next start) lists nothing.
  void expect_no_offer() const {
    const ProcessResult listed = box.run(zub_cli_binary(), {"transfer", "list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, "No active transfer offers.\n") << listed.err;
    EXPECT_EQ(names_in(outbox), std::vector<std::string>{});
    EXPECT_EQ(names_in(box.data_dir() / "unfinished"), std::vector<std::string>{});
    EXPECT_EQ(read_file(payload), std::string(5000, 'o')) << "the file sent is the user's";
  }

  // The outbox holds one offer, its bundle beside it, and `transfer list` (a next start) lists it,
  // saying so when a record named it (`named`). With the key the run showed, the bundle opens to
  // the file sent. Nothing stays recorded.
  void expect_one_offer(bool named, const std::string& shown) const {
    const ProcessResult listed = box.run(zub_cli_binary(), {"transfer", "list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    const std::vector<std::string> names = names_in(outbox);
    ASSERT_EQ(names.size(), 2u) << listed.out;
    EXPECT_TRUE(names[0].ends_with(".json")) << names[0];
    EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 5) + ".zubtx");
    EXPECT_EQ(listed.out, (outbox / names[0]).string() + "\n") << listed.err;
    const std::string note = "zub_cli: a transfer send was cut short once its offer was kept, and its temp key may "
                             "have been shown: the offer stays, and 'zub_cli transfer list' lists it: " +
                             (outbox / names[0]).string() + ", its bundle " + (outbox / names[1]).string() +
                             "; withdraw it with 'zub_cli transfer cancel <temp_key>'";
    EXPECT_EQ(listed.err.find(note) != std::string::npos, named) << listed.err;
    EXPECT_EQ(names_in(box.data_dir() / "unfinished"), std::vector<std::string>{});
    std::smatch key;
    if (!std::regex_search(shown, key, std::regex("Temp key: (\\S+)"))) return;
    const fs::path out = box.root() / "received";
    const ProcessResult received = box.run(
        zub_cli_binary(), {"transfer", "receive", key[1], "--bundle", (outbox / names[1]).string(), "--out", out});
    EXPECT_EQ(received.exit_code, 0) << received.err;
    EXPECT_EQ(read_file(out / "payload.bin"), std::string(5000, 'o'));
  }
};

// Killed at each point from the moment the bundle is begun to the moment its key is out: before
// the offer is kept the next start takes it back whole; once it is kept (before the key is
// written, so that no kill after the key can take it back) it stays, the next start names it and
// lists it, and the key shown opens it. The same for a container sent.
TEST(CutShortOffers, AnOfferKilledBeforeItIsKeptIsTakenBackAndOnceKeptIsNamed) {
  const struct {
    std::string point;
    bool offer_stays;
    bool named;  // the next start names it
  } cases[] = {
      {"unfinished-created@1", false, false},  // the offer's file just made, empty
      {"arriving-created@1", false, false},    // the bundle begun beside it
      {"bundle-listed@1", false, false},       // the bundle whole, about to take its name
      {"offer-written@1", false, false},       // the offer whole under its temporary name
      {"offer-kept@1", true, true},            // kept, not yet under its name
      {"offer-placed@1", true, true},          // under its name, the key not written
      {"transfer-key-shown@1", true, true},    // the key out, both records still there
      {"transfer-bundle-given@1", true, true}, // the bundle's record gone, the offer's there
      {"transfer-offer-kept@1", true, false},  // nothing of the run recorded any more
  };
  for (const std::string command : {"send", "send-container"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(command + " " + c.point);
      OfferBox offer;
      const std::string point = c.point.substr(0, c.point.find('@'));
      const fs::path ready = offer.box.root() / "ready";
      fs::create_directories(ready);
      EnvMap env = offer.box.env();
      env["ZUB_TEST_HOLD"] = c.point + ":never";
      env["ZUB_TEST_HOLD_READY"] = ready.string();
      RunningProcess run = start_process(ZUB_CLI_HOLDS, {"transfer", command, offer.payload.string()}, env);
      const pid_t pid = held_pid(ready / point, run);
      ASSERT_GT(pid, 0) << "never held at " << c.point << ": " << run.wait().err;
      ::kill(pid, SIGKILL);
      const ProcessResult killed = run.wait();
      if (c.offer_stays) {
        offer.expect_one_offer(c.named, killed.out);
        continue;
      }
      EXPECT_EQ(killed.out.find("Temp key:"), std::string::npos) << killed.out;
      offer.expect_no_offer();
    }
  }
}

// Interrupted or terminated at a point before the offer is kept, the run takes it back whole; once
// it is kept, the run gives it its name, keeps its bundle beside it and says where it is.
TEST(CutShortOffers, AnInterruptedOfferOnceKeptStaysWithItsBundle) {
  const struct {
    std::string point;
    bool offer_stays;
  } cases[] = {{"bundle-listed", false}, {"offer-written", false}, {"offer-kept", true}, {"offer-placed", true}};
  for (int signal_number : {SIGINT, SIGTERM}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.point + " " + std::to_string(signal_number));
      OfferBox offer;
      const fs::path ready = offer.box.root() / "ready";
      fs::create_directories(ready);
      EnvMap env = offer.box.env();
      env["ZUB_TEST_HOLD"] = c.point + "@1:cleanup-done";
      env["ZUB_TEST_HOLD_READY"] = ready.string();
      RunningProcess run = start_process(ZUB_CLI_HOLDS, {"transfer", "send", offer.payload.string()}, env);
      ASSERT_GT(held_pid(ready / c.point, run), 0) << run.wait().err;
      run.send_signal(signal_number);
      const ProcessResult done = run.wait();
      EXPECT_EQ(done.exit_code, 130) << done.err;
      if (!c.offer_stays) {
        EXPECT_EQ(done.out.find("Temp key:"), std::string::npos) << done.out;
        offer.expect_no_offer();
        continue;
      }
      const std::vector<std::string> names = names_in(offer.outbox);
      ASSERT_FALSE(names.empty());
      EXPECT_EQ(done.err, "zub_cli: the transfer offer, whose temp key may have been shown, is kept: " +
                              (offer.outbox / names.front()).string() + "\n");
      // Kept, its key may still get out as the run ends; when it does, it opens the bundle.
      offer.expect_one_offer(false, done.out);
    }
  }
}

// The disk failing a removal of a record in `unfinished/` (the n-th, and all of them): the
// run ends well with its key, and the next start keeps the offer and its bundle, lists them, names
// the offer when its own record stayed, and the key opens the bundle.
TEST(CutShortOffers, AnOfferWhoseRecordsTheDiskDoesNotRemoveStays) {
  const struct {
    int nth;
    std::string what;
    bool named;
  } cases[] = {
      {0, "every record", true},
      {1, "the unfinished bundle's, before the key", false},
      {2, "the bundle's, after the key", false},
      {3, "the kept offer's, after the key", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OfferBox offer;
    const fs::path log = offer.box.root() / "faults.log";
    EnvMap env = with_fault_library(offer.box.env(), "unlink:EIO:" + std::to_string(c.nth) + ":*/unfinished/*.rec");
    env["ZUB_TEST_FAULT_LOG"] = log.string();
    const ProcessResult sent = start_process(zub_cli_binary(), {"transfer", "send", offer.payload.string()}, env).wait();
    ASSERT_TRUE(fs::exists(log)) << "no record removal failed";
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    EXPECT_NE(sent.out.find("Temp key:"), std::string::npos) << sent.out;
    offer.expect_one_offer(c.named, sent.out);
  }
}

// A run killed and not yet waited for by its parent (a zombie) runs no more: whatever start of
// the program comes next, it takes back what that run left unfinished, the bundle begun and the
// records of it.
TEST(CutShortOffers, AKilledRunNotYetWaitedForIsTakenBackByAnyNextStart) {
  const std::vector<std::string> commands[] = {
      {"transfer", "status"}, {"wallet", "status"}, {"profile", "status"}, {"subnet", "invite", "list"},
      {"node", "logs"},       {"transfer", "list"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front() + " " + command[1]);
    OfferBox offer;
    const fs::path ready = offer.box.root() / "ready";
    fs::create_directories(ready);
    EnvMap env = offer.box.env();
    env["ZUB_TEST_HOLD"] = "bundle-listed@1:never";
    env["ZUB_TEST_HOLD_READY"] = ready.string();
    RunningProcess run = start_process(ZUB_CLI_HOLDS, {"transfer", "send", offer.payload.string()}, env);
    const pid_t pid = held_pid(ready / "bundle-listed", run);
    ASSERT_GT(pid, 0) << run.wait().err;
    ASSERT_FALSE(names_in(offer.outbox).empty());
    ::kill(pid, SIGKILL);
    // Dead, and not reaped: its entry says so. Its main thread turns zombie before the others have
    // ended, and the files they share (the lock among them) are let go only by the last: the run is
    // over once its main thread is all that is left.
    const fs::path proc = "/proc/" + std::to_string(pid);
    const auto end = std::chrono::steady_clock::now() + 30s;
    const auto zombie = [&] {
      const std::string line = read_file(proc / "stat");
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos || line.compare(close, 3, ") Z") != 0) return false;
      std::error_code error;
      std::size_t threads = 0;
      for (fs::directory_iterator it(proc / "task", error), last; !error && it != last; it.increment(error)) ++threads;
      return !error && threads == 1;
    };
    while (!zombie() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(zombie()) << read_file(proc / "stat");
    const ProcessResult next = offer.box.run(zub_cli_binary(), command);
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(names_in(offer.outbox), std::vector<std::string>{});
    EXPECT_EQ(names_in(offer.box.data_dir() / "unfinished"), std::vector<std::string>{});
    (void)run.wait();
  }
}

// A sick disk under the offer: its folder not confirmed, the offer's file not made or not given
// its name. The run fails without a key and takes back what it placed; the next start finds
// nothing to list.
TEST(CutShortOffers, AnOfferTheDiskFailsIsTakenBackAndSaysSo) {
  const struct {
    std::string name, fault, said;
  } cases[] = {
      {"outbox-unconfirmed", "fsync:EIO:0:*/bridge/outbox", "the offer is taken back: "},
      {"offer-not-made", "create:ENOSPC:0:*/bridge/outbox/.*.json*", "No space left on device"},
      {"offer-unnamed", "rename:EIO:0:*/bridge/outbox/*.json", "the offer is taken back: "},
      {"offer-unflushed", "fsync:EIO:0:*/bridge/outbox/.*.json*", "the offer is taken back: "},
      // Its record, the offer's first, rewritten as that of a kept file.
      {"offer-not-kept", "rename:EIO:3:*/unfinished/*-1.rec",
       "the offer is taken back: keep {outbox}/{offer}: its record in the data folder ({data}/unfinished) cannot be "
       "written: Input/output error\n"},
      // The outbox's second flush: the offer's name.
      {"offer-name-unconfirmed", "fsync:EIO:2:*/bridge/outbox",
       "the offer is taken back: the disk did not confirm the offer '{outbox}/{offer}': sync folder '{outbox}': "
       "Input/output error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OfferBox offer;
    const ProcessResult sent = start_process(zub_cli_binary(), {"transfer", "send", offer.payload.string()},
                                             with_fault_library(offer.box.env(), c.fault))
                                   .wait();
    EXPECT_EQ(sent.exit_code, 1) << sent.out << sent.err;
    EXPECT_EQ(sent.out.find("Temp key:"), std::string::npos) << sent.out;
    // The offer's name, "{64 hex digits}.json", or its start where the error shortens it.
    const std::string err = std::regex_replace(sent.err, std::regex("[0-9a-f]{40,}(\\.json|…)"), "{offer}");
    std::string said = c.said;
    for (const auto& [word, value] : {std::pair<std::string, std::string>{"{outbox}", offer.outbox.string()},
                                      {"{data}", offer.box.data_dir().string()}})
      for (std::size_t at; (at = said.find(word)) != std::string::npos;) said.replace(at, word.size(), value);
    EXPECT_NE(err.find(said), std::string::npos) << sent.err;
    offer.expect_no_offer();
  }
}

// The output failing under the report of a new offer (`>> out.txt` on a disk that fills, or whose
// close tells a failure): before the key's line went out whole the offer is taken back, as no one
// could open or cancel it; once it did the key was given, so the offer stays, listed, the key
// written opens it, and the run fails naming the offer and how to withdraw it, never the key. The
// same for a container sent, and in JSON.
TEST(CutShortOffers, AnOfferWhoseKeyLineWentOutWholeStaysWhenTheOutputFailsAfterIt) {
  const struct {
    std::string name, command;
    bool json;
    std::string fault, reason;
    bool kept;
  } cases[] = {
      // "Transfer ready.\n" and the key's line take 63 bytes or fewer, the first 40 never all.
      {"full-after-key-line", "send", false, "full:ENOSPC:70:*/out.txt", "No space left on device", true},
      {"full-in-key-line", "send", false, "full:ENOSPC:40:*/out.txt", "No space left on device", false},
      {"container-full-after-key-line", "send-container", false, "full:ENOSPC:70:*/out.txt",
       "No space left on device", true},
      {"container-full-in-key-line", "send-container", false, "full:ENOSPC:40:*/out.txt", "No space left on device",
       false},
      // The first close tells of the key's line, the second of the whole report.
      {"close-after-report", "send", false, "close:EIO:2:*/out.txt", "Input/output error", true},
      {"json-close-after-report", "send", true, "close:EIO:2:*/out.txt", "Input/output error", true},
      {"close-after-key-line", "send", false, "close:EIO:1:*/out.txt", "Input/output error", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OfferBox offer;
    const fs::path out = offer.box.root() / "out.txt";
    std::vector<std::string> args = {"-c", R"(exec "$0" "$@" >>")" + out.string() + "\"", zub_cli_binary().string()};
    if (c.json) args.push_back("--json");
    for (const std::string& word : {std::string("transfer"), c.command, offer.payload.string()}) args.push_back(word);
    const ProcessResult sent = start_process("/bin/sh", args, with_fault_library(offer.box.env(), c.fault)).wait();
    EXPECT_EQ(sent.exit_code, 1) << sent.err;
    const std::string written = read_file(out);
    const std::string lost = ", but this could not be shown: standard output could not be written: " + c.reason;
    if (!c.kept) {
      EXPECT_NE(sent.err.find("its key could not be shown, so the offer is taken back: standard output could not be "
                              "written: " + c.reason),
                std::string::npos)
          << sent.err;
      offer.expect_no_offer();
      continue;
    }
    std::smatch key;
    ASSERT_TRUE(std::regex_search(written, key, std::regex(c.json ? "\"temp_key\": \"(\\S+)\"\n" : "Temp key: (\\S+)\n")))
        << written;
    EXPECT_EQ(sent.err.find(key[1].str()), std::string::npos) << "the key is never in an error: " << sent.err;
    std::string message = sent.err;
    if (c.json) {
      const auto doc = nlohmann::json::parse(sent.err, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << sent.err;
      EXPECT_EQ(doc.value("code", ""), "TRANSFER_ERROR");
      message = "zub_cli TRANSFER_ERROR: " + doc.value("message", "") + "\n";
    }
    const std::vector<std::string> names = names_in(offer.outbox);
    ASSERT_EQ(names.size(), 2u) << sent.err;
    EXPECT_EQ(message, "zub_cli TRANSFER_ERROR: the transfer offer '" + (offer.outbox / names[0]).string() +
                           "' stays, with its bundle '" + (offer.outbox / names[1]).string() +
                           "', since its temp key was written out whole: 'zub_cli transfer list' lists it, and "
                           "'zub_cli transfer cancel <temp_key>' withdraws it" +
                           lost + "\n");
    offer.expect_one_offer(false, "Temp key: " + key[1].str() + "\n");
  }
}

// The flush of a record in `unfinished/` failing, each in turn (the n-th flush there, for every n
// a sound run reaches): the run fails naming the disk's error, never ends with 0 as if the record
// were there to take back or name what it stands for after a kill.
TEST(CutShortOffers, ARecordTheDiskDoesNotConfirmFailsTheRun) {
  CliSandbox box;
  FakeStorageNode node;
  box.env()["ZUB_NODE_URL"] = node.base_url();
  const fs::path src = box.root() / "set";
  fs::create_directories(src / "d");
  write_file(src / "a.txt", "first file\n");
  write_file(src / "d" / "b.txt", "second file\n");
  std::string id, key;
  ASSERT_NO_FATAL_FAILURE(upload_set(box, src, id, key));

  const fs::path out = box.root() / "out";
  const struct {
    std::string name;
    std::vector<std::string> words;
  } runs[] = {
      {"download", {"storage", "download", id, "--out", out.string(), "--key-file", key}},
      {"upload", {"--json", "storage", "upload", src.string()}},
  };
  const fs::path log = box.root() / "faults.log";
  for (const auto& r : runs) {
    int reached = 0;
    for (int n = 1; n <= 40; ++n) {
      SCOPED_TRACE(r.name + ", flush " + std::to_string(n));
      fs::remove_all(out);
      fs::remove(log);
      EnvMap env = with_fault_library(box.env(), "fsync:EIO:" + std::to_string(n) + ":*/unfinished*");
      env["ZUB_TEST_FAULT_LOG"] = log.string();
      const ProcessResult ran = start_process(zub_cli_binary(), r.words, env).wait();
      // Past the last flush: the run is sound, and nothing failed.
      if (!fs::exists(log)) {
        EXPECT_EQ(ran.exit_code, 0) << ran.err;
        break;
      }
      reached = n;
      EXPECT_EQ(ran.exit_code, 1) << read_file(log) << ran.out << ran.err;
      EXPECT_NE(ran.err.find("Input/output error"), std::string::npos) << ran.err;
    }
    EXPECT_GT(reached, 0) << r.name << " flushed no record";
  }
}

// What a start says of the kept files that runs killed long ago left recorded in `unfinished/`,
// whatever became of them since: each is named, none dropped unsaid and none taken for what it
// is not. A record whose label no part of the program owns (garbage) names the file and the label
// and stays; a share state that is no longer the file recorded (the data folder copied) is named
// where it is; an upload's key with a folder in its place is named, with why, and its record
// stays; a share state with garbage over its start is named as not reading as one, and keeps its
// temporary name.
TEST(CutShortOffers, EveryKeptFileALeftRunRecordedIsNamed) {
  const std::string token = "0123456789abcdef";
  struct Case {
    std::string name;
    std::string label;
    std::string file;     // below the data folder
    bool folder;          // a folder stands where the file was
    bool other_identity;  // the record names another file's device and inode
    std::string content;
    std::string said;     // what the start says, after "zub_cli: "
    bool record_stays;
  };
  const std::string part = "shares/." + token + ".xshare.part";
  const Case cases[] = {
      {"garbage label", "\x1b[2Jno-such-kind", "kept.bin", false, false, "kept bytes",
       "zub_cli: the record {record} keeps a file that a run cut short left ({file}), of a kind this program does "
       "not know ('\\u{1b}[2Jno-such-kind')",
       true},
      {"copied share state", "share-state", part, false, true, "{\"version\": 1}",
       "zub_cli: a share create did not end once its request may have reached the service, which may then hold the "
       "share: what may be its token and file key, kept in {file}, does not read as a share state (",
       false},
      {"key replaced by a folder", "upload-key up-1", "uploads/.up-1.key.0123456789ab.part", true, false, "",
       "zub_cli: upload up-1 was cut short: the node may hold its data; its recovery key, kept in {file}, cannot be "
       "looked at now (look at {file}: not a file)",
       true},
      {"garbage over a share state", "share-state", part, false, false, "garbage over its start",
       "zub_cli: a share create did not end once its request may have reached the service, which may then hold the "
       "share: what may be its token and file key, kept in {file}, does not read as a share state (",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path data = fs::weakly_canonical(box.data_dir());
    const fs::path file = data / c.file;
    fs::create_directories(file.parent_path());
    if (c.folder)
      fs::create_directories(file);
    else
      write_file(file, c.content);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const fs::path records = data / "unfinished";
    fs::create_directories(records);
    const fs::path record = records / (std::to_string(ended_pid()) + "-1-1.rec");
    const std::string target = (file.parent_path() / ("named-" + file.filename().string())).string();
    std::string text = "kept " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino + (c.other_identity ? 1 : 0)) +
                       "\n" + file.string();
    text.push_back('\0');
    text += target;
    text.push_back('\0');
    text += c.label;
    write_file(record, text);

    const ProcessResult started = box.run(zub_cli_binary(), {"transfer", "list"});
    EXPECT_EQ(started.exit_code, 0) << started.err;
    std::string said = c.said;
    for (const auto& [word, value] : {std::pair<std::string, std::string>{"{record}", record.string()},
                                      {"{file}", file.string()}})
      for (std::size_t at; (at = said.find(word)) != std::string::npos;) said.replace(at, word.size(), value);
    EXPECT_NE(started.err.find(said), std::string::npos) << started.err;
    EXPECT_TRUE(fs::exists(file)) << "what was kept stays where it is";
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(fs::exists(record), c.record_stays);
  }
}

// A share state a run cut short kept for the next start (its record written by hand here, as the
// run leaves it), whether still the file recorded or a copy of it (the data folder copied): the
// start gives it its name, so that `share grant` finds it, and names it once with how to withdraw
// the share from the service, saying that the request may have reached the service where the run
// did not learn whether it did, and that the service took the share where it answered so.
TEST(CutShortOffers, AKeptShareStateTakesItsNameAndIsNamedWithHowToRevokeIt) {
  const std::string token = "0123456789abcdef";
  const std::string state = R"({"version": 1, "alg": "a", "nonce_b64": "bm9uY2U", "ciphertext_b64": "c2VhbGVk"})";
  const std::string may_have_reached =
      "a share create did not end once its request may have reached the service, which may then hold the share";
  const std::string took = "a share create did not end after the service took the share";
  const struct {
    std::string name;
    bool copied;      // the record names another file's identity
    bool named_then;  // the state had its name when the run was cut short
    std::string label;
    std::string said;
  } cases[] = {
      {"under its temporary name", false, false, "share-state", may_have_reached},
      {"a copy under its temporary name", true, false, "share-state", may_have_reached},
      {"a copy under its name", true, true, "share-state", may_have_reached},
      {"taken, under its temporary name", false, false, "share-taken", took},
      {"taken, under its name", false, true, "share-taken", took},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path shares = fs::weakly_canonical(box.data_dir()) / "shares";
    const fs::path named = shares / (token + ".xshare");
    ASSERT_NO_FATAL_FAILURE(keep_share_state(box, token, state, c.copied, c.named_then, c.label));

    const ProcessResult started = box.run(zub_cli_binary(), {"transfer", "list"});
    EXPECT_EQ(started.exit_code, 0) << started.err;
    EXPECT_NE(started.err.find("zub_cli: " + c.said + ": its token and file key are kept in " + named.string() +
                               "; to withdraw it from the service, run 'zub_cli share revoke " + token + "'\n"),
              std::string::npos)
        << started.err;
    EXPECT_EQ(read_file(named), state);
    EXPECT_FALSE(fs::exists(shares / ("." + token + ".xshare.part")));
    EXPECT_EQ(names_in(fs::weakly_canonical(box.data_dir()) / "unfinished"), std::vector<std::string>{});
    // Named once: the start after says nothing more.
    const ProcessResult again = box.run(zub_cli_binary(), {"transfer", "list"});
    EXPECT_EQ(again.err.find("share create"), std::string::npos) << again.err;
  }
}

// A kept share state's token revoked on a service that answers it holds no such share (the create
// never reached it, or this is another node): the revoke says so plainly, and where a state is
// kept for the token, names it, keeps it (the answer may come from a node the share was never
// made on), and says when it may be removed and how to revoke it elsewhere.
TEST(CutShortOffers, ARevokeOfAShareTheServiceNeverHeldSaysSoAndNamesTheKeptState) {
  const std::string token = "0123456789abcdef";
  const std::string state = R"({"version": 1, "alg": "a", "nonce_b64": "bm9uY2U", "ciphertext_b64": "c2VhbGVk"})";
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "a state kept" : "no state");
    CliSandbox box;
    FakeSubspace service;
    const fs::path named = fs::weakly_canonical(box.data_dir()) / "shares" / (token + ".xshare");
    if (kept) {
      ASSERT_NO_FATAL_FAILURE(keep_share_state(box, token, state, false, false, "share-state"));
    }

    const ProcessResult revoked = box.run(zub_cli_binary(), {"share", "revoke", token, "--node", service.base_url()});
    EXPECT_EQ(revoked.exit_code, 1) << revoked.err;
    EXPECT_EQ(revoked.out, "");
    std::string said = "zub_cli SHARE_ERROR: the service at '" + service.base_url() + "' holds no share '" + token +
                       "' (404 Not Found)";
    if (kept)
      said += "; its token and file key stay kept in " + named.string() +
              ": if this is the service the share was created on, it has nothing to revoke and that file can be "
              "removed; if not, revoke it on that service with --node <URL>";
    EXPECT_TRUE(revoked.err.ends_with(said + "\n")) << revoked.err;
    EXPECT_EQ(service.server().request_count(), 1u);
    EXPECT_EQ(fs::exists(named), kept);
    if (kept) {
      EXPECT_EQ(read_file(named), state);
    }
  }
}

// An upload the node stored whose report cannot be written (standard output is /dev/full, in text
// and in JSON): the run fails naming the upload and where its recovery key is kept, the key stays
// there, and with it the upload downloads whole.
TEST(CutShortOffers, AnUploadWhoseReportCannotBeWrittenNamesWhatIsKept) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    CliSandbox box;
    FakeStorageNode node;
    box.env()["ZUB_NODE_URL"] = node.base_url();
    const fs::path src = box.root() / "set";
    fs::create_directories(src);
    write_file(src / "a.txt", "first file\n");
    std::vector<std::string> args = {"-c", R"(exec "$0" "$@" >/dev/full)", zub_cli_binary().string()};
    if (json) args.push_back("--json");
    for (const std::string word : {"storage", "upload", src.c_str()}) args.push_back(word);
    const ProcessResult up = start_process("/bin/sh", args, box.env()).wait();
    EXPECT_EQ(up.exit_code, 1) << up.err;
    std::string message = up.err;
    if (json) {
      const auto doc = nlohmann::json::parse(up.err, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << up.err;
      message = doc.value("message", "");
    }
    const fs::path uploads = fs::weakly_canonical(box.data_dir()) / "uploads";
    std::smatch said;
    ASSERT_TRUE(std::regex_search(
        message, said,
        std::regex("upload (\\S+) is stored and its recovery key is kept in " + uploads.string() +
                   "/(\\S+\\.key), but this could not be shown: standard output could not be written: No space "
                   "left on device")))
        << up.err;
    EXPECT_EQ(said[2].str(), said[1].str() + ".key");
    const fs::path key = uploads / said[2].str();
    ASSERT_TRUE(fs::exists(key));
    const fs::path out = box.root() / "back";
    const ProcessResult down = box.run(zub_cli_binary(), {"storage", "download", said[1].str(), "--out", out.string(),
                                                          "--key-file", key.string()});
    EXPECT_EQ(down.exit_code, 0) << down.err;
    EXPECT_EQ(read_file(out / "a.txt"), "first file\n");
  }
}

// A subnet invite saved whose printing cannot be written (standard output is /dev/full): the run
// fails naming the invite and where it is listed, and `subnet invite list` lists it.
TEST(CutShortOffers, AnInviteWhoseOutputCannotBeWrittenNamesWhatIsKept) {
  CliSandbox box;
  box.env()["ZUB_SUBNET_OPERATOR_SIGNING_KEY_HEX"] = std::string(64, 'a');
  const std::vector<std::string> args = {"-c", R"(exec "$0" "$@" >/dev/full)", zub_cli_binary().string(), "subnet",
                                         "invite", "create", "--subnet", "lab-1"};
  const ProcessResult made = start_process("/bin/sh", args, box.env()).wait();
  EXPECT_EQ(made.exit_code, 1) << made.err;
  std::smatch said;
  ASSERT_TRUE(std::regex_search(made.err, said,
                                std::regex("^zub_cli SUBNET_ERROR: invite '(inv-\\w+)' is saved, as 'zub_cli subnet invite "
                                           "list' shows, but this could not be shown: .*No space left on device\n$")))
      << made.err;
  const ProcessResult listed = box.run(zub_cli_binary(), {"subnet", "invite", "list"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const auto doc = nlohmann::json::parse(listed.out);
  ASSERT_EQ(doc["invites"].size(), 1u) << listed.out;
  EXPECT_EQ(doc["invites"][0]["invite_id"], said[1].str());
  EXPECT_EQ(doc["invites"][0]["subnet_id"], "lab-1");
}

}  // namespace cut_short_offers
}  // namespace zub::test
