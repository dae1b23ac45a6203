/*
 * Describes this installation in two texts: one for hashing, one for reading. Device bindings hash
 * the fingerprint material, so its exact bytes matter: a changed field order, separator or
 * fallback word yields another hash, and existing bindings stop matching. The label takes no part
 * in that hash.
 */
#include "wallet/device.hpp"

#include <optional>

#include "platform/env.hpp"
#include "platform/host.hpp"
#include "platform/paths.hpp"
#include "secure_fs/data_dir.hpp"

namespace zub::wallet {
namespace {

namespace fs = std::filesystem;

// Environment values are taken as they stand. Linux shells rarely export HOSTNAME, so the system's
// own host and login names come next: without them every machine would read "unknown-host".
std::optional<std::string> host_name() {
  if (auto v = platform::env_text("COMPUTERNAME")) return v;
  if (auto v = platform::env_text("HOSTNAME")) return v;
  return platform::computer_name();
}

// The first source that answers wins, so setting USERNAME can change the fingerprint for the same
// login.
std::string user_text() {
  if (auto v = platform::env_text("USERNAME")) return *v;
  if (auto v = platform::env_text("USER")) return *v;
  if (auto v = platform::user_name()) return *v;
  return "unknown-user";
}

std::string resolved_text(const fs::path& path) {
  auto resolved = platform::resolve_path(path);
  // An unresolvable path is used as given, so a failure here still yields text.
  return platform::path_text(resolved ? *resolved : path);
}

std::string exe_dir_text() {
  auto exe = platform::executable_path();
  if (!exe) return ".";
  return resolved_text(exe->parent_path());
}

}  // namespace

std::string device_fingerprint_material() {
  const fs::path data = secure_fs::data_dir();
  std::string out = "zub-device-v1\n";
  out += "os=linux\n";
  out += "host=" + host_name().value_or("unknown-host") + "\n";
  out += "user=" + user_text() + "\n";
  out += "data_dir=" + resolved_text(data) + "\n";
  out += "exe_dir=" + exe_dir_text() + "\n";
  out += std::string("portable=") + (secure_fs::portable_strict_mode() ? "true" : "false") + "\n";
  return out;
}

std::string device_label() {
  const fs::path data = secure_fs::data_dir();
  std::string root = "local";
  // An absolute folder is reduced to "/", while a relative one such as "data/wallet" gives "data".
  if (data.has_root_directory()) {
    root = "/";
  } else if (!data.empty()) {
    root = platform::path_text(*data.begin());
  }
  return host_name().value_or("device") + " / " + root;
}

}  // namespace zub::wallet
