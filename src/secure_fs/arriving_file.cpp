#include "secure_fs/arriving_file.hpp"

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "codec/hex.hpp"
#include "platform/checkpoints.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::secure_fs {

namespace arriving_detail {

constexpr std::size_t kTempNameRoom = 200;

Result<fs::path> random_temp_path(const fs::path& target) {
  std::array<std::uint8_t, 6> salt{};
  ZUB_TRY_CTX(platform::random_fill(salt), "temporary name for {}", shown_path(target));
  // A name near the system's limit would leave no room for the additions: its start stands for it.
  std::string name = target.filename().string();
  if (name.size() > kTempNameRoom) name.resize(kTempNameRoom);
  return target.parent_path() / ("." + name + "." + codec::hex_encode(salt) + ".part");
}

// The name asked for, while it fits in a folder entry and is not the target's own (a "notes.part"
// whose temporary name would be "notes.part"); past the limit the target's own name is near it,
// and only the shortened form random_temp_path gives can stand beside it.
std::optional<std::string> fitting_temp_name(const fs::path& target, std::optional<std::string> temp_name) {
  if (temp_name && (temp_name->size() > kMaxNameBytes || *temp_name == target.filename().string()))
    return std::nullopt;
  return temp_name;
}

// The files have their names, but the folder's flush failed: they stay, and the user is told
// which they are and that a power loss may still take them.
constexpr UiText kFilesUnconfirmed{"{0} files are saved ({1} and the rest), but the disk did not confirm them",
                                   "сохранено файлов: {0} ({1} и остальные), но диск не подтвердил запись"};

Error unconfirmed_error(Error cause, std::span<const ArrivingFile> files) {
  if (files.size() == 1) return saved_unconfirmed(std::move(cause), quoted_path(files.front().target()));
  return std::move(cause).context(fmt::format(fmt::runtime(kFilesUnconfirmed.now()), files.size(),
                                              quoted_path(files.front().target())));
}

}  // namespace arriving_detail

namespace ad = arriving_detail;

ArrivingFile::ArrivingFile(ArrivingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, fs::path())),
      file_(std::move(other.file_)),
      listing_(std::move(other.listing_)),
      placed_(other.placed_) {}

ArrivingFile& ArrivingFile::operator=(ArrivingFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, fs::path());
    file_ = std::move(other.file_);
    listing_ = std::move(other.listing_);
    placed_ = other.placed_;
  }
  return *this;
}

Result<ArrivingFile> ArrivingFile::start(const fs::path& target, std::optional<std::string> temp_name,
                                         IfCutShort if_cut_short) {
  ZUB_TRY(refuse_foreign_folder(target.parent_path()));
  if (platform::lstat_path(target)) return std::unexpected(output_file_exists(target));
  ArrivingFile out;
  out.target_ = target;
  temp_name = ad::fitting_temp_name(target, std::move(temp_name));
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fs::path temp = (attempt == 0 && temp_name) ? target.parent_path() / *temp_name
                                                : ZUB_TRY(ad::random_temp_path(target));
    // Its record comes first: a file that cannot be recorded is never made.
    UnfinishedFile listing;
    if (if_cut_short == IfCutShort::remove)
      listing = ZUB_TRY_CTX(UnfinishedFile::list(temp), "create {}", shown_path(target));
    platform::checkpoint("arriving-listed");
    Result<std::optional<platform::File>> created = std::nullopt;
    (void)UnfinishedFile::create([&]() -> Status {
      created = platform::create_new_owner_only_if_free(temp);
      return {};
    });
    if (!created || !*created) listing.forget();
    if (!created) return fail_with(std::move(created).error(), "create {}", shown_path(target));
    // A name already taken belongs to someone else (or to an earlier run): another one is used.
    if (!*created) continue;
    platform::checkpoint("arriving-created");
    if (auto info = (*created)->info(); info && listing.listed()) {
      if (Status identified = listing.identify(*info); !identified) {
        // Still empty: removed before a byte of it is written.
        (*created)->close();
        (void)listing.settle([&] { return platform::remove_file(temp); });
        return fail_with(std::move(identified).error(), "create {}", shown_path(target));
      }
    }
    out.file_ = std::move(**created);
    out.temp_ = std::move(temp);
    out.listing_ = std::move(listing);
    return out;
  }
  return fail("create {}: no free temporary name", shown_path(target));
}

Status ArrivingFile::write(ByteView bytes) {
  return with_context(file_.write_all(bytes), "write {}", shown_path(target_));
}

Status ArrivingFile::keep_if_cut_short(std::string note, std::string label) {
  if (temp_.empty()) return {};
  if (!listing_.listed()) {
    listing_ = UnfinishedFile::list_kept(temp_, target_, std::move(note));
    return {};
  }
  return with_context(listing_.keep(target_, std::move(note), std::move(label)), "keep {}", shown_path(target_));
}

Result<UnfinishedFile> ArrivingFile::list_as_placed(const std::optional<WorkEnd>& end) {
  const platform::FileInfo info = ZUB_TRY_CTX(file_.info(), "create {}", shown_path(target_));
  UnfinishedFile listing = ZUB_TRY_CTX(UnfinishedFile::list(target_, end), "create {}", shown_path(target_));
  ZUB_TRY_CTX(listing.identify(info), "create {}", shown_path(target_));
  return listing;
}

Status ArrivingFile::finish_writing() {
  if (!file_.is_open()) return {};
  auto synced = file_.sync();
  file_.close();
  return with_context(std::move(synced), "write {}", shown_path(target_));
}

Status ArrivingFile::commit(bool keep_on_failure) {
  if (temp_.empty()) return fail("nothing to commit for {}", shown_path(target_));
  if (auto synced = finish_writing(); !synced) {
    auto error = fail(std::move(synced).error());
    if (keep_on_failure) {
      listing_.forget();
      temp_.clear();
    } else {
      discard();
    }
    return error;
  }
  const Status renamed = listing_.settle([&]() -> Status {
    auto moved = platform::rename_if_free(temp_, target_);
    if (moved && *moved) return {};
    // Removed while no interrupt can come between the failed rename and the removal.
    if (!keep_on_failure) (void)platform::remove_file(temp_);
    if (moved) return std::unexpected(output_file_exists(target_));
    // The temporary name is worth naming only while the file is still there under it; it holds
    // the target's name again, which a hostile name would otherwise fill the line with twice.
    if (keep_on_failure)
      return fail_with(std::move(moved).error(), "rename {} -> {}", shown_path(temp_), shown_path(target_));
    return fail_with(std::move(moved).error(), "save {}", shown_path(target_));
  });
  temp_.clear();
  if (!renamed) return renamed;
  placed_ = true;
  if (Status synced = platform::sync_dir(target_.parent_path()); !synced)
    return std::unexpected(ad::unconfirmed_error(std::move(synced).error(), std::span(this, 1)));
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
  // Everything is flushed before the first name is taken: the renames, which an interrupt waits
  // for, are then quick.
  Status flushed;
  for (ArrivingFile& file : files) {
    if (!file.active()) flushed = fail("nothing to commit for {}", shown_path(file.target()));
    if (flushed) flushed = file.finish_writing();
    if (!flushed) break;
  }
  if (!flushed) {
    for (ArrivingFile& file : files) file.discard();
    return flushed;
  }
  std::vector<UnfinishedFile*> listings;
  std::vector<SetPlace> places;
  listings.reserve(files.size());
  places.reserve(files.size());
  for (ArrivingFile& file : files) {
    listings.push_back(&file.listing_);
    // Taken now that each is whole: the file that will be found under its target's name.
    places.push_back({file.target_, platform::lstat_path(file.temp_).value_or(platform::FileInfo{}),
                      platform::modified_unix_nanos(file.temp_).value_or(-1)});
  }
  bool stepped = false;
  std::optional<Error> unconfirmed;
  const Status placed = settle_together(listings, places, [&]() -> Status {
    stepped = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto moved = platform::rename_if_free(files[i].temp_, files[i].target_);
      if (moved && *moved) {
        platform::checkpoint("set-placed");
        continue;
      }
      const Status failed = moved ? Status(std::unexpected(output_file_exists(files[i].target_)))
                                  : fail_with(std::move(moved).error(), "save {}",
                                              shown_path(files[i].target_));
      // Only what is still the set's own: a file the user put under one of its names meanwhile stays.
      for (std::size_t j = 0; j < i; ++j) (void)take_back_placed(places[j]);
      for (std::size_t k = i; k < files.size(); ++k) (void)platform::remove_file(files[k].temp_);
      return failed;
    }
    for (ArrivingFile& file : files) file.placed_ = true;
    // The set is placed: a folder the disk does not confirm fails the run, but takes back nothing.
    std::set<fs::path> folders;
    for (const ArrivingFile& file : files) folders.insert(file.target_.parent_path());
    for (const fs::path& folder : folders)
      if (Status synced = platform::sync_dir(folder); !synced && !unconfirmed) unconfirmed = std::move(synced).error();
    return {};
  });
  // A set whose record could not be written never took a name: its files go as on any failure
  // before the first rename.
  for (ArrivingFile& file : files) {
    if (stepped)
      file.temp_.clear();
    else
      file.discard();
  }
  if (placed && unconfirmed) return std::unexpected(ad::unconfirmed_error(std::move(*unconfirmed), files));
  return placed;
}

Error output_file_exists(const fs::path& target) {
  return Error(fmt::format("output file already exists: {}", quoted_path(target)));
}

Status write_arriving_file(const fs::path& target, ByteView bytes) {
  ArrivingFile file = ZUB_TRY(ArrivingFile::start(target));
  ZUB_TRY(file.write(bytes));
  return file.commit();
}

}  // namespace zub::secure_fs
