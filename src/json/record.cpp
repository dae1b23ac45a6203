/*
 * Lists the top-level keys of a JSON object by walking it with MapAccess and skipping each value,
 * with every failure leaving through one exit.
 */
#include "json/record.hpp"

namespace zub::json {

Result<std::vector<std::string>> object_keys(std::string_view text) {
  Reader r(text);
  std::vector<std::string> keys;
  const int c = r.peek_ws();
  bool ok = false;
  if (c < 0) {
    r.peek_syntax(SyntaxError::eof_value);
  } else if (c != '{') {
    r.peek_invalid_type("a map");
    r.fix_position();
  } else if (r.enter()) {
    r.eat();
    MapAccess map(r);
    std::string key;
    bool visited = true;
    for (;;) {
      const int more = map.next_key(key);
      if (more <= 0) {
        visited = more == 0;
        break;
      }
      // Repeated keys are kept, in text order: {"a":1,"a":2} gives a, a.
      keys.push_back(key);
      if (!map.value() || !r.skip_value()) {
        visited = false;
        break;
      }
    }
    r.leave();
    // Runs even after a failed visit, whose error is kept; end() then refuses anything but white
    // space.
    ok = finish_container(r, visited, true) && r.end();
  }
  if (!ok) return std::unexpected(r.take_error());
  return keys;
}

}  // namespace zub::json
