/*
 * The first call builds the shared vault inside a function-local static and unwraps its master key
 * with the recovery phrase; later calls, including those from copy_vault, reuse that result.
 */
#include "vault_fixture.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"

namespace zub::local_vault::testkit {

namespace fs = std::filesystem;

std::string zero_phrase() {
  std::string p;
  // 23 words, each with its trailing space, plus "art" make the 24 that vault_create requires.
  for (int i = 0; i < 23; ++i) p += "abandon ";
  return p + "art";
}

const CreatedVault& created_vault() {
  static test::TempDir dir;
  static CreatedVault vault = [] {
    CreatedVault v;
    v.folder = dir.path();
    const Status made = vault_create(dir / "v.bin", "family photos", 1, kPassword, zero_phrase());
    if (!made) {
      ADD_FAILURE() << made.error().render();
      // The static still counts as initialised, so creation is not retried and later callers get
      // an all-zero master.
      return v;
    }
    auto file = platform::open_read_nofollow(dir / "v.bin");
    auto header = vault_read_header(*file);
    auto master = vault_unwrap_recovery(*header, zero_phrase());
    if (!master) {
      ADD_FAILURE() << master.error().render();
      return v;
    }
    std::copy(master->data(), master->data() + 32, v.master.begin());
    return v;
  }();
  return vault;
}

fs::path copy_vault(const test::TempDir& dir) {
  const CreatedVault& v = created_vault();
  fs::copy_file(v.folder / "v.bin", dir / "v.bin", fs::copy_options::overwrite_existing);
  // A strict unlock refuses a vault whose sidecar is missing.
  fs::copy_file(v.folder / "v.bin.sha256", dir / "v.bin.sha256",
                fs::copy_options::overwrite_existing);
  return dir / "v.bin";
}

}  // namespace zub::local_vault::testkit
