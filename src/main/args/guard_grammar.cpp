// The `guard` family of the grammar: sub-words in listing order, their about texts, and their
// arguments in declaration order.

#include "main/args/grammar.hpp"

namespace zub::cli {

using args::ArgSpec;
using args::CommandSpec;
using args::ValueType;
using namespace grammar;

namespace {

// Stands in when `guard connect` or `guard recover` is given no URL. It is a loopback address, in
// keeping with the help text of the argument.
constexpr const char* kDefaultGuardUrl = "http://127.0.0.1:9093";

// Builds a named option that may be left out. The id is also the key under which the reader asks
// for the value, so renaming it here means renaming it in guard_reader.cpp too; nothing ties the
// two strings together at compile time.
ArgSpec text_opt(std::string id, std::string help = {}) {
  return option(std::move(id), ValueType::text, Presence::optional, std::move(help));
}
// An option whose value names a file or folder (refused empty).
ArgSpec path_opt(std::string id) {
  return option(std::move(id), ValueType::path, Presence::optional);
}
// Builds a named option that must be given. The reader fetches it with text(), which turns an
// absent value into an error.
ArgSpec text_req(std::string id, std::string help = {}) {
  return option(std::move(id), ValueType::text, Presence::required, std::move(help));
}
// Builds a required argument known by its place on the line, so the order in a word's argument
// list is the order the user types. `members set-role` lists qip before role for that reason.
ArgSpec text_pos(std::string id) {
  return positional(std::move(id), ValueType::text, Presence::required);
}
// An argument whose value names a thing by its id, key, hash or address: refused empty or blank,
// taken without the blanks around it.
ArgSpec id_of(ArgSpec arg) {
  // Changing the type after the argument is built lets one helper serve options and positionals
  // alike, and leaves the presence and help text as they were.
  arg.type = ValueType::id;
  return arg;
}

// Works on its own copy of the spec and marks it hidden. The word stays in the list of sub-words,
// and read_guard_action keeps a branch for it.
CommandSpec unlisted(CommandSpec spec) {
  spec.hidden = true;
  return spec;
}

// The presence is optional but a default is attached, so the reader can ask for the URL with
// text(), as for a required value. The loopback rule is only told in the help text here; this
// function does not check it.
ArgSpec guard_url() {
  return with_default(positional("guard_url", ValueType::text, Presence::optional,
                                 "Local Guard URL; must be loopback"),
                      kDefaultGuardUrl);
}
// Shared by `connect` and `recover`. It has no default, so an omitted URL reaches the record as
// absent rather than as an empty string.
ArgSpec node_url_store() {
  return text_opt("node_url", "Optional public ZUB node URL to store in Guard");
}
// Shared by `connect` and `recover`. The default is given as text, like a typed value, and the
// reader turns it into a number: 28800 is 8 * 3600 seconds, the same 8 hours the help text names
// as the cap.
ArgSpec session_ttl() {
  return with_default(option("ttl_secs", ValueType::u64, Presence::optional,
                             "Session TTL in seconds, capped by Guard at 8 hours"),
                      "28800");
}

// Builds the `subnet` word on its own because it goes one level deeper than its siblings. The
// words and ids used here have to match the strings compared in read_subnet and read_invite.
CommandSpec subnet_word() {
  // The invite TTL carries no grammar default. The 86400 seconds in its help text are not filled
  // in by this spec, so an omitted TTL stays absent in InviteCreate.
  CommandSpec invite =
      word("invite", "Manage subnet invites", {},
           {
               word("create", "Generate a one-time invite token",
                    {option("ttl_secs", ValueType::u64, Presence::optional,
                            "Invite TTL in seconds (default 86400, max 604800)")}),
               word("revoke", "Revoke a previously issued invite", {id_of(text_req("invite_id"))}),
           });
  return word("subnet", "Manage the subnet associated with this Guard", {},
              {
                  word("create", "Create a new subnet through Guard", {text_opt("name")}),
                  word("status", "Show subnet dashboard/status"),
                  word("info", "Show subnet info"),
                  word("members", "List active subnet members"),
                  invite,
                  word("dashboard", "Show full subnet dashboard"),
                  word("rewards", "Show subnet mining rewards"),
              });
}

}  // namespace

// Assembles the whole `guard` tree. A new sub-word needs three changes that go together: its spec
// here, a record in the matching variant of guard_args.hpp, and a branch in the reader. Without
// the branch the word passes the parser and is then refused by unknown_sub.
CommandSpec define_guard_commands() {
  // Whether an argument has a default decides how the reader may fetch it. Under `miner start`,
  // miner_dir and threads are optional but defaulted, so they are read as if required; the
  // ttl_secs of `vps-setup` has no default and must be read as an optional. The same id can also
  // differ in kind between words: role is an option defaulting to `member` under `members add`,
  // but a required positional under `members set-role`.
  CommandSpec guard = word(
      "guard", "The local Guard daemon and its subnet", {},
      {
          word("status", "Show the local Guard daemon's status (needs no API key)"),
          word("verify", "Ask the local Guard daemon to run its USB check"),
          // Kept for scripts that still send them; they only answer that they are not available.
          unlisted(word("open")),
          unlisted(word("close")),
          word("connect", "Connect this CLI profile to a local Guard daemon",
               {guard_url(), node_url_store(),
                id_of(text_opt("device_hash", "Optional device hash bound into the connect signature")),
                session_ttl()}),
          word("recover", "Recover a clean Guard daemon using this CLI profile",
               {guard_url(), node_url_store(),
                id_of(text_opt("old_guard_subnet_id", "Previously known subnet id, if available")),
                session_ttl()}),
          word("disconnect", "Close the current CLI \u2194 Guard session"),
          word("vps-setup", "Generate a verified VPS miner install command through local Guard",
               {text_req("node_url", "HTTP(S) URL of the public ZUB node used by the VPS miner"),
                id_of(text_req("reward_address", "ZUB reward address that receives mining rewards")),
                option("storage_gb", ValueType::u64, Presence::required,
                       "Storage commitment size in GB; Guard enforces a minimum of 10 GB"),
                option("ttl_secs", ValueType::u64, Presence::optional,
                       "Optional install token TTL in seconds; Guard caps the value")}),
          word("reward-wallet", "Set the wallet address for mining rewards",
               {id_of(text_req("address", "ZUB or EVM address that will receive block rewards"))}),
          subnet_word(),
          word("profile", "Manage the personal Guard profile", {},
               {
                   word("show", "Show local Guard profile"),
                   word("set-name", "Set Guard display name", {text_pos("name")}),
                   word("set-avatar", "Set Guard avatar reference", {text_pos("avatar")}),
               }),
          word("members", "Manage local Guard member ACL", {},
               {
                   word("list", "List local Guard members"),
                   word("add", "Add a member to the local Guard ACL",
                        {id_of(text_pos("qip")),
                         with_default(text_opt("role"), "member")}),
                   word("remove", "Remove/revoke a member from the local Guard ACL",
                        {id_of(text_pos("qip"))}),
                   word("set-role", "Change a member role", {id_of(text_pos("qip")), text_pos("role")}),
               }),
          word("modules", "Enable or disable Guard modules", {},
               {
                   word("list", "List Guard modules"),
                   word("enable", "Enable a Guard module", {id_of(text_pos("name"))}),
                   word("disable", "Disable a Guard module", {id_of(text_pos("name"))}),
               }),
          word("peers", "Manage peer Guard subnets", {},
               {
                   word("list", "List peer Guard subnets"),
                   word("add", "Add a peer Guard subnet", {id_of(text_pos("guard_subnet_id"))}),
                   word("remove", "Remove a peer Guard subnet", {id_of(text_pos("guard_subnet_id"))}),
               }),
          word("miner", "Control Guard-managed local miner", {},
               {
                   word("status", "Show Guard miner status"),
                   word("set-threads", "Set miner thread count",
                        {positional("count", ValueType::u32, Presence::required)}),
                   word("start", "Start local miner process",
                        {with_default(path_opt("miner_dir"), "zub_data/miner"),
                         text_req("node_url"), id_of(text_req("reward_qip")),
                         with_default(option("threads", ValueType::u32, Presence::optional),
                                      "1")}),
                   word("stop", "Stop local miner process"),
               }),
          area_word("mining", "Show Guard-managed mining status"),
          area_word("storage", "Show Guard-managed storage status"),
          area_word("witness", "Show Guard-managed witness/AMV status"),
          word("backup", "Export a public Guard/subnet backup without private keys or tokens", {},
               {
                   word("export", "Export public subnet recovery metadata",
                        {with_default(path_opt("out"), "subnet_backup.json")}),
               }),
      });
  // Set on the `guard` spec itself, not on the words nested below it.
  guard.list_synopses = true;
  return guard;
}

}  // namespace zub::cli
