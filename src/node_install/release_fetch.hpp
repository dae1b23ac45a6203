#pragma once
// One GET of a release document or file under the process-wide network policy, with a byte cap
// chosen by the caller. The body comes back as received.

#include <cstdint>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "secure_http/client.hpp"

namespace zub::node_install {

inline constexpr std::uint64_t kReleaseDocumentCap = 2ull * 1024 * 1024;
inline constexpr std::uint64_t kNodeBinaryCap = 64ull * 1024 * 1024;

// Errors: the URL policy's refusal; "GET {url}" around a sending failure; "GET status {url}"
// around a status outside 200-299; "read response {url}" around a body failure or an over-size
// body.
Result<Bytes> fetch_release_record(const secure_http::Client& client, std::string_view url,
                                   std::uint64_t cap);

}  // namespace zub::node_install
