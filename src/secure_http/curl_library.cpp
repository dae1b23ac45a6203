/*
 * Opens libcurl at run time, fills a table of function pointers from it and checks its version, so
 * that libcurl is called through the table. load_curl_api opens and checks; curl_api runs it once
 * per process, adds the global initialisation and keeps the outcome, table or error, in a static.
 * Requests need the table from curl_api, since the one load_curl_api returns is not initialised
 * yet.
 */
#include "secure_http/curl_library.hpp"

#include <mutex>
#include <optional>

#include "platform/dynamic_library.hpp"

namespace zub::secure_http::detail {

namespace {

// Fn is deduced from the table's field, so the signature declared in CurlApi must match libcurl's:
// the cast cannot check it. A missing symbol returns early and leaves `out` as it was.
template <class Fn>
Status take(const platform::DynamicLibrary& library, std::string_view name, Fn& out) {
  void* address = ZUB_TRY(library.symbol(name));
  out = reinterpret_cast<Fn>(address);
  return {};
}

// One byte per component: 0x075500 gives 7, 0x55 = 85 and 0, hence "7.85.0".
std::string version_text(unsigned num) {
  return fmt::format("{}.{}.{}", (num >> 16) & 0xff, (num >> 8) & 0xff, num & 0xff);
}

}  // namespace

Result<CurlApi> load_curl_api(std::string_view soname, std::string_view package) {
  auto missing = [&](Error cause) {
    return fail_with(std::move(cause), "the HTTP library {} cannot be used (Debian package {})",
                     soname, package);
  };
  Result<platform::DynamicLibrary> library = platform::DynamicLibrary::open(soname);
  if (!library) return missing(std::move(library).error());
  const platform::DynamicLibrary& lib = *library;
  CurlApi api{};
  // The lambda catches the early return of ZUB_TRY, so the first missing entry point still passes
  // through missing() and the error names the library and its package.
  Status taken = [&]() -> Status {
    ZUB_TRY(take(lib, "curl_global_init", api.global_init));
    ZUB_TRY(take(lib, "curl_version_info", api.version_info));
    ZUB_TRY(take(lib, "curl_share_init", api.share_init));
    ZUB_TRY(take(lib, "curl_share_setopt", api.share_setopt));
    ZUB_TRY(take(lib, "curl_share_cleanup", api.share_cleanup));
    ZUB_TRY(take(lib, "curl_easy_init", api.easy_init));
    ZUB_TRY(take(lib, "curl_easy_setopt", api.easy_setopt));
    ZUB_TRY(take(lib, "curl_easy_getinfo", api.easy_getinfo));
    ZUB_TRY(take(lib, "curl_easy_pause", api.easy_pause));
    ZUB_TRY(take(lib, "curl_easy_cleanup", api.easy_cleanup));
    ZUB_TRY(take(lib, "curl_easy_strerror", api.easy_strerror));
    ZUB_TRY(take(lib, "curl_multi_init", api.multi_init));
    ZUB_TRY(take(lib, "curl_multi_add_handle", api.multi_add_handle));
    ZUB_TRY(take(lib, "curl_multi_remove_handle", api.multi_remove_handle));
    ZUB_TRY(take(lib, "curl_multi_perform", api.multi_perform));
    ZUB_TRY(take(lib, "curl_multi_info_read", api.multi_info_read));
    ZUB_TRY(take(lib, "curl_multi_poll", api.multi_poll));
    ZUB_TRY(take(lib, "curl_multi_cleanup", api.multi_cleanup));
    ZUB_TRY(take(lib, "curl_multi_strerror", api.multi_strerror));
    ZUB_TRY(take(lib, "curl_slist_append", api.slist_append));
    ZUB_TRY(take(lib, "curl_slist_free_all", api.slist_free_all));
    return {};
  }();
  if (!taken) return missing(std::move(taken).error());
  const curl_version_info_data* info = api.version_info(CURLVERSION_NOW);
  // The packed numbers compare in version order because the major number sits in the highest byte:
  // 7.84.0 is 0x075400, below 0x075500.
  if (info == nullptr || info->version_num < kCurlMinimumVersion)
    return missing(Error(fmt::format("version {} found, {} or newer needed",
                                     info ? version_text(info->version_num) : "unknown",
                                     version_text(kCurlMinimumVersion))));
  // The handle is dropped but the library stays loaded for the rest of the process.
  return api;
}

Result<const CurlApi*> curl_api() {
  static std::once_flag once;
  static std::optional<Result<CurlApi>> loaded;
  std::call_once(once, [] {
    Result<CurlApi> api = load_curl_api(kCurlSoname, kCurlPackage);
    // Runs only on a loaded table; a failure replaces the table with an error, so no caller gets
    // an uninitialised library.
    if (api && api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      api = fail("the HTTP library {} failed to initialise", kCurlSoname);
    loaded.emplace(std::move(api));
  });
  // The error is copied, not moved out, because later calls must find it again.
  if (!*loaded) return std::unexpected(loaded->error());
  return &loaded->value();
}

}  // namespace zub::secure_http::detail
