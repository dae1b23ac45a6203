// Never built with the project: tests/json_implicit_check.sh builds it alone and expects the
// compiler to refuse it. A JSON value's text taken by an implicit conversion would be a peer's
// text out of the rule that no source check can tell from any other assignment.
#include <string>

#include <nlohmann/json.hpp>

std::string planted_implicit_text(const nlohmann::json& reply) {
  auto it = reply.begin();
  std::string raw = *it;
  return raw;
}
