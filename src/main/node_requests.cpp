/*
 * Turns the active server alias into a base URL that callers append paths to, and prints JSON
 * replies for the command handlers.
 */
#include "main/node_requests.hpp"

#include "json/record.hpp"
#include "json/writer.hpp"
#include "main/errors.hpp"
#include "server/aliases.hpp"

namespace zub::cli {

Result<std::string> active_server_base() {
  server::ServerAlias entry = ZUB_TRY(server::active_server());
  std::string url = entry.url;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

Status print_json_value(const nlohmann::json& value) {
  // A std::exception thrown while formatting or writing becomes a failed Status, which callers
  // pass on like other errors.
  try {
    write_stdout(json::write_generic(value, json::Style::pretty, json::Escape::terminal) + "\n");
  } catch (const std::exception& e) {
    return fail("write JSON output: {}", e.what());
  }
  return {};
}

}  // namespace zub::cli
