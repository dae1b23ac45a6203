#pragma once
// `zub_cli subnet ...`: status, list, info, create, join, capacity (rules and invites are routed
// on). Results are printed as pretty JSON whatever --json says; failures go back to the
// dispatcher, which reports them as SUBNET_ERROR.

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/terminal.hpp"

namespace zub::subnet_cli {

// The questions of `join` and `rules accept|reject`, the card above them and what the answer did
// are written by `ask` (the program's question writer: standard error whenever standard output is
// not a terminal); standard output holds the result.
Status subnet_command(const std::vector<std::string>& words, bool json, const platform::QuestionWriter& ask);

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

// Pretty JSON (two blanks, sorted keys, terminal-safe string escapes) and a line feed on
// standard output.
Status print_json_pretty(const nlohmann::json& value);

}  // namespace zub::subnet_cli
