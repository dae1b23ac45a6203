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

inline bool is_peer_mark(char32_t c) { return c == kPeerOpenPoint || c == kPeerClosePoint; }

// Whether the peer rule marks what it gives out (on only while the full-screen console runs).
void set_peer_marks(bool on);
bool peer_marks_on();

// Whether the text opens a peer's words it does not close (a text cut short): a caller that cuts
// closes them again.
bool peer_marks_open(std::string_view text);

// The text without its marks, for what leaves the console (an error printed once it ended).
std::string without_peer_marks(std::string_view text);

}  // namespace zub
