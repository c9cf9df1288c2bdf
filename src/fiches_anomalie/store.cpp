// The anomaly sheet table and the common write: loading, decoding,
// numbering, the checks around the change rule, the row, its outbox
// operation and audit event; the save of one sheet and of the mail
// settings; the project details and company the sheet commands read; the
// counts of the project list.
#include "fiches_anomalie/fiches_anomalie.hpp"

#include "doors/actor.hpp"
#include "journal/business_sync.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "projects/projects.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"

#include <common/json.hpp>
#include <common/text.hpp>
#include <common/uuid.hpp>

#include <limits>
#include <new>

namespace fiches_anomalie {
namespace {

using domain::AppError;

// The series of a stored row, computed from its payload.
#define STORED_SERIES "(CASE WHEN json_extract(payload,'$.origin')='Contrôles' THEN 'controles' ELSE 'vt' END)"

// Turns the code given by `change_allowed` into the error shown to the user. Three codes have a
// fixed text, and the manager rule is the one answered as forbidden rather than validation. Any
// other code falls through to "FA incomplète", completed by the sheet's own issue or, when it
// reports none, by "vérifiez les champs".
AppError refusal_error(std::string_view code, const FicheAnomalie& proposed) {
  if (code == "fa_closed")
    return AppError::validation("FA clôturée ou annulée : elle est définitive et ne se modifie plus.");
  if (code == "fa_sent_frozen")
    return AppError::validation(
        "FA déjà envoyée à la MOE : son contenu est figé. Seuls le retour de la MOE et la clôture évoluent.");
  if (code == "fa_manager_required")
    return AppError::forbidden("Les fiches d’anomalie sont créées et envoyées par le responsable VT du chantier.");
  const auto issue = proposed.issue();
  return AppError::validation("FA incomplète : " + std::string(issue.value_or("vérifiez les champs")) + ".");
}

// Keeps a number unique within one project and one series, so VT n°3 and contrôles n°3 may stand
// side by side. The sheet's own id is left out of the search, otherwise saving it again under its
// number would be refused. The status is not looked at: a cancelled sheet still holds its number.
void number_free(const sqlite::Connection& db, std::string_view project_id, std::string_view sheet_id,
                 const FicheAnomalie& proposed) {
  const std::int64_t taken = db.query_int(
      "SELECT EXISTS(SELECT 1 FROM fiches_anomalie WHERE project_id=?1 AND id<>?2 AND number=?3 AND " STORED_SERIES
      "=?4)",
      project_id, sheet_id, static_cast<std::int64_t>(proposed.number), proposed.series());
  if (taken == 0) return;
  const std::string_view label = proposed.series() == "controles" ? "contrôles" : "VT";
  throw AppError::validation("Le numéro FA " + std::string(label) + " n°" + std::to_string(proposed.number) +
                             " est déjà utilisé sur ce chantier.");
}

// Serialises the sheet for the payload column. `bad_alloc` is itself a `std::exception`, so it has
// to be caught first; otherwise a memory shortage would be reported as an invalid sheet.
std::string payload_text(const FicheAnomalie& sheet) {
  try {
    return common::to_text(sheet);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw AppError::validation("FA invalide.");
  }
}

}  // namespace

const common::Record<View>& View::record() {
  static const common::Record<View> record{"View", {
      common::required("id", &View::id),
      common::required("revision", &View::revision),
      common::required("fa", &View::fa),
      common::optional("sync", &View::sync),
  }};
  return record;
}

// Both figures come from one pass over the project's rows. The CASE gives a null status to a
// payload that is no JSON: `IN` then yields null, which `sum` skips, while `IS NOT 'annulee'`
// yields 1. One sent, one cancelled and one unreadable sheet thus count as 1 open and 2 in total.
// `coalesce` turns the null sum of an empty project into 0.
Counts counts(const sqlite::Connection& db, std::string_view project_id) {
  sqlite::Statement row = db.prepare(
      "SELECT coalesce(sum(s IN('a_envoyer','envoyee','ar_moe')),0),coalesce(sum(s IS NOT 'annulee'),0) FROM "
      "(SELECT CASE WHEN json_valid(payload) THEN json_extract(payload,'$.status') END AS s FROM fiches_anomalie "
      "WHERE project_id=?1)");
  row.bind(1, project_id);
  row.step();
  return {row.column_int(0), row.column_int(1)};
}

void count_listed(const sqlite::Connection& db, projects::Project& project) {
  const Counts sheets = counts(db, project.id);
  project.fa_open = sheets.open;
  project.fa_total = sheets.total;
}

FicheAnomalie decode(std::string_view payload) {
  try {
    return common::from_text<FicheAnomalie>(payload);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw AppError::validation("FA locale illisible.");
  }
}

// Reads the row, then checks access to the project the row itself names, since the caller gives
// just a sheet id. The payload is decoded after that check, so a user without access gets the
// access error even when the payload is unreadable.
Stored load(const sqlite::Connection& db, std::string_view id, std::int64_t now) {
  sqlite::Statement row = db.prepare("SELECT project_id,revision,payload FROM fiches_anomalie WHERE id=?1");
  row.bind(1, id);
  if (!row.step()) throw AppError::validation("FA introuvable.");
  Stored stored{row.strict_text(0), row.strict_int(1), {}};
  project_access::require(db, stored.project_id, now);
  stored.fa = decode(row.column_view(2));
  return stored;
}

std::string actor(const sqlite::Connection& db, const domain::User& user) { return doors::actor(db, user); }

// One past the highest number of the series, so gaps are not filled: 1, 2 and 5 give 6. Cancelled
// sheets count too, and a series without sheets starts at 1. The number is not reserved; the
// caller has to write the row in the same transaction.
std::uint32_t next_number(const sqlite::Connection& db, std::string_view project_id, std::string_view series) {
  const std::int64_t highest = db.query_int(
      "SELECT coalesce(max(number),0) FROM fiches_anomalie WHERE project_id=?1 AND " STORED_SERIES "=?2", project_id,
      series);
  return static_cast<std::uint32_t>(highest) + 1U;
}

std::vector<FicheAnomalie> series_sheets(const sqlite::Connection& db, std::string_view project_id,
                                         std::string_view series) {
  // A payload that is no JSON is read too, and fails `decode`.
  sqlite::Statement rows = db.prepare(
      "SELECT payload FROM fiches_anomalie WHERE project_id=?1 AND (NOT json_valid(payload) OR "
      "(coalesce(json_extract(payload,'$.status'),'')<>'annulee' AND " STORED_SERIES "=?2)) ORDER BY number");
  rows.bind_all(project_id, series);
  std::vector<FicheAnomalie> sheets;
  while (rows.step()) sheets.push_back(decode(rows.column_view(0)));
  return sheets;
}

// Picks the cheaper way to answer about `questions` lookups. With more rows than questions, say
// 500 rows for 3 questions, a prepared statement is run for each question; with 20 rows for 50
// questions, the numbers are read once into a set. The count covers both series, so it is an upper
// bound for the set's size.
TakenNumbers::TakenNumbers(const sqlite::Connection& db, std::string_view project_id, std::string_view series,
                           std::size_t questions)
    : project_id_(project_id), series_(series) {
  const auto held = static_cast<std::size_t>(
      db.query_int("SELECT count(*) FROM fiches_anomalie WHERE project_id=?1", project_id));
  if (held > questions) {
    statement_.emplace(db.prepare("SELECT EXISTS(SELECT 1 FROM fiches_anomalie WHERE project_id=?1 AND number=?2 AND "
                                  STORED_SERIES "=?3)"));
    return;
  }
  sqlite::Statement rows =
      db.prepare("SELECT number FROM fiches_anomalie WHERE project_id=?1 AND typeof(number)='integer' AND "
                 STORED_SERIES "=?2");
  rows.bind_all(project_id, series);
  read_.reserve(held);
  while (rows.step()) {
    const std::int64_t number = rows.column_int(0);
    // A stored value outside the 32-bit range can't equal a number that will be asked about;
    // casting it unchecked would wrap it onto another number and mark that one as taken.
    if (number >= 0 && number <= std::numeric_limits<std::uint32_t>::max())
      read_.insert(static_cast<std::uint32_t>(number));
  }
}

bool TakenNumbers::operator()(std::uint32_t number) {
  if (!statement_) return read_.contains(number);
  // The statement is kept between questions, so it must be reset before its parameters are bound
  // again.
  statement_->reset();
  statement_->bind_all(project_id_, static_cast<std::int64_t>(number), series_);
  // `SELECT EXISTS` yields one row whatever the answer, so a missing row is an error and not a
  // "free".
  if (!statement_->step()) throw sqlite::Error(sqlite::Error::no_row, "query returned no row");
  return statement_->column_int(0) != 0;
}

// Tells the set about a number given out since it was read. With the statement there is nothing to
// note: it queries the table, and sees the number once the sheet's row is written.
void TakenNumbers::add(std::uint32_t number) {
  if (!statement_) read_.insert(number);
}

// The outbox may hold several operations for one sheet; the highest sequence is the latest and
// gives the status. Empty when the outbox has no operation for it.
std::optional<std::string> sync_status(const sqlite::Connection& db, std::string_view sheet_id) {
  return db.query_optional_text(
      "SELECT status FROM sync_outbox WHERE kind='fiche_anomalie' AND entity_id=?1 ORDER BY sequence DESC LIMIT 1",
      sheet_id);
}

// The subquery applies the rule of `sync_status` to each row, which spares a query per sheet. The
// id settles the order when both series use the same number. A single unreadable payload makes the
// whole list fail, through `decode`.
std::vector<View> project_sheets(const sqlite::Connection& db, std::string_view project_id) {
  std::vector<View> sheets;
  sqlite::Statement rows = db.prepare(
      "SELECT f.id,f.revision,f.payload,(SELECT o.status FROM sync_outbox o WHERE o.kind='fiche_anomalie' AND "
      "o.entity_id=f.id ORDER BY o.sequence DESC LIMIT 1) FROM fiches_anomalie f WHERE f.project_id=?1 "
      "ORDER BY f.number DESC,f.id");
  rows.bind(1, project_id);
  while (rows.step())
    sheets.push_back({rows.column_text(0), rows.column_int(1), decode(rows.column_view(2)), rows.column_optional_text(3)});
  return sheets;
}

View view(const sqlite::Connection& db, std::string_view sheet_id, std::int64_t revision, const FicheAnomalie& fa) {
  return {std::string(sheet_id), revision, fa, sync_status(db, sheet_id)};
}

// The write shared by creation and change; a null `stored` means creation. It opens no transaction
// and does not compare revisions: `save` does both before calling it. The checks all come before
// the first write, and the row, its outbox operation and its audit event must be committed
// together.
View commit(sqlite::Connection& db, const Writer& writer, std::string_view project_id, std::string_view sheet_id,
            std::int64_t expected_revision, const FicheAnomalie* stored, const FicheAnomalie& proposed) {
  projects::writer(writer.user);
  projects::active_project(db, project_id, writer.now);
  const project_access::Standing standing =
      project_access::authority(db, project_id, writer.administrator, writer.now);
  const std::string acting = actor(db, writer.user);
  // The last argument is true for any standing but agent; `change_allowed` decides with it, the
  // stored sheet and the acting account, and returns a code when it refuses.
  if (const auto refused = proposed.change_allowed(stored, acting, standing != project_access::agent))
    throw refusal_error(*refused, proposed);
  number_free(db, project_id, sheet_id, proposed);
  // `expected_revision` counts for a stored sheet alone: 4 becomes 5. A new sheet gets 1 whatever
  // was passed.
  const std::int64_t revision = stored != nullptr ? expected_revision + 1 : 1;
  const std::string payload = payload_text(proposed);
  const std::string updated_at = database::rfc3339_utc_now();
  const auto number = static_cast<std::int64_t>(proposed.number);
  if (stored != nullptr) {
    db.execute("UPDATE fiches_anomalie SET number=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", number,
               revision, payload, updated_at, sheet_id);
  } else {
    db.execute(
        "INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5,?6)",
        sheet_id, project_id, number, revision, payload, updated_at);
  }
  journal::saved_record(db, project_id, sheet_id, sync_protocol::Payload(proposed));
  database::audit(db, writer.user.id, "fiche_anomalie.save", "fiche_anomalie", std::string(sheet_id));
  // Built after the journal call, so that the sync status read here takes in the operation just
  // queued.
  return view(db, sheet_id, revision, proposed);
}

// Text that is no JSON, or JSON that is no object such as `[1]`, gives an empty object, so callers
// can set members on the result directly. A missing project row is an error instead.
nlohmann::json details(const sqlite::Connection& db, std::string_view project_id) {
  sqlite::Statement row = db.prepare("SELECT details_json FROM projects WHERE id=?1");
  row.bind(1, project_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "project row missing");
  try {
    nlohmann::json read = common::parse_json(row.column_view(0), common::Duplicates::keep_last);
    if (read.is_object()) return read;
  } catch (const common::ReadError&) {
    // Not JSON: the details start again from an empty object.
  }
  return nlohmann::json::object();
}

// Falls back to "entreprise" when the project has no matching company and when the name is nothing
// but white space. `trimmed` points into `name`, hence the copy on return.
std::string company(const sqlite::Connection& db, std::string_view project_id) {
  const auto name = db.query_optional_text(
      "SELECT c.name FROM projects p JOIN companies c ON c.id=p.company_id WHERE p.id=?1", project_id);
  const std::string_view trimmed = name ? common::trim_unicode_whitespace(*name) : std::string_view();
  return trimmed.empty() ? "entreprise" : std::string(trimmed);
}

#undef STORED_SERIES

std::string project_number(const sqlite::Connection& db, std::string_view project_id) {
  const std::optional<std::string> number = db.query_optional_text("SELECT number FROM projects WHERE id=?1", project_id);
  if (!number) throw sqlite::Error(sqlite::Error::no_row, "project row missing");
  return *number;
}

ProjectNames project_names(const sqlite::Connection& db, std::string_view project_id) {
  sqlite::Statement row = db.prepare("SELECT name, number FROM projects WHERE id=?1");
  row.bind_all(project_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "project row missing");
  return {row.column_text(0), row.column_text(1)};
}

// Reading the stored sheet, choosing the number and writing share one transaction, so the revision
// compared and the number chosen still hold when the row is written.
View save(sqlite::Connection& db, const Writer& writer, std::string_view project_id,
          const std::optional<std::string>& id, std::int64_t expected_revision, FicheAnomalie fa) {
  sqlite::Transaction transaction(db);
  View saved;
  if (!id) {
    // Number 0 asks for the next free one of the series; any other number is kept and left to
    // `number_free` in `commit`. The author and creation date are set here, over whatever the
    // caller sent.
    if (fa.number == 0) fa.number = next_number(db, project_id, fa.series());
    fa.created_by = actor(db, writer.user);
    fa.created_at = database::rfc3339_utc_now();
    saved = commit(db, writer, project_id, common::Uuid::v4().to_string(), 0, nullptr, fa);
  } else {
    const Stored stored = load(db, *id, writer.now);
    if (stored.project_id != project_id) throw AppError::validation("FA d’un autre chantier.");
    // The caller must have started from the revision now stored: holding 3 when the row is at 4 is
    // refused, as the save would overwrite the other change.
    if (expected_revision != stored.revision)
      throw AppError::validation("La FA a été modifiée ailleurs : rechargez-la avant de continuer.");
    saved = commit(db, writer, project_id, *id, expected_revision, &stored.fa, fa);
  }
  transaction.commit();
  return saved;
}

// Reads the project's details, replaces the two mail members and writes the whole object back, so
// the other members survive. `addresses` is stored as given, while the order number goes through
// `order_number`. The project is queued in the same transaction as its new details.
void save_settings(sqlite::Connection& db, std::string_view project_id, bool administrator, std::int64_t now,
                   std::string_view addresses, std::string_view typed_order_number) {
  sqlite::Transaction transaction(db);
  project_access::require_manager(db, project_id, administrator, now);
  nlohmann::json project_details = details(db, project_id);
  project_details["faRecipients"] = addresses;
  project_details["faOrderNumber"] = order_number(typed_order_number);
  projects::put_details(db, project_id, common::write_json(project_details), database::rfc3339_utc_now());
  journal::enqueue_project(db, project_id);
  transaction.commit();
}

// Opens no transaction and touches this table alone; the caller groups it with the rest of the
// deletion.
void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM fiches_anomalie WHERE project_id=?1", project_id);
}

}  // namespace fiches_anomalie
