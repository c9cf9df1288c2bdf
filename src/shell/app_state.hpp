// The application state: one lock around the Store, which holds the one open
// database connection and the signed-in local session. Every use of the
// connection and every check of the session goes through the lock; there is
// no other way to them.
//
//   const std::int64_t accounts = state.with_store("Service local indisponible", [](shell::Store& store) {
//     return store.connection.query_int("SELECT COUNT(*) FROM users");
//   });
//
// Commands take it through commands::locked (doors/gate.hpp), which adds
// the update pause and the central guard; only the few that must answer
// whatever the pause or the central account take it directly.
//
// The lock is held for one unit of local work (a query or a transaction and
// the computation that belongs to it), never while waiting for the network,
// a timer or another task: the work is a plain function, so a coroutine
// cannot suspend while it holds the store.
//
// A fault inside the work poisons the store for the rest of the process: an
// exception other than a refusal (AppError, CallRefusal) or a database error (converted
// into its AppError on the way out) marks it broken, and every later taker
// is refused with the Storage error it names. A database error rolls back
// whatever the work left open through its own Savepoint.
#pragma once

#include "domain/app_error.hpp"
#include "shell/call_refusal.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace shell {

/// The clocks of the session and of the account locks. Tests replace it.
class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  /// The monotonic uptime clock (CLOCK_MONOTONIC): changes of the wall clock
  /// do not move it, and it stands still while the machine sleeps.
  virtual Instant monotonic() const { return std::chrono::steady_clock::now(); }
  /// The wall clock as whole seconds since 1970 in UTC.
  virtual std::int64_t unix_seconds() const;
};

/// The signed-in person and the last moment a check found the session alive.
struct Session {
  domain::User user;
  Clock::Instant last_activity;
};

class Store {
 public:
  Store(sqlite::Connection connection_in, const Clock& clock) : connection(std::move(connection_in)), clock_(&clock) {}

  sqlite::Connection connection;
  std::optional<Session> session;  // absent when nobody is signed in

  const Clock& clock() const { return *clock_; }

 private:
  const Clock* clock_;  // the state's
};

class AppState {
 public:
  explicit AppState(sqlite::Connection connection, std::unique_ptr<const Clock> clock = std::make_unique<Clock>())
      : clock_(std::move(clock)), store_(std::move(connection), *clock_) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  /// Takes the lock, waiting while another thread holds it, and answers what
  /// `work` answers for the held store. Throws Storage `broken_message` when
  /// an earlier holder left the store broken.
  template <class Work>
  std::invoke_result_t<Work&, Store&> with_store(std::string_view broken_message, Work&& work) {
    std::lock_guard held(mutex_);
    if (broken_) throw domain::AppError::storage(std::string(broken_message));
    try {
      return work(store_);
    } catch (const domain::AppError&) {
      throw;
    } catch (const CallRefusal&) {
      throw;
    } catch (const sqlite::Error& error) {
      throw domain::AppError::from(error);
    } catch (...) {
      mark_broken();
      throw;
    }
  }

  const Clock& clock() const { return *clock_; }

 private:
  void mark_broken();

  std::unique_ptr<const Clock> clock_;
  std::mutex mutex_;
  bool broken_ = false;  // guarded by mutex_
  Store store_;          // guarded by mutex_
};

}  // namespace shell
