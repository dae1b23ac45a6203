// What the release checks read from a server or a download folder: genesis signature bundles,
// update addresses, sidecar texts and version texts. None may crash; an address the update
// accepts must stay on the built-in host, and joining a suffix must keep it there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "release/genesis.hpp"
#include "release/status.hpp"
#include "release/update.hpp"
#include "secure_http/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zub;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const release::GenesisAnchor anchor{std::string(64, 'a'), std::string(3904, 'b'),
                                             std::string(64, 'c')};
  const auto split = text.find('\n');
  const std::string_view genesis = text.substr(0, split == std::string_view::npos ? 0 : split);
  auto verified = release::genesis_signatures_verify_bytes(as_bytes(genesis), text, anchor);
  if (verified) std::abort();  // nothing can carry signatures by keys nobody holds

  constexpr std::string_view base = "https://api.zub.example";
  if (auto url = release::update_url_check(text, base)) {
    auto parsed = secure_http::parse_url(*url);
    if (!parsed || parsed->scheme != "https" || parsed->host != "api.zub.example") std::abort();
    if (auto joined = release::update_url_join(*url, ".sha256")) {
      auto again = secure_http::parse_url(*joined);
      if (!again || again->host != "api.zub.example") std::abort();
    }
  }
  if (auto digest = release::parse_sha256_token(text); digest && digest->size() != 64) std::abort();
  (void)release::update_version_compare(text, "0.2.0");
  return 0;
}
