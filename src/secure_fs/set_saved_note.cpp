/*
 * Words two messages about a set of files, one for a set that was finished and one for a set taken
 * back. Both reduce the targets to the deepest folder they share and fill a template picked by the
 * current language.
 */
#include "secure_fs/set_saved_note.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"

namespace zub::secure_fs {

namespace set_saved_note_detail {

constexpr UiText kSetSaved{
    "interrupted while {} files were taking their names: the set was finished first and is saved in {}",
    "прервано, когда файлы ({}) получали свои имена: набор сначала завершён и сохранён в {}"};

// The innermost folder that holds every target: a download's output folder, also when the set
// has folders of its own inside it.
std::filesystem::path common_folder(std::span<const SetPlace> places) {
  // front() below needs an element; an empty set gives an empty path, not ".".
  if (places.empty()) return {};
  std::filesystem::path common = places.front().target.parent_path();
  for (const SetPlace& place : places) {
    const std::filesystem::path folder = place.target.parent_path();
    // Compares whole path elements, not characters: /out/ab/x and /out/abc/y share /out. The
    // shared part can only shrink from one target to the next.
    const auto end = std::mismatch(common.begin(), common.end(), folder.begin(), folder.end()).first;
    std::filesystem::path shared;
    for (auto it = common.begin(); it != end; ++it) shared /= *it;
    common = std::move(shared);
  }
  // Bare file names, or relative targets with no first folder in common, leave nothing shared.
  return common.empty() ? std::filesystem::path(".") : common;
}

// Numbered fields, because the text gives the count taken back before the total, while the
// arguments come as folder, total, taken back.
constexpr UiText kSetTakenBack{
    "a run was cut short while a set of files was taking its names in {0}: the set is taken back, files "
    "removed: {2} of {1}",
    "запуск прерван, когда набор файлов получал имена в {0}: набор забран назад, удалено файлов: {2} из {1}"};

}  // namespace set_saved_note_detail

std::string set_saved_note(std::span<const SetPlace> places) {
  namespace d = set_saved_note_detail;
  return fmt::format(fmt::runtime(d::kSetSaved.now()), places.size(), shown_path(d::common_folder(places)));
}

}  // namespace zub::secure_fs

namespace zub::secure_fs {

std::string set_taken_back_note(std::span<const SetPlace> places, std::size_t taken_back) {
  namespace d = set_saved_note_detail;
  return fmt::format(fmt::runtime(d::kSetTakenBack.now()), quoted_path(d::common_folder(places)), places.size(),
                     taken_back);
}

}  // namespace zub::secure_fs
