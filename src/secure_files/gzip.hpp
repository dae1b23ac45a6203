#pragma once
// One gzip member (RFC 1952) in memory: the fixed ten-byte header (no name, comment or extra
// field, modification time 0, operating system 255) over DEFLATE at level 9, and a reader that
// never holds more than a caller-chosen amount of output.

#include <cstdint>
#include <functional>
#include <span>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::secure_files {

Result<Bytes> gzip_compress_best(ByteView data);
// The same member at another DEFLATE level (1 to 9).
Result<Bytes> gzip_compress_level(ByteView data, int level);
// The same member over the concatenation of `pieces`, appended to `out` (no joined copy of the
// input is made; `out` grows only by what is written).
Status gzip_compress_pieces(std::span<const ByteView> pieces, int level, Bytes& out);

// Inflates exactly one gzip member; the output grows in blocks of 8 KiB and reading stops with
// "input too large: {} > {}" (the total after the block that crossed the cap, the cap). Damaged
// data fails with "gzip: " and the inflater's reason; bytes after the member are refused.
Result<Bytes> gzip_decompress_capped(ByteView data, std::uint64_t cap);
// The content length a member's trailer states (modulo 2^32), capped at `cap`; 0 when `data` is
// too short to hold a member. Only a hint for reserving room: the data may lie.
std::size_t gzip_stated_size(ByteView data, std::uint64_t cap);
// The same reading, handing each block of output to `sink` instead of keeping it; a sink error
// stops reading and is returned as it is.
Status gzip_decompress_each(ByteView data, std::uint64_t cap, const std::function<Status(ByteView)>& sink);

}  // namespace zub::secure_files
