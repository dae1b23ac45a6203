#pragma once
// Turns the bytes a terminal sends into key events: control bytes, CSI and SS3 sequences (xterm,
// VT220, rxvt and Linux console forms), Alt as an ESC prefix, UTF-8 characters, bracketed paste.
// Pure: no OS calls, so every form is testable from a table.

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/terminal.hpp"

namespace zub::platform {

struct DecodedKey {
  KeyEvent event;
  std::size_t consumed = 0;
};

// The event at the start of `bytes` (not empty), or none when the bytes may be the start of a
// longer sequence and `more_may_come`. With `more_may_come` false an incomplete sequence is
// settled: a lone ESC is the Esc key, ESC with one more byte is Alt with that key.
std::optional<DecodedKey> decode_key(std::string_view bytes, bool more_may_come);

// A cursor position report (ESC "[" row ";" col "R", 1-based) at the start of `bytes`: the
// position (0-based) and the length, or none.
struct DecodedPosition {
  CursorPos pos;
  std::size_t consumed = 0;
};
std::optional<DecodedPosition> decode_cursor_report(std::string_view bytes);

}  // namespace zub::platform
