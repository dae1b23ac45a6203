#pragma once
// The running executable as the release checks see it: its path, size and SHA-256.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace zub::release {

// The executable is hashed as a stream, so memory stays small whatever its size; the cap only
// bounds the time a hostile replacement (a huge file behind the path) can make us spend.
inline constexpr std::uint64_t kExecutableCap = 1024ull * 1024 * 1024;

struct ExeDigest {
  std::string sha256;  // 64 lower-case hex digits
  std::string marker;  // "version=2\nsha256=..\npath=..\nsize=..\nmodified_ms=..\n"
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// SHA-256 of any regular file by the same rules ("read metadata: {}", "read current executable:
// {}" around the cause); what current_exe_sha256 does after finding the path.
Result<ExeDigest> file_sha256(const std::filesystem::path& path);
// The running executable (/proc/self/exe): "current executable path" when it cannot be found.
// Hashed on the first call only; later calls in the same process return that digest.
Result<ExeDigest> current_exe_sha256();

}  // namespace zub::release
