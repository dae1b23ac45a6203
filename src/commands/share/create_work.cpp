#include "commands/share/create_work.hpp"

#include <utility>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/data_dir.hpp"

namespace zub::share {

ShareCreateWork::~ShareCreateWork() {
  // Newest first; each removed while no interrupt can come between (settle), then the folders.
  for (auto it = files_.rbegin(); it != files_.rend(); ++it)
    (void)it->listing.settle([&]() -> Status {
      (void)platform::remove_file(it->path);
      return {};
    });
  files_.clear();
}

Status ShareCreateWork::make_folder(const fs::path& folder) { return folder_.make(folder); }

Status ShareCreateWork::write_new(const fs::path& path, ByteView bytes) {
  const std::string shown = platform::path_text(path);
  secure_fs::UnfinishedFile listing;
  Result<platform::File> created = secure_fs::create_recorded(path, listing);
  if (!created) return std::unexpected(std::move(created).error());
  // From here on the file is this run's: a failure removes it with the rest.
  files_.push_back({path, std::move(listing)});
  Written& written = files_.back();
  if (auto info = created->info(); info && written.listing.listed())
    ZUB_TRY_CTX(written.listing.identify(*info), "create {}", shown);
  Status saved = created->write_all(bytes);
  if (saved) saved = created->sync();
  created->close();
  return with_context(std::move(saved), "write {}", shown);
}

void ShareCreateWork::done() {
  for (Written& written : files_) written.listing.forget();
  files_.clear();
  folder_.keep();
}

void remove_left_share_folders() {
  const fs::path root = secure_fs::data_dir() / "share_chunks";
  auto names = platform::list_dir_names(root);
  if (!names) return;
  for (const std::string& name : *names) {
    const fs::path folder = root / name;
    auto info = platform::lstat_path(folder);
    // rmdir itself leaves a folder that holds anything.
    if (info && info->type == platform::FileType::directory)
      (void)platform::remove_empty_dir(folder);
  }
}

}  // namespace zub::share
