/*
 * Compresses and inflates single gzip members with zlib. Compression ends in gzip_compress_pieces,
 * which feeds its inputs to one deflate stream through a block on the stack and appends the result
 * to the caller's buffer. Reading runs through gzip_decompress_each, which inflates a block,
 * checks the cap and hands the block to a sink; gzip_decompress_capped is the same loop with a
 * sink that collects. No state outlives a call, and each return after a successful init ends the
 * zlib stream first.
 */
#include "secure_files/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace zub::secure_files {

namespace gzip_detail {

// The added 16 makes zlib write, and on reading demand, the gzip wrapper. Other data, such as bare
// JSON, is then an error, which secure_file_bundle_from_blob relies on to tell the two apart.
constexpr int kGzipWindowBits = 15 + 16;  // a gzip wrapper around a 32 KiB window
constexpr std::size_t kInflateBlock = 8192;
constexpr std::size_t kDeflateBlock = 65536;

// zlib's own message wins when there is one. The stream is read here, so callers build the text
// before they end the stream.
std::string zlib_reason(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return stream.msg;
  switch (code) {
    case Z_BUF_ERROR: return "unexpected end of data";
    case Z_MEM_ERROR: return "out of memory";
    case Z_DATA_ERROR: return "invalid data";
    default: return "error " + std::to_string(code);
  }
}

}  // namespace gzip_detail

Result<Bytes> gzip_compress_best(ByteView data) { return gzip_compress_level(data, Z_BEST_COMPRESSION); }

Result<Bytes> gzip_compress_level(ByteView data, int level) {
  Bytes out;
  const ByteView pieces[] = {data};
  ZUB_TRY(gzip_compress_pieces(pieces, level, out));
  return out;
}

Status gzip_compress_pieces(std::span<const ByteView> pieces, int level, Bytes& out) {
  z_stream stream{};
  int rc = deflateInit2(&stream, level, Z_DEFLATED, gzip_detail::kGzipWindowBits, 9,
                        Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return fail("gzip: {}", gzip_detail::zlib_reason(stream, rc));
  // Left to itself, deflate writes the platform's system code, so equal input would give different
  // bytes on different systems. zlib keeps only a pointer to this header, which must therefore
  // live until the header has been written.
  gz_header header{};
  header.time = 0;
  header.os = 255;
  deflateSetHeader(&stream, &header);

  std::size_t total = 0;
  for (ByteView piece : pieces) total += piece.size();
  // Reserved, not filled: only the pages actually written become resident.
  out.reserve(out.size() + deflateBound(&stream, static_cast<uLong>(total)) + 32);
  std::uint8_t block[gzip_detail::kDeflateBlock];
  const auto run = [&](int flush) -> int {
    // Z_BUF_ERROR only means that no progress was possible: when output exactly fills the block,
    // one more round is made and may find nothing left. Without a flush the loop ends once the
    // input is used up and the block has room; with Z_FINISH it runs until Z_STREAM_END.
    do {
      stream.next_out = block;
      stream.avail_out = sizeof block;
      const int code = deflate(&stream, flush);
      if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) return code;
      out.insert(out.end(), block, block + (sizeof block - stream.avail_out));
      if (code == Z_STREAM_END) return code;
    } while (stream.avail_in != 0 || (flush == Z_FINISH) || stream.avail_out == 0);
    return Z_OK;
  };
  for (ByteView piece : pieces) {
    std::size_t done = 0;
    while (done < piece.size()) {
      // avail_in is an unsigned int, so a large piece goes in by steps of at most 1 GiB; 2.5 GiB
      // takes three.
      const std::size_t step = std::min<std::size_t>(piece.size() - done, 1u << 30);
      stream.next_in = const_cast<Bytef*>(piece.data() + done);
      stream.avail_in = static_cast<uInt>(step);
      rc = run(Z_NO_FLUSH);
      if (rc != Z_OK) break;
      done += step;
    }
    if (rc != Z_OK) break;
  }
  // With empty input rc is still Z_OK from the init, and finishing gives a valid member without
  // content. From here only Z_STREAM_END is success; after a failure `out` keeps what was already
  // appended.
  if (rc == Z_OK) rc = run(Z_FINISH);
  if (rc != Z_STREAM_END) {
    std::string reason = gzip_detail::zlib_reason(stream, rc);
    deflateEnd(&stream);
    return fail("gzip: {}", reason);
  }
  deflateEnd(&stream);
  return {};
}

Status gzip_decompress_each(ByteView data, std::uint64_t cap, const std::function<Status(ByteView)>& sink) {
  z_stream stream{};
  int rc = inflateInit2(&stream, gzip_detail::kGzipWindowBits);
  if (rc != Z_OK) return fail("gzip: {}", gzip_detail::zlib_reason(stream, rc));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());

  std::uint64_t total = 0;
  std::uint8_t block[gzip_detail::kInflateBlock];
  for (;;) {
    stream.next_out = block;
    stream.avail_out = sizeof block;
    rc = inflate(&stream, Z_NO_FLUSH);
    std::size_t produced = sizeof block - stream.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END) {
      std::string reason = (rc == Z_BUF_ERROR && stream.avail_in == 0)
                               ? std::string("unexpected end of data")
                               : gzip_detail::zlib_reason(stream, rc);
      inflateEnd(&stream);
      return fail("gzip: {}", reason);
    }
    // Checked before the sink is called, so the sink never gets more than `cap` bytes in total.
    // With a cap of 10000, a first block of 8192 passes and a second full one fails as 16384 >
    // 10000.
    if (total + produced > cap) {
      inflateEnd(&stream);
      return fail("input too large: {} > {}", total + produced, cap);
    }
    total += produced;
    if (Status taken = sink(ByteView(block, produced)); !taken) {
      inflateEnd(&stream);
      return taken;
    }
    if (rc == Z_STREAM_END) break;
  }
  // The trailer's checksum and the bytes after it are judged after output has already gone to the
  // sink, so what a sink took counts only once this returns success.
  bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (trailing) return fail("gzip: data after the end of the gzip member");
  return {};
}

std::size_t gzip_stated_size(ByteView data, std::uint64_t cap) {
  // 18 is the ten-byte header plus the eight-byte trailer. The trailer's last four bytes are the
  // length, low byte first: 00 20 00 00 gives 8192.
  if (data.size() < 18) return 0;
  const std::uint8_t* t = data.data() + data.size() - 4;
  const std::uint64_t stated =
      std::uint64_t{t[0]} | std::uint64_t{t[1]} << 8 | std::uint64_t{t[2]} << 16 | std::uint64_t{t[3]} << 24;
  return static_cast<std::size_t>(std::min(stated, cap));
}

Result<Bytes> gzip_decompress_capped(ByteView data, std::uint64_t cap) {
  Bytes out;
  // Room for the stated length is reserved up front, so the output is not copied as it grows.
  out.reserve(gzip_stated_size(data, cap));
  ZUB_TRY(gzip_decompress_each(data, cap, [&out](ByteView block) -> Status {
    out.insert(out.end(), block.begin(), block.end());
    return {};
  }));
  return out;
}

}  // namespace zub::secure_files
