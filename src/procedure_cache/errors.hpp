// The refusals of the procedure cache: its own checks' one message, and
// database errors turned into the AppError every command answers.
//
//   procedure_cache::on_database([&] { db.execute(...); });  // sqlite::Error -> AppError::from
#pragma once

#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace procedure_cache {

/// The refusal of the procedure cache's own checks: no detail of the failure.
inline constexpr std::string_view invalid_copy_message = "Paquet de mode opératoire invalide. Copie locale conservée.";
inline domain::AppError invalid_copy() { return domain::AppError::validation(std::string(invalid_copy_message)); }

/// Runs `work`, passing a database error on as AppError::from.
template <class Work>
decltype(auto) on_database(Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const sqlite::Error& error) {
    throw domain::AppError::from(error);
  }
}

}  // namespace procedure_cache
