#pragma once
// The address at which a freshly started node answers on this machine (its API port of the
// configuration it was given). Test builds replace the definition at link time.

#include <string_view>

namespace zub::node_install {

std::string_view local_node_api_base();

}  // namespace zub::node_install
