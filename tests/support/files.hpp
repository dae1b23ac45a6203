#pragma once
// Plain file helpers for tests: read and write whole files, read a file's permission bits.

#include <filesystem>
#include <string>
#include <string_view>

namespace zub::test {

// The whole file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file with `text` (no folders are made).
void write_file(const std::filesystem::path& path, std::string_view text);
// The permission bits (07777) of the path itself (links are not followed); 0 when it is missing.
unsigned mode_of(const std::filesystem::path& path);

}  // namespace zub::test
