#include "storage/cloud/upload_keys.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/swept_folder.hpp"
#include "secure_fs/unfinished.hpp"
#include "storage/cloud/cloud_crypto.hpp"

namespace zub::storage {

namespace upload_keys_detail {

constexpr std::uint64_t kKeyFileCap = 4096;
constexpr std::string_view kLabelPrefix = "upload-key ";
constexpr std::size_t kTempSaltDigits = 12;

constexpr secure_fs::UiText kKeptNote{
    "upload {} was cut short: the node may hold its data; its recovery key is kept in {}",
    "загрузка {} была прервана: узел может хранить её данные; recovery key сохранён в {}"};
constexpr secure_fs::UiText kUnreachableNote{
    "upload {} was cut short: the node may hold its data; its recovery key, kept in {}, cannot be "
    "looked at now ({}); it is named at a start once it can be",
    "загрузка {} была прервана: узел может хранить её данные; её recovery key, сохранённый в {}, "
    "сейчас недоступен ({}); он будет назван при запуске, когда станет доступен"};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The key's own name "{id}.key" from ".{id}.key.{12 hex digits}.part", or empty for any other name.
std::string own_name(std::string_view temp) {
  constexpr std::string_view kPart = ".part";
  constexpr std::string_view kKey = ".key";
  if (!temp.starts_with('.') || !temp.ends_with(kPart)) return {};
  temp.remove_prefix(1);
  temp.remove_suffix(kPart.size());
  if (temp.size() <= kTempSaltDigits + 1) return {};
  const std::string_view salt = temp.substr(temp.size() - kTempSaltDigits);
  for (char c : salt)
    if (!is_hex_digit(c)) return {};
  temp.remove_suffix(kTempSaltDigits);
  if (!temp.ends_with('.')) return {};
  temp.remove_suffix(1);
  if (!temp.ends_with(kKey) || temp.size() == kKey.size() || temp.starts_with('.')) return {};
  return std::string(temp);
}

constexpr secure_fs::UiText kUnreadableNote{
    "upload {} may have been cut short: the node may hold its data; what may be its recovery key, "
    "kept in {}, cannot be read ({}); it stays as it is: give this user the right to read it",
    "загрузка {} могла быть прервана: узел может хранить её данные; то, что может быть её recovery "
    "key, сохранено в {}, но не читается ({}); файл остаётся как есть: дайте этому пользователю "
    "право его читать"};

constexpr secure_fs::UiText kUndecodedNote{
    "upload {} may have been cut short: the node may hold its data; what may be its recovery key, "
    "kept in {}, does not read as a key; it stays as it is: look at it, and remove it once you "
    "know it holds nothing you need",
    "загрузка {} могла быть прервана: узел может хранить её данные; то, что может быть её recovery "
    "key, сохранено в {}, но не читается как ключ; файл остаётся как есть: посмотрите его и "
    "удалите, когда убедитесь, что в нём нет нужного"};

// What a key left under its temporary name holds.
enum class Held { nothing, key, undecoded };

// Whether the file holds a key; an error when it cannot be read, which says nothing of that.
// Anything in it that does not read as a key (a character changed, cut short, too long) may
// still be all that is left of one: only an empty file holds nothing.
Result<Held> holds_key(const std::filesystem::path& file) {
  auto info = ZUB_TRY(platform::lstat_path(file));
  if (info.size == 0) return Held::nothing;
  // Larger than any key's text: not read, but not taken for nothing either.
  if (info.size > kKeyFileCap) return Held::undecoded;
  auto bytes = ZUB_TRY(secure_fs::read_file_capped(file, kKeyFileCap));
  SecretBytes text(bytes);
  secure_wipe(bytes);
  if (text.size() == 0) return Held::nothing;
  return decode_key_text(text.text(), 32, "recovery key").has_value() ? Held::key : Held::undecoded;
}

}  // namespace upload_keys_detail

std::string upload_key_label(std::string_view upload_id) {
  return std::string(upload_keys_detail::kLabelPrefix) + std::string(upload_id);
}

bool is_upload_key_label(std::string_view label) { return label.starts_with(upload_keys_detail::kLabelPrefix); }

std::filesystem::path upload_keys_folder() { return secure_fs::data_dir() / "uploads"; }

std::vector<std::string> name_left_upload_keys() {
  namespace d = upload_keys_detail;
  std::vector<std::string> notes;
  // Keys that stay recorded where they are, already named here.
  std::vector<std::filesystem::path> told;
  for (const secure_fs::LeftKeptFile& left : secure_fs::left_kept_files()) {
    if (!left.label.starts_with(d::kLabelPrefix)) continue;
    // Read as the unrecorded keys below are before it takes its name: a key whose record says
    // it was whole may have been changed since, and is then named where it is, not placed.
    std::optional<Result<d::Held>> held;
    std::optional<Error> unconfirmed;
    auto now_at = secure_fs::place_left_kept_file(left, [&](const std::filesystem::path& file) {
      held = d::holds_key(file);
      return *held && **held == d::Held::key;
    }, &unconfirmed);
    const std::string_view id = std::string_view(left.label).substr(d::kLabelPrefix.size());
    // Its record stays: the key may be the only way to the data, and its folder may come back.
    if (!now_at) {
      notes.push_back(fmt::format(fmt::runtime(d::kUnreachableNote.now()), id, platform::path_text(left.file),
                                  now_at.error().render()));
      continue;
    }
    if (!*now_at) continue;
    // Named here wherever it stays, under its temporary name too: the look below passes it by.
    told.push_back(left.file.lexically_normal());
    if (held && !*held) {
      notes.push_back(fmt::format(fmt::runtime(d::kUnreadableNote.now()), id, platform::path_text(left.file),
                                  held->error().root().message()));
      continue;
    }
    // Written whole before its record was kept: an empty one too was changed since, and stays.
    if (held && **held != d::Held::key) {
      notes.push_back(fmt::format(fmt::runtime(d::kUndecodedNote.now()), id, platform::path_text(left.file)));
      continue;
    }
    notes.push_back(fmt::format(fmt::runtime(d::kKeptNote.now()), id, platform::path_text(**now_at)) +
                    (unconfirmed ? secure_fs::unconfirmed_suffix(*unconfirmed) : std::string()));
  }
  const std::filesystem::path folder = upload_keys_folder();
  // Keys in a folder that is not the user's own are none of theirs: nothing there is renamed.
  if (!secure_fs::sweep_may_enter(folder, notes)) return notes;
  auto names = platform::list_dir_names(folder);
  if (!names) return notes;
  for (const std::string& name : *names) {
    const std::string own = d::own_name(name);
    if (own.empty()) continue;
    const std::filesystem::path temp = folder / name;
    if (std::find(told.begin(), told.end(), temp.lexically_normal()) != told.end()) continue;
    auto info = platform::lstat_path(temp);
    if (!info || info->type != platform::FileType::regular) continue;
    const std::string_view id = std::string_view(own).substr(0, own.size() - 4);
    // A key that cannot be read may still be the only way to the data: it is never taken for none.
    auto holds = d::holds_key(temp);
    if (!holds) {
      notes.push_back(fmt::format(fmt::runtime(d::kUnreadableNote.now()), id, platform::path_text(temp),
                                  holds.error().root().message()));
      continue;
    }
    if (*holds == d::Held::nothing) {
      (void)platform::remove_file(temp);
      continue;
    }
    if (*holds == d::Held::undecoded) {
      notes.push_back(fmt::format(fmt::runtime(d::kUndecodedNote.now()), id, platform::path_text(temp)));
      continue;
    }
    const std::filesystem::path target = folder / own;
    auto placed = platform::rename_if_free(temp, target);
    const bool named = placed && *placed;
    std::string note = fmt::format(fmt::runtime(d::kKeptNote.now()), id, platform::path_text(named ? target : temp));
    if (named)
      if (Status synced = platform::sync_dir(folder); !synced) note += secure_fs::unconfirmed_suffix(synced.error());
    notes.push_back(std::move(note));
  }
  return notes;
}

}  // namespace zub::storage
