#pragma once
// The characters that take no room and draw nothing, yet are part of a text: the format
// characters (general category Cf) and the default-ignorable code points of Unicode. Between
// letters they are unseen, so two texts that read the same differ, and some of them turn the
// direction of what follows. One list serves every place that keeps them out of sight: the peer
// rule drops them, the name check refuses them, --json output escapes them.

namespace zub {

// U+00AD, U+034F, U+0600-0605, U+061C, U+06DD, U+070F, U+0890-0891, U+08E2, U+115F-1160,
// U+17B4-17B5, U+180B-180F, U+200B-200F, U+202A-202E, U+2060-206F, U+3164, U+FE00-FE0F,
// U+FEFF, U+FFA0, U+FFF0-FFFB, U+110BD, U+110CD, U+13430-1343F, U+1BCA0-1BCA3, U+1D173-1D17A,
// U+E0000-E0FFF.
bool is_format_or_ignorable(char32_t c);

}  // namespace zub

namespace zub {

// The noncharacters of Unicode: U+FDD0-FDEF and the last two code points of every plane
// (U+FFFE, U+FFFF, U+1FFFE, ... U+10FFFF). No text holds them as letters; the console uses
// some of them for its own marks (core/peer_marks.hpp), so wherever one is shown that is no
// such mark, it is shown escaped (`\u{fdd0}`), and an arriving name holding one is refused.
bool is_noncharacter(char32_t c);

}  // namespace zub
