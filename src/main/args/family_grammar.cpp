// The families that read their own words: each one's sub-words, options and switches. The parser
// checks the words against these tables (help, unknown words and options refused) and hands them
// on to the family as given; the family judges the values. docs/commands.md is checked against
// the same tables.

#include <utility>

#include "codec/text.hpp"
#include "main/args/grammar.hpp"

namespace zub::cli {

using args::ArgSpec;
using args::CommandSpec;
using args::ValueType;
using namespace grammar;

namespace {

// The base of the option builders below: free text and not marked required, so a line without the
// option gets past this table and the family has to cope with its absence. The long name comes
// from the id: `key_scheme` is typed as `--key-scheme`.
ArgSpec opt(std::string id, std::string help = {}) {
  return option(std::move(id), ValueType::text, Presence::optional, std::move(help));
}
ArgSpec opt_named(std::string id, std::string value_name, std::string help = {}) {
  // opt() has already filled the value name with the id in upper case, so the replacement has to
  // come after it. For `reward_address` the help then shows ZUB1_ADDRESS instead of
  // REWARD_ADDRESS.
  ArgSpec arg = opt(std::move(id), std::move(help));
  arg.value_name = std::move(value_name);
  return arg;
}
// An argument whose value names a file or folder: refused empty, as an option or a word.
ArgSpec path_type(ArgSpec arg) {
  arg.type = ValueType::path;
  return arg;
}
// Built as a named text option first and given the path type last, so the rule against empty
// values applies. `path_opt("key_out", "FILE")` yields `--key-out` with the value name FILE.
ArgSpec path_opt(std::string id, std::string value_name, std::string help = {}) {
  return path_type(opt_named(std::move(id), std::move(value_name), std::move(help)));
}
// An option whose value is a count: a value that is no whole number is refused naming it, before a
// request carries it.
ArgSpec count_opt(std::string id, std::string value_name, std::string help = {}) {
  // The u64 type brings no ceiling beyond its own 64 bits. Where a lower one holds, the call is
  // wrapped in at_most(), as for `royalty` and `slash_pct`.
  ArgSpec arg = opt_named(std::move(id), std::move(value_name), std::move(help));
  arg.type = ValueType::u64;
  return arg;
}
// Lets one argument be given several times, as in `--source A --source B`. Without it a second
// value has no place in the argument's table entry.
ArgSpec repeated(ArgSpec arg) {
  arg.many = true;
  return arg;
}
// The positional counterpart of opt(): text, not required, and shown under its id in upper case,
// so `upload_id` reads UPLOAD_ID. A family that cannot work without the word has to check for it
// itself.
ArgSpec pos(std::string id, std::string help = {}) {
  return positional(std::move(id), ValueType::text, Presence::optional, std::move(help));
}
ArgSpec path_pos(std::string id, std::string help = {}) { return path_type(pos(std::move(id), std::move(help))); }
// An argument whose value names a thing by its id, key or hash: refused empty, as an option or a
// word, before a request asks for it.
ArgSpec id_type(ArgSpec arg) {
  arg.type = ValueType::id;
  return arg;
}
ArgSpec id_pos(std::string id, std::string help = {}) { return id_type(pos(std::move(id), std::move(help))); }
// A positional beside an option of the same name.
ArgSpec pos_word(std::string name, std::string help = {}) {
  // The suffix keeps the two ids apart, since conflicts_with, needs and same_as refer to arguments
  // by id. For "file" the word gets the id `file_word`, while the option keeps `file`.
  ArgSpec arg = pos(name + "_word", std::move(help));
  // Undoes the suffix in the help only: the value name would otherwise read FILE_WORD. The name is
  // copied, not moved, in the line above because it is needed again here.
  arg.value_name = codec::to_ascii_upper(name);
  return arg;
}
// An argument that cannot be given beside the one of id `other`.
ArgSpec apart_from(ArgSpec arg, std::string other) {
  arg.conflicts_with = std::move(other);
  return arg;
}
// An argument that serves the one of id `other` and has no use without it.
ArgSpec serving(ArgSpec arg, std::string other) {
  arg.needs = std::move(other);
  return arg;
}
// An option whose value is a count of at most 32 bits, judged as count_opt's.
ArgSpec count32_opt(std::string id, std::string value_name, std::string help = {}) {
  ArgSpec arg = opt_named(std::move(id), std::move(value_name), std::move(help));
  arg.type = ValueType::u32;
  return arg;
}
// A count no greater than `most` (a percent, a 16-bit number): a value beyond it is refused as out
// of range, as one beyond its type is.
ArgSpec at_most(ArgSpec arg, std::uint64_t most) {
  arg.most = most;
  return arg;
}
// An argument that is another name of the one of id `other`: the two given together are one
// argument given twice.
ArgSpec same_as(ArgSpec arg, std::string other) {
  arg.same_as = std::move(other);
  return arg;
}
// The trailing underscore is there because `switch` is a C++ keyword. flag() takes no help text,
// so it is added afterwards.
ArgSpec switch_(std::string id, std::string help = {}) {
  ArgSpec arg = flag(std::move(id));
  arg.help = std::move(help);
  return arg;
}
// Declares an option only so that it can be turned down with a reason of its own instead of
// falling under the unknown options. It is built as an option with a value, so the table knows the
// form `--key VALUE`.
ArgSpec refused(std::string id, std::string refusal) {
  ArgSpec arg = opt(std::move(id));
  arg.refusal = std::move(refusal);
  return arg;
}
// A family word: the words after it are checked against `subs` and `arguments`, then handed on.
CommandSpec family(std::string name, std::string about, std::vector<ArgSpec> arguments,
                   std::vector<CommandSpec> subs, std::vector<std::string> aliases = {}) {
  CommandSpec spec = word(std::move(name), std::move(about), std::move(arguments), std::move(subs));
  // Set on the outermost word alone. Sub-words come from word(), which leaves this field and the
  // aliases at their defaults, so a nested word that needs either must have it assigned
  // separately.
  spec.pass_through = true;
  spec.aliases = std::move(aliases);
  return spec;
}

// Spelled `--node`, in contrast to the `--api` of api_url(). The default help describes the
// fallback, so a caller with another meaning passes its own text, as the transfer words do.
ArgSpec node_url(std::string help = "Node URL (else the server in use)") {
  return opt_named("node", "URL", std::move(help));
}
// Spelled `--token`. The NFT words name theirs `--control-token` instead, so the two spellings are
// not interchangeable between families.
ArgSpec control_token() { return opt("token", "Control token (else ZUB_CONTROL_TOKEN)"); }
// A subnet named by the option instead of the word: one argument under two names.
ArgSpec subnet_opt() { return same_as(id_type(opt("subnet")), "subnet_id"); }
// The help text may speak of a node, as in `node kill-switch` and the NFT words, but the option
// typed is still `--api`.
ArgSpec api_url(std::string help = "Public API URL (else the built-in public API base)") {
  return opt_named("api", "URL", std::move(help));
}

}  // namespace

// Takes no arguments of its own; `status` is its single sub-word and has none either. Unlike the
// area words built by area_word(), it is a pass-through word, so its words reach the family as
// given.
CommandSpec define_wallet_family() {
  return family("wallet", "The ZUB Wallet's status", {},
                {word("status", "Whether the profile and the ZUB Wallet exist")});
}

// Has a direct argument and no sub-words, so the path follows the command word immediately. pos()
// marks it optional, which leaves a missing path to the family, while an empty one is refused by
// its type.
CommandSpec define_verify_family() {
  return family("verify", "Check a release file against its signed manifest",
                {path_pos("path", "The release file to check (required)")}, {});
}

CommandSpec define_storage_family() {
  ArgSpec paths = path_pos("paths", "Files or folders");
  // `upload` takes any number of paths, and this is its only positional, so there is no doubt
  // which argument a bare word belongs to. The options can be told apart from it by their leading
  // dashes.
  paths.many = true;
  return family(
      "storage", "Cloud storage on the local node", {},
      {
          word("upload", "Encrypt and upload files or folders",
               {opt("key_scheme", "local, pq or classic (default local)"),
                id_type(opt("recipient", "The recipient's public key (hex) for pq or classic")),
                count32_opt("days", "DAYS", "Days to keep the upload"), id_type(opt("owner", "Owner of the upload")),
                path_opt("key_out", "FILE", "Where to save the recovery key"), paths}),
          word("uploads", "List your uploads"),
          word("list", "List your uploads"),
          word("status", "Show one upload", {id_pos("upload_id")}),
          word("download", "Download and decrypt an upload",
               {id_pos("upload_id"), path_opt("key_file", "FILE", "The upload's key file"),
                switch_("unwrap_pq", "Unwrap a post-quantum key"),
                path_opt("out", "DIR", "Folder to write into"),
                refused("key", "--key is refused: a key on the command line is seen by other "
                               "programs; use --key-file or the hidden prompt")}),
          word("capacity", "Show the network's storage capacity"),
      });
}

// Covers two ways of sending and receiving: bundles, named by a file word or a temp key, and live
// transfers, chosen by `--file` or `--token`. apart_from() keeps the two from being mixed in one
// call. In `receive`, `--output` is another name of `--out`, so giving both counts as a repeat,
// and `--node` is not tied to `--token` the way it is tied to `--file` in `send`.
CommandSpec define_transfer_family() {
  return family(
      "transfer", "Secure transfer bundles and live transfers through the node's relay", {},
      {
          word("status", "Show the outbox and inbox"),
          word("list", "List the transfers on offer"),
          word("cancel", "Withdraw an offer", {id_pos("temp_key", "The temp key (zubs-transfer-...)")}),
          // A bundle offer names its file as a word, a live send with --file: one or the other.
          // A bundle goes to the outbox and asks no node, so a relay named without --file has no use.
          word("send", "Offer a file (or send it live with --file)",
               {apart_from(path_type(pos_word("file")), "file"),
                path_opt("file", "PATH", "Send live through the node's relay"),
                serving(node_url("Relay node URL (with --file)"), "file")}),
          word("send-container", "Offer an encrypted container", {path_pos("container")}),
          word("receive", "Receive with a temp key (or live with --token)",
               {apart_from(id_pos("temp_key", "The temp key (zubs-transfer-...)"), "token"),
                path_opt("bundle", "FILE", "The .zubtx bundle"),
                path_opt("out", "DIR", "Folder to write into"),
                id_type(opt("token", "Live transfer token")),
                same_as(path_opt("output", "DIR", "Folder to write into (live)"), "out"),
                node_url("Relay node URL"), switch_("to_vault", "Store into the vault")}),
      },
      {"chat"});
}

// Where a word takes the subnet both as a positional and as `--subnet`, both entries must stand in
// the same list, because subnet_opt() points at the id `subnet_id`. So `join X` and `join --subnet
// X` are two forms of one argument, and `join X --subnet Y` gives it twice. In `create` the same
// link makes `--name` another name of `--id`. Rules versions and the invite limit are held to 32
// bits, while the invite lifetime is a 64-bit count.
CommandSpec define_subnet_family() {
  return family(
      "subnet", "Subnets of the server in use", {},
      {
          word("status", "Show the subnet status"),
          word("list", "List subnets"),
          word("info", "Show one subnet", {id_pos("subnet_id")}),
          word("create", "Create a subnet",
               {id_type(opt("id")), same_as(id_type(opt("name")), "id"),
                opt("access", "public or ..."), opt("policy"),
                id_type(opt("admin_pubkey")), id_type(opt("encryption_pubkey_x25519")), control_token()}),
          word("join", "Join a subnet",
               {id_pos("subnet_id"), subnet_opt(), control_token(),
                switch_("force", "Join an archived or suspended subnet (not recommended)")}),
          word("capacity", "Work out a subnet's slots",
               {count_opt("nodes", "N"), count_opt("miners", "N"), count_opt("storage_gb", "N")}),
          word("rules", "Subnet rules", {},
               {
                   word("diff", "Show the pending rules", {id_pos("subnet_id"), subnet_opt()}),
                   word("accept", "Accept a rules version",
                        {id_pos("subnet_id"), subnet_opt(), count32_opt("version", "N"),
                         control_token()}),
                   word("reject", "Reject a rules version",
                        {id_pos("subnet_id"), subnet_opt(), count32_opt("version", "N"),
                         opt("reason"), control_token()}),
               }),
          word("invite", "Subnet invites", {},
               {
                   word("list", "List invites"),
                   word("create", "Create an invite",
                        {id_pos("subnet_id"), subnet_opt(), count_opt("ttl", "SECS"),
                         count32_opt("limit", "N"), id_type(opt("issuer")), id_type(opt("issuer_node"))}),
                   word("revoke", "Revoke an invite", {id_pos("invite_id")}),
               }),
      });
}

// The lifetime in `create` is text, so a value with a unit such as `24h` gets through the table;
// the `--ttl` of subnet invites is a count of seconds and would refuse it. In `requests` the link
// runs the other way from subnet_opt(): the option `--token` points at the positional
// `token_word`. `revoke` and `grant` accept the token as a word only.
CommandSpec define_share_family() {
  return family(
      "share", "Vault shares through the node's subspace service", {},
      {
          word("create", "Share a file or folder",
               {path_opt("vault", "VAULT", "File or folder to share"), opt("ttl", "Lifetime (default 24h)"),
                opt("preview",
                    "How the node may preview the file names: public_names (default) or private_names"),
                node_url()}),
          word("requests", "Show the requests of a share",
               {id_type(pos_word("token")), same_as(id_type(opt("token")), "token_word"), node_url()}),
          word("grant", "Grant a request",
               {id_pos("token"), id_type(opt_named("to", "ZUB1_ADDRESS")), id_type(opt("receiver_pub")),
                node_url()}),
          word("revoke", "Revoke a share", {id_pos("token"), node_url()}),
      });
}

// The invite has the id type, so an empty word is refused; its `zub-invite:` form is only
// mentioned in the help and is not checked by this table.
CommandSpec define_get_family() {
  return family("get", "Receive a vault share",
                {id_pos("invite", "zub-invite:<token>"), path_opt("out", "DIR"), node_url()}, {});
}

CommandSpec define_server_family() {
  // Built ahead of the list because word() has no parameter for aliases. It is copied into the
  // list below, so the alias must be set before that point.
  CommandSpec remove = word("remove", "Forget a server", {id_pos("alias")});
  remove.aliases = {"rm"};
  // `add` takes two words, the alias first and the URL second; swapping the entries would swap
  // their meaning on the command line. The alias is refused when empty, but the URL is plain text
  // and is left to the family.
  return family("server", "The public API servers known by alias", {},
                {
                    word("status", "Show the server in use"),
                    word("add", "Add a server",
                         {id_pos("alias"), pos("url"), opt("token"), opt("label")}),
                    word("list", "List the servers"),
                    word("use", "Choose the server in use", {id_pos("alias")}),
                    remove,
                    word("ping", "Ping a server", {id_pos("alias")}),
                });
}

CommandSpec define_node_family() {
  // One list serves both `install` and `join`, each of which gets its own copy, so a change here
  // alters both words. `--source` and `--host` are separate repeatable arguments rather than two
  // names of one, so the family receives them under different names. `--dry-run` does point at
  // `no_run`, and the two together therefore count as one switch given twice.
  std::vector<ArgSpec> install = {
      repeated(opt_named("source", "URL", "Release source (repeatable)")),
      repeated(opt_named("host", "URL", "Release source (repeatable)")),
      path_opt("install_dir", "DIR"),
      path_opt("data_dir", "DIR"),
      path_opt("config", "FILE"),
      id_type(opt_named("reward_address", "ZUB1_ADDRESS")),
      opt("mining_token"),
      switch_("mint"),
      switch_("no_run", "Install without starting the node"),
      same_as(switch_("dry_run", "Install without starting the node"), "no_run"),
      switch_("allow_existing_zub"),
      switch_("allow_insecure_source"),
      switch_("systemd", "Install a systemd unit"),
  };
  // `mining` and `mining status` carry the same description, and the outer word can also stand
  // with its sub-word. `kill-switch` writes its token option out in full with the same id and help
  // as control_token().
  return family(
      "node", "The node of the server in use; installing a node", {},
      {
          word("status", "Show the node status"),
          word("peers", "Show the node's peers"),
          word("mining", "Show mining statistics", {}, {word("status", "Show mining statistics")}),
          word("logs", "Where the node's logs are"),
          word("kill-switch", "Stop a node with its control token",
               {opt("token", "Control token (else ZUB_CONTROL_TOKEN)"),
                id_type(opt("target")),
                api_url("Node URL (else a node on this computer)")}),
          word("install", "Install and start a node from a release source", install),
          word("join", "Install a node and join the network", install),
      });
}

// Three levels deep: `code` and `ephemeral` are complete words with their own sub-words and are
// built first so they can be copied into the outer list. The shared entries are values too, so
// each word holds its own copy and nothing refers back to these locals.
CommandSpec define_nft_family() {
  const ArgSpec api = api_url("NFT node URL (else ZUB_NODE_URL)");
  const ArgSpec token = opt_named("control_token", "TOKEN", "The node's control token");
  // The three detail options each need `--preview`; on their own they are refused instead of being
  // silently without effect. Adding one to a word means adding the whole list, since needs refers
  // to an id in that word's arguments.
  const std::vector<ArgSpec> preview = {switch_("preview", "Show the content in the terminal"),
                                        serving(opt("preview_mode"), "preview"),
                                        serving(count32_opt("preview_width", "N"), "preview"),
                                        serving(count32_opt("preview_max", "N"), "preview")};
  // Joins two argument lists. The first is taken by value and extended, so the shared lists stay
  // unchanged and calls can be nested: `with(with({file, name}, signer), {...})` gives file and
  // name, then the five signer entries, then the rest.
  auto with = [](std::vector<ArgSpec> args, const std::vector<ArgSpec>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The public keys and `qip` have the id type and are refused when empty. The two signatures are
  // plain text, so an empty one is not stopped by its type.
  const std::vector<ArgSpec> signer = {id_type(opt("qip")), id_type(opt("pubkey")), opt("sig"),
                                       id_type(opt("dilithium_pubkey")), opt("dilithium_sig")};
  // The royalty is capped at 65535, so 65535 passes and 65536 is refused even though it fits the
  // 64-bit type. The same cap applies to the file NFT's `mint` and should be changed in both
  // places together.
  CommandSpec code = word(
      "code", "Code NFTs (SVG art)", {},
      {
          word("mint", "Mint a code NFT",
               with(with({path_opt("file", "SVG"), opt("name")}, signer),
                    {opt("seed"), opt("created_at"), opt("desc"), at_most(count_opt("royalty", "N"), 65535), api,
                     token})),
          word("show", "Show a code NFT", with({id_pos("nft_id"), api}, preview)),
          word("source", "Save a code NFT's source",
               with({id_pos("nft_id"), path_opt("out", "FILE"), api}, preview)),
          word("verify", "Verify a code NFT", {id_pos("nft_id"), api}),
          word("list", "List code NFTs", {id_type(opt("owner")), count_opt("limit", "N"), api}),
      });
  // In `mint`, `--qip` is another name of `--owner` and `--content-type` another name of `--mime`.
  // That differs from the other mint words, where `--qip` comes from the signer list and stands
  // for itself.
  CommandSpec ephemeral = word(
      "ephemeral", "Ephemeral NFTs", {},
      {
          word("mint", "Mint an ephemeral NFT",
               {path_opt("file", "PATH"), opt("mime"), same_as(opt("content_type"), "mime"),
                id_type(opt("owner")), same_as(id_type(opt("qip")), "owner"), count_opt("ttl_secs", "N"),
                switch_("burn_on_view"),
                count32_opt("max_views", "N"), count_opt("burn_at_epoch", "N"), api, token}),
          word("get", "Fetch an ephemeral NFT", {id_pos("token_id"), path_opt("out", "FILE"), api}),
          word("burn", "Burn an ephemeral NFT", {id_pos("token_id"), api, token}),
      });
  // `transfer` spells out three signer entries instead of using the shared list, so the dilithium
  // options are unknown to it. There `--to` and `--qip` are two arguments that can be given
  // together.
  return family(
      "nft", "File NFTs on a node", {},
      {
          word("mint", "Mint a file NFT",
               with(with({path_opt("file", "PATH"), opt("name"), opt("mime")}, signer),
                    {opt("created_at"), opt("desc"), at_most(count_opt("royalty", "N"), 65535), api, token})),
          word("list", "List NFTs", {id_type(opt("owner")), count_opt("limit", "N"), api}),
          word("show", "Show an NFT", with({id_pos("asset_id"), api}, preview)),
          word("get", "Save an NFT's content",
               with({id_pos("asset_id"), path_opt("out", "FILE"), api}, preview)),
          word("verify", "Verify an NFT", {id_pos("asset_id"), api}),
          word("transfer", "Transfer an NFT",
               {id_pos("asset_id"), id_type(opt("to")), id_type(opt("qip")), id_type(opt("pubkey")),
                opt("sig"), api, token}),
          word("eth-export", "Export an NFT for Ethereum", {id_pos("asset_id"), api}),
          code,
          ephemeral,
      });
}

// Both paths are optional, so `genesis verify` can be typed without either; a path that is given
// must not be empty.
CommandSpec define_genesis_family() {
  return family("genesis", "Check the genesis file", {},
                {word("verify", "Verify the genesis file and its signatures",
                      {path_opt("genesis", "PATH"), path_opt("signatures", "PATH")})});
}

CommandSpec define_release_family() {
  return family("release", "The release state of this program", {},
                {word("epoch-reset", "Reset the stored release epoch (asks first)")});
}

namespace {

// The three options through which a secret might be typed. Each text starts with the option's
// spelling, which is written by hand here while the parser's long name is derived from the id:
// `recovery_key` and `--recovery-key` have to be kept in step.
std::vector<ArgSpec> secrets_refused() {
  // The sentence is a plain C string, so each use below starts with a std::string; adding two
  // character pointers would not compile.
  const char* why = " is refused: a secret on the command line is seen by other programs; the "
                    "ZUB Wallet recovery key is asked for at the terminal";
  return {refused("mnemonic", std::string("--mnemonic") + why),
          refused("recovery_key", std::string("--recovery-key") + why),
          refused("zubwlt", std::string("--zubwlt") + why)};
}

std::vector<ArgSpec> with_refused(std::vector<ArgSpec> args) {
  // The returned vector is a temporary that the range-for keeps alive for the whole loop, so
  // moving its elements out is valid. The refused options end up after the word's own arguments.
  for (ArgSpec& arg : secrets_refused()) args.push_back(std::move(arg));
  return args;
}

// One type, value name and help for the validator's key under differing ids. The base58 form is
// only described, as the id type stands for a name, key or hash in general.
ArgSpec validator_key(std::string id) {
  return id_type(opt_named(std::move(id), "B58", "The validator's public key (base58)"));
}

}  // namespace

// Here `--node-id` is an argument of its own, separate from the key, whose second name is
// `--pubkey`. In the deregister and slash words `--node-id` carries the validator's key itself, so
// entries cannot be copied between them unchanged.
CommandSpec define_validator_join_family() {
  return family("validator-join", "Register this node as a validator",
                with_refused({validator_key("validator_public_key"),
                              same_as(validator_key("pubkey"), "validator_public_key"),
                              id_type(opt("node_id")), opt_named("node_signature_b58", "SIG"),
                              count_opt("bond_micro", "N"), opt("name"), count_opt("fee", "N"),
                              count_opt("priority_fee", "N"),
                              opt_named("node_api", "URL", "Your node (for its identity)"),
                              api_url()}),
                {}, {"validator-register"});
}

// The main id is `node_id`, and `--validator-public-key` points at it, the reverse of naming the
// key first as in the join word. Both spellings together count as one argument given twice.
CommandSpec define_validator_deregister_family() {
  return family("validator-deregister", "Deregister a validator",
                with_refused({validator_key("node_id"),
                              same_as(validator_key("validator_public_key"), "node_id"),
                              count_opt("fee", "N"), count_opt("priority_fee", "N"), api_url()}),
                {});
}

// The percentage may be 0 to 100: 100 passes, 101 is refused as out of range. It is optional in
// the table, so its absence is the family's to handle.
CommandSpec define_validator_slash_family() {
  return family("validator-slash", "Slash a validator",
                with_refused({validator_key("node_id"),
                              same_as(validator_key("validator_public_key"), "node_id"),
                              at_most(count_opt("slash_pct", "N"), 100), opt("reason"), count_opt("fee", "N"),
                              count_opt("priority_fee", "N"), api_url()}),
                {});
}

// Has no sub-words and a single option, so the bare word is already a complete command.
CommandSpec define_validators_family() {
  return family("validators", "List the validators", {api_url()}, {});
}

// `--qip` names a file here, with the path type, whereas in the NFT words it is an id. `sign` and
// `verify` have no URL option; only `publish` and `find` take `--api`.
CommandSpec define_qip_family() {
  return family(
      "qip", "QIP attestations of files", {},
      {
          word("sign", "Sign a file",
               {path_opt("file", "PATH"), path_opt("out", "FILE"), opt("kind")}),
          word("verify", "Verify a file against its .qip",
               {path_opt("file", "PATH"), path_opt("qip", "FILE")}),
          word("publish", "Publish a .qip", {path_opt("qip", "FILE"), api_url()}),
          word("find", "Find attestations of a hash", {id_type(opt_named("hash", "SHA256")), api_url()}),
      });
}

}  // namespace zub::cli
