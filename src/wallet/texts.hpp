#pragma once
// A user-facing text in both interface languages.

#include <string_view>

namespace zub::wallet {

struct Text {
  std::string_view en;
  std::string_view ru;
  constexpr std::string_view pick(bool english) const { return english ? en : ru; }
};

// The form of the language the user chose, read now: for messages formed below the screens.
std::string_view in_ui_language(const Text& text);

}  // namespace zub::wallet
