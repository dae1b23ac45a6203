#pragma once
// A time limit for a test step that would otherwise hang on a fault (a blocked send, a screen
// that keeps polling): past the limit the test program stops with a message naming the test and
// the step, so the fault shows in seconds rather than at ctest's limit. The step is not abandoned
// and the program carried on: it still holds the test's locals.
//
//   test::Deadline deadline(30s, "p2p_send after the receiver stopped reading");
//   ... the step ...   // the limit ends when `deadline` goes out of scope

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zub::test {

class Deadline {
 public:
  Deadline(std::chrono::seconds limit, std::string step);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watch_;
};

}  // namespace zub::test
