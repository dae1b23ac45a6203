#include "secure_fs/shown_path.hpp"

#include <algorithm>
#include <limits>

#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "platform/paths.hpp"

namespace zub::secure_fs {

std::string shown_path(const std::filesystem::path& path) {
  const std::string whole = platform::path_text(path);
  const std::string name = platform::path_text(path.filename());
  if (name.empty() || !whole.ends_with(name)) return codec::peer_line(whole, kShownPathChars);
  // The folder is where the user asked for the file; the name is what may have come from
  // elsewhere, as long as the system allows, and is the part that is cut.
  const std::string folder = whole.substr(0, whole.size() - name.size());
  return codec::peer_line(folder + codec::fit_columns(codec::peer_line(name), kShownNameColumns),
                          kShownPathChars);
}

std::string shown_name(std::string_view name) {
  // Whole up to half the longest line the peer rule shows, so that what the message says of it
  // (its reason, the folder or path around it) stays on that line; a longer one, which only a
  // hostile sender makes, is cut there with "…". Counted as shown: an escape takes its length.
  constexpr std::size_t kMost = codec::kPeerLineChars / 2;
  std::string shown = codec::quoted(name);
  if (codec::utf8_char_count(shown) > kMost) {
    std::size_t fits = 0;
    std::size_t over = std::min(kMost, codec::utf8_char_count(name));
    while (fits + 1 < over) {  // quoted(name, fits) fits, quoted(name, over) does not
      const std::size_t mid = fits + (over - fits) / 2;
      (codec::utf8_char_count(codec::quoted(name, mid)) <= kMost ? fits : over) = mid;
    }
    shown = codec::quoted(name, fits);
  }
  // Quoted first, so the rule finds nothing in it to drop: its escapes stand for what it held.
  return codec::peer_line(shown, std::numeric_limits<std::size_t>::max());
}

// The path's own bytes, quoted: a byte that is no part of a character is escaped once, by the
// quoting (its text form through path_text would have its backslash escaped again).
std::string quoted_path(const std::filesystem::path& path) { return codec::quoted(path.native()); }

}  // namespace zub::secure_fs
