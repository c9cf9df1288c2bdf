/*
 * Obtains one position by polling the location service. The loop in run knows only the Steps
 * interface, so it does not depend on threads or on the real service, while MainThreadSteps sends
 * each step to the main thread. Once started, the service is stopped before a fix, a refusal or a
 * lack of position is reported.
 */
#include "maps/locate.hpp"

#include "domain/app_error.hpp"
#include "maps/main_thread.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <variant>

namespace maps::locate {
namespace {

using domain::AppError;
using platform::location::Fix;

// Whole metres, halves away from zero, as a JSON integer while one holds it.
nlohmann::json whole_metres(double accuracy) {
  const double rounded = std::round(accuracy);
  // Below 9.0e15 the cast fits the integer exactly; larger values, infinity and NaN stay doubles,
  // as casting them could be undefined.
  if (rounded < 9.0e15) return static_cast<std::int64_t>(rounded);
  return rounded;
}

bool accepted(const Fix& fix, int poll_index) {
  // A 30 m fix is taken at once; a 400 m one only from index 24, the 25th poll, after at least
  // 6.25 s of waiting.
  return fix.accuracy <= precise_metres || (fix.accuracy <= coarse_metres && poll_index >= coarse_from_poll);
}

class MainThreadSteps final : public Steps {
 public:
  explicit MainThreadSteps(shell::App& app) : app_(app) {}
  asio::awaitable<bool> start() override {
    co_return co_await on_main(app_, [] { return platform::location::start(); });
  }
  asio::awaitable<platform::location::Poll> poll() override {
    co_return co_await on_main(app_, [] { return platform::location::poll(); });
  }
  asio::awaitable<void> stop() override {
    co_await on_main(app_, [] {
      platform::location::stop();
      // on_main needs a default-constructible result, which void is not; the value is ignored.
      return true;
    });
  }

 private:
  shell::App& app_;
};

}  // namespace

asio::awaitable<nlohmann::json> run(Steps& steps, std::chrono::milliseconds interval) {
  if (!co_await steps.start()) throw AppError::validation(disabled);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::optional<Fix> latest;
  for (int poll_index = 0; poll_index < poll_limit; ++poll_index) {
    timer.expires_after(interval);
    co_await timer.async_wait(asio::use_awaitable);
    const platform::location::Poll poll = co_await steps.poll();
    if (std::holds_alternative<platform::location::Denied>(poll)) {
      co_await steps.stop();
      throw AppError::validation(refused);
    }
    if (const Fix* fix = std::get_if<Fix>(&poll)) {
      latest = *fix;
      if (accepted(*fix, poll_index)) break;
    }
  }
  co_await steps.stop();
  // When the polls run out, the latest fix is answered however coarse it is.
  if (!latest) throw AppError::validation(not_found);
  co_return nlohmann::json{{"lat", latest->latitude}, {"lng", latest->longitude}, {"accuracy", whole_metres(latest->accuracy)}};
}

asio::awaitable<nlohmann::json> workstation(shell::App& app) {
  // Lives in this coroutine's frame, so it outlasts run, which holds only a reference.
  MainThreadSteps steps(app);
  co_return co_await run(steps, poll_interval);
}

}  // namespace maps::locate
