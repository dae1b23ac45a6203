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
constexpr UiText kSavedIn{"{0} files are saved in {1}", "в {1} сохранено файлов: {0}"};
constexpr UiText kNotShown{"{}, but this could not be shown", "{}, но сообщить об этом не удалось"};

}  // namespace

void say_what_stands(std::string what) {
  std::lock_guard lock(g_mutex);
  g_what = std::move(what);
}

std::optional<std::string> take_what_stands() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_what, std::nullopt);
}

void say_file_saved(std::string_view shown, std::uint64_t bytes) {
  say_what_stands(fmt::format(fmt::runtime(kSaved.now()), bytes, shown));
}

void say_files_saved(std::string_view shown, std::size_t count) {
  say_what_stands(fmt::format(fmt::runtime(kSavedIn.now()), count, shown));
}

Error lost_with_what_stands(Error lost, std::string_view what) {
  return fail_with(std::move(lost), "{}", fmt::format(fmt::runtime(kNotShown.now()), what)).error();
}

}  // namespace zub::secure_fs
