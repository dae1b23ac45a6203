#pragma once
// libcurl, loaded when the first HTTP client is built rather than when the program starts: the
// library and its dependency chain (TLS, Kerberos, LDAP, SSH...) cost the loader more than most
// commands take, and most commands never make a request. Only the client code includes this.

#include <string_view>

#include <curl/curl.h>

#include "core/error.hpp"

namespace zub::secure_http::detail {

// The soname and the Debian package that provides it, named in the error when it is missing.
inline constexpr std::string_view kCurlSoname = "libcurl.so.4";
inline constexpr std::string_view kCurlPackage = "libcurl4";
// CURLOPT_PROTOCOLS_STR, the newest option the client sets, came with 7.85.0.
inline constexpr unsigned kCurlMinimumVersion = 0x075500;

// The entry points the client uses, taken from the loaded library.
struct CurlApi {
  CURLcode (*global_init)(long flags);
  curl_version_info_data* (*version_info)(CURLversion stamp);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH* share, CURLSHoption option, ...);
  CURLSHcode (*share_cleanup)(CURLSH* share);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...);
  CURLcode (*easy_pause)(CURL* easy, int bitmask);
  void (*easy_cleanup)(CURL* easy);
  const char* (*easy_strerror)(CURLcode code);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_perform)(CURLM* multi, int* running);
  CURLMsg* (*multi_info_read)(CURLM* multi, int* queued);
  CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd* extra, unsigned count, int timeout_ms,
                          int* ready);
  CURLMcode (*multi_cleanup)(CURLM* multi);
  const char* (*multi_strerror)(CURLMcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// The process-wide table: the first call opens kCurlSoname and runs its global initialisation
// (once, even when threads race); later calls return the same table or the same error.
Result<const CurlApi*> curl_api();
// Opens `soname` and takes the table from it, without initialising it; curl_api's work, apart
// so the refusals (a missing library or entry point, an old version) can be seen with any name.
Result<CurlApi> load_curl_api(std::string_view soname, std::string_view package);

}  // namespace zub::secure_http::detail
