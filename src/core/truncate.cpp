/*
 * Reads a text one UTF-8 step at a time and copies the permitted ASCII; counting steps, not kept
 * characters, bounds the work as well as the output.
 */
#include "core/truncate.hpp"

#include "core/utf8.hpp"

namespace zub {

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t examined = 0; examined < n && pos < text.size(); ++examined) {
    Utf8Step step = utf8_decode_step(text.substr(pos));
    if (step.scalar) {
      char32_t c = *step.scalar;
      if (c == U'\t' || c == U'\n' || c == U'\r' || (c >= 32 && c <= 126))
        out += static_cast<char>(c);
    }
    pos += step.length;
  }
  return out;
}

}  // namespace zub
