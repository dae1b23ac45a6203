#include "wallet/balance.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "codec/percent.hpp"
#include "codec/text.hpp"
#include "secure_http/body.hpp"
#include "secure_http/client.hpp"
#include "secure_http/policy.hpp"

namespace zub::wallet {
namespace {

constexpr std::chrono::milliseconds kBalanceTimeout{2000};
constexpr std::size_t kShownChars = 64;

Result<nlohmann::json> query(std::string_view base, std::string_view address) {
  const secure_http::Client client =
      ZUB_TRY(secure_http::policy_client_builder().timeout(kBalanceTimeout).build());
  const std::string url = std::string(base) + "/wallet/balance";
  ZUB_TRY(secure_http::check_url_policy(url));
  secure_http::RequestBuilder request =
      ZUB_TRY(secure_http::policy_get(client, url + "?addr=" + codec::form_urlencode(address)));
  secure_http::Response response = ZUB_TRY(std::move(request).send());
  return secure_http::read_json_body<nlohmann::json>(response, secure_http::kApiReplyLimit);
}

}  // namespace

std::string wallet_fetch_balance(std::string_view base, std::string_view address,
                                 std::string_view label) {
  auto value = query(base, address);
  if (!value || !value->is_object()) return "";
  const char* member = label == "BNB" ? "bnb_balance" : "balance";
  auto it = value->find(member);
  if (it == value->end() || !it->is_string()) return "";
  return it->get<std::string>();
}

std::string balance_zero_text(std::string_view label) {
  if (label == "ZUB") return "0.000000 ZUB";
  return "0.00 " + std::string(label);
}

std::string balance_display(std::string_view balance, std::string_view label) {
  if (codec::is_blank(balance)) return balance_zero_text(label);
  const std::string clean = codec::filter_control_chars(balance);
  std::string out;
  std::size_t n = 0;
  for (auto it = codec::Utf8Chars(clean).begin(); it != codec::Utf8Chars(clean).end() && n < kShownChars;
       ++it, ++n)
    out.append(clean.substr(it.offset(), (*it).length));
  return out;
}

}  // namespace zub::wallet
