// The planning store: the events of a project with their outbox state and
// each user's last look. planning_save's work lands in one transaction: a
// refusal at any step leaves no trace.
#include "planning/planning.hpp"

#include "journal/business_sync.hpp"
#include "database/audit.hpp"
#include "database/schema.hpp"
#include "database/stamps.hpp"

#include "common/json_codec.hpp"

#include <map>
#include <utility>

namespace planning {
namespace {

using domain::AppError;

// The answer to a refusal code of the record's change rule.
AppError refused(std::string_view code, const PlanningEvent& event) {
  // This answer alone carries a detail, taken from the event's own issue().
  if (code == "planning_invalid")
    return invalid("Événement incomplet : " + std::string(event.issue().value_or("")) + ".");
  if (code == "planning_manager_required")
    return AppError::forbidden("Le planning est tenu par le responsable VT du chantier ; les agents le consultent.");
  if (code == "planning_deleted") return invalid("Cet événement a été retiré du planning.");
  // Any other code ends here, so a code added to the change rule gets this general answer until it
  // has its own branch.
  return invalid("Événement incohérent : rechargez le planning.");
}

std::string encode(const PlanningEvent& event) {
  try {
    return common::to_text(event);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw invalid("Événement invalide.");
  }
}

// The newest outbox status of every event of the project, read in one pass
// over the journal's index of the project's operations (each event's in
// their order), so that a listing reads its own project's operations and
// none of the rest of the journal.
std::map<std::string, std::string, std::less<>> sync_statuses(const sqlite::Connection& db,
                                                              std::string_view project_id) {
  std::map<std::string, std::string, std::less<>> statuses;
  // Rows come in sequence order within each event, and insert_or_assign overwrites, so the last
  // one wins: operations 3 and 7 of one event leave the status of 7.
  sqlite::Statement rows = db.prepare("SELECT entity_id,status FROM sync_outbox WHERE project_id=?1 AND "
                                      "kind='planning_event' AND " +
                                      std::string(database::listed_journal_kinds) + " ORDER BY entity_id,sequence");
  rows.bind(1, project_id);
  while (rows.step()) statuses.insert_or_assign(rows.column_text(0), rows.column_text(1));
  return statuses;
}

}  // namespace

// Runs in a fixed order: find or derive the id, stamp the event, apply the change rule, encode,
// then write the row, the journal and the audit entry before the commit. The checks come before
// the first write.
PlanningItem save_event(sqlite::Connection& db, const EventWrite& write, PlanningEvent event) {
  // One stamp serves the whole save, so a new event has equal created_at and updated_at, and the
  // row's updated_at column matches its payload.
  const std::string stamp = database::rfc3339_utc_now();
  sqlite::Transaction transaction(db);

  std::optional<PlanningEvent> previous;
  std::int64_t revision = 1;
  std::string event_id;
  if (write.id) {
    sqlite::Statement row = db.prepare("SELECT project_id,revision,payload FROM planning_events WHERE id=?1");
    row.bind(1, *write.id);
    if (!row.step()) throw invalid("Événement introuvable.");
    // Tested before the revision, so an id from another project gets this answer whatever revision
    // the caller expects.
    if (row.column_view(0) != write.project_id) throw invalid("Événement d’un autre chantier.");
    // Guards against overwriting a change the caller has not seen. With revision 4 stored, a save
    // expecting 4 writes 5; a second save still expecting 4 is refused. Changes written by
    // materialize also raise the revision and so count here.
    if (row.column_int(1) != write.expected_revision)
      throw invalid("Le planning a changé entre-temps : rechargez-le avant de continuer.");
    previous = decode(row.column_view(2));
    revision = row.column_int(1) + 1;
    event_id = *write.id;
  } else {
    // A new event's creation fields are overwritten whatever the caller sent. For an existing
    // event they stay as sent, and change_allowed receives them together with the stored event.
    event.created_by = write.actor;
    event.created_at = stamp;
    if (write.mission_id) {
      const std::optional<std::string> derived = mission_event_id(*write.mission_id);
      if (!derived) throw invalid("Mission invalide.");
      // Rows are counted whether or not their event is marked deleted, so a mission whose event
      // was removed from the planning is refused here too.
      if (db.query_int("SELECT EXISTS(SELECT 1 FROM planning_events WHERE id=?1)", *derived) != 0)
        throw invalid("Cette mission est déjà au planning : rechargez-le.");
      event_id = *derived;
    } else {
      event_id = database::random_uuid();
    }
  }
  // Set before the change rule and the encoding, so that the event judged, the one stored and the
  // one journalled are the same.
  event.updated_by = write.actor;
  event.updated_at = stamp;
  // A null previous event tells the rule that this is a creation.
  if (const auto code = event.change_allowed(previous ? &*previous : nullptr, write.actor, write.manager))
    throw refused(*code, event);
  const std::string payload = encode(event);
  // previous is set exactly when the caller gave an id, so it tells an update from an insert.
  if (previous)
    db.execute("UPDATE planning_events SET revision=?1,payload=?2,updated_at=?3 WHERE id=?4", revision, payload,
               stamp, event_id);
  else
    db.execute("INSERT INTO planning_events(id,project_id,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5)",
               event_id, write.project_id, revision, payload, stamp);
  // Has to share the transaction, so that the row and its outgoing operation are kept or dropped
  // together, and has to come before event is moved into the answer below.
  journal::saved_record(db, write.project_id, event_id, sync_protocol::Payload{event});
  database::audit(db, write.user_id, "planning.save", "planning_event", event_id);
  transaction.commit();
  // changed keeps its default of false, in line with changed_since, which finds nothing new in an
  // actor's own change.
  PlanningItem saved;
  saved.event = std::move(event);
  saved.id = std::move(event_id);
  saved.revision = revision;
  saved.sync = "pending";
  return saved;
}

void mark_seen(sqlite::Connection& db, std::string_view user_id, std::string_view project_id) {
  // One row is kept per user and project; a later look replaces the stamp of the earlier one.
  db.execute(
      "INSERT INTO planning_seen(user_id,project_id,seen_at) VALUES(?1,?2,?3) "
      "ON CONFLICT(user_id,project_id) DO UPDATE SET seen_at=excluded.seen_at",
      user_id, project_id, database::rfc3339_utc_now());
}

void list_events(const sqlite::Connection& db, std::string_view project_id, std::string_view user_id,
                 PlanningListing& listing) {
  // Empty when the user has never looked at this project; then no item is marked changed.
  listing.seen_at = db.query_optional_text("SELECT seen_at FROM planning_seen WHERE user_id=?1 AND project_id=?2",
                                           user_id, project_id);
  const auto statuses = sync_statuses(db, project_id);
  // The count includes deleted events, so it may exceed the final list, but the vector need not
  // move decoded events as it grows.
  listing.items.reserve(static_cast<std::size_t>(
      db.query_int("SELECT count(*) FROM planning_events WHERE project_id=?1", project_id)));
  sqlite::Statement rows = db.prepare("SELECT id,revision,payload FROM planning_events WHERE project_id=?1");
  rows.bind(1, project_id);
  while (rows.step()) {
    // Decoded in its place in the list, taken back when it is removed.
    PlanningItem& item = listing.items.emplace_back();
    // A payload that does not read throws out of the loop, so one such row refuses the whole
    // listing.
    item.event = decode(rows.column_view(2));
    if (item.event.deleted) {
      // item refers to the element removed here, so nothing may use it afterwards.
      listing.items.pop_back();
      continue;
    }
    item.id = rows.column_text(0);
    item.revision = rows.column_int(1);
    // An event without a listed operation keeps sync empty.
    if (const auto found = statuses.find(item.id); found != statuses.end()) item.sync = found->second;
    // Needs listing.seen_at, read above, and listing.me, which the caller sets beforehand.
    item.changed = changed_since(item.event, listing.me, listing.seen_at);
  }
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM planning_events WHERE project_id=?1", project_id);
  db.execute("DELETE FROM planning_seen WHERE project_id=?1", project_id);
}

}  // namespace planning
