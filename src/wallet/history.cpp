#include "wallet/history.hpp"

#include <chrono>

#include "core/peer_marks.hpp"
#include "codec/percent.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "secure_http/body.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/status.hpp"
#include "wallet/texts.hpp"

namespace zub::wallet {
namespace {

constexpr std::chrono::milliseconds kHistoryTimeout{2000};
// The labels of a transaction's rows in a window too narrow for its line.
constexpr Text kTypeLabel{"type", "тип"};
constexpr Text kStatusLabel{"status", "статус"};
constexpr Text kHashLabel{"hash", "хеш"};
constexpr MicroZub kHistoryU128Max = ~MicroZub(0);

// Blanks after a text up to `width` columns of the screen (a wide character takes two).
std::string pad(std::string text, std::size_t width) {
  const std::size_t n = codec::text_columns(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < n && end < text.size(); ++i) end += codec::decode_utf8(text, end).length;
  return std::string(text.substr(0, end));
}

std::string last_chars(std::string_view text, std::size_t n) {
  std::vector<std::size_t> starts;
  for (auto it = codec::Utf8Chars(text).begin(); it != codec::Utf8Chars(text).end(); ++it)
    starts.push_back(it.offset());
  if (starts.size() <= n) return std::string(text);
  return std::string(text.substr(starts[starts.size() - n]));
}

std::string short_hash(std::string_view hash) {
  if (codec::utf8_char_count(hash) < 19) return std::string(hash);
  return first_chars(hash, 10) + "..." + last_chars(hash, 6);
}

}  // namespace

void U128Codec::write(json::Writer& w, const MicroZub& v) {
  if (v <= std::numeric_limits<std::uint64_t>::max())
    w.unsigned_int(static_cast<std::uint64_t>(v));
  else
    w.floating(static_cast<double>(v));  // nothing here writes such amounts; readers see a number
}

bool U128Codec::read(json::Reader& r, MicroZub& out) {
  const int c = r.peek_ws();
  if (c < 0) return r.peek_syntax(json::SyntaxError::eof_value);
  if (c < '0' || c > '9') {
    r.peek_invalid_type("u128");
    r.fix_position();
    return false;
  }
  const std::size_t start = r.offset();
  MicroZub value = 0;
  bool overflow = false;
  while (r.peek() >= '0' && r.peek() <= '9') {
    const auto d = static_cast<unsigned>(r.peek() - '0');
    if (value > (kHistoryU128Max - d) / 10) overflow = true;
    value = value * 10 + d;
    r.eat();
  }
  if (r.offset() - start > 1 && c == '0') return r.syntax(json::SyntaxError::invalid_number);
  if (r.peek() == '.' || r.peek() == 'e' || r.peek() == 'E') {
    r.custom("invalid type: floating point, expected u128");
    r.fix_position();
    return false;
  }
  if (overflow) return r.syntax(json::SyntaxError::number_out_of_range);
  out = value;
  return true;
}

std::string history_time_text(std::int64_t timestamp) {
  const CivilTime t = civil_from_unix(timestamp);
  if (t.year < -262143 || t.year > 262142) return std::to_string(timestamp);
  return format_civil(t, "%Y-%m-%d %H:%M:%S");
}

std::string wallet_history_row_text(std::string_view address, const WalletHistoryTx& tx,
                                    std::size_t columns, bool english) {
  std::string_view direction = "N/A";
  if (tx.sender == address)
    direction = "OUT";
  else if (tx.to && *tx.to == address)
    direction = "IN ";
  const std::string amount = tx.amount_micro ? format_micro_zub(*tx.amount_micro) : "-";
  const std::string time = history_time_text(tx.timestamp);
  // The node's type and status are cells of their columns: neither can widen its column or run
  // on into a row of its own that reads like another transaction.
  const std::string type = codec::peer_cell(tx.tx_type, 12);
  const std::string status = codec::peer_cell(tx.status, 14);
  // A hash of plain form is shown whole in its short form, a value the user compares; any other
  // hash is the node's words, shortened as the characters it shows and marked again as the node's.
  const std::string plain_hash = without_marks(codec::peer_line(tx.tx_hash));
  const bool plain = codec::is_plain_token(tx.tx_hash);
  const std::string hash = short_hash(plain ? tx.tx_hash : plain_hash);
  std::string row = fmt::format("{} {} {} {} {} ", direction, pad(amount, 18), pad(time, 19), pad(type, 12),
                                pad(status, 14));
  const std::string shown_hash = plain ? hash : codec::peer_cell(hash, codec::text_columns(hash));
  if (codec::text_columns(row) + codec::text_columns(hash) <= columns || columns == 0) return row + shown_hash;
  // Narrower than the padded columns: the same line with a blank between its values, when that
  // fits the window's row (its last column left free).
  // The node's texts are whole there as far as the label rows below would show them: an honest
  // type such as "mining_reward" is longer than its padded column.
  const std::string tight = fmt::format("{} {} {} {} {} ", direction, amount, time, codec::peer_cell(tx.tx_type, 64),
                                        codec::peer_cell(tx.status, 64));
  if (codec::text_columns(tight) + codec::text_columns(hash) < columns) return tight + shown_hash;
  // A window too narrow for the line: the program's columns first, then each of the node's
  // texts in a row begun by its label, so that none of them begins a row, and the hash whole.
  std::string rows = fmt::format("{} {}", direction, amount);
  rows += (codec::text_columns(rows) + 1 + codec::text_columns(time) <= columns ? " " : "\n    ") + time;
  auto labelled = [&](std::string_view label, std::string_view text, std::size_t most) {
    const std::string lead = "    " + std::string(label) + ": ";
    rows += "\n" + lead + codec::peer_cell(text, std::min(most, codec::row_room(lead, columns)));
  };
  labelled(kTypeLabel(english), tx.tx_type, 64);
  labelled(kStatusLabel(english), tx.status, 64);
  if (plain)
    rows += "\n    " + std::string(kHashLabel(english)) + ": " + hash;
  else
    labelled(kHashLabel(english), hash, codec::text_columns(hash));
  return rows;
}

Result<WalletHistoryApiResp> wallet_history_fetch(std::string_view base, std::string_view address,
                                                  std::uint64_t offset) {
  const secure_http::Client client =
      ZUB_TRY(secure_http::policy_client_builder().timeout(kHistoryTimeout).build());
  const std::string url =
      fmt::format("{}/wallet/history/{}", base,
                  codec::percent_encode(codec::trim(address), codec::PercentEncodeSet::unreserved));
  ZUB_TRY(secure_http::check_url_policy(url));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(
      client, fmt::format("{}?limit={}&offset={}", url, kHistoryPageSize, offset)));
  secure_http::Response response = ZUB_TRY(std::move(request).send());
  if (!response.is_success())
    return fail("node returned {}", secure_http::status_text(response.status()));
  WalletHistoryApiResp page = ZUB_TRY(
      secure_http::read_json_reply<WalletHistoryApiResp>(response, secure_http::kApiReplyLimit, "wallet history"));
  if (page.address != address) return fail("node returned history for another address");
  return page;
}

}  // namespace zub::wallet
