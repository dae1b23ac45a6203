/*
 * Turns typed text into a path, a vault name or a position in a list of vault files. The path
 * routines share one cleaning step and one look for a ".." step; after that, input_path_unquote
 * answers a refusal with an empty string and input_path_strict with an error. The path and name
 * loops print a red line and ask again on an unusable answer, while an error from the prompt
 * itself, such as a cancel, leaves them through ZUB_TRY. Nothing is kept between calls.
 */
#include "local_vault/screens/vault_paths.hpp"

#include <array>
#include <charconv>
#include <vector>

#include "app/console.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "codec/text.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "platform/paths.hpp"

namespace zub::local_vault {

namespace vault_paths_detail {

void error_line(std::string_view message) {
  app::outf("{}{}: {}{}\n", app::color::kRed,
            app::ui_is_english() ? "error" : "ошибка", message, app::color::kReset);
  // Pushed out at once, so that the reason is on screen before the caller asks again.
  app::flush_quietly();
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return codec::to_ascii_lower(a) == codec::to_ascii_lower(b);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// vault_random_name indexes this list and kNouns with a literal modulo 8, so the two sizes and
// that divisor have to change together.
constexpr std::array<std::string_view, 8> kAdjectives = {
    "Silent", "Orange", "Private", "Steel", "Hidden", "Velvet", "Amber", "Shadow"};
constexpr std::array<std::string_view, 8> kNouns = {"Vault", "Archive", "Store", "Locker",
                                                    "Cache", "Box",     "Nest",  "Keep"};

}  // namespace vault_paths_detail

namespace vault_paths_detail {

// Quotes, brackets and blanks at the ends removed.
std::string_view unquoted(std::string_view text) {
  // The marks are peeled in a fixed order: double quotes, single quotes, then brackets, so "[a b]"
  // inside double quotes gives a b. Blanks go first because a leading one would hide the quote
  // behind it, and once more at the end for those that stood inside the marks. The result is a
  // view into `text`, which must outlive it.
  std::string_view s = codec::trim(text);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
  while (!s.empty() && s.front() == '[') s.remove_prefix(1);
  while (!s.empty() && s.back() == ']') s.remove_suffix(1);
  return codec::trim(s);
}

bool has_parent_step(std::string_view path) {
  // Whole steps are compared, not characters: "a/../b" is caught, while a name such as "a..b"
  // passes.
  for (const auto& part : std::filesystem::path(path))
    if (part == "..") return true;
  return false;
}

}  // namespace vault_paths_detail

std::string input_path_unquote(std::string_view text) {
  const std::string_view s = vault_paths_detail::unquoted(text);
  // The empty string is the refusal, so a caller can't tell a ".." path from a blank answer;
  // input_path_strict is for callers that must.
  if (vault_paths_detail::has_parent_step(s)) return {};
  return platform::typed_path(s);
}

Result<std::string> input_path_strict(std::string_view text) {
  const std::string_view s = vault_paths_detail::unquoted(text);
  if (vault_paths_detail::has_parent_step(s))
    return fail("{}: {}",
                app::ui_is_english() ? "a path with \"..\" is not accepted"
                                     : "путь с \"..\" не принимается",
                s);
  return platform::typed_path(s);
}

Result<std::string> vault_prompt_line(std::string_view prompt) { return app::prompt_line(prompt); }

Result<std::string> vault_prompt_path(std::string_view prompt) {
  const bool en = app::ui_is_english();
  for (;;) {
    const std::string answer = ZUB_TRY(vault_prompt_line(prompt));
    std::string cleaned = input_path_unquote(answer);
    // Blank answers and refused paths both arrive here as "", and both get the same message and
    // another question.
    if (!cleaned.empty()) return cleaned;
    vault_paths_detail::error_line(en ? "path is required" : "путь обязателен");
  }
}

Result<std::string> vault_prompt_output_path(std::string_view label,
                                             const std::filesystem::path& fallback) {
  const std::string shown = fallback.string();
  const std::string answer = ZUB_TRY(vault_prompt_line(fmt::format("{} [{}]: ", label, app::value_rows(shown))));
  std::string cleaned = input_path_unquote(answer);
  // The default is returned as the full text of `fallback`; only the prompt shows it through
  // value_rows.
  return cleaned.empty() ? shown : cleaned;
}

Status vault_require_bin_path(const std::filesystem::path& path) {
  const bool en = app::ui_is_english();
  auto info = platform::stat_path(path);
  if (!info) return fail("{}", en ? "vault file not found" : "vault файл не найден");
  if (info->type != platform::FileType::regular) {
    return fail("{}", en ? "path must point to a .bin vault file" : "нужен путь к .bin файлу vault");
  }
  const std::string name = path.filename().string();
  // The last dot decides, so "a.tar.bin" passes. A dot at position 0 is refused: ".bin" is a bare
  // name without anything before the extension.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 ||
      !vault_paths_detail::ascii_iequal(std::string_view(name).substr(dot + 1), "bin")) {
    return fail("{}", en ? "a .bin file is required" : "нужен файл .bin");
  }
  return {};
}

// b0 chooses both the adjective and the number, b1 the noun: 13 and 10 give 13 % 8 = 5, 10 % 8 = 2
// and "Velvet-Store-13". As b0 repeats its outcome after 200 values, there are 200 * 8 = 1600
// names, so the result must not be taken as unique.
std::string vault_random_name(unsigned char b0, unsigned char b1) {
  return fmt::format("{}-{}-{:02}", vault_paths_detail::kAdjectives[b0 % 8],
                     vault_paths_detail::kNouns[b1 % 8], b0 % 100);
}

Result<std::string> vault_prompt_name() {
  const bool en = app::ui_is_english();
  for (;;) {
    const std::string answer =
        ZUB_TRY(vault_prompt_line(en ? "Vault name (/random): " : "Имя vault (/random): "));
    const std::string_view name = codec::trim(answer);
    if (name.empty()) {
      vault_paths_detail::error_line(en ? "vault name is required or use /random"
                                        : "имя vault обязательно или используйте /random");
      continue;
    }
    if (vault_paths_detail::ascii_iequal(name, "/random")) {
      std::array<unsigned char, 2> bytes{};
      ZUB_TRY(platform::random_fill(MutableByteView(bytes.data(), bytes.size())));
      return vault_random_name(bytes[0], bytes[1]);
    }
    // `name` is a view into `answer`, which ends with this round, hence the copy.
    return std::string(name);
  }
}

// Tries the readings from the most direct to the loosest: list number, exact name, name without
// regard to ASCII case, digest prefix. A reading that finds nothing falls through to the next. The
// result indexes `files` itself, not the shorter list of live entries.
Result<std::size_t> vault_select_file(std::span<const VaultFileEntry> files,
                                      std::string_view selector) {
  using namespace vault_paths_detail;
  const std::string_view wanted = codec::trim(selector);
  if (wanted.empty()) return fail("file selector is required");
  // Numbers count live entries from 1. With three files and the first one deleted, live is {1, 2},
  // so "#2." returns position 2.
  std::vector<std::size_t> live;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].deleted) live.push_back(i);
  }
  // A number, possibly after "#" and followed by a mark such as "." or ")".
  std::string_view rest = wanted;
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  rest = codec::trim_start(rest);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits > 0) {
    std::string_view after = rest.substr(digits);
    after = codec::trim_start(after);
    if (after.empty() || after.front() == ')' || after.front() == '-' || after.front() == '.' ||
        after.front() == '|') {
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, n);
      // Zero, a number past the list or one too large for 64 bits isn't an error yet: the same
      // text may still be a file's name or a digest prefix.
      if (ec == std::errc() && end == rest.data() + digits && n >= 1 && n <= live.size()) {
        return live[n - 1];
      }
    }
  }
  // Searched from the back, so among live entries of the same name the one latest in `files` wins.
  for (auto it = live.rbegin(); it != live.rend(); ++it) {
    if (files[*it].name == wanted) return *it;
  }
  for (auto it = live.rbegin(); it != live.rend(); ++it) {
    if (ascii_iequal(files[*it].name, wanted)) return *it;
  }
  // Fewer than 8 characters are not tried as a digest, which keeps short words made of hex letters
  // out of this reading.
  bool all_hex = wanted.size() >= 8;
  for (char c : wanted) all_hex = all_hex && is_hex_digit(c);
  if (all_hex) {
    // Only the typed side is lowered here, so the match relies on sha256 being stored in lower
    // case.
    const std::string prefix = codec::to_ascii_lower(wanted);
    std::vector<std::size_t> hits;
    for (std::size_t i : live) {
      if (files[i].sha256.starts_with(prefix)) hits.push_back(i);
    }
    // A prefix must name one entry; several are an error rather than a guess, and none ends in
    // "file not found" below.
    if (hits.size() == 1) return hits.front();
    if (hits.size() > 1) return fail("sha256 prefix matches multiple vault files");
  }
  // The name quoted: a path typed here is shown whole, never broken at a blank of its own.
  return fail("file not found: {}; use number, exact file name, or sha256 prefix", codec::quoted(wanted));
}

}  // namespace zub::local_vault
