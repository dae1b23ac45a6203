// The entry point of every test binary: GoogleTest's, plus what all test processes share.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "crypto/argon2.hpp"
#include "support/env.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const zub::test::IsolatedProcessEnvironment isolated;
  // Fixtures reopen the same profile and wallet files many times; a repeated key derivation is
  // answered from memory. Derivations with new inputs (every wrong password) still run in full.
  zub::crypto::remember_argon2id_results_in_this_process();
  // Code under test may note things in the data folder (files it has not finished writing); a
  // test that names none gets a folder of this process, never the user's.
  std::filesystem::path own_root;
  if (std::getenv("ZUB_DATA_DIR") == nullptr) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zub-test-data-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      own_root = pattern;
      ::setenv("ZUB_DATA_DIR", (own_root / "data").c_str(), 1);
    }
  }
  const int result = RUN_ALL_TESTS();
  if (!own_root.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(own_root, ignored);
  }
  return result;
}
