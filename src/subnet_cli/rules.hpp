#pragma once
// `zub_cli subnet rules diff|accept|reject`: a subnet's rules and change log, and acceptance or
// rejection of a rule version signed with the subnet operator's Ed25519 and ML-DSA-65 keys (taken
// from the environment when needed, wiped after use).

#include <string>
#include <vector>

#include "core/error.hpp"
#include "crypto/ed25519.hpp"
#include "platform/terminal.hpp"
#include "subnet_cli/subnet_command.hpp"

namespace zub::subnet_cli {

// The words after "rules" (none means diff); the questions through `ask`, the result to `output`
// (see subnet_command).
Status subnet_rules_command(const std::vector<std::string>& words, bool json, const platform::QuestionWriter& ask,
                            const SubnetOutput& output);

// ZUB_SUBNET_OPERATOR_SIGNING_KEY_HEX: trimmed, leading "0x" removed, hex of a 32-byte seed.
Result<crypto::Ed25519KeyPair> subnet_operator_signing_key();

struct OperatorSignatures {
  std::string participant_signature;  // Ed25519, lower-case hex
  std::string dilithium_pubkey_hex;   // the normalised public key text
  std::string dilithium_sig_hex;      // ML-DSA-65, lower-case hex
};

// Both signatures over `message`; the ML-DSA keys from ZUB_SUBNET_OPERATOR_DILITHIUM_PUBKEY_HEX
// and ZUB_SUBNET_OPERATOR_DILITHIUM_SECRET_HEX.
Result<OperatorSignatures> subnet_operator_hybrid_sign(const crypto::Ed25519KeyPair& key,
                                                       ByteView message);

}  // namespace zub::subnet_cli
