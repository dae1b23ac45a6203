// The entry point of every test binary: GoogleTest's, plus what all test processes share.
#include <gtest/gtest.h>

#include "crypto/argon2.hpp"
#include "support/env.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const zub::test::IsolatedProcessEnvironment isolated;
  // Fixtures reopen the same profile and wallet files many times; a repeated key derivation is
  // answered from memory. Derivations with new inputs (every wrong password) still run in full.
  zub::crypto::remember_argon2id_results_in_this_process();
  // Code under test may note things in the data folder (files it has not finished writing); a
  // test that names none finds the default one under this process's own XDG_DATA_HOME.
  const int result = RUN_ALL_TESTS();
  return result;
}
