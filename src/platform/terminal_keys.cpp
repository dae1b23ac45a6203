/*
 * Turns raw terminal bytes into key events, one per call, each with the number of bytes it used.
 * decode_key looks at the first bytes and passes them to the decoder for plain bytes, CSI, SS3 or
 * bracketed paste. No result means that the bytes may be the start of something longer; when
 * `more_may_come` is false, input that is not empty always yields an event, so a lone ESC then
 * becomes the Esc key. Cursor reports use the same CSI parser through an entry of their own.
 */
#include "platform/terminal_keys.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "core/utf8.hpp"

namespace zub::platform {

KeyEvent key_char(char32_t ch, std::uint8_t mods) {
  KeyEvent event;
  event.key = Key::kChar;
  event.ch = ch;
  event.mods = mods;
  return event;
}

KeyEvent key_named(Key key, std::uint8_t mods) {
  KeyEvent event;
  event.key = key;
  event.mods = mods;
  return event;
}

namespace {

constexpr char kEscByte = 0x1b;
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

KeyEvent function_key(unsigned n, std::uint8_t mods) {
  KeyEvent event = key_named(Key::kFunction, mods);
  event.fn = static_cast<std::uint8_t>(n);
  return event;
}

// xterm's modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4 | meta 8); meta counts as Alt.
std::uint8_t xterm_mods(unsigned param) {
  // 0 and 1 both mean no modifier. 6 leaves bits 5, which is Shift with Ctrl.
  if (param < 2) return 0;
  unsigned bits = param - 1;
  std::uint8_t mods = 0;
  if (bits & 1) mods |= kShift;
  if (bits & 2) mods |= kAlt;
  if (bits & 4) mods |= kControl;
  if (bits & 8) mods |= kAlt;
  return mods;
}

// A single byte that is not the start of an escape sequence.
std::optional<DecodedKey> decode_plain(std::string_view bytes, bool more_may_come) {
  auto b = static_cast<unsigned char>(bytes[0]);
  switch (b) {
    case 0x0d:
    case 0x0a:
      return DecodedKey{key_named(Key::kEnter), 1};
    case 0x7f:
    case 0x08:
      return DecodedKey{key_named(Key::kBackspace), 1};
    case 0x09:
      return DecodedKey{key_named(Key::kTab), 1};
    case 0x00:
      // Terminals send a zero byte for Ctrl+Space.
      return DecodedKey{key_char(U' ', kControl), 1};
    default:
      break;
  }
  // Byte 0x03 becomes 'c' with Ctrl. Ctrl+H, I, J and M never get here: their bytes are those of
  // Backspace, Tab and Enter, taken above.
  if (b >= 0x01 && b <= 0x1a) return DecodedKey{key_char(U'a' + (b - 1), kControl), 1};
  // 0x1b is left out because decode_key handles ESC before it calls this function.
  if (b >= 0x1c && b <= 0x1f) {
    static constexpr std::array<char32_t, 4> kPunct = {U'\\', U']', U'^', U'_'};
    return DecodedKey{key_char(kPunct[b - 0x1c], kControl), 1};
  }
  if (b < 0x80) return DecodedKey{key_char(b), 1};
  // UTF-8: wait for the whole sequence when more bytes may still arrive.
  std::size_t need = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
  if (bytes.size() < need && more_may_come) {
    // Waiting helps only while the bytes so far fit the sequence: 0xe2 followed by 'A' can never
    // be completed, so it is decoded at once.
    bool could_continue = true;
    for (std::size_t i = 1; i < bytes.size(); ++i)
      if ((static_cast<unsigned char>(bytes[i]) & 0xc0) != 0x80) could_continue = false;
    if (could_continue) return std::nullopt;
  }
  Utf8Step step = utf8_decode_step(bytes);
  // An invalid sequence becomes U+FFFD and still uses up bytes, so decoding moves on.
  return DecodedKey{key_char(step.scalar.value_or(U'\uFFFD')), step.length};
}

// The key named by the numeric code of "ESC [ code ~" (VT220 editing keys and F-keys).
std::optional<KeyEvent> tilde_key(unsigned code, std::uint8_t mods) {
  switch (code) {
    case 1:
    case 7:
      return key_named(Key::kHome, mods);
    case 2:
      return key_named(Key::kInsert, mods);
    case 3:
      return key_named(Key::kDelete, mods);
    case 4:
    case 8:
      return key_named(Key::kEnd, mods);
    case 5:
      return key_named(Key::kPageUp, mods);
    case 6:
      return key_named(Key::kPageDown, mods);
    default:
      break;
  }
  // The codes skip 16, 22, 27 and 30, so each range subtracts one more than the last: 15 is F5, 17
  // is F6, 24 is F12 and 34 is F20.
  if (code >= 11 && code <= 15) return function_key(code - 10, mods);
  if (code >= 17 && code <= 21) return function_key(code - 11, mods);
  if (code >= 23 && code <= 26) return function_key(code - 12, mods);
  if (code >= 28 && code <= 29) return function_key(code - 13, mods);
  if (code >= 31 && code <= 34) return function_key(code - 14, mods);
  return std::nullopt;
}

// Keys named by a final letter: CSI and SS3 forms alike.
std::optional<KeyEvent> letter_key(char final, std::uint8_t mods) {
  switch (final) {
    case 'A':
      return key_named(Key::kUp, mods);
    case 'B':
      return key_named(Key::kDown, mods);
    case 'C':
      return key_named(Key::kRight, mods);
    case 'D':
      return key_named(Key::kLeft, mods);
    case 'H':
      return key_named(Key::kHome, mods);
    case 'F':
      return key_named(Key::kEnd, mods);
    case 'P':
      return function_key(1, mods);
    case 'Q':
      return function_key(2, mods);
    case 'R':
      return function_key(3, mods);
    case 'S':
      return function_key(4, mods);
    case 'Z':
      // This sequence is itself Shift+Tab, so Shift is added even when no modifier parameter came
      // with it.
      return key_named(Key::kTab, static_cast<std::uint8_t>(mods | kShift));
    case 'M':  // keypad Enter in application mode
      return key_named(Key::kEnter, mods);
    default:
      return std::nullopt;
  }
}

struct Csi {
  std::vector<unsigned> params;
  char final = 0;
  std::size_t length = 0;  // whole sequence, ESC included
};

// Parses "ESC [" params final. none: incomplete. A Csi with final 0: malformed.
std::optional<Csi> parse_csi(std::string_view bytes) {
  Csi csi;
  unsigned current = 0;
  bool have_digit = false;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= '0' && c <= '9') {
      // Stops growing at six digits, so a long run of digits cannot overflow; the surplus digits
      // are still passed over.
      if (current < 100000) current = current * 10 + (c - '0');
      have_digit = true;
    } else if (c == ';' || c == ':') {
      // An empty parameter counts as 0 and keeps its place: "1;;5" gives 1, 0, 5.
      csi.params.push_back(have_digit ? current : 0);
      current = 0;
      have_digit = false;
    } else if (c >= 0x3c && c <= 0x3f) {
      // private markers ("<", "=", ">", "?"): kept out of the numbers
    } else if (c >= 0x20 && c <= 0x7e) {
      // Without any parameter the list stays empty, so the caller's fallbacks apply: ESC [ A gives
      // none, ESC [ 1 ; 5 A gives 1 and 5.
      if (have_digit || !csi.params.empty()) csi.params.push_back(have_digit ? current : 0);
      csi.final = static_cast<char>(c);
      csi.length = i + 1;
      return csi;
    } else {
      // The control byte stays for the next call, so an ESC that begins another key is not lost.
      csi.length = i;  // a control byte inside: malformed, stop before it
      return csi;
    }
  }
  return std::nullopt;
}

std::optional<DecodedKey> decode_csi(std::string_view bytes, bool more_may_come) {
  // Linux console F1-F5: ESC [ [ A..E
  if (bytes.size() >= 3 && bytes[2] == '[') {
    // Must come before parse_csi, which would take the second '[' as the final byte and leave the
    // letter behind as typed text.
    if (bytes.size() < 4) {
      if (more_may_come) return std::nullopt;
      return DecodedKey{key_char(U'[', kAlt), 2};
    }
    char c = bytes[3];
    if (c >= 'A' && c <= 'E') return DecodedKey{function_key(c - 'A' + 1, 0), 4};
    return DecodedKey{key_named(Key::kUnknown), 4};
  }
  auto csi = parse_csi(bytes);
  if (!csi) {
    if (more_may_come) return std::nullopt;
    // Alt+[ sends just these two bytes, so they are read as that key once nothing can follow.
    if (bytes.size() == 2) return DecodedKey{key_char(U'[', kAlt), 2};
    return DecodedKey{key_named(Key::kUnknown), bytes.size()};
  }
  if (csi->final == 0) return DecodedKey{key_named(Key::kUnknown), csi->length};
  const auto& p = csi->params;
  auto param = [&](std::size_t i, unsigned fallback) { return i < p.size() ? p[i] : fallback; };
  // The second parameter holds the modifiers: ESC [ 1 ; 5 A has 5, so it is Ctrl+Up. The fallback
  // 1 means none.
  std::uint8_t mods = xterm_mods(param(1, 1));
  switch (csi->final) {
    case '~':
    case '^':  // rxvt: Ctrl
    case '$':  // rxvt: Shift
    case '@': {  // rxvt: Ctrl+Shift
      if (csi->final == '^') mods |= kControl;
      if (csi->final == '$') mods |= kShift;
      if (csi->final == '@') mods |= kControl | kShift;
      unsigned code = param(0, 0);
      if (auto key = tilde_key(code, mods)) return DecodedKey{*key, csi->length};
      return DecodedKey{key_named(Key::kUnknown), csi->length};
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Shift+arrow
      // The dereference holds because 'a' to 'd' become 'A' to 'D', and letter_key has a key for
      // each.
      return DecodedKey{*letter_key(static_cast<char>(csi->final - 'a' + 'A'), kShift),
                        csi->length};
    default:
      break;
  }
  if (auto key = letter_key(csi->final, mods)) return DecodedKey{*key, csi->length};
  return DecodedKey{key_named(Key::kUnknown), csi->length};
}

std::optional<DecodedKey> decode_ss3(std::string_view bytes, bool more_may_come) {
  // ESC O [modifier digits] final
  std::size_t i = 2;
  unsigned mod_param = 0;
  // ESC O 5 A gives 5, so Ctrl+Up; without digits the value stays 0, no modifier.
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') {
    mod_param = mod_param * 10 + static_cast<unsigned>(bytes[i] - '0');
    ++i;
  }
  if (i >= bytes.size()) {
    if (more_may_come) return std::nullopt;
    if (bytes.size() == 2) return DecodedKey{key_char(U'O', kAlt), 2};
    return DecodedKey{key_named(Key::kUnknown), bytes.size()};
  }
  char final = bytes[i];
  std::uint8_t mods = xterm_mods(mod_param);
  if (final >= 'a' && final <= 'd')  // rxvt: Ctrl+arrow
    return DecodedKey{*letter_key(static_cast<char>(final - 'a' + 'A'), kControl), i + 1};
  if (auto key = letter_key(final, mods)) return DecodedKey{*key, i + 1};
  return DecodedKey{key_named(Key::kUnknown), i + 1};
}

// Everything up to the end marker is taken as text, so a line break or an escape sequence inside a
// paste does not act as a key. If input stops before the marker, what has arrived is the paste.
std::optional<DecodedKey> decode_paste(std::string_view bytes, bool more_may_come) {
  std::size_t end = bytes.find(kPasteEnd, kPasteStart.size());
  KeyEvent event = key_named(Key::kPaste);
  if (end == std::string_view::npos) {
    if (more_may_come) return std::nullopt;
    event.text = std::string(bytes.substr(kPasteStart.size()));
    return DecodedKey{std::move(event), bytes.size()};
  }
  event.text = std::string(bytes.substr(kPasteStart.size(), end - kPasteStart.size()));
  return DecodedKey{std::move(event), end + kPasteEnd.size()};
}

}  // namespace

std::optional<DecodedKey> decode_key(std::string_view bytes, bool more_may_come) {
  if (bytes.empty()) return std::nullopt;
  if (bytes[0] != kEscByte) return decode_plain(bytes, more_may_come);
  if (bytes.size() == 1) {
    if (more_may_come) return std::nullopt;
    return DecodedKey{key_named(Key::kEsc), 1};
  }
  // Comes before the CSI decoder, which would read the start marker as an unknown key and the
  // pasted text as typing.
  if (bytes.starts_with(kPasteStart)) return decode_paste(bytes, more_may_come);
  if (kPasteStart.starts_with(bytes) && more_may_come) return std::nullopt;
  char second = bytes[1];
  if (second == '[') return decode_csi(bytes, more_may_come);
  if (second == 'O') return decode_ss3(bytes, more_may_come);
  if (second == kEscByte) {
    // ESC ESC [ A is Alt+Up on some terminals; ESC ESC alone is Esc followed by Esc.
    auto inner = decode_key(bytes.substr(1), more_may_come);
    if (!inner) return std::nullopt;
    // More than one byte used means that a whole sequence followed the first ESC: ESC ESC [ A uses
    // 3 bytes inside and 4 in all. Otherwise, and before a paste, only the first ESC is used and
    // the rest waits for the next call.
    if (inner->consumed > 1 && inner->event.key != Key::kPaste) {
      inner->event.mods |= kAlt;
      return DecodedKey{inner->event, inner->consumed + 1};
    }
    return DecodedKey{key_named(Key::kEsc), 1};
  }
  // Alt is sent as ESC before the key: ESC x is Alt+x, 2 bytes. Ctrl found in the inner byte is
  // kept.
  auto inner = decode_plain(bytes.substr(1), more_may_come);
  if (!inner) return std::nullopt;
  inner->event.mods |= kAlt;
  return DecodedKey{inner->event, inner->consumed + 1};
}

// decode_key would read such a report as F3, since both end in 'R'; this function is for when a
// position is expected.
std::optional<DecodedPosition> decode_cursor_report(std::string_view bytes) {
  // The shortest report, ESC [ 1 ; 1 R, has six bytes.
  if (bytes.size() < 6 || bytes[0] != kEscByte || bytes[1] != '[') return std::nullopt;
  auto csi = parse_csi(bytes);
  if (!csi || csi->final != 'R' || csi->params.size() != 2) return std::nullopt;
  unsigned row = csi->params[0];
  unsigned col = csi->params[1];
  // The report counts from 1 and CursorPos from 0, so column 80 becomes 79. Zero would wrap round
  // when 1 is taken off, and larger values would not fit 16 bits.
  if (row == 0 || col == 0 || row > 65535 || col > 65535) return std::nullopt;
  return DecodedPosition{CursorPos{static_cast<std::uint16_t>(col - 1),
                                   static_cast<std::uint16_t>(row - 1)},
                         csi->length};
}

}  // namespace zub::platform
