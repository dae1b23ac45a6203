#include "secure_files/gzip.hpp"

#include <zlib.h>

#include <string>

namespace zub::secure_files {

namespace gzip_detail {

constexpr int kGzipWindowBits = 15 + 16;  // a gzip wrapper around a 32 KiB window
constexpr std::size_t kInflateBlock = 8192;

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
  z_stream stream{};
  int rc = deflateInit2(&stream, level, Z_DEFLATED, gzip_detail::kGzipWindowBits, 9,
                        Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return fail("gzip: {}", gzip_detail::zlib_reason(stream, rc));
  gz_header header{};
  header.time = 0;
  header.os = 255;
  deflateSetHeader(&stream, &header);

  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  rc = deflate(&stream, Z_FINISH);
  if (rc != Z_STREAM_END) {
    std::string reason = gzip_detail::zlib_reason(stream, rc);
    deflateEnd(&stream);
    return fail("gzip: {}", reason);
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

Result<Bytes> gzip_decompress_capped(ByteView data, std::uint64_t cap) {
  z_stream stream{};
  int rc = inflateInit2(&stream, gzip_detail::kGzipWindowBits);
  if (rc != Z_OK) return fail("gzip: {}", gzip_detail::zlib_reason(stream, rc));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());

  Bytes out;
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
    if (out.size() + produced > cap) {
      std::uint64_t total = out.size() + produced;
      inflateEnd(&stream);
      return fail("input too large: {} > {}", total, cap);
    }
    out.insert(out.end(), block, block + produced);
    if (rc == Z_STREAM_END) break;
  }
  bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (trailing) return fail("gzip: data after the end of the gzip member");
  return out;
}

}  // namespace zub::secure_files
