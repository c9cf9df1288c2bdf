// The change actions that cite editions (usages of ITE sheets, sources of
// calculation rules), record decisions and grant the validation permission.
#include "references/change_actions.hpp"

#include "account/guard.hpp"
#include "common/json.hpp"
#include "domain/app_error.hpp"
#include "ns1/uid.hpp"
#include "references/catalog_fields.hpp"
#include "references/catalog_rows.hpp"
#include "references/object_store.hpp"
#include "references/usage_rules.hpp"

#include <algorithm>
#include <array>

namespace references::catalog {

using domain::AppError;
using nlohmann::json;

namespace {

// Writes citations of editions, decisions on them and the permission to decide. The two declaring
// actions store a snapshot of the edition in the new row and hand the same text to run.after, so
// the citation keeps the edition as it was when cited. The edition also leads to the document set
// in run.document_id. Actions on a sheet first require access to it and call run.sheet_cited once
// the row is written or deleted.
std::string document_of_edition(const ChangeRun& run, std::string_view edition_id) {
  return text(one(run.db, "reference_editions", edition_id), "document_id");
}

}  // namespace

void declare_usage(ChangeRun& run) {
  const json& data = run.data();
  const std::string edition_id = required(data, "editionId");
  const std::string sheet_id = required(data, "sheetId");
  // Access is settled before the edition is read, so a refused user changes nothing.
  require_sheet_access(run.db, sheet_id, run.now_seconds);
  json picture = snapshot(run.db, edition_id);
  if (picture["files"].empty()) throw AppError::validation("Importez le PDF avant de déclarer son utilisation.");
  // Run for the check alone, as the result is dropped. It has to precede the building of usage,
  // which moves picture away. One file that fails by throwing stops the whole declaration.
  for (const json& file : picture["files"]) verified_path(run.db, run.objects, text(file, "id"));
  const json usage = {{"paragraph", text(data, "paragraph")},
                      {"purpose", required(data, "purpose")},
                      {"reference", std::move(picture)}};
  // One text serves both the row and run.after; it is moved only after the insert has used it.
  std::string written = common::write_json(usage);
  run.db.execute_cached(
      "INSERT INTO reference_usages (id,edition_id,sheet_id,paragraph,purpose,snapshot_json,created_by,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
      run.id, edition_id, sheet_id, text(data, "paragraph"), text(data, "purpose"), written, run.user.id, now());
  // Called after the insert on the same connection, so it can see the new usage.
  run.sheet_cited(run.db, sheet_id);
  run.document_id = document_of_edition(run, edition_id);
  run.after = std::move(written);
}

// The copies frozen into ITE versions and published documents stay.
void remove_usage(ChangeRun& run) {
  // The row is loaded first because the sheet, the edition and the old state are all needed once
  // it is gone.
  const json before = one(run.db, "reference_usages", run.id);
  const std::string sheet_id = text(before, "sheet_id");
  require_sheet_access(run.db, sheet_id, run.now_seconds);
  run.db.execute_cached("DELETE FROM reference_usages WHERE id=?1", run.id);
  run.sheet_cited(run.db, sheet_id);
  run.document_id = document_of_edition(run, text(before, "edition_id"));
  run.before = common::write_json(before);
}

void declare_rule_usage(ChangeRun& run) {
  const json& data = run.data();
  const std::string edition_id = required(data, "editionId");
  const std::string rule_key = required(data, "ruleKey");
  const std::string engine_version = required(data, "engineVersion");
  // Unlike a sheet usage, a rule usage is accepted for an edition without files.
  std::string picture = common::write_json(snapshot(run.db, edition_id));
  run.db.execute_cached(
      "INSERT INTO reference_rule_usages (id,edition_id,rule_key,engine_version,paragraph,snapshot_json,created_by,"
      "created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
      run.id, edition_id, rule_key, engine_version, text(data, "paragraph"), picture, run.user.id, now());
  run.document_id = document_of_edition(run, edition_id);
  run.after = std::move(picture);
}

// A decision keeps the pair of revisions it was taken on.
void validate_edition(ChangeRun& run) {
  // Here run.id names the edition being judged, and the change must carry a revision, which the
  // insert below dereferences.
  const json before = read_checked(run, "reference_editions");
  run.before = common::write_json(before);
  const std::string document_id = text(before, "document_id");
  run.document_id = document_id;
  const json document = one(run.db, "reference_documents", document_id);
  const json& data = run.data();
  // The caller states which document revision was examined. If it sends 4 and the row now holds 5,
  // the decision is refused; a missing or non-integer value such as "5" or 5.0 is refused too.
  const auto document_revision = data.is_object() ? data.find("documentRevision") : data.end();
  if (document_revision == data.end() || !document_revision->is_number_integer() ||
      *document_revision != document["revision"])
    throw AppError::validation("La notice a changé avant validation.");
  const std::string decision = required(data, "decision");
  const std::string scope = required(data, "scope");
  static constexpr std::array<std::string_view, 3> decisions = {"approved", "rejected", "pending_review"};
  if (std::ranges::find(decisions, decision) == decisions.end()) throw AppError::validation("Décision invalide.");
  // Each decision gets an identifier of its own, so a later one on the same edition adds a row and
  // leaves the earlier one in place.
  run.db.execute_cached(
      "INSERT INTO reference_validations (id,edition_id,edition_revision,document_revision,decision,scope,actor_id,"
      "created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
      ns1::uid(), run.id, *run.change.revision, document["revision"].get<std::int64_t>(), decision, scope, run.user.id,
      now());
}

void grant_validation(ChangeRun& run) {
  // With accounts enabled, both granting and withdrawing are refused here, before the payload is
  // read.
  if (account::enabled())
    throw AppError::forbidden("Attribuez les habilitations depuis la gestion centrale des administrateurs.");
  const std::string user_id = required(run.data(), "userId");
  const auto enabled = run.data().find("enabled");
  // Only a JSON true grants. False, 1, "true" or a missing member all withdraw the permission. A
  // repeated grant that collides on a unique key replaces the old row, with the new granter and
  // time.
  if (enabled != run.data().end() && enabled->is_boolean() && enabled->get<bool>())
    run.db.execute_cached(
        "INSERT OR REPLACE INTO reference_validation_permissions (user_id,granted_by,granted_at) VALUES(?1,?2,?3)",
        user_id, run.user.id, now());
  else
    run.db.execute_cached("DELETE FROM reference_validation_permissions WHERE user_id=?1", user_id);
}

}  // namespace references::catalog
