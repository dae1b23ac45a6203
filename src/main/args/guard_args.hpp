/*
 * Plain records that carry one parsed `guard` command from the reader to its handler, shaped as a
 * tree that mirrors the words typed. A level with sub-words pairs a variant of its possible
 * actions with a record that holds that variant as an optional, and GuardAction joins the levels
 * at the top. For `guard subnet invite revoke`, GuardArgs holds SubnetArgs, which holds
 * InviteArgs, which holds InviteRevoke. The records have no behaviour of their own:
 * read_guard_action fills them, and defaults come from the grammar.
 */
#pragma once
// The parsed `guard` command handed to the guard command handler. Every level's `action` is
// optional: a word standing alone leaves it absent, and the handler decides what that means.
// Values have passed only the parse (presence and type); the handler judges them further.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "main/args/area_args.hpp"

namespace zub::cli::guard {

struct Status {};
struct Verify {};
struct Open {};
struct Close {};
struct Connect {
  std::string guard_url;
  std::optional<std::string> node_url;
  std::optional<std::string> device_hash;
  // The zero is just an initial value: the reader fills this field from an option that the grammar
  // defaults to 28800.
  std::uint64_t ttl_secs = 0;
};
struct Recover {
  std::string guard_url;
  std::optional<std::string> node_url;
  std::optional<std::string> old_guard_subnet_id;
  std::uint64_t ttl_secs = 0;
};
struct Disconnect {};
struct VpsSetup {
  std::string node_url;
  std::string reward_address;
  std::uint64_t storage_gb = 0;
  // Absent when the user gave no TTL, because the grammar sets no default here, unlike for Connect
  // and Recover.
  std::optional<std::uint64_t> ttl_secs;
};
struct RewardWallet {
  std::string address;
};

// guard subnet invite ...
struct InviteCreate {
  std::optional<std::uint64_t> ttl_secs;
};
struct InviteRevoke {
  std::string invite_id;
};
using InviteAction = std::variant<InviteCreate, InviteRevoke>;
struct InviteArgs {
  std::optional<InviteAction> action;
};

// guard subnet ...
struct SubnetCreate {
  std::optional<std::string> name;
};
struct SubnetStatus {};
struct SubnetInfo {};
struct SubnetMembers {};
struct SubnetDashboard {};
struct SubnetRewards {};
using SubnetAction = std::variant<SubnetCreate, SubnetStatus, SubnetInfo, SubnetMembers,
                                  InviteArgs, SubnetDashboard, SubnetRewards>;
struct SubnetArgs {
  std::optional<SubnetAction> action;
};

// guard profile ...
struct ProfileShow {};
struct ProfileSetName {
  std::string name;
};
struct ProfileSetAvatar {
  std::string avatar;
};
using GuardProfileAction = std::variant<ProfileShow, ProfileSetName, ProfileSetAvatar>;
struct GuardProfileArgs {
  std::optional<GuardProfileAction> action;
};

// guard members ...
struct MembersList {};
struct MembersAdd {
  std::string qip;
  // Holds `member` when the option is left out, since the grammar fills that in.
  std::string role;
};
struct MembersRemove {
  std::string qip;
};
struct MembersSetRole {
  std::string qip;
  std::string role;
};
using GuardMembersAction = std::variant<MembersList, MembersAdd, MembersRemove, MembersSetRole>;
struct GuardMembersArgs {
  std::optional<GuardMembersAction> action;
};

// guard modules ...
struct ModulesList {};
struct ModulesEnable {
  std::string name;
};
struct ModulesDisable {
  std::string name;
};
using GuardModulesAction = std::variant<ModulesList, ModulesEnable, ModulesDisable>;
struct GuardModulesArgs {
  std::optional<GuardModulesAction> action;
};

// guard peers ...
struct PeersList {};
struct PeersAdd {
  std::string guard_subnet_id;
};
struct PeersRemove {
  std::string guard_subnet_id;
};
using GuardPeersAction = std::variant<PeersList, PeersAdd, PeersRemove>;
struct GuardPeersArgs {
  std::optional<GuardPeersAction> action;
};

// guard miner ...
struct MinerStatus {};
struct MinerSetThreads {
  std::uint32_t count = 0;
};
struct MinerStart {
  std::string miner_dir;
  std::string node_url;
  std::string reward_qip;
  // Becomes 1 when the option is left out, by the grammar's default.
  std::uint32_t threads = 0;
};
struct MinerStop {};
using GuardMinerAction = std::variant<MinerStatus, MinerSetThreads, MinerStart, MinerStop>;
struct GuardMinerArgs {
  std::optional<GuardMinerAction> action;
};

// guard backup ...
struct BackupExport {
  std::string out;
};
using BackupAction = std::variant<BackupExport>;
struct BackupArgs {
  std::optional<BackupAction> action;
};

// guard mining | storage | witness [status]
struct Mining {
  // Mining, Storage and Witness wrap the same AreaArgs in separate types, so GuardAction can tell
  // by type which word was typed.
  AreaArgs args;
};
struct Storage {
  AreaArgs args;
};
struct Witness {
  AreaArgs args;
};

using GuardAction =
    std::variant<Status, Verify, Open, Close, Connect, Recover, Disconnect, VpsSetup, RewardWallet,
                 SubnetArgs, GuardProfileArgs, GuardMembersArgs, GuardModulesArgs, GuardPeersArgs,
                 GuardMinerArgs, Mining, Storage, Witness, BackupArgs>;

}  // namespace zub::cli::guard

namespace zub::cli {

// read_command refuses a bare `guard` before it builds this record, so an absent action does not
// arrive by that path.
struct GuardArgs {
  std::optional<guard::GuardAction> action;
};

}  // namespace zub::cli
