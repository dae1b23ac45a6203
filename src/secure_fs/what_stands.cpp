#include "secure_fs/what_stands.hpp"

#include <mutex>
#include <utility>

#include "secure_fs/ui_lang.hpp"

namespace zub::secure_fs {

namespace {

std::mutex g_mutex;
std::optional<std::string> g_what;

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

Error lost_with_what_stands(Error lost, std::string_view what) {
  return fail_with(std::move(lost), "{}", fmt::format(fmt::runtime(kNotShown.now()), what)).error();
}

}  // namespace zub::secure_fs
