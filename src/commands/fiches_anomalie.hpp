// The anomaly sheets of a project as other areas count them.
#pragma once

#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <string_view>

namespace commands::fiches_anomalie {

struct Counts {
  std::int64_t open = 0;   // status a_envoyer, envoyee or ar_moe
  std::int64_t total = 0;  // status other than annulee
};

/// One query over the project's sheets; an unreadable payload counts in
/// the total only.
Counts counts(const sqlite::Connection& db, std::string_view project_id);

}  // namespace commands::fiches_anomalie
