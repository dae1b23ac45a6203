/*
 * Holds the console conversation of the secure-file screens: it asks for lines, paths and yes/no
 * answers, prints headers and result rows, and works out where bundles and restored files go.
 * Every prompt here rests on read_trimmed_line, and the path prompts then pass the answer through
 * strip_quotes and platform::typed_path. The choosers print a default, read one line and turn it
 * into a full path, but create nothing on disk. An error from a prompt, Esc among them, goes
 * straight back to the caller through ZUB_TRY. No state is kept between calls, so each screen
 * passes in the bundle and paths it works on.
 */
#include "secure_files/screens/prompts.hpp"

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "codec/peer_cell.hpp"
#include "codec/text.hpp"
#include "platform/files.hpp"
#include "secure_files/file_signature.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/owner_files.hpp"
#include "platform/paths.hpp"

namespace zub::secure_files::screens {

namespace sf_prompts_detail {

constexpr std::string_view kReset = "\x1b[0m";

std::string rule() {
  return app::rule_of("\u2500", 40);
}

// Lower case for ASCII and Cyrillic letters, enough for the yes/no words.
std::string lower_words(std::string_view text) {
  auto points = codec::utf8_code_points(text);
  // Text that is not valid UTF-8 still gets its ASCII letters lowered; it then matches none of the
  // Cyrillic words and is asked again.
  if (!points) return codec::to_ascii_lower(text);
  for (char32_t& c : *points) {
    // The Cyrillic blocks lie at two distances from their small letters: U+0410 to U+042F are 0x20
    // below, U+0400 to U+040F are 0x50 below. So "ДА" (U+0414 U+0410) becomes U+0434 U+0430, "да",
    // and "Ё" (U+0401) becomes U+0451.
    if (c >= U'A' && c <= U'Z') c += 32;
    else if (c >= 0x0410 && c <= 0x042F) c += 0x20;
    else if (c >= 0x0400 && c <= 0x040F) c += 0x50;
  }
  return codec::to_utf8(*points);
}

// Takes off blanks, then a whole run of quotes of either kind at each end, without asking that
// they pair up: '"a b"' gives a b. Blanks inside the quotes stay. The result is a view into the
// caller's text, so that text must outlive it; an answer of nothing but quotes comes out empty.
std::string_view strip_quotes(std::string_view text) {
  text = codec::trim(text);
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

// A lookup that yields no value counts as nothing there.
bool exists_entry(const std::filesystem::path& path) { return secure_fs::ctx_lstat_path(path).has_value(); }

// A path that cannot be looked up is not a directory here, so a folder yet to be made is
// recognised by its trailing separator or its missing extension instead.
bool is_directory(const std::filesystem::path& path) {
  auto info = platform::stat_path(path);
  return info && info->type == platform::FileType::directory;
}

// No value stands both for an empty part and for bytes that are not UTF-8, so callers need one
// fallback for the two. An extension comes back with its dot, as std::filesystem gives it.
std::optional<std::string> utf8_text(const std::filesystem::path& part) {
  std::string text = part.string();
  if (text.empty() || !codec::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Both kinds of slash count on every platform, so "out/" and "out\" each name a folder even when
// nothing exists there yet.
bool ends_with_separator(std::string_view text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

void print_default_line(bool english, std::string_view default_text) {
  app::out(fmt::format("{}: {}\n", english ? "Default" : "По умолчанию", app::value_rows(default_text)));
}

}  // namespace sf_prompts_detail

// Takes off only the line ending. Blanks typed around the answer remain, and callers that don't
// want them trim for themselves.
Result<std::string> read_trimmed_line(std::string_view prompt) {
  std::string line = ZUB_TRY(app::prompt_line(prompt));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

Result<std::string> prompt_nonempty(std::string_view prompt) {
  const bool english = app::ui_is_english();
  std::string line = ZUB_TRY(read_trimmed_line(prompt));
  std::string_view trimmed = codec::trim(line);
  if (trimmed.empty()) return fail("{}", english ? "empty input" : "пустой ввод");
  // Copied into a string of its own, because trimmed looks into line, which ends with this
  // function.
  return std::string(trimmed);
}

// The label and the default stand on rows of their own, and the answer is typed after "> ", so a
// long default path does not crowd the input. A blank answer returns the default exactly as given,
// untrimmed.
Result<std::string> prompt_with_default(std::string_view label, std::string_view default_text) {
  app::out(std::string(label) + "\n");
  sf_prompts_detail::print_default_line(app::ui_is_english(), default_text);
  std::string line = ZUB_TRY(read_trimmed_line("> "));
  std::string_view trimmed = codec::trim(line);
  return trimmed.empty() ? std::string(default_text) : std::string(trimmed);
}

Result<std::string> prompt_path(std::string_view prompt) {
  const std::string line = ZUB_TRY(prompt_nonempty(prompt));
  // The quotes must come off before typed_path sees the text: in "~/a b.txt" typed with its
  // quotes, the first character would otherwise be a quote and not the tilde.
  return platform::typed_path(sf_prompts_detail::strip_quotes(line));
}

Result<std::string> read_path_line(std::string_view prompt) {
  const std::string line = ZUB_TRY(read_trimmed_line(prompt));
  return platform::typed_path(sf_prompts_detail::strip_quotes(line));
}

// By the time the answer is back, a kept default and a typed path look the same, so the default
// also has its outer quotes and leading "~/" treated as typed.
Result<std::string> prompt_path_with_default(std::string_view label, std::string_view default_text) {
  const std::string answer = ZUB_TRY(prompt_with_default(label, default_text));
  return platform::typed_path(sf_prompts_detail::strip_quotes(answer));
}

// Asks until it gets a word it knows or an error ends it. The words of both languages are accepted
// whatever the interface language is, so a user who types "да" at an English question is
// understood.
Result<bool> prompt_yes_no(std::string_view question, bool default_yes) {
  for (;;) {
    // The capital letter shows which answer a bare Enter gives, so it has to follow default_yes.
    std::string line = ZUB_TRY(read_trimmed_line(fmt::format("{} ({}): ", question, default_yes ? "Y/n" : "y/N")));
    std::string answer = sf_prompts_detail::lower_words(codec::trim(line));
    for (std::string_view yes : {"y", "1", "yes", "true", "д", "да"})
      if (answer == yes) return true;
    for (std::string_view no : {"n", "0", "no", "false", "н", "нет"})
      if (answer == no) return false;
    // Only a blank line takes the default. An unknown word such as "ok" leads to the hint and
    // another round, so a typing slip is not taken for consent.
    if (answer.empty()) return default_yes;
    app::out(app::ui_is_english() ? "Enter y for yes or n for no.\n" : "Введите y/д для да или n/н для нет.\n");
    app::flush_quietly();
  }
}

void secure_files_press_enter(app::ConfirmsHead confirms) {
  app::out(app::ui_is_english() ? "Press Enter..." : "Нажмите Enter...");
  // The prompt has no line ending, so it is flushed before the wait; otherwise it might still sit
  // in the buffer while the user is expected to act on it.
  app::flush_quietly();
  (void)app::wait_enter_or_esc(confirms);
}

// The Russian title comes before the English one, the reverse of the english ? ... : ... order
// used in the bodies. Both are plain text views, so the compiler will not notice a swap.
void print_section_header(bool english, std::string_view russian_title, std::string_view english_title) {
  namespace d = sf_prompts_detail;
  app::out("\n");
  app::out(std::string(app::color::kWhite) + d::rule() + std::string(d::kReset) + "\n");
  app::out(std::string(app::color::kGold) + std::string(english ? english_title : russian_title) +
           std::string(d::kReset) + "\n");
  app::out(std::string(app::color::kWhite) + d::rule() + std::string(d::kReset) + "\n");
  app::flush_quietly();
}

void print_labelled_row(std::string_view label, std::string_view value, std::string_view value_colour) {
  // Measured in columns, not bytes: a Cyrillic letter takes two bytes in UTF-8 but one column, and
  // a byte count would leave Russian rows with too few dots.
  const std::size_t width = codec::text_columns(label);
  // Label and dots together fill 30 columns, so values line up: "Signature" has 9 columns and gets
  // 21 dots. From 27 columns on, three dots are kept and the value moves right. The test also
  // keeps the unsigned subtraction from wrapping round for labels wider than 30.
  const std::size_t dots = width >= 27 ? 3 : 30 - width;
  app::out(fmt::format("  {}{} {} {}{}{}\n", app::color::kWhite, label, std::string(dots, '.'), value_colour,
                       value, sf_prompts_detail::kReset));
  app::flush_quietly();
}

void print_labelled_path(std::string_view label, std::string_view path, std::string_view value_colour) {
  print_labelled_row(label, app::value_rows(path), value_colour);
}

// An invalid signature is a row on the screen, not an error; the error return is for a check that
// could not be carried out. The check is given the path of the restored file, so call this after
// that file has been written.
Status print_signature_row(const SecureFileBundle& bundle, const std::filesystem::path& restored) {
  const bool english = app::ui_is_english();
  const std::string_view label = english ? "Signature" : "Подпись";
  if (!bundle.signature) {
    print_labelled_row(label, english ? "none" : "нет", app::color::kGold);
    return {};
  }
  // The verdicts below are read in order: first whether the signature holds at all, then whether
  // the named signer goes with the key. The signer is shown as such only when both hold; for a bad
  // signature it is labelled as a claim.
  const FileSignatureCheck check = ZUB_TRY(file_signature_check(restored, *bundle.signature));
  const std::string signer = file_signature_signer_shown(*bundle.signature, english);
  if (!check.valid)
    print_labelled_row(label, fmt::format("{} ({}: {})", english ? "invalid" : "неверна",
                                          english ? "claimed signer" : "заявленный подписант", signer),
                       app::color::kRed);
  else if (check.signer == SignerCheck::verified)
    print_labelled_row(label, fmt::format("{} ({})", english ? "valid" : "верна", signer), app::color::kGreen);
  else if (check.signer == SignerCheck::not_the_signer)
    print_labelled_row(label, kSignerNotTheKeys(english), app::color::kRed);
  else
    print_labelled_row(label, kSignerNotVerified(english), app::color::kGold);
  return {};
}

// An empty deleted_path means no bundle was deleted and leaves that row out. The signature row
// comes last because its check can fail, and by then the user has already been told where the file
// is and what was removed.
Status secure_file_result_screen(bool english, const SecureFileBundle& bundle, const std::filesystem::path& restored,
                                 std::string_view deleted_path) {
  print_section_header(english, "Результат", "Result");
  print_labelled_path(english ? "Restored file" : "Файл восстановлен", restored.string(), app::color::kGreen);
  if (!deleted_path.empty())
    print_labelled_path(english ? "Bundle deleted" : "Bundle удалён", deleted_path, app::color::kGold);
  return print_signature_row(bundle, restored);
}

// The number of attempts is part of the wording here, while secure_file_one_time_notice takes it
// as an argument. A change of the limit has to be carried into this text by hand.
void secure_file_one_time_deleted_screen(bool english, std::string_view deleted_path) {
  print_section_header(english, "Результат", "Result");
  print_labelled_row(english ? "3 wrong attempts" : "3 неверные попытки",
                     english ? "one-time bundle deleted" : "одноразовый bundle удалён", app::color::kRed);
  print_labelled_path(english ? "Deleted bundle" : "Удалённый bundle", deleted_path, app::color::kGold);
}

Result<SecureFileBundle> read_given_bundle(std::string_view path) {
  Result<SecureFileBundle> bundle = secure_file_bundle_read(std::filesystem::path(std::string(path)));
  if (bundle) return bundle;
  // The file was read whole a moment ago; its first bytes tell a file of another kind.
  auto file = platform::open_read_nofollow(std::filesystem::path(std::string(path)));
  // From here on, a failed second look must not hide the first error: if the file cannot be opened
  // or read, or its head does look like a bundle, the reader's own error is returned.
  if (!file) return bundle;
  Bytes head(64);
  auto got = file->read_some(head);
  // Only the bytes actually read are judged, so a file shorter than 64 bytes is not compared by
  // the zeros left in the buffer.
  if (!got || secure_file_bundle_head_fits(ByteView(head).first(*got))) return bundle;
  // The path quoted: shown as a whole value, never broken at a blank of its own.
  const std::string shown = codec::quoted(path);
  // fmt::runtime is needed because the format string is picked at run time. The path goes in as an
  // argument, so braces in it are printed as they are.
  return fail(fmt::runtime(app::ui_is_english() ? "{} is not a .zubf file (a secure file bundle)"
                                                : "{} — не файл .zubf (защищённый bundle)"),
              shown);
}

// Gives an empty optional, and prints nothing, for a bundle of another mode, so callers can ask
// without looking at the mode first.
Result<std::optional<std::string>> prompt_pq_key_path_if_needed(const SecureFileBundle& bundle) {
  if (!std::holds_alternative<PostQuantumMode>(bundle.mode)) return std::optional<std::string>();
  const bool english = app::ui_is_english();
  print_section_header(english, "PQ-ключ", "PQ key");
  app::out(std::string(app::color::kGold) +
           (english ? "Post-quantum bundle detected: local PQ key is required."
                    : "Обнаружен post-quantum bundle: нужен локальный PQ-ключ.") +
           std::string(sf_prompts_detail::kReset) + "\n");
  std::string path = ZUB_TRY(prompt_path(english ? "Local PQ key path: " : "Путь к локальному PQ-ключу: "));
  return std::optional<std::string>(std::move(path));
}

// Does nothing for an ordinary bundle, which lets the caller call it unconditionally. The limit
// prints as a number although it is a byte, since fmt formats uint8_t as an integer.
void secure_file_one_time_notice(bool one_time, std::uint8_t limit) {
  if (!one_time) return;
  const bool english = app::ui_is_english();
  app::out(english ? "One-time mode enabled.\n" : "Одноразовый режим включён.\n");
  app::out(fmt::format(fmt::runtime(english ? "After {} wrong attempts, the local bundle will be deleted.\n"
                                             : "После {} неверных попыток локальный bundle будет удалён.\n"),
                       limit));
  app::flush_quietly();
}

// Looks for a name that is not taken and returns it without creating anything, so the answer
// describes the folder at the moment of the lookup.
std::filesystem::path secure_file_free_output_path(const std::filesystem::path& folder, std::string_view name) {
  namespace d = sf_prompts_detail;
  // The name a sealed file carries came with it: offered as it is, or not at all.
  auto checked = secure_fs::check_arriving_name(name);
  // A name that fails the check is replaced whole by "file" before it is joined to the folder; it
  // is not repaired piece by piece.
  const std::string safe = checked ? *checked : std::string("file");
  const std::filesystem::path first = folder / safe;
  if (!d::exists_entry(first)) return first;
  const std::filesystem::path as_path(safe);
  // Only the last extension is split off: "a.tar.gz" has the stem "a.tar" and the extension "gz",
  // so its second choice is "a.tar.decrypted.gz".
  std::string stem = d::utf8_text(as_path.stem()).value_or("file");
  if (codec::is_blank(stem)) stem = "file";
  std::optional<std::string> ext = d::utf8_text(as_path.extension());
  if (ext) ext->erase(0, 1);  // the dot
  // A name ending in a bare dot has the extension ".", which is empty once the dot is erased.
  // Dropping it here keeps the candidates from ending in a dot.
  if (ext && codec::is_blank(*ext)) ext.reset();
  for (int k = 1; k <= 999; ++k) {
    std::string candidate = stem + (k == 1 ? std::string(".decrypted") : fmt::format(".decrypted-{}", k));
    if (ext) candidate += "." + *ext;
    if (!d::exists_entry(folder / candidate)) return folder / candidate;
  }
  return folder / ("decrypted_" + safe);
}

// Keeps the source's own extension in front of the new one: "docs/a.txt" gives "a.txt.zubf". Where
// the path has no usable last part, the whole text given is used instead.
std::string default_bundle_file_name(std::string_view source_path) {
  auto name = sf_prompts_detail::utf8_text(std::filesystem::path(std::string(source_path)).filename());
  return name.value_or(std::string(source_path)) + ".zubf";
}

std::string secure_file_default_restore_path(std::string_view bundle_path, std::string_view file_name) {
  std::filesystem::path parent = std::filesystem::path(std::string(sf_prompts_detail::strip_quotes(bundle_path))).parent_path();
  // A bare "a.zubf" has no parent path, so the current folder is named explicitly.
  if (parent.empty()) parent = ".";
  return secure_file_free_output_path(parent, file_name).string();
}

// Returns the path to write to. A typed folder gets the default file name, a typed ".zubf" name is
// kept, another extension is replaced, and a name with no extension is taken as a folder: for
// source "a.txt", "backup" becomes "backup/a.txt.zubf".
Result<std::string> prompt_bundle_save_path(std::string_view source_path) {
  namespace d = sf_prompts_detail;
  const bool english = app::ui_is_english();
  const std::string default_path = std::string(source_path) + ".zubf";
  app::out(english ? "Bundle save path (Enter = path below, Esc = back)\n"
                   : "Куда сохранить bundle .zubf (Enter = путь ниже, Esc = назад)\n");
  d::print_default_line(english, default_path);
  std::string line = ZUB_TRY(read_trimmed_line("> "));
  std::string_view typed = d::strip_quotes(line);
  if (typed.empty()) return default_path;
  const std::filesystem::path p{platform::typed_path(typed)};
  std::filesystem::path chosen;
  auto ext = d::utf8_text(p.extension());
  // Asked before the extension is looked at, so that an existing folder named "v1.2" is used as a
  // folder and not as a file whose extension should be replaced.
  if (d::ends_with_separator(typed) || d::is_directory(p)) {
    chosen = p / default_bundle_file_name(source_path);
  } else if (ext) {
    // "out.ZUBF" stays as typed, while "out.txt" becomes "out.zubf". The change is made on a copy
    // because p is const.
    chosen = codec::equals_ignore_ascii_case(*ext, ".zubf") ? p : std::filesystem::path(p).replace_extension("zubf");
  } else {
    chosen = p / default_bundle_file_name(source_path);
  }
  std::string text = codec::utf8_lossy(chosen.string());
  // The path is repeated only when it differs from the default, which the user has already seen
  // above the prompt.
  if (text != default_path)
    app::out(fmt::format("{}: {}\n", english ? "Will save" : "Будет сохранено", app::value_rows(text)));
  app::flush_quietly();
  return text;
}

// Asks where the restored file should go and returns that path; the decryption itself is the
// caller's next step. Enter keeps default_path as it was worked out before the question.
Result<std::string> secure_file_restore(std::string_view default_path, std::string_view file_name) {
  namespace d = sf_prompts_detail;
  const bool english = app::ui_is_english();
  print_section_header(english, "Восстановление", "Restore");
  app::out(english ? "Restore file path (Enter = path below, Esc = back)\n"
                   : "Куда восстановить файл (Enter = путь ниже, Esc = назад)\n");
  d::print_default_line(english, default_path);
  std::string line = ZUB_TRY(read_trimmed_line("> "));
  std::string_view typed = d::strip_quotes(line);
  if (typed.empty()) return std::string(default_path);
  const std::filesystem::path p{platform::typed_path(typed)};
  std::filesystem::path chosen;
  auto ext = d::utf8_text(p.extension());
  if (d::ends_with_separator(typed) || d::is_directory(p)) {
    chosen = secure_file_free_output_path(p, file_name);
  } else if (ext && codec::equals_ignore_ascii_case(*ext, ".zubf")) {
    // A typed ".zubf" path names a bundle, so its stem becomes the restored name:
    // "docs/a.txt.zubf" leads to "docs/a.txt", or to the next free name beside it. A blank or
    // unreadable stem falls back to the name from the bundle.
    auto stem = d::utf8_text(p.stem());
    std::filesystem::path parent = p.parent_path();
    if (parent.empty()) parent = ".";
    chosen = secure_file_free_output_path(parent, stem && !codec::is_blank(*stem) ? *stem : std::string(file_name));
  } else if (ext) {
    // A full file name is the user's explicit choice and is returned without the search for a free
    // name that the other branches make.
    chosen = p;
  } else {
    // With no extension the answer is taken as a folder, as in prompt_bundle_save_path.
    chosen = secure_file_free_output_path(p, file_name);
  }
  std::string text = codec::utf8_lossy(chosen.string());
  if (text != default_path)
    app::out(fmt::format("{}: {}\n", english ? "Will restore" : "Будет восстановлено", app::value_rows(text)));
  app::flush_quietly();
  return text;
}

}  // namespace zub::secure_files::screens
