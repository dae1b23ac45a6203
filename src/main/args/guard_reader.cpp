#include "main/args/guard_reader.hpp"

namespace zub::cli {

namespace {

using namespace guard;

template <class Action>
using Read = Result<std::optional<Action>>;

Read<InviteAction> read_invite(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "create") return InviteAction(InviteCreate{ZUB_TRY(s.opt_u64("ttl_secs"))});
  if (*word == "revoke") return InviteAction(InviteRevoke{ZUB_TRY(s.text("invite_id"))});
  return MatchReader::unknown_sub(*word);
}

Read<SubnetAction> read_subnet(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "create") return SubnetAction(SubnetCreate{s.opt_text("name")});
  if (*word == "status") return SubnetAction(SubnetStatus{});
  if (*word == "info") return SubnetAction(SubnetInfo{});
  if (*word == "members") return SubnetAction(SubnetMembers{});
  if (*word == "invite") return SubnetAction(InviteArgs{ZUB_TRY(read_invite(s))});
  if (*word == "dashboard") return SubnetAction(SubnetDashboard{});
  if (*word == "rewards") return SubnetAction(SubnetRewards{});
  return MatchReader::unknown_sub(*word);
}

Read<GuardProfileAction> read_profile(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "show") return GuardProfileAction(ProfileShow{});
  if (*word == "set-name") return GuardProfileAction(ProfileSetName{ZUB_TRY(s.text("name"))});
  if (*word == "set-avatar")
    return GuardProfileAction(ProfileSetAvatar{ZUB_TRY(s.text("avatar"))});
  return MatchReader::unknown_sub(*word);
}

Read<GuardMembersAction> read_members(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "list") return GuardMembersAction(MembersList{});
  if (*word == "add") {
    std::string qip = ZUB_TRY(s.text("qip"));
    return GuardMembersAction(MembersAdd{std::move(qip), ZUB_TRY(s.text("role"))});
  }
  if (*word == "remove") return GuardMembersAction(MembersRemove{ZUB_TRY(s.text("qip"))});
  if (*word == "set-role") {
    std::string qip = ZUB_TRY(s.text("qip"));
    return GuardMembersAction(MembersSetRole{std::move(qip), ZUB_TRY(s.text("role"))});
  }
  return MatchReader::unknown_sub(*word);
}

Read<GuardModulesAction> read_modules(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "list") return GuardModulesAction(ModulesList{});
  if (*word == "enable") return GuardModulesAction(ModulesEnable{ZUB_TRY(s.text("name"))});
  if (*word == "disable") return GuardModulesAction(ModulesDisable{ZUB_TRY(s.text("name"))});
  return MatchReader::unknown_sub(*word);
}

Read<GuardPeersAction> read_peers(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "list") return GuardPeersAction(PeersList{});
  if (*word == "add") return GuardPeersAction(PeersAdd{ZUB_TRY(s.text("guard_subnet_id"))});
  if (*word == "remove")
    return GuardPeersAction(PeersRemove{ZUB_TRY(s.text("guard_subnet_id"))});
  return MatchReader::unknown_sub(*word);
}

Read<GuardMinerAction> read_miner(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "status") return GuardMinerAction(MinerStatus{});
  if (*word == "set-threads") return GuardMinerAction(MinerSetThreads{ZUB_TRY(s.u32("count"))});
  if (*word == "start") {
    MinerStart start;
    start.miner_dir = ZUB_TRY(s.text("miner_dir"));
    start.node_url = ZUB_TRY(s.text("node_url"));
    start.reward_qip = ZUB_TRY(s.text("reward_qip"));
    start.threads = ZUB_TRY(s.u32("threads"));
    return GuardMinerAction(std::move(start));
  }
  if (*word == "stop") return GuardMinerAction(MinerStop{});
  return MatchReader::unknown_sub(*word);
}

Read<BackupAction> read_backup(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "export") return BackupAction(BackupExport{ZUB_TRY(s.text("out"))});
  return MatchReader::unknown_sub(*word);
}

}  // namespace

Result<std::optional<GuardAction>> read_guard_action(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "status") return GuardAction(Status{});
  if (*word == "verify") return GuardAction(Verify{});
  if (*word == "open") return GuardAction(Open{});
  if (*word == "close") return GuardAction(Close{});
  if (*word == "connect" || *word == "recover") {
    std::string url = ZUB_TRY(s.text("guard_url"));
    std::optional<std::string> node_url = s.opt_text("node_url");
    std::uint64_t ttl = ZUB_TRY(s.u64("ttl_secs"));
    if (*word == "connect")
      return GuardAction(Connect{std::move(url), std::move(node_url), s.opt_text("device_hash"),
                                 ttl});
    return GuardAction(
        Recover{std::move(url), std::move(node_url), s.opt_text("old_guard_subnet_id"), ttl});
  }
  if (*word == "disconnect") return GuardAction(Disconnect{});
  if (*word == "vps-setup") {
    VpsSetup setup;
    setup.node_url = ZUB_TRY(s.text("node_url"));
    setup.reward_address = ZUB_TRY(s.text("reward_address"));
    setup.storage_gb = ZUB_TRY(s.u64("storage_gb"));
    setup.ttl_secs = ZUB_TRY(s.opt_u64("ttl_secs"));
    return GuardAction(std::move(setup));
  }
  if (*word == "reward-wallet") return GuardAction(RewardWallet{ZUB_TRY(s.text("address"))});
  if (*word == "subnet") return GuardAction(SubnetArgs{ZUB_TRY(read_subnet(s))});
  if (*word == "profile") return GuardAction(GuardProfileArgs{ZUB_TRY(read_profile(s))});
  if (*word == "members") return GuardAction(GuardMembersArgs{ZUB_TRY(read_members(s))});
  if (*word == "modules") return GuardAction(GuardModulesArgs{ZUB_TRY(read_modules(s))});
  if (*word == "peers") return GuardAction(GuardPeersArgs{ZUB_TRY(read_peers(s))});
  if (*word == "miner") return GuardAction(GuardMinerArgs{ZUB_TRY(read_miner(s))});
  if (*word == "mining") return GuardAction(Mining{ZUB_TRY(read_area_args(s))});
  if (*word == "storage") return GuardAction(Storage{ZUB_TRY(read_area_args(s))});
  if (*word == "witness") return GuardAction(Witness{ZUB_TRY(read_area_args(s))});
  if (*word == "backup") return GuardAction(BackupArgs{ZUB_TRY(read_backup(s))});
  return MatchReader::unknown_sub(*word);
}

}  // namespace zub::cli
