/*
 * Turns a transfer request into a plan, and a confirmed plan into a signed and broadcast
 * transaction. Planning checks the input locally, then asks the endpoint for chain id, nonce,
 * fees, balance and gas, and fixes the answers in one value that is shown to the user and later
 * signed. Sending reserves a key built from that plan, signs, compares the result with the plan
 * and only then broadcasts. The reserved keys are shared by the whole process under one mutex: a
 * failed send gives its key back, a successful one keeps it.
 */
#include "evm_wallet/send.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "codec/text.hpp"
#include "json/peer.hpp"
#include "evm_wallet/hd_derive.hpp"
#include "wallet/texts.hpp"

namespace zub::evm_wallet {

namespace {

// The mutex covers both other fields. Once poisoned is set, reserve and release refuse until the
// test reset clears it.
struct SendGuard {
  std::mutex mutex;
  std::set<std::string> keys;
  bool poisoned = false;
};

SendGuard& guard() {
  // Created on first use, which C++ makes thread-safe, and kept in memory only: reservations end
  // with the process.
  static SendGuard g;
  return g;
}

std::string fee_descriptor(const EvmFee& fee) {
  if (const auto* l = std::get_if<LegacyFee>(&fee))
    return fmt::format("legacy:{}", u128_decimal(l->gas_price));
  const auto& f = std::get<Eip1559Fee>(fee);
  // The prefix keeps the two fee kinds apart, and the tip comes before the maximum: tip 2 and
  // maximum 62 give "1559:2:62".
  return fmt::format("1559:{}:{}", u128_decimal(f.max_priority_fee_per_gas),
                     u128_decimal(f.max_fee_per_gas));
}

}  // namespace

Result<EvmTransferPlan> evm_send_plan(EvmChain chain, std::string_view sender,
                                      std::string_view recipient, std::string_view amount) {
  auto value = evm_parse_amount(amount);
  if (!value) return fail_with(std::move(value).error(), "invalid EVM amount");
  const std::string url = ZUB_TRY(evm_rpc_url(chain));
  const std::uint64_t chain_id = ZUB_TRY(evm_chain_id(chain));
  if (*value == 0) return fail("amount must be greater than zero");

  EvmTransferPlan plan;
  plan.chain = chain;
  plan.chain_id = chain_id;
  plan.rpc_url = url;
  plan.value = *value;
  plan.from = ZUB_TRY(evm_parse_address(sender));
  // The recipient must pass the checksum check as well as parse, while the sender is only parsed.
  ZUB_TRY(evm_check_eip55(recipient));
  plan.to = ZUB_TRY(evm_parse_address(recipient));

  // The endpoint must report the expected chain id before its nonce, fees or balance are used, so
  // a URL set to another network stops the plan here.
  const auto remote_id = ZUB_TRY(hex_quantity_u64(
      ZUB_TRY(evm_rpc_call(url, "eth_chainId", nlohmann::json::array())), "eth_chainId"));
  if (remote_id != chain_id)
    return fail("RPC chain_id mismatch: expected {}, got {}", chain_id, remote_id);

  // "pending" also counts transactions waiting to be mined: with nonces 0 to 4 mined and 5
  // waiting, the answer is 6, and the new transfer doesn't collide with the waiting one.
  plan.nonce = ZUB_TRY(hex_quantity_u64(
      ZUB_TRY(evm_rpc_call(url, "eth_getTransactionCount", {plan.from, "pending"})),
      "eth_getTransactionCount"));

  const nlohmann::json block =
      ZUB_TRY(evm_rpc_call(url, "eth_getBlockByNumber", {"latest", false}));
  // Points into block, which therefore has to outlive it. It stays null when the block has no
  // textual baseFeePerGas, and the legacy fee is chosen.
  const nlohmann::json* base_fee = nullptr;
  if (block.is_object())
    if (auto it = block.find("baseFeePerGas"); it != block.end() && it->is_string())
      base_fee = &*it;
  if (base_fee) {
    const U128 base =
        ZUB_TRY(parse_hex_quantity(base_fee->get_ref<const std::string&>(), "baseFeePerGas"));
    // The default tip stands when the endpoint doesn't answer the tip query or its answer can't be
    // read; neither fails the plan.
    U128 tip = kDefaultPriorityFee;
    if (auto reply = evm_rpc_call(url, "eth_maxPriorityFeePerGas", nlohmann::json::array()))
      if (auto q = hex_quantity_u128(*reply, "eth_maxPriorityFeePerGas")) tip = *q;
    // Rearranged so that the test itself can't overflow: it passes exactly when base * 2 + tip
    // fits in U128.
    if (base > (kU128Max - tip) / 2) return fail("evm max_fee overflow");
    // Doubling the base fee leaves room for it to rise before the transfer is mined: base 30 and
    // tip 2 give a maximum of 62.
    plan.fee = Eip1559Fee{tip, base * 2 + tip};
  } else {
    const U128 price = ZUB_TRY(hex_quantity_u128(
        ZUB_TRY(evm_rpc_call(url, "eth_gasPrice", nlohmann::json::array())), "eth_gasPrice"));
    // Adds an eighth, rounded down: a price of 100 becomes 112, and one below 8 stays as it is.
    // The sum stops at the largest U128 instead of wrapping round.
    const U128 bump = price / 8;
    plan.fee = LegacyFee{price > kU128Max - bump ? kU128Max : price + bump};
  }

  plan.balance = ZUB_TRY(hex_quantity_u128(
      ZUB_TRY(evm_rpc_call(url, "eth_getBalance", {plan.from, "latest"})), "eth_getBalance"));

  const nlohmann::json estimate_params = nlohmann::json::array(
      {{{"from", plan.from}, {"to", plan.to}, {"value", "0x" + u128_hex(plan.value)}}});
  plan.gas_limit = ZUB_TRY(hex_quantity_u64(
      ZUB_TRY(evm_rpc_call(url, "eth_estimateGas", estimate_params)), "eth_estimateGas"));

  // The confirmation lines call evm_fee_total with the same arguments, so the sum checked here is
  // the "max total" the user sees. A balance exactly equal to it is enough.
  const U128 total = ZUB_TRY(evm_fee_total(plan.fee, plan.gas_limit, plan.value));
  if (plan.balance < total) return fail("insufficient balance for value + gas");
  return plan;
}

std::string evm_fee_text(const EvmFee& fee) {
  if (const auto* l = std::get_if<LegacyFee>(&fee))
    return fmt::format("legacy gas_price {} wei", u128_decimal(l->gas_price));
  const auto& f = std::get<Eip1559Fee>(fee);
  return fmt::format("EIP-1559 maxFee {} wei / tip {} wei", u128_decimal(f.max_fee_per_gas),
                     u128_decimal(f.max_priority_fee_per_gas));
}

Result<std::vector<std::string>> evm_send_confirmation_lines(const EvmTransferPlan& plan) {
  const auto label = evm_chain_label(plan.chain);
  const U128 total = ZUB_TRY(evm_fee_total(plan.fee, plan.gas_limit, plan.value));
  // The two address lines must end with the address itself: the send screen finds it by that
  // ending to show it whole.
  return std::vector<std::string>{
      std::string(wallet::Text{"From:      ", "С адреса:  "}.now()) + plan.from,
      std::string(wallet::Text{"Recipient: ", "Получатель: "}.now()) + plan.to,
      std::string(wallet::Text{"Amount:    ", "Сумма:     "}.now()) + coin_text(plan.value, label),
      fmt::format("chain_id:  {}", plan.chain_id),
      fmt::format("chain:     {}", label),
      fmt::format("nonce:     {}", plan.nonce),
      fmt::format("gas_limit: {}", plan.gas_limit),
      "fee:       " + evm_fee_text(plan.fee),
      "max total: " + coin_text(total, label),
  };
}

std::string evm_send_reservation_key(const EvmTransferPlan& plan) {
  // Nonce and fee are part of the key, so it names one exact plan, not a recipient and amount: the
  // same payment planned again with the next nonce gets a different key. Balance and endpoint URL
  // are left out.
  return fmt::format("{}|{}|{}|{}|{}|{}|{}", plan.chain_id, plan.from, plan.to,
                     u128_decimal(plan.value), plan.nonce, fee_descriptor(plan.fee),
                     plan.gas_limit);
}

Error evm_send_lock_poisoned() { return Error("EVM send guard lock poisoned"); }

Result<bool> evm_send_reserve(const std::string& key) {
  SendGuard& g = guard();
  std::lock_guard lock(g.mutex);
  if (g.poisoned) return std::unexpected(evm_send_lock_poisoned());
  try {
    // True means the key is now held by this caller; false means it was already there, and the set
    // is unchanged.
    return g.keys.insert(key).second;
  } catch (...) {
    // A holder that failed half-way leaves the set in doubt: refuse everything from now on.
    g.poisoned = true;
    return std::unexpected(evm_send_lock_poisoned());
  }
}

Status evm_send_release(const std::string& key) {
  SendGuard& g = guard();
  std::lock_guard lock(g.mutex);
  if (g.poisoned) return std::unexpected(evm_send_lock_poisoned());
  g.keys.erase(key);
  return {};
}

void evm_send_guard_reset_for_tests(bool poisoned) {
  SendGuard& g = guard();
  std::lock_guard lock(g.mutex);
  g.keys.clear();
  g.poisoned = poisoned;
}

Result<EvmTx> evm_tx_from_plan(const EvmTransferPlan& plan) {
  EvmTx tx;
  tx.fee = plan.fee;
  tx.value = plan.value;
  tx.chain_id = plan.chain_id;
  tx.nonce = plan.nonce;
  tx.gas_limit = plan.gas_limit;
  // The address text is checked again here and turned into the account form that the transaction
  // carries.
  tx.to = ZUB_TRY(evm_check_eip55(plan.to));
  return tx;
}

namespace {

// Expects the caller to hold the reservation for this plan, and leaves releasing it on failure to
// that caller.
Result<EvmSendOutcome> send_reserved(const EvmTransferPlan& plan, std::string_view seed_phrase) {
  const std::string& url = plan.rpc_url;
  SecretBytes key = ZUB_TRY(evm_private_key_from_phrase(seed_phrase));
  const EvmTx tx = ZUB_TRY(evm_tx_from_plan(plan));
  auto signed_tx = evm_tx_build_sign(tx, key);
  // Wiped before the signing result is looked at, so the failure path doesn't skip it.
  key.wipe();
  if (!signed_tx) return std::unexpected(std::move(signed_tx).error());

  // A second transaction is built from the plan, so the signed one is compared with both the input
  // to signing and a fresh reading of the plan.
  const EvmTx rebuilt = ZUB_TRY(evm_tx_from_plan(plan));
  if (!(signed_tx->tx == tx) || !(rebuilt == signed_tx->tx))
    return fail("VERIFY_AFTER_SIGN failed");
  const EvmTx& s = signed_tx->tx;
  const EvmAccount planned_to = ZUB_TRY(evm_check_eip55(plan.to));
  // Compares field by field with the plan the user confirmed; data must be empty, since the plan
  // has no place for a payload.
  if (!(s.fee == plan.fee) || s.value != plan.value || s.chain_id != plan.chain_id ||
      s.nonce != plan.nonce || s.gas_limit != plan.gas_limit || s.to != planned_to ||
      !s.data.empty())
    return fail("signed transaction no longer matches confirmed transfer plan");

  const nlohmann::json result = ZUB_TRY(
      evm_rpc_call(url, "eth_sendRawTransaction", nlohmann::json::array({signed_tx->raw_tx})));
  // 66 characters are "0x" plus 64 digits. Only length and prefix are required here; whether the
  // rest is hex decides below how the text is shown.
  if (!result.is_string() || result.get_ref<const std::string&>().size() != 66 ||
      !result.get_ref<const std::string&>().starts_with("0x"))
    return fail("invalid eth_sendRawTransaction result");
  // The endpoint's text is shown on the terminal: a hash (0x and 64 hex digits) is a value the
  // user copies, shown whole; anything else is the endpoint's words, and no control sequence of
  // theirs survives.
  const codec::PeerText hash = json::peer_value(result);
  const std::string& text = hash.received_bytes();
  const bool hex = std::all_of(text.begin() + 2, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  return EvmSendOutcome{std::move(*signed_tx), hex ? text : hash.line()};
}

}  // namespace

Result<EvmSendOutcome> evm_send_confirmed(const EvmTransferPlan& plan,
                                          std::string_view seed_phrase) {
  const std::string key = evm_send_reservation_key(plan);
  // A refused duplicate returns without releasing, because the key belongs to the earlier send.
  if (!ZUB_TRY(evm_send_reserve(key))) return fail("duplicate EVM send is already reserved");
  auto outcome = send_reserved(plan, seed_phrase);
  // Only failure frees the key, so the same plan can be tried again. If the release itself fails,
  // its error is returned in place of the send's.
  if (!outcome) ZUB_TRY(evm_send_release(key));
  return outcome;
}

}  // namespace zub::evm_wallet
