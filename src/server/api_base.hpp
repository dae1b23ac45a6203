#pragma once
// The built-in public API base: an absolute https URL without a trailing slash, fixed at build
// time (the CMake cache variable ZUB_PUBLIC_API_BASE).

#include <string_view>

namespace zub::server {

std::string_view public_api_base();

}  // namespace zub::server
