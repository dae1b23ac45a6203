#include "secure_fs/shown_path.hpp"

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
  // Quoted first, so the rule finds nothing in it to drop: its escapes stand for what it held.
  return codec::peer_line(codec::quoted(name), std::numeric_limits<std::size_t>::max());
}

std::string quoted_path(const std::filesystem::path& path) { return codec::quoted(platform::path_text(path)); }

}  // namespace zub::secure_fs
