#include "secure_fs/shown_path.hpp"

#include "codec/text.hpp"
#include "platform/paths.hpp"

namespace zub::secure_fs {

std::string shown_path(const std::filesystem::path& path) {
  return codec::peer_line(platform::path_text(path), kShownPathChars);
}

}  // namespace zub::secure_fs
