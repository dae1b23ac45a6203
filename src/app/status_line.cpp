#include "app/status_line.hpp"

#include <array>

#include "app/palette.hpp"
#include "app/plugins.hpp"
#include "codec/text.hpp"
#include "platform/random.hpp"
#include "release/genesis.hpp"

namespace zub::app {

// ZUB_GENESIS_HASH when the build sets it, else the hash named with the pinned genesis anchor.
std::string_view pinned_genesis_hash() {
  constexpr std::string_view set = ZUB_GENESIS_HASH;
  return set.empty() ? release::pinned_genesis_hash_hex() : set;
}

std::string shell_status_line(std::optional<std::string_view> genesis) {
  std::array<std::uint8_t, 32> probe{};
  bool rng_ok = static_cast<bool>(platform::random_fill(probe));
  secure_wipe(probe.data(), probe.size());

  std::string anchor = plugins().trust_anchor_ed25519_hex();
  std::string fingerprint = anchor.size() >= 12 ? anchor.substr(0, 12) : std::string(12, '-');

  std::string line;
  line += color::kGreen;
  line += "Trust ";
  line += color::kReset;
  line += color::kDim;
  line += fingerprint;
  line += "… · ";
  line += rng_ok ? color::kGreen : color::kRed;
  line += rng_ok ? "RNG ok" : "RNG FAIL";
  line += color::kReset;
  line += color::kDim;
  if (genesis && !codec::is_blank(*genesis)) {
    std::string_view g = codec::trim(*genesis);
    std::string_view pinned = pinned_genesis_hash();
    bool match = g.size() == 64 && pinned.size() == 64 && codec::equals_ignore_ascii_case(g, pinned);
    line += " · ";
    line += match ? color::kGreen : color::kRed;
    line += match ? "genesis ✓" : "⚠ GENESIS MISMATCH";
    line += color::kReset;
  }
  line += color::kReset;
  return line;
}

}  // namespace zub::app
