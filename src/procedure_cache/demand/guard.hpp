// What every procedure download shares: the user guard captured at its start
// (the signed-in local user and the central session epoch), checked again
// before anything received is stored; the progress event; the offline
// refusal and the rewriting of offline conditions into it.
//
//   const demand::Guard guard = demand::guard(app);     // identity + account::EPOCH
//   ...                                                 // network, store released
//   demand::same(app, guard);                           // before storing
#pragma once

#include "doors/gate.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/blocking.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace procedure_cache::demand {

inline constexpr std::string_view offline_message = "Ce mode opératoire n’est pas disponible hors ligne";
inline constexpr std::string_view progress_event = "procedures:download";

struct Guard {
  std::string identity;
  std::uint64_t epoch = 0;
};

/// The application state of `app`; Storage "Service local indisponible."
/// without one.
shell::AppState& state_of(shell::App& app);

/// Runs `work` with the store held (commands::locked), on the blocking pool.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&, shell::Store&>> with_store(shell::App& app, Work work) {
  shell::AppState& state = state_of(app);
  co_return co_await shell::blocking(app.runtime(), [&state, &work] { return doors::locked(state, work); });
}

/// The signed-in local user's id, the documentary right "procedures" held;
/// the store taken briefly.
std::string identity(shell::App& app);

/// identity() and the current account::EPOCH.
Guard guard(shell::App& app);

/// identity() again (its refusal as it is); another user or a moved epoch
/// is invalid().
void same(shell::App& app, const Guard& guard);

/// Emits "procedures:download" {"revisionId", "done", "total"}.
void progress(shell::App& app, std::string_view revision_id, std::uint64_t done, std::uint64_t total);

/// Validation offline_message.
domain::AppError offline();

/// A Session or Validation error whose lower-cased message names an offline
/// condition becomes offline(); every other error stays as it is.
domain::AppError unavailable(const domain::AppError& error);

}  // namespace procedure_cache::demand
