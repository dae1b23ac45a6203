#include "platform/checkpoints.hpp"

namespace zub::platform {

// Kept alone in its object file (see CMakeLists.txt): a test build replaces it at link time.
void checkpoint(std::string_view) {}

}  // namespace zub::platform
