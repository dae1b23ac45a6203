#pragma once
// Whether a value a screen wrote (a path, an address, a hash, a link) stands whole in the screen's
// rows: the kept screen text since the last clear, laid out by the console's own writer at a
// window's width. Whole means that its rows read together are the value as it is (every row it
// goes on from is full to the window's edge, so none of its blanks ended a row and nothing of it is
// hidden), and that those rows are one run the layout shows whole or not at all (never a part of
// it at a view's edge). For screen tests that link the console (zub_app).

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.hpp"
#include "app/screen_layout.hpp"
#include "core/columns.hpp"
#include "core/escapes.hpp"

namespace zub::test {

// "" when `value` is whole in the kept screen laid out `width` columns wide; else what is wrong,
// with the rows.
inline std::string whole_value_fault(std::string_view value, std::size_t width) {
  const app::KeptRows laid = app::lay_out_kept(app::screen_mark(), width);
  std::string joined;
  std::string shown;
  std::vector<std::size_t> starts;
  std::vector<std::string> rows;
  for (const auto& row : laid.rows) {
    rows.push_back(without_escape_sequences(row.text));
    starts.push_back(joined.size());
    joined += rows.back();
    shown += rows.back() + "\n";
  }
  const std::size_t at = joined.find(value);
  if (value.empty() || at == std::string::npos)
    return "not in the rows read together: " + std::string(value) + "\n" + shown;
  auto row_of = [&](std::size_t offset) {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
  };
  const std::size_t first = row_of(at);
  const std::size_t last = row_of(at + value.size() - 1);
  for (std::size_t r = first; r < last; ++r)
    if (text_columns(rows[r]) != width)
      return "row " + std::to_string(r) + " ends before the window's edge inside " + std::string(value) + "\n" + shown;
  const bool kept = std::any_of(laid.blocks.begin(), laid.blocks.end(),
                                [&](const app::KeptRows::Block& b) { return b.first <= first && last < b.end; });
  if (!kept) return "rows " + std::to_string(first) + "-" + std::to_string(last) + " not kept together: " +
                    std::string(value) + "\n" + shown;
  return {};
}

}  // namespace zub::test
