// The rows of geo_sources and their chunks, written for the areas that keep
// their files as a project's sources.
#include "geo/sources.hpp"

#include "sqlite/blob_view.hpp"

namespace geo {

void insert_source(sqlite::Connection& db, std::string_view id, std::string_view project_id, std::string_view name,
                   std::string_view digest, std::string_view kind, std::span<const std::uint8_t> bytes) {
  db.execute("INSERT INTO geo_sources VALUES(?1,?2,?3,?4,?5,?6)", id, project_id, name, digest, kind, bytes);
}

void insert_large_source(sqlite::Connection& db, std::string_view id, std::string_view project_id,
                         std::string_view name, std::string_view digest, std::string_view kind,
                         std::span<const std::uint8_t> bytes) {
  db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,?3,?4,?5,zeroblob(?6))", id,
             project_id, name, digest, kind, static_cast<std::int64_t>(bytes.size()));
  sqlite::write_blob(db, "geo_sources", "bytes", db.last_insert_rowid(), bytes);
}

void erase_source(sqlite::Connection& db, std::string_view project_id, std::string_view source_id) {
  db.execute("DELETE FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2", project_id, source_id);
  db.execute("DELETE FROM geo_sources WHERE project_id=?1 AND id=?2", project_id, source_id);
}

}  // namespace geo
