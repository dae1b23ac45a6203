#pragma once
// `validator-join` (alias `validator-register`), `validator-deregister`, `validator-slash` and
// `validators`. The three transaction commands sign a validator transaction with the Ed25519 and
// ML-DSA-65 keys of the user's ZUB Wallet (its recovery key is read only at a hidden prompt) and
// post it to {api}/tx/submit; `validators` prints {api}/validators. Options take the next word
// only ("--fee=7" is not an option). Plain text output (through the writer given); errors go back to the dispatcher, which
// prints the command's failure line.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::validators {

// Where a command's result goes: the program's output, whose loss the caller tells after the
// command, as for every command.
using ResultWriter = std::function<void(std::string_view)>;

Status validator_join_command(const std::vector<std::string>& words, const ResultWriter& print);
Status validator_deregister_command(const std::vector<std::string>& words, const ResultWriter& print);
Status validator_slash_command(const std::vector<std::string>& words, const ResultWriter& print);
Status validators_list_command(const std::vector<std::string>& words, const ResultWriter& print);

// The value word after the first word equal to `name`, or none.
std::optional<std::string> arg_value_after(const std::vector<std::string>& words,
                                           std::string_view name);

// Base58 (trimmed) of exactly 32 bytes: "validator public key must be base58" over the decoder's
// error, or "validator public key must decode to 32 bytes".
Status parse_validator_public_key(std::string_view text);

// chain id|sender|nonce|expiry height|tx type|fee|priority fee|command id|compact payload
Result<std::string> validator_signing_message(std::string_view chain_id, std::string_view sender,
                                              std::uint64_t nonce, std::string_view tx_type,
                                              std::uint64_t fee, std::uint64_t priority_fee,
                                              std::uint64_t expiry_height,
                                              std::string_view command_id,
                                              const nlohmann::json& payload);

// The hidden prompt's label in both UI languages; every form names the ZUB Wallet recovery key.
struct RecoveryKeyLabel {
  std::string_view en;
  std::string_view ru;
};

// Refuses a key offered among the words or in the environment, then reads the recovery key at
// the hidden prompt "{label}: " and returns its normal form.
Result<SecretBytes> prompt_recovery_key_hidden(const std::vector<std::string>& words,
                                               RecoveryKeyLabel label);

struct ValidatorTx {
  std::string api_base;
  std::string tx_type;
  std::string command_id_prefix;
  nlohmann::json payload;
  std::uint64_t fee = 5000;
  std::uint64_t priority_fee = 0;
};

// Signs and submits one transaction. The chain id and the account nonce come from the API
// ({base}/chain/info, {base}/account/{sender}); when either cannot be read the transaction is not
// signed at all. Prints "status: {code reason}" and the filtered reply; a non-2xx reply is the
// error "{tx type} failed".
Status validator_command(const ValidatorTx& tx, const SecretBytes& recovery_key, const ResultWriter& print);

}  // namespace zub::validators
