// Attestations exchanged with an independent implementation (tools/vectors/qip.mjs): the client
// accepts the oracle's version 2 attestation, and the attestation the client made (which the
// oracle verified when the vectors were made) still verifies here.

#include <gtest/gtest.h>

#include "platform/env.hpp"
#include "qip/attest.hpp"
#include "qip_fixture.hpp"
#include "support/env.hpp"

namespace zub::qip {
namespace {

const std::filesystem::path kQipVectors = std::filesystem::path(ZUB_TEST_VECTORS_DIR) / "qip";

TEST(QipVectors, AttestationsOfBothImplementationsVerify) {
  for (const char* name : {"oracle_v2.qip", "client_v2.qip"}) {
    auto v = qip_verify_file(kQipVectors / "artifact.txt", kQipVectors / name);
    ASSERT_TRUE(v) << name << ": " << v.error().render();
    EXPECT_TRUE(*v) << name;
    // The same attestation no longer holds for a changed artifact.
    test::TempDir dir;
    auto changed = dir.write("artifact.txt", "An artifact attested by two implementations!\n");
    auto f = qip_verify_file(changed, kQipVectors / name);
    ASSERT_TRUE(f) << f.error().render();
    EXPECT_FALSE(*f) << name;
  }
}

// Writes a fresh client attestation of the artifact when asked to (for the oracle to check).
TEST(QipVectors, ClientAttestationForTheOracle) {
  auto target = platform::env_text("ZUB_QIP_WRITE_VECTOR");
  if (!target) GTEST_SKIP() << "ZUB_QIP_WRITE_VECTOR names where to write a new client attestation";
  auto made = qip_attest_file(testing::qip_profile_of(5), kQipVectors / "artifact.txt", *target, "file");
  ASSERT_TRUE(made) << made.error().render();
}

}  // namespace
}  // namespace zub::qip
