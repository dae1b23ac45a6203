#pragma once
// A recovery key behind a show/hide menu: hidden until asked for, and wiped from the terminal
// (screen and scroll-back) when the user leaves after it was shown.

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::profile::screens {

// Draws `header` (already coloured, ending with a line feed), the key when shown, and the rows
// "1" Show key / "2" Hide key; "q", "back", "quit" and "esc" leave. A menu failure is returned.
Status key_toggle_view(bool english, const std::string& header, std::string_view key);

}  // namespace zub::profile::screens
