#pragma once
// The values a message quotes (a path, a URL, a word typed), found where `codec::quoted` put them:
// between single quotes, an inner quote or backslash escaped. An apostrophe inside a word ("can't")
// opens nothing, since a quoted value begins the text or follows a blank, `(`, `[`, `=` or `:`,
// and ends it or stands before a blank or one of `:,;.)]`.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

// Each quoted value of a message, by the offsets of its opening and closing quotes, in order;
// none inside a peer's words.
struct QuotedSpan {
  std::size_t open;
  std::size_t close;
};
std::vector<QuotedSpan> quoted_spans(std::string_view text);

// A message as a line of at most `n` characters shows it: when it is longer, its quoted values
// are cut first, the longest first, each keeping its start, its closing quote and a "…" before
// it, so that what the message says after a value (why it was refused) stays on the line. Only
// when the words outside the values are too many does the line's own cut take the end.
std::string fit_quoted_spans(std::string_view text, std::size_t n);

}  // namespace zub
