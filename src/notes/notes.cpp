/*
 * Keeps a profile's notes as one sealed text and converts between that text and a list of entries.
 * Saving derives the profile's notes key and writes the whole text as one envelope. Loading
 * reverses this; with no sealed file present it reads the plain legacy file, seals a copy and only
 * then wipes and removes the original. Nothing is cached between calls, so a caller that changes
 * notes loads the text, alters it and saves it whole.
 */
#include "notes/notes.hpp"

#include <charconv>

#include "codec/text.hpp"
#include "core/time_format.hpp"
#include "core/utf8.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "profile/envelope.hpp"
#include "profile/keys.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::notes {
namespace notes_detail {

// Also tries to create the folder, so merely asking for a path can touch the disk. The path comes
// back even if that fails.
std::filesystem::path notes_dir() {
  auto dir = secure_fs::data_dir();
  (void)secure_fs::make_data_dir();
  return dir;
}

// Overwrites the legacy file's bytes with zeros before it is deleted. Opened without following a
// link, so the check above cannot be raced into writing through one; failures are ignored.
void zero_legacy_file(const std::filesystem::path& path, std::uint64_t size) {
  auto file = platform::open_or_create_owner_only(path);
  if (!file) return;
  auto info = file->info();
  // A file whose size changed since the caller looked is left alone, as is an empty one just
  // created by the open.
  if (!info || info->size != size) return;
  Bytes zeros(static_cast<std::size_t>(size), 0);
  // The sync pushes the zeros to disk before the caller unlinks the file.
  if (file->write_all(zeros)) (void)file->sync();
}

}  // namespace notes_detail

std::filesystem::path notes_path() { return notes_detail::notes_dir() / "profile_notes.xenc"; }
std::filesystem::path legacy_notes_path() { return notes_detail::notes_dir() / "profile_notes.md"; }

Status notes_save(const profile::MainProfile& profile, std::string_view text) {
  // Counted in bytes, not characters; exactly 1048576 still passes.
  if (text.size() > kNotesMaxText) return fail("notes are too large");
  auto key = ZUB_TRY(profile::profile_local_key(profile, profile::purpose::kNotes));
  return profile::envelope_write<profile::EnvelopeKind::notes>(notes_path(), key.view(),
                                                               as_bytes(text));
}

Result<std::string> notes_load(const profile::MainProfile& profile) {
  const auto path = notes_path();
  // Whatever sits at this path, even a dangling link, selects the sealed branch: an unreadable
  // envelope is an error and never falls back to the legacy file.
  if (platform::lstat_path(path)) {
    auto bytes = ZUB_TRY_CTX(secure_fs::read_file_capped(path, kNotesFileCap), "failed to read {}",
                             secure_fs::quoted_path(path));
    std::string_view text = as_text(bytes);
    if (auto fault = utf8_fault(text))
      return fail_with(Error(describe_utf8_fault(*fault)), "read utf-8 {}", secure_fs::quoted_path(path));
    auto doc = ZUB_TRY(profile::envelope_parse<profile::EnvelopeKind::notes>(text));
    auto key = ZUB_TRY(profile::profile_local_key(profile, profile::purpose::kNotes));
    auto plain = ZUB_TRY(profile::envelope_open(doc, key.view()));
    if (auto fault = utf8_fault(plain.text()))
      return fail_with(Error(describe_utf8_fault(*fault)), "notes are not utf-8");
    return std::string(plain.text());
  }
  const auto legacy = legacy_notes_path();
  if (!platform::lstat_path(legacy)) return std::string();
  std::string text = ZUB_TRY_CTX(secure_fs::read_text_capped(legacy, kLegacyNotesCap),
                                 "failed to read legacy notes {}", secure_fs::quoted_path(legacy));
  // The sealed copy must exist before the plain file is touched; a failure here returns with the
  // legacy file intact for the next load.
  ZUB_TRY(notes_save(profile, text));
  if (auto info = platform::lstat_path(legacy)) {
    if (info->type == platform::FileType::symlink)
      return fail("refusing to remove symlink legacy notes: {}", secure_fs::quoted_path(legacy));
    // The upper limit also bounds the zero buffer if the file grew after it was read.
    if (info->size >= 1 && info->size <= kLegacyNotesCap)
      notes_detail::zero_legacy_file(legacy, info->size);
    if (auto removed = platform::remove_file(legacy); !removed)
      return fail_with(std::move(removed).error(), "remove {}", secure_fs::quoted_path(legacy));
  }
  return text;
}

// "## A\nx\n\n## B\ny" gives {A, "x"} and {B, "y"}. Lines before the first heading belong to no
// entry.
std::vector<NoteEntry> notes_parse(std::string_view text) {
  std::vector<NoteEntry> entries;
  bool in_entry = false;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (line.ends_with('\r') && lf != std::string_view::npos) line.remove_suffix(1);
    if (line.size() >= 3 && line.starts_with("## ")) {
      entries.push_back({std::string(codec::trim(line.substr(3))), std::string()});
      in_entry = true;
      continue;
    }
    if (!in_entry) continue;
    std::string& body = entries.back().body;
    // Blank lines right after a heading vanish while inner ones stay: "", "a", "", "b" becomes
    // "a\n\nb".
    if (!body.empty()) body += '\n';
    body += line;
  }
  // Removes the blank line note_block adds, so repeated parsing and joining does not lengthen a
  // body.
  for (auto& e : entries) e.body = std::string(codec::trim_end(e.body));
  return entries;
}

std::string note_block(std::string_view heading, std::string_view body) {
  return fmt::format("## {}\n{}\n\n", heading, body);
}

std::string notes_join(const std::vector<NoteEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += note_block(e.heading, e.body);
  return out;
}

std::string notes_now_heading() {
  return format_civil(platform::local_time(platform::wall_clock_now().secs), "%Y-%m-%d %H:%M:%S");
}

std::optional<std::size_t> notes_number_index(std::string_view answer, std::size_t count) {
  // One sign at most: "++2" still fails the digit test below.
  if (answer.starts_with('+')) answer.remove_prefix(1);
  if (answer.empty()) return std::nullopt;
  for (char c : answer)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(answer.data(), answer.data() + answer.size(), n);
  if (ec != std::errc() || end != answer.data() + answer.size()) return std::nullopt;
  // Answers are one-based and the result zero-based: "2" of 3 gives 1. With a count of 0 nothing
  // passes.
  if (n < 1 || n > count) return std::nullopt;
  return static_cast<std::size_t>(n - 1);
}

}  // namespace zub::notes
