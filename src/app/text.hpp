#pragma once
// A user-facing text in both interface languages. Each module keeps its texts in one table of
// these, English and Russian side by side, and picks the form at the moment it prints.

#include "secure_fs/ui_lang.hpp"

namespace zub::app {

using Text = secure_fs::UiText;

}  // namespace zub::app
