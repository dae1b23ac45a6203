#pragma once
// While the full-screen console runs, every text that went through the peer rule stands between
// two marks, so that the console's writer knows which words of a row are a peer's: those it cuts
// at the window's edge, the program's own it breaks onto the next row and never hides. The marks
// are noncharacters, which the peer rule removes from whatever a peer sends, so no peer can
// forge one; they take no column, and the console's writer drops them. Outside the console (a
// command's output, a file, a pipe) nothing is marked.

#include <string>
#include <string_view>

namespace zub {

inline constexpr char32_t kPeerOpenPoint = 0xFDD0;
inline constexpr char32_t kPeerClosePoint = 0xFDD1;
inline constexpr std::string_view kPeerOpen = "\xEF\xB7\x90";   // U+FDD0
inline constexpr std::string_view kPeerClose = "\xEF\xB7\x91";  // U+FDD1

// Around a value of the program's own that the user reads or copies (a key, an address, a path),
// two more marks of the same kind tell the console's writer to break it only where a row of the
// window ends, never at its blanks, and the screen's layout to show it whole or not at all. They
// are no peer's words.
inline constexpr char32_t kWholeOpenPoint = 0xFDD2;
inline constexpr char32_t kWholeClosePoint = 0xFDD3;
inline constexpr std::string_view kWholeOpen = "\xEF\xB7\x92";   // U+FDD2
inline constexpr std::string_view kWholeClose = "\xEF\xB7\x93";  // U+FDD3

// Around rows the program writes that belong together (seed words, what a confirmation
// confirms): the screen's layout shows them whole or not at all; the writer breaks them as usual.
inline constexpr char32_t kBlockOpenPoint = 0xFDD4;
inline constexpr char32_t kBlockClosePoint = 0xFDD5;
inline constexpr std::string_view kBlockOpen = "\xEF\xB7\x94";   // U+FDD4
inline constexpr std::string_view kBlockClose = "\xEF\xB7\x95";  // U+FDD5

// Around a rule (a line of dashes under a title): the console's writer shortens it to the window,
// leaving the last column free, whatever width it was made for, so that a screen laid out again
// at another width keeps its rules on one row each.
inline constexpr char32_t kRuleOpenPoint = 0xFDD6;
inline constexpr char32_t kRuleClosePoint = 0xFDD7;
inline constexpr std::string_view kRuleOpen = "\xEF\xB7\x96";   // U+FDD6
inline constexpr std::string_view kRuleClose = "\xEF\xB7\x97";  // U+FDD7

// Around a peer's value of plain form that a row shows whole (an id, a hash: see
// codec::row_value): the console's writer breaks it only where a row of the window ends, as a
// whole value, and goes on with it in rows indented two columns more than the row it began on, so
// that no row begins with a peer's words; the screen's layout shows it whole or not at all.
inline constexpr char32_t kPlainOpenPoint = 0xFDD8;
inline constexpr char32_t kPlainClosePoint = 0xFDD9;
inline constexpr std::string_view kPlainOpen = "\xEF\xB7\x98";   // U+FDD8
inline constexpr std::string_view kPlainClose = "\xEF\xB7\x99";  // U+FDD9

// Any of the console's marks (a peer's words, a whole value, a block, a rule, a peer's value of
// plain form): no character of the text.
inline bool is_peer_mark(char32_t c) { return c >= kPeerOpenPoint && c <= kPlainClosePoint; }

// Whether the peer rule marks what it gives out (on only while the full-screen console runs).
void set_peer_marks(bool on);
bool peer_marks_on();

// Whether the text opens a peer's words it does not close (a text cut short): a caller that cuts
// closes them again.
bool peer_marks_open(std::string_view text);

// The text without its marks (a whole value's too), for what leaves the console (an error printed
// once it ended).
std::string without_peer_marks(std::string_view text);

}  // namespace zub
