#include "commands/share/create_work.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "commands/share/state.hpp"
#include "platform/checkpoints.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/swept_folder.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::share {

namespace create_work_detail {

// The labels of a kept state's record: written once the request may go out, when nobody knows
// yet whether it reaches the service; rewritten once the service answered that it took the share.
constexpr std::string_view kStateLabel = "share-state";
constexpr std::string_view kTakenLabel = "share-taken";

// How a kept state's note begins, by what is known of the service.
constexpr secure_fs::UiText kMayHaveReached{
    "a share create did not end once its request may have reached the service, which may then hold the share",
    "создание общего доступа не завершилось, когда его запрос мог дойти до сервиса, который тогда может "
    "хранить его"};
constexpr secure_fs::UiText kServiceTook{
    "a share create did not end after the service took the share",
    "создание общего доступа не завершилось после того, как сервис принял его"};

std::string_view said_of(std::string_view label) {
  return label == kTakenLabel ? kServiceTook.now() : kMayHaveReached.now();
}

constexpr secure_fs::UiText kStateLeft{"{}: its token and file key are kept in {}",
                                       "{}: его токен и ключ файлов сохранены в {}"};
constexpr secure_fs::UiText kStateAway{
    "{}: its token and file key, kept in {}, cannot be looked at now ({}); they are named at a start once they can "
    "be",
    "{}: его токен и ключ файлов, сохранённые в {}, сейчас недоступны ({}); они будут названы при запуске, когда "
    "станут доступны"};

constexpr secure_fs::UiText kStateUnread{
    "{}: what may be its token and file key, kept in {}, does not read as a share state ({}); it stays as it is: "
    "look at it, and remove it once you know it holds nothing you need",
    "{}: то, что может быть его токеном и ключом файлов, сохранено в {}, но не читается как состояние доступа "
    "({}); файл остаётся как есть: посмотрите его и удалите, когда убедитесь, что в нём нет нужного"};

// How to take back a share whose state a start names: its token is its state's name.
constexpr secure_fs::UiText kRevokeWith{"; to withdraw it from the service, run 'zub_cli share revoke {}'",
                                        "; чтобы отозвать его у сервиса, выполните 'zub_cli share revoke {}'"};

std::string revoke_with(const fs::path& state) {
  constexpr std::string_view kSuffix = ".xshare";
  const std::string name = state.filename().string();
  if (!name.ends_with(kSuffix)) return {};
  auto token = share_token_file_name(std::string_view(name).substr(0, name.size() - kSuffix.size()));
  if (!token) return {};
  return fmt::format(fmt::runtime(kRevokeWith.now()), *token);
}

}  // namespace create_work_detail

std::string share_state_left_note() {
  namespace d = create_work_detail;
  return fmt::format(fmt::runtime(d::kStateLeft.now()), d::said_of(d::kStateLabel), "");
}

ShareCreateWork::~ShareCreateWork() {
  state_file_.close();
  if (registered_) {
    // The service holds the share: a state that did not take its name is named by a later start.
    for (Written& written : files_) written.listing.leave();
    files_.clear();
    return;
  }
  // Newest first; each removed while no interrupt can come between (settle), then the folders.
  for (auto it = files_.rbegin(); it != files_.rend(); ++it)
    (void)it->listing.settle([&]() -> Status {
      (void)platform::remove_file(it->path);
      return {};
    });
  files_.clear();
}

Status ShareCreateWork::make_folder(const fs::path& folder) { return folder_.make(folder); }

Status ShareCreateWork::start_state(const fs::path& path) {
  ZUB_TRY(make_folder(path.parent_path()));
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".part");
  const std::string shown = platform::path_text(temp);
  secure_fs::UnfinishedFile listing;
  Result<platform::File> created = secure_fs::create_recorded(temp, listing);
  if (!created) return std::unexpected(std::move(created).error());
  files_.push_back({temp, std::move(listing)});
  Written& written = files_.back();
  const platform::FileInfo info = ZUB_TRY_CTX(created->info(), "create {}", shown);
  if (written.listing.listed()) ZUB_TRY_CTX(written.listing.identify(info), "create {}", shown);
  state_file_ = std::move(*created);
  state_target_ = path;
  state_temp_ = temp;
  end_ = secure_fs::WorkEnd{path, info};
  return {};
}

Status ShareCreateWork::write_new(const fs::path& path, ByteView bytes) {
  const std::string shown = platform::path_text(path);
  secure_fs::UnfinishedFile listing;
  Result<platform::File> created = secure_fs::create_recorded(path, listing, end_);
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

Status ShareCreateWork::write_state(ByteView bytes) {
  Status saved = state_file_.write_all(bytes);
  if (saved) saved = state_file_.sync();
  state_file_.close();
  return with_context(std::move(saved), "write {}", platform::path_text(state_target_));
}

Status ShareCreateWork::asking() {
  return files_.front().listing.keep(state_target_, share_state_left_note(),
                                     std::string(create_work_detail::kStateLabel));
}

Status ShareCreateWork::taken() {
  namespace d = create_work_detail;
  return files_.front().listing.keep(state_target_, fmt::format(fmt::runtime(d::kStateLeft.now()),
                                                                d::said_of(d::kTakenLabel), ""),
                                     std::string(d::kTakenLabel));
}

void ShareCreateWork::registered() {
  // The state is kept already (asking()): a kill from here on leaves the other files recorded as
  // part of the work its name ends, and the next start names the state before it sweeps.
  for (std::size_t i = 1; i < files_.size(); ++i) files_[i].listing.forget();
  files_.resize(1);
  folder_.keep();
  registered_ = true;
}

Status ShareCreateWork::done() {
  // The state's own listing stays (shown()): its name is not the end of it for the user, who has
  // yet to see the token.
  std::vector<secure_fs::UnfinishedFile*> listings;
  for (std::size_t i = 1; i < files_.size(); ++i) listings.push_back(&files_[i].listing);
  const fs::path temp = files_.front().path;
  Status synced;
  ZUB_TRY(secure_fs::finish_together(listings, [&]() -> Status {
    ZUB_TRY_CTX(platform::rename_no_replace(temp, state_target_), "save {}", platform::path_text(state_target_));
    // The state has its name: the work is done, whatever the disk says of its folder.
    synced = platform::sync_dir(state_target_.parent_path());
    platform::checkpoint("share-state-named");
    return {};
  }));
  state_listing_ = std::move(files_.front().listing);
  files_.clear();
  folder_.keep();
  named_ = true;
  if (!synced) return std::unexpected(secure_fs::saved_unconfirmed(synced.error(), platform::path_text(state_target_)));
  return {};
}

std::vector<std::string> remove_left_share_folders() {
  const fs::path root = secure_fs::data_dir() / "share_chunks";
  std::vector<std::string> notes;
  if (!secure_fs::sweep_may_enter(root, notes)) return notes;
  auto names = platform::list_dir_names(root);
  if (!names) return notes;
  for (const std::string& name : *names) {
    const fs::path folder = root / name;
    auto info = platform::lstat_path(folder);
    // rmdir itself leaves a folder that holds anything.
    if (info && info->type == platform::FileType::directory)
      (void)platform::remove_empty_dir(folder);
  }
  return notes;
}

}  // namespace zub::share

namespace zub::share {

bool is_share_state_label(std::string_view label) {
  return label == create_work_detail::kStateLabel || label == create_work_detail::kTakenLabel;
}

std::vector<std::string> name_left_share_states() {
  namespace d = create_work_detail;
  std::vector<std::string> notes;
  for (const secure_fs::LeftKeptFile& left : secure_fs::left_kept_files()) {
    if (!is_share_state_label(left.label)) continue;
    const std::string_view said = d::said_of(left.label);
    std::optional<Error> unconfirmed;
    // Read before it takes its name: one changed since (garbage over it) is named where it is.
    Status readable;
    auto now_at = secure_fs::place_left_kept_file(left, [&](const fs::path& file) {
      readable = share_state_readable(file);
      return readable.has_value();
    }, &unconfirmed);
    // Its record stays: the folder may come back, and the state is the only way to the share.
    if (!now_at) {
      notes.push_back(fmt::format(fmt::runtime(d::kStateAway.now()), said, platform::path_text(left.file),
                                  now_at.error().render()) +
                      d::revoke_with(left.target));
      continue;
    }
    if (!*now_at) continue;
    if (!readable) {
      notes.push_back(fmt::format(fmt::runtime(d::kStateUnread.now()), said, platform::path_text(**now_at),
                                  readable.error().render()) +
                      d::revoke_with(left.target));
      continue;
    }
    notes.push_back(fmt::format(fmt::runtime(d::kStateLeft.now()), said, platform::path_text(**now_at)) +
                    (unconfirmed ? secure_fs::unconfirmed_suffix(*unconfirmed) : std::string()) +
                    d::revoke_with(left.target));
  }
  return notes;
}

}  // namespace zub::share
