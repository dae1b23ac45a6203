#pragma once
// A user-facing text in both interface languages. Each module keeps its texts in one table of
// these, English and Russian side by side, and picks the form at the moment it prints.

#include <string_view>

namespace zub::app {

struct Text {
  std::string_view en;
  std::string_view ru;
  constexpr std::string_view operator()(bool english) const { return english ? en : ru; }
};

}  // namespace zub::app
