// The documentary service's review page, opened in the system browser:
//
//   platform::opener::open(references::review_address(cloud::settings::documentary_admin_origin, operation_id));
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace references {

/// The administration origin (a build setting) with "/admin/#knowledge",
/// then "?operation=<uuid>" in hyphenated lower case when an operation is
/// given; Validation "Lot invalide." when it does not read as a UUID.
std::string review_address(std::string_view admin_origin, const std::optional<std::string>& operation_id);

}  // namespace references
