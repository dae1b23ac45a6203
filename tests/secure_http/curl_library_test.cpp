// libcurl is opened when the first client is built; what a machine without it (or with a wrong
// library under its name) gets instead of a crash at start.

#include "secure_http/curl_library.hpp"

#include <gtest/gtest.h>

#include "secure_http/client.hpp"

namespace zub::secure_http::detail {
namespace {

TEST(CurlLibrary, UnusableLibrariesAreRefusedWithTheLibraryAndPackageNamed) {
  struct Case {
    const char* soname;
    const char* cause;  // the start of the loader's part of the message
  };
  const Case cases[] = {
      {"libzub-no-such-library.so.9",
       "load libzub-no-such-library.so.9: libzub-no-such-library.so.9: cannot open shared object "
       "file"},
      // A real library that is not libcurl: the first entry point is missing.
      {"libz.so.1", "symbol curl_global_init of libz.so.1: "},
  };
  for (const Case& c : cases) {
    const Result<CurlApi> api = load_curl_api(c.soname, "libcurl4");
    ASSERT_FALSE(api.has_value()) << c.soname;
    const std::string want_head = std::string("the HTTP library ") + c.soname +
                                  " cannot be used (Debian package libcurl4): " + c.cause;
    EXPECT_EQ(api.error().render().substr(0, want_head.size()), want_head) << api.error().render();
  }
}

TEST(CurlLibrary, TheInstalledLibraryLoadsAndBacksEveryClient) {
  const Result<CurlApi> api = load_curl_api(kCurlSoname, kCurlPackage);
  ASSERT_TRUE(api.has_value()) << api.error().render();
  EXPECT_GE(api->version_info(CURLVERSION_NOW)->version_num, kCurlMinimumVersion);
  const Result<const CurlApi*> shared = curl_api();
  ASSERT_TRUE(shared.has_value()) << shared.error().render();
  EXPECT_EQ(*shared, *curl_api());  // one table for the process
  EXPECT_TRUE(ClientBuilder().build().has_value());
}

}  // namespace
}  // namespace zub::secure_http::detail
