// The URL parser sees text from users, links and servers: it must never crash, and what it
// writes back must parse again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "secure_http/policy.hpp"
#include "secure_http/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = zub::secure_http::parse_url(text);
  (void)zub::secure_http::check_url_policy(text);
  if (url) {
    const std::string href = url->href();
    auto again = zub::secure_http::parse_url(href);
    if (!again || again->href() != href) std::abort();
    // Relative resolution against a fixed base, and against the input itself.
    static const auto base = zub::secure_http::parse_url("https://h.example/a/b?q#f").value();
    auto joined = base.join(text);
    if (joined) (void)joined->href();
    (void)url->join("../x?y#z");
  }
  return 0;
}
