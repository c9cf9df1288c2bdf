// The application's store for the documentary work: found in the app, and
// held for one database step whose SQLite failures become AppError::from.
//
//   const std::string text = under_store(app_state(app), [&](sqlite::Connection& db) { return read(db); });
#pragma once

#include "doors/gate.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

namespace references::remote {

/// Storage "Service local indisponible." when the app has no store.
inline shell::AppState& app_state(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw domain::AppError::storage("Service local indisponible.");
  return *state;
}

template <class Work>
auto under_store(shell::AppState& state, Work&& work) {
  return doors::locked(state, [&](shell::Store& store) {
    try {
      return work(store.connection);
    } catch (const sqlite::Error& failure) {
      throw domain::AppError::from(failure);
    }
  });
}

}  // namespace references::remote
