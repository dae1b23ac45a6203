// Fuzz target for the texts the ZUB Wallet takes from users and nodes: pasted recovery keys,
// typed amounts, history replies and decrypted wallet records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/record.hpp"
#include "wallet/amount.hpp"
#include "wallet/history.hpp"
#include "wallet/recovery_key.hpp"
#include "wallet/zub_wallet_file.hpp"

using namespace zub;
using namespace zub::wallet;

// Input a parser refuses is an ordinary outcome and returns 0; only a broken round trip reaches
// abort, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (RecoveryKeyKind kind : {RecoveryKeyKind::wallet, RecoveryKeyKind::profile}) {
    auto decoded = recovery_key_decode(text, kind);
    if (!decoded) continue;
    if (decoded->secret.size() != 32) std::abort();
    auto again = recovery_key_encode(kind, decoded->secret);
    if (!again) std::abort();
    // The secrets are compared, not the texts, so an accepted input may be spelled differently
    // from what the encoder writes.
    auto back = recovery_key_decode(again->text(), kind);
    if (!back || !equal_constant_time(back->secret, decoded->secret)) std::abort();
  }
  (void)refuse_recovery_key_as_phrase(text);

  if (auto amount = wallet_parse_amount(text, true)) {
    std::string shown = format_micro_zub(*amount);
    // Relies on the formatted text ending in that four-byte suffix: on a shorter text the unsigned
    // subtraction would wrap to a huge size.
    shown.resize(shown.size() - 4);  // " ZUB"
    auto back = wallet_parse_amount(shown, true);
    if (!back || *back != *amount) std::abort();
  }

  if (auto page = json::read<WalletHistoryApiResp>(text)) {
    // Nothing is compared here: each transaction is laid out eight times, four widths by two
    // languages, and only a crash counts, width 0 included.
    for (const WalletHistoryTx& tx : page->txs)
      for (std::size_t columns : {std::size_t{0}, std::size_t{30}, std::size_t{40}, std::size_t{80}})
        for (bool english : {true, false}) (void)wallet_history_row_text(page->address, tx, columns, english);
  }
  (void)json::read<ZubPqWalletFile>(text);
  return 0;
}
