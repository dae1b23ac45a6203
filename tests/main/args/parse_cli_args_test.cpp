// The command-line grammar against the edge cases of its two tables (global switches and command
// words; the guard family), plus the rules the tables imply: levels, pass-through lists, help.

#include <gtest/gtest.h>

#include <sstream>

#include "main/args/cli_args.hpp"
#include "main/args/grammar.hpp"

namespace zub::cli {
namespace {

// Puts the program name in front, since parse_cli_args is handed the whole argument vector and not
// just the user's words. Words are cut at white space with no quoting, so "storage upload x" gives
// four entries and an empty line gives one. An empty word or a word with a space in it cannot be
// written in a row; a test that needs one must patch the vector afterwards.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> words{"zub_cli"};
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Passes no link test, so a bare link given through this helper is refused.
CliParseResult parse_line(const std::string& line) { return parse_cli_args(split(line)); }

// For lines that must parse. A failure is recorded with the parser's text and a default CliArgs is
// returned, so the caller carries on and has to allow for a result without a command.
CliArgs parse_ok(const std::string& line) {
  CliParseResult r = parse_line(line);
  // A help request is a CliParseError too, so it counts as a failure here just like a real error.
  if (auto* e = std::get_if<CliParseError>(&r)) {
    ADD_FAILURE() << "'" << line << "' failed:\n" << e->text;
    return {};
  }
  return std::get<CliArgs>(r);
}

// A compact description of a parse: switches, command word and its argument set.
std::string describe(const CliArgs& a) {
  // Switches are written in this fixed order whatever order they were typed in, so an expected
  // text need not follow the command line: "storage -V upload x" becomes "version_flag storage
  // [upload,x]".
  std::string s;
  if (a.json) s += "json ";
  if (a.non_interactive) s += "non_interactive ";
  if (a.version_flag) s += "version_flag ";
  // The dash stands for "no command word" and keeps that case visible even when switches were
  // given.
  if (!a.command) return s + "-";
  // The text comes from the parsed word and not from what was typed, so an alias shows up under
  // its main name: "chat send f" is described as "transfer [send,f]".
  s += std::string(command_word_text(a.command->word));
  // One generic lambda serves all argument types of the variant. A type without a branch below
  // adds nothing, so "doctor" is described by its word alone, and a row for such a type would not
  // notice a change in its arguments.
  std::visit(
      [&](const auto& args) {
        using T = std::decay_t<decltype(args)>;
        // The words are joined with commas and not quoted, so a word that itself holds a comma
        // would look like two.
        if constexpr (std::is_same_v<T, RawArgs>) {
          s += " [";
          for (std::size_t i = 0; i < args.args.size(); ++i) s += (i ? "," : "") + args.args[i];
          s += "]";
        } else if constexpr (std::is_same_v<T, AreaArgs>) {
          // Tells just whether an action is present; the action itself is not inspected.
          s += args.action ? " status" : " (none)";
        } else if constexpr (std::is_same_v<T, MiningArgs>) {
          // The return leaves the lambda and not describe, so the text built so far, with "
          // (none)" at its end, is still the result. It also keeps the visit below from
          // dereferencing an empty optional.
          if (!args.action) {
            s += " (none)";
            return;
          }
          std::visit(
              [&](const auto& act) {
                using A = std::decay_t<decltype(act)>;
                // Optional numbers print "none" when absent, which keeps a missing "--ttl-secs"
                // apart from "--ttl-secs=0".
                if constexpr (std::is_same_v<A, mining::Start>)
                  s += " Start " + act.address + " storage_gb=" +
                       (act.storage_gb ? std::to_string(*act.storage_gb) : "none");
                else if constexpr (std::is_same_v<A, mining::Cabinet>)
                  s += std::string(" Cabinet ttl=") +
                       (act.ttl_secs ? std::to_string(*act.ttl_secs) : "none") +
                       " one_time=" + (act.one_time ? "1" : "0") +
                       " host=" + act.host.value_or("none");
                else if constexpr (std::is_same_v<A, mining::Token>)
                  s += std::string(" Token ttl=") +
                       (act.ttl_secs ? std::to_string(*act.ttl_secs) : "none");
                else
                  s += " other";
              },
              *args.action);
        }
      },
      a.command->args);
  return s;
}

// Both members point at string literals, so a row owns nothing; the expected text is compared by
// content because the other side is a std::string.
struct Row {
  const char* words;
  const char* expected;  // describe() of the result, or "ERROR" / "HELP"
};

// Runs each row through the parser and reduces the result to one string. Accepted lines go through
// describe(), and the rest become "HELP" or "ERROR" by the help_request flag, since both arrive as
// CliParseError.
TEST(ParseCliArgs, GlobalSwitchesAndCommandWords) {
  // A switch such as "--json" may stand before, between or after the command words, but a second
  // one is refused. Pass-through lists hold an option and its value as two words in either
  // spelling, so "--out=x" comes back as "--out,x". Numbers may carry a plus sign, so "+20" gives
  // 20, while 18446744073709551616 is 2^64, one more than 64 unsigned bits can hold, and is
  // refused.
  const Row rows[] = {
      {"", "-"},
      {"--non-interactive", "non_interactive -"},
      {"--json doctor", "json doctor"},
      {"doctor --json", "json doctor"},
      {"doctor now", "ERROR"},
      {"--json --json doctor", "ERROR"},
      {"--json doctor --json", "ERROR"},
      {"storage", "storage []"},
      {"storage upload --json", "json storage [upload]"},
      {"storage --json upload", "json storage [upload]"},
      {"storage --help", "HELP"},
      {"storage upload --help", "HELP"},
      {"node install --source x -h", "HELP"},
      {"storage upload a -- --help", "storage [upload,a,--,--help]"},
      {"storage upload -- --help", "storage [upload,--,--help]"},
      {"storage a -- b", "ERROR"},
      {"storage upload a -- -b", "storage [upload,a,--,-b]"},
      {"storage -x", "ERROR"},
      {"storage upload -x", "ERROR"},
      {"server list --jsn", "ERROR"},
      {"subnet capacity --node 3", "ERROR"},
      {"storage download a --key k", "ERROR"},
      {"validator-join --mnemonic x", "ERROR"},
      {"subnet rules accept --version 3", "subnet [rules,accept,--version,3]"},
      {"node install --source a --source=b --dry-run", "node [install,--source,a,--source,b,--dry-run]"},
      {"server rm home", "server [rm,home]"},
      {"storage -V upload x", "version_flag storage [upload,x]"},
      {"storage -hx", "ERROR"},
      {"storage download y --out=x", "storage [download,y,--out,x]"},
      {"storage -Vh", "HELP"},
      {"share help", "HELP"},
      {"share create help", "ERROR"},
      {"chat send f", "transfer [send,f]"},
      {"validator-register", "validator-join []"},
      {"Storage", "ERROR"},
      {"stor", "ERROR"},
      {"-V", "version_flag -"},
      {"-VV", "ERROR"},
      {"version", "version"},
      {"mining", "mining (none)"},
      {"mining start", "ERROR"},
      {"mining start zub1abc --storage-gb=+20", "mining Start zub1abc storage_gb=20"},
      {"mining start zub1abc --storage-gb -1", "ERROR"},
      {"mining start zub1abc --storage-gb 18446744073709551616", "ERROR"},
      {"mining start zub1abc zub1def", "ERROR"},
      {"mining cabinet --one-time", "mining Cabinet ttl=none one_time=1 host=none"},
      {"mining cabinet --ttl-secs=-5", "ERROR"},
      {"mining cabinet --ttl-secs=0", "mining Cabinet ttl=0 one_time=0 host=none"},
      {"mining cabinet --ttl-secs 5 --ttl-secs 6", "ERROR"},
      {"mining cabinet --one-time=1", "ERROR"},
      {"mining token --ttl-secs", "ERROR"},
      {"mining token --ttl-secs -5", "ERROR"},
      {"mining --json start zub1a --json", "ERROR"},
      {"mining --json start zub1a", "json mining Start zub1a storage_gb=none"},
      {"mining help", "HELP"},
      {"profile help", "HELP"},
      {"help mining start", "HELP"},
      {"help nope", "ERROR"},
      {"profile", "profile (none)"},
      {"profile status", "profile status"},
      {"profile list", "ERROR"},
      {"profile status extra", "ERROR"},
      {"--json=1 doctor", "ERROR"},
      {"--passwordx", "ERROR"},
      {"--insecure doctor", "doctor"},
      // A help request wins over whatever else the words get wrong, but not after "--".
      {"server add a b c d --help", "HELP"},
      {"storage upload --bogus --help", "HELP"},
      {"doctor now -h", "HELP"},
      {"mining start --help zub1a zub1b", "HELP"},
      {"mining token --ttl-secs --help", "HELP"},
      {"storage a -- --help", "ERROR"},
      {"doctor now --help=1", "ERROR"},
  };
  for (const Row& row : rows) {
    CliParseResult r = parse_line(row.words);
    std::string got;
    // A null pointer means the variant holds CliArgs, so the std::get in the else branch cannot
    // throw.
    if (auto* e = std::get_if<CliParseError>(&r))
      got = e->help_request ? "HELP" : "ERROR";
    else
      got = describe(std::get<CliArgs>(r));
    if (got.ends_with(' ')) got.pop_back();
    // EXPECT lets the remaining rows run after a mismatch, and the words are printed because all
    // rows fail on this same line.
    EXPECT_EQ(got, row.expected) << "words: " << row.words;
  }
}

// The interactive mode's own words: accepted only where no command word stands, and then only
// "--verify", "--profile-slot" with its value and link words.
TEST(ParseCliArgs, InteractiveWordsOnlyWithoutACommand) {
  const LinkWordTest is_link = [](std::string_view w) {
    return w.starts_with("http://") || w.starts_with("https://");
  };
  const Row rows[] = {
      {"--verify", "- own=--verify"},
      {"--profile-slot s2", "- own=--profile-slot,s2"},
      {"http://127.0.0.1:8080/chat/?node=node1", "- own=http://127.0.0.1:8080/chat/?node=node1"},
      {"--json https://n.example/chat --profile-slot s2 --verify",
       "json - own=https://n.example/chat,--profile-slot,s2,--verify"},
      {"--profile-slot doctor", "- own=--profile-slot,doctor"},
      {"--non-interactive --verify", "non_interactive - own=--verify"},
      {"http://a/chat version", "ERROR"},
      {"version http://a/chat", "ERROR"},
      {"--verify doctor", "ERROR"},
      {"doctor --profile-slot s2", "ERROR"},
      {"--verify Storage", "ERROR"},
      {"--profile-slot", "ERROR"},
      {"--profile-slot=s2", "ERROR"},
      {"ftp://a/chat", "ERROR"},
      {"--verify --bogus", "ERROR"},
      {"storage upload http://a/chat", "storage [upload,http://a/chat]"},
      {"", "-"},
  };
  for (const Row& row : rows) {
    // Calls the parser directly because parse_line has no way to hand over the link test.
    CliParseResult r = parse_cli_args(split(row.words), is_link);
    std::string got;
    if (auto* e = std::get_if<CliParseError>(&r)) {
      got = e->help_request ? "HELP" : "ERROR";
    } else {
      const CliArgs& a = std::get<CliArgs>(r);
      got = describe(a);
      // The suffix appears only when there are such words, in the order they were typed, so a
      // plain empty line is still described as "-".
      if (!a.interactive_words.empty()) {
        got += " own=";
        for (std::size_t i = 0; i < a.interactive_words.size(); ++i)
          got += (i ? "," : "") + a.interactive_words[i];
      }
    }
    if (got.ends_with(' ')) got.pop_back();
    EXPECT_EQ(got, row.expected) << "words: " << row.words;
  }
  // A refusal is the grammar's own text, naming the word it did not take.
  auto refused = parse_cli_args(split("http://a/chat version"), is_link);
  // The same line must be refused with the same text whether or not links are recognised. If
  // either parse were accepted, std::get would throw and the test would fail.
  EXPECT_EQ(std::get<CliParseError>(refused).text,
            std::get<CliParseError>(parse_cli_args(split("http://a/chat version"))).text);
  EXPECT_NE(std::get<CliParseError>(refused).text.find("'http://a/chat'"), std::string::npos);
  // The slot is a known option: one without its value, or with an empty one, is refused as such.
  const struct {
    // Holds just the first line of the expected text, so what the parser prints after it can
    // change without breaking these cases.
    const char* words;
    std::string first_line;
  } slots[] = {
      {"--profile-slot", "error: a value is required for '--profile-slot <NAME>' but none was supplied"},
      {"--verify --profile-slot", "error: a value is required for '--profile-slot <NAME>' but none was supplied"},
      {"--profile-slot ''", "error: invalid value '' for '--profile-slot <NAME>': an empty id names nothing"},
  };
  for (const auto& c : slots) {
    // split cannot produce an empty word, so a row writes two single quotes and the loop below
    // clears that word: the last row reaches the parser as "zub_cli", "--profile-slot" and an
    // empty string.
    std::vector<std::string> words = split(c.words);
    for (std::string& w : words)
      if (w == "''") w.clear();
    auto slot = parse_cli_args(words, is_link);
    // ASSERT stops here, before the std::get on the next line would throw on an accepted parse.
    ASSERT_TRUE(std::holds_alternative<CliParseError>(slot)) << c.words;
    const std::string& text = std::get<CliParseError>(slot).text;
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line) << c.words;
  }
  // Without a link test (the fuzz target's parse), a link is an error as before.
  EXPECT_TRUE(std::holds_alternative<CliParseError>(parse_cli_args(split("http://a/chat"))));
}

// An error must quote the word it stopped at, show the usage of the level reached and end with a
// newline.
TEST(ParseCliArgs, ErrorsNameTheWordAndCarryUsage) {
  auto r = parse_line("doctor now");
  // The reference points into r, so r has to stay alive while e is used.
  auto& e = std::get<CliParseError>(r);
  EXPECT_FALSE(e.help_request);
  EXPECT_NE(e.text.find("'now'"), std::string::npos) << e.text;
  EXPECT_NE(e.text.find("Usage: zub_cli doctor"), std::string::npos) << e.text;
  EXPECT_TRUE(e.text.ends_with("\n"));

  auto r2 = parse_line("Storage");
  EXPECT_NE(std::get<CliParseError>(r2).text.find("'Storage'"), std::string::npos);
  auto r3 = parse_line("mining start");
  // With the address missing there is no wrong word to quote, so the text names the placeholder of
  // the missing value instead.
  EXPECT_NE(std::get<CliParseError>(r3).text.find("<zub1...>"), std::string::npos);
}

TEST(ParseCliArgs, RootHelpListsWordsAliasesAndShownSwitches) {
  auto r = parse_line("--help");
  auto& e = std::get<CliParseError>(r);
  ASSERT_TRUE(e.help_request);
  const std::string& t = e.text;
  EXPECT_TRUE(t.starts_with("ZUB client CLI\n")) << t;
  EXPECT_NE(t.find("[aliases: chat]"), std::string::npos);
  EXPECT_NE(t.find("[aliases: validator-register]"), std::string::npos);
  EXPECT_NE(t.find("--non-interactive"), std::string::npos);
  EXPECT_NE(t.find("-V, --version"), std::string::npos);
  // Hidden means unlisted, not refused: the table above has "--insecure doctor" parse as plain
  // "doctor".
  EXPECT_EQ(t.find("--insecure"), std::string::npos) << "hidden switch shown";
  // The words appear in grammar order.
  std::size_t last = 0;
  // Adding, renaming or moving a top-level word in the grammar means keeping this list in step. A
  // new word that is missing here goes unnoticed, because the loop checks presence and order but
  // not completeness.
  for (const char* w : {"doctor", "update", "verify", "version", "profile", "wallet", "storage",
                        "transfer", "subnet", "share", "get", "server", "node", "mining", "miner",
                        "validator", "nft", "genesis", "release", "validator-join",
                        "validator-deregister", "validator-slash", "validators", "qip", "guard"}) {
    // The newline and indent tie the match to the start of a list entry, and the space after the
    // word keeps "validator" from matching "validator-join" or "validators". The second search
    // covers an entry with nothing after its name.
    std::size_t at = t.find("\n  " + std::string(w) + " ", last);
    if (at == std::string::npos) at = t.find("\n  " + std::string(w) + "\n", last);
    ASSERT_NE(at, std::string::npos) << w;
    // The next search starts past this entry, so a word listed too early is not found and the
    // ASSERT fails.
    last = at + 1;
  }
}

TEST(ParseCliArgs, HelpOfTheLevelAsked) {
  // The parse result is a temporary; auto without a reference moves the error out of it, so the
  // text outlives the statement.
  auto doctor = std::get<CliParseError>(parse_line("doctor --help"));
  EXPECT_TRUE(doctor.help_request);
  EXPECT_NE(doctor.text.find("Usage: zub_cli doctor"), std::string::npos);
  // "help" followed by a path gives the help of the deepest word named, here three levels down.
  auto deep = std::get<CliParseError>(parse_line("help guard subnet invite"));
  EXPECT_NE(deep.text.find("Usage: zub_cli guard subnet invite"), std::string::npos) << deep.text;
  EXPECT_NE(deep.text.find("Generate a one-time invite token"), std::string::npos);
  auto connect = std::get<CliParseError>(parse_line("guard connect -h"));
  EXPECT_NE(connect.text.find("[default: http://127.0.0.1:9093]"), std::string::npos);
  EXPECT_NE(connect.text.find("Session TTL in seconds, capped by Guard at 8 hours"),
            std::string::npos);
}

// Every word a help lists says in one line what it does.
void expect_described(const args::CommandSpec& level, const std::string& path, std::string& bare) {
  // Goes through the whole tree depth first and collects paths in bare instead of failing at once,
  // so one run shows all the gaps. The level passed in is not checked itself, just what lies below
  // it.
  for (const args::CommandSpec& sub : level.subcommands) {
    // Skips the hidden word together with everything under it.
    if (sub.hidden) continue;
    const std::string here = path + " " + sub.name;
    if (sub.about.empty()) bare += here + "\n";
    expect_described(sub, here, bare);
  }
}

TEST(ParseCliArgs, EveryListedWordHasADescription) {
  std::string bare;
  expect_described(cli_grammar(), "zub_cli", bare);
  // Comparing with an empty text makes a failure print the collected paths.
  EXPECT_EQ(bare, "") << "words without a description";
}

// ---- guard

std::optional<guard::GuardAction> guard_action(const std::string& words) {
  // Empty when the parse failed, which parse_ok has already reported, or when the guard word came
  // without an action. The action is returned by value because the parse result ends with this
  // function.
  CliArgs a = parse_ok("guard " + words);
  if (!a.command) return std::nullopt;
  return std::get<GuardArgs>(a.command->args).action;
}

// True for a help request as well, since that is also a CliParseError; it does not tell the two
// apart.
bool guard_fails(const std::string& words) {
  return std::holds_alternative<CliParseError>(parse_line("guard " + words));
}

// Each case unpacks the nested variants down to the expected type. std::get throws when the parser
// chose another one, so the type is checked along with the fields.
TEST(ParseGuardArgs, EdgeCases) {
  // The word alone is refused with the words, as a missing sub-word is.
  EXPECT_TRUE(guard_fails(""));
  EXPECT_TRUE(std::holds_alternative<guard::Status>(*guard_action("status")));

  // With no words after it, connect gets its defaults: the local address and 28800 seconds, which
  // is 8 hours. Options without a default stay empty, so later code can tell "not given" from a
  // value.
  auto c = std::get<guard::Connect>(*guard_action("connect"));
  EXPECT_EQ(c.guard_url, "http://127.0.0.1:9093");
  EXPECT_FALSE(c.node_url);
  EXPECT_FALSE(c.device_hash);
  EXPECT_EQ(c.ttl_secs, 28800u);

  c = std::get<guard::Connect>(*guard_action("connect http://127.0.0.1:9999 --ttl-secs=600"));
  EXPECT_EQ(c.guard_url, "http://127.0.0.1:9999");
  EXPECT_EQ(c.ttl_secs, 600u);
  EXPECT_TRUE(guard_fails("connect http://127.0.0.1:1 http://127.0.0.1:2"));
  EXPECT_TRUE(guard_fails("connect --ttl-secs -1"));

  // Recover has the same defaults as connect, but they are pinned separately so that changing one
  // command cannot silently change the other.
  auto rec = std::get<guard::Recover>(*guard_action("recover --old-guard-subnet-id S"));
  EXPECT_EQ(rec.guard_url, "http://127.0.0.1:9093");
  EXPECT_EQ(rec.old_guard_subnet_id, "S");
  EXPECT_EQ(rec.ttl_secs, 28800u);

  // Leaving out "--storage-gb" is an error; the same line with it added is accepted just below.
  // The lifetime has no default here, unlike in connect.
  EXPECT_TRUE(guard_fails("vps-setup --node-url U --reward-address A"));
  auto vps =
      std::get<guard::VpsSetup>(*guard_action("vps-setup --node-url U --reward-address A "
                                              "--storage-gb +20"));
  EXPECT_EQ(vps.storage_gb, 20u);
  EXPECT_FALSE(vps.ttl_secs);
  EXPECT_TRUE(guard_fails("reward-wallet"));

  // Unlike "guard" alone, "guard subnet" and "guard subnet invite" parse without a further word
  // and leave their action empty, so whoever runs them must handle that case.
  EXPECT_FALSE(std::get<guard::SubnetArgs>(*guard_action("subnet")).action);
  auto create = std::get<guard::SubnetArgs>(*guard_action("subnet create"));
  EXPECT_FALSE(std::get<guard::SubnetCreate>(*create.action).name);
  auto invite = std::get<guard::SubnetArgs>(*guard_action("subnet invite"));
  EXPECT_FALSE(std::get<guard::InviteArgs>(*invite.action).action);
  // Two levels of optional action lie between the subnet arguments and the invite itself, hence
  // the double unpacking.
  auto inv = std::get<guard::SubnetArgs>(*guard_action("subnet invite create --ttl-secs 3600"));
  EXPECT_EQ(std::get<guard::InviteCreate>(*std::get<guard::InviteArgs>(*inv.action).action)
                .ttl_secs,
            3600u);
  EXPECT_TRUE(guard_fails("subnet invite revoke"));

  // Adding a member falls back to the role "member", while set-role has no fallback and is refused
  // without one.
  auto add = std::get<guard::GuardMembersArgs>(*guard_action("members add Q"));
  EXPECT_EQ(std::get<guard::MembersAdd>(*add.action).qip, "Q");
  EXPECT_EQ(std::get<guard::MembersAdd>(*add.action).role, "member");
  EXPECT_TRUE(guard_fails("members set-role Q"));
  auto role = std::get<guard::GuardMembersArgs>(*guard_action("members set-role Q admin"));
  EXPECT_EQ(std::get<guard::MembersSetRole>(*role.action).role, "admin");

  auto threads = std::get<guard::GuardMinerArgs>(*guard_action("miner set-threads 4"));
  EXPECT_EQ(std::get<guard::MinerSetThreads>(*threads.action).count, 4u);
  // 4294967296 is 2^32, one more than the largest 32-bit unsigned value, so it must be refused and
  // not wrap to 0.
  EXPECT_TRUE(guard_fails("miner set-threads 4294967296"));
  EXPECT_TRUE(guard_fails("miner set-threads -1"));
  auto start = std::get<guard::GuardMinerArgs>(*guard_action("miner start --node-url U "
                                                             "--reward-qip Q"));
  EXPECT_EQ(std::get<guard::MinerStart>(*start.action).miner_dir, "zub_data/miner");
  EXPECT_EQ(std::get<guard::MinerStart>(*start.action).threads, 1u);

  EXPECT_FALSE(std::get<guard::Mining>(*guard_action("mining")).args.action);
  EXPECT_TRUE(std::get<guard::Mining>(*guard_action("mining status")).args.action);
  EXPECT_TRUE(guard_fails("mining start"));
  auto backup = std::get<guard::BackupArgs>(*guard_action("backup export"));
  EXPECT_EQ(std::get<guard::BackupExport>(*backup.action).out, "subnet_backup.json");

  // The global switch is accepted after a guard sub-word too, and lands in CliArgs and not in the
  // guard arguments.
  CliArgs status_json = parse_ok("guard status --json");
  EXPECT_TRUE(status_json.json);
  // The word and the switch must both lead to the help of the subnet level, not to that of guard
  // as a whole.
  for (const char* help : {"guard subnet help", "guard subnet --help"}) {
    auto r = parse_line(help);
    ASSERT_TRUE(std::holds_alternative<CliParseError>(r)) << help;
    auto& e = std::get<CliParseError>(r);
    EXPECT_TRUE(e.help_request);
    EXPECT_NE(e.text.find("Usage: zub_cli guard subnet"), std::string::npos) << e.text;
  }
}

// The search compares encoded bytes, so replacing the arrow with an ASCII form or damaging its
// encoding on the way to the help text fails the test.
TEST(ParseGuardArgs, DisconnectAboutKeepsTheArrow) {
  auto e = std::get<CliParseError>(parse_line("guard --help"));
  EXPECT_NE(e.text.find("Close the current CLI \u2194 Guard session"), std::string::npos);
}

}  // namespace
}  // namespace zub::cli
