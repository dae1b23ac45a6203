/*
 * Reads, writes and lists files for tests, and polls for a condition. Listings come back as sorted
 * relative names, so a test can compare them with a literal list whatever order the file system
 * yields.
 */
#include "support/files.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace zub::test {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  // A stream that failed to open inserts nothing here, which is how an unreadable file ends up as
  // "".
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  // The temporary stream is flushed and closed at the end of this statement, so a read after the
  // call sees the text.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

unsigned mode_of(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return 0;
  return static_cast<unsigned>(status.permissions()) & 07777u;
}

std::vector<std::string> names_below(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened gives the end iterator and the loop never runs.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
    names.push_back(std::filesystem::relative(entry.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> files_below(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // The iterator below is given no error_code and would throw on a missing folder, so that case
  // returns first.
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (!entry.is_directory()) names.push_back(std::filesystem::relative(entry.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace zub::test
