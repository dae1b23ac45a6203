// The real zub_cli narrows state files and folders it finds open to other users when it writes
// there, and says so once per path on standard error; a data folder it makes is owner-only from
// the start, whichever command makes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ports.hpp"
#include "support/process.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string notice(const fs::path& path) {
  return "zub_cli: " + path.string() + " was open to other users; it is now owner-only\n";
}

TEST(StateModesCli, WideSessionFolderAndStateFileAreNarrowedAndReportedOnce) {
  CliSandbox box;
  const fs::path data = box.data_dir();
  const fs::path session = data / "session";
  fs::create_directories(session);
  ::chmod(data.c_str(), 0700);
  ::chmod(session.c_str(), 0777);

  auto first = box.run(zub_cli_binary(), {"server", "add", "one", "https://one.example"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, notice(session));
  EXPECT_EQ(mode_of(session), 0700u);

  const fs::path store = data / "servers.json";
  ASSERT_EQ(mode_of(store), 0600u);
  ::chmod(store.c_str(), 0644);
  auto second = box.run(zub_cli_binary(), {"server", "add", "two", "https://two.example"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, notice(store));
  EXPECT_EQ(mode_of(store), 0600u);

  // Nothing found wide: nothing said.
  auto third = box.run(zub_cli_binary(), {"server", "add", "three", "https://three.example"});
  ASSERT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(third.err, "");
}

// The runs inherit a umask that leaves new folders open to reading (as a login shell's does): the
// data folder must not take its mode from it; a command refused before it does anything else
// makes none.
TEST(StateModesCli, TheDataFolderIsOwnerOnlyWhicheverCommandMakesIt) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    bool makes_folder;
  } const cases[] = {
      {{"--password", "x", "doctor"}, 2, false},
      {{"--json", "--password", "x", "doctor"}, 2, false},
      {{"--password=x", "version"}, 2, false},
      {{"server", "list"}, 0, true},
      {{"storage"}, 0, true},
  };
  const mode_t old_mask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    CliSandbox box;
    ASSERT_FALSE(fs::exists(box.data_dir()));
    const auto done = box.run(zub_cli_binary(), c.words);
    EXPECT_EQ(done.exit_code, c.exit_code) << done.err;
    if (!c.makes_folder) {
      EXPECT_FALSE(fs::exists(box.data_dir())) << done.err;
      continue;
    }
    ASSERT_TRUE(fs::is_directory(box.data_dir())) << done.err;
    EXPECT_EQ(mode_of(box.data_dir()), 0700u);
  }
  ::umask(old_mask);
}

// A data folder shared with other users (one another user owns, or one others may write into,
// such as /tmp) is refused, never narrowed under them, whatever it holds: its mode stays and
// nothing is written into it. Only a folder of the user's own that others could merely read is
// narrowed. Cases that give a file or the folder to another user need root and are skipped
// without it.
TEST(StateModesCli, ASharedFolderIsRefusedAsTheDataFolderWhateverItHolds) {
  constexpr uid_t kOther = 65534;
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string name;
    mode_t mode;
    bool folder_of_other;
    bool holds_others_file;
    bool refused;
  } const cases[] = {
      {"sticky and open to all, only the user's files", 01777, false, false, true},
      {"sticky and open to all, another user's file in it", 01777, false, true, true},
      {"open to all without the sticky bit, another user's file in it", 0777, false, true, true},
      {"open to the group's writing, only the user's files", 0770, false, false, true},
      {"sticky, open to none but the owner", 01700, false, false, true},
      {"another user's empty folder, sticky and open to all", 01777, true, false, true},
      {"another user's folder with that user's file", 0755, true, true, true},
      {"the user's own, open to reading", 0755, false, false, false},
      {"the user's own, open to the group's reading", 0750, false, false, false},
  };
  for (const Case& c : cases) {
    if ((c.folder_of_other || c.holds_others_file) && !root) continue;
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.name + (json ? ", --json" : ""));
      CliSandbox box;
      // A name that would read as another unquoted: it is quoted whole, its control escaped.
      const fs::path data = box.root() / "shared \x07" "data";
      fs::create_directories(data);
      const fs::path held = data / "held.txt";
      { std::ofstream(held) << "somebody's\n"; }
      if (c.holds_others_file) {
        ASSERT_EQ(::chown(held.c_str(), kOther, kOther), 0);
      }
      if (c.folder_of_other) {
        if (!c.holds_others_file) fs::remove(held);
        ASSERT_EQ(::chown(data.c_str(), kOther, kOther), 0);
      }
      ASSERT_EQ(::chmod(data.c_str(), c.mode), 0);
      std::vector<std::string> before;
      for (const auto& entry : fs::directory_iterator(data)) before.push_back(entry.path().filename());
      box.env()["ZUB_DATA_DIR"] = data.string();

      const std::vector<std::string> words = json ? std::vector<std::string>{"--json", "server", "list"}
                                                  : std::vector<std::string>{"server", "list"};
      const auto done = box.run(zub_cli_binary(), words);
      if (!c.refused) {
        EXPECT_EQ(done.exit_code, 0) << done.err;
        EXPECT_EQ(mode_of(data), 0700u);
        continue;
      }
      EXPECT_EQ(done.exit_code, 1) << done.err;
      const std::string said = "the data folder '" + box.root().string() + "/shared \\u{7}data" +
                               "' is shared with other users (another user owns it, or others may "
                               "write into it): set ZUB_DATA_DIR to a folder of your own";
      if (json) {
        const nlohmann::json doc = nlohmann::json::parse(done.err, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << done.err;
        EXPECT_EQ(doc.value("code", std::string()), "DATA_DIR_SHARED");
        EXPECT_EQ(doc.value("message", std::string()), said);
      } else {
        EXPECT_EQ(done.err, "zub_cli DATA_DIR_SHARED: " + said + "\n");
      }
      EXPECT_EQ(done.out, "");
      EXPECT_EQ(mode_of(data), c.mode);
      std::vector<std::string> inside;
      for (const auto& entry : fs::directory_iterator(data)) inside.push_back(entry.path().filename());
      EXPECT_EQ(inside, before);
    }
  }
}

// A data folder given through a link is the folder the link names, for the narrowing as for the
// refusal: a link of the user's own to a folder others could read narrows that folder; a link that
// lies where others may write (a sticky folder open to all, as /tmp, or one without the sticky
// bit), anywhere on the way to the folder, is refused before anything is written, and so is a link
// to a shared folder. The link itself stays a link.
TEST(StateModesCli, ADataFolderGivenThroughALinkIsJudgedAsTheFolderItNames) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, mode_t>> folders;  // made under the sandbox, in order
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds, in order
    mode_t target_mode;
    bool refused;
    std::string link_folder;  // the folder named in the refusal of the data folder's own link, or none
    std::string later_link = "";  // the later link of a chain the refusal names, or none
  } const cases[] = {
      {"a link of the user's own to a folder open to reading", {}, {{"data", "real"}}, 0755, false, ""},
      {"a relative link in a folder of the user's own", {{"mine", 0700}}, {{"mine/data", "../real"}}, 0755, false, ""},
      {"a link in a sticky folder open to all", {{"public", 01777}}, {{"public/data", "../real"}}, 0755, true,
       "public"},
      {"a link in a folder open to all", {{"open", 0777}}, {{"open/data", "../real"}}, 0755, true, "open"},
      {"a link of the user's own to a link in a sticky folder open to all",
       {{"public", 01777}},
       {{"public/next", "../real"}, {"data", "public/next"}},
       0755,
       true,
       "",
       "public/next"},
      {"a link of the user's own to a sticky folder open to all", {}, {{"data", "real"}}, 01777, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path root = fs::canonical(box.root());
    const fs::path target = root / "real";
    fs::create_directories(target);
    for (const auto& [folder, mode] : c.folders) {
      fs::create_directories(root / folder);
      ASSERT_EQ(::chmod((root / folder).c_str(), mode), 0);
    }
    for (const auto& [link, held] : c.links) fs::create_symlink(held, root / link);
    ASSERT_EQ(::chmod(target.c_str(), c.target_mode), 0);
    const fs::path data = root / c.links.back().first;
    box.env()["ZUB_DATA_DIR"] = data.string();

    const auto done = box.run(zub_cli_binary(), {"server", "list"});
    EXPECT_TRUE(fs::is_symlink(data));
    if (!c.refused) {
      EXPECT_EQ(done.exit_code, 0) << done.err;
      EXPECT_EQ(done.err, notice(target));
      EXPECT_EQ(mode_of(target), 0700u);
      EXPECT_TRUE(fs::is_directory(target / "session"));
      continue;
    }
    EXPECT_EQ(done.exit_code, 1) << done.err;
    EXPECT_EQ(done.out, "");
    const std::string said =
        !c.later_link.empty()
            ? "the data folder '" + data.string() + "' is reached through a link '" + (root / c.later_link).string() +
                  "' another user may have made or may change (the link, or the folder it lies in, is another "
                  "user's, or others may write into that folder): set ZUB_DATA_DIR to a folder of your own"
        : c.link_folder.empty()
            ? "the data folder '" + data.string() +
                  "' is shared with other users (another user owns it, or others may write into it): set "
                  "ZUB_DATA_DIR to a folder of your own"
            : "the data folder '" + data.string() + "' is a link another user may have made or may change (the link, "
                  "or the folder '" + (root / c.link_folder).string() + "' it lies in, is another user's, or others "
                  "may write into that folder): set ZUB_DATA_DIR to a folder of your own";
    EXPECT_EQ(done.err, "zub_cli DATA_DIR_SHARED: " + said + "\n");
    EXPECT_EQ(mode_of(target), c.target_mode);
    EXPECT_TRUE(fs::is_empty(target));
  }
}

// The way to the data folder is the user's only where no one else can change where it leads:
// every folder looked into on the way is the user's or the system's and open to no one else's
// writing (but for a sticky folder such as /tmp), and every link on it is the user's or the
// system's in such a folder. Otherwise the run is refused before anything is made or narrowed, and
// the folder the path leads to keeps its mode and what it holds. Cases that give a folder or a
// link to another user need root and are skipped without it.
TEST(StateModesCli, AFolderOrLinkOnTheWayThatAnotherUserCanChangeIsRefused) {
  constexpr uid_t kOther = 65534;
  const bool root_user = ::geteuid() == 0;
  enum class Refusal { none, through_link, folder_on_the_way };
  struct Folder {
    std::string path;
    mode_t mode;
    bool others = false;
  };
  struct Link {
    std::string path, held;
    bool others = false;
  };
  struct Case {
    std::string name;
    std::vector<Folder> folders;  // made under the sandbox, in order
    std::vector<Link> links;
    std::string data;    // ZUB_DATA_DIR, under the sandbox
    std::string target;  // the folder it leads to (made 0755, holding a file), or none yet
    Refusal refusal;
    std::string named;   // the link or folder the refusal names
    bool russian = false;
  } const cases[] = {
      {"a link another user made in a folder of theirs",
       {{"o", 0755, true}, {"t", 0755}}, {{"o/mid", "../t", true}}, "o/mid/data", "t/data",
       Refusal::through_link, "o/mid"},
      {"a folder another user owns", {{"o", 0755, true}}, {}, "o/data", "o/data",
       Refusal::folder_on_the_way, "o"},
      {"a folder another user owns, in Russian", {{"o", 0755, true}}, {}, "o/data", "o/data",
       Refusal::folder_on_the_way, "o", true},
      {"a folder open to all", {{"o", 0777}}, {}, "o/data", "o/data", Refusal::folder_on_the_way, "o"},
      {"a folder open to the group's writing", {{"o", 0775}}, {}, "o/data", "o/data",
       Refusal::folder_on_the_way, "o"},
      {"a folder open to all, the data folder not made yet", {{"o", 0777}}, {}, "o/data", "",
       Refusal::folder_on_the_way, "o"},
      {"a link of the user's own in a folder open to all", {{"o", 0777}, {"t", 0755}},
       {{"o/mid", "../t"}}, "o/mid/data", "t/data", Refusal::through_link, "o/mid"},
      {"a sticky folder open to all, as /tmp", {{"o", 01777}}, {}, "o/data", "o/data", Refusal::none, ""},
      {"a link of the user's own in a folder of theirs", {{"o", 0755}, {"t", 0755}}, {{"o/mid", "../t"}},
       "o/mid/data", "t/data", Refusal::none, ""},
      // The data folder's own link is the user's: the link at fault is the one another user made.
      {"a chain of links, the last another user made", {{"t", 0755}},
       {{"l2", "t/data", true}, {"l1", "l2"}, {"data", "l1"}}, "data", "t/data", Refusal::through_link, "l2"},
  };
  for (const Case& c : cases) {
    bool needs_root = false;
    for (const Folder& f : c.folders) needs_root = needs_root || f.others;
    for (const Link& l : c.links) needs_root = needs_root || l.others;
    if (needs_root && !root_user) continue;
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path root = fs::canonical(box.root());
    for (const Folder& f : c.folders) fs::create_directories(root / f.path);
    for (const Link& l : c.links) fs::create_symlink(l.held, root / l.path);
    const fs::path target = root / c.target;
    if (!c.target.empty()) {
      fs::create_directories(target);
      { std::ofstream(target / "ui_lang.txt") << (c.russian ? "ru\n" : "en\n"); }
      ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    }
    for (const Link& l : c.links) {
      if (l.others) {
        ASSERT_EQ(::lchown((root / l.path).c_str(), kOther, kOther), 0);
      }
    }
    for (const Folder& f : c.folders) {
      if (f.others) {
        ASSERT_EQ(::chown((root / f.path).c_str(), kOther, kOther), 0);
      }
      ASSERT_EQ(::chmod((root / f.path).c_str(), f.mode), 0);
    }
    const fs::path data = root / c.data;
    box.env()["ZUB_DATA_DIR"] = data.string();

    const auto done = box.run(zub_cli_binary(), {"server", "list"});
    if (c.refusal == Refusal::none) {
      EXPECT_EQ(done.exit_code, 0) << done.err;
      EXPECT_EQ(mode_of(target), 0700u);
      continue;
    }
    EXPECT_EQ(done.exit_code, 1) << done.err;
    EXPECT_EQ(done.out, "");
    const std::string named = (root / c.named).string();
    std::string said;
    if (c.refusal == Refusal::through_link)
      said = "the data folder '" + data.string() + "' is reached through a link '" + named +
             "' another user may have made or may change (the link, or the folder it lies in, is another "
             "user's, or others may write into that folder): set ZUB_DATA_DIR to a folder of your own";
    else if (!c.russian)
      said = "the data folder '" + data.string() + "' lies in the folder '" + named +
             "', which another user owns or others may write into: set ZUB_DATA_DIR to a folder of your own";
    else
      said = "папка данных '" + data.string() + "' лежит в папке '" + named +
             "', которая чужая или в которую могут писать другие: укажите в ZUB_DATA_DIR папку, которая "
             "только ваша";
    EXPECT_EQ(done.err, "zub_cli DATA_DIR_SHARED: " + said + "\n");
    if (c.target.empty()) {
      EXPECT_FALSE(fs::exists(data)) << "nothing is made";
      continue;
    }
    EXPECT_EQ(mode_of(target), 0755u);
    std::vector<std::string> inside;
    for (const auto& entry : fs::directory_iterator(target)) inside.push_back(entry.path().filename());
    EXPECT_EQ(inside, std::vector<std::string>{"ui_lang.txt"});
  }
}

// The folder the locks are written into, inside the user's own data folder, is never another
// user's nor reached through a link: one that is, is refused as it is, its mode kept and nothing
// written into it or where the link leads. Another user's folder needs root and is skipped
// without it.
TEST(StateModesCli, ASessionFolderThatIsAnotherUsersOrALinkIsRefusedAsItIs) {
  constexpr uid_t kOther = 65534;
  struct Case {
    std::string name;
    bool others;
    bool link;
    mode_t mode;  // of the session folder, or of the folder the link names
  } const cases[] = {
      {"another user's folder open to all", true, false, 0777},
      {"another user's folder open to none", true, false, 0700},
      {"a link of the user's own to a folder of theirs", false, true, 0700},
  };
  for (const Case& c : cases) {
    if (c.others && ::geteuid() != 0) continue;
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path data = box.data_dir();
    fs::create_directories(data);
    ::chmod(data.c_str(), 0700);
    const fs::path session = data / "session";
    const fs::path kept = c.link ? box.root() / "elsewhere" : session;
    fs::create_directories(kept);
    if (c.link) fs::create_symlink(kept, session);
    if (c.others) {
      ASSERT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
    }
    ASSERT_EQ(::chmod(kept.c_str(), c.mode), 0);

    const auto done = box.run(zub_cli_binary(), {"server", "list"});
    EXPECT_EQ(done.exit_code, 1) << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err, "zub_cli DATA_DIR_SHARED: '" + session.string() +
                            "' is another user's, or a link, where the client keeps its own files: it is neither "
                            "followed nor changed; remove it, or set ZUB_DATA_DIR to a folder of your own\n");
    EXPECT_EQ(mode_of(kept), c.mode);
    EXPECT_TRUE(fs::is_empty(kept));
  }
}

// A data folder whose links make a loop is refused as a loop, not as a link someone else made;
// a chain of links longer than the system follows is refused as such.
TEST(StateModesCli, ALoopOfLinksIsRefusedAsALoop) {
  std::vector<std::pair<std::string, std::string>> chain;
  for (int i = 0; i < 41; ++i) chain.emplace_back("c" + std::to_string(i), "c" + std::to_string(i + 1));
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds
    std::string data;
    std::string named;  // the link the refusal names
    bool loop;
  } const cases[] = {
      {"a link to itself", {{"data", "data"}}, "data", "data", true},
      {"two links to each other", {{"a", "b"}, {"b", "a"}}, "a", "a", true},
      {"a loop on the way", {{"l", "l"}}, "l/data", "l", true},
      {"a loop through a folder", {{"d", "."}, {"x", "d/x"}}, "x", "x", true},
      {"a chain of 41 links", chain, "c0", "c40", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path root = fs::canonical(box.root());
    for (const auto& [link, held] : c.links) fs::create_symlink(held, root / link);
    fs::create_directories(root / "c41");
    const fs::path data = root / c.data;
    box.env()["ZUB_DATA_DIR"] = data.string();
    const auto done = box.run(zub_cli_binary(), {"server", "list"});
    EXPECT_EQ(done.exit_code, 1) << done.err;
    EXPECT_EQ(done.out, "");
    const std::string named = (root / c.named).string();
    EXPECT_EQ(done.err, "zub_cli DATA_DIR_SHARED: the data folder '" + data.string() + "' cannot be reached: " +
                            (c.loop ? "its links make a loop (the link '" + named + "' comes round again)"
                                    : "its links make a chain longer than the system follows (at the link '" + named + "')") +
                            ": set ZUB_DATA_DIR to a folder\n");
  }
}

// Every folder the client keeps files or locks in is judged as the data folder is, by the same
// walk: the per-user folder of the lock that keeps one client per user ($XDG_DATA_HOME/zub),
// and the vault and profile folders their variables move, at start; the guard folder of the
// session ($ZUB_CLI_HOME/zub_data) and the install attestation folder where a command uses them.
// One shared with other users, or lying in a folder another user may change, is refused before
// anything in it is made, written, removed or narrowed: its mode and what it holds stay. Cases
// that give a file or a folder to another user need root and are skipped without it.
TEST(StateModesCli, EveryFolderTheClientKeepsFilesInIsJudgedAsTheDataFolderIs) {
  constexpr uid_t kOther = 65534;
  const bool root_user = ::geteuid() == 0;
  enum class Refusal { none, shared, folder_on_the_way };
  struct Case {
    std::string name;
    std::string kept;   // the folder under judgement, under the sandbox
    std::string var;    // the variable that names it (empty: XDG_DATA_HOME names its parent)
    std::string role;   // as the refusal names it
    std::string above;  // the folder above it, made first
    mode_t above_mode;
    bool above_others;
    mode_t mode;          // of the kept folder, made holding a file; 0: not made
    bool others;          // the kept folder is another user's
    bool holds_others;    // the file in it is another user's
    Refusal refusal;
    bool russian = false;
    bool var_names_parent = false;  // the variable names the folder above it, as XDG_DATA_HOME does
    std::vector<std::string> words = {"server", "list"};
    std::string refused = "DATA_DIR_SHARED: ";  // what the error says before the refusal
  } const cases[] = {
      {"the lock folder open to all, holding another user's file", "xdg/zub", "", "lock", "xdg", 0755, false,
       0777, false, true, Refusal::shared},
      {"the lock folder open to all, only the user's files", "xdg/zub", "", "lock", "xdg", 0755, false, 0777,
       false, false, Refusal::shared},
      {"the lock folder open to all, in Russian", "xdg/zub", "", "lock", "xdg", 0755, false, 0777, false, false,
       Refusal::shared, true},
      {"the lock folder sticky and open to all", "xdg/zub", "", "lock", "xdg", 0755, false, 01777, false, false,
       Refusal::shared},
      {"the lock folder another user's", "xdg/zub", "", "lock", "xdg", 0755, false, 0755, true, true,
       Refusal::shared},
      {"the lock folder in a folder open to all", "xdg/zub", "", "lock", "xdg", 0777, false, 0755, false, false,
       Refusal::folder_on_the_way},
      {"the lock folder not made yet, in a folder open to all", "xdg/zub", "", "lock", "xdg", 0777, false, 0,
       false, false, Refusal::folder_on_the_way},
      {"the lock folder in another user's folder", "xdg/zub", "", "lock", "xdg", 0755, true, 0755, false, false,
       Refusal::folder_on_the_way},
      {"the lock folder of the user's own, open to reading", "xdg/zub", "", "lock", "xdg", 0755, false, 0755,
       false, false, Refusal::none},
      {"the vault folder open to all, holding another user's file", "elsewhere/vault", "ZUB_VAULT_DIR", "vault",
       "elsewhere", 0700, false, 0777, false, true, Refusal::shared},
      {"the profile folder in a folder open to the group's writing", "elsewhere/profile", "ZUB_PROFILE_DIR",
       "profile", "elsewhere", 0770, false, 0700, false, false, Refusal::folder_on_the_way},
      {"the guard folder open to all, holding another user's file", "home/zub_data", "ZUB_CLI_HOME", "guard",
       "home", 0755, false, 0777, false, true, Refusal::shared, false, true, {"guard", "disconnect"},
       "GUARD_ERROR: "},
      {"the guard folder in a folder open to all", "home/zub_data", "ZUB_CLI_HOME", "guard", "home", 0777, false,
       0700, false, false, Refusal::folder_on_the_way, false, true, {"guard", "disconnect"}, "GUARD_ERROR: "},
      {"the install attestation folder open to all, holding another user's file", "place/attestation",
       "ZUB_INSTALL_ATTESTATION_DIR", "install attestation", "place", 0755, false, 0777, false, true, Refusal::shared,
       false, false, {"node", "install", "--source", "{closed}"},
       "NODE_ERROR: install aborted: cannot create attestation directory: "},
      {"the install attestation folder another user's", "place/attestation", "ZUB_INSTALL_ATTESTATION_DIR",
       "install attestation", "place", 0755, false, 0755, true, false, Refusal::shared, false, false,
       {"node", "install", "--source", "{closed}"}, "NODE_ERROR: install aborted: cannot create attestation directory: "},
  };
  // Where a command would send anything: nowhere.
  const ClosedPort closed;
  for (const Case& c : cases) {
    if ((c.above_others || c.others || c.holds_others) && !root_user) continue;
    SCOPED_TRACE(c.name);
    CliSandbox box;
    const fs::path root = fs::canonical(box.root());
    fs::create_directories(box.data_dir());
    ASSERT_EQ(::chmod(box.data_dir().c_str(), 0700), 0);
    { std::ofstream(box.data_dir() / "ui_lang.txt") << (c.russian ? "ru\n" : "en\n"); }
    const fs::path above = root / c.above;
    const fs::path kept = root / c.kept;
    fs::create_directories(above);
    if (c.mode != 0) {
      fs::create_directories(kept);
      const fs::path held = kept / "held.txt";
      { std::ofstream(held) << "somebody's\n"; }
      if (c.holds_others) {
        ASSERT_EQ(::chown(held.c_str(), kOther, kOther), 0);
      }
      if (c.others) {
        ASSERT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
      }
      ASSERT_EQ(::chmod(kept.c_str(), c.mode), 0);
    }
    if (c.above_others) {
      ASSERT_EQ(::chown(above.c_str(), kOther, kOther), 0);
    }
    ASSERT_EQ(::chmod(above.c_str(), c.above_mode), 0);
    const std::string var = c.var.empty() ? "XDG_DATA_HOME" : c.var;
    box.env()[var] = (c.var.empty() || c.var_names_parent ? kept.parent_path() : kept).string();
    box.env()["ZUB_GUARD_URL"] = closed.url();
    std::vector<std::string> words = c.words;
    for (std::string& word : words)
      if (word == "{closed}") word = closed.url();

    const auto done = box.run(zub_cli_binary(), words);
    if (c.refusal == Refusal::none) {
      EXPECT_EQ(done.exit_code, 0) << done.err;
      EXPECT_EQ(mode_of(kept), 0700u);
      EXPECT_TRUE(fs::is_directory(kept / "session"));
      continue;
    }
    EXPECT_EQ(done.exit_code, 1) << done.err;
    EXPECT_EQ(done.out, "");
    std::string said;
    if (c.russian)
      said = "папка блокировки '" + kept.string() + "' общая с другими пользователями (она чужая, или в неё "
             "могут писать другие): укажите в XDG_DATA_HOME папку, которая только ваша";
    else if (c.refusal == Refusal::shared)
      said = "the " + c.role + " folder '" + kept.string() + "' is shared with other users (another user owns "
             "it, or others may write into it): set " + var + " to a folder of your own";
    else
      said = "the " + c.role + " folder '" + kept.string() + "' lies in the folder '" + above.string() +
             "', which another user owns or others may write into: set " + var + " to a folder of your own";
    EXPECT_EQ(done.err, "zub_cli " + c.refused + said + "\n");
    EXPECT_EQ(mode_of(above), c.above_mode);
    if (c.mode == 0) {
      EXPECT_FALSE(fs::exists(kept)) << "nothing is made";
      continue;
    }
    EXPECT_EQ(mode_of(kept), c.mode);
    std::vector<std::string> inside;
    for (const auto& entry : fs::directory_iterator(kept)) inside.push_back(entry.path().filename());
    EXPECT_EQ(inside, std::vector<std::string>{"held.txt"});
  }
}

// A data folder reached through a link that names nothing can never be made: the run says which
// link dangles and what it names, as the failure to make the lock's folder, and makes nothing.
TEST(StateModesCli, ADanglingLinkToTheDataFolderSaysItDangles) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds, in order
    std::string data;
    std::string link;   // the link that dangles
    std::string names;  // what it names
  } const cases[] = {
      {"the data folder's own link", {{"data", "nowhere"}}, "data", "", "nowhere"},
      {"its own link, to a missing folder in a folder that is there", {{"data", "real/missing"}}, "data", "",
       "real/missing"},
      {"a link on the way", {{"sub/mid", "../nowhere"}}, "sub/mid/data", "sub/mid", "nowhere"},
      {"the second link of a chain", {{"l2", "gone"}, {"data", "l2"}}, "data", "l2", "gone"},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.name + (json ? ", --json" : ""));
      CliSandbox box;
      const fs::path root = fs::canonical(box.root());
      fs::create_directories(root / "real");
      fs::create_directories(root / "sub");
      for (const auto& [link, held] : c.links) fs::create_symlink(held, root / link);
      const fs::path data = root / c.data;
      box.env()["ZUB_DATA_DIR"] = data.string();
      std::vector<std::string> words{"server", "list"};
      if (json) words.insert(words.begin(), "--json");
      const auto done = box.run(zub_cli_binary(), words);
      EXPECT_EQ(done.exit_code, 1) << done.err;
      EXPECT_EQ(done.out, "");
      const std::string said =
          "the data folder '" + data.string() + "' " +
          (c.link.empty() ? "is a dangling link" : "is reached through a dangling link '" + (root / c.link).string() + "'") +
          ": it names '" + (root / c.names).string() +
          "', which does not exist: make that folder, or set ZUB_DATA_DIR to a folder of your own";
      if (json) {
        const nlohmann::json doc = nlohmann::json::parse(done.err, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << done.err;
        EXPECT_EQ(doc.value("code", std::string()), "CLI_LOCK_DIR_ERROR");
        EXPECT_EQ(doc.value("message", std::string()), said);
      } else {
        EXPECT_EQ(done.err, "zub_cli CLI_LOCK_DIR_ERROR: " + said + "\n");
      }
      EXPECT_FALSE(fs::exists(root / c.names));
    }
  }
}

}  // namespace
}  // namespace zub::test
