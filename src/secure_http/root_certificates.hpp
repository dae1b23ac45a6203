#pragma once
// The public web root certificates built into the program (PEM), generated at build time.

#include <string_view>

namespace zub::secure_http::detail {
std::string_view root_certificates_pem();
}  // namespace zub::secure_http::detail
