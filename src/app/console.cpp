#include "app/console.hpp"

#include "app/palette.hpp"

namespace zub::app {

void out(std::string_view text) { (void)term().write(text); }

Status out_flush(std::string_view text) {
  ZUB_TRY(term().write(text));
  return term().flush();
}

void flush_quietly() { (void)term().flush(); }

const std::string& heavy_rule() {
  static const std::string rule = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "━";
    return s;
  }();
  return rule;
}

std::string paint(std::string_view color, std::string_view text) {
  std::string s;
  s.reserve(color.size() + text.size() + color::kReset.size());
  s += color;
  s += text;
  s += color::kReset;
  return s;
}

void clear_screen() {
  out(platform::kClearScreen);
  flush_quietly();
}

void clear_screen_and_scrollback() {
  out(platform::kClearScreen);
  out(platform::kClearScrollback);
  flush_quietly();
}

void terminal_restore_mode() { (void)term().leave_raw(); }

void sleep_ms(long milliseconds) { term().sleep(std::chrono::milliseconds(milliseconds)); }

std::optional<std::string> read_line_quietly() {
  auto line = term().read_line();
  if (!line) return std::nullopt;
  return *line;
}

}  // namespace zub::app
