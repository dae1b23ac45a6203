#pragma once
// `zub_cli subnet ...`: status, list, info, create, join, capacity (rules and invites are routed
// on). Results are printed as pretty JSON whatever --json says; failures go back to the
// dispatcher, which reports them as SUBNET_ERROR.

#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/terminal.hpp"

namespace zub::subnet_cli {

// Where a command's result goes. `print` writes it to the program's output, whose loss the caller
// tells after the command, as for every command; `hand_out` writes it and says whether it got out,
// for a result whose loss has to name what the command kept.
struct SubnetOutput {
  std::function<void(std::string_view)> print;
  platform::QuestionWriter hand_out;
};

// The questions of `join` and `rules accept|reject`, the card above them and what the answer did
// are written by `ask` (the program's question writer: standard error whenever standard output is
// not a terminal); the result goes to `output`.
Status subnet_command(const std::vector<std::string>& words, bool json, const platform::QuestionWriter& ask,
                      const SubnetOutput& output);

// Under --non-interactive the run ends here, naming the question nobody may be asked (a blank
// and a ":" at its end left out).
void subnet_require_person_for(std::string_view question);

// The document of `subnet status` (no request).
nlohmann::json subnet_status_json();

// The document of `subnet capacity` for n nodes, m miners and g GB (products capped at 2^64-1).
nlohmann::json subnet_capacity_json(std::uint64_t nodes, std::uint64_t miners,
                                    std::uint64_t storage_gb);

// An unsigned decimal: an optional "+", then digits only, at most `max`. Errors: "cannot parse
// integer from empty string", "invalid digit found in string" (a lone "+" and a "-" included),
// "number too large to fit in target type".
Result<std::uint64_t> parse_decimal(std::string_view text,
                                    std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// The option (next word, else "name=value") parsed as a decimal of that width; `fallback` when
// absent.
Result<std::uint64_t> subnet_arg_u64(const std::vector<std::string>& words, std::string_view name,
                                     std::uint64_t fallback);
Result<std::uint32_t> subnet_arg_u32(const std::vector<std::string>& words, std::string_view name,
                                     std::uint32_t fallback);

// Pretty JSON (two blanks, sorted keys, terminal-safe string escapes) and a line feed.
std::string pretty_json(const nlohmann::json& value);
// That text through `output.print`.
Status print_json_pretty(const SubnetOutput& output, const nlohmann::json& value);

}  // namespace zub::subnet_cli
