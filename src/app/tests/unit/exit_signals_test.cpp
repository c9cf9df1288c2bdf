// Exit signals whichever thread takes them: each reaches the callback, none
// ends the process, and once the object has ended they are ignored.
#include "app/exit_signals.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace exit_signals_test {

TEST(ExitSignals, EachSignalOfAnyThreadReachesTheCallbackAndNoneAfterTheEnd) {
  std::mutex mutex;
  std::condition_variable heard;
  int count = 0;
  const auto wait_for = [&](int wanted) {
    std::unique_lock lock(mutex);
    return heard.wait_for(lock, std::chrono::seconds(10), [&] { return count >= wanted; });
  };
  {
    const app::ExitSignals signals([&] {
      std::lock_guard lock(mutex);
      ++count;
      heard.notify_all();
    });
    std::thread([] { pthread_kill(pthread_self(), SIGTERM); }).join();
    ASSERT_TRUE(wait_for(1));
    pthread_kill(pthread_self(), SIGINT);
    ASSERT_TRUE(wait_for(2));
  }
  pthread_kill(pthread_self(), SIGTERM);  // ignored: the test goes on
  std::lock_guard lock(mutex);
  EXPECT_EQ(count, 2);
}

}  // namespace exit_signals_test
