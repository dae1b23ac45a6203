#pragma once
// An ETH or BNB transfer from the multi wallet, without the screens: planning against the
// chain's endpoint, the confirmation texts, and the confirmed send with its duplicate-send
// guard (one process never broadcasts the same plan twice).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "evm_wallet/rpc.hpp"
#include "evm_wallet/tx.hpp"

namespace zub::evm_wallet {

inline constexpr U128 kDefaultPriorityFee = 1500000000;  // 1.5 gwei

struct EvmTransferPlan {
  EvmFee fee;
  U128 value = 0;
  U128 balance = 0;
  std::string from;  // EIP-55
  std::string to;    // EIP-55
  std::uint64_t chain_id = 0;
  std::uint64_t nonce = 0;
  std::uint64_t gas_limit = 0;
  EvmChain chain = EvmChain::ethereum;
  std::string rpc_url;  // the endpoint the plan was made with, used for the broadcast too
};

// Reads the amount, the endpoint and the chain id, checks the addresses and asks the endpoint
// for the chain id, the pending nonce, the fee prices, the balance and the gas estimate.
// Errors: "invalid EVM amount: ...", the settings' errors, "amount must be greater than zero",
// the address errors, "RPC chain_id mismatch: expected {}, got {}", "evm max_fee overflow",
// "insufficient balance for value + gas", and those of the calls.
Result<EvmTransferPlan> evm_send_plan(EvmChain chain, std::string_view sender,
                                      std::string_view recipient, std::string_view amount);

// "legacy gas_price {} wei" or "EIP-1559 maxFee {} wei / tip {} wei".
std::string evm_fee_text(const EvmFee& fee);
// The lines of the confirmation screen between its two rules, "С адреса:  ..." to
// "max total: ...". Error: "evm fee overflow".
Result<std::vector<std::string>> evm_send_confirmation_lines(const EvmTransferPlan& plan);

// "chain_id|from|to|value|nonce|fee|gas_limit".
std::string evm_send_reservation_key(const EvmTransferPlan& plan);
// True when the key was added; "EVM send guard lock poisoned" once the guard is poisoned.
Result<bool> evm_send_reserve(const std::string& key);
Status evm_send_release(const std::string& key);
Error evm_send_lock_poisoned();
// Tests only: empties the guard and sets its poisoned state.
void evm_send_guard_reset_for_tests(bool poisoned);

Result<EvmTx> evm_tx_from_plan(const EvmTransferPlan& plan);

struct EvmSendOutcome {
  SignedEvmTx signed_tx;
  // What eth_sendRawTransaction returned: a hash as it is, any other text through the peer rule.
  std::string remote_hash;
};

// After the user confirmed: reserve the plan, derive the key from the phrase, sign, check the
// signed transaction against the plan, broadcast. Every failure after the reservation releases
// it first. Errors: "duplicate EVM send is already reserved", the key and signing errors,
// "VERIFY_AFTER_SIGN failed", "signed transaction no longer matches confirmed transfer plan",
// the call's errors, "invalid eth_sendRawTransaction result".
Result<EvmSendOutcome> evm_send_confirmed(const EvmTransferPlan& plan,
                                          std::string_view seed_phrase);

}  // namespace zub::evm_wallet
