/*
 * Hands out the text compiled in as ZUB_PUBLIC_API_BASE, without copying it.
 */
#include "server/api_base.hpp"

namespace zub::server {

std::string_view public_api_base() { return ZUB_PUBLIC_API_BASE; }

}  // namespace zub::server
