// How the published-document work reports what is not a refusal of its own
// nor a database failure (a file, dialog, opener, JSON, lock or task
// failure): the underlying text goes to the log, the user reads one
// sentence.
//
//   } catch (const common::ReadError& error) {
//     throw documents::fail(error.what());   // logs "Document: …", Storage failure_message
//   }
//
// Database failures keep their own mapping (AppError::from at the store's edge).
#pragma once

#include "domain/app_error.hpp"

#include <string_view>

namespace documents {

inline constexpr const char* log_target = "corvantile_studio_lib::documents";
inline constexpr std::string_view failure_message = "Impossible de préparer le document. Réessayez.";

/// Logs "Document: " and `error` at error level under log_target, and gives
/// Storage failure_message.
domain::AppError fail(std::string_view error);

}  // namespace documents
