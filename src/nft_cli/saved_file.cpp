#include "nft_cli/saved_file.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "codec/text.hpp"
#include "platform/disk.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::nft_cli {

namespace saved_file_detail {

// Every caller puts the file's name in front ("cannot write to {}"), so the text names none.
constexpr secure_fs::UiText kNoRoom{"not enough free space: the node sends {} bytes, {} are free",
                                    "недостаточно места: узел передаёт {} байт, свободно {}"};

}  // namespace saved_file_detail

Result<SavedFile> SavedFile::begin(const std::string& out) {
  const std::filesystem::path target(out);
  // A folder under the name is no file of someone's to keep: the user took --out for a folder.
  if (auto info = platform::stat_path(target); info && info->type == platform::FileType::directory)
    return fail("that is a folder; --out names the new file to create (for example {})",
                secure_fs::quoted_path(target / "nft.bin"));
  SavedFile saved;
  if (target.has_parent_path()) ZUB_TRY(saved.made_.make(target.parent_path()));
  saved.out_ = out;
  saved.file_ = ZUB_TRY(secure_fs::ArrivingFile::start(target));
  return saved;
}

Status SavedFile::room_for(std::optional<std::uint64_t> size) const {
  if (!size) return {};
  std::filesystem::path folder = file_.target().parent_path();
  if (folder.empty()) folder = ".";
  auto available = platform::free_space(folder);
  if (!available || *size <= *available) return {};
  return fail("{}", fmt::format(fmt::runtime(saved_file_detail::kNoRoom.now()), *size, *available));
}

Status SavedFile::save(ByteView bytes) {
  ZUB_TRY(file_.write(bytes));
  ZUB_TRY(file_.commit());
  made_.keep();
  return {};
}

}  // namespace zub::nft_cli
