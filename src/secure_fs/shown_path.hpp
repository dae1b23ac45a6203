#pragma once
// A path as a message shows it when any part of it came from elsewhere (a name in a received
// bundle, an archive entry, a name a server lists): control and bidirectional characters dropped,
// one line, its file name cut to `kShownNameColumns` columns with "…" and the whole to its first
// `kShownPathChars` characters, so that a hostile name can neither flood an error line nor steer
// the terminal. Letters of any script are kept.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zub::secure_fs {

inline constexpr std::size_t kShownPathChars = 256;
inline constexpr std::size_t kShownNameColumns = 64;

std::string shown_path(const std::filesystem::path& path);

// A name that came from elsewhere as a message names it when it was refused: whole, as
// `codec::quoted` shows it (cut with "…" only past half the longest line the peer rule shows, so
// the message's reason stays on its line), and through the peer rule, since its words are the sender's: on the console they are a cell the window's edge
// cuts, never a row of their own; on the command line and in --json they are whole, every run of
// blanks one blank ("file name 'x.txt\n' refused").
std::string shown_name(std::string_view name);

// A path of the user's (one typed, one the program chose) as a message names it: `codec::quoted`,
// so that its blanks and any separator in it read as a part of it, and a console error lays it out
// as one value, broken only at the window's edge.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace zub::secure_fs
