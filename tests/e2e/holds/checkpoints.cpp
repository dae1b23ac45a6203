// The checkpoints of zub_cli_holds, the test build of the client that can hold a thread at a
// named point until another point is reached, so that a test sends a signal exactly there. It
// replaces, at link time, the definition of src/platform/checkpoints.cpp (which passes them all).
//
//   ZUB_TEST_HOLD="set-placed@2:cleanup-waits|cleanup-done"
//     the second time a thread reaches "set-placed" it writes the file "set-placed" in the folder
//     ZUB_TEST_HOLD_READY and waits until a thread reaches "cleanup-waits" or "cleanup-done";
//   several holds are joined with ';'. A test reaches a point from outside by writing a file of
//   its name in that folder: "set-placed@3:go" holds until the test writes "go" there, once it
//   has changed what it wanted to change while the run stands still. A hold gives up after 20 s
//   and says so on stderr, so that nothing hangs; the test sees that as a failure.
//
// Nothing of this reaches zub_cli itself.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/checkpoints.hpp"

namespace zub {

namespace holds_detail {

struct Hold {
  std::string point;
  int nth = 1;
  std::vector<std::string> until;
};

std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(by, start), text.size());
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<Hold> holds_from_env() {
  std::vector<Hold> holds;
  const char* text = std::getenv("ZUB_TEST_HOLD");
  if (!text) return holds;
  for (const std::string& entry : split(text, ';')) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos) continue;
    Hold hold;
    hold.point = entry.substr(0, colon);
    if (const std::size_t at = hold.point.find('@'); at != std::string::npos) {
      hold.nth = std::atoi(hold.point.c_str() + at + 1);
      hold.point.resize(at);
    }
    hold.until = split(std::string_view(entry).substr(colon + 1), '|');
    holds.push_back(std::move(hold));
  }
  return holds;
}

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, int, std::less<>> reached;
  std::vector<Hold> holds = holds_from_env();
};

// Never destroyed: the signal thread may still reach a checkpoint while the process exits.
State& state() {
  static State* const instance = new State;
  return *instance;
}

void say_ready(const std::string& point) {
  const char* folder = std::getenv("ZUB_TEST_HOLD_READY");
  if (folder) std::ofstream(std::string(folder) + "/" + point) << ::getpid() << "\n";
}

// The test has reached `point` from outside: a file of that name is in the ready folder.
bool reached_from_outside(const std::string& point) {
  const char* folder = std::getenv("ZUB_TEST_HOLD_READY");
  return folder && ::access((std::string(folder) + "/" + point).c_str(), F_OK) == 0;
}

}  // namespace holds_detail

namespace platform {

void checkpoint(std::string_view name) {
  namespace hd = holds_detail;
  hd::State& st = hd::state();
  std::unique_lock lock(st.mutex);
  const int count = ++st.reached[std::string(name)];
  st.changed.notify_all();
  for (const hd::Hold& hold : st.holds) {
    if (hold.point != name || hold.nth != count) continue;
    hd::say_ready(hold.point);
    const auto came_yet = [&] {
      for (const std::string& until : hold.until)
        if (st.reached.contains(until) || hd::reached_from_outside(until)) return true;
      return false;
    };
    // Woken by another thread's point at once, and looking for the test's file now and then.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool came = came_yet();
    while (!came && std::chrono::steady_clock::now() < limit) {
      (void)st.changed.wait_for(lock, std::chrono::milliseconds(5));
      came = came_yet();
    }
    if (!came) {
      const std::string line = "zub_cli_holds: held at " + hold.point + " for 20 s, nothing came\n";
      (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
  }
}

}  // namespace platform
}  // namespace zub
