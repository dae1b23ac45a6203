// Runs the release check on this very executable, as the dispatcher does before `version`.
#include <cstdio>
#include <string_view>

#include "release/self_check.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--verify") {
    zub::release::release_sha_display(true);
    return 0;
  }
  const zub::Status checked = zub::release::cli_release_self_check();
  if (!checked) {
    std::fprintf(stderr, "zub_cli integrity error: %s\n", checked.error().render().c_str());
    return 1;
  }
  std::puts("release check passed");
  return 0;
}
