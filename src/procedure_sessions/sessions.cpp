/*
 * Turns a start or a save into a checked record, its JSON text and three writes made together: the
 * session row, its event and the queued operation. `start` and `save` settle rights, project and
 * catalogue rules first, then `checked_text` makes the payload and `write_revision` stores it, so
 * the text that was checked is the text kept. Reads go the other way, from stored text through
 * `read_session` to JSON with evaluations computed afresh. The revision read from the row guards
 * `save` against stale callers, and `export_snapshot` pairs that local number with the central
 * one.
 */
#include "procedure_sessions/sessions.hpp"

#include "journal/business_sync.hpp"
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "procedure_cache/errors.hpp"
#include "procedure_cache/hydration.hpp"
#include "procedure_cache/payload_members.hpp"
#include "procedure_cache/store.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"

#include <common/date.hpp>
#include <common/json.hpp>
#include <common/record.hpp>
#include <common/uuid.hpp>
#include <reference_protocol/procedures/criterion.hpp>

#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace procedure_sessions {
namespace {

using domain::AppError;
using nlohmann::json;
using procedure_cache::member;
using procedure_cache::on_database;
using procedure_cache::text_of;

AppError refused(std::string_view message) { return AppError::validation(std::string(message)); }

constexpr std::string_view refresh_catalogue = "Actualiser le catalogue";
// Used when the date reads but falls outside the window; a catalogue with no date text gets the
// shorter message above.
constexpr std::string_view stale_catalogue =
    "Actualiser le catalogue avant d’ouvrir une session : preuve de validité de moins de 24 heures requise.";
constexpr std::string_view forbidden_change = "Modification ou transition de session interdite";

/// Whether the cached catalogue lists `revision_id` as published.
bool published(const json& catalogue, std::string_view revision_id) {
  const json* items = member(catalogue, "items");
  // A catalogue without an item array lists nothing as published, so the caller refuses instead of
  // failing.
  if (items == nullptr || !items->is_array()) return false;
  // Id and state must match within the same item; an entry with the right id in another state does
  // not end the search.
  for (const json& item : *items)
    if (procedure_cache::is_text(member(item, "id"), revision_id) &&
        procedure_cache::is_text(member(item, "state"), "published"))
      return true;
  return false;
}

/// The catalogue's confirmation must lie between 0 and a day before `now`,
/// counted in whole seconds truncated toward zero.
void require_fresh_proof(const json& catalogue, std::int64_t now) {
  const std::string* checked_at = text_of(member(catalogue, "checkedAt"));
  if (checked_at == nullptr) throw refused(refresh_catalogue);
  const auto confirmed = common::parse_rfc3339(*checked_at);
  if (!confirmed) throw refused("Date invalide");
  // In 64 bits, `now` times this factor fits until the year 2262.
  constexpr std::int64_t nanos_per_second = 1'000'000'000;
  // Truncation forgives part of a second at both ends. A confirmation half a second ahead of `now`
  // gives 0 and passes, one second ahead gives -1 and is refused; 86,400.9 seconds old gives
  // 86,400 and passes, 86,401 is refused.
  const std::int64_t age =
      (now * nanos_per_second - (confirmed->seconds.time_since_epoch().count() * nanos_per_second +
                                 static_cast<std::int64_t>(confirmed->nanoseconds))) /
      nanos_per_second;
  if (age < 0 || age > max_proof_age_seconds) throw refused(stale_catalogue);
}

/// The compact text of `session` once it passes the record check, else
/// `refusal`: the text is written first and its size checked as written.
std::string checked_text(const ProcedureSession& session, std::string_view refusal) {
  std::string text;
  try {
    text = common::to_text(session);
  } catch (const std::bad_alloc&) {
    // Running out of memory must not be reported as an invalid session, so it passes through ahead
    // of the general handler.
    throw;
  } catch (const std::exception&) {
    throw refused("Session invalide");
  }
  if (!session.valid_as_written(text.size())) throw refused(refusal);
  return text;
}

// An unreadable text comes back as none rather than as an error, which lets `save` report it after
// the project and revision checks and lets `list` use its own message.
std::optional<ProcedureSession> read_session(std::string_view text) {
  try {
    return common::from_text<ProcedureSession>(text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// "sync" is fixed at "pending" because the revision answered here is queued in the same
// transaction that stores it; `list` reads the real status later.
json answer(std::string_view id, std::int64_t revision, const ProcedureSession& session) {
  return {{"id", id},
          {"revision", revision},
          {"evaluations", evaluations(session)},
          {"session", common::to_value(session)},
          {"sync", "pending"}};
}

/// The row, the event and the outbox operation of one accepted revision of
/// a session that has just passed its check; answers as `answer`. The
/// journal makes its operation's text in the buffer of `payload`.
json write_revision(sqlite::Connection& db, std::string_view project_id, std::string_view id, std::int64_t revision,
                    ProcedureSession session, std::string payload) {
  // Built before the writes because `session` is moved into the journal's payload below and could
  // not be read afterwards.
  json answered = answer(id, revision, session);
  on_database([&] {
    sqlite::Transaction transaction(db);
    // `start` passes 1 and `save` passes the stored revision plus one, so a new row is inserted
    // only for a new session.
    if (revision == 1) {
      db.execute("INSERT INTO procedure_sessions(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4)",
                 id, project_id, payload, session.updated_at);
    } else {
      // The condition names the id alone. The revision compared in `save` is not tested again, so
      // the store must stay held from that read to this write.
      db.execute_cached("UPDATE procedure_sessions SET revision=?2,payload=?3,updated_at=?4 WHERE id=?1", id,
                        revision, payload, session.updated_at);
    }
    // A local revision gets a random event id, while a received one is keyed by its operation id
    // in `materialize`.
    db.execute_cached(
        "INSERT INTO procedure_session_events(id,session_id,revision,payload,created_at) VALUES(?1,?2,?3,?4,?5)",
        database::random_uuid(), id, revision, payload, session.updated_at);
    // Must stay the last use of `session` and `payload`: both are moved away here, and the
    // statements above still bind their text and date.
    journal::enqueue_checked_after(db, project_id, id, sync_protocol::Payload{std::move(session)},
                                   std::move(payload));
    // Leaving by an exception before this point undoes the row, the event and the queued operation
    // together.
    transaction.commit();
  });
  return answered;
}

}  // namespace

// The result is stored as the creator by `start` and compared with it by `save`, so both must
// obtain it here.
std::string actor(const sqlite::Connection& db, std::string_view local_user_id) {
  const auto account =
      on_database([&] { return db.query_optional_text("SELECT account_id FROM cloud_profile_binding WHERE id=1"); });
  return account ? *account : std::string(local_user_id);
}

json evaluations(const ProcedureSession& session) {
  // Starts as an object so that a session without any verdict answers {} and not null.
  json evaluated = json::object();
  for (const auto& section : session.document.sections) {
    for (const auto& block : section.blocks) {
      if (!block.measurement) continue;
      const auto result = session.results.find(block.id);
      // Value and unit are both tested here because the call below dereferences them.
      if (result == session.results.end() || !result->second.value || !result->second.unit) continue;
      const auto verdict =
          reference_protocol::procedures::evaluate(*block.measurement, *result->second.value, *result->second.unit);
      // A block without a verdict is left out, which keeps "could not be evaluated" distinct from
      // "withinBounds" false.
      if (!verdict) continue;
      evaluated[block.id] = {{"withinBounds", *verdict.value},
                             {"unit", *result->second.unit},
                             {"ruleVersion", block.measurement->rule_version}};
    }
  }
  return evaluated;
}

json start(sqlite::Connection& db, const domain::User& user, const Start& start, std::int64_t now) {
  projects::writer(user);
  on_database([&] { projects::active_project(db, start.project_id, now); });
  // One reading of the catalogue serves both tests, so the date that is checked belongs to the
  // very list that is searched.
  const json catalogue = procedure_cache::metadata(db);
  require_fresh_proof(catalogue, now);
  if (!published(catalogue, start.revision_id)) throw refused("Version publiée active requise");

  ProcedureSession session;
  session.document = procedure_cache::hydrated(db, start.revision_id);
  session.state = "draft";
  session.equipment = start.equipment;
  session.location = start.location;
  session.created_at = database::rfc3339_utc_now();
  // Copied rather than read from the clock again, so both dates of a new session are identical.
  session.updated_at = session.created_at;
  session.creator = actor(db, user.id);
  // Every field must be set by now: this text is what gets stored, and a later change to `session`
  // would not reach it.
  std::string payload = checked_text(session, "Contexte de session incomplet");
  const std::string id = common::Uuid::v4().to_string();
  return write_revision(db, start.project_id, id, 1, std::move(session), std::move(payload));
}

json save(sqlite::Connection& db, const domain::User& user, std::string_view id, std::int64_t expected_revision,
          ProcedureSession proposed, std::int64_t now) {
  projects::writer(user);
  struct Stored {
    std::string project_id;
    std::int64_t revision = 0;
    std::optional<ProcedureSession> session;  // none when the payload does not read
  };
  // The payload is read in place, its 850 kB never copied out of SQLite.
  Stored stored = on_database([&] {
    auto statement = db.cached("SELECT project_id,revision,payload FROM procedure_sessions WHERE id=?1");
    statement->bind(1, id);
    // Thrown inside `on_database`, so an unknown id is reported like other database errors and not
    // as a rule's refusal.
    if (!statement->step()) throw sqlite::Error(sqlite::Error::no_row, "no procedure session");
    // The view points into SQLite's own memory and lasts only while the statement stays on this
    // row, so the record is parsed before the lambda returns.
    return Stored{statement->column_text(0), statement->column_int(1), read_session(statement->column_view(2))};
  });
  on_database([&] { projects::active_project(db, stored.project_id, now); });
  // With revision 4 stored, a caller that read 3 is refused and one that read 4 writes 5. This
  // precedes the readability test, so a stale caller is told to reload.
  if (expected_revision != stored.revision) throw refused("Conflit de session : recharger avant de poursuivre");
  if (!stored.session) throw refused("Session illisible");

  // These are the only target states, even if `follows` would accept another; `follows` then
  // judges the proposal against the stored record.
  const bool allowed_state =
      proposed.state == "draft" || proposed.state == "submitted" || proposed.state == "closed";
  if (proposed.creator != actor(db, user.id) || !allowed_state || !proposed.follows(*stored.session))
    throw refused(forbidden_change);
  // Publication matters only when submitting. Draft and closed records are saved without
  // consulting the catalogue, and its age is not tested here.
  if (proposed.state == "submitted" && !published(procedure_cache::metadata(db), proposed.document.revision_id))
    throw refused("Version retirée ou remplacée : revue requise");

  stored.session.reset();  // its memory serves the writes below

  // Stamped before the text is made, so the payload, the row and the event carry the same date,
  // whatever the caller sent.
  proposed.updated_at = database::rfc3339_utc_now();
  std::string payload = checked_text(proposed, "Contrôles, mesures ou justificatifs incomplets ou invalides");
  const std::int64_t revision = expected_revision + 1;
  return write_revision(db, stored.project_id, id, revision, std::move(proposed), std::move(payload));
}

json list(const sqlite::Connection& db, std::string_view project_id, std::int64_t now) {
  if (!on_database([&] { return project_access::allowed(db, project_id, now); })) throw project_access::denied();
  // LIMIT -1 removes no row in SQLite, but it keeps the subquery from being merged into the outer
  // query, which would undo the narrow sort. The status comes from the highest sequence: with
  // operations 7 and 9 queued, that of 9 is shown.
  return on_database([&] {
    // The sort holds the row ids alone: `k`, the outer loop of the CROSS
    // JOIN, yields them newest update first, and each row is then read by
    // its id, so no payload goes through the sorter.
    auto statement = db.prepare(
        "SELECT s.id,s.revision,s.payload,s.updated_at,"
        "(SELECT o.status FROM sync_outbox o WHERE o.entity_id=s.id ORDER BY o.sequence DESC LIMIT 1) "
        "FROM (SELECT rowid AS rid FROM procedure_sessions WHERE project_id=?1 ORDER BY updated_at DESC LIMIT -1) k "
        "CROSS JOIN procedure_sessions s ON s.rowid=k.rid");
    statement.bind(1, project_id);
    json rows = json::array();
    while (statement.step()) {
      const auto session = read_session(statement.column_text(2));
      // One unreadable payload refuses the whole list, so no session is silently missing from it.
      if (!session) throw refused("Dossier local illisible");
      const auto status = statement.column_optional_text(4);
      // A json object keeps its members in name order: evaluations, id,
      // revision, session, sync, updatedAt.
      rows.push_back({{"evaluations", evaluations(*session)},
                      {"id", statement.column_text(0)},
                      {"revision", statement.column_int(1)},
                      {"session", common::to_value(*session)},
                      {"sync", status ? json(*status) : json(nullptr)},
                      {"updatedAt", statement.column_text(3)}});
    }
    return rows;
  });
}

Snapshot export_snapshot(const sqlite::Connection& db, std::string_view id, std::int64_t expected_revision,
                         std::int64_t now) {
  return on_database([&] {
    Snapshot snapshot;
    std::int64_t revision = 0;
    {
      // The inner block ends this statement before the other queries run; only the copied project
      // and revision outlive it.
      auto statement = db.prepare("SELECT project_id,revision FROM procedure_sessions WHERE id=?1");
      statement.bind(1, id);
      if (!statement.step()) throw sqlite::Error(sqlite::Error::no_row, "no procedure session");
      snapshot.project_id = statement.column_text(0);
      revision = statement.column_int(1);
    }
    if (!project_access::allowed(db, snapshot.project_id, now)) throw project_access::denied();
    // Any status other than these two blocks the export, while a session with no queued operation
    // counts as settled.
    const bool unsettled =
        db.query_int("SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind='procedure_session' AND "
                     "status NOT IN('accepted','superseded'))",
                     id) != 0;
    if (revision != expected_revision || unsettled)
      throw refused("Synchronisez puis rouvrez le dossier avant son export.");
    // The CASE gives null for a revision that is not a JSON integer, so a text such as "7" is
    // refused below just like a missing base.
    const auto base = db.query_optional_text(
        "SELECT CASE json_type(state_json,'$.revision') WHEN 'integer' THEN json_extract(state_json,'$.revision') "
        "END FROM sync_bases WHERE kind='procedure_session' AND entity_id=?1",
        id);
    if (!base) throw refused("Synchronisez le dossier avant son export.");
    // This is the central number, which can differ from `expected_revision`: a session first
    // received at central revision 7 has local revision 1.
    snapshot.base_revision = std::stoll(*base);
    const auto organization = db.query_optional_text("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
    // Unlike `actor`, which falls back to the local user, an export cannot go on without the
    // binding's organisation.
    if (!organization) throw sqlite::Error(sqlite::Error::no_row, "no central binding");
    snapshot.organization_id = *organization;
    return snapshot;
  });
}

std::string export_request(std::string_view session_id, const Snapshot& snapshot) {
  // The service is asked for the central base revision under this name, not for the local one the
  // caller passed to `export_snapshot`.
  return common::write_json({{"expectedRevision", snapshot.base_revision},
                             {"organizationId", snapshot.organization_id},
                             {"projectId", snapshot.project_id},
                             {"sessionId", session_id}});
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  // Events go first because they are found through their sessions; with the sessions already
  // deleted, the subquery would match nothing and the events would stay.
  db.execute("DELETE FROM procedure_session_events WHERE "
             "session_id IN(SELECT id FROM procedure_sessions WHERE project_id=?1)",
             project_id);
  db.execute("DELETE FROM procedure_sessions WHERE project_id=?1", project_id);
}

}  // namespace procedure_sessions
