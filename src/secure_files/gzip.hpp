#pragma once
// One gzip member (RFC 1952) in memory: the fixed ten-byte header (no name, comment or extra
// field, modification time 0, operating system 255) over DEFLATE at level 9, and a reader that
// never holds more than a caller-chosen amount of output.

#include <cstdint>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::secure_files {

Result<Bytes> gzip_compress_best(ByteView data);
// The same member at another DEFLATE level (1 to 9).
Result<Bytes> gzip_compress_level(ByteView data, int level);

// Inflates exactly one gzip member; the output grows in blocks of 8 KiB and reading stops with
// "input too large: {} > {}" (the total after the block that crossed the cap, the cap). Damaged
// data fails with "gzip: " and the inflater's reason; bytes after the member are refused.
Result<Bytes> gzip_decompress_capped(ByteView data, std::uint64_t cap);

}  // namespace zub::secure_files
