#include "crypto/library_support.hpp"

#include <cstdio>
#include <cstdlib>

#include <sodium.h>

namespace zub::crypto::detail {

void ensure_sodium() {
  // sodium_init() returns 1 when already initialised and -1 only when the library cannot work.
  static const bool ready = sodium_init() >= 0;
  if (!ready) library_failure("libsodium initialisation");
}

void library_failure(const char* what) {
  std::fprintf(stderr, "fatal: cryptographic library failure in %s\n", what);
  std::abort();
}

}  // namespace zub::crypto::detail
