#pragma once

#include <optional>

#include "core/error.hpp"
#include "main/args/guard_args.hpp"
#include "main/args/match_reader.hpp"

namespace zub::cli {

// The guard action of the matches of the word `guard` (absent when `guard` stands alone).
Result<std::optional<guard::GuardAction>> read_guard_action(const MatchReader& guard_matches);

}  // namespace zub::cli
