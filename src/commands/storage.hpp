// The storage commands: storage_usage measures the space the application
// takes, storage_clean deletes the old backups and measures again. Both
// check the update pause and the session under the store's lock, then do
// their file-system work on the blocking pool, without the lock. The data
// and cache directories come from the managed shell::AppPaths.
//
// on_blocking_pool also serves the library's PDF commands.
#pragma once

#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/blocking.hpp"

#include <asio/awaitable.hpp>

#include <string>
#include <type_traits>
#include <utility>

namespace commands {

/// Runs `work` on the blocking pool and answers its result. An AppError it
/// throws stays the answer; any other failure, or a job that does not
/// complete, becomes Storage `interrupted`.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> on_blocking_pool(shell::App& app, std::string interrupted, Work work) {
  try {
    co_return co_await shell::blocking(app.runtime(), std::move(work));
  } catch (const domain::AppError&) {
    throw;
  } catch (...) {
  }
  throw domain::AppError::storage(std::move(interrupted));
}

}  // namespace commands
