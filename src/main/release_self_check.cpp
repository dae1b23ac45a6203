#include "main/release_self_check.hpp"

#include "release/self_check.hpp"

namespace zub::cli {

// The release-trust module's check of the running executable; its error is returned unchanged.
Status cli_release_self_check() { return release::cli_release_self_check(); }

}  // namespace zub::cli
