// One step run on the host's main thread, awaited by a command task without
// holding a thread while the main thread works:
//
//   const bool started = co_await maps::on_main(app, [] { return platform::location::start(); });
//
// Validation "Localisation indisponible." when the host refuses the work or
// drops it unrun; an exception of the step is rethrown in the task, which
// resumes on its own executor.
#pragma once

#include "domain/app_error.hpp"
#include "shell/app.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace maps {

inline constexpr const char* location_unavailable = "Localisation indisponible.";

namespace detail {

// The task's side of the one-shot exchange: completed once, by the step or,
// when the step never ran, by its destruction.
template <class Value>
struct MainReply {
  std::move_only_function<void(std::exception_ptr, Value)> complete;
  ~MainReply() {
    if (complete) complete(std::make_exception_ptr(domain::AppError::validation(location_unavailable)), Value{});
  }
};

}  // namespace detail

template <class Step>
asio::awaitable<std::invoke_result_t<Step&>> on_main(shell::App& app, Step step) {
  using Value = std::invoke_result_t<Step&>;
  static_assert(std::is_default_constructible_v<Value>);
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Value)>(
      [&app](auto handler, Step work) {
        auto reply = std::make_shared<detail::MainReply<Value>>();
        const auto executor = asio::get_associated_executor(handler);
        reply->complete = [handler = std::move(handler), executor](std::exception_ptr failure, Value value) mutable {
          asio::post(executor, [handler = std::move(handler), failure, value = std::move(value)]() mutable {
            std::move(handler)(failure, std::move(value));
          });
        };
        app.run_on_main([reply, work = std::move(work)]() mutable {
          std::exception_ptr failure;
          Value value{};
          try {
            value = work();
          } catch (...) {
            failure = std::current_exception();
          }
          std::exchange(reply->complete, {})(failure, std::move(value));
        });
      },
      asio::use_awaitable, std::move(step));
}

}  // namespace maps
