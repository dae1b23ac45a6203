#pragma once
// The `qip` command words: sign, verify, publish and find, and the option reader they share.
// Each returns what it prints on standard output; the caller prints it and reports errors.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::qip {

using QipPasswordPrompt = std::function<Result<SecretBytes>(std::string_view prompt)>;

inline constexpr std::string_view kQipUsage =
    "usage: zub_cli qip sign --file <path> [--out <path>] [--kind file] | verify --file <path> --qip "
    "<path> | publish --qip <path> --api <node> | find --hash <hex> --api <node>";

// The value of `--name value` or `--name=value`, whichever comes first; none when the name is
// absent or is the last word with nothing after it.
std::optional<std::string> cli_flag_value(const std::vector<std::string>& words, std::string_view name);

// `qip sign --file <path> [--out <path>] [--kind <kind>]`: asks for the profile password.
Result<std::string> qip_sign_command(const std::vector<std::string>& words, const QipPasswordPrompt& prompt);
// `qip verify --file <path> --qip <path>`: "QIP verify: OK" and what was checked; "QIP verify:
// FAILED" is an error.
Result<std::string> qip_verify_command(const std::vector<std::string>& words);
// `qip publish --qip <path> [--api <base>]`
Result<std::string> qip_publish_command(const std::vector<std::string>& words);
// `qip find --hash <hex> [--api <base>]`; `as_json` for --json (one JSON document).
Result<std::string> qip_find_command(const std::vector<std::string>& words, bool as_json = false);

// The words after `qip`: the subcommand word, then its options. Under --json (`as_json`) `find`
// prints one JSON document; the other words print their lines.
Result<std::string> qip_command(const std::vector<std::string>& words, const QipPasswordPrompt& prompt,
                                bool as_json = false);

}  // namespace zub::qip
