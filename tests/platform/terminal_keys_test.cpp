/*
 * Feeds byte strings to the key decoder and checks the event and the number of bytes it used. The
 * second argument of decode_key says whether more bytes may still come: with true an unfinished
 * sequence gives no result, with false the decoder must settle on what it has. The caller drops
 * the used bytes and decodes again from there, so a wrong count would damage the next key. Cursor
 * reports have a decoder of their own because they can look like a key.
 */
#include <gtest/gtest.h>

#include "platform/terminal_keys.hpp"

namespace zub::platform {
namespace {

struct KeyCase {
  const char* bytes;
  KeyEvent expected;
  std::size_t consumed;
};

// Builds the expected event for function key n, whose number is kept in fn beside the shared
// kFunction key.
KeyEvent fkey(int n, std::uint8_t mods = 0) {
  KeyEvent e = key_named(Key::kFunction, mods);
  e.fn = static_cast<std::uint8_t>(n);
  return e;
}

TEST(TerminalKeys, DecodesEveryFormTheTerminalsSend) {
  // In forms like "ESC [ 1 ; 5 A" the modifier number is one more than a sum of Shift 1, Alt 2 and
  // Control 4, so 5 means Control and 2 means Shift. The "~" numbers of the function keys have
  // gaps: 15 is F5 but 17 is F6, and 21 is F10 but 24 is F12. An ESC in front of another key adds
  // Alt. A control byte is the letter's place in the alphabet, so 03 is Ctrl+C, except where Tab,
  // Enter or Backspace claims it.
  const KeyCase cases[] = {
      {"\r", key_named(Key::kEnter), 1},
      {"\n", key_named(Key::kEnter), 1},
      {"\x7f", key_named(Key::kBackspace), 1},
      {"\x08", key_named(Key::kBackspace), 1},
      {"\t", key_named(Key::kTab), 1},
      {"\x1b[Z", key_named(Key::kTab, kShift), 3},
      {"\x03", key_char(U'c', kControl), 1},
      {"\x01", key_char(U'a', kControl), 1},
      {"\x1a", key_char(U'z', kControl), 1},
      {"a", key_char(U'a'), 1},
      {"\xd0\xb6", key_char(U'ж'), 2},
      {"\xe2\x82\xac", key_char(U'€'), 3},
      {"\xf0\x9f\x94\x91", key_char(U'\U0001F511'), 4},
      {"\x1b[A", key_named(Key::kUp), 3},
      {"\x1b[B", key_named(Key::kDown), 3},
      {"\x1b[C", key_named(Key::kRight), 3},
      {"\x1b[D", key_named(Key::kLeft), 3},
      {"\x1bOA", key_named(Key::kUp), 3},
      {"\x1b[1;5A", key_named(Key::kUp, kControl), 6},
      {"\x1b[1;2D", key_named(Key::kLeft, kShift), 6},
      {"\x1b[1;3C", key_named(Key::kRight, kAlt), 6},
      {"\x1b[H", key_named(Key::kHome), 3},
      {"\x1b[F", key_named(Key::kEnd), 3},
      {"\x1bOH", key_named(Key::kHome), 3},
      {"\x1bOF", key_named(Key::kEnd), 3},
      {"\x1b[1~", key_named(Key::kHome), 4},
      {"\x1b[4~", key_named(Key::kEnd), 4},
      {"\x1b[7~", key_named(Key::kHome), 4},
      {"\x1b[8~", key_named(Key::kEnd), 4},
      {"\x1b[2~", key_named(Key::kInsert), 4},
      {"\x1b[3~", key_named(Key::kDelete), 4},
      {"\x1b[3;5~", key_named(Key::kDelete, kControl), 6},
      {"\x1b[3^", key_named(Key::kDelete, kControl), 4},
      {"\x1b[5~", key_named(Key::kPageUp), 4},
      {"\x1b[6~", key_named(Key::kPageDown), 4},
      {"\x1bOP", fkey(1), 3},
      {"\x1bOS", fkey(4), 3},
      {"\x1b[[A", fkey(1), 4},
      {"\x1b[[E", fkey(5), 4},
      {"\x1b[11~", fkey(1), 5},
      {"\x1b[15~", fkey(5), 5},
      {"\x1b[17~", fkey(6), 5},
      {"\x1b[21~", fkey(10), 5},
      {"\x1b[24~", fkey(12), 5},
      {"\x1b[1;2P", fkey(1, kShift), 6},
      {"\x1b" "a", key_char(U'a', kAlt), 2},
      {"\x1b\x7f", key_named(Key::kBackspace, kAlt), 2},
      {"\x1b\x1b[A", key_named(Key::kUp, kAlt), 4},
      {"\x1b[c", key_named(Key::kRight, kShift), 3},
      {"\x1bOd", key_named(Key::kLeft, kControl), 3},
  };
  for (const auto& c : cases) {
    std::string_view bytes = c.bytes;
    // Passing true shows that a finished sequence is decided at once, even though more bytes might
    // follow.
    auto decoded = decode_key(bytes, true);
    ASSERT_TRUE(decoded.has_value()) << ::testing::PrintToString(bytes);
    EXPECT_EQ(decoded->event, c.expected) << ::testing::PrintToString(bytes);
    EXPECT_EQ(decoded->consumed, c.consumed) << ::testing::PrintToString(bytes);
  }
}

TEST(TerminalKeys, IncompleteSequencesWaitOrSettle) {
  // While more bytes may come, a prefix of a sequence is not decided.
  for (std::string_view prefix : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\xd0", "\xe2\x82", "\x1b[20"})
    EXPECT_FALSE(decode_key(prefix, true).has_value()) << ::testing::PrintToString(prefix);
  // When nothing follows, a lone ESC is the Esc key; ESC "[" is Alt+"[".
  EXPECT_EQ(decode_key("\x1b", false)->event, key_named(Key::kEsc));
  // The same two bytes begin many sequences, so they become a key only once nothing more is
  // coming.
  EXPECT_EQ(decode_key("\x1b[", false)->event, key_char(U'[', kAlt));
  // ESC ESC alone: the first one is an Esc press on its own.
  auto twice = decode_key("\x1b\x1b", false);
  EXPECT_EQ(twice->event, key_named(Key::kEsc));
  // One byte used leaves the second ESC in the input for the next call.
  EXPECT_EQ(twice->consumed, 1u);
  // A broken UTF-8 sequence becomes one replacement character.
  auto broken = decode_key("\xd0" "a", true);
  EXPECT_EQ(broken->event, key_char(U'\uFFFD'));
  // D0 opens a two-byte character, but "a" cannot continue it. Only the bad byte is used up, so
  // the "a" still arrives as a key.
  EXPECT_EQ(broken->consumed, 1u);
}

TEST(TerminalKeys, BracketedPasteIsOneEvent) {
  std::string bytes = "\x1b[200~pasted\ntext\x1b[201~x";
  auto decoded = decode_key(bytes, true);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->event.key, Key::kPaste);
  // The line break stays part of the text and does not turn into an Enter press.
  EXPECT_EQ(decoded->event.text, "pasted\ntext");
  EXPECT_FALSE(decoded->event.is_press());
  // The event uses 23 bytes: 6 for the opening marker, 11 of text and 6 for the closing one.
  EXPECT_EQ(bytes.substr(decoded->consumed), "x");
  EXPECT_FALSE(decode_key("\x1b[200~unfinished", true).has_value());
  // Without a closing marker the paste waits; once the input has ended, the text so far is
  // delivered instead of being lost.
  EXPECT_EQ(decode_key("\x1b[200~unfinished", false)->event.text, "unfinished");
}

TEST(TerminalKeys, CursorReportIsNotMistakenForAKey) {
  auto report = decode_cursor_report("\x1b[12;40Rrest");
  ASSERT_TRUE(report);
  // The terminal counts rows and columns from 1 and the result from 0, so 12;40 becomes 11 and 39.
  EXPECT_EQ(report->pos.row, 11);
  EXPECT_EQ(report->pos.col, 39);
  EXPECT_EQ(report->consumed, 8u);
  EXPECT_FALSE(decode_cursor_report("\x1b[A"));
  // Zero is not a valid position in a report and would come out as -1.
  EXPECT_FALSE(decode_cursor_report("\x1b[0;0R"));
  // Ctrl+F3 has the same shape ("ESC [ 1 ; 5 R"); outside a position query it is a key.
  EXPECT_EQ(decode_key("\x1b[1;5R", true)->event, fkey(3, kControl));
}

}  // namespace
}  // namespace zub::platform
