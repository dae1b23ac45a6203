/*
 * Checks the terminal preview from raw bytes to printed text. The parser tests separate three
 * outcomes: an image, an error for a broken image, and no value for content that is not a
 * supported PNM kind. The drawing tests collect what preview_file sends to its sink and compare
 * the notices, the number of rows and the cells. The rest cover the fingerprint of other rasters,
 * the SVG summary, plain text filtering and the parsing of mode names.
 */
#include "terminal_preview/preview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zub::terminal_preview {
namespace {

// A header given as a literal ends at its first NUL, so zero bytes have to be passed in the body.
std::string bytes_text(std::string_view header, std::initializer_list<int> body) {
  std::string s(header);
  for (int b : body) s.push_back(static_cast<char>(b));
  return s;
}

Result<std::optional<PnmImage>> parse(const std::string& s) { return pnm_parse(as_bytes(s)); }

TEST(PnmParse, ErrorsOfBrokenImages) {
  struct Case {
    std::string content, want;
  } cases[] = {
      {"P6 2 1 255\n" + std::string(5, 'x'), "truncated PPM data"},
      {"P5 2 2 255\n" + std::string(3, 'x'), "truncated PGM data"},
      {"P2 2 1 255 7", "truncated PGM text data"},
      {"P3 1 1 255 1 2", "truncated PPM text data"},
      {"P2 1 1 255 x", "invalid PGM sample: invalid digit found in string"},
      {"P2 1 1 65535 0", "unsupported PNM dimensions or maxval"},
      {"P2 0 1 255", "unsupported PNM dimensions or maxval"},
      {"P5 2001 2000 255\n", "PNM image too large"},
      {"P5 99999999999999999999 1 1", "invalid PNM width: number too large to fit in target type"},
      {"P5", "PNM width missing"},
      {"P5 1 1 # only a comment", "PNM maxval missing"},
      {"P5 +", "invalid PNM width: cannot parse integer from empty string"},
  };
  // The truncated cases are one sample short: P6 2 1 needs 2 * 3 = 6 bytes and gets 5. 2001 x 2000
  // is 4002000 pixels and is refused, while 2000 x 2000 is drawn in a test below.
  for (const auto& c : cases) {
    auto r = parse(c.content);
    ASSERT_FALSE(r.has_value()) << c.content;
    EXPECT_EQ(r.error().render(), c.want) << c.content;
  }
  // An unknown or incomplete magic is no error but an empty optional, which leaves the caller free
  // to try another kind of preview.
  for (const char* not_pnm : {"", "P", "P1 1 1", "P4", "P7", "\x89PNG\r\n"}) {
    auto r = parse(not_pnm);
    ASSERT_TRUE(r.has_value()) << not_pnm;
    EXPECT_FALSE(r->has_value()) << not_pnm;
  }
}

TEST(PnmParse, SamplesScaleClampAndCommentsAreSkipped) {
  auto r = parse("P2\n# made by hand\n3 1\n# maxval next\n10\n0 5 99");
  ASSERT_TRUE(r.has_value()) << r.error().render();
  const auto& img = **r;
  // With maxval 10, sample 5 becomes 5 * 255 / 10 = 127, rounded down, and 99 is cut to 10 and so
  // becomes 255. Each grey sample fills all three channels.
  EXPECT_EQ(img.rgb, (std::vector<std::uint8_t>{0, 0, 0, 127, 127, 127, 255, 255, 255}));
  auto raw = parse(bytes_text("P6 2 1 255\n", {1, 2, 3, 4, 5, 6, 99}));
  ASSERT_TRUE(raw.has_value());
  // Two pixels take six bytes; the seventh, 99, is left unread without an error.
  EXPECT_EQ((*raw)->rgb, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

struct Printed {
  std::string text;
  PreviewSink sink() {
    return [this](std::string_view t) { text += t; };
  }
};

TEST(PreviewFile, GraymapIsDrawnWithTheRampAtTheClampedWidth) {
  // A 4x2 image: left half black, right half white; width 0 draws 16 columns and 4 rows.
  const std::string pgm = bytes_text("P5 4 2 255\n", {0, 0, 255, 255, 0, 0, 255, 255});
  Printed p;
  ASSERT_TRUE(preview_file(as_bytes(pgm), "image/x-portable-graymap", PreviewMode::auto_detect, 0,
                           512, p.sink()));
  // Black is the blank end of the ramp and white the '@' end; the extra line feed expected after
  // the rows closes the picture.
  const std::string row = std::string(8, ' ') + std::string(8, '@') + "\n";
  EXPECT_EQ(p.text, row + row + row + row + "\n");
}

TEST(PreviewFile, PixmapInSixelModeIsTrueColourAfterTheNotice) {
  const std::string ppm = bytes_text("P6 1 1 255\n", {200, 20, 30});  // not valid UTF-8
  Printed p;
  // The media type is empty, so the pixmap has to be recognised from its content before the bytes
  // are taken for text.
  ASSERT_TRUE(preview_file(as_bytes(ppm), "", PreviewMode::sixel, 16, 512, p.sink()));
  std::string cells;
  // A cell is one space on a coloured background, and the colour is reset once at the end of a
  // row. A square image 16 cells wide gets 8 rows, as a cell counts as twice as tall as wide.
  for (int i = 0; i < 16; ++i) cells += "\x1b[48;2;200;20;30m ";
  const std::string row = cells + "\x1b[0m\n";
  std::string rows;
  for (int i = 0; i < 8; ++i) rows += row;
  EXPECT_EQ(p.text, "preview: sixel renderer is not enabled in this build; using ANSI fallback\n" +
                        rows + "\n");
}

// However tall, thin or wide the image, the picture fits a screen: at most 48 rows of at most the
// width asked for, in both drawing modes.
TEST(PreviewFile, PictureFitsAScreenWhateverTheAspect) {
  struct Case {
    std::uint64_t width, height;
    // Half of 160 * height / width, kept within 1 to 48: 4x2 gives 40, 2000x2000 gives 80 and is
    // cut to 48, 4000000x1 gives 0 and is raised to 1.
    std::size_t rows;  // as drawn at 160 columns
  } cases[] = {
      {1, 40000, 48},  // thin: 160 columns would make 3.2 million rows
      {1, 4000000, 48},
      {2000, 2000, 48},
      {4000000, 1, 1},  // wide: one row of 160 cells
      {4, 2, 40},       // small images keep their aspect at the full width
  };
  for (const auto& c : cases) {
    const std::string pgm =
        "P5\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n" + std::string(c.width * c.height, '\x80');
    for (PreviewMode mode : {PreviewMode::auto_detect, PreviewMode::ansi}) {
      Printed p;
      ASSERT_TRUE(preview_file(as_bytes(pgm), "", mode, 160, 512, p.sink())) << c.width << "x" << c.height;
      std::vector<std::string> lines;
      for (std::size_t start = 0, end; (end = p.text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(p.text.substr(start, end - start));
      ASSERT_EQ(lines.size(), c.rows + 1) << c.width << "x" << c.height;  // and the closing blank line
      for (std::size_t i = 0; i < c.rows; ++i) {
        // In ANSI mode a row also holds escape sequences, which contain no space, so counting
        // spaces counts cells; in ramp mode each byte is a cell.
        const std::size_t cells =
            mode == PreviewMode::ansi ? static_cast<std::size_t>(std::count(lines[i].begin(), lines[i].end(), ' '))
                                      : lines[i].size();
        EXPECT_GE(cells, 1u);
        EXPECT_LE(cells, 160u) << c.width << "x" << c.height;
      }
    }
  }
}

TEST(PreviewFile, OtherRasterIsAStableFingerprint) {
  const std::string png = bytes_text("\x89PNG\r\n", {0x1a, 0xff, 0xfe, 0, 1});
  Printed a, b;
  ASSERT_TRUE(preview_file(as_bytes(png), "image/png", PreviewMode::ascii, 20, 0, a.sink()));
  ASSERT_TRUE(preview_file(as_bytes(png), "image/png", PreviewMode::auto_detect, 20, 0, b.sink()));
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.text.rfind("preview: unsupported raster decoder; showing deterministic fingerprint\n", 0),
            0u);
  // One line feed ends the notice; the ramp of 18 rows has 17 between them, and the closing one
  // makes 18.
  EXPECT_EQ(std::count(a.text.begin(), a.text.end(), '\n'), 1 + 18);
  const std::string ramp = preview_ascii_ramp(as_bytes(png), 20, 18);
  EXPECT_EQ(a.text.substr(a.text.find('\n') + 1), ramp + "\n");
  // A single byte added at the end must change the picture, or it would not tell files apart.
  EXPECT_NE(preview_ascii_ramp(as_bytes(png + "x"), 20, 18), ramp);
}

TEST(PreviewFile, SvgIsASafeSummaryWithWarningAndAtMostTwentyLines) {
  std::string svg = "<SVG xmlns='x'>\r\n<a href='HTTP://evil'/>\n";
  for (int i = 0; i < 30; ++i) svg += "<g id='" + std::to_string(i) + "'/>\n";
  Printed p;
  // The generic media type and the upper-case tag still lead to the SVG path, and HTTP in capitals
  // still raises the warning. The carriage return of the first line is dropped.
  ASSERT_TRUE(preview_file(as_bytes(svg), "application/octet-stream", PreviewMode::auto_detect,
                           16, 512, p.sink()));
  EXPECT_EQ(p.text.rfind("preview: SVG source (safe text summary, no external render)\n"
                         "warning: SVG contains script or external reference markers; render "
                         "blocked\n<SVG xmlns='x'>\n<a href='HTTP://evil'/>\n",
                         0),
            0u)
      << p.text;
  // The two opening lines and the elements 0 to 17 make the twenty lines; 18 is the first one left
  // out.
  EXPECT_NE(p.text.find("<g id='17'/>\n"), std::string::npos);
  EXPECT_EQ(p.text.find("<g id='18'/>"), std::string::npos);
}

TEST(PreviewFile, LimitsModesAndTextFiltering) {
  // The tag's 5 bytes and 1048572 spaces make 1048577, one byte over the limit.
  const std::string big_svg = "<svg>" + std::string(1048576 - 5 + 1, ' ');
  Printed p;
  auto r = preview_file(as_bytes(big_svg), "", PreviewMode::auto_detect, 16, 512, p.sink());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().render(), "SVG preview too large: 1048577 bytes > 1048576");
  EXPECT_TRUE(p.text.empty());
  // Without its first byte the text is exactly at the limit and passes. It no longer starts with a
  // tag, so here the media type has to mark it as SVG.
  EXPECT_TRUE(preview_file(as_bytes(big_svg.substr(1)), "image/svg+xml", PreviewMode::ascii, 16,
                           512, p.sink()));

  Printed t;
  ASSERT_TRUE(preview_file(as_bytes(std::string("caf\xc3\xa9 \x1b[2J ok")), "text/plain",
                           PreviewMode::auto_detect, 16, 512, t.sink()));
  // The two bytes of the accented letter and the escape byte are dropped, so the rest of the
  // sequence shows as harmless characters; a line feed is added.
  EXPECT_EQ(t.text, "caf [2J ok\n");

  auto bad = preview_mode_parse(" SIXELS ");
  // The name is trimmed and lower-cased before it is compared, and the error quotes that form.
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().render(), "invalid --preview-mode: sixels");
  EXPECT_EQ(preview_mode_parse(" Blocks "), PreviewMode::ansi);
  EXPECT_EQ(preview_mode_parse(std::nullopt), PreviewMode::auto_detect);
}

}  // namespace
}  // namespace zub::terminal_preview
