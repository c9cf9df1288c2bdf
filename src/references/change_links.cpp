// The change actions on relations between documents, the category tree and
// the classification of documents.
#include "references/change_actions.hpp"

#include "common/json.hpp"
#include "domain/app_error.hpp"
#include "references/catalog_fields.hpp"
#include "references/catalog_rows.hpp"
#include "references/usage_rules.hpp"

#include <algorithm>
#include <array>

namespace references::catalog {

using domain::AppError;
using nlohmann::json;

namespace {

// Checks and writes the links around documents: relations from one to another, parents in the
// category tree, and the categories a document carries. An action takes its input from the run,
// refuses bad values with a Validation and writes rows under run.id. Where a row already exists,
// its old state goes to run.before ahead of the write. Replacing or repealing relations and the
// category tree must stay free of loops, so both are walked by recursive queries before an insert
// or update.
constexpr std::array<std::string_view, 5> relation_kinds = {"associated", "completes", "amends", "replaces",
                                                            "repeals"};
constexpr std::array<std::string_view, 4> category_kinds = {"domain", "family", "subfamily", "tag"};

bool among(const auto& names, std::string_view name) { return std::ranges::find(names, name) != names.end(); }

// `sought` is reached from `start` along replacing and repealing relations.
bool replacement_reach(const sqlite::Connection& db, const std::string& start, const std::string& sought) {
  // UNION drops rows already reached, so the walk ends even if the stored relations loop. The
  // start itself counts as reached.
  return db.query_int_cached(
             "WITH RECURSIVE reached(id) AS (SELECT ?1 UNION SELECT r.target_id FROM reference_relations r "
             "JOIN reached ON r.source_id=reached.id WHERE r.kind IN ('replaces','repeals')) "
             "SELECT EXISTS(SELECT 1 FROM reached WHERE id=?2)",
             start, sought) != 0;
}

// `sought` is the category `start` or one of its ancestors.
bool category_ancestry(const sqlite::Connection& db, const std::string& start, const std::string& sought) {
  // Climbs through parent_id until a category has no parent. A start without a row yields nothing,
  // so the answer is then false.
  return db.query_int_cached(
             "WITH RECURSIVE reached(id,parent_id) AS (SELECT id,parent_id FROM reference_categories WHERE id=?1 "
             "UNION SELECT c.id,c.parent_id FROM reference_categories c JOIN reached ON c.id=reached.parent_id) "
             "SELECT EXISTS(SELECT 1 FROM reached WHERE id=?2)",
             start, sought) != 0;
}

}  // namespace

void add_relation(ChangeRun& run) {
  const json& data = run.data();
  const std::string source = required(data, "sourceId");
  const std::string target = required(data, "targetId");
  const std::string kind = required(data, "kind");
  if (source == target) throw AppError::validation("Un document ne peut pas être associé à lui-même.");
  if (!among(relation_kinds, kind)) throw AppError::validation("Relation inconnue.");
  const std::string provenance = required(data, "provenance");
  const std::string qualification = required(data, "qualification");
  // An edition narrows its own end of the relation: the first must belong to the source, the
  // second to the target.
  const std::optional<std::string> source_edition = given_text(data, "editionId");
  if (source_edition) require_edition_of(run.db, *source_edition, source, "La portée ne correspond pas au document.");
  const std::optional<std::string> target_edition = given_text(data, "targetEditionId");
  if (target_edition) require_edition_of(run.db, *target_edition, target, "La portée ne correspond pas au document.");
  // Searches from the target back to the source. With A replaces B stored, adding B repeals A
  // starts at A, reaches B and is refused, because both kinds count as one chain. Other kinds may
  // loop.
  if ((kind == "replaces" || kind == "repeals") && replacement_reach(run.db, target, source))
    throw AppError::validation("Cycle de remplacement ou d’abrogation refusé.");
  run.db.execute_cached(
      "INSERT INTO reference_relations (id,source_id,target_id,edition_id,target_edition_id,kind,provenance,"
      "qualification,paragraph,created_by,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
      run.id, source, target, source_edition, target_edition, kind, provenance, qualification,
      text(data, "paragraph"), run.user.id, now());
  run.document_id = source;
}

void unlink_relation(ChangeRun& run) {
  // Read ahead of the delete, since the source document and the old state come from this row.
  const json before = one(run.db, "reference_relations", run.id);
  run.document_id = text(before, "source_id");
  run.before = common::write_json(before);
  run.db.execute_cached("DELETE FROM reference_relations WHERE id=?1", run.id);
}

void change_category(ChangeRun& run) {
  const std::string name = required(run.data(), "name");
  const std::string kind = required(run.data(), "kind");
  if (!among(category_kinds, kind)) throw AppError::validation("Type de classement invalide.");
  const std::optional<std::string> parent = given_text(run.data(), "parentId");
  // Moving X under Y is refused when X is Y or sits above it. With X over M over Y, the climb from
  // Y meets M, then X. The direct comparison also covers a parent equal to an id that has no row
  // yet.
  if (parent && (*parent == run.id || category_ancestry(run.db, *parent, run.id)))
    throw AppError::validation("Le classement ne peut pas former de cycle.");
  // A change without an id creates the category; run.id still supplies its key.
  if (!run.change.id) {
    run.db.execute_cached("INSERT INTO reference_categories (id,parent_id,name,kind) VALUES(?1,?2,?3,?4)", run.id, parent,
                   name, kind);
    return;
  }
  run.before = read_checked_written(run, "reference_categories").text();
  run.db.execute_cached("UPDATE reference_categories SET name=?2,kind=?3,parent_id=?4,revision=revision+1 WHERE id=?1",
                 run.id, name, kind, parent);
}

void delete_category(ChangeRun& run) {
  run.before = read_checked_written(run, "reference_categories").text();
  run.db.execute_cached("DELETE FROM reference_categories WHERE id=?1", run.id);
}

void classify_document(ChangeRun& run) {
  WrittenRow before = read_checked_written(run, "reference_documents");
  // The old categories are added to the document's row before the delete below, so run.before
  // shows both.
  before.set("categories",
             written_rows(run.db, "SELECT category_id FROM reference_classification WHERE document_id=?1", {run.id}));
  run.before = before.text();
  const auto categories = run.data().is_object() ? run.data().find("categories") : run.data().end();
  // The list replaces the whole set: an empty array clears it, while a missing one is refused
  // before anything is deleted.
  if (categories == run.data().end() || !categories->is_array()) throw AppError::validation("Classements invalides.");
  run.db.execute_cached("DELETE FROM reference_classification WHERE document_id=?1", run.id);
  for (const json& category : *categories) {
    // This refusal comes after the delete, so keeping the old set relies on the caller rolling
    // back.
    if (!category.is_string()) throw AppError::validation("Catégorie invalide.");
    run.db.execute_cached("INSERT INTO reference_classification (document_id,category_id) VALUES(?1,?2)", run.id,
                          category.get_ref<const std::string&>());
  }
  // Classification counts as a change of the document: a decision prepared on revision 4 is
  // refused by validate_edition once this makes it 5.
  run.db.execute_cached("UPDATE reference_documents SET revision=revision+1,updated_by=?2,updated_at=?3 WHERE id=?1", run.id,
                 run.user.id, now());
  run.document_id = run.id;
}

}  // namespace references::catalog
