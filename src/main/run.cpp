#include "main/run.hpp"

#include <cstdio>
#include <cstring>

namespace zub::cli {

int run(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0 ||
                   std::strcmp(argv[1], "version") == 0)) {
    std::printf("zub_cli %s\n", ZUB_CLI_VERSION);
    return 0;
  }
  std::fprintf(stderr, "zub_cli: the command line is not available in this build yet\n");
  return 1;
}

}  // namespace zub::cli
