#pragma once
// The argument set of the area words (`profile`, `miner`, `validator`, and guard's `mining`,
// `storage`, `witness`): only the optional word `status`.

#include <optional>

namespace zub::cli {

enum class AreaAction { status };

struct AreaArgs {
  std::optional<AreaAction> action;
};

}  // namespace zub::cli
