#pragma once
// The console building blocks of the secure-file screens: prompts, the pause, headers, labelled
// result rows, the signature row and the choosers of where bundles are saved and files restored.
// Each reads the interface language when it is called; Esc at any prompt is the "cancelled" error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/prompt.hpp"
#include "app/text.hpp"
#include "core/error.hpp"
#include "secure_files/bundle.hpp"

namespace zub::secure_files::screens {

// A file signature's verdict beyond "valid" and "invalid": the signature holds but the address it
// names is not the signing key's, or holds but the record lacks what would tie a name to the key.
inline constexpr app::Text kSignerNotTheKeys{"invalid: the signer address does not belong to the signing key",
                                             "неверна: адрес подписанта не принадлежит ключу подписи"};
inline constexpr app::Text kSignerNotVerified{"valid signature, signer not verified",
                                              "подпись верна, подписант не проверен"};

// The bundle at a path the user gave (secure_file_bundle_read); a file that is no bundle at all
// (a PDF given where a .zubf is expected) is said to be none, naming it, instead of the JSON
// reader's complaint about its first byte.
Result<SecureFileBundle> read_given_bundle(std::string_view path);

Result<std::string> read_trimmed_line(std::string_view prompt);
// A non-blank answer, trimmed; a blank one is "empty input".
Result<std::string> prompt_nonempty(std::string_view prompt);
Result<std::string> prompt_with_default(std::string_view label, std::string_view default_text);
// A path the user types: non-blank, quotes around it taken off, a leading "~/" their home.
Result<std::string> prompt_path(std::string_view prompt);
// The same where a blank answer is taken as it is (empty).
Result<std::string> read_path_line(std::string_view prompt);
// A path asked with a default (Enter keeps it), read as prompt_path reads one.
Result<std::string> prompt_path_with_default(std::string_view label, std::string_view default_text);
Result<bool> prompt_yes_no(std::string_view question, bool default_yes);
// "Press Enter..." and the pause; ConfirmsHead::yes after a key shown once, which it passes on.
void secure_files_press_enter(app::ConfirmsHead confirms = app::ConfirmsHead::no);
void print_section_header(bool english, std::string_view russian_title, std::string_view english_title);
void print_labelled_row(std::string_view label, std::string_view value, std::string_view value_colour);
// The same for a path the user reads or copies: shown whole, broken only at the window's edge.
void print_labelled_path(std::string_view label, std::string_view path, std::string_view value_colour);
Status print_signature_row(const SecureFileBundle& bundle, const std::filesystem::path& restored);
Status secure_file_result_screen(bool english, const SecureFileBundle& bundle, const std::filesystem::path& restored,
                                 std::string_view deleted_path);
void secure_file_one_time_deleted_screen(bool english, std::string_view deleted_path);
Result<std::optional<std::string>> prompt_pq_key_path_if_needed(const SecureFileBundle& bundle);
void secure_file_one_time_notice(bool one_time, std::uint8_t limit);

// The first path in `folder` at which nothing exists for `name` (name.ext, then
// name.decrypted.ext, name.decrypted-2.ext … -999, then decrypted_name).
std::filesystem::path secure_file_free_output_path(const std::filesystem::path& folder, std::string_view name);
std::string default_bundle_file_name(std::string_view source_path);
// A free path for the bundle's file name beside the bundle.
std::string secure_file_default_restore_path(std::string_view bundle_path, std::string_view file_name);
Result<std::string> prompt_bundle_save_path(std::string_view source_path);
Result<std::string> secure_file_restore(std::string_view default_path, std::string_view file_name);

}  // namespace zub::secure_files::screens
