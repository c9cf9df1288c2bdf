// shell::BlockingSet: the results of jobs running at once come back in the
// order the jobs end, a job that threw comes back as none, and a full set
// refuses another job.
#include "shell/blocking_set.hpp"

#include <asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

namespace shell {
namespace shell_blocking_set_test {

using Gates = std::array<std::promise<void>, 3>;

// Starts jobs 0, 1 and 2, each waiting for its gate, opens gate 2, then the
// gate of job 0 once a result has come, then that of job 1: the order the
// results come in, -1 for the job that threw (job 0).
asio::awaitable<std::vector<int>> ended_order(Runtime& runtime, Gates& gates) {
  BlockingSet<int> set(runtime, 3);
  for (int i = 0; i < 3; ++i) {
    set.start([i, gate = gates[i].get_future().share()] {
      gate.wait();
      if (i == 0) throw std::runtime_error("lost");
      return i;
    });
  }
  EXPECT_THROW(set.start([] { return 9; }), std::logic_error);
  gates[2].set_value();
  std::vector<int> order;
  for (int opened = 0; opened < 3; ++opened) {
    std::optional<int> result = co_await set.next();
    order.push_back(result ? *result : -1);
    if (opened < 2) gates[opened].set_value();
  }
  EXPECT_EQ(set.running(), 0u);
  co_return order;
}

TEST(BlockingSet, GivesTheResultsInTheOrderTheJobsEnd) {
  Runtime runtime(2, 3);
  Gates gates;
  std::promise<std::vector<int>> done;
  asio::co_spawn(runtime.tasks(), ended_order(runtime, gates), [&](std::exception_ptr error, std::vector<int> order) {
    if (error) {
      done.set_exception(error);
    } else {
      done.set_value(std::move(order));
    }
  });
  std::future<std::vector<int>> order = done.get_future();
  ASSERT_EQ(order.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(order.get(), (std::vector<int>{2, -1, 1}));
}

}  // namespace shell_blocking_set_test
}  // namespace shell
