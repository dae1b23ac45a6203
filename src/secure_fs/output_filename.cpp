#include "secure_fs/output_filename.hpp"

#include <array>
#include <vector>

#include "codec/text.hpp"
#include "core/invisible.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::secure_fs {
namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum class Part { prefix, root, cur_dir, parent_dir, name };

// How Windows reads a path: its prefix, whether it is absolute, and its elements (repeated and
// trailing separators and inner "." elements do not count).
struct WindowsPath {
  bool absolute = false;
  std::vector<Part> parts;
};

// Length of the element that starts at `pos` (up to the next separator).
std::size_t element_length(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.size() && !is_sep(s[end])) ++end;
  return end - pos;
}

WindowsPath parse_windows_path(std::string_view s) {
  WindowsPath path;
  std::size_t pos = 0;
  bool disk = false;
  if (s.size() >= 2 && is_sep(s[0]) && is_sep(s[1])) {
    // \\?\... (verbatim), \\.\... (device) and \\server\share are absolute by themselves.
    std::string_view rest = s.substr(2);
    if (rest.size() >= 2 && (rest[0] == '?' || rest[0] == '.') && is_sep(rest[1])) {
      path.absolute = true;
      return path;
    }
    std::size_t server = element_length(rest, 0);
    if (server > 0 && server < rest.size() && element_length(rest, server + 1) > 0) {
      path.absolute = true;
      return path;
    }
  } else if (s.size() >= 2 && is_ascii_alpha(s[0]) && s[1] == ':') {
    disk = true;
    pos = 2;
    path.parts.push_back(Part::prefix);
  }
  const bool has_root = pos < s.size() && is_sep(s[pos]);
  if (has_root) {
    if (disk) {
      path.absolute = true;
      return path;
    }
    path.parts.push_back(Part::root);
  }
  std::string_view body = s.substr(pos);
  // A leading "." counts only at the start of a relative path without a root.
  bool leading_dot =
      !has_root &&
      (disk ? body == "."
            : (body == "." || (body.size() >= 2 && body[0] == '.' && is_sep(body[1]))));
  if (leading_dot) path.parts.push_back(Part::cur_dir);
  std::size_t i = leading_dot ? 1 : 0;
  while (i < body.size()) {
    if (is_sep(body[i])) {
      ++i;
      continue;
    }
    std::size_t len = element_length(body, i);
    std::string_view element = body.substr(i, len);
    if (element == "..")
      path.parts.push_back(Part::parent_dir);
    else if (element != ".")
      path.parts.push_back(Part::name);
    i += len;
  }
  return path;
}

std::string_view strip_quotes(std::string_view s) {
  auto quote = [](char c) { return c == '"' || c == '\''; };
  while (!s.empty() && quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && quote(s.back())) s.remove_suffix(1);
  return s;
}

bool unsafe_char(const codec::Utf8Char& c) {
  if (!c.valid) return true;
  char32_t v = c.code_point;
  if (v < 0x20 || (v >= 0x7F && v <= 0x9F)) return true;
  // The line and paragraph separators end a line for a terminal or a reader: a name holding one
  // prints as rows of its own.
  if (v == 0x2028 || v == 0x2029) return true;
  // What draws nothing: the bidirectional controls and direction marks reorder what is shown
  // ("txt.\u202Eexe" shows as "exe.txt"), the zero-width characters, the soft hyphen, the
  // variation selectors and the tags make two names that read the same differ.
  if (is_format_or_ignorable(v)) return true;
  // What shows as a blank without being the blank (the other spaces, the braille blank): padding
  // could push the name's last words to the start of a row of their own.
  if (v != U' ' && codec::looks_blank(v)) return true;
  return v == U'"' || v == U'*' || v == U'<' || v == U'>' || v == U'?' || v == U'|';
}

bool reserved_device_name(std::string_view name) {
  std::string stem = codec::to_ascii_upper(codec::trim(name.substr(0, name.find('.'))));
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view word : kPlain)
    if (stem == word) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

Result<std::string> check_output_filename(std::string_view name) {
  std::string_view cleaned = strip_quotes(codec::trim(name));
  if (cleaned.empty()) return fail("empty output filename");
  WindowsPath path = parse_windows_path(cleaned);
  if (path.absolute) return fail("absolute output path is not allowed");
  if (path.parts.size() != 1) return fail("output filename must not contain path separators");
  if (path.parts[0] != Part::name) return fail("invalid output filename component");
  if (cleaned.find_first_of("/\\") != std::string_view::npos) return fail("unsafe output filename");
  if (cleaned.find("..") != std::string_view::npos) return fail("unsafe output filename");
  if (cleaned.find(':') != std::string_view::npos) return fail("unsafe output filename");
  for (codec::Utf8Char c : codec::Utf8Chars(cleaned))
    if (unsafe_char(c)) return fail("unsafe output filename character");
  if (reserved_device_name(cleaned)) return fail("reserved output filename");
  if (cleaned.ends_with(' ') || cleaned.ends_with('.')) return fail("reserved output filename");
  return std::string(cleaned);
}

namespace {

// check_arriving_name, its errors naming the name as `named` gives it, as the `what` it is.
template <class Named>
Result<std::string> arriving_name(std::string_view name, Named named, std::string_view what = "file name") {
  // Known now, not when the whole file has arrived and its rename fails.
  if (name.size() > kMaxNameBytes)
    return fail("{} {} refused: longer than {} bytes", what, named(name), kMaxNameBytes);
  auto checked = check_output_filename(name);
  if (!checked) return fail_with(std::move(checked).error(), "{} {} refused", what, named(name));
  // In a name from elsewhere one blank between words reads as one; a run of them is the padding
  // `unsafe_char` refuses by other means, carrying the name's last words to a row of their own.
  // (The user's own names may hold one: they name their own files.)
  if (checked->find("  ") != std::string::npos)
    return fail("{} {} refused: unsafe output filename spacing", what, named(name));
  // A noncharacter is no letter of any script: a name that came holding one is shown only
  // escaped, so it reads as another name than the one written. (A file of the user's own that
  // holds one is refused alike before it is sent: check_sent_name.)
  for (codec::Utf8Char c : codec::Utf8Chars(name))
    if (c.valid && is_noncharacter(c.code_point))
      return fail("{} {} refused: unsafe output filename character", what, named(name));
  if (*checked != name)
    return fail("{} {} refused: white space or a quote at either end", what, named(name));
  return checked;
}

// The user's own name, quoted whole: their words, not a peer's.
std::string own_name(std::string_view name) { return codec::quoted(name); }

}  // namespace

Result<std::string> check_arriving_name(std::string_view name) {
  return arriving_name(name, [](std::string_view n) { return shown_name(n); });
}

Result<std::string> check_arriving_word(std::string_view word, std::string_view what) {
  return arriving_name(word, [](std::string_view n) { return shown_name(n); }, what);
}

Result<std::string> check_sent_name(std::string_view name) {
  // The sender's own cleaning (the blanks and quotes around a name) stays; what it leaves must be
  // a name the receiver takes as it comes.
  auto cleaned = check_output_filename(name);
  if (!cleaned) return fail_with(std::move(cleaned).error(), "file name {} refused", own_name(name));
  return arriving_name(*cleaned, own_name);
}

}  // namespace zub::secure_fs
