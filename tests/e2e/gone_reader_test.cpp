// A command whose standard output is a pipe whose reader has gone has lost its output, as on a
// full disk or a closed descriptor: the write's signal does not end it; it says so on standard
// error and leaves with 1, and where it did something that stands (a server alias changed, an
// upload stored, an offer made), it names that, or takes it back. A standard error gone too
// ends it the same way, without a hang.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/sick_disk.hpp"
#include "support/fake_storage_node.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace gone_reader {

namespace fs = std::filesystem;

// A sandbox with a storage node, a file to send and two server aliases to change.
struct GoneBox {
  GoneBox() {
    box.env()["ZUB_NODE_URL"] = node.base_url();
    box.env()["ZUB_SUBNET_OPERATOR_SIGNING_KEY_HEX"] = std::string(64, 'a');
    fs::create_directories(set);
    write_file(set / "a.txt", "first file\n");
    write_file(payload, std::string(3000, 'p'));
  }
  // `server list` as a next run shows it.
  std::string servers() const {
    const ProcessResult listed = box.run(zub_cli_binary(), {"server", "list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    return listed.out;
  }
  void add_servers() const {
    for (const std::string alias : {"s1", "s2"}) {
      const ProcessResult added = box.run(zub_cli_binary(), {"server", "add", alias, node.base_url()});
      ASSERT_EQ(added.exit_code, 0) << added.err;
    }
  }

  // A document a run writes under --json, read for what a later row needs.
  nlohmann::json made(const std::vector<std::string>& words) const {
    const ProcessResult run = box.run(zub_cli_binary(), words);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return nlohmann::json::parse(run.out, nullptr, false);
  }
  // An upload of `set` (its id and recovery key file), or an offer of `payload` (its key and bundle).
  void upload() const {
    const nlohmann::json doc = made({"--json", "storage", "upload", set.string()});
    id = doc.value("upload_id", "");
    key = doc.value("recovery_key_file", "");
  }
  fs::path outbox() const { return box.data_dir() / "bridge" / "outbox"; }
  void offer() const {
    const nlohmann::json doc = made({"--json", "transfer", "send", payload.string()});
    key = doc.value("temp_key", "");
    bundle = doc.value("bundle_path", "");
  }

  CliSandbox box;
  FakeStorageNode node;
  fs::path set = box.root() / "set";
  fs::path payload = box.root() / "payload.bin";
  fs::path got = box.root() / "got";
  mutable std::string id;
  mutable std::string key;
  mutable std::string bundle;
};

const std::string kLost = "standard output could not be written: Broken pipe";

struct Case {
  std::string name;
  std::function<void(const GoneBox&)> before;
  std::function<std::vector<std::string>(const GoneBox&)> words;
  // What standard error says, each in turn.
  std::function<std::vector<std::string>(const GoneBox&)> said;
  // What stands afterwards.
  std::function<void(const GoneBox&)> after;
  // Where they differ once the command's first look at its output found it whole: what is said,
  // and what stands.
  std::function<std::vector<std::string>(const GoneBox&)> said_later = {};
  std::function<void(const GoneBox&)> after_later = {};
};

std::vector<Case> cases() {
  const auto nothing = [](const GoneBox&) {};
  return {
      {"version", nothing, [](const GoneBox&) { return std::vector<std::string>{"version"}; },
       [](const GoneBox&) { return std::vector<std::string>{"zub_cli OUTPUT_ERROR: " + kLost + "\n"}; }, nothing},
      {"--json version", nothing, [](const GoneBox&) { return std::vector<std::string>{"--json", "version"}; },
       [](const GoneBox&) {
         return std::vector<std::string>{"\"code\": \"OUTPUT_ERROR\"", "\"message\": \"" + kLost + "\""};
       },
       nothing},
      {"server list", [](const GoneBox& g) { g.add_servers(); },
       [](const GoneBox&) { return std::vector<std::string>{"server", "list"}; },
       [](const GoneBox&) { return std::vector<std::string>{"zub_cli OUTPUT_ERROR: " + kLost + "\n"}; }, nothing},
      {"server add", nothing,
       [](const GoneBox& g) { return std::vector<std::string>{"server", "add", "s2", g.node.base_url()}; },
       [](const GoneBox& g) {
         return std::vector<std::string>{"zub_cli SERVER_ERROR: server alias 's2' is added for '" + g.node.base_url() +
                                         "', and 'zub_cli server list' lists it, but this could not be shown: " +
                                         kLost + "\n"};
       },
       [](const GoneBox& g) { EXPECT_NE(g.servers().find("* s2 "), std::string::npos) << g.servers(); }},
      {"server use", [](const GoneBox& g) { g.add_servers(); },
       [](const GoneBox&) { return std::vector<std::string>{"server", "use", "s2"}; },
       [](const GoneBox&) {
         return std::vector<std::string>{"zub_cli SERVER_ERROR: server alias 's2' is now the one in use, as 'zub_cli "
                                         "server list' shows, but this could not be shown: " +
                                         kLost + "\n"};
       },
       [](const GoneBox& g) { EXPECT_NE(g.servers().find("* s2 "), std::string::npos) << g.servers(); }},
      {"server remove", [](const GoneBox& g) { g.add_servers(); },
       [](const GoneBox&) { return std::vector<std::string>{"server", "remove", "s1"}; },
       [](const GoneBox&) {
         return std::vector<std::string>{"zub_cli SERVER_ERROR: server alias 's1' is removed, as 'zub_cli server list' "
                                         "shows, but this could not be shown: " +
                                         kLost + "\n"};
       },
       [](const GoneBox& g) { EXPECT_EQ(g.servers().find(" s1 "), std::string::npos) << g.servers(); }},
      {"storage upload", nothing,
       [](const GoneBox& g) { return std::vector<std::string>{"storage", "upload", g.set.string()}; },
       [](const GoneBox& g) {
         return std::vector<std::string>{
             "zub_cli STORAGE_ERROR: upload ",
             " is stored and its recovery key is kept in " + (fs::weakly_canonical(g.box.data_dir()) / "uploads/").string(),
             ".key, but this could not be shown: " + kLost + "\n"};
       },
       [](const GoneBox& g) {
         EXPECT_EQ(files_below(g.box.data_dir() / "uploads").size(), 1u) << "the recovery key stays";
       }},
      {"transfer send", nothing,
       [](const GoneBox& g) { return std::vector<std::string>{"transfer", "send", g.payload.string()}; },
       [](const GoneBox&) {
         return std::vector<std::string>{"zub_cli TRANSFER_ERROR: ",
                                         "its key could not be shown, so the offer is taken back: " + kLost + "\n"};
       },
       [](const GoneBox& g) {
         const ProcessResult listed = g.box.run(zub_cli_binary(), {"transfer", "list"});
         EXPECT_EQ(listed.out, "No active transfer offers.\n") << listed.err;
       },
       // Its key's line out whole, the key was given: the offer stays, named with how to withdraw it.
       [](const GoneBox& g) {
         return std::vector<std::string>{"zub_cli TRANSFER_ERROR: the transfer offer '" + g.outbox().string() + "/",
                                         ".json' stays, with its bundle '" + g.outbox().string() + "/",
                                         ".zubtx', since its temp key was written out whole: 'zub_cli transfer list' "
                                         "lists it, and 'zub_cli transfer cancel <temp_key>' withdraws it, but this "
                                         "could not be shown: " +
                                             kLost + "\n"};
       },
       [](const GoneBox& g) {
         const ProcessResult listed = g.box.run(zub_cli_binary(), {"transfer", "list"});
         EXPECT_EQ(lines_of(listed.out).size(), 1u) << listed.out << listed.err;
         EXPECT_EQ(files_below(g.outbox()).size(), 2u) << "the offer and its bundle";
       }},
      {"subnet invite create", nothing,
       [](const GoneBox&) { return std::vector<std::string>{"subnet", "invite", "create", "--subnet", "lab-1"}; },
       [](const GoneBox&) {
         return std::vector<std::string>{"zub_cli SUBNET_ERROR: invite 'inv-",
                                         "' is saved, as 'zub_cli subnet invite list' shows, but this could not be "
                                         "shown: " +
                                             kLost + "\n"};
       },
       [](const GoneBox& g) {
         const ProcessResult listed = g.box.run(zub_cli_binary(), {"subnet", "invite", "list"});
         EXPECT_NE(listed.out.find("\"subnet_id\": \"lab-1\""), std::string::npos) << listed.out << listed.err;
       }},
      // What was saved from the node, or from a bundle, stays where the run put it.
      {"storage download", [](const GoneBox& g) { g.upload(); },
       [](const GoneBox& g) {
         return std::vector<std::string>{"storage", "download", g.id, "--out", g.got.string(), "--key-file", g.key};
       },
       [](const GoneBox& g) {
         return std::vector<std::string>{"zub_cli STORAGE_ERROR: 1 file is saved in '" + g.got.string() +
                                         "', but this could not be shown: " + kLost + "\n"};
       },
       [](const GoneBox& g) { EXPECT_EQ(read_file(g.got / "a.txt"), "first file\n"); }},
      {"transfer receive", [](const GoneBox& g) { g.offer(); },
       [](const GoneBox& g) {
         return std::vector<std::string>{"transfer", "receive", g.key, "--bundle", g.bundle, "--out", g.got.string()};
       },
       [](const GoneBox& g) {
         return std::vector<std::string>{"zub_cli TRANSFER_ERROR: 3000 bytes are saved to '" +
                                         (g.got / "payload.bin").string() + "', but this could not be shown: " +
                                         kLost + "\n"};
       },
       [](const GoneBox& g) { EXPECT_EQ(read_file(g.got / "payload.bin"), std::string(3000, 'p')); }},
      {"transfer receive, queued", nothing,
       [](const GoneBox& g) {
         return std::vector<std::string>{"transfer", "receive", "zubs-transfer-SnmVP6hmyXZ7xcvccc3XoR", "--out",
                                         g.got.string()};
       },
       [](const GoneBox& g) {
         return std::vector<std::string>{"zub_cli TRANSFER_ERROR: a receive request for '" + g.got.string() +
                                             "' is queued in '",
                                         "'; nothing is fetched automatically: get the .zubtx bundle from the sender, "
                                         "then run 'zub_cli transfer receive <temp_key> --bundle <file.zubtx> --out "
                                         "<folder>', but this could not be shown: " +
                                             kLost + "\n"};
       },
       [](const GoneBox& g) { EXPECT_EQ(files_below(g.box.data_dir() / "bridge" / "inbox").size(), 1u); }},
      {"transfer cancel", [](const GoneBox& g) { g.offer(); },
       [](const GoneBox& g) { return std::vector<std::string>{"transfer", "cancel", g.key}; },
       [](const GoneBox&) {
         return std::vector<std::string>{"zub_cli TRANSFER_ERROR: the transfer offer is cancelled (its bundle and offer "
                                         "removed), as 'zub_cli transfer list' shows, but this could not be shown: " +
                                         kLost + "\n"};
       },
       [](const GoneBox& g) {
         EXPECT_FALSE(g.key.empty());
         EXPECT_EQ(g.box.run(zub_cli_binary(), {"transfer", "list"}).out, "No active transfer offers.\n");
       }},
  };
}

// Standard output alone gone: the run says what it lost and what stands.
TEST(GoneReader, AnOutputWhoseReaderHasGoneIsToldAsLostWithWhatStands) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    GoneBox gone;
    ASSERT_NO_FATAL_FAILURE(c.before(gone));
    const ProcessResult run = gone.box.run_readers_gone(zub_cli_binary(), c.words(gone));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.term_signal, 0) << "ended by a signal";
    EXPECT_EQ(run.exit_code, 1) << run.err;
    std::size_t at = 0;
    for (const std::string& part : c.said(gone)) {
      const std::size_t found = run.err.find(part, at);
      EXPECT_NE(found, std::string::npos) << "'" << part << "' in:\n" << run.err;
      if (found != std::string::npos) at = found + part.size();
    }
    c.after(gone);
  }
}

// The output lost only when a later look at it finds it so (a file system that tells its failure
// when the output is closed: each close of it failing in turn, the n-th for every n a sound run
// reaches): the run fails as when the output is lost at once, in the family's form naming what
// stands, never with a bare OUTPUT_ERROR where the command acted; once the command's first look
// found its output whole, as its later form says.
TEST(GoneReader, AnOutputLostOnlyAtALaterCheckIsToldWithWhatStands) {
  const std::string closed = "standard output could not be written: Input/output error";
  for (const Case& c : cases()) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(c.name + ", close " + std::to_string(nth));
      ASSERT_LE(nth, 6) << "a sound run closes its output this often";
      GoneBox gone;
      ASSERT_NO_FATAL_FAILURE(c.before(gone));
      const fs::path out = gone.box.root() / "out.txt";
      std::vector<std::string> args = {"-c", R"(exec "$0" "$@" >")" + out.string() + "\"", zub_cli_binary().string()};
      for (const std::string& word : c.words(gone)) args.push_back(word);
      const ProcessResult run = start_process(
          "/bin/sh", args, with_fault_library(gone.box.env(), "close:EIO:" + std::to_string(nth) + ":*/out.txt")).wait();
      ASSERT_FALSE(run.timed_out);
      if (run.exit_code == 0) {
        EXPECT_GT(nth, 1) << "the output is looked at";
        break;
      }
      EXPECT_EQ(run.exit_code, 1) << run.err;
      const bool later = nth > 1 && c.said_later;
      std::size_t at = 0;
      for (std::string part : (later ? c.said_later : c.said)(gone)) {
        for (std::size_t lost; (lost = part.find(kLost)) != std::string::npos;) part.replace(lost, kLost.size(), closed);
        const std::size_t found = run.err.find(part, at);
        EXPECT_NE(found, std::string::npos) << "'" << part << "' in:\n" << run.err;
        if (found != std::string::npos) at = found + part.size();
      }
      (later ? c.after_later : c.after)(gone);
    }
  }
}

// Standard error gone as well: nothing can be said, and the run still ends with 1, never by the
// signal nor in a loop of writes, and what it did stands as above.
TEST(GoneReader, AStandardErrorGoneTooEndsTheRunWithOne) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    GoneBox gone;
    ASSERT_NO_FATAL_FAILURE(c.before(gone));
    const ProcessResult run = gone.box.run_readers_gone(zub_cli_binary(), c.words(gone), Streams::both_readers_gone);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.term_signal, 0) << "ended by a signal";
    EXPECT_EQ(run.exit_code, 1);
    c.after(gone);
  }
}

}  // namespace gone_reader
}  // namespace zub::test
