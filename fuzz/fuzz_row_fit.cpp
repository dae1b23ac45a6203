// Whatever text reaches the console, in whatever pieces, no row the cutter writes is wider than
// the window. Escape sequences and cursor moves are taken out of the input so that the rows of
// the output are its lines: what is checked is the cut itself over every character and byte.
// Bytes 0x10-0x1D stand for the console's marks (a peer's words, whole values, rules, cells, a
// peer's values and rows), which a run's random tag would otherwise keep out of reach.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/columns.hpp"
#include "core/peer_marks.hpp"
#include "core/row_fit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::size_t width = 1 + data[0] % 160;
  const std::size_t piece = 1 + data[1] % 64;
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string marked;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x10 && b <= 0x1D) {
      marked += zub::mark_text(static_cast<zub::Mark>(b - 0x10));
      continue;
    }
    if (c == '\b' || c == '\t' || c == '\r' || c == '\x9b') c = '.';
    marked += c;
  }
  text = marked;
  zub::RowFit fit;
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += piece)
    out += fit.fit(std::string_view(text).substr(at, piece), width);
  out += fit.release();
  std::size_t start = 0;
  while (start <= out.size()) {
    const std::size_t end = std::min(out.find('\n', start), out.size());
    const std::string_view row = std::string_view(out).substr(start, end - start);
    std::string shown;  // the row without its bells, which take no room
    for (unsigned char c : row) {
      if (c < 0x20 && c != '\a') std::abort();  // nothing unprintable goes out raw
      if (c != '\a') shown += static_cast<char>(c);
    }
    if (zub::text_columns(shown) > width) std::abort();
    start = end + 1;
  }
  return 0;
}
