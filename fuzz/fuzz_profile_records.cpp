// The readers of the profile's local records on arbitrary text: the main profile record, the
// burner file in both its sealed and legacy forms, and the display helpers. Whatever parses must
// write back to text that parses to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "profile/burner.hpp"
#include "profile/envelope.hpp"
#include "profile/main_profile.hpp"
#include "profile/settings.hpp"

using namespace zub;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto p = profile::main_profile_from_json(text)) {
    const SecretBytes once = profile::main_profile_to_json(*p);
    auto back = profile::main_profile_from_json(once.text());
    if (!back || profile::main_profile_to_json(*back).text() != once.text()) std::abort();
  }
  if (auto doc = profile::envelope_parse<profile::EnvelopeKind::burner_profile>(text)) {
    auto again = profile::envelope_parse<profile::EnvelopeKind::burner_profile>(json::write_pretty(*doc));
    if (!again || again->alg != doc->alg || again->nonce_b64 != doc->nonce_b64) std::abort();
  }
  if (auto burner = json::read<profile::Profile>(text)) {
    const SecretBytes once = json::write_secret(*burner, json::Style::compact);
    auto back = json::read<profile::Profile>(once.text());
    if (!back || back->identity_private_key.text() != burner->identity_private_key.text()) std::abort();
  }
  const std::string fp = profile::short_fingerprint(text);
  if (fp != "UNKNOWN" && fp.size() != 14) std::abort();
  (void)profile::burner_name_and_badge(text);
  (void)profile::burner_name_part_check("slot", text);
  return 0;
}
