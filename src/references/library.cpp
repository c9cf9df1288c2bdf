/*
 * Builds one JSON view of the reference library from SELECT queries and a look at the object
 * folder. Rows become nested objects from the outside in: document_object adds the editions to a
 * document, and edition_object adds the files and validations to each edition. Once the whole list
 * exists, library pairs local documents with official ones and lets editorial_matches decide
 * between published and modified. Documents the user may not see are dropped only after that
 * comparison, and the flat lists and rights are added last.
 */
#include "references/library.hpp"

#include "account/rights.hpp"
#include "common/json.hpp"
#include "domain/app_error.hpp"
#include "references/catalog_fields.hpp"
#include "references/catalog_rows.hpp"
#include "references/usage_rules.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace references::catalog {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The author's name falls back in steps: the local user, then the displayName kept with the remote
// entity, then a fixed text. The concatenation is NULL when the user row or either name is
// missing, which is what moves COALESCE on. Origin rests on created_by alone, NULL meaning
// official. A deletion is recognised by its history entry, so a document with one stays out even
// while its row remains.
constexpr std::string_view documents_sql =
    "SELECT d.*,COALESCE(u.first_name||' '||u.last_name,json_extract((SELECT author_json FROM "
    "reference_remote_entities WHERE kind='document' AND local_id=d.id),'$.displayName'),'Provenance inconnue') "
    "AS updated_author,CASE WHEN d.created_by IS NULL THEN 'official' ELSE 'local' END AS origin "
    "FROM reference_documents d LEFT JOIN users u ON u.id=d.updated_by "
    "WHERE NOT EXISTS(SELECT 1 FROM reference_remote_purges p WHERE p.document_id=d.id) "
    "AND NOT EXISTS(SELECT 1 FROM reference_history h WHERE h.document_id=d.id AND h.operation='deleteDocument') "
    "ORDER BY d.number";
// Sorting by length before text puts numeric labels in counting order: "2" comes before "10",
// which plain text order would reverse.
constexpr std::string_view editions_sql =
    "SELECT e.*,COALESCE(u.first_name||' '||u.last_name,json_extract((SELECT author_json FROM "
    "reference_remote_entities WHERE kind='edition' AND local_id=e.id),'$.displayName'),'Provenance inconnue') "
    "AS updated_author FROM reference_editions e LEFT JOIN users u ON u.id=e.updated_by "
    "WHERE e.document_id=?1 ORDER BY length(e.label),e.label,e.created_at";
constexpr std::string_view files_sql =
    "SELECT f.* FROM reference_files f JOIN reference_edition_files ef ON ef.file_id=f.id "
    "WHERE ef.edition_id=?1 ORDER BY f.created_at";
// Time stamps carry their writer's offset: they are ordered as instants.
constexpr std::string_view validations_sql =
    "SELECT v.*,COALESCE(u.first_name||' '||u.last_name,json_extract((SELECT author_json FROM "
    "reference_remote_entities WHERE kind='validation' AND local_id=v.id),'$.displayName'),'Provenance inconnue') "
    "AS actor FROM reference_validations v LEFT JOIN users u ON u.id=v.actor_id "
    "WHERE v.edition_id=?1 ORDER BY julianday(v.created_at) DESC,v.rowid DESC";
// The inner join on users leaves out an entry whose actor has no user row, unlike the queries
// above, which fall back to another name.
constexpr std::string_view history_sql =
    "SELECT h.*,u.first_name||' '||u.last_name AS actor FROM reference_history h JOIN users u ON u.id=h.actor_id "
    "WHERE h.operation NOT IN('usage','removeUsage') ORDER BY julianday(h.created_at) DESC,h.rowid DESC";

bool available(const fs::path& objects, const json& file) {
  std::error_code error;
  // The link itself is examined, not its target, so a symbolic link counts as unavailable. With
  // the error code overload a missing or unreadable path gives false instead of throwing. The
  // content is not hashed here.
  return fs::is_regular_file(fs::symlink_status(objects / (text(file, "sha256") + ".pdf"), error));
}

json edition_object(const sqlite::Connection& db, const fs::path& objects, json edition) {
  const std::vector<std::string> id{text(edition, "id")};
  json files = json::array();
  for (json& file : rows(db, files_sql, id)) {
    file["available"] = available(objects, file);
    files.push_back(std::move(file));
  }
  // Must be computed before the next statement moves the files away. It needs at least one file
  // and a non-null created_by.
  edition["adminImported"] = !files.empty() && edition.contains("created_by") && !edition["created_by"].is_null();
  edition["files"] = std::move(files);
  edition["validations"] = rows(db, validations_sql, id);
  return edition;
}

json document_object(const sqlite::Connection& db, const fs::path& objects, json document) {
  const std::vector<std::string> id{text(document, "id")};
  document["withdrawn"] =
      !rows(db, "SELECT 1 FROM reference_remote_withdrawals WHERE document_id=?1 LIMIT 1", id).empty();
  json editions = json::array();
  for (json& edition : rows(db, editions_sql, id)) editions.push_back(edition_object(db, objects, std::move(edition)));
  document["editions"] = std::move(editions);
  document["categories"] = rows(db,
                                "SELECT c.* FROM reference_categories c JOIN reference_classification x "
                                "ON x.category_id=c.id WHERE x.document_id=?1",
                                id);
  return document;
}

// An absent key yields a shared null that outlives the call, so the returned reference stays
// valid. Iterating over null runs zero times, which lets callers loop over an absent list as if it
// were empty.
const json& member(const json& object, std::string_view key) {
  static const json missing;
  const auto found = object.find(key);
  return found == object.end() ? missing : *found;
}

bool equal_members(const json& a, const json& b, std::initializer_list<std::string_view> keys) {
  return std::all_of(keys.begin(), keys.end(),
                     [&](std::string_view key) { return common::json_equal(member(a, key), member(b, key)); });
}

// A set, so neither the order of the categories nor a repeated one affects the comparison.
std::set<std::string> category_identities(const json& document) {
  std::set<std::string> identities;
  for (const json& category : member(document, "categories")) identities.insert(remote_identity("category", text(category, "id")));
  return identities;
}

// Joins identity, digest, page count and kind into one string, so a difference in any of them
// makes two files distinct.
std::string file_key(const json& file) {
  return remote_identity("file", text(file, "id")) + ':' + text(file, "sha256") + ':' +
         common::write_json(member(file, "pages")) + ':' + text(file, "kind");
}

// The comparison runs one way: everything in the draft's edition must be found in the twin's,
// while extra files or validations in the twin do not break the match.
bool edition_matches(const json& draft, const json& edition, const json& twin) {
  const std::string identity = remote_identity("edition", text(edition, "id"));
  const json* counterpart = nullptr;
  for (const json& candidate : member(twin, "editions"))
    if (remote_identity("edition", text(candidate, "id")) == identity) {
      counterpart = &candidate;
      break;
    }
  if (!counterpart || !equal_members(edition, *counterpart, {"label", "metadata_json", "revision"})) return false;
  std::set<std::string> twin_files;
  for (const json& file : member(*counterpart, "files")) twin_files.insert(file_key(file));
  for (const json& file : member(edition, "files"))
    if (!twin_files.contains(file_key(file))) return false;
  for (const json& validation : member(edition, "validations")) {
    // Only decisions on the current revisions count. With the edition at revision 3 and the
    // document at 5, a validation recorded for 2 and 5 is skipped, while one for 3 and 5 must
    // exist in the twin.
    if (!common::json_equal(member(validation, "edition_revision"), member(edition, "revision")) ||
        !common::json_equal(member(validation, "document_revision"), member(draft, "revision")))
      continue;
    const std::string validation_identity = remote_identity("validation", text(validation, "id"));
    const auto& theirs = member(*counterpart, "validations");
    if (std::none_of(theirs.begin(), theirs.end(), [&](const json& other) {
          return remote_identity("validation", text(other, "id")) == validation_identity &&
                 equal_members(validation, other, {"edition_revision", "document_revision", "decision", "scope"});
        }))
      return false;
  }
  return true;
}

// Turns the refusal exception into a plain false for the view's flags; exceptions of other types
// still pass through.
bool permitted(const std::string& permission) {
  try {
    account::require_editor_permission(permission);
    return true;
  } catch (const domain::AppError&) {
    return false;
  }
}

}  // namespace

bool editorial_matches(const json& draft, const json& twin) {
  if (!equal_members(draft, twin, {"number", "title", "aliases_json", "revision"})) return false;
  // An archived draft does not match, whatever its twin holds.
  if (!common::json_equal(member(draft, "archived"), json(0))) return false;
  if (category_identities(draft) != category_identities(twin)) return false;
  const json& editions = member(draft, "editions");
  // A draft without editions passes, and editions found only in the twin are not looked at.
  return std::all_of(editions.begin(), editions.end(),
                     [&](const json& edition) { return edition_matches(draft, edition, twin); });
}

json library(const sqlite::Connection& db, const fs::path& objects, const domain::User& user,
             std::int64_t now_seconds) {
  std::vector<json> documents;
  for (json& document : rows(db, documents_sql)) documents.push_back(document_object(db, objects, std::move(document)));

  // The map points into the documents vector, so nothing may be added to or erased from that
  // vector until the loop below has finished. Adding keys to a document in place leaves the
  // pointers valid.
  std::unordered_map<std::string, const json*> officials;
  for (const json& document : documents)
    if (text(document, "origin") == "official") officials.emplace(text(document, "id"), &document);
  for (json& document : documents) {
    if (text(document, "origin") == "official") {
      document["publicationState"] = "official";
      continue;
    }
    // An official twin's id is the prefix "official-" followed by the local document's remote
    // identity. If that identity is X, the key looked up is "official-X"; without such a document
    // the state is draft.
    const std::string twin_key = "official-" + remote_identity("document", text(document, "id"));
    const auto twin = officials.find(twin_key);
    if (twin == officials.end()) {
      document["publicationState"] = "draft";
      continue;
    }
    document["publicationState"] = editorial_matches(document, *twin->second) ? "published" : "modified";
    document["officialId"] = twin_key;
  }

  const bool administrator = user.role == domain::Role::admin;
  if (!administrator) {
    const bool installed = !rows(db, "SELECT 1 FROM reference_remote_state WHERE id=1 AND installed_version>0").empty();
    // Runs after the states are set, because erasing moves elements and would leave the map's
    // pointers wrong. Until a catalogue version above 0 is installed, other users still see local
    // documents.
    std::erase_if(documents, [&](const json& document) {
      return member(document, "withdrawn") == true || (installed && text(document, "origin") == "local");
    });
  }

  json view = json::object();
  view["documents"] = std::move(documents);
  view["categories"] = rows(db, "SELECT * FROM reference_categories ORDER BY name");
  // A relation is left out when either of its ends has a deletion entry in the history.
  view["relations"] = rows(db,
                           "SELECT * FROM reference_relations r WHERE NOT EXISTS(SELECT 1 FROM reference_history h "
                           "WHERE h.operation='deleteDocument' AND h.document_id IN(r.source_id,r.target_id)) "
                           "ORDER BY created_at");
  view["history"] = rows(db, history_sql);
  // The queries given to project_rows all select the owning project as _project_id, reached
  // through the sheet, the version's sheet or the artifact. Keep that alias when changing them.
  view["usages"] = project_rows(db,
                                "SELECT r.*,s.title AS sheet_title,s.project_id AS _project_id FROM reference_usages r "
                                "JOIN ite_sheets s ON s.id=r.sheet_id",
                                now_seconds);
  view["ruleUsages"] = rows(db, "SELECT * FROM reference_rule_usages");
  view["versionUsages"] = project_rows(db,
                                       "SELECT r.*,s.project_id AS _project_id FROM reference_version_usages r "
                                       "JOIN ite_versions v ON v.id=r.version_id JOIN ite_sheets s ON s.id=v.sheet_id",
                                       now_seconds);
  view["publishedUsages"] = project_rows(db,
                                         "SELECT r.*,a.project_id AS _project_id FROM reference_published_usages r "
                                         "JOIN document_artifacts a ON a.id=r.artifact_id",
                                         now_seconds);
  view["sheets"] = project_rows(db, "SELECT id,title,project_id AS _project_id FROM ite_sheets ORDER BY title", now_seconds);
  // Both the local role and the permission are required; for other roles the permission check is
  // not even called.
  view["canManage"] = administrator && permitted("references.edit");
  view["canPublish"] = administrator && permitted("references.publish");
  // A database error from the rights check is converted here, so that callers meet AppError and
  // not sqlite::Error.
  try {
    view["canValidate"] = account::can_validate(db, user);
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
  view["validators"] = rows(db, "SELECT user_id FROM reference_validation_permissions");
  view["users"] = rows(db, "SELECT id,first_name,last_name FROM users ORDER BY last_name");
  return view;
}

}  // namespace references::catalog
