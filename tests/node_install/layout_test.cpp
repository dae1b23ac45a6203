/*
 * Checks what a node install writes to disk and removes again, plus two readers of the node's JSON
 * answers. The filesystem tests build their paths inside a temporary folder of their own, call the
 * real function and read the result back, so they share no state and can run in any order. Error
 * messages are compared word for word, so a changed wording in the installer fails here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "node_install/install_flow.hpp"
#include "node_install/layout.hpp"
#include "support/env.hpp"
#include "support/files.hpp"

namespace zub::node_install {
namespace {

namespace fs = std::filesystem;

// Permission bits of p, with the set-id and sticky bits included. A failed stat gives 0, so a
// missing file can't pass for the 0600 the tests expect.
unsigned layout_test_mode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A non-negative JSON integer is taken, up to 2^64-1. The other inputs (7.0, -7, a string, a
// missing key, text that isn't JSON) give the default instead of an error.
TEST(NodeInstallLayout, NetworkMagicFromTheGenesis) {
  const struct {
    const char* genesis;
    std::uint64_t magic;
  } cases[] = {
      {R"({"network_magic":7})", 7},
      {R"({"network_magic":18446744073709551615})", 18446744073709551615ull},
      {R"({"network_magic":7.0})", kDefaultNetworkMagic},
      {R"({"network_magic":-7})", kDefaultNetworkMagic},
      {R"({"network_magic":"7"})", kDefaultNetworkMagic},
      {R"({"chain":"x"})", kDefaultNetworkMagic},
      {"not json", kDefaultNetworkMagic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.genesis);
    EXPECT_EQ(genesis_network_magic(as_bytes(std::string_view(c.genesis))), c.magic);
  }
}

TEST(NodeInstallLayout, ConfigurationIsFreshPerInstallAndEscaped) {
  test::TempDir dir;
  NodeInstallOptions options;
  options.install_dir = dir / "zub_node_install";
  options.node_data_dir = dir / "data \"quoted\" \\ zub";
  options.config_path = options.install_dir / "zub_node.toml";
  const NodeInstallLayout layout = node_install_layout(options);
  EXPECT_EQ(layout.node_binary_path,
            options.install_dir / "target" / "release" / "zub_blockchain_node.exe");
  NodeInstallArtifacts a;
  a.genesis_hash = "ab\ncd";
  const std::string genesis_text = R"({"network_magic":7})";
  a.genesis = Bytes(genesis_text.begin(), genesis_text.end());

  // The same inputs are written twice to one path, so the second file replaces the first and
  // node_id is the one thing allowed to differ.
  ASSERT_TRUE(write_node_config(layout, options, a));
  const std::string first = test::read_file(options.config_path);
  ASSERT_TRUE(write_node_config(layout, options, a));
  const std::string second = test::read_file(options.config_path);
  ASSERT_EQ(first.size(), second.size());
  const auto id_at = first.find("node_id = \"zub-node-client-");
  ASSERT_EQ(id_at, 7u);
  // The key and the fixed prefix take 27 characters, so 42 covers 15 more. The files must differ
  // within this span and agree after it, which puts the fresh part of the id inside those 15.
  EXPECT_NE(first.substr(id_at, 42), second.substr(id_at, 42));
  EXPECT_EQ(first.substr(id_at + 42), second.substr(id_at + 42));
  // A value can neither end its string nor start a new line of its own (backslashes of paths
  // become forward slashes).
  EXPECT_NE(first.find("data_dir = \"" + dir.path().string() + "/data \\\"quoted\\\" / zub\"\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("genesis_hash = \"ab\\ncd\"\n"), std::string::npos);
  EXPECT_NE(first.find("\n\n[network]\np2p_listen = \"0.0.0.0:9090\"\napi_listen = "
                       "\"0.0.0.0:9091\"\nadmin_listen = \"127.0.0.1:9092\"\nnetwork_magic = 7\n"),
            std::string::npos);
  EXPECT_TRUE(first.ends_with("allow_unsigned_seed_nodes = false\n"));
  // A relative path is written as absolute, resolved against the current directory.
  EXPECT_EQ(toml_path_text("rel/x"), toml_path_text(fs::current_path() / "rel" / "x"));
}

TEST(NodeInstallLayout, ReleaseFilesAreReplacedWhole) {
  test::TempDir dir;
  const fs::path target = dir / "config" / "genesis.json";
  ASSERT_TRUE(write_release_file(target, as_bytes(std::string_view("one"))));
  // The target already exists here, so this shows that owner_only also sets the mode when a file
  // is replaced.
  ASSERT_TRUE(write_release_file(target, as_bytes(std::string_view("two")), FileAccess::owner_only));
  EXPECT_EQ(test::read_file(target), "two");
  EXPECT_EQ(layout_test_mode(target), 0600u);
  // A leftover file beside the target is not in the way, and no temporary file stays behind.
  test::write_file(dir / "config" / "genesis.tmp", "old");
  ASSERT_TRUE(write_release_file(target, as_bytes(std::string_view("three"))));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "config")) names.push_back(e.path().filename());
  // directory_iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"genesis.json", "genesis.tmp"}));
  // A folder in place of the target: the rename fails and names the target, quoted, so that a
  // name with blanks reads as one path.
  fs::create_directories(dir / "blocked file" / "inner");
  auto blocked = write_release_file(dir / "blocked file", as_bytes(std::string_view("x")));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "atomic rename '" + (dir / "blocked file").string() + "'");
}

TEST(NodeInstallLayout, ValidatorKeyIsMadeOnceOwnerOnly) {
  test::TempDir dir;
  // Setting config_path is enough, since the key's place follows from that file's folder.
  NodeInstallLayout layout;
  layout.config_path = dir / "cfg" / "zub_node.toml";
  auto path = ensure_validator_pq_key(layout);
  ASSERT_TRUE(path) << path.error().render();
  EXPECT_EQ(*path, dir / "cfg" / "security" / "validator_pq_key.json");
  EXPECT_EQ(layout_test_mode(*path), 0600u);
  const auto key = nlohmann::json::parse(test::read_file(*path));
  EXPECT_EQ(key["algorithm"], "mldsa65");
  // 3904 hex digits are 1952 bytes, the size of an ML-DSA-65 public key.
  EXPECT_EQ(key["public_key_hex"].get<std::string>().size(), 3904u);
  const std::string before = test::read_file(*path);
  EXPECT_EQ(*ensure_validator_pq_key(layout), *path);
  EXPECT_EQ(test::read_file(*path), before);
  test::write_file(*path, "");  // even an empty file is left as it is
  EXPECT_TRUE(ensure_validator_pq_key(layout));
  EXPECT_EQ(test::read_file(*path), "");
}

// The marker has to be in the last path component, where zub and ZUB both pass. In dir/zub/.. it
// stands earlier, so that path is refused; it would lead back to the parent folder.
TEST(NodeInstallLayout, ManagedPathsNeedTheirMarker) {
  test::TempDir dir;
  const struct {
    const char* name;
    fs::path install;
    fs::path data;
    std::string error;  // empty: removed
  } cases[] = {
      {"both marked", dir / "zub_node_install", dir / "ZUB-data", ""},
      {"install folder missing", dir / "zub_absent", dir / "my_zub_data", ""},
      {"unmarked install folder", dir / "node", dir / "zub_data",
       "refusing to remove managed path without zub marker: " + (dir / "node").string()},
      {"unmarked data folder", dir / "zub_inst", dir / "data",
       "refusing to remove managed path without zub marker: " + (dir / "data").string()},
      {"parent reference", dir / "zub" / "..", dir / "zub_data",
       "refusing to remove managed path without zub marker: " + (dir / "zub" / "..").string()},
      {"root", "/", dir / "zub_data", "refusing to remove unsafe managed path /"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each folder gets a file, so removal has to be recursive. The root and the .. path are
    // skipped, as the file would land in a folder the case doesn't own.
    for (const fs::path& p : {c.install, c.data})
      if (p.filename() != ".." && p != "/") {
        fs::create_directories(p);
        test::write_file(p / "f", "x");
      }
    // Takes effect in the second case only: a missing install folder is no error, and the data
    // folder must still go.
    fs::remove_all(dir / "zub_absent");
    NodeInstallOptions options;
    options.install_dir = c.install;
    options.node_data_dir = c.data;
    Status s = remove_managed_path(options);
    if (c.error.empty()) {
      EXPECT_TRUE(s) << s.error().render();
      EXPECT_FALSE(fs::exists(c.install));
      EXPECT_FALSE(fs::exists(c.data));
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().render(), c.error);
      // In three of the four refusals the data folder is marked, so its survival shows that a
      // refused install path stops the call before the data folder is touched.
      EXPECT_TRUE(fs::exists(c.data));
    }
  }
}

TEST(NodeInstallFlow, PreflightAndHealthRead) {
  const struct {
    const char* body;
    bool verified;
  } status[] = {
      {R"({"binary_launch_preflight_verified":true})", true},
      {R"({"binary_launch_preflight_verified":false,"ok":true})", false},
      {R"({"binary_launch_preflight_verified":"true"})", false},
      {R"({"checks":{"binary_launch_preflight_verified":true}})", false},
      {R"(binary_launch_preflight_verified true)", false},
      {R"([true])", false},
  };
  for (const auto& c : status) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(preflight_verified(c.body), c.verified);
  }
  // A string status is returned as it is. Other valid JSON still shows that something answered and
  // gives "responded", while text that isn't JSON gives no value.
  EXPECT_EQ(health_status_of(R"({"status":"starting"})"), "starting");
  EXPECT_EQ(health_status_of(R"({"status":5})"), "responded");
  EXPECT_EQ(health_status_of("[]"), "responded");
  EXPECT_EQ(health_status_of("ok"), std::nullopt);
}

}  // namespace
}  // namespace zub::node_install
