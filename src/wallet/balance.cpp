/*
 * Asks a node for the balance of one address and turns the outcome into screen text. A read gives
 * either the node's string or an error; BalanceReading::from folds that into a value a screen can
 * hold, from which the display functions render the amount or the reason. The node's text is
 * stored as it came and filtered only on display, so code that prints the field directly must do
 * its own filtering.
 */
#include "wallet/balance.hpp"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "json/peer.hpp"
#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"
#include "secure_http/refusal.hpp"
#include "secure_http/status.hpp"
#include "wallet/texts.hpp"

namespace zub::wallet {
namespace {

constexpr std::chrono::milliseconds kBalanceTimeout{2000};
constexpr std::size_t kShownChars = 64;
constexpr std::size_t kReasonChars = 200;

constexpr Text kNotRead{"balance not read", "баланс не прочитан"};
constexpr Text kCheckNode{
    " (check the node's address in the URL: the wallets ask the node the console was started "
    "with; for another node start it with that node's link word, zub_cli "
    "'http://HOST:9091/chat/?node=node1')",
    " (проверьте адрес ноды в URL: кошельки спрашивают ноду, с которой запущена консоль; для "
    "другой ноды запустите её со словом-ссылкой этой ноды, zub_cli "
    "'http://HOST:9091/chat/?node=node1')"};

bool digits(std::string_view text) {
  // Empty text is refused, which is why ".5" and "5." do not count as plain amounts.
  return !text.empty() && text.size() <= 40 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Text that passes here is printed without the peer filter, so the form is strict. A second blank
// falls into the unit and fails the capitals test; a second dot falls into the fraction and fails
// the digit test. The longest text that passes has 40 + 1 + 40 + 1 + 10 = 92 characters.
bool is_plain_amount(std::string_view text) {
  if (const std::size_t blank = text.find(' '); blank != std::string_view::npos) {
    const std::string_view unit = text.substr(blank + 1);
    if (unit.empty() || unit.size() > 10 ||
        !std::all_of(unit.begin(), unit.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      return false;
    text = text.substr(0, blank);
  }
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return digits(text);
  return digits(text.substr(0, dot)) && digits(text.substr(dot + 1));
}

Result<std::string> wallet_read_balance(std::string_view base, std::string_view address,
                                        std::string_view label) {
  const secure_http::Client client =
      ZUB_TRY(secure_http::policy_client_builder().timeout(kBalanceTimeout).build());
  const std::string url = std::string(base) + "/wallet/balance";
  ZUB_TRY(secure_http::check_url_policy(url));
  secure_http::RequestBuilder request =
      ZUB_TRY(secure_http::policy_get(client, url + "?addr=" + codec::form_urlencode(address)));
  secure_http::Response response = ZUB_TRY(std::move(request).send());
  // The body is parsed before the HTTP status is considered, so an error page that is not JSON is
  // reported as a body error, without the status.
  const nlohmann::json value =
      ZUB_TRY(secure_http::read_json_body<nlohmann::json>(response, secure_http::kApiReplyLimit));
  ZUB_TRY(secure_http::refused_if_no(value, "wallet balance"));
  const char* member = label == "BNB" ? "bnb_balance" : "balance";
  if (value.is_object()) {
    // A balance sent as a JSON number is treated like a missing one: only a string is accepted,
    // which keeps the node's digits exact.
    auto it = value.find(member);
    if (it != value.end() && it->is_string() && !codec::is_blank(json::peer_value(*it).received_bytes()))
      return json::peer_value(*it).received_bytes();
  }
  if (!response.is_success())
    return fail("no balance in the node's reply (HTTP {})",
                secure_http::status_text(response.status()));
  return fail("no balance in the node's reply");
}

// Starts from an empty reading and fills either the text or the failure, so an amount from an
// earlier read cannot survive a failed one.
BalanceReading BalanceReading::from(Result<std::string> read) {
  BalanceReading reading;
  if (read)
    reading.text = std::move(*read);
  else {
    reading.failure = read.error().render();
    // Separates a node that did not answer from one that answered badly; only the first earns the
    // advice to check the address.
    reading.unreachable = secure_http::is_transport_error(read.error());
  }
  return reading;
}

std::string balance_unknown_text(std::string_view label) { return "— " + std::string(label); }

std::string balance_display(const BalanceReading& balance, std::string_view label) {
  if (!balance.text || codec::is_blank(*balance.text)) return balance_unknown_text(label);
  // An amount is a value the user reads: shown whole, with its unit (the screen's label when the
  // node wrote a bare number). Anything else a node wrote is its words.
  if (is_plain_amount(*balance.text)) {
    if (balance.text->find(' ') != std::string::npos || label.empty()) return *balance.text;
    return *balance.text + " " + std::string(label);
  }
  return codec::peer_line(*balance.text, kShownChars);
}

std::string balance_failure_line(const BalanceReading& balance, bool english) {
  // A reading that was never attempted has no failure text, so it shows as unknown without a
  // complaint.
  if (balance.known() || balance.failure.empty()) return "";
  // Only the reason is cut to length; the advice is appended afterwards and stays whole.
  return std::string(kNotRead(english)) + ": " + codec::shown_line(balance.failure, kReasonChars) +
         std::string(balance.unreachable ? kCheckNode(english) : std::string_view());
}

}  // namespace zub::wallet
