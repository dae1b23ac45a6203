// Vault shares with the real zub_cli in real terminals: a sender and a receiver, each with its own
// data folder and main profile, against one subspace service. The password is typed at the hidden
// prompt every time, as a user does.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <regex>

#include "commands/share/key_wrap.hpp"
#include "e2e/fault_env.hpp"
#include "e2e/pane.hpp"
#include "profile/keys.hpp"
#include "profile/main_profile.hpp"
#include "support/fake_subspace.hpp"
#include "support/files.hpp"
#include "support/small_volume.hpp"
#include "wallet/recovery_key.hpp"

namespace zub::test {
namespace {

using namespace std::chrono_literals;

profile::MainProfile make_share_profile(const Pane& pane, std::uint8_t fill, const std::string& password) {
  ScopedEnv env("ZUB_DATA_DIR", pane.data().string());
  std::array<std::uint8_t, 32> secret{};
  secret.fill(fill);
  auto key = wallet::recovery_key_encode(wallet::RecoveryKeyKind::profile, secret);
  EXPECT_TRUE(key.has_value());
  auto saved = profile::profile_derive_and_save(key->text(), password);
  EXPECT_TRUE(saved.has_value()) << saved.error().render();
  return std::move(*saved);
}

// Runs one command in the pane (with the environment words `env`), types the password at the
// hidden prompt, and waits for the end. The screen afterwards.
std::string run_with_password(const Pane& pane, const std::string& args,
                              const std::string& password, const std::string& env = "") {
  pane.start(ZUB_E2E_CLI, args, env);
  EXPECT_TRUE(pane.waits_for_key_at("CLI profile password:")) << pane.screen();
  pane.literal(password);
  pane.keys("Enter");
  EXPECT_TRUE(pane.wait_for(pane.exited())) << pane.screen();
  pane.expect_sane_terminal();
  const std::string screen = pane.screen();
  EXPECT_EQ(screen.find(password), std::string::npos) << "the password was echoed:\n" << screen;
  return screen;
}

std::string first_match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : "";
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One subspace service, a sender and a receiver in their own terminals, each with its own data
// folder and main profile, and a work folder for what they share and fetch. The sender's profile
// goes to `sender_profile` when a test signs in its name.
struct SharePair {
  explicit SharePair(profile::MainProfile* sender_profile = nullptr) {
    profile::MainProfile made = make_share_profile(sender, 0x61, "sender-secret-pw");
    if (sender_profile) *sender_profile = std::move(made);
    make_share_profile(receiver, 0x62, "receiver-secret-pw");
  }

  FakeSubspace node;
  Pane sender;
  Pane receiver;
  std::string node_word = " --node " + shell_quote(node.base_url());
  TempDir work;
};

// Writes `count` small files into `work/vault` and gives their names, sorted.
std::vector<std::string> numbered_files(const TempDir& work, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("f" + std::to_string(i) + ".txt");
    work.write("vault/" + names.back(), "file " + std::to_string(i) + "\n");
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The receiver asks for the share `token` (a get before the grant) and the sender grants it to
// the receiver's key.
void ask_and_grant(const SharePair& pair, const std::string& token) {
  std::string screen = run_with_password(pair.receiver,
                             "get zub-invite:" + token + " --out " + shell_quote((pair.work / "asked").string()) +
                                 pair.node_word,
                             "receiver-secret-pw");
  const std::string pub =
      first_match(screen, R"re("receiver_ephemeral_pubkey_b58": "([1-9A-HJ-NP-Za-km-z]+)")re");
  ASSERT_GE(pub.size(), 40u) << screen;
  screen = run_with_password(pair.sender,
                             "share grant " + token + " --to zub-local-receiver --receiver-pub " + pub + pair.node_word,
                             "sender-secret-pw");
  ASSERT_NE(screen.find(pair.sender.exited(0)), std::string::npos) << screen;
}

// The sender shares `work/vault`, the receiver asks for it and the sender grants it: what the
// cut-short gets start from. `token` is the share's.
void share_vault_and_grant(const SharePair& pair, std::string& token) {
  const std::string screen = run_with_password(
      pair.sender, "share create --vault " + shell_quote((pair.work / "vault").string()) + pair.node_word,
      "sender-secret-pw");
  token = first_match(screen, R"(Token:\s+([0-9a-f]{16}))");
  ASSERT_EQ(token.size(), 16u) << screen;
  ask_and_grant(pair, token);
}

TEST(ShareE2E, CreateGetGrantGetBetweenTwoDataFolders) {
  REQUIRE_TMUX();
  SharePair pair;
  auto& [node, sender, receiver, node_word, work] = pair;

  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) % 251);
  work.write("vault/readme.txt", "shared with care\n");
  work.write("vault/data/big.bin", big);

  std::string screen = run_with_password(
      sender, "share create --vault " + shell_quote((work / "vault").string()) + node_word,
      "sender-secret-pw");
  ASSERT_NE(screen.find(sender.exited(0)), std::string::npos) << screen;
  EXPECT_NE(screen.find("file_key:  not printed"), std::string::npos) << screen;
  const std::string token = first_match(screen, R"(Token:\s+([0-9a-f]{16}))");
  ASSERT_EQ(token.size(), 16u) << screen;

  const std::string out = (work / "received").string();
  const std::string get_args = "get zub-invite:" + token + " --out " + shell_quote(out) + node_word;
  screen = run_with_password(receiver, get_args, "receiver-secret-pw");
  ASSERT_NE(screen.find(receiver.exited(0)), std::string::npos) << screen;
  EXPECT_NE(screen.find(R"("status": "access_requested")"), std::string::npos) << screen;
  const std::string pub =
      first_match(screen, R"re("receiver_ephemeral_pubkey_b58": "([1-9A-HJ-NP-Za-km-z]+)")re");
  ASSERT_GE(pub.size(), 40u) << screen;

  // A grant whose report is lost stands, and its failure says so: the get after it downloads.
  screen = run_with_password(sender,
                             "share grant " + token + " --to zub-local-receiver --receiver-pub " +
                                 pub + node_word + " >/dev/full",
                             "sender-secret-pw");
  ASSERT_NE(screen.find(sender.exited(1)), std::string::npos) << screen;
  screen = sender.joined_screen();
  EXPECT_NE(screen.find("zub_cli SHARE_ERROR: the grant of share 'zub-share-"), std::string::npos) << screen;
  EXPECT_NE(screen.find("' to 'zub-local-receiver' is sent to '" + node.base_url() +
                        "', but this could not be shown: standard output could not be written: No space left on device"),
            std::string::npos)
      << screen;

  screen = run_with_password(receiver, get_args, "receiver-secret-pw");
  ASSERT_NE(screen.find(receiver.exited(0)), std::string::npos) << screen;
  EXPECT_NE(screen.find(R"("status": "downloaded")"), std::string::npos) << screen;
  EXPECT_EQ(file_text(work / "received" / "readme.txt"), "shared with care\n");
  EXPECT_EQ(file_text(work / "received" / "big.bin"), big);

  // A download whose report is lost names the files it saved, which stay.
  const std::string again = (work / "again").string();
  screen = run_with_password(receiver, "get zub-invite:" + token + " --out " + shell_quote(again) + node_word +
                                           " >/dev/full",
                             "receiver-secret-pw");
  ASSERT_NE(screen.find(receiver.exited(1)), std::string::npos) << screen;
  screen = receiver.joined_screen();
  EXPECT_NE(screen.find("zub_cli GET_ERROR: 2 files are saved in '" + again +
                        "', but this could not be shown: standard output could not be written: No space left on device"),
            std::string::npos)
      << screen;
  EXPECT_EQ(file_text(work / "again" / "readme.txt"), "shared with care\n");

  // Into a new folder whose disk fills up half way through big.bin: nothing of the share stays,
  // not even the folder, and once there is room the same command fills it.
  SmallVolume volume(128 * 1024);
  if (volume.mounted()) {
    const std::string full_args = "get zub-invite:" + token + " --out " +
                                  shell_quote((volume.path() / "in").string()) + node_word;
    screen = run_with_password(receiver, full_args, "receiver-secret-pw");
    EXPECT_NE(screen.find("zub_cli GET_ERROR: write "), std::string::npos) << screen;
    EXPECT_NE(screen.find("No space left on"), std::string::npos) << screen;  // the pane wraps the line
    EXPECT_NE(screen.find(receiver.exited(1)), std::string::npos) << screen;
    EXPECT_FALSE(std::filesystem::exists(volume.path() / "in"));
    ASSERT_TRUE(volume.resize(1024 * 1024));
    screen = run_with_password(receiver, full_args, "receiver-secret-pw");
    ASSERT_NE(screen.find(receiver.exited(0)), std::string::npos) << screen;
    EXPECT_EQ(file_text(volume.path() / "in" / "readme.txt"), "shared with care\n");
    EXPECT_EQ(file_text(volume.path() / "in" / "big.bin"), big);
  }

  // The sender's view of the share, and its revocation, need no password. A revocation whose
  // report is lost stands, and says so.
  sender.start(ZUB_E2E_CLI, "share revoke " + token + node_word + " >/dev/full");
  ASSERT_TRUE(sender.wait_for(sender.exited(1))) << sender.screen();
  EXPECT_NE(sender.joined_screen().find("zub_cli SHARE_ERROR: share '" + token + "' is revoked on '" +
                                       node.base_url() + "', but this could not be shown: "),
            std::string::npos)
      << sender.joined_screen();
  screen = run_with_password(receiver, get_args, "receiver-secret-pw");
  EXPECT_NE(screen.find("zub_cli GET_ERROR: share expired or revoked"), std::string::npos) << screen;
  EXPECT_NE(screen.find(receiver.exited(1)), std::string::npos) << screen;
}

// The receiver's `get` checks the grant before a file is written, as a hostile service hands out
// a forged one, an old one, and another maker's share under the invite; the genuine grant shows
// who granted it.
TEST(ShareE2E, GetChecksTheGrantAndNamesTheGranter) {
  REQUIRE_TMUX();
  profile::MainProfile owner;
  SharePair pair(&owner);
  auto& [node, sender, receiver, node_word, work] = pair;
  Pane attacker;
  const profile::MainProfile maker = make_share_profile(attacker, 0x63, "attacker-secret-pw");
  work.write("vault/letter.txt", "from the sender\n");
  work.write("other/letter.txt", "from someone else\n");

  const auto create = [&](const Pane& pane, const std::string& folder, const std::string& password) {
    const std::string screen = run_with_password(
        pane, "share create --vault " + shell_quote((work / folder).string()) + node_word, password);
    return first_match(screen, R"(Token:\s+([0-9a-f]{16}))");
  };
  const std::string token = create(sender, "vault", "sender-secret-pw");
  ASSERT_EQ(token.size(), 16u);
  int run = 0;
  const auto get = [&] {
    const std::string out = (work / ("in" + std::to_string(run++))).string();
    return run_with_password(receiver, "get zub-invite:" + token + " --out " + shell_quote(out) + node_word,
                             "receiver-secret-pw");
  };
  std::string screen = get();
  const std::string pub =
      first_match(screen, R"re("receiver_ephemeral_pubkey_b58": "([1-9A-HJ-NP-Za-km-z]+)")re");
  ASSERT_GE(pub.size(), 40u) << screen;
  const auto grant = [&](const Pane& pane, const std::string& which, const std::string& password) {
    return run_with_password(pane, "share grant " + which + " --to zub-local-receiver --receiver-pub " + pub + node_word,
                             password);
  };
  ASSERT_NE(grant(sender, token, "sender-secret-pw").find(sender.exited(0)), std::string::npos);
  const nlohmann::json genuine = node.grants(token).at(0);

  // What the receiver sees for each: the error line, or the granting address.
  const auto expect_refused = [&](const std::string& error) {
    const std::string seen = get();
    std::string unwrapped = seen;  // the pane wraps long lines
    std::erase(unwrapped, '\n');
    EXPECT_NE(unwrapped.find("zub_cli GET_ERROR: " + error), std::string::npos) << seen;
    EXPECT_NE(seen.find(receiver.exited(1)), std::string::npos) << seen;
    EXPECT_FALSE(std::filesystem::exists(work / ("in" + std::to_string(run - 1))));
  };
  node.set_fault(FakeSubspace::Fault::grant_ed25519_forged);
  expect_refused("grant Ed25519 signature does not verify");
  node.clear_faults();

  nlohmann::json expired = genuine;
  expired["expires_at"] = 1;
  auto signature = share::share_profile_signer(
      owner, share::subspace_grant_payload(expired["share_id"].get<std::string>(), "zub-local-receiver", {"decrypt"}, 1));
  ASSERT_TRUE(signature.has_value());
  expired["grant_signature"] = signature->signature_b58;
  expired["grant_dilithium_signature_hex"] = signature->dilithium_signature_hex;
  node.put_key_package(token, "zub-local-receiver", expired);
  expect_refused("grant expired at 1 (now ");
  node.put_key_package(token, "zub-local-receiver", genuine);

  const std::string other = create(attacker, "other", "attacker-secret-pw");
  ASSERT_NE(grant(attacker, other, "attacker-secret-pw").find(attacker.exited(0)), std::string::npos);
  node.serve_in_place_of(token, other, true);
  expect_refused("grant signer is not the share's owner: the signing keys give " + maker.zub_address);
  node.serve_in_place_of(token, other, false);
  screen = get();
  EXPECT_NE(screen.find(receiver.exited(0)), std::string::npos) << screen;
  EXPECT_NE(screen.find(R"("granted_by": ")" + maker.zub_address + "\""), std::string::npos) << screen;
  node.clear_faults();

  screen = get();
  EXPECT_NE(screen.find(receiver.exited(0)), std::string::npos) << screen;
  EXPECT_NE(screen.find(R"("granted_by": ")" + owner.zub_address + "\""), std::string::npos) << screen;
  EXPECT_EQ(file_text(work / ("in" + std::to_string(run - 1)) / "letter.txt"), "from the sender\n");
}


// The pid the holding build wrote into its ready file, once it is there.
pid_t held_pid(const std::filesystem::path& ready) {
  const auto end = std::chrono::steady_clock::now() + kHangLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(ready)) {
      const pid_t pid = static_cast<pid_t>(std::atol(file_text(ready).c_str()));
      if (pid > 0) return pid;
    }
    std::this_thread::sleep_for(5ms);
  }
  return 0;
}

// Starts the receiver's `get` in the build with pause points, held at the `when`-th pass of
// `point` ("N:until"), answers its password and gives the pid of the held program (0: it never
// reached the point).
pid_t start_held_get(const Pane& receiver, const std::string& args, const std::filesystem::path& ready,
                     const std::string& point, const std::string& when) {
  std::filesystem::create_directories(ready);
  receiver.start(ZUB_CLI_HOLDS, args,
                 "ZUB_TEST_HOLD=" + shell_quote(point + "@" + when) +
                     " ZUB_TEST_HOLD_READY=" + shell_quote(ready.string()) + " ");
  if (!receiver.waits_for_key_at("CLI profile password:")) return 0;
  receiver.literal("receiver-secret-pw");
  receiver.keys("Enter");
  return held_pid(ready / point);
}

// A `get` of many files interrupted, terminated or killed right after its second file took its
// name (zub_cli_holds holds it there): the first two let the set finish; after the kill the next
// run removes the files placed, and the same `get` then fills the folder.
TEST(ShareE2E, AGetCutShortWhileItsFilesTakeTheirNamesLeavesAllOrNone) {
  REQUIRE_TMUX();
  SharePair pair;
  auto& [node, sender, receiver, node_word, work] = pair;
  const std::vector<std::string> set = numbered_files(work, 12);
  std::string token;
  ASSERT_NO_FATAL_FAILURE(share_vault_and_grant(pair, token));
  const auto get_args = [&](const std::string& out) {
    return "get zub-invite:" + token + " --out " + shell_quote((work / out).string()) + node_word;
  };
  std::string screen;

  for (int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    const std::string out = "in-" + std::to_string(signal_number);
    const std::string until = signal_number == SIGKILL ? "never" : "cleanup-waits|cleanup-done";
    const pid_t pid = start_held_get(receiver, get_args(out), work / ("ready-" + std::to_string(signal_number)),
                                     "set-placed", "2:" + until);
    ASSERT_GT(pid, 0) << receiver.screen();
    ::kill(pid, signal_number);
    ASSERT_TRUE(receiver.wait_for(receiver.exited())) << receiver.screen();
    screen = receiver.screen();
    receiver.expect_sane_terminal();
    if (signal_number != SIGKILL) {
      EXPECT_NE(screen.find(receiver.exited(130)), std::string::npos) << screen;
      EXPECT_EQ(screen.find("zub_cli_holds:"), std::string::npos) << screen;
      EXPECT_EQ(files_below(work / out), set);
      continue;
    }
    EXPECT_EQ(files_below(work / out).size(), set.size()) << "two placed, the rest under temporary names";
    receiver.start(ZUB_E2E_CLI, "share requests " + token + node_word);
    ASSERT_TRUE(receiver.wait_for(receiver.exited())) << receiver.screen();
    EXPECT_EQ(files_below(work / out), std::vector<std::string>{});
    screen = run_with_password(receiver, get_args(out), "receiver-secret-pw");
    EXPECT_NE(screen.find(receiver.exited(0)), std::string::npos) << screen;
    EXPECT_EQ(files_below(work / out), set);
  }
}

// A `get` killed the moment each folder of its output path is made (the outer and then the inner
// one, neither there before): each was recorded before it was made, so the next run removes
// them, and the same `get` then makes them again and fills the inner one.
TEST(ShareE2E, AGetKilledRightAfterMakingAFolderLeavesNoFolder) {
  REQUIRE_TMUX();
  SharePair pair;
  auto& [node, sender, receiver, node_word, work] = pair;
  const std::vector<std::string> set = numbered_files(work, 3);
  std::string token;
  ASSERT_NO_FATAL_FAILURE(share_vault_and_grant(pair, token));
  for (int nth = 1; nth <= 2; ++nth) {
    SCOPED_TRACE(nth);
    const std::filesystem::path outer = work / ("made-" + std::to_string(nth));
    const std::string args = "get zub-invite:" + token + " --out " + shell_quote((outer / "inner").string()) + node_word;
    const pid_t pid = start_held_get(receiver, args, work / ("ready-made-" + std::to_string(nth)), "new-folder-made",
                                     std::to_string(nth) + ":never");
    ASSERT_GT(pid, 0) << receiver.screen();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(receiver.wait_for(receiver.exited())) << receiver.screen();
    receiver.expect_sane_terminal();
    ASSERT_TRUE(std::filesystem::exists(outer));

    receiver.start(ZUB_E2E_CLI, "share requests " + token + node_word);
    ASSERT_TRUE(receiver.wait_for(receiver.exited())) << receiver.screen();
    EXPECT_FALSE(std::filesystem::exists(outer)) << receiver.screen();
    const std::string screen = run_with_password(receiver, args, "receiver-secret-pw");
    EXPECT_NE(screen.find(receiver.exited(0)), std::string::npos) << screen;
    EXPECT_EQ(files_below(outer / "inner"), set);
  }
}

// The record of the set a `get` places cannot be removed (an input/output error at its unlink, made
// by the preloaded fault library): the get reports the files downloaded and names the record, and
// the next start, the record still not removable, keeps every file and names it again; once it
// can go, it goes, and the files stay.
TEST(ShareE2E, AGetsFilesStayWhenTheRecordOfTheirSetCannotBeRemoved) {
  REQUIRE_TMUX();
  SharePair pair;
  auto& [node, sender, receiver, node_word, work] = pair;
  const std::vector<std::string> set = numbered_files(work, 7);
  std::string token;
  ASSERT_NO_FATAL_FAILURE(share_vault_and_grant(pair, token));
  // A client built with the sanitizers wants their library first; the fault library calls through.
  const std::string faulty = "LD_PRELOAD=" + shell_quote(ZUB_TEST_FAULT_LIB) + " ZUB_TEST_FAULT=" +
                             shell_quote("unlink:EIO:0:*/unfinished/*.set") +
                             " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" ";
  const std::filesystem::path out = work / "got";
  receiver.start(ZUB_E2E_CLI, "get zub-invite:" + token + " --out " + shell_quote(out.string()) + node_word, faulty);
  ASSERT_TRUE(receiver.waits_for_key_at("CLI profile password:")) << receiver.screen();
  receiver.literal("receiver-secret-pw");
  receiver.keys("Enter");
  ASSERT_TRUE(receiver.wait_for(receiver.exited())) << receiver.screen();
  // Everything the pane has shown, its wrapped rows joined: the get's report scrolls the note away.
  const auto shown = [&] { return receiver.tmux("capture-pane -p -J -S - -t e2e"); };
  std::string screen = shown();
  EXPECT_NE(screen.find(receiver.exited(0)), std::string::npos) << screen;
  EXPECT_NE(screen.find("\"status\": \"downloaded\""), std::string::npos) << screen;
  EXPECT_EQ(files_below(out), set);
  const auto sets_left = [&] {
    std::vector<std::string> names;
    for (const std::string& name : files_below(receiver.data() / "unfinished"))
      if (name.ends_with(".set")) names.push_back(name);
    return names;
  };
  ASSERT_EQ(sets_left().size(), 1u);
  const std::string named = "zub_cli: cannot remove the record " + (receiver.data() / "unfinished" / sets_left()[0]).string() +
                            " (Input/output error): it names nothing to take back; a later start removes it";
  const auto times_named = [&](const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(named); at != std::string::npos; at = text.find(named, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(times_named(screen), 1u) << screen;

  receiver.start(ZUB_E2E_CLI, "share requests " + token + node_word, faulty);
  ASSERT_TRUE(receiver.wait_for(receiver.exited())) << receiver.screen();
  // Each run starts in a cleared pane: what it shows is its own.
  screen = shown();
  EXPECT_EQ(times_named(screen), 1u) << screen;
  EXPECT_EQ(files_below(out), set);
  EXPECT_EQ(sets_left().size(), 1u);

  receiver.start(ZUB_E2E_CLI, "share requests " + token + node_word);
  ASSERT_TRUE(receiver.wait_for(receiver.exited())) << receiver.screen();
  EXPECT_EQ(times_named(shown()), 0u);
  EXPECT_EQ(files_below(out), set);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(file_text(out / ("f" + std::to_string(i) + ".txt")), "file " + std::to_string(i) + "\n");
  EXPECT_EQ(sets_left(), std::vector<std::string>{});
}

// The names in `dir` that begin with a dot: files under a temporary name.
std::vector<std::string> hidden_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().filename().string().starts_with('.')) names.push_back(entry.path().filename().string());
  return names;
}

// A `get` interrupted, terminated or killed while the second chunk of the share is being put into
// the download cache (zub_cli_holds holds it once the chunk's file is created): the chunk's
// temporary file goes with the run, or after a kill with the next one, like any file that arrives.
TEST(ShareE2E, AGetCutShortWhileAChunkIsCachedLeavesNoTemporaryFile) {
  REQUIRE_TMUX();
  SharePair pair;
  auto& [node, sender, receiver, node_word, work] = pair;
  work.write("vault/big.bin", std::string(700000, 'b'));  // three chunks
  work.write("vault/small.txt", "small\n");
  std::string token;
  ASSERT_NO_FATAL_FAILURE(share_vault_and_grant(pair, token));
  const auto get_args = [&](const std::string& out) {
    return "get zub-invite:" + token + " --out " + shell_quote((work / out).string()) + node_word;
  };
  std::string screen;
  const std::filesystem::path chunks = receiver.data() / "share_downloads" / token / "chunks";

  for (int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    std::filesystem::remove_all(chunks);  // every run caches the chunks anew
    const std::string out = "in-" + std::to_string(signal_number);
    const std::string until = signal_number == SIGKILL ? "never" : "cleanup-done";
    const pid_t pid = start_held_get(receiver, get_args(out), work / ("ready-" + std::to_string(signal_number)),
                                     "arriving-created", "2:" + until);
    ASSERT_GT(pid, 0) << receiver.screen();
    ASSERT_EQ(hidden_in(chunks).size(), 1u) << "held while a chunk is cached";
    ::kill(pid, signal_number);
    ASSERT_TRUE(receiver.wait_for(receiver.exited())) << receiver.screen();
    screen = receiver.screen();
    receiver.expect_sane_terminal();
    EXPECT_EQ(files_below(work / out), std::vector<std::string>{});
    if (signal_number != SIGKILL) {
      EXPECT_NE(screen.find(receiver.exited(130)), std::string::npos) << screen;
      EXPECT_EQ(screen.find("zub_cli_holds:"), std::string::npos) << screen;
    } else {
      EXPECT_EQ(hidden_in(chunks).size(), 1u) << "a kill leaves it to the next run";
      receiver.start(ZUB_E2E_CLI, "share requests " + token + node_word);
      ASSERT_TRUE(receiver.wait_for(receiver.exited())) << receiver.screen();
    }
    EXPECT_EQ(hidden_in(chunks), std::vector<std::string>{});
    EXPECT_EQ(files_below(chunks).size(), 1u) << "the chunk cached whole stays";
  }
  screen = run_with_password(receiver, get_args("whole"), "receiver-secret-pw");
  ASSERT_NE(screen.find(receiver.exited(0)), std::string::npos) << screen;
  EXPECT_EQ(files_below(work / "whole"), (std::vector<std::string>{"big.bin", "small.txt"}));
}

// A `share create` interrupted, terminated or killed right after the second chunk of its share
// is written (zub_cli_holds holds it there): nothing of the share stays in the data folder (no
// folder of chunks, no temporary file, no state, no record), by the interrupted run itself or,
// after a kill, by the next run, whatever its command.
TEST(ShareE2E, ACreateCutShortWhileItsChunksAreWrittenLeavesNothing) {
  REQUIRE_TMUX();
  FakeSubspace node;
  Pane sender;
  make_share_profile(sender, 0x61, "sender-secret-pw");
  const std::string node_word = " --node " + shell_quote(node.base_url());
  TempDir work;
  work.write("vault/big.bin", std::string(700000, 'b'));  // three chunks
  const std::filesystem::path chunks = sender.data() / "share_chunks";
  const auto entries = [](const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      names.push_back(entry.path().filename());
    return names;
  };

  for (int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    const std::string until = signal_number == SIGKILL ? "never" : "cleanup-done";
    const std::filesystem::path ready = work / ("ready-" + std::to_string(signal_number));
    std::filesystem::create_directories(ready);
    sender.start(ZUB_CLI_HOLDS,
                 "share create --vault " + shell_quote((work / "vault").string()) + node_word,
                 "ZUB_TEST_HOLD=" + shell_quote("share-chunk-written@2:" + until) +
                     " ZUB_TEST_HOLD_READY=" + shell_quote(ready.string()) + " ");
    ASSERT_TRUE(sender.waits_for_key_at("CLI profile password:")) << sender.screen();
    sender.literal("sender-secret-pw");
    sender.keys("Enter");
    const pid_t pid = held_pid(ready / "share-chunk-written");
    ASSERT_GT(pid, 0) << sender.screen();
    ::kill(pid, signal_number);
    ASSERT_TRUE(sender.wait_for(sender.exited())) << sender.screen();
    const std::string screen = sender.screen();
    sender.expect_sane_terminal();
    if (signal_number != SIGKILL) {
      EXPECT_NE(screen.find(sender.exited(130)), std::string::npos) << screen;
      EXPECT_EQ(screen.find("zub_cli_holds:"), std::string::npos) << screen;
    } else {
      EXPECT_EQ(files_below(chunks).size(), 2u) << "a kill leaves the two chunks to the next run";
      sender.start(ZUB_E2E_CLI, "share requests none" + node_word);
      ASSERT_TRUE(sender.wait_for(sender.exited())) << sender.screen();
    }
    EXPECT_EQ(entries(chunks), std::vector<std::string>{});
    EXPECT_EQ(entries(sender.data() / "shares"), std::vector<std::string>{});
    EXPECT_EQ(entries(sender.data() / "unfinished"), std::vector<std::string>{});
  }
}


// The names directly in `dir`, sorted; none when it is missing.
std::vector<std::string> entries_of(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The names in `dir` that are not among `before`.
std::vector<std::string> entries_added(const std::filesystem::path& dir, const std::vector<std::string>& before) {
  std::vector<std::string> now = entries_of(dir);
  std::erase_if(now, [&](const std::string& name) { return std::ranges::find(before, name) != before.end(); });
  return now;
}

// The token a failed create's error names: the pane's rows joined (the error is wider than the
// pane) must hold `error`, a pattern whose first group is the token. Empty, and a failure, when
// they do not.
std::string token_the_error_names(const Pane& sender, const std::string& error) {
  const std::string joined = sender.tmux("capture-pane -p -J -S - -t e2e");
  std::smatch said;
  if (std::regex_search(joined, said, std::regex(error))) return said[1].str();
  ADD_FAILURE() << "no error /" << error << "/ in:\n" << joined;
  return "";
}

// The receiver fetches the share `token` into `work/{out}` once granted: every file of the vault.
void expect_fetched_whole(const Pane& receiver, const TempDir& work, const std::string& node_word,
                          const std::string& token, const std::string& out) {
  const std::string screen = run_with_password(
      receiver, "get zub-invite:" + token + " --out " + shell_quote((work / out).string()) + node_word,
      "receiver-secret-pw");
  EXPECT_NE(screen.find(receiver.exited(0)), std::string::npos) << screen;
  EXPECT_NE(screen.find(R"("status": "downloaded")"), std::string::npos) << screen;
  EXPECT_EQ(files_below(work / out), files_below(work / "vault"));
  EXPECT_EQ(file_text(work / out / "note.txt"), "kept whole\n");
}

// The sender's next run (`share requests`) names the share state a create left for `token` and
// ends the run's record; `code`, when given, is the exit code that run must have.
void expect_next_start_names_the_kept_share(const Pane& sender, const std::filesystem::path& shares,
                                            const std::string& token, const std::string& node_word,
                                            std::optional<int> code, bool taken) {
  sender.start(ZUB_E2E_CLI, "share requests " + token + node_word);
  ASSERT_TRUE(sender.wait_for(code ? sender.exited(*code) : sender.exited())) << sender.screen();
  const std::string started = sender.tmux("capture-pane -p -J -S - -t e2e");
  const std::string said = taken ? "a share create did not end after the service took the share"
                                 : "a share create did not end once its request may have reached the service, which "
                                   "may then hold the share";
  EXPECT_NE(started.find("zub_cli: " + said + ": its token and file key are kept in " +
                         (shares / (token + ".xshare")).string() +
                         "; to withdraw it from the service, run 'zub_cli share revoke " + token + "'\n"),
            std::string::npos)
      << started;
  EXPECT_EQ(entries_of(sender.data() / "unfinished"), std::vector<std::string>{});
}

// Every removal of a record in the data folder fails with EIO.
std::string records_cannot_be_removed() { return with_fault("unlink:EIO:0:*/unfinished/*.rec"); }

// A `share create` whose records in the data folder cannot be removed (every unlink of one fails):
// it printed its token and the service holds the share, so the share is the user's. The next
// start keeps its state and its chunks, and the share is granted and fetched whole.
TEST(ShareE2E, ACreateWhoseRecordsCannotBeRemovedIsKeptWhole) {
  REQUIRE_TMUX();
  SharePair pair;
  auto& [node, sender, receiver, node_word, work] = pair;
  work.write("vault/big.bin", std::string(700000, 'b'));  // three chunks
  work.write("vault/note.txt", "kept whole\n");

  std::string screen = run_with_password(
      sender, "share create --vault " + shell_quote((work / "vault").string()) + node_word, "sender-secret-pw",
      records_cannot_be_removed());
  ASSERT_NE(screen.find(sender.exited(0)), std::string::npos) << screen;
  const std::string token = first_match(screen, R"(Token:\s+([0-9a-f]{16}))");
  ASSERT_EQ(token.size(), 16u) << screen;
  ASSERT_FALSE(entries_of(sender.data() / "unfinished").empty()) << "the records stayed";

  sender.start(ZUB_E2E_CLI, "share requests " + token + node_word);
  ASSERT_TRUE(sender.wait_for(sender.exited(0))) << sender.screen();
  EXPECT_EQ(entries_of(sender.data() / "shares"), std::vector<std::string>{token + ".xshare"});
  const std::vector<std::string> folders = entries_of(sender.data() / "share_chunks");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(files_below(sender.data() / "share_chunks" / folders[0]).size(), 5u) << "four chunks and the manifest";
  EXPECT_EQ(entries_of(sender.data() / "unfinished"), std::vector<std::string>{});

  ASSERT_NO_FATAL_FAILURE(ask_and_grant(pair, token));
  expect_fetched_whole(receiver, work, node_word, token, "in");
}

// A `share create` whose state cannot take its name (the rename onto it fails with EIO) once the
// service holds the share: the state is the only way to grant it, so it stays under its temporary
// name, with the share's chunks, and the create fails saying where it is kept and that the next
// start gives it its name. The next start does, and says where; the share is granted and fetched
// whole.
TEST(ShareE2E, ACreateWhoseStateCannotTakeItsNameKeepsItForTheNextStart) {
  REQUIRE_TMUX();
  SharePair pair;
  auto& [node, sender, receiver, node_word, work] = pair;
  work.write("vault/note.txt", "kept whole\n");
  const std::filesystem::path shares = sender.data() / "shares";
  const std::string screen =
      run_with_password(sender, "share create --vault " + shell_quote((work / "vault").string()) + node_word,
                        "sender-secret-pw", with_fault("rename:EIO:0:*/shares/*.xshare"));
  EXPECT_NE(screen.find(sender.exited(1)), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Token:"), std::string::npos) << screen;
  const std::string token = token_the_error_names(
      sender, "zub_cli SHARE_ERROR: the share is made; its token and file key are kept in " + shares.string() +
                  "/\\.([0-9a-f]{16})\\.xshare\\.part, which the next start names " + shares.string() +
                  "/\\1\\.xshare: save " + shares.string() + "/\\1\\.xshare: Input/output error\n");
  ASSERT_FALSE(token.empty());
  ASSERT_TRUE(node.create_request(token).has_value()) << "the service holds the share";
  EXPECT_EQ(entries_of(shares), std::vector<std::string>{"." + token + ".xshare.part"});
  EXPECT_EQ(files_below(sender.data() / "share_chunks").size(), 2u) << "its chunk and the manifest";

  ASSERT_NO_FATAL_FAILURE(expect_next_start_names_the_kept_share(sender, shares, token, node_word, 0, true));
  EXPECT_EQ(entries_of(shares), std::vector<std::string>{token + ".xshare"});
  ASSERT_NO_FATAL_FAILURE(ask_and_grant(pair, token));
  expect_fetched_whole(receiver, work, node_word, token, "in");
}

// A `share create` whose result cannot reach the user once the service holds the share: the
// disk does not confirm the folder of its state (an input/output error at the fsync of shares/),
// or its standard output is a pipe nobody reads any more when the token is written, or a file whose
// loss only a later look at it tells (its close failing once the token was written). Either way
// the create fails, says where the share's token is kept (the state's name under shares/), and
// everything stays: the share is granted and fetched whole.
TEST(ShareE2E, ACreateWhoseResultIsLostFailsAndSaysWhereItsTokenIsKept) {
  REQUIRE_TMUX();
  SharePair pair;
  auto& [node, sender, receiver, node_word, work] = pair;
  work.write("vault/big.bin", std::string(700000, 'b'));
  work.write("vault/note.txt", "kept whole\n");
  const std::string create = "share create --vault " + shell_quote((work / "vault").string()) + node_word;
  const std::filesystem::path shares = sender.data() / "shares";
  const struct {
    std::string name, cause;
  } cases[] = {
      {"unconfirmed-folder",
       ": (" + shares.string() + "/[0-9a-f]{16}\\.xshare) is saved, but the disk did not confirm it: sync folder '" +
           shares.string() + "': Input/output error"},
      {"lost-output", ": standard output could not be written: Broken pipe"},
      {"lost-at-a-later-check", ", but this could not be shown: standard output could not be written: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = entries_of(shares);
    if (c.name == "unconfirmed-folder") {
      sender.start(ZUB_E2E_CLI, create, with_fault("fsync:EIO:0:*/shares"));
      ASSERT_TRUE(sender.wait_for("CLI profile password:")) << sender.screen();
    } else if (c.name == "lost-at-a-later-check") {
      // The first close is the create's own look at its output, the second the dispatcher's.
      const std::filesystem::path out = work / "out.txt";
      sender.start(ZUB_E2E_CLI, create + " >>" + shell_quote(out.string()), with_fault("close:EIO:2:*/out.txt"));
      ASSERT_TRUE(sender.wait_for("CLI profile password:")) << sender.screen();
    } else {
      // Standard output goes to a reader that shows what it reads until the test lets it end,
      // once the password is asked (on whichever stream): the token is written after that.
      const std::filesystem::path go = work / "reader-go";
      const std::string script =
          "trap '' PIPE; \"$0\" " + create + " | { while [ ! -e " + shell_quote(go.string()) +
          " ]; do IFS= read -r -t 0.05 -n 1 -d '' c && printf '%s' \"$c\"; done; echo; echo READER-ENDED; }; "
          "exit ${PIPESTATUS[0]}";
      sender.start("/bin/bash", "-c " + shell_quote(script) + " " + shell_quote(ZUB_E2E_CLI));
      ASSERT_TRUE(sender.wait_for("CLI profile password:")) << sender.screen();
      write_file(go, "");
      ASSERT_TRUE(sender.wait_for("READER-ENDED")) << sender.screen();
    }
    ASSERT_TRUE(sender.waits_for_key_at("CLI profile password:")) << sender.screen();
    sender.literal("sender-secret-pw");
    sender.keys("Enter");
    ASSERT_TRUE(sender.wait_for(sender.exited())) << sender.screen();
    const std::string screen = sender.screen();
    EXPECT_NE(screen.find(sender.exited(1)), std::string::npos) << screen;
    const std::string token = token_the_error_names(
        sender, "zub_cli SHARE_ERROR: the share is made; its token is kept as the name of " + shares.string() +
                    "/([0-9a-f]{16})\\.xshare" + c.cause + "\n");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(entries_added(shares, before), std::vector<std::string>{token + ".xshare"});
    ASSERT_TRUE(node.create_request(token).has_value()) << "the service holds the share";

    sender.start(ZUB_E2E_CLI, "share requests " + token + node_word);
    ASSERT_TRUE(sender.wait_for(sender.exited(0))) << sender.screen();
    EXPECT_EQ(entries_of(sender.data() / "unfinished"), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(ask_and_grant(pair, token));
    expect_fetched_whole(receiver, work, node_word, token, "in-" + c.name);
  }
}

// A `share create` whose request went out whole but whose answer says nothing of the share: the
// connection ends before any answer, or a gateway answers 503, while the service took the share.
// The service may hold it, and its state is the only way to grant it: the state stays under its
// name with the share's chunks, the error says where and how to revoke it, and the next start
// names it as after a kill. The share is then granted, and revoked by its token.
TEST(ShareE2E, ACreateWhoseAnswerIsLostKeepsItsStateAndTheNextStartNamesIt) {
  REQUIRE_TMUX();
  SharePair pair;
  auto& [node, sender, receiver, node_word, work] = pair;
  work.write("vault/note.txt", "kept whole\n");
  const std::filesystem::path shares = sender.data() / "shares";
  const struct {
    const char* name;
    FakeSubspace::Fault fault;
    std::string cause;
  } cases[] = {
      {"answer lost", FakeSubspace::Fault::create_answer_lost,
       "error sending request for url \\(" + node.base_url() + "/subspace/create\\)"},
      {"503", FakeSubspace::Fault::create_taken_but_503,
       "HTTP status server error \\(503 Service Unavailable\\) for url \\(" + node.base_url() + "/subspace/create\\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node.clear_faults();
    node.set_fault(c.fault);
    const std::vector<std::string> before = entries_of(shares);
    const std::string screen = run_with_password(
        sender, "share create --vault " + shell_quote((work / "vault").string()) + node_word, "sender-secret-pw");
    node.clear_faults();
    EXPECT_NE(screen.find(sender.exited(1)), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Token:"), std::string::npos) << screen;
    const std::string token = token_the_error_names(
        sender, "zub_cli SHARE_ERROR: the service may hold the share though no answer said so: its token and file "
                "key are kept in " + shares.string() + "/([0-9a-f]{16})\\.xshare; to withdraw it from the "
                "service, run 'zub_cli share revoke \\1': " + c.cause);
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(node.create_request(token).has_value()) << "the service took the share";
    EXPECT_EQ(entries_added(shares, before), std::vector<std::string>{token + ".xshare"});

    ASSERT_NO_FATAL_FAILURE(expect_next_start_names_the_kept_share(sender, shares, token, node_word, 0, false));
    ASSERT_NO_FATAL_FAILURE(ask_and_grant(pair, token));
    EXPECT_EQ(node.grants(token).size(), 1u);

    sender.start(ZUB_E2E_CLI, "share revoke " + token + node_word);
    ASSERT_TRUE(sender.wait_for(sender.exited(0))) << sender.screen();
    EXPECT_TRUE(node.revoked(token));
  }
}

// The flush of a record in `unfinished/` failing, each in turn (the n-th flush there, for every n
// a sound create reaches): the create fails naming the disk's error, never ends with 0 as if the
// record were there to take back or name what it stands for after a kill.
TEST(ShareE2E, ARecordTheDiskDoesNotConfirmFailsTheCreate) {
  REQUIRE_TMUX();
  FakeSubspace node;
  Pane sender;
  make_share_profile(sender, 0x61, "sender-secret-pw");
  TempDir work;
  work.write("vault/note.txt", "kept whole\n");
  const std::string create =
      "share create --vault " + shell_quote((work / "vault").string()) + " --node " + shell_quote(node.base_url());
  const std::filesystem::path log = work / "faults.log";
  int reached = 0;
  for (int n = 1; n <= 60; ++n) {
    SCOPED_TRACE("flush " + std::to_string(n));
    std::filesystem::remove(log);
    const std::string screen =
        run_with_password(sender, create, "sender-secret-pw",
                          with_fault("fsync:EIO:" + std::to_string(n) + ":*/unfinished*") +
                              "ZUB_TEST_FAULT_LOG=" + shell_quote(log.string()) + " ");
    // Past the last flush: the create is sound, and nothing failed.
    if (!std::filesystem::exists(log)) {
      EXPECT_NE(screen.find(sender.exited(0)), std::string::npos) << screen;
      break;
    }
    reached = n;
    EXPECT_NE(screen.find(sender.exited(1)), std::string::npos) << file_text(log) << screen;
    // The pane's rows joined: the error is wider than the pane.
    const std::string joined = sender.tmux("capture-pane -p -J -S - -t e2e");
    EXPECT_NE(joined.find("Input/output error"), std::string::npos) << joined;
  }
  EXPECT_GT(reached, 0) << "the create flushed no record";
}

// A `share create` killed at any point from the moment its request may go out (zub_cli_holds
// holds it there, or the service holds its answer): the share may be the service's, and its state
// is the only way to grant it. The next start keeps all of it (the folder of chunks with its
// transport manifest, the state under its name) and no record, and says where the state is: killed
// before the request went out, while the answer was on its way, once the service answered, once
// the state had its name, and once the token was written but before the run was done with it.
// It says that the request may have reached the service until the service answered that it took
// the share, and from then on that it did. Where the service holds the share, it is granted and
// fetched whole.
TEST(ShareE2E, ACreateKilledFromItsRequestOnKeepsItAndTheNextStartNamesIt) {
  REQUIRE_TMUX();
  SharePair pair;
  auto& [node, sender, receiver, node_word, work] = pair;
  work.write("vault/big.bin", std::string(700000, 'b'));
  work.write("vault/note.txt", "kept whole\n");
  const std::filesystem::path chunks = sender.data() / "share_chunks";
  const std::filesystem::path shares = sender.data() / "shares";

  const struct {
    std::string point;   // where the run is held and killed; "" while the service holds its answer
    bool service_holds;  // the service took the request
    bool fetched;        // the share is granted and fetched afterwards
    bool answered;       // the run learnt that the service took it
  } cases[] = {{"", true, true, false},
               {"share-asking@1", false, false, false},
               {"share-registered@1", true, true, true},
               {"share-state-named@1", true, true, true},
               {"share-token-shown@1", true, false, true}};
  for (const auto& c : cases) {
    const std::string point = c.point.empty() ? "share-chunk-written" : c.point.substr(0, c.point.find('@'));
    SCOPED_TRACE(c.point.empty() ? "answer on its way" : c.point);
    const std::filesystem::path ready = work / ("ready-" + (c.point.empty() ? "answer" : point));
    std::filesystem::create_directories(ready);
    if (c.point.empty()) node.hold_create_answers();
    // Held once its last chunk is written, and let go at once, when the answer is held.
    const std::string hold = c.point.empty() ? "share-chunk-written@4:go" : c.point + ":never";
    sender.start(ZUB_CLI_HOLDS, "share create --vault " + shell_quote((work / "vault").string()) + node_word,
                 "ZUB_TEST_HOLD=" + shell_quote(hold) + " ZUB_TEST_HOLD_READY=" + shell_quote(ready.string()) + " ");
    ASSERT_TRUE(sender.waits_for_key_at("CLI profile password:")) << sender.screen();
    sender.literal("sender-secret-pw");
    sender.keys("Enter");
    const pid_t pid = held_pid(ready / point);
    ASSERT_GT(pid, 0) << sender.screen();
    if (c.point.empty()) {
      write_file(ready / "go", "");
      const auto end = std::chrono::steady_clock::now() + kHangLimit;
      while (node.creates_held() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
      ASSERT_EQ(node.creates_held(), 1u) << sender.screen();
    }
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(sender.wait_for(sender.exited())) << sender.screen();
    node.let_creates_answer();
    const std::vector<std::string> folders = entries_of(chunks);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(files_below(chunks).size(), 5u) << "four chunks and the manifest, left to the next start";
    const auto transport = nlohmann::json::parse(file_text(chunks / folders[0] / "share_transport.json"));
    const std::string token = transport.value("token", "");
    ASSERT_EQ(node.create_request(token).has_value(), c.service_holds);

    ASSERT_NO_FATAL_FAILURE(
        expect_next_start_names_the_kept_share(sender, shares, token, node_word, std::nullopt, c.answered));
    EXPECT_EQ(entries_of(shares), std::vector<std::string>{token + ".xshare"});
    EXPECT_EQ(files_below(chunks).size(), 5u);
    if (c.fetched) {
      ASSERT_NO_FATAL_FAILURE(ask_and_grant(pair, token));
      expect_fetched_whole(receiver, work, node_word, token, "in-" + (c.point.empty() ? "answer" : point));
    }
    // The next case counts its own files alone.
    std::filesystem::remove_all(chunks);
    std::filesystem::remove_all(shares);
  }
}


// The data folder's "shares" and "share_chunks" take a create's files only as folders of the
// user's own: as a link (a chain of links to another user's folder among them), another user's
// folder or one open to all that holds another user's file, the create is refused before it asks
// for the password, naming the folder, and nothing is written there; open to all and only the user's, the
// folder is narrowed to owner-only and the create goes on. Cases that give a file or a folder to
// another user need root and are skipped without it.
TEST(ShareE2E, ACreateWritesOnlyIntoFoldersOfTheUsersOwn) {
  REQUIRE_TMUX();
  constexpr uid_t kOther = 65534;
  const bool root_user = ::geteuid() == 0;
  enum class Shape { link, chain, others, open_holding, open };
  struct Case {
    std::string name;
    Shape shape;
    bool needs_root;
  } const shapes[] = {
      {"a link of the user's own", Shape::link, false},
      {"a chain of links to another user's folder", Shape::chain, true},
      {"another user's folder", Shape::others, true},
      {"a folder open to all holding another user's file", Shape::open_holding, true},
      {"a folder open to all, only the user's", Shape::open, false},
  };
  FakeSubspace node;
  TempDir work;
  work.write("vault/note.txt", "shared with care\n");
  for (const std::string folder : {"shares", "share_chunks"}) {
    for (const Case& c : shapes) {
      if (c.needs_root && !root_user) continue;
      SCOPED_TRACE(folder + " as " + c.name);
      Pane sender;
      // One row holds the whole refusal.
      sender.tmux("resize-window -t e2e -x 400 -y 32");
      make_share_profile(sender, 0x61, "sender-secret-pw");
      const std::filesystem::path at = sender.data() / folder;
      const bool linked = c.shape == Shape::link || c.shape == Shape::chain;
      const std::filesystem::path kept = linked ? work / ("elsewhere-" + folder + std::to_string(int(c.shape))) : at;
      std::filesystem::create_directories(kept);
      const std::filesystem::path held = kept / "held.txt";
      test::write_file(held, "somebody's\n");
      if (c.shape == Shape::link) std::filesystem::create_symlink(kept, at);
      if (c.shape == Shape::chain) {
        const std::filesystem::path middle = work / ("middle-" + folder);
        std::filesystem::create_symlink(kept, middle);
        std::filesystem::create_symlink(middle, at);
      }
      if (c.shape == Shape::chain || c.shape == Shape::others) {
        ASSERT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
      }
      if (c.shape != Shape::link && c.shape != Shape::open) {
        ASSERT_EQ(::chown(held.c_str(), kOther, kOther), 0);
      }
      const mode_t mode = c.shape == Shape::open || c.shape == Shape::open_holding ? 0777 : 0755;
      ASSERT_EQ(::chmod(kept.c_str(), mode), 0);
      const std::size_t chunks_before = node.chunk_count();

      const std::string args = "share create --vault " + shell_quote((work / "vault").string()) + " --node " +
                               shell_quote(node.base_url());
      if (c.shape == Shape::open) {
        const std::string screen = run_with_password(sender, args, "sender-secret-pw");
        EXPECT_NE(screen.find(sender.exited(0)), std::string::npos) << screen;
        EXPECT_EQ(test::mode_of(at), 0700u);
        EXPECT_GT(entries_of(at).size(), 1u) << "written into";
        continue;
      }
      // Refused before the password is asked.
      sender.start(ZUB_E2E_CLI, args);
      ASSERT_TRUE(sender.wait_for(sender.exited())) << sender.screen();
      sender.expect_sane_terminal();
      const std::string screen = sender.screen();
      EXPECT_EQ(screen.find("CLI profile password:"), std::string::npos) << screen;
      EXPECT_NE(screen.find(sender.exited(1)), std::string::npos) << screen;
      const std::string said =
          c.shape == Shape::open_holding
              ? "'" + at.string() + "' is open to other users and holds another user's file '" + held.string() +
                    "', where the client keeps its own files"
              : "'" + at.string() + "' is another user's, or a link, where the client keeps its own files: it is "
                    "neither followed nor changed";
      EXPECT_NE(screen.find(said), std::string::npos) << screen;
      EXPECT_EQ(test::mode_of(kept), mode);
      EXPECT_EQ(entries_of(kept), std::vector<std::string>{"held.txt"}) << "nothing written there";
      EXPECT_EQ(node.chunk_count(), chunks_before) << "nothing sent to the service";
    }
  }
}

}  // namespace
}  // namespace zub::test
