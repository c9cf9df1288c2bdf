#include "commands/fiches_anomalie.hpp"

namespace commands::fiches_anomalie {

Counts counts(const sqlite::Connection& db, std::string_view project_id) {
  sqlite::Statement row = db.prepare(
      "SELECT coalesce(sum(s IN('a_envoyer','envoyee','ar_moe')),0),coalesce(sum(s IS NOT 'annulee'),0) FROM "
      "(SELECT CASE WHEN json_valid(payload) THEN json_extract(payload,'$.status') END AS s FROM fiches_anomalie "
      "WHERE project_id=?1)");
  row.bind(1, project_id);
  row.step();
  return {row.column_int(0), row.column_int(1)};
}

}  // namespace commands::fiches_anomalie
