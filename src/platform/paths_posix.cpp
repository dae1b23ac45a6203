/*
 * Finds folders from environment variables and the running program through /proc, and turns paths
 * into the form a caller needs, for file access or for messages. The resolving functions use the
 * error_code forms of std::filesystem, so a path that cannot be resolved comes back as an error
 * value, not as an exception.
 */
#include <limits.h>
#include <unistd.h>

#include <system_error>

#include "core/utf8.hpp"
#include "codec/text.hpp"
#include "platform/env.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace zub::platform {

std::optional<fs::path> local_app_data_dir() {
  auto xdg = env_var("XDG_DATA_HOME");
  if (xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
  auto home = env_var("HOME");
  if (home && !home->empty()) return fs::path(*home) / ".local" / "share";
  return std::nullopt;
}

Result<fs::path> executable_path() {
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n < 0) return fail_with(last_os_error(), "read /proc/self/exe");
  // readlink() writes no terminating zero, so the length it returned marks where the text ends.
  return fs::path(std::string(buffer, static_cast<std::size_t>(n)));
}

fs::path temp_dir() {
  auto tmp = env_var("TMPDIR");
  if (tmp && !tmp->empty() && fs::path(*tmp).is_absolute()) return fs::path(*tmp);
  return fs::path("/tmp");
}

Result<fs::path> resolve_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail_with(Error(ec.message()), "resolve {}", codec::quoted(path.native()));
  // Links are resolved before ".." is folded: with /a/l linking to /b/c, /a/l/../x becomes /b/x,
  // where folding the text first would give /a/x.
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) return fail_with(Error(ec.message()), "resolve {}", codec::quoted(path.native()));
  return resolved.lexically_normal();
}

Result<fs::path> absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail_with(Error(ec.message()), "resolve {}", codec::quoted(path.native()));
  return absolute;
}

Result<fs::path> canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return fail(Error(ec.message()));
  return resolved;
}

std::string typed_path(std::string_view typed) {
  if (typed != "~" && !typed.starts_with("~/")) return std::string(typed);
  const auto home = env_var("HOME");
  if (!home || home->empty() || !fs::path(*home).is_absolute()) return std::string(typed);
  std::string out = *home;
  // Keeps its slash: "~/x" leaves "/x". A lone "~" leaves nothing, so the home folder is returned
  // as it is set, a trailing "/" included.
  std::string_view rest = typed.substr(1);
  // "~/x" under a home of "/" or "/home/u/" gives one "/" between them.
  while (!out.empty() && out.back() == '/' && !rest.empty()) out.pop_back();
  out += rest;
  return out.empty() ? std::string("/") : out;
}

std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  // Only a starting size: a stray byte takes more room once shown, as 0xff grows to the six
  // characters of `\x{ff}`.
  out.reserve(raw.size());
  std::string_view rest(raw);
  while (!rest.empty()) {
    Utf8Step step = utf8_decode_step(rest);
    if (step.scalar)
      out.append(rest.substr(0, step.length));
    else
      append_stray_bytes_shown(out, rest.substr(0, step.length));
    rest.remove_prefix(step.length);
  }
  return out;
}

}  // namespace zub::platform
