// Several blocking jobs at a time, taken back one by one by a task command in
// the order they end:
//
//   shell::BlockingSet<Answer> set(app.runtime(), 4);
//   set.start([copy = batch] { return read(copy); });
//   while (set.running() > 0) {
//     std::optional<Answer> answer = co_await set.next();  // none: the job threw
//   }
//
// Each job runs on the runtime's blocking pool and owns what it uses: a set
// dropped with jobs running leaves them to end there, their results unread.
#pragma once

#include "shell/runtime.hpp"

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace shell {

template <class Result>
class BlockingSet {
 public:
  /// At most `capacity` jobs run at once.
  BlockingSet(Runtime& runtime, std::size_t capacity)
      : runtime_(runtime),
        capacity_(capacity),
        ended_(std::make_shared<Channel>(runtime.tasks().get_executor(), capacity)) {}

  std::size_t running() const { return running_; }

  /// Starts `job` on the blocking pool; std::logic_error when the set is full.
  template <class Job>
  void start(Job job) {
    if (running_ >= capacity_) throw std::logic_error("blocking set full");
    ++running_;
    asio::post(runtime_.blocking_pool(), [ended = ended_, job = std::move(job)]() mutable {
      std::optional<Result> result;
      try {
        result.emplace(job());
      } catch (...) {
      }
      // The channel holds `capacity` results and never more jobs run: the send cannot be refused.
      ended->try_send(asio::error_code{}, std::move(result));
    });
  }

  /// The result of the next job to end, none when it threw.
  asio::awaitable<std::optional<Result>> next() {
    if (running_ == 0) throw std::logic_error("no job running");
    std::optional<Result> result = co_await ended_->async_receive(asio::use_awaitable);
    --running_;
    co_return result;
  }

 private:
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, std::optional<Result>)>;

  Runtime& runtime_;
  std::size_t capacity_;
  std::size_t running_ = 0;
  std::shared_ptr<Channel> ended_;
};

}  // namespace shell
