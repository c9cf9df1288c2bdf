/*
 * Logs the detail and returns, without throwing, a Storage error holding only the fixed sentence.
 */
#include "documents/failure.hpp"

#include "domain/log.hpp"

#include <string>

namespace documents {

domain::AppError fail(std::string_view error) {
  domain::logger(log_target)->error("Document: {}", error);
  return domain::AppError::storage(std::string(failure_message));
}

}  // namespace documents
