#pragma once
// Console previews of fetched content. Nothing is rendered by an outside program and nothing is
// fetched: SVG becomes a filtered text excerpt (with a warning when it holds script or external
// references), text-like content is printed filtered, PGM/PPM images (P2, P3, P5, P6) are drawn
// with a 10-step character ramp or true-colour cells, and every other raster content is shown as
// a fingerprint drawn from BLAKE3 of its bytes (same bytes, same picture).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::terminal_preview {

enum class PreviewMode { auto_detect, ascii, ansi, sixel };

// "auto" (or none), "ascii", "ansi" / "blocks" / "ansi-blocks", "sixel"; trimmed, any case.
// Error: "invalid --preview-mode: {word}".
Result<PreviewMode> preview_mode_parse(std::optional<std::string_view> word);

struct PnmImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgb;  // width * height triples, scaled to 0..255
};
// A P2/P3/P5/P6 image, none for any other content, or an error for a broken PNM image.
Result<std::optional<PnmImage>> pnm_parse(ByteView content);

// The BLAKE3 fingerprint in ramp characters: rows separated by line feeds, none after the last.
std::string preview_ascii_ramp(ByteView content, std::size_t columns, std::size_t rows);
// True-colour cells of a PNM image, else the grey-cell fingerprint with its notice line.
Result<std::string> preview_ansi_fingerprint(ByteView content, std::size_t columns);

using PreviewSink = std::function<void(std::string_view)>;

// Prints the preview of `content` to `out`. Width is clamped to 16..160 columns; the text budget
// is max(maximum, 64) capped at 2048, times 32.
Status preview_file(ByteView content, std::string_view content_type, PreviewMode mode,
                    std::uint32_t width, std::uint32_t maximum, const PreviewSink& out);

}  // namespace zub::terminal_preview
