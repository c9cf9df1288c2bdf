#include "references/review_page.hpp"

#include "common/uuid.hpp"
#include "domain/app_error.hpp"

namespace references {

std::string review_address(std::string_view admin_origin, const std::optional<std::string>& operation_id) {
  std::string address(admin_origin);
  address += "/admin/#knowledge";
  if (!operation_id) return address;
  const std::optional<common::Uuid> operation = common::Uuid::parse(*operation_id);
  if (!operation) throw domain::AppError::validation("Lot invalide.");
  return address + "?operation=" + operation->to_string();
}

}  // namespace references
