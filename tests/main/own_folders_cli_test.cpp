// Every folder the real zub_cli makes, writes into or removes from inside the data folder is one of
// the user's own: one that is a link (a chain of links among them) or another user's is refused,
// named, and neither followed nor written into, its mode and what it holds kept; one of the user's
// own that is open to others is narrowed to owner-only and written into where it and all it holds
// are the user's, and refused where it holds another user's file. Cases that give a file or a
// folder to another user need root and are skipped without it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_storage_node.hpp"
#include "support/files.hpp"
#include "support/ports.hpp"
#include "support/process.hpp"
#include "support/unprivileged_cli.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;

// What stands at the folder under judgement.
enum class Shape {
  link,             // a link of the user's own to a folder of theirs
  chain,            // a link to a link to another user's folder
  others,           // another user's folder, open to reading
  others_open,      // another user's folder, open to all
  open_holding,     // the user's own folder, open to all, holding another user's file
  open,             // the user's own folder, open to all, holding only the user's file
  sticky,           // the user's own folder, sticky and open to all, holding only the user's file
};

struct ShapeCase {
  std::string name;
  Shape shape;
  bool needs_root;
  bool refused;
};

const ShapeCase kShapes[] = {
    {"a link of the user's own", Shape::link, false, true},
    {"a chain of links to another user's folder", Shape::chain, true, true},
    {"another user's folder", Shape::others, true, true},
    {"another user's folder open to all", Shape::others_open, true, true},
    {"a folder open to all holding another user's file", Shape::open_holding, true, true},
    {"a folder open to all, only the user's", Shape::open, false, false},
    {"a folder sticky and open to all, only the user's", Shape::sticky, false, false},
};

// The commands that write into a folder of the data folder.
struct FolderCase {
  std::string folder;  // under the data folder
  std::string command;
};

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string foreign(const fs::path& named) {
  return "'" + named.string() +
         "' is another user's, or a link, where the client keeps its own files: it is neither followed nor "
         "changed; remove it, or set ZUB_DATA_DIR to a folder of your own";
}

std::string open_holding(const fs::path& folder, const fs::path& file) {
  return "'" + folder.string() + "' is open to other users and holds another user's file '" + file.string() +
         "', where the client keeps its own files: it is left as it is; remove what is not yours and make it "
         "owner-only, or set ZUB_DATA_DIR to a folder of your own";
}

TEST(OwnFoldersCli, EveryFolderInTheDataFolderIsTheUsersOwnOrRefused) {
  const bool root_user = ::geteuid() == 0;
  FakeStorageNode node;
  // A bundle made elsewhere, for the receive that writes into the data folder's "received".
  CliSandbox sender;
  const fs::path payload = sender.root() / "payload.bin";
  write_file(payload, std::string(4096, 'p'));
  const auto sent = sender.run(zub_cli_binary(), {"transfer", "send", payload.string()});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  const auto line_after = [&](const std::string& label) {
    const auto at = sent.out.find(label) + label.size();
    return sent.out.substr(at, sent.out.find('\n', at) - at);
  };
  const std::string key = line_after("Temp key: ");
  const fs::path bundle = line_after("Bundle:   ");

  const FolderCase folders[] = {
      {"bridge/outbox", "send"}, {"bridge", "send"},          {"unfinished", "send"},
      {"bridge/inbox", "status"}, {"uploads", "upload"},       {"received", "receive"},
  };
  for (const FolderCase& f : folders) {
    for (const ShapeCase& s : kShapes) {
      if (s.needs_root && !root_user) continue;
      SCOPED_TRACE(f.folder + " as " + s.name);
      CliSandbox box;
      box.env()["ZUB_NODE_URL"] = node.base_url();
      const fs::path root = fs::canonical(box.root());
      const fs::path data = root / "data";
      box.env()["ZUB_DATA_DIR"] = data.string();
      const fs::path at = data / f.folder;
      fs::create_directories(at.parent_path());
      ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
      // The folder that holds what is there: the one at the path, or the one its links lead to.
      const bool linked = s.shape == Shape::link || s.shape == Shape::chain;
      const fs::path kept = linked ? root / "elsewhere" : at;
      fs::create_directories(kept);
      const fs::path held = kept / "held.txt";
      write_file(held, "somebody's\n");
      if (s.shape == Shape::link) fs::create_symlink(kept, at);
      if (s.shape == Shape::chain) {
        fs::create_symlink(kept, root / "middle");
        fs::create_symlink(root / "middle", at);
      }
      const bool others = s.shape == Shape::chain || s.shape == Shape::others || s.shape == Shape::others_open;
      if (others) {
        ASSERT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
      }
      if (others || s.shape == Shape::open_holding) {
        ASSERT_EQ(::chown(held.c_str(), kOther, kOther), 0);
      }
      const mode_t mode = s.shape == Shape::others || s.shape == Shape::link ? 0755
                          : s.shape == Shape::sticky                       ? 01777
                                                                           : 0777;
      ASSERT_EQ(::chmod(kept.c_str(), mode), 0);

      const fs::path file = box.root() / "file.bin";
      write_file(file, std::string(2048, 'f'));
      std::vector<std::string> words;
      if (f.command == "send") words = {"transfer", "send", file.string()};
      if (f.command == "status") words = {"transfer", "status"};
      if (f.command == "upload") words = {"storage", "upload", file.string()};
      if (f.command == "receive") words = {"transfer", "receive", key, "--bundle", bundle.string()};
      const auto done = box.run(zub_cli_binary(), words);

      if (!s.refused) {
        EXPECT_EQ(done.exit_code, 0) << done.err;
        EXPECT_EQ(mode_of(at), 0700u);
        if (f.folder == "bridge/outbox" || f.folder == "uploads" || f.folder == "received") {
          EXPECT_GT(entries(at).size(), 1u) << "written into";
        }
        continue;
      }
      EXPECT_NE(done.exit_code, 0) << done.out;
      const std::string said = s.shape == Shape::open_holding ? open_holding(at, held) : foreign(at);
      EXPECT_NE(done.err.find(said), std::string::npos) << done.err;
      EXPECT_EQ(mode_of(kept), mode);
      EXPECT_EQ(entries(kept), std::vector<std::string>{"held.txt"}) << "nothing written there";
      if (linked) {
        EXPECT_TRUE(fs::is_symlink(at));
      }
    }
  }
}


// A folder whose content this user cannot look at (it cannot be listed, or what is in it cannot be
// looked at) may hold another user's file: it is never taken for the user's alone. Open to others'
// writing, it is refused, named with the system's reason, and neither narrowed nor written into;
// open to others' reading only, it is left as it is, and the write fails with the system's reason.
TEST(OwnFoldersCli, AFolderThatCannotBeLookedIntoIsNeverTakenForTheUsersAlone) {
  struct Case {
    std::string name;
    std::string folder;  // under the data folder
    mode_t mode;
    bool refused;  // by the folder rule, else by the system
  } const cases[] = {
      {"an open folder that cannot be listed", "bridge/outbox", 0377, true},
      {"an open folder whose names cannot be looked at", "bridge/outbox", 0677, true},
      {"a folder others may read, whose names cannot be looked at", "bridge", 0655, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path root = fs::canonical(box.root());
    const fs::path data = root / "data";
    box.env()["ZUB_DATA_DIR"] = data.string();
    fs::create_directories(data / "bridge" / "outbox");
    const fs::path at = data / c.folder;
    const fs::path held = at / "held.txt";
    write_file(held, "the user's\n");
    const fs::path payload = root / "payload.bin";
    write_file(payload, std::string(2048, 'p'));
    ASSERT_EQ(::chmod(payload.c_str(), 0644), 0);
    UnprivilegedCli cli;
    ASSERT_NO_FATAL_FAILURE(cli.prepare(box, root, {data / "bridge", data / "bridge" / "outbox", held}));
    for (const fs::path& folder : {data, data / "bridge", data / "bridge" / "outbox"})
      ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(at.c_str(), c.mode), 0);

    const ProcessResult sent = cli.run(box, {"transfer", "send", payload.string()});
    EXPECT_EQ(mode_of(at), c.mode) << "left as it is";
    ASSERT_EQ(::chmod(at.c_str(), 0700), 0);
    EXPECT_EQ(sent.exit_code, 1) << sent.out;
    EXPECT_EQ(sent.out, "");
    const std::vector<std::string> was = c.refused ? std::vector<std::string>{"held.txt"}
                                                   : std::vector<std::string>{"held.txt", "outbox"};
    EXPECT_EQ(entries(at), was) << "nothing written there";
    if (!c.refused) {
      EXPECT_NE(sent.err.find("Permission denied"), std::string::npos) << sent.err;
      continue;
    }
    EXPECT_NE(sent.err.find("'" + at.string() +
                            "' is open to other users and what it holds cannot be looked at (Permission denied), "
                            "where the client keeps its own files: it is left as it is; make it owner-only, or set "
                            "ZUB_DATA_DIR to a folder of your own"),
              std::string::npos)
        << sent.err;
  }
}

// The sweeps at a run's start of what runs cut short left: where the folder they would look into is
// a link or another user's, nothing there is looked at or changed, and the run says so once, naming
// the folder with the rule's reason, and goes on.
TEST(OwnFoldersCli, ASweepLeavesARefusedFolderAndSaysSoOnce) {
  const bool root_user = ::geteuid() == 0;
  enum class Left { records, bundle_part, kept_offer, upload_keys, share_folders };
  struct Case {
    std::string name;
    std::string folder;  // under the data folder: the one refused
    Left left;
    bool others;  // another user's folder rather than a link
  } const cases[] = {
      {"the records' folder a link", "unfinished", Left::records, false},
      {"the records' folder another user's", "unfinished", Left::records, true},
      {"a bundle's part in an outbox that is a link", "bridge/outbox", Left::bundle_part, false},
      {"a kept offer in an outbox that is a link", "bridge/outbox", Left::kept_offer, false},
      {"the uploads folder a link", "uploads", Left::upload_keys, false},
      {"the share chunks folder a link", "share_chunks", Left::share_folders, false},
  };
  for (const Case& c : cases) {
    if (c.others && !root_user) continue;
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path root = fs::canonical(box.root());
    const fs::path data = root / "data";
    box.env()["ZUB_DATA_DIR"] = data.string();
    const fs::path at = data / c.folder;
    if (at != data / "unfinished") fs::create_directories(data / "unfinished");
    fs::create_directories(at.parent_path());
    ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
    const fs::path kept = c.others ? at : root / "elsewhere";
    if (c.others) fs::remove_all(at);
    fs::create_directories(kept);
    if (!c.others) fs::create_symlink(kept, at);
    const std::string dead = std::to_string(ended_pid());
    const auto record = [&](const fs::path& in, const std::string& text) {
      write_file(in / (dead + "-12345-1.rec"), text);
    };
    const auto identity = [](const fs::path& file) {
      struct stat st {};
      EXPECT_EQ(::lstat(file.c_str(), &st), 0);
      return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
    };
    switch (c.left) {
      case Left::records: {
        const fs::path loose = root / "loose.part";
        write_file(loose, "");
        record(kept, "0 0\n" + loose.string());
        break;
      }
      case Left::bundle_part:
        write_file(kept / ".h.zubtx.part", "sealed");
        record(data / "unfinished", identity(kept / ".h.zubtx.part") + "\n" + (at / ".h.zubtx.part").string());
        break;
      case Left::kept_offer:
        write_file(kept / ".h.json.part", "{}");
        record(data / "unfinished", "kept " + identity(kept / ".h.json.part") + "\n" + (at / ".h.json.part").string() +
                                        std::string(1, '\0') + (at / "h.json").string() + std::string(1, '\0') +
                                        "transfer-offer");
        break;
      case Left::upload_keys:
        write_file(kept / ("." + std::string(64, 'a') + ".key.0123456789ab.part"), "");
        break;
      case Left::share_folders:
        fs::create_directories(kept / "left-share");
        break;
    }
    if (c.others) {
      ASSERT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
    }
    ASSERT_EQ(::chmod(kept.c_str(), 0755), 0);
    const std::vector<std::string> before = entries(kept);
    const std::vector<std::string> records_before = entries(data / "unfinished");

    const auto done = box.run(zub_cli_binary(), {"server", "list"});
    EXPECT_EQ(done.exit_code, 0) << done.err;
    const std::string said = foreign(at);
    std::size_t told = 0;
    for (std::size_t at_said = done.err.find(said); at_said != std::string::npos; at_said = done.err.find(said, at_said + 1))
      ++told;
    EXPECT_EQ(told, 1u) << "said once: " << done.err;
    if (c.left != Left::kept_offer) {
      EXPECT_NE(done.err.find("zub_cli: what runs cut short left in '" + at.string() + "' is left as it is: " + said +
                              "\n"),
                std::string::npos)
          << done.err;
    }
    EXPECT_EQ(entries(kept), before) << "nothing there looked at or changed";
    if (!c.others && c.left != Left::records) {
      EXPECT_EQ(entries(data / "unfinished"), records_before);
    }
    if (c.left == Left::records) {
      EXPECT_TRUE(fs::exists(root / "loose.part"));
    }
    EXPECT_EQ(mode_of(kept), 0755u);
  }
}

// A command that asks for a password and then writes into a folder of the data folder judges that
// folder first: a link there is named (exit 1), the question never comes, and nothing is written
// where the link leads.
TEST(OwnFoldersCli, ACommandThatAsksJudgesItsFoldersBeforeItAsks) {
  const ClosedPort closed;
  struct Case {
    std::string name;
    std::string folder;  // under the data folder
    std::vector<std::string> words;  // {file}: a file to send, {url}: a node that is not there
    std::vector<std::string> planted;  // files under the data folder that make the command ask
    std::string question;
    std::string code;
  } const cases[] = {
      {"share create, the shares' folder", "shares", {"share", "create", "--vault", "{file}", "--node", "{url}"},
       {"profile/main_profile.enc"}, "CLI profile password", "SHARE_ERROR"},
      {"share create, the chunks' folder", "share_chunks",
       {"share", "create", "--vault", "{file}", "--node", "{url}"}, {"profile/main_profile.enc"},
       "CLI profile password", "SHARE_ERROR"},
      {"get, the requests' folder", "share_requests", {"get", "zub-invite:tok123", "--node", "{url}"},
       {"profile/main_profile.enc"}, "CLI profile password", "GET_ERROR"},
      {"get, the downloads' folder", "share_downloads", {"get", "zub-invite:tok123", "--node", "{url}"},
       {"profile/main_profile.enc"}, "CLI profile password", "GET_ERROR"},
      {"storage upload, the keys' folder", "uploads", {"storage", "upload", "{file}"}, {"wallet/zub_wallet.enc"},
       "password", "STORAGE_ERROR"},
      {"guard connect, the session's folder", "guard", {"guard", "connect", "{url}"},
       {"profile/main_profile.enc", "guard_api.key"},
       "password", "GUARD_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliSandbox box;
    box.env().erase("ZUB_CLI_HOME");
    box.env()["ZUB_NODE_URL"] = closed.url();
    const fs::path root = fs::canonical(box.root());
    const fs::path data = root / "data";
    box.env()["ZUB_DATA_DIR"] = data.string();
    fs::create_directories(data);
    ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
    for (const std::string& planted : c.planted) {
      fs::create_directories((data / planted).parent_path());
      write_file(data / planted, planted == "guard_api.key" ? std::string(64, 'a') + "\n" : "not read before the folders\n");
    }
    const fs::path at = data / c.folder;
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_symlink(elsewhere, at);
    const fs::path file = root / "file.bin";
    write_file(file, std::string(2048, 'f'));
    std::vector<std::string> words = c.words;
    for (std::string& word : words) {
      if (word == "{file}") word = file.string();
      if (word == "{url}") word = closed.url();
    }
    const auto done = box.run(zub_cli_binary(), words, "not-the-password\n");
    EXPECT_EQ(done.exit_code, 1) << done.err;
    EXPECT_EQ(done.err.find(c.question), std::string::npos) << "asked first: " << done.err;
    EXPECT_NE(done.err.find("zub_cli " + c.code + ": " + foreign(at)), std::string::npos) << done.err;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing written there";
  }
}

// The area status looks into the profile's and the wallets' folders: one that is a link or another
// user's is named, as every refused folder is (exit 1), never taken for a profile or wallet missing.
TEST(OwnFoldersCli, TheAreaStatusNamesARefusedFolder) {
  struct Case {
    std::string name;
    std::string folder;
    bool others;
    std::vector<std::string> words;
  } const cases[] = {
      {"the profile folder a link", "profile", false, {"profile"}},
      {"the profile folder another user's", "profile", true, {"profile", "status"}},
      {"the wallets' folder a link", "wallet", false, {"--json", "wallet", "status"}},
      {"the wallets' folder another user's", "wallet", true, {"miner", "status"}},
  };
  for (const Case& c : cases) {
    if (c.others && ::geteuid() != 0) continue;
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path root = fs::canonical(box.root());
    const fs::path data = root / "data";
    box.env()["ZUB_DATA_DIR"] = data.string();
    fs::create_directories(data);
    ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
    const fs::path at = data / c.folder;
    const fs::path kept = c.others ? at : root / "elsewhere";
    fs::create_directories(kept);
    if (c.others) {
      ASSERT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
    } else {
      fs::create_symlink(kept, at);
    }
    const auto done = box.run(zub_cli_binary(), c.words);
    EXPECT_EQ(done.exit_code, 1) << done.out;
    EXPECT_EQ(done.out, "");
    const std::string said = foreign(at);
    if (c.words.front() == "--json") {
      EXPECT_NE(done.err.find("\"code\": \"AREA_STATUS_ERROR\""), std::string::npos) << done.err;
      EXPECT_NE(done.err.find("\"message\": \"" + said + "\""), std::string::npos) << done.err;
    } else {
      EXPECT_EQ(done.err, "zub_cli AREA_STATUS_ERROR: " + said + "\n");
    }
  }
}

// The refusal speaks the language chosen.
TEST(OwnFoldersCli, TheRefusalIsInRussianWhenRussianIsChosen) {
  CliSandbox box;
  const fs::path root = fs::canonical(box.root());
  const fs::path data = root / "data";
  box.env()["ZUB_DATA_DIR"] = data.string();
  fs::create_directories(data / "bridge");
  fs::create_directories(root / "elsewhere");
  ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
  ASSERT_EQ(::chmod((data / "bridge").c_str(), 0700), 0);
  write_file(data / "ui_lang.txt", "ru\n");
  fs::create_symlink(root / "elsewhere", data / "bridge" / "outbox");
  const fs::path file = root / "file.bin";
  write_file(file, std::string(2048, 'f'));
  const auto done = box.run(zub_cli_binary(), {"transfer", "send", file.string()});
  EXPECT_EQ(done.exit_code, 1) << done.out;
  const std::string said = "'" + (data / "bridge" / "outbox").string() +
                           "' — чужая папка или ссылка там, где клиент хранит свои файлы: по ней не переходят и её "
                           "не меняют; удалите её или укажите в ZUB_DATA_DIR папку, которая только ваша";
  EXPECT_NE(done.err.find(said), std::string::npos) << done.err;
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

// The guard's "guard" folder in the data folder: refused as the guard folder when it is shared or
// leads to a file, and as one of the client's own folders when it is a link of the user's own;
// `guard disconnect` then removes nothing and says so by failing.
TEST(OwnFoldersCli, TheGuardFolderInTheDataFolderIsJudgedBeforeTheSessionIsRemoved) {
  const bool root_user = ::geteuid() == 0;
  enum class Guard { link_to_others_file, open, others, link };
  struct Case {
    std::string name;
    Guard shape;
    bool needs_root;
  } const cases[] = {
      {"a link to another user's file", Guard::link_to_others_file, true},
      {"a folder open to all", Guard::open, false},
      {"another user's folder", Guard::others, true},
      {"a link of the user's own to a folder of theirs", Guard::link, false},
  };
  const ClosedPort closed;
  for (const Case& c : cases) {
    if (c.needs_root && !root_user) continue;
    SCOPED_TRACE(c.name);
    CliSandbox box;
    box.env().erase("ZUB_CLI_HOME");
    box.env()["ZUB_GUARD_URL"] = closed.url();
    const fs::path root = fs::canonical(box.root());
    const fs::path data = root / "data";
    box.env()["ZUB_DATA_DIR"] = data.string();
    fs::create_directories(data);
    ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
    const fs::path guard = data / "guard";
    const fs::path elsewhere = root / "elsewhere";
    fs::path session;  // the file that must stay
    if (c.shape == Guard::link_to_others_file) {
      session = root / "theirs.json";
      write_file(session, "{}\n");
      ASSERT_EQ(::chown(session.c_str(), kOther, kOther), 0);
      fs::create_symlink(session, guard);
    } else {
      const fs::path folder = c.shape == Guard::link ? elsewhere : guard;
      fs::create_directories(folder);
      session = folder / "guard_session.json";
      write_file(session, "{\"session_token\": \"t\"}\n");
      if (c.shape == Guard::link) fs::create_symlink(folder, guard);
      if (c.shape == Guard::others) {
        ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
      }
      ASSERT_EQ(::chmod(folder.c_str(), c.shape == Guard::open ? 0777 : 0700), 0);
    }
    const auto done = box.run(zub_cli_binary(), {"guard", "disconnect"});
    EXPECT_EQ(done.exit_code, 1) << done.out;
    EXPECT_EQ(done.out, "");
    std::string said;
    if (c.shape == Guard::link_to_others_file)
      said = "the guard folder '" + guard.string() + "' is a link to the file '" + session.string() +
             "', not a folder: set ZUB_CLI_HOME to a folder of your own";
    else if (c.shape == Guard::link)
      said = foreign(guard);
    else
      said = "the guard folder '" + guard.string() +
             "' is shared with other users (another user owns it, or others may write into it): set ZUB_CLI_HOME "
             "to a folder of your own";
    EXPECT_EQ(done.err, "zub_cli GUARD_ERROR: " + said + "\n");
    EXPECT_TRUE(fs::exists(session)) << "nothing removed";
  }
}

// A data or lock folder where a file stands, or that leads to one through links, says so, naming
// the link and the file, and nothing is made or changed.
TEST(OwnFoldersCli, AKeptFolderThatIsAFileOrLeadsToOneSaysSo) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds, in order
    std::string var;
    std::string given;  // what the variable names
    std::string said;   // {root} for the sandbox
  } const cases[] = {
      {"the data folder a link to a file", {{"data", "afile"}}, "ZUB_DATA_DIR", "data",
       "the data folder '{root}/data' is a link to the file '{root}/afile', not a folder: set ZUB_DATA_DIR to a "
       "folder of your own"},
      {"the data folder a chain of links to a file", {{"l2", "afile"}, {"data", "l2"}}, "ZUB_DATA_DIR", "data",
       "the data folder '{root}/data' is a link to the file '{root}/afile', not a folder: set ZUB_DATA_DIR to a "
       "folder of your own"},
      {"the data folder a file", {}, "ZUB_DATA_DIR", "afile",
       "the data folder '{root}/afile' is a file, not a folder: set ZUB_DATA_DIR to a folder of your own"},
      {"the lock folder reached through a link to a file", {{"xdglink", "afile"}}, "XDG_DATA_HOME", "xdglink",
       "the lock folder '{root}/xdglink/zub' is reached through a link '{root}/xdglink' to the file "
       "'{root}/afile', not a folder: set XDG_DATA_HOME to a folder of your own"},
      {"the lock folder in a file", {}, "XDG_DATA_HOME", "afile",
       "the lock folder '{root}/afile/zub' lies in '{root}/afile', a file, not a folder: set XDG_DATA_HOME to a "
       "folder of your own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path root = fs::canonical(box.root());
    write_file(root / "afile", "mine\n");
    ASSERT_EQ(::chmod((root / "afile").c_str(), 0644), 0);
    for (const auto& [link, held] : c.links) fs::create_symlink(held, root / link);
    box.env()[c.var] = (root / c.given).string();
    const auto done = box.run(zub_cli_binary(), {"server", "list"});
    EXPECT_EQ(done.exit_code, 1) << done.out;
    EXPECT_EQ(done.out, "");
    std::string said = c.said;
    for (std::size_t at; (at = said.find("{root}")) != std::string::npos;) said.replace(at, 6, root.string());
    EXPECT_EQ(done.err, "zub_cli CLI_LOCK_DIR_ERROR: " + said + "\n");
    EXPECT_EQ(read_file(root / "afile"), "mine\n");
    EXPECT_EQ(mode_of(root / "afile"), 0644u);
  }
}

}  // namespace
}  // namespace zub::test
