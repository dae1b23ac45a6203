// `guard`: the parsed words mapped to the guard client's operations, and the result printed as
// pretty JSON (--json) or as the text summary.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "app/console.hpp"
#include "guard_client/backup.hpp"
#include "guard_client/operations.hpp"
#include "guard_client/summary.hpp"
#include "json/writer.hpp"
#include "main/errors.hpp"
#include "main/family_handlers.hpp"
#include "app/prompt.hpp"
#include "secure_http/policy.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"
#include "wallet/screens/prompts.hpp"

namespace zub::cli {

namespace guard_command_detail {

namespace gc = zub::guard_client;
using Json = nlohmann::json;
using JsonResult = Result<nlohmann::json>;

// The hidden console line the connect and recover signatures ask for.
Result<SecretBytes> read_profile_password(std::string_view prompt) {
  // The check for a person comes before the question is written, and a question that can't be
  // written returns its error here, so the line is not read for a prompt that never went out. The
  // prompt goes along with the answer into command_answer.
  app::require_person_for_prompt(prompt);
  ZUB_TRY(app::write_question(prompt));
  return app::command_answer(prompt, wallet::screens::read_secret_line());
}

// Inherits from every lambda it is given and brings their call operators into one overload set, so
// std::visit picks the handler by the type of the alternative held.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Lets the types be deduced from the braces: a lambda's type has no name that could be written as
// a template argument.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Both take only a path, so they serve the operations that carry no arguments; an operation with
// arguments has its own function in the guard client.
JsonResult get(std::string_view path) { return gc::guard_service("GET", path); }
JsonResult post_empty(std::string_view path) { return gc::guard_service("POST", path); }

// With no subcommand this gives the same answer as `subnet info`. That keeps the bare form a plain
// look, which is why acting_words has no words for it.
JsonResult run_subnet(const guard::SubnetArgs& args) {
  if (!args.action) return get("/guard/subnet/info");
  // std::visit wants a handler for each alternative and one return type from all of them. There is
  // no catch-all here, so a subnet action added to the variant without its own lambda stops the
  // build instead of being ignored.
  return std::visit(
      Overloaded{
          [](const guard::SubnetCreate& a) { return gc::guard_subnet_create(a.name); },
          [](const guard::SubnetStatus&) { return get("/guard/subnet/status"); },
          [](const guard::SubnetInfo&) { return get("/guard/subnet/info"); },
          [](const guard::SubnetMembers&) { return get("/guard/subnet/members"); },
          [](const guard::InviteArgs& invite) -> JsonResult {
            // Unlike the other bare forms, `subnet invite` alone acts: it creates an invite, with
            // no lifetime given. acting_words has a matching case, and the two must change
            // together.
            if (!invite.action) return gc::guard_invite_create(std::nullopt);
            return std::visit(
                Overloaded{
                    [](const guard::InviteCreate& c) { return gc::guard_invite_create(c.ttl_secs); },
                    [](const guard::InviteRevoke& r) { return gc::guard_invite_revoke(r.invite_id); },
                },
                *invite.action);
          },
          [](const guard::SubnetDashboard&) { return get("/guard/subnet/dashboard"); },
          [](const guard::SubnetRewards&) { return get("/guard/subnet/rewards"); },
      },
      *args.action);
}

// The bare form and `show` read the same path; only the two setters change anything, and those are
// the two that acting_words names.
JsonResult run_profile(const guard::GuardProfileArgs& args) {
  if (!args.action) return get("/guard/profile");
  return std::visit(
      Overloaded{
          [](const guard::ProfileShow&) { return get("/guard/profile"); },
          [](const guard::ProfileSetName& a) { return gc::guard_profile_set_name(a.name); },
          [](const guard::ProfileSetAvatar& a) { return gc::guard_profile_set_avatar(a.avatar); },
      },
      *args.action);
}

// Without a subcommand the members are listed. The change calls get the qip and role just as
// parsed, with no check made here.
JsonResult run_members(const guard::GuardMembersArgs& args) {
  if (!args.action) return get("/guard/members");
  return std::visit(
      Overloaded{
          [](const guard::MembersList&) { return get("/guard/members"); },
          [](const guard::MembersAdd& a) { return gc::guard_members_add(a.qip, a.role); },
          [](const guard::MembersRemove& a) { return gc::guard_members_remove(a.qip); },
          [](const guard::MembersSetRole& a) { return gc::guard_members_set_role(a.qip, a.role); },
      },
      *args.action);
}

// Enabling and disabling share one client call and differ only in its last argument, true for
// enable and false for disable.
JsonResult run_modules(const guard::GuardModulesArgs& args) {
  if (!args.action) return get("/guard/modules");
  return std::visit(
      Overloaded{
          [](const guard::ModulesList&) { return get("/guard/modules"); },
          [](const guard::ModulesEnable& a) { return gc::guard_modules_switch(a.name, true); },
          [](const guard::ModulesDisable& a) { return gc::guard_modules_switch(a.name, false); },
      },
      *args.action);
}

// Adding and removing both name the peer by its guard subnet id; the bare form lists, like `peers`
// with its list subcommand.
JsonResult run_peers(const guard::GuardPeersArgs& args) {
  if (!args.action) return get("/guard/peers");
  return std::visit(
      Overloaded{
          [](const guard::PeersList&) { return get("/guard/peers"); },
          [](const guard::PeersAdd& a) { return gc::guard_peers_add(a.guard_subnet_id); },
          [](const guard::PeersRemove& a) { return gc::guard_peers_remove(a.guard_subnet_id); },
      },
      *args.action);
}

// The bare form asks for the status and never starts the miner. Stop needs nothing but its path,
// so it goes through post_empty, while start hands over four parsed values.
JsonResult run_miner(const guard::GuardMinerArgs& args) {
  if (!args.action) return get("/guard/miner/status");
  return std::visit(
      Overloaded{
          [](const guard::MinerStatus&) { return get("/guard/miner/status"); },
          [](const guard::MinerSetThreads& a) { return gc::guard_miner_set_threads(a.count); },
          [](const guard::MinerStart& a) {
            return gc::guard_miner_start(a.miner_dir, a.node_url, a.reward_qip, a.threads);
          },
          [](const guard::MinerStop&) { return post_empty("/guard/miner/stop"); },
      },
      *args.action);
}

// The bare form saves too, under the client's default file name; an export subcommand replaces
// that name with its own. std::get throws std::bad_variant_access if the action holds anything but
// BackupExport, so a second backup action needs a real visit here and in acting_words.
JsonResult run_backup(const guard::BackupArgs& args) {
  std::string out(gc::kDefaultBackupFile);
  if (args.action) out = std::get<guard::BackupExport>(*args.action).out;
  return gc::guard_export_subnet_backup(out);
}

// Fills one options record for both connect and recover. The fourth argument means a different
// thing in each: the device hash for connect, the old guard subnet id for recover, with the
// recover flag telling them apart. It has the same type as node_url beside it, so swapping the two
// would still compile.
gc::ConnectOptions connect_options(bool recover, const std::string& guard_url,
                                   const std::optional<std::string>& node_url,
                                   const std::optional<std::string>& fifth, std::uint64_t ttl) {
  gc::ConnectOptions options;
  options.recover = recover;
  options.guard_url = guard_url;
  options.node_url = node_url;
  options.fifth = fifth;
  options.ttl_secs = ttl;
  return options;
}

// Maps one parsed action to one client call and returns its document or error without printing the
// result. Open and Close make no call at all and fail with a fixed refusal. Connect and Recover
// alone get the password reader, which the client may call for the hidden line.
JsonResult run_action(const guard::GuardAction& action) {
  const gc::PasswordReader reader = read_profile_password;
  return std::visit(
      Overloaded{
          [](const guard::Status&) { return gc::guard_status(); },
          [](const guard::Verify&) { return gc::guard_verify(); },
          [](const guard::Open&) -> JsonResult { return fail("{}", gc::kOpenRefused); },
          [](const guard::Close&) -> JsonResult { return fail("{}", gc::kCloseRefused); },
          [&](const guard::Connect& a) {
            return gc::guard_connect(
                connect_options(false, a.guard_url, a.node_url, a.device_hash, a.ttl_secs), reader);
          },
          [&](const guard::Recover& a) {
            return gc::guard_connect(connect_options(true, a.guard_url, a.node_url,
                                                     a.old_guard_subnet_id, a.ttl_secs),
                                     reader);
          },
          [](const guard::Disconnect&) { return gc::guard_disconnect(); },
          [](const guard::VpsSetup& a) {
            return gc::guard_vps_setup(a.node_url, a.reward_address, a.storage_gb, a.ttl_secs);
          },
          [](const guard::RewardWallet& a) { return gc::guard_reward_wallet(a.address); },
          [](const guard::SubnetArgs& a) { return run_subnet(a); },
          [](const guard::GuardProfileArgs& a) { return run_profile(a); },
          [](const guard::GuardMembersArgs& a) { return run_members(a); },
          [](const guard::GuardModulesArgs& a) { return run_modules(a); },
          [](const guard::GuardPeersArgs& a) { return run_peers(a); },
          [](const guard::GuardMinerArgs& a) { return run_miner(a); },
          [](const guard::Mining&) { return get("/guard/mining/status"); },
          [](const guard::Storage&) { return get("/guard/storage/status"); },
          [](const guard::Witness&) { return get("/guard/witness/status"); },
          [](const guard::BackupArgs& a) { return run_backup(a); },
      },
      action);
}

// The words of an action that changes something on the guard service or saves a file, as typed
// (a password in a URL masked); none for a look, a check or a refusal. What such an action did
// stands when its report is lost, and is named by them.
std::optional<std::string> acting_words(const guard::GuardAction& action) {
  using Words = std::optional<std::string>;
  // Puts the family's word before the inner words and passes an absent value through, so a look
  // stays without words. For example, "modules" with "enable x" gives "modules enable x", while
  // "modules" with nothing gives nothing.
  const auto with = [](std::string_view head, const Words& rest) -> Words {
    if (!rest) return std::nullopt;
    return std::string(head) + " " + *rest;
  };
  // Treats a missing subcommand as a look. This holds for the families that use it, whose bare
  // forms only read; `backup` acts when bare and therefore does not go through here.
  const auto inner = [](const auto& args, const auto& pick) -> Words {
    if (!args.action) return std::nullopt;
    return std::visit(pick, *args.action);
  };
  // A generic handler loses overload resolution to a lambda that names the exact type, so it takes
  // only what the others leave. The price is silence: a new action that changes something compiles
  // without a case here and is then treated as a look.
  const auto none = [](const auto&) -> Words { return std::nullopt; };
  // The cases must agree with what run_action does for the same action, including its bare forms.
  return std::visit(
      Overloaded{
          [](const guard::Connect& a) -> Words { return "connect " + secure_http::masked_url(a.guard_url); },
          [](const guard::Recover& a) -> Words { return "recover " + secure_http::masked_url(a.guard_url); },
          [](const guard::Disconnect&) -> Words { return "disconnect"; },
          [](const guard::VpsSetup& a) -> Words { return "vps-setup " + secure_http::masked_url(a.node_url); },
          [](const guard::RewardWallet& a) -> Words { return "reward-wallet " + a.address; },
          [&](const guard::SubnetArgs& a) -> Words {
            return with("subnet", inner(a, Overloaded{
                [](const guard::SubnetCreate&) -> Words { return "create"; },
                [](const guard::InviteArgs& i) -> Words {
                  // A bare invite has already created one in run_subnet, so it needs words
                  // although no subcommand was typed.
                  if (!i.action) return "invite";
                  return std::visit(Overloaded{
                      [](const guard::InviteCreate&) -> Words { return "invite create"; },
                      [](const guard::InviteRevoke& r) -> Words { return "invite revoke " + r.invite_id; },
                  }, *i.action);
                },
                none}));
          },
          [&](const guard::GuardProfileArgs& a) -> Words {
            return with("profile", inner(a, Overloaded{
                [](const guard::ProfileSetName& p) -> Words { return "set-name " + p.name; },
                [](const guard::ProfileSetAvatar& p) -> Words { return "set-avatar " + p.avatar; },
                none}));
          },
          [&](const guard::GuardMembersArgs& a) -> Words {
            return with("members", inner(a, Overloaded{
                [](const guard::MembersAdd& m) -> Words { return "add " + m.qip + " " + m.role; },
                [](const guard::MembersRemove& m) -> Words { return "remove " + m.qip; },
                [](const guard::MembersSetRole& m) -> Words { return "set-role " + m.qip + " " + m.role; },
                none}));
          },
          [&](const guard::GuardModulesArgs& a) -> Words {
            return with("modules", inner(a, Overloaded{
                [](const guard::ModulesEnable& m) -> Words { return "enable " + m.name; },
                [](const guard::ModulesDisable& m) -> Words { return "disable " + m.name; },
                none}));
          },
          [&](const guard::GuardPeersArgs& a) -> Words {
            return with("peers", inner(a, Overloaded{
                [](const guard::PeersAdd& p) -> Words { return "add " + p.guard_subnet_id; },
                [](const guard::PeersRemove& p) -> Words { return "remove " + p.guard_subnet_id; },
                none}));
          },
          [&](const guard::GuardMinerArgs& a) -> Words {
            // With a count of 4, the inner words are "set-threads 4", `with` makes them "miner
            // set-threads 4", and guard_command puts "zub_cli guard " in front. The miner's status
            // falls to the catch-all and gets no words.
            return with("miner", inner(a, Overloaded{
                [](const guard::MinerSetThreads& m) -> Words { return "set-threads " + std::to_string(m.count); },
                [](const guard::MinerStart&) -> Words { return "start"; },
                [](const guard::MinerStop&) -> Words { return "stop"; },
                none}));
          },
          [](const guard::BackupArgs& a) -> Words {
            // The bare form has saved a file as well, so it returns words instead of nothing.
            if (!a.action) return "backup";
            return "backup export " + std::get<guard::BackupExport>(*a.action).out;
          },
          none,
      },
      action);
}

// Each language needs exactly one {} for the command. The text is formatted through fmt::runtime,
// so a wrong placeholder is not caught by the build but throws at run time, after the action has
// been carried out.
constexpr secure_fs::UiText kTaken{"the guard service took {}, and 'zub_cli guard status' shows its state",
                                   "сервис guard выполнил {}, и 'zub_cli guard status' показывает его состояние"};

}  // namespace guard_command_detail

// Runs the action first, then records what stands, then prints. An error of the action is returned
// to the caller for its report, while a missing subcommand ends the process here with the usage
// code 2.
Status guard_command(const CliCommand& command, bool json) {
  namespace detail = guard_command_detail;
  // get_if gives null when the command holds another family's arguments, and the test below checks
  // that before looking at the action. fail_with_code does not return, so both can be dereferenced
  // afterwards.
  const GuardArgs* args = std::get_if<GuardArgs>(&command.args);
  if (!args || !args->action)
    fail_with_code(json, "ARG_PARSE_ERROR", "a subcommand is required but one was not provided",
                   exit_code::kUsage);
  // A failed action returns from here, before anything is recorded as standing or written to
  // standard output.
  nlohmann::json document = ZUB_TRY(detail::run_action(*args->action));
  // This has to follow the action's success and precede the first write, so that a lost output can
  // still be reported together with what was already done. Looks and checks have no words and
  // record nothing.
  if (std::optional<std::string> words = detail::acting_words(*args->action))
    secure_fs::say_what_stands(
        fmt::format(fmt::runtime(detail::kTaken.now()), secure_http::shown_value("zub_cli guard " + *words)));
  // Done before the two output forms part, so the text summary and the JSON are both made from the
  // document as it is after this step.
  guard_client::drop_session_tokens(document);
  if (!json) {
    // write_stdout returns no result; a failed write shows up later, when flush_stdout checks the
    // stream. Returning success here means only that the action itself succeeded.
    write_stdout(guard_client::guard_text_summary(document));
    return {};
  }
  std::string text;
  // The action has already succeeded by now, so a document that can't be written out must not turn
  // into a failure.
  try {
    text = json::write_generic(document, json::Style::pretty, json::Escape::terminal);
  } catch (const std::exception&) {
    // This keeps the output valid JSON and still tells a script that the operation went through,
    // though its details are missing.
    text = R"({"ok":true})";
  }
  // The newline is added here for both the full document and the short fallback.
  write_stdout(text + "\n");
  return {};
}

}  // namespace zub::cli
