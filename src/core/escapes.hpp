#pragma once
// Escape sequences in a text written to a terminal: where one ends, and the text without them (a
// command's output going to a file or a pipe carries no colour).

#include <cstddef>
#include <string>
#include <string_view>

namespace zub {

enum class SeqScan { kDone, kIncomplete, kMalformed };

struct SeqFound {
  SeqScan scan;
  std::size_t length;  // bytes of the sequence (kDone) or to drop (kMalformed)
};

// An escape sequence at the start of `text` (which starts with ESC): CSI, OSC and the other
// string sequences, and the two-byte ones.
SeqFound scan_sequence(std::string_view text);

// The text without its escape sequences (an unended one at the end goes too).
std::string without_escape_sequences(std::string_view text);
// What a file or a pipe keeps of a text written for a terminal: no escape sequence, and no
// carriage return that only moved the cursor back (one before a line feed stays).
std::string without_cursor_control(std::string_view text);

}  // namespace zub
