#pragma once
// The interface language as the file `ui_lang.txt` in the data folder holds it. Kept here, below
// the screens, so that a module which forms a user-facing message deep inside (an error value, a
// command's report) speaks the language the user chose without depending on the console.

#include <filesystem>
#include <string_view>

namespace zub::secure_fs {

// The data folder joined with "ui_lang.txt" (the folder is not created).
std::filesystem::path ui_lang_file();

// True unless the file reads "ru" (trimmed, ASCII case ignored); any failure to read means
// English. Read on every call, so a switch takes effect at once.
bool ui_lang_english();

// A user-facing text in both languages, English and Russian side by side. A screen that knows the
// language picks with `text(english)`; a module below the screens takes `now()`, the form of the
// language chosen at this moment.
struct UiText {
  std::string_view en;
  std::string_view ru;
  constexpr std::string_view operator()(bool english) const { return english ? en : ru; }
  std::string_view now() const { return ui_lang_english() ? en : ru; }
};

}  // namespace zub::secure_fs
