/*
 * Turns the parser's matches for the word `guard` into the typed records of guard_args.hpp.
 * read_guard_action picks a branch by the sub-word and, for a word with its own sub-words, passes
 * that word's matches down to a helper that does the same one level lower. A helper's result is
 * wrapped in the record of its level on the way back up, while an error from any level leaves at
 * once through ZUB_TRY. The strings compared here must agree with those in guard_grammar.cpp.
 */
#include "main/args/guard_reader.hpp"

// g++ 12 with the sanitizers reports the variant alternatives built from checked results as
// "may be used uninitialized"; every path that reads them has assigned them first.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zub::cli {

namespace {

using namespace guard;

// Has three outcomes: an error, success without an action when the word stood alone, and success
// with an action. Callers unwrap just the error layer and store the optional as it is.
template <class Action>
using Read = Result<std::optional<Action>>;

// Shows the pattern the other helpers follow. The sub-word has to be tested before sub() is
// called, because sub() dereferences the nested matches, which are null when no sub-word was
// typed.
Read<InviteAction> read_invite(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "create") {
    // An omitted TTL comes back as a successful empty optional, while a number that cannot be
    // parsed is an error that ends the read.
    auto value = ZUB_TRY(s.opt_u64("ttl_secs"));
    return InviteAction(InviteCreate{std::move(value)});
  }
  if (*word == "revoke") {
    auto value = ZUB_TRY(s.text("invite_id"));
    return InviteAction(InviteRevoke{std::move(value)});
  }
  return MatchReader::unknown_sub(*word);
}

// Reads the level below `guard subnet`. Here `r` holds the matches of `subnet` itself and `s`
// those of the word after it, so arguments are fetched from `s`.
Read<SubnetAction> read_subnet(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  // opt_text cannot fail, so it needs no ZUB_TRY and can be used in place.
  if (*word == "create") return SubnetAction(SubnetCreate{s.opt_text("name")});
  if (*word == "status") return SubnetAction(SubnetStatus{});
  if (*word == "info") return SubnetAction(SubnetInfo{});
  if (*word == "members") return SubnetAction(SubnetMembers{});
  if (*word == "invite") {
    // For `guard subnet invite` with nothing after it, read_invite succeeds with no action, and
    // the result is an InviteArgs whose action is absent rather than an error.
    auto value = ZUB_TRY(read_invite(s));
    return SubnetAction(InviteArgs{std::move(value)});
  }
  if (*word == "dashboard") return SubnetAction(SubnetDashboard{});
  if (*word == "rewards") return SubnetAction(SubnetRewards{});
  return MatchReader::unknown_sub(*word);
}

// Both setters read a required positional, so a missing name or avatar is an error, not an empty
// string.
Read<GuardProfileAction> read_profile(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "show") return GuardProfileAction(ProfileShow{});
  if (*word == "set-name") {
    auto value = ZUB_TRY(s.text("name"));
    return GuardProfileAction(ProfileSetName{std::move(value)});
  }
  if (*word == "set-avatar") {
    auto value = ZUB_TRY(s.text("avatar"));
    return GuardProfileAction(ProfileSetAvatar{std::move(value)});
  }
  return MatchReader::unknown_sub(*word);
}

Read<GuardMembersAction> read_members(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "list") return GuardMembersAction(MembersList{});
  if (*word == "add") {
    // Each value goes into a local first, so that a failed read returns before the record is
    // built.
    std::string qip = ZUB_TRY(s.text("qip"));
    // Read as required although the user may omit it: the grammar's default puts `member` in the
    // matches.
    std::string role = ZUB_TRY(s.text("role"));
    return GuardMembersAction(MembersAdd{std::move(qip), std::move(role)});
  }
  if (*word == "remove") {
    auto value = ZUB_TRY(s.text("qip"));
    return GuardMembersAction(MembersRemove{std::move(value)});
  }
  if (*word == "set-role") {
    std::string qip = ZUB_TRY(s.text("qip"));
    std::string role = ZUB_TRY(s.text("role"));
    return GuardMembersAction(MembersSetRole{std::move(qip), std::move(role)});
  }
  return MatchReader::unknown_sub(*word);
}

// The name is passed on as text; whether such a module exists is not checked at this level.
Read<GuardModulesAction> read_modules(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "list") return GuardModulesAction(ModulesList{});
  if (*word == "enable") {
    auto value = ZUB_TRY(s.text("name"));
    return GuardModulesAction(ModulesEnable{std::move(value)});
  }
  if (*word == "disable") {
    auto value = ZUB_TRY(s.text("name"));
    return GuardModulesAction(ModulesDisable{std::move(value)});
  }
  return MatchReader::unknown_sub(*word);
}

// Both changes read the same id, guard_subnet_id, but yield different record types, and the
// handler tells add from remove by that type.
Read<GuardPeersAction> read_peers(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "list") return GuardPeersAction(PeersList{});
  if (*word == "add") {
    auto value = ZUB_TRY(s.text("guard_subnet_id"));
    return GuardPeersAction(PeersAdd{std::move(value)});
  }
  if (*word == "remove") {
    auto value = ZUB_TRY(s.text("guard_subnet_id"));
    return GuardPeersAction(PeersRemove{std::move(value)});
  }
  return MatchReader::unknown_sub(*word);
}

Read<GuardMinerAction> read_miner(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "status") return GuardMinerAction(MinerStatus{});
  if (*word == "set-threads") {
    // Read as u32 to match the width of the record's field, so no narrowing takes place here.
    auto value = ZUB_TRY(s.u32("count"));
    return GuardMinerAction(MinerSetThreads{std::move(value)});
  }
  if (*word == "start") {
    // Filled field by field. If one read fails, the function returns the error and the half-filled
    // record is dropped, so the handler does not see it. miner_dir and threads may come from the
    // grammar's defaults.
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

// BackupAction has a single alternative today, but the level still follows the common pattern, so
// that a bare `backup` stays distinct from `backup export`.
Read<BackupAction> read_backup(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "export") {
    auto value = ZUB_TRY(s.text("out"));
    return BackupAction(BackupExport{std::move(value)});
  }
  return MatchReader::unknown_sub(*word);
}

}  // namespace

// An absent result means a bare `guard` and is not an error here; read_command is the caller that
// refuses it.
Result<std::optional<GuardAction>> read_guard_action(const MatchReader& r) {
  auto word = r.sub_word();
  if (!word) return std::nullopt;
  MatchReader s = r.sub();
  if (*word == "status") return GuardAction(Status{});
  if (*word == "verify") return GuardAction(Verify{});
  if (*word == "open") return GuardAction(Open{});
  if (*word == "close") return GuardAction(Close{});
  // The two words share three of their four fields, so these are read once and the record is
  // chosen afterwards.
  if (*word == "connect" || *word == "recover") {
    std::string url = ZUB_TRY(s.text("guard_url"));
    std::optional<std::string> node_url = s.opt_text("node_url");
    std::uint64_t ttl = ZUB_TRY(s.u64("ttl_secs"));
    // The fourth field depends on the word: device_hash for `connect`, old_guard_subnet_id for
    // `recover`. Moving url and node_url in both places is sound because this branch returns
    // before the second move can run.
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
    // Stays absent when omitted, so the handler can tell that from a typed number. The ttl_secs of
    // `connect` is read with u64 instead, as it has a default.
    setup.ttl_secs = ZUB_TRY(s.opt_u64("ttl_secs"));
    return GuardAction(std::move(setup));
  }
  if (*word == "reward-wallet") {
    auto value = ZUB_TRY(s.text("address"));
    return GuardAction(RewardWallet{std::move(value)});
  }
  if (*word == "subnet") {
    // `s` is already positioned on `subnet`, so read_subnet looks for the word that follows it.
    auto value = ZUB_TRY(read_subnet(s));
    return GuardAction(SubnetArgs{std::move(value)});
  }
  if (*word == "profile") {
    auto value = ZUB_TRY(read_profile(s));
    return GuardAction(GuardProfileArgs{std::move(value)});
  }
  if (*word == "members") {
    auto value = ZUB_TRY(read_members(s));
    return GuardAction(GuardMembersArgs{std::move(value)});
  }
  if (*word == "modules") {
    auto value = ZUB_TRY(read_modules(s));
    return GuardAction(GuardModulesArgs{std::move(value)});
  }
  if (*word == "peers") {
    auto value = ZUB_TRY(read_peers(s));
    return GuardAction(GuardPeersArgs{std::move(value)});
  }
  if (*word == "miner") {
    auto value = ZUB_TRY(read_miner(s));
    return GuardAction(GuardMinerArgs{std::move(value)});
  }
  if (*word == "mining") {
    // The area words share one reader, defined in parse_cli_args.cpp, which accepts nothing or
    // `status`. The record around the result keeps the three words apart.
    auto value = ZUB_TRY(read_area_args(s));
    return GuardAction(Mining{std::move(value)});
  }
  if (*word == "storage") {
    auto value = ZUB_TRY(read_area_args(s));
    return GuardAction(Storage{std::move(value)});
  }
  if (*word == "witness") {
    auto value = ZUB_TRY(read_area_args(s));
    return GuardAction(Witness{std::move(value)});
  }
  if (*word == "backup") {
    auto value = ZUB_TRY(read_backup(s));
    return GuardAction(BackupArgs{std::move(value)});
  }
  // Reached when the grammar accepts a word that has no branch above.
  return MatchReader::unknown_sub(*word);
}

}  // namespace zub::cli
