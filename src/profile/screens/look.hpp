#pragma once
// The shared look of the profile screens: grey titles and 40-dash rules, the green/amber back
// hint, red refusals, and the failure block (error label, the whole error chain, Enter pause).

#include <string>
#include <string_view>

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/text.hpp"
#include "core/error.hpp"

namespace zub::profile::screens {

inline constexpr app::Text kErrorLabel{"error", "ошибка"};
inline constexpr app::Text kBack{"Back", "Назад"};

inline std::string rule() { return app::paint(app::color::kGrey, app::rule_of("-", 40)) + "\n"; }
inline std::string title_line(std::string_view title) {
  return app::paint(app::color::kGrey, title) + "\n";
}
inline std::string back_hint(bool english) {
  return app::paint(app::color::kGreen, "ESC < ") + app::paint(app::color::kGold, kBack(english)) +
         "\n";
}
inline std::string red_line(std::string_view text) { return app::paint(app::color::kRed, text) + "\n"; }
inline std::string green_line(std::string_view text) {
  return app::paint(app::color::kGreen, text) + "\n";
}

// Empty line, "error: {chain}", empty line, then the Enter pause.
void show_failure(bool english, const Error& error);

}  // namespace zub::profile::screens
