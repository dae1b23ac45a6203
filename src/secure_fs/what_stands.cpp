/*
 * Words finished work in the chosen language and keeps the latest text in one slot shared by the
 * whole process. The save helpers go through say_what_stands, which overwrites the slot;
 * take_what_stands empties it under the same mutex. lost_with_what_stands does not read the slot:
 * its caller passes the text in.
 */
#include "secure_fs/what_stands.hpp"

#include <mutex>
#include <utility>

#include "secure_fs/ui_lang.hpp"

namespace zub::secure_fs {

namespace {

std::mutex g_mutex;
std::optional<std::string> g_what;

// The count last in Russian, so that no word has to agree with it.
constexpr UiText kSaved{"{0} bytes are saved to {1}", "в {1} сохранено байт: {0}"};
constexpr UiText kSavedOneByte{"{0} byte is saved to {1}", "в {1} сохранено байт: {0}"};
// A count of files in the form its number takes: English one and other; Russian one (1, 21, ...),
// few (2-4, 22-24, ...) and many (0, 5-20, 25-30, ...).
constexpr UiText kSavedInOne{"{0} file is saved in {1}", "в {1} сохранён {0} файл"};
constexpr UiText kSavedInFew{"{0} files are saved in {1}", "в {1} сохранены {0} файла"};
constexpr UiText kSavedInMany{"{0} files are saved in {1}", "в {1} сохранено {0} файлов"};
constexpr UiText kNotShown{"{}, but this could not be shown", "{}, но сообщить об этом не удалось"};

std::string_view saved_in(std::size_t count) {
  if (ui_lang_english()) return count == 1 ? kSavedInOne.en : kSavedInMany.en;
  // The last two digits matter too, because 11 to 14 break the last-digit rule: 21 takes the one
  // form and 22 the few form, but 11 and 12 fall through to many.
  const std::size_t last = count % 10;
  const std::size_t last_two = count % 100;
  if (last == 1 && last_two != 11) return kSavedInOne.ru;
  if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return kSavedInFew.ru;
  return kSavedInMany.ru;
}

}  // namespace

void say_what_stands(std::string what) {
  std::lock_guard lock(g_mutex);
  g_what = std::move(what);
}

std::optional<std::string> take_what_stands() {
  std::lock_guard lock(g_mutex);
  // A plain move would leave the optional holding a moved-from string, so a second call would
  // still return a value.
  return std::exchange(g_what, std::nullopt);
}

void say_file_saved(std::string_view shown, std::uint64_t bytes) {
  say_what_stands(fmt::format(fmt::runtime((bytes == 1 ? kSavedOneByte : kSaved).now()), bytes, shown));
}

void say_files_saved(std::string_view shown, std::size_t count) {
  say_what_stands(fmt::format(fmt::runtime(saved_in(count)), count, shown));
}

Error lost_with_what_stands(Error lost, std::string_view what) {
  return fail_with(std::move(lost), "{}", fmt::format(fmt::runtime(kNotShown.now()), what)).error();
}

}  // namespace zub::secure_fs
