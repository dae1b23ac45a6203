#pragma once
// What a menu shows of itself on a screen read from a terminal: the keys of its rows in view and
// the items its "↑ N more" / "↓ N more" marks count, so that a test can check that every item is
// either shown or counted, whatever the window's size.

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zub::test {

struct MenuView {
  std::vector<std::string> rows;
  std::set<std::string> keys;  // the keys of the rows in view
  std::size_t counted = 0;     // the items the marks say are out of view
  bool marked = false;         // a mark is shown

  // Every item is either in view or counted.
  std::size_t reach() const { return keys.size() + counted; }
  // The first row that shows anything.
  std::string top() const {
    for (const std::string& row : rows)
      if (row.find_first_not_of(' ') != std::string::npos) return row;
    return {};
  }
};

inline MenuView menu_view(const std::string& screen) {
  static const std::regex kRow(R"(^  [> ] +(\S{1,6})  \S)");
  static const std::regex kMark(R"((?:↑|↓) (?:ещё )?(\d+)(?: more)?\s*$)");
  MenuView view;
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);) {
    view.rows.push_back(row);
    std::smatch m;
    static const std::regex kBoth(R"(↑ (?:ещё )?(\d+) ↓ (?:ещё )?(\d+)(?: more)?\s*$)");
    if (std::regex_search(row, m, kBoth)) {
      view.counted += std::stoul(m[1].str()) + std::stoul(m[2].str());
      view.marked = true;
    } else if (std::regex_search(row, m, kMark)) {
      view.counted += std::stoul(m[1].str());
      view.marked = true;
    } else if (std::regex_search(row, m, kRow)) {
      view.keys.insert(m[1].str());
    }
  }
  return view;
}

}  // namespace zub::test
