/*
 * Writes catalogue versions, their materials and rows, and the active version, adding the
 * "official-" prefix in C++ or in the SQL itself. No function here opens a transaction, so a
 * caller wanting all or nothing must hold one around them.
 */
#include "ns1/official.hpp"

namespace ns1::official {

bool installed(const sqlite::Connection& db, std::string_view id) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM ns1_versions WHERE id=?1)", "official-" + std::string(id)) !=
         0;
}

void insert_version(sqlite::Connection& db, const Version& version) {
  db.execute_cached(
      "INSERT INTO ns1_versions(id,catalog_id,edition_id,file_id,source_sha,source_snapshot,extraction_revision,"
      "status,revision,payload,policy,created_by,created_at) "
      "VALUES(?1,'ns1',?2,?3,?4,?5,?6,'published',?7,?8,?9,NULL,?10)",
      "official-" + std::string(version.id), "official-" + std::string(version.edition_id),
      "official-" + std::string(version.file_id), version.source_sha, version.source_snapshot,
      version.extraction_revision, version.revision, version.payload, version.policy, version.created_at);
}

// The c0, c1... columns are positional, so the caller's column order must match the SELECT. A
// material already present is kept, while a duplicate row id is an error. c1 alone among the ids
// gets no prefix, as it arrives with it.
void insert_rows(sqlite::Connection& db, const sqlite::Rows& materials, const sqlite::Rows& rows) {
  if (!materials.empty())
    db.execute_cached("INSERT OR IGNORE INTO ns1_materials(id,catalog_id) SELECT 'official-'||c0,'ns1' "
                      "FROM memory_rows(?1)",
                      materials);
  if (!rows.empty())
    db.execute_cached(
        "INSERT INTO ns1_rows(id,version_id,material_id,source_key,designation,ns1,marker,code,family,search_text,"
        "payload) SELECT 'official-'||c0,c1,'official-'||c2,c3,c4,c5,c6,c7,c8,c9,c10 FROM memory_rows(?1)",
        rows);
}

// No id stores NULL, leaving no version active.
void set_active(sqlite::Connection& db, const std::optional<std::string>& id) {
  db.execute("UPDATE ns1_catalogs SET active_version=?1 WHERE id='ns1'",
             id ? std::optional("official-" + *id) : std::nullopt);
}

}  // namespace ns1::official
