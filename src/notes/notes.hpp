#pragma once
// Free-text notes kept in "profile_notes.xenc" of the data folder, sealed under the main
// profile's "zub-notes-v1" purpose key. Notes of older versions in the plain "profile_notes.md"
// are taken over once: sealed, the plain file overwritten with zeros and deleted.
//
// The text is a run of notes, each "## {heading}\n{body}\n\n"; the heading is the local time of
// the note's last change.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugins.hpp"
#include "core/error.hpp"
#include "profile/main_profile.hpp"

namespace zub::notes {

inline constexpr std::uint64_t kNotesMaxText = 1048576;
inline constexpr std::uint64_t kNotesFileCap = 2 * 1024 * 1024;
inline constexpr std::uint64_t kLegacyNotesCap = 1048576;

struct NoteEntry {
  std::string heading;
  std::string body;
};

std::filesystem::path notes_path();
std::filesystem::path legacy_notes_path();

Result<std::string> notes_load(const profile::MainProfile& profile);
Status notes_save(const profile::MainProfile& profile, std::string_view text);
std::vector<NoteEntry> notes_parse(std::string_view text);
std::string notes_join(const std::vector<NoteEntry>& entries);
// "## {time}\n{body}\n\n"
std::string note_block(std::string_view heading, std::string_view body);
// The local time as "%Y-%m-%d %H:%M:%S".
std::string notes_now_heading();
// An answer of the number prompt: "+2" and "2" are 2; none for anything else (0, -1, 2.0, 64-bit
// overflow, out of 1..count).
std::optional<std::size_t> notes_number_index(std::string_view answer, std::size_t count);

// The notes screen (main-menu key "z").
Status notes_menu(const profile::MainProfile& profile);
// Main-menu key "z": the notes screen of the open main profile.
void install_notes_section(app::ShellPlugins& plugins);

}  // namespace zub::notes
