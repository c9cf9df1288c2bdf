#include "startup/database.hpp"

#include "cahier_vt/cahier_vt.hpp"
#include "database/maintenance.hpp"
#include "database/open.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "geo/received_chunks.hpp"
#include "geo/sources.hpp"
#include "journal/business_sync.hpp"
#include "journal/sync_light.hpp"
#include "procedure_cache/upkeep.hpp"

#include <cstdint>

namespace startup {
namespace {

// The warning is the opening's own.
constexpr const char* log_target = "corvantile_studio_lib::database";

// A lightening that fails is put off to the next opening.
void maintain(sqlite::Connection& db) {
  std::int64_t lightened = 0;
  try {
    lightened = sync_light::lighten(db, received_chunks::clean);
  } catch (const domain::AppError& error) {
    domain::logger(log_target)->warn("Allègement de la synchro reporté : {}", error.what());
  }
  if (lightened > 0) database::maintenance::compact_if_worth(db);
  procedure_cache::maintain(db);
}

void retire_unused_vt_starts(sqlite::Connection& db) {
  journal::retire_unused_vt_starts(db, cahier_vt::erase_local_act);
}

}  // namespace

sqlite::Connection open_database(const std::string& path) {
  return database::open(path, {.in_migration = retire_unused_vt_starts,
                               .purge_geo_duplicates = geo::purge_duplicate_sources,
                               .in_maintenance = maintain});
}

}  // namespace startup
