/*
 * Finds where an escape sequence ends and strips sequences from a text. scan_sequence reads the
 * byte after ESC to choose the grammar; without_escape_sequences calls it at each ESC, and
 * without_cursor_control then drops lone carriage returns from the result.
 */
#include "core/escapes.hpp"

namespace zub {

SeqFound scan_sequence(std::string_view text) {
  if (text.size() < 2) return {SeqScan::kIncomplete, 0};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char kind = byte(1);
  if (kind == '[') {
    std::size_t i = 2;
    while (i < text.size() && byte(i) >= 0x20 && byte(i) <= 0x3F) ++i;
    if (i == text.size()) return {SeqScan::kIncomplete, 0};
    if (byte(i) >= 0x40 && byte(i) <= 0x7E) return {SeqScan::kDone, i + 1};
    // The byte that does not fit is not counted, so it stays in the text: for ESC [ 3 and a line
    // feed, 3 bytes are dropped.
    return {SeqScan::kMalformed, i};
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    for (std::size_t i = 2; i < text.size(); ++i) {
      if (kind == ']' && byte(i) == 0x07) return {SeqScan::kDone, i + 1};
      if (byte(i) == 0x1B) {
        if (i + 1 == text.size()) return {SeqScan::kIncomplete, 0};
        if (byte(i + 1) == '\\') return {SeqScan::kDone, i + 2};
        // Stops before the new ESC, which the next scan can then read as a sequence of its own.
        return {SeqScan::kMalformed, i};
      }
    }
    return {SeqScan::kIncomplete, 0};
  }
  if (kind >= 0x20 && kind <= 0x2F) {
    std::size_t i = 2;
    while (i < text.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
    if (i == text.size()) return {SeqScan::kIncomplete, 0};
    if (byte(i) >= 0x30 && byte(i) <= 0x7E) return {SeqScan::kDone, i + 1};
    return {SeqScan::kMalformed, i};
  }
  if (kind >= 0x30 && kind <= 0x7E) return {SeqScan::kDone, 2};
  // Only the ESC is dropped, so the caller still moves forward.
  return {SeqScan::kMalformed, 1};
}

std::string without_escape_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\x1b') {
      out.push_back(text[i++]);
      continue;
    }
    const SeqFound found = scan_sequence(text.substr(i));
    if (found.scan == SeqScan::kIncomplete) break;
    i += found.length;
  }
  return out;
}

std::string without_cursor_control(std::string_view text) {
  std::string plain = without_escape_sequences(text);
  std::string out;
  out.reserve(plain.size());
  // Sequences are already gone here, so a carriage return and line feed with a colour code between
  // them still count as a pair.
  for (std::size_t i = 0; i < plain.size(); ++i)
    if (plain[i] != '\r' || (i + 1 < plain.size() && plain[i + 1] == '\n')) out.push_back(plain[i]);
  return out;
}

}  // namespace zub
