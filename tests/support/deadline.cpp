/*
 * A watcher thread waits on a condition variable until the destructor sets done_ under the mutex
 * or the limit runs out; in the second case it ends the whole process.
 */
#include "support/deadline.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace zub::test {

Deadline::Deadline(std::chrono::seconds limit, std::string step) {
  std::string test = "a test";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    test = std::string(info->test_suite_name()) + "." + info->name();
  watch_ = std::thread([this, limit, test = std::move(test), step = std::move(step)] {
    std::unique_lock lock(mutex_);
    if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
    std::fprintf(stderr, "\n%s: %s did not end within %lld s; the test program stops here\n", test.c_str(),
                 step.c_str(), static_cast<long long>(limit.count()));
    // _Exit runs no destructors and may leave streams unflushed, so the message is pushed out
    // first.
    std::fflush(stderr);
    std::_Exit(1);
  });
}

Deadline::~Deadline() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  cv_.notify_all();
  // Joined only after the lock is released, since the watcher needs the mutex to wake up.
  watch_.join();
}

}  // namespace zub::test
