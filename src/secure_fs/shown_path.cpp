#include "secure_fs/shown_path.hpp"

#include <cstdint>

#include <fmt/format.h>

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

std::string shown_name(std::string_view name, std::size_t most) {
  std::string out = "'";
  std::size_t shown = 0;
  const codec::Utf8Chars chars(name);
  for (auto it = chars.begin(); it != chars.end(); ++it) {
    if (shown++ == most) {
      out += "\xE2\x80\xA6";  // "…"
      break;
    }
    const codec::Utf8Char c = *it;
    // A blank that is not U+0020 (the braille blank, say) would read as one.
    if (c.valid && c.code_point > 0x7F && codec::looks_blank(c.code_point)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.code_point));
      continue;
    }
    if (c.valid) {
      out += codec::escape_debug_char(c.code_point);
      continue;
    }
    for (std::size_t i = 0; i < c.length; ++i)
      out += fmt::format("\\x{{{:02x}}}", static_cast<unsigned char>(name[it.offset() + i]));
  }
  return out + "'";
}

}  // namespace zub::secure_fs
