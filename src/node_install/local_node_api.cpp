/*
 * Gives the fixed loopback base URL, port 9091, without trailing slash.
 */
#include "node_install/local_node_api.hpp"

namespace zub::node_install {

std::string_view local_node_api_base() { return "http://127.0.0.1:9091"; }

}  // namespace zub::node_install
