#pragma once
// 32-byte keys typed or pasted as hexadecimal (the share file keys).

#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::secure_fs {

// Trims Unicode white space, removes every leading "0x" (lower-case only), decodes hex of either
// case and requires exactly 32 bytes. Errors: the hex decoder's ("Odd number of digits",
// "Invalid character 'c' at position n", positions counted after trimming and prefix removal),
// or "bad file_key length".
Result<SecretBytes> parse_hex32(std::string_view text);

}  // namespace zub::secure_fs
