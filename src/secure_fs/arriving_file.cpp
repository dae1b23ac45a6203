#include "secure_fs/arriving_file.hpp"

#include <array>
#include <cerrno>
#include <utility>

#include "codec/hex.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"

namespace zub::secure_fs {

namespace arriving_detail {

using platform::path_text;

constexpr std::size_t kTempNameRoom = 200;

bool is_exists_error(const Error& error) {
  return error.message() == platform::os_error(EEXIST).message();
}

Result<fs::path> random_temp_path(const fs::path& target) {
  std::array<std::uint8_t, 6> salt{};
  ZUB_TRY_CTX(platform::random_fill(salt), "temporary name for {}", path_text(target));
  // A name near the system's limit would leave no room for the additions: its start stands for it.
  std::string name = target.filename().string();
  if (name.size() > kTempNameRoom) name.resize(kTempNameRoom);
  return target.parent_path() / ("." + name + "." + codec::hex_encode(salt) + ".part");
}

Error exists_error(const fs::path& target) {
  return Error(fmt::format("output file already exists: {}", path_text(target)));
}

}  // namespace arriving_detail

namespace ad = arriving_detail;

ArrivingFile::ArrivingFile(ArrivingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, fs::path())),
      file_(std::move(other.file_)),
      listing_(std::move(other.listing_)) {}

ArrivingFile& ArrivingFile::operator=(ArrivingFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, fs::path());
    file_ = std::move(other.file_);
    listing_ = std::move(other.listing_);
  }
  return *this;
}

Result<ArrivingFile> ArrivingFile::start(const fs::path& target, std::optional<std::string> temp_name,
                                         IfCutShort if_cut_short) {
  if (platform::lstat_path(target)) return std::unexpected(ad::exists_error(target));
  ArrivingFile out;
  out.target_ = target;
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fs::path temp = (attempt == 0 && temp_name) ? target.parent_path() / *temp_name
                                                : ZUB_TRY(ad::random_temp_path(target));
    UnfinishedFile listing = if_cut_short == IfCutShort::remove ? UnfinishedFile::list(temp) : UnfinishedFile();
    auto created = platform::create_new_owner_only(temp);
    if (!created) {
      listing.forget();
      // A name already taken belongs to someone else (or to an earlier run): another one is used.
      if (ad::is_exists_error(created.error()) && attempt + 1 < kAttempts) continue;
      return fail_with(std::move(created).error(), "create {}", platform::path_text(temp));
    }
    if (auto info = created->info(); info && listing.listed()) listing.identify(*info);
    out.file_ = std::move(*created);
    out.temp_ = std::move(temp);
    out.listing_ = std::move(listing);
    return out;
  }
  return fail("create {}", platform::path_text(target));
}

Status ArrivingFile::write(ByteView bytes) {
  return with_context(file_.write_all(bytes), "write {}", platform::path_text(temp_));
}

Status ArrivingFile::commit(bool keep_on_failure) {
  if (temp_.empty()) return fail("nothing to commit for {}", platform::path_text(target_));
  auto synced = file_.sync();
  file_.close();
  if (!synced) {
    auto error = fail_with(std::move(synced).error(), "sync {}", platform::path_text(temp_));
    if (keep_on_failure) {
      listing_.forget();
      temp_.clear();
    } else {
      discard();
    }
    return error;
  }
  const Status renamed = listing_.settle([&]() -> Status {
    auto moved = platform::rename_no_replace(temp_, target_);
    if (moved) return {};
    // Removed while no interrupt can come between the failed rename and the removal.
    if (!keep_on_failure) (void)platform::remove_file(temp_);
    if (ad::is_exists_error(moved.error())) return std::unexpected(ad::exists_error(target_));
    return fail_with(std::move(moved).error(), "rename {} -> {}", platform::path_text(temp_),
                     platform::path_text(target_));
  });
  temp_.clear();
  if (!renamed) return renamed;
  // Some file systems refuse to sync a folder; the rename itself has already happened.
  (void)platform::sync_dir(target_.parent_path());
  return {};
}

void ArrivingFile::discard() {
  if (temp_.empty()) return;
  file_.close();
  (void)listing_.settle([this]() -> Status {
    (void)platform::remove_file(temp_);
    return {};
  });
  temp_.clear();
}

Status commit_all(std::span<ArrivingFile> files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto committed = files[i].commit();
    if (committed) continue;
    for (std::size_t j = 0; j < i; ++j) (void)platform::remove_file(files[j].target());
    for (std::size_t k = i + 1; k < files.size(); ++k) files[k].discard();
    return committed;
  }
  return {};
}

Status write_arriving_file(const fs::path& target, ByteView bytes) {
  ArrivingFile file = ZUB_TRY(ArrivingFile::start(target));
  ZUB_TRY(file.write(bytes));
  return file.commit();
}

}  // namespace zub::secure_fs
