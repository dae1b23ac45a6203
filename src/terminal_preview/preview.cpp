/*
 * Turns a block of bytes into terminal text: a filtered excerpt, a picture drawn from PNM pixels,
 * or a pattern derived from a BLAKE3 digest. preview_file classifies the content as SVG, text or
 * raster, applies the size limit of that class, and passes finished pieces to the sink in order.
 * For raster content the three outcomes of pnm_parse (an image, not PNM, broken PNM) choose
 * between drawing, fingerprint and error. The character and colour pictures share one sampling
 * loop and differ only in how a cell is written and a row is ended. No state is kept between
 * calls.
 */
#include "terminal_preview/preview.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "codec/text.hpp"
#include "core/truncate.hpp"
#include "crypto/blake3.hpp"

namespace zub::terminal_preview {

namespace preview_detail {

// Must stay ten characters long: char_image scales brightness to an index 0..9 and
// preview_ascii_ramp takes a byte modulo 10.
constexpr std::string_view kRamp = " .:-=+*#%@";
constexpr std::uint64_t kTextLimit = 1048576;
constexpr std::uint64_t kRasterLimit = 10485760;
// Bounds the pixel buffer to 12,000,000 bytes, since a header of a few digits can claim a picture
// of any size.
constexpr std::uint64_t kMaxPixels = 4000000;

using Digest = std::array<std::uint8_t, 32>;

Digest blake3_of(ByteView bytes) {
  auto h = crypto::Blake3::hasher();
  h.update(bytes);
  Digest out{};
  h.finalize(out);
  return out;
}

bool pnm_space(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f'; }

// The next header or sample word from `pos`, skipping white space and "#" comments.
std::optional<std::string> next_token(ByteView content, std::size_t& pos) {
  // Loops because white space and comments may alternate in any number before a word.
  while (pos < content.size()) {
    if (pnm_space(content[pos])) {
      ++pos;
    } else if (content[pos] == '#') {
      while (pos < content.size() && content[pos] != '\n') ++pos;
      // A comment that runs to the end of the content leaves no word to return.
      if (pos >= content.size()) return std::nullopt;
      ++pos;
    } else {
      break;
    }
  }
  if (pos >= content.size()) return std::nullopt;
  // Only white space ends a word, so "12#x" stays one token and later fails as a number. `pos` is
  // left on the byte that ended the word, which pnm_parse relies on to find the start of binary
  // samples.
  const std::size_t start = pos;
  while (pos < content.size() && !pnm_space(content[pos])) ++pos;
  return codec::utf8_lossy(as_text(content.subspan(start, pos - start)));
}

// Decimal with an optional "+", with the usual causes.
template <class T>
Result<T> parse_unsigned(std::string_view text) {
  // A lone "+" is empty after this and gets the empty-string cause.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return fail("cannot parse integer from empty string");
  T value = 0;
  // Digits are checked in a pass of their own, so a long word with a letter in it is reported as
  // an invalid digit and not as too large.
  for (char c : text) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
  }
  for (char c : text) {
    const T digit = static_cast<T>(c - '0');
    // Tested before multiplying, so nothing wraps. For 32 bits and value 429496729, digit 5 gives
    // a bound of 429496729 and passes, while digit 6 gives 429496728 and fails.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) {
      return fail("number too large to fit in target type");
    }
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

// Each call moves `pos` past one word, so width, height and maxval have to be read in that order.
template <class T>
Result<T> header_number(ByteView content, std::size_t& pos, const char* name) {
  auto word = next_token(content, pos);
  if (!word) return fail("PNM {} missing", name);
  auto n = parse_unsigned<T>(*word);
  if (!n) return fail_with(std::move(n).error(), "invalid PNM {}", name);
  return *n;
}

// Needs a non-zero maxval, which pnm_parse checks first. Samples above maxval are clamped; with
// maxval 15 a sample of 7 becomes 7 * 255 / 15 = 119.
std::uint8_t scale(std::uint32_t v, std::uint32_t maxval) {
  return static_cast<std::uint8_t>(std::min(v, maxval) * 255u / maxval);
}

// A picture never takes more than a screen of rows: a tall or thin image is drawn narrower
// instead, keeping its aspect (a cell is about twice as high as wide).
constexpr std::size_t kMaxPictureRows = 48;

struct PictureSize {
  std::size_t columns = 1;
  std::size_t rows = 1;
};

// The cells of a picture at most `columns` wide and kMaxPictureRows high for an image of this
// aspect; halves away from zero, at least one cell each way.
PictureSize picture_size(std::size_t columns, const PnmImage& img) {
  // Rows per column. The factor 0.5 makes up for cells being twice as high as wide; the width must
  // not be zero.
  const double aspect = static_cast<double>(img.height) / static_cast<double>(img.width) * 0.5;
  const auto rows_for = [aspect](std::size_t c) {
    return std::max(1.0, std::round(static_cast<double>(c) * aspect));
  };
  PictureSize size{std::max<std::size_t>(columns, 1), 1};
  double rows = rows_for(size.columns);
  // A 100x1000 image has aspect 5, so 80 columns would need 400 rows. The width drops to 48 / 5 =
  // 9 columns, which gives 45 rows.
  if (rows > static_cast<double>(kMaxPictureRows)) {
    size.columns = std::max<std::size_t>(
        1, static_cast<std::size_t>(static_cast<double>(kMaxPictureRows) / aspect));
    // The second cap matters when the width is already forced up to one column: a 1x1000 image
    // would still ask for 500 rows.
    rows = std::min(rows_for(size.columns), static_cast<double>(kMaxPictureRows));
  }
  size.rows = static_cast<std::size_t>(rows);
  return size;
}

// Takes one source pixel per cell without averaging. `cell` appends whatever stands for that
// pixel, and `row_end` follows every row, the last included.
template <class Cell>
std::string draw(const PnmImage& img, std::size_t max_columns, Cell cell, std::string_view row_end) {
  const auto [columns, rows] = picture_size(max_columns, img);
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint64_t sy = r * img.height / rows;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::uint64_t sx = c * img.width / columns;
      const std::uint8_t* p = &img.rgb[(sy * img.width + sx) * 3];
      cell(out, p[0], p[1], p[2]);
    }
    out += row_end;
  }
  return out;
}

// Weighs the channels into one brightness and picks a ramp character: brightness 128 gives 128 * 9
// / 255 = 4, which is "=".
std::string char_image(const PnmImage& img, std::size_t columns) {
  return draw(img, columns, [](std::string& out, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const float l = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const auto li = static_cast<unsigned>(l);
    out += kRamp[std::min(li, 255u) * 9 / 255];
  }, "\n");
}

// The first `limit` bytes decoded with replacement, kept to printable ASCII and tab/LF/CR.
std::string filtered_excerpt(ByteView content, std::size_t limit) {
  // The cut is in bytes and may split a multi-byte character; lossy decoding replaces the remnant
  // instead of failing.
  const auto head = content.first(std::min<std::size_t>(content.size(), limit));
  return truncate_chars(codec::utf8_lossy(as_text(head)), limit);
}

}  // namespace preview_detail

// A missing word means automatic, but a word that is empty after trimming is an error.
Result<PreviewMode> preview_mode_parse(std::optional<std::string_view> word) {
  if (!word) return PreviewMode::auto_detect;
  const std::string w = codec::to_ascii_lower(codec::trim(*word));
  if (w == "auto") return PreviewMode::auto_detect;
  if (w == "ascii") return PreviewMode::ascii;
  if (w == "ansi" || w == "blocks" || w == "ansi-blocks") return PreviewMode::ansi;
  if (w == "sixel") return PreviewMode::sixel;
  return fail("invalid --preview-mode: {}", w);
}

Result<std::optional<PnmImage>> pnm_parse(ByteView content) {
  namespace d = preview_detail;
  if (content.size() < 2 || content[0] != 'P') return std::optional<PnmImage>();
  const char kind = static_cast<char>(content[1]);
  // Up to here a mismatch means "not PNM" and lets the caller fall back; from here on every fault
  // is an error.
  if (kind != '2' && kind != '3' && kind != '5' && kind != '6') return std::optional<PnmImage>();
  std::size_t pos = 2;
  PnmImage img;
  img.width = ZUB_TRY(d::header_number<std::uint64_t>(content, pos, "width"));
  img.height = ZUB_TRY(d::header_number<std::uint64_t>(content, pos, "height"));
  const auto maxval = ZUB_TRY(d::header_number<std::uint32_t>(content, pos, "maxval"));
  // The zero checks must come before the division by height below and the division by maxval in
  // scale. The cap of 255 keeps each binary sample one byte wide.
  if (img.width == 0 || img.height == 0 || maxval < 1 || maxval > 255) {
    return fail("unsupported PNM dimensions or maxval");
  }
  // Dividing avoids overflow in width * height. For 5000x801 the bound is 4000000 / 801 = 4993, so
  // the image is refused.
  if (img.width > d::kMaxPixels / img.height) return fail("PNM image too large");
  const std::uint64_t pixels = img.width * img.height;
  if (pixels > d::kMaxPixels) return fail("PNM image too large");
  // Skips one byte only: the next may be a sample whose value happens to equal a blank or line
  // feed.
  if (pos < content.size() && d::pnm_space(content[pos])) ++pos;
  img.rgb.resize(pixels * 3);
  const bool grey = kind == '2' || kind == '5';
  if (kind == '5' || kind == '6') {
    const std::uint64_t need = grey ? pixels : pixels * 3;
    // `pos` never passes the end, so the subtraction cannot wrap. Bytes after the needed samples
    // are ignored.
    if (content.size() - pos < need) return fail("truncated {} data", grey ? "PGM" : "PPM");
    for (std::uint64_t i = 0; i < pixels; ++i) {
      for (int k = 0; k < 3; ++k) {
        img.rgb[i * 3 + k] = d::scale(content[pos + (grey ? i : i * 3 + k)], maxval);
      }
    }
    return std::optional<PnmImage>(std::move(img));
  }
  const int per_pixel = grey ? 1 : 3;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    for (int k = 0; k < per_pixel; ++k) {
      // Text samples use the header's tokenizer, so comments may stand between them.
      auto word = d::next_token(content, pos);
      if (!word) return fail("truncated {} text data", grey ? "PGM" : "PPM");
      auto v = d::parse_unsigned<std::uint32_t>(*word);
      if (!v) return fail_with(std::move(v).error(), "invalid {} sample", grey ? "PGM" : "PPM");
      const std::uint8_t s = d::scale(*v, maxval);
      if (grey) {
        img.rgb[i * 3] = img.rgb[i * 3 + 1] = img.rgb[i * 3 + 2] = s;
      } else {
        img.rgb[i * 3 + k] = s;
      }
    }
  }
  return std::optional<PnmImage>(std::move(img));
}

std::string preview_ascii_ramp(ByteView content, std::size_t columns, std::size_t rows) {
  namespace d = preview_detail;
  auto s = d::blake3_of(content);
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) {
    // Each row hashes the digest of the row before, so asking for more rows only extends the
    // pattern. Columns repeat after 32 bytes; a byte of 137 gives index 7, "#".
    s = d::blake3_of(s);
    if (r > 0) out += '\n';
    for (std::size_t k = 0; k < columns; ++k) out += d::kRamp[s[k % 32] % 10];
  }
  return out;
}

Result<std::string> preview_ansi_fingerprint(ByteView content, std::size_t columns) {
  namespace d = preview_detail;
  auto parsed = pnm_parse(content);
  if (!parsed) return fail(std::move(parsed).error());
  if (*parsed) {
    return d::draw(**parsed, columns, [](std::string& out, std::uint8_t r, std::uint8_t g,
                                     std::uint8_t b) {
      // A blank on a 24-bit background colour forms the cell; the reset in the row ending keeps
      // the colour from running on.
      out += fmt::format("\x1b[48;2;{};{};{}m ", r, g, b);
    }, "\x1b[0m\n");
  }
  std::string out = "preview: unsupported raster decoder; showing ANSI fingerprint\n";
  auto s = d::blake3_of(content);
  for (int r = 0; r < 18; ++r) {
    s = d::blake3_of(s);
    for (std::size_t k = 0; k < columns; ++k) {
      const unsigned v = s[k % 32];
      out += fmt::format("\x1b[48;2;{};{};{}m ", v, v, v);
    }
    out += "\x1b[0m\n";
  }
  return out;
}

Status preview_file(ByteView content, std::string_view content_type, PreviewMode mode,
                    std::uint32_t width, std::uint32_t maximum, const PreviewSink& out) {
  namespace d = preview_detail;
  const std::string type = codec::to_ascii_lower(codec::trim(content_type));
  const std::size_t columns = std::min<std::uint32_t>(std::max<std::uint32_t>(width, 16), 160);
  const std::size_t budget =
      std::size_t{std::min<std::uint32_t>(std::max<std::uint32_t>(maximum, 64), 2048)} * 32;

  const auto head = content.first(std::min<std::size_t>(content.size(), 512));
  const bool svg = type.find("svg") != std::string::npos ||
                   (codec::is_valid_utf8(as_text(head)) &&
                    codec::to_ascii_lower(as_text(head)).find("<svg") != std::string::npos);
  // SVG is ruled out first because its type "image/svg+xml" would also match "xml".
  const bool text = !svg && (type.starts_with("text/") || type.find("json") != std::string::npos ||
                             type.find("xml") != std::string::npos ||
                             codec::is_valid_utf8(as_text(content)));
  const char* label = svg ? "SVG preview" : text ? "text preview" : "raster preview";
  const std::uint64_t limit = svg || text ? d::kTextLimit : d::kRasterLimit;
  if (content.size() > limit) return fail("{} too large: {} bytes > {}", label, content.size(), limit);

  if (svg) {
    out("preview: SVG source (safe text summary, no external render)\n");
    const std::string excerpt = d::filtered_excerpt(content, 4096);
    const std::string lower = codec::to_ascii_lower(excerpt);
    if (lower.find("<script") != std::string::npos || lower.find("http://") != std::string::npos ||
        lower.find("https://") != std::string::npos) {
      out("warning: SVG contains script or external reference markers; render blocked\n");
    }
    std::size_t start = 0;
    // Stops after 20 lines, or at a last line that has no line feed.
    for (int n = 0; n < 20 && start < excerpt.size(); ++n) {
      std::size_t end = excerpt.find('\n', start);
      std::string_view line(excerpt.data() + start,
                            (end == std::string::npos ? excerpt.size() : end) - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      out(std::string(line) + "\n");
      if (end == std::string::npos) break;
      start = end + 1;
    }
    out(preview_ascii_ramp(content, columns, 16) + "\n");
    return {};
  }
  if (text) {
    out(d::filtered_excerpt(content, budget) + "\n");
    return {};
  }
  if (mode == PreviewMode::sixel) {
    out("preview: sixel renderer is not enabled in this build; using ANSI fallback\n");
  }
  // Sixel joins the ANSI path after its notice; automatic and ASCII modes go on to the character
  // picture.
  if (mode == PreviewMode::ansi || mode == PreviewMode::sixel) {
    out(ZUB_TRY(preview_ansi_fingerprint(content, columns)) + "\n");
    return {};
  }
  auto parsed = pnm_parse(content);
  if (!parsed) return fail(std::move(parsed).error());
  if (*parsed) {
    out(d::char_image(**parsed, columns) + "\n");
    return {};
  }
  out("preview: unsupported raster decoder; showing deterministic fingerprint\n");
  out(preview_ascii_ramp(content, columns, 18) + "\n");
  return {};
}

}  // namespace zub::terminal_preview
