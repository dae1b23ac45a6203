#pragma once
// The ZUB node's transaction history of an address (GET /wallet/history/{address}?limit=&offset=),
// twenty to a page, and the text of one transaction line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/record.hpp"
#include "wallet/amount.hpp"

namespace zub::wallet {

inline constexpr std::uint64_t kHistoryPageSize = 20;

struct WalletHistoryTx {
  std::string tx_hash;
  std::string status;
  std::string tx_type;
  std::string sender;
  std::optional<std::string> to;
  std::optional<MicroZub> amount_micro;
  std::int64_t timestamp = 0;
};

struct WalletHistoryApiResp {
  bool ok = false;
  std::string address;
  std::vector<WalletHistoryTx> txs;
  std::uint64_t limit = 0;
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
};

// One page for `address` (sent trimmed and percent-encoded) from `offset`. Errors: the policy and
// transport errors, "node returned {status} {reason}" for a status outside 2xx, the body-size
// error, "response body is not valid JSON" (around the reader's error), "node returned ok=false",
// "node returned history for another address" (the reply's address must equal `address` as
// passed).
Result<WalletHistoryApiResp> wallet_history_fetch(std::string_view base, std::string_view address,
                                                  std::uint64_t offset);

// The columns of one transaction line, without colours: direction ("OUT", "IN ", "N/A"), amount
// (18 columns), UTC time (19), type (12), status (14), short hash. Texts from the node are shown
// as cells: one line, blanks folded, cut to their column. In a window `columns` wide that has no
// room for the line, the transaction takes several rows (joined by line feeds): direction,
// amount and time, then the type, the status and the short hash each after its label, so that
// nothing of the node's begins a row. A hash of plain form is never cut.
std::string wallet_history_row_text(std::string_view address, const WalletHistoryTx& tx,
                                    std::size_t columns, bool english);

// "%Y-%m-%d %H:%M:%S" in UTC, or the number of seconds for a date outside years -262143..262142.
std::string history_time_text(std::int64_t timestamp);

// A JSON integer of up to 128 bits, unsigned.
struct U128Codec {
  using value_type = MicroZub;
  static void write(json::Writer& w, const MicroZub& v);
  static bool read(json::Reader& r, MicroZub& out);
};

}  // namespace zub::wallet

template <>
struct zub::json::Record<zub::wallet::WalletHistoryTx> {
  using T = zub::wallet::WalletHistoryTx;
  static constexpr std::string_view name = "WalletHistoryTx";
  static constexpr auto members = std::make_tuple(
      field("tx_hash", &T::tx_hash), field("status", &T::status), field("tx_type", &T::tx_type),
      field("sender", &T::sender), field("to", &T::to).or_default(),
      field<zub::wallet::U128Codec>("amount_micro", &T::amount_micro).or_default(),
      field("timestamp", &T::timestamp).or_default());
};

template <>
struct zub::json::Record<zub::wallet::WalletHistoryApiResp> {
  using T = zub::wallet::WalletHistoryApiResp;
  static constexpr std::string_view name = "WalletHistoryApiResp";
  static constexpr auto members = std::make_tuple(
      field("ok", &T::ok), field("address", &T::address), field("txs", &T::txs).or_default(),
      field("limit", &T::limit).or_default(), field("offset", &T::offset).or_default(),
      field("count", &T::count).or_default());
};
