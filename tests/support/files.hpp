#pragma once
// Plain file helpers for tests: read and write whole files, read a file's permission bits.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zub::test {

// The whole file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file with `text` (no folders are made).
void write_file(const std::filesystem::path& path, std::string_view text);
// The permission bits (07777) of the path itself (links are not followed); 0 when it is missing.
unsigned mode_of(const std::filesystem::path& path);
// Every name below `dir` (folders included), relative to it and sorted; none when it is missing.
std::vector<std::string> names_below(const std::filesystem::path& dir);
// Every file below `dir` (no folders), relative to it and sorted; none when it is missing.
std::vector<std::string> files_below(const std::filesystem::path& dir);
// Polls `ready` until it holds; false only when it never did within `limit` (a hang).
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace zub::test
