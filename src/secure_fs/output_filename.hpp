#pragma once
// File names taken from input (typed, or received in a bundle) are joined to a folder only after
// this check, so they can never reach outside that folder, name a device, or be a name Windows
// treats specially (the rules are kept on every platform: files travel between systems).

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::secure_fs {

// The cleaned name (Unicode white space, then single and double quotes, removed at both ends), or
// the first failing rule's error: "empty output filename", "absolute output path is not allowed",
// "output filename must not contain path separators", "invalid output filename component",
// "unsafe output filename", "unsafe output filename character" (controls, bidi controls and
// marks, line separators, what shows as nothing or as a blank other than U+0020, and the
// characters Windows refuses), "reserved output filename". Two blanks in a row are the user's
// own to write: only a name from outside is refused for them (`check_arriving_name`).
Result<std::string> check_output_filename(std::string_view name);

// The longest name a folder takes on the systems files travel between, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// A name that arrived from outside (an archive's name and the folders and files it holds, a
// share's files, a transfer bundle, a live transfer, a file sent in a chat, a sealed file, a
// cloud file taken into the vault): taken only as it came, byte for byte, when that is its
// checked form, never cleaned into another name ("x.txt\n" is not "x.txt"), and no longer than
// `kMaxNameBytes`, holding no noncharacter (core/invisible.hpp). The error names it whole, as
// `shown_name` shows a name that came from elsewhere: "file name 'x.txt\n' refused: white space
// or a quote at either end", "file name 'a  b' refused: unsafe output filename spacing" (two or
// more blanks in a row, padding that carries a name's last words to a row of their own), "file
// name '<all of a name of 300 bytes>' refused: longer than 255 bytes", or with the check's own
// reason.
Result<std::string> check_arriving_name(std::string_view name);

// A word from outside that becomes a file name here but names another thing to the user (a share
// token): taken only as check_arriving_name takes a name, its errors naming it as the `what` it
// is: "share token ' ok1' refused: white space or a quote at either end".
Result<std::string> check_arriving_word(std::string_view word, std::string_view what);

// The name of a file of the user's own that leaves under that name, to be taken back by
// `check_arriving_name` where it arrives (an upload, a transfer bundle or live transfer, a share,
// a file sent in a chat, a vault file sent to the cloud): its checked form, refused here, before
// anything is sent or written, when the receiver would refuse it, so that nothing leaves that can
// never be restored. The error quotes the name whole, as `codec::quoted` shows it: "file name
// 'r\u{fdd0}.txt' refused: unsafe output filename character".
Result<std::string> check_sent_name(std::string_view name);

}  // namespace zub::secure_fs
