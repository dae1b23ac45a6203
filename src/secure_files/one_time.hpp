#pragma once
// Opening a local bundle file: the loop that asks for keys again after a wrong one and counts
// wrong keys for one-time bundles, and the checked deletion of a bundle file. A one-time bundle
// is consumed: deleted after it was opened, or once its limit of wrong keys is reached. An
// ordinary bundle stays where it is.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "secure_files/bundle.hpp"

namespace zub::profile {
struct MainProfile;
}

namespace zub::secure_files {

// What the loop needs from the screen: the key text (symmetric bundles) or key file path
// (post-quantum bundles) typed by the user, and a way to show one line.
struct OpenConsole {
  bool english = true;
  std::function<Result<std::string>(bool post_quantum)> ask_key;
  std::function<void(std::string_view line)> say;
};

enum class OpenOutcome { opened, opened_and_deleted, deleted_after_wrong_keys };
struct OpenResult {
  OpenOutcome outcome = OpenOutcome::opened;
  std::string deleted_path;  // the bundle path when it was deleted
};

// True when the error means the key given does not open the bundle (and so counts as an attempt).
bool secure_file_is_wrong_key_error(const Error& error);

// `pq_key_path`, when not empty, serves the first attempt only. A missing or unreadable key file
// and an empty answer are shown and asked again without counting as attempts; any other error
// that is not a wrong key (a cancel included) ends the loop unchanged.
Result<OpenResult> secure_file_one_time_open(std::string_view bundle_path, const SecureFileBundle& bundle,
                                             const profile::MainProfile* profile, std::string_view output_path,
                                             std::string_view pq_key_path, const OpenConsole& console);

// Deletes the bundle file after checking that it still holds `opened` and is a regular file.
Result<std::string> secure_file_safe_delete_bundle(std::string_view bundle_path, const SecureFileBundle& opened);

}  // namespace zub::secure_files
