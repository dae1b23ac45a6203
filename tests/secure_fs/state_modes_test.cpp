// State files and folders found open to other users are narrowed when the client writes there.
#include "secure_fs/state_modes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/temp_folder.hpp"
#include "support/files.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/set_aside.hpp"
#include "secure_fs/unfinished.hpp"

namespace zub::secure_fs {
namespace {

std::vector<fs::path> g_told;
void record(const fs::path& path) { g_told.push_back(path); }

class StateModes : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)platform::set_env("ZUB_DATA_DIR", data.string());
    (void)platform::set_env("ZUB_VAULT_DIR", std::nullopt);
    (void)platform::set_env("ZUB_PROFILE_DIR", std::nullopt);
    g_told.clear();
    set_narrowed_notice(record);
  }
  void TearDown() override {
    set_narrowed_notice(nullptr);
    (void)platform::set_env("ZUB_DATA_DIR", std::nullopt);
  }
  testing::TempFolder dir;
  fs::path data = dir / "data";
};

TEST_F(StateModes, WideFoldersAndFileUnderTheDataFolderAreNarrowedAndToldOnce) {
  fs::create_directories(data / "wallet");
  ::chmod(data.c_str(), 0755);
  ::chmod((data / "wallet").c_str(), 0777);
  const fs::path wallet = data / "wallet" / "zub_wallet.json";
  std::ofstream(wallet) << "old";
  ::chmod(wallet.c_str(), 0644);

  ASSERT_TRUE(write_atomic_owner_only(wallet, as_bytes(std::string("new"))));
  EXPECT_EQ(test::mode_of(data), 0700u);
  EXPECT_EQ(test::mode_of(data / "wallet"), 0700u);
  EXPECT_EQ(test::mode_of(wallet), 0600u);
  EXPECT_EQ(g_told, (std::vector<fs::path>{data, data / "wallet", wallet}));

  // Widened again by someone: narrowed again, but the user has been told already.
  ::chmod((data / "wallet").c_str(), 0777);
  ASSERT_TRUE(write_atomic_owner_only(wallet, as_bytes(std::string("newer"))));
  EXPECT_EQ(test::mode_of(data / "wallet"), 0700u);
  EXPECT_EQ(g_told.size(), 3u);
}

TEST_F(StateModes, OwnerOnlyAndOutsidePathsAreLeftAsTheyAre) {
  // Already owner-only: nothing to tell. Execute bits of the owner stay.
  fs::create_directories(data / "session");
  ::chmod(data.c_str(), 0700);
  ::chmod((data / "session").c_str(), 0700);
  ASSERT_TRUE(write_atomic_owner_only(data / "session" / "x", as_bytes(std::string("x"))));
  EXPECT_TRUE(g_told.empty());

  // A file the user chose outside the client's folders: its folder is the user's business.
  const fs::path outside = dir / "shared";
  fs::create_directories(outside);
  ::chmod(outside.c_str(), 0755);
  ASSERT_TRUE(write_atomic_owner_only(outside / "qip.json", as_bytes(std::string("{}"))));
  EXPECT_EQ(test::mode_of(outside), 0755u);
  EXPECT_TRUE(g_told.empty());

  // A path that only starts with the same letters is not inside the data folder.
  const fs::path sibling = dir / "database";
  fs::create_directories(sibling);
  ::chmod(sibling.c_str(), 0777);
  narrow_state_path(data, sibling / "f");
  EXPECT_EQ(test::mode_of(sibling), 0777u);
}

TEST_F(StateModes, NarrowFoundModeCases) {
  struct Row {
    const char* name;
    unsigned mode;
    bool directory;
    unsigned expected;
    bool narrowed;
  };
  const Row rows[] = {
      {"f644", 0644, false, 0600, true}, {"f600", 0600, false, 0600, false},
      {"f755", 0755, false, 0700, true}, {"f640", 0640, false, 0600, true},
      {"f602", 0602, false, 0600, true}, {"d777", 0777, true, 0700, true},
      {"d711", 0711, true, 0700, true},  {"d700", 0700, true, 0700, false},
  };
  for (const Row& row : rows) {
    const fs::path path = dir / row.name;
    if (row.directory)
      fs::create_directory(path);
    else
      std::ofstream(path) << "x";
    ::chmod(path.c_str(), row.mode);
    EXPECT_EQ(narrow_found_mode(path), row.narrowed) << row.name;
    EXPECT_EQ(test::mode_of(path), row.expected) << row.name;
  }
  // A link is never followed, and a missing path is nothing to narrow.
  fs::create_symlink(dir / "f644", dir / "link");
  ::chmod((dir / "f644").c_str(), 0644);
  EXPECT_FALSE(narrow_found_mode(dir / "link"));
  EXPECT_EQ(test::mode_of(dir / "f644"), 0644u);
  EXPECT_FALSE(narrow_found_mode(dir / "missing"));
}


// Every way the client writes into a folder inside its kept folders passes the one check of that
// folder, whichever element of the path below the kept folder is at fault: a link or another
// user's folder is refused and named, and nothing is written where it leads; a folder open to
// all that holds another user's file is refused; one open only to reading that holds another
// user's file is written into and keeps its mode; in a moved vault folder the refusal names the
// variable that moves it. Cases that give a file or folder to another user need root.
TEST_F(StateModes, EveryWriterJudgesEachFolderBelowTheKeptFolder) {
  constexpr uid_t kOther = 65534;
  const bool root_user = ::geteuid() == 0;
  using Writer = std::function<Status(const fs::path& file)>;
  const std::pair<std::string, Writer> writers[] = {
      {"write_atomic_owner_only", [](const fs::path& f) { return write_atomic_owner_only(f, as_bytes(std::string("x"))); }},
      {"write_new_owner_only", [](const fs::path& f) { return write_new_owner_only(f, as_bytes(std::string("x"))); }},
      {"make_own_folder", [](const fs::path& f) { return make_own_folder(f.parent_path()); }},
      {"NewFolder", [](const fs::path& f) {
         NewFolder made;
         Status status = made.make(f.parent_path());
         made.keep();
         return status;
       }},
      {"ArrivingFile", [](const fs::path& f) -> Status {
         auto arriving = ArrivingFile::start(f);
         if (!arriving) return std::unexpected(arriving.error());
         return {};
       }},
      {"create_recorded", [](const fs::path& f) -> Status {
         UnfinishedFile listing;
         auto created = create_recorded(f, listing);
         if (!created) return std::unexpected(created.error());
         return {};
       }},
  };
  enum class Shape { link, others, open_holding, read_holding };
  struct Case {
    std::string name;
    std::string at;  // the element at fault, under the kept folder
    Shape shape;
    bool vault;  // the kept folder is a moved vault folder
    bool refused;
  } const cases[] = {
      {"the outer folder a link", "nft", Shape::link, false, true},
      {"the inner folder a link", "nft/drafts", Shape::link, false, true},
      {"the outer folder another user's", "nft", Shape::others, false, true},
      {"the inner folder open to all holding another user's file", "nft/drafts", Shape::open_holding, false, true},
      {"the inner folder open to reading holding another user's file", "nft/drafts", Shape::read_holding, false,
       false},
      {"a link in a moved vault folder", "nft", Shape::link, true, true},
  };
  for (const auto& [writer_name, write] : writers) {
    for (const Case& c : cases) {
      if (c.shape != Shape::link && !root_user) continue;
      SCOPED_TRACE(writer_name + ": " + c.name);
      testing::TempFolder box;
      const fs::path kept = c.vault ? box / "vault" : box / "data";
      (void)platform::set_env("ZUB_DATA_DIR", (box / "data").string());
      if (c.vault) (void)platform::set_env("ZUB_VAULT_DIR", kept.string());
      fs::create_directories(box / "data");
      fs::create_directories(kept);
      ::chmod((box / "data").c_str(), 0700);
      ::chmod(kept.c_str(), 0700);
      const fs::path at = kept / c.at;
      fs::create_directories(at.parent_path());
      const fs::path there = c.shape == Shape::link ? box / "elsewhere" : at;
      fs::create_directories(there);
      std::ofstream(there / "held.txt") << "somebody's";
      if (c.shape == Shape::link) fs::create_symlink(there, at);
      if (c.shape != Shape::link) {
        ASSERT_EQ(::chown((there / "held.txt").c_str(), kOther, kOther), 0);
      }
      if (c.shape == Shape::others) {
        ASSERT_EQ(::chown(there.c_str(), kOther, kOther), 0);
      }
      const mode_t mode = c.shape == Shape::open_holding ? 0777 : 0755;
      ::chmod(there.c_str(), mode);
      const fs::path file = kept / "nft" / "drafts" / "d.json";

      const Status written = write(file);
      (void)platform::set_env("ZUB_VAULT_DIR", std::nullopt);
      EXPECT_EQ(test::mode_of(there), mode);
      if (!c.refused) {
        EXPECT_TRUE(written) << written.error().render();
        continue;
      }
      ASSERT_FALSE(written);
      const std::string var = c.vault ? "ZUB_VAULT_DIR" : "ZUB_DATA_DIR";
      const std::string said =
          c.shape == Shape::open_holding
              ? "'" + at.string() + "' is open to other users and holds another user's file '" +
                    (there / "held.txt").string() + "', where the client keeps its own files: it is left as it is; "
                    "remove what is not yours and make it owner-only, or set " + var + " to a folder of your own"
              : "'" + at.string() + "' is another user's, or a link, where the client keeps its own files: it is "
                    "neither followed nor changed; remove it, or set " + var + " to a folder of your own";
      EXPECT_EQ(written.error().render(), said);
      EXPECT_EQ(test::names_below(there), std::vector<std::string>{"held.txt"}) << "nothing written there";
    }
  }
}

// A damaged state file is renamed aside in the folder that holds it: that rename is a write there,
// so a folder that is a link is refused as any writer refuses it, and the file where it leads stays
// under its name; in a folder of the user's own the file is set aside.
TEST_F(StateModes, AFileIsSetAsideOnlyInAFolderOfTheUsersOwn) {
  fs::create_directories(data / "own");
  fs::create_directories(dir / "elsewhere");
  ::chmod(data.c_str(), 0700);
  std::ofstream(dir / "elsewhere" / "anchors.json") << "damaged";
  fs::create_symlink(dir / "elsewhere", data / "vault");

  const auto refused = set_aside_unreadable(data / "vault" / "anchors.json");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(),
            "'" + (data / "vault").string() + "' is another user's, or a link, where the client keeps its own "
            "files: it is neither followed nor changed; remove it, or set ZUB_DATA_DIR to a folder of your own");
  EXPECT_EQ(test::names_below(dir / "elsewhere"), std::vector<std::string>{"anchors.json"});

  std::ofstream(data / "own" / "anchors.json") << "damaged";
  const auto aside = set_aside_unreadable(data / "own" / "anchors.json");
  ASSERT_TRUE(aside) << aside.error().render();
  EXPECT_EQ(aside->parent_path(), data / "own");
  EXPECT_TRUE(aside->filename().string().starts_with("anchors.json.unreadable-")) << *aside;
  EXPECT_FALSE(fs::exists(data / "own" / "anchors.json"));
}

}  // namespace
}  // namespace zub::secure_fs
