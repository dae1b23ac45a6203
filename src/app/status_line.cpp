#include "app/status_line.hpp"

#include <array>

#include "app/palette.hpp"
#include "app/plugins.hpp"
#include "app/shell.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "platform/random.hpp"
#include "release/genesis.hpp"

namespace zub::app {
namespace {

constexpr Text kMismatch{"⚠ GENESIS MISMATCH: node", "⚠ GENESIS НЕ СОВПАДАЕТ: нода"};
constexpr Text kVersusPinned{" vs pinned ", " против закреплённого "};
// With nothing pinned there is nothing the node's genesis could differ from.
constexpr Text kUnchecked{"⚠ GENESIS NOT CHECKED: node", "⚠ GENESIS НЕ ПРОВЕРЕН: нода"};
constexpr Text kNonePinned{" (this build pins no genesis)", " (эта сборка не закрепляет genesis)"};

}  // namespace

// ZUB_GENESIS_HASH when the build sets it, else the hash named with the pinned genesis anchor.
std::string_view pinned_genesis_hash() {
  constexpr std::string_view set = ZUB_GENESIS_HASH;
  return set.empty() ? release::pinned_genesis_hash_hex() : set;
}

std::string shell_status_line(const std::optional<codec::PeerText>& genesis) {
  std::array<std::uint8_t, 32> probe{};
  bool rng_ok = static_cast<bool>(platform::random_fill(probe));
  secure_wipe(probe.data(), probe.size());

  std::string anchor = plugins().trust_anchor_ed25519_hex();

  std::string line;
  line += color::kGreen;
  if (anchor.size() >= 12) {
    line += "Trust ";
    line += color::kReset;
    line += color::kDim;
    line += anchor.substr(0, 12);
    line += "… · ";
  } else {
    // A build without a genesis anchor has no fingerprint to show: say so.
    line += "Trust: ";
    line += color::kReset;
    line += color::kDim;
    line += "none pinned · ";
  }
  line += rng_ok ? color::kGreen : color::kRed;
  line += rng_ok ? "RNG ok" : "RNG FAIL";
  line += color::kReset;
  line += color::kDim;
  if (genesis && !codec::is_blank(genesis->received_bytes())) {
    std::string_view g = codec::trim(genesis->received_bytes());
    std::string_view pinned = pinned_genesis_hash();
    bool match = g.size() == 64 && pinned.size() == 64 && codec::equals_ignore_ascii_case(g, pinned);
    const bool pinned_known = pinned.size() == 64;
    line += " · ";
    line += match ? color::kGreen : pinned_known ? color::kRed : color::kGold;
    if (match) {
      line += "genesis ✓";
    } else {
      // Which two hashes disagreed: the node's genesis and the one this build accepts.
      // The node's text within the warning about that very node: it must not be able to erase,
      // move or outgrow it. The line is wrapped at its blanks, so the node's piece is tied to
      // "node" by no-break spaces: a row never begins with it.
      const bool english = ui_is_english();
      line += pinned_known ? kMismatch(english) : kUnchecked(english);
      line += "\u00A0";
      for (char c : codec::peer_line(g.substr(g.starts_with("0x") ? 2 : 0), 8)) {
        if (c == ' ')
          line += "\u00A0";
        else
          line += c;
      }
      line += "…";
      line += pinned_known ? std::string(kVersusPinned(english)) + std::string(pinned.substr(0, 8)) + "…"
                           : std::string(kNonePinned(english));
    }
    line += color::kReset;
  }
  line += color::kReset;
  return line;
}

}  // namespace zub::app
