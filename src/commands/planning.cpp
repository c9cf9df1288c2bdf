// The planning commands: planning_list, planning_save, planning_seen and
// planning_save_file. planning_save holds the store from its entry guard to
// its commit and writes the event, its outbox operation and its audit event
// in one transaction: a refusal at any step leaves no trace.
#include "planning/planning.hpp"

#include "doors/actor.hpp"
#include "journal/business_sync.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "doors/file_names.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "doors/save_file.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include "common/json_codec.hpp"
#include "common/uuid.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace commands::planning {
namespace {

using domain::AppError;

AppError invalid(std::string_view message) { return AppError::validation(std::string(message)); }

std::string_view role_word(project_access::Standing standing) {
  switch (standing) {
    case project_access::agent: return "agent";
    case project_access::manager: return "responsable";
    case project_access::admin: return "admin";
  }
  return "agent";
}

// The answer to a refusal code of the record's change rule.
AppError refused(std::string_view code, const PlanningEvent& event) {
  if (code == "planning_invalid")
    return invalid("Événement incomplet : " + std::string(event.issue().value_or("")) + ".");
  if (code == "planning_manager_required")
    return AppError::forbidden("Le planning est tenu par le responsable VT du chantier ; les agents le consultent.");
  if (code == "planning_deleted") return invalid("Cet événement a été retiré du planning.");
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

// The newest outbox status of every planning event, read in one pass.
std::map<std::string, std::string, std::less<>> sync_statuses(const sqlite::Connection& db) {
  std::map<std::string, std::string, std::less<>> statuses;
  sqlite::Statement rows =
      db.prepare("SELECT entity_id,status FROM sync_outbox WHERE kind='planning_event' ORDER BY sequence");
  while (rows.step()) statuses.insert_or_assign(rows.column_text(0), rows.column_text(1));
  return statuses;
}

PlanningItem planning_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                           std::int64_t expected_revision, PlanningEvent event, std::optional<std::string> mission_id) {
  const bool administrator = projects::signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    sqlite::Connection& db = store.connection;
    const std::int64_t now = store.clock().unix_seconds();
    projects::active_project(db, project_id, now);
    const bool manager = project_access::authority(db, project_id, administrator && user.role == domain::Role::admin,
                                                   now) != project_access::agent;
    const std::string actor = doors::actor(db, user);
    const std::string stamp = database::rfc3339_utc_now();
    sqlite::Transaction transaction(db);

    std::optional<PlanningEvent> previous;
    std::int64_t revision = 1;
    std::string event_id;
    if (id) {
      sqlite::Statement row = db.prepare("SELECT project_id,revision,payload FROM planning_events WHERE id=?1");
      row.bind(1, *id);
      if (!row.step()) throw invalid("Événement introuvable.");
      if (row.column_view(0) != project_id) throw invalid("Événement d’un autre chantier.");
      if (row.column_int(1) != expected_revision)
        throw invalid("Le planning a changé entre-temps : rechargez-le avant de continuer.");
      previous = decode(row.column_view(2));
      revision = row.column_int(1) + 1;
      event_id = *id;
    } else {
      event.created_by = actor;
      event.created_at = stamp;
      if (mission_id) {
        const std::optional<std::string> derived = mission_event_id(*mission_id);
        if (!derived) throw invalid("Mission invalide.");
        if (db.query_int("SELECT EXISTS(SELECT 1 FROM planning_events WHERE id=?1)", *derived) != 0)
          throw invalid("Cette mission est déjà au planning : rechargez-le.");
        event_id = *derived;
      } else {
        event_id = database::random_uuid();
      }
    }
    event.updated_by = actor;
    event.updated_at = stamp;
    if (const auto code = event.change_allowed(previous ? &*previous : nullptr, actor, manager))
      throw refused(*code, event);
    const std::string payload = encode(event);
    if (previous)
      db.execute("UPDATE planning_events SET revision=?1,payload=?2,updated_at=?3 WHERE id=?4", revision, payload,
                 stamp, event_id);
    else
      db.execute("INSERT INTO planning_events(id,project_id,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5)",
                 event_id, project_id, revision, payload, stamp);
    business_sync::enqueue_after(db, project_id, event_id, sync_protocol::Payload{event});
    database::audit(db, user.id, "planning.save", "planning_event", event_id);
    transaction.commit();
    PlanningItem saved;
    saved.event = std::move(event);
    saved.id = std::move(event_id);
    saved.revision = revision;
    saved.sync = "pending";
    return saved;
  });
}

// The session check and the project access of planning_seen and
// planning_save_file: the common refusal for a project not allowed.
domain::User reader_of(shell::Store& store, std::string_view project_id) {
  const domain::User user = security::current(store);
  project_access::require(store.connection, project_id, store.clock().unix_seconds());
  return user;
}

void planning_seen(shell::AppState& state, std::string project_id) {
  locked(state, [&](shell::Store& store) {
    const domain::User user = reader_of(store, project_id);
    store.connection.execute(
        "INSERT INTO planning_seen(user_id,project_id,seen_at) VALUES(?1,?2,?3) "
        "ON CONFLICT(user_id,project_id) DO UPDATE SET seen_at=excluded.seen_at",
        user.id, project_id, database::rfc3339_utc_now());
  });
}

asio::awaitable<std::optional<std::string>> planning_save_file(shell::App& app, std::string project_id,
                                                               shell::Bytes bytes, std::string file_name) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  locked(*state, [&](shell::Store& store) { reader_of(store, project_id); });
  const bool calendar = checked_export(file_name, bytes);
  shell::SaveDialog dialog;
  dialog.title = "Enregistrer le planning";
  dialog.filter_name = calendar ? "Agenda iCal" : "Document PDF";
  dialog.extensions = {calendar ? "ics" : "pdf"};
  dialog.file_name = proposed_file_name(file_name);
  co_return co_await save_file::save_as(app, std::move(dialog), std::move(bytes), "Écriture du fichier impossible.");
}

}  // namespace

PlanningListing planning_list(shell::AppState& state, std::string project_id) {
  const bool administrator = projects::signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const sqlite::Connection& db = store.connection;
    const project_access::Standing standing = project_access::authority(
        db, project_id, administrator && user.role == domain::Role::admin, store.clock().unix_seconds());
    PlanningListing listing;
    listing.can_manage = standing != project_access::agent && user.role != domain::Role::reader;
    listing.role = role_word(standing);
    listing.me = doors::actor(db, user);
    listing.seen_at = db.query_optional_text("SELECT seen_at FROM planning_seen WHERE user_id=?1 AND project_id=?2",
                                             user.id, project_id);
    const auto statuses = sync_statuses(db);
    listing.items.reserve(static_cast<std::size_t>(
        db.query_int("SELECT count(*) FROM planning_events WHERE project_id=?1", project_id)));
    sqlite::Statement rows = db.prepare("SELECT id,revision,payload FROM planning_events WHERE project_id=?1");
    rows.bind(1, project_id);
    while (rows.step()) {
      // Decoded in its place in the list, taken back when it is removed.
      PlanningItem& item = listing.items.emplace_back();
      item.event = decode(rows.column_view(2));
      if (item.event.deleted) {
        listing.items.pop_back();
        continue;
      }
      item.id = rows.column_text(0);
      item.revision = rows.column_int(1);
      if (const auto found = statuses.find(item.id); found != statuses.end()) item.sync = found->second;
      item.changed = changed_since(item.event, listing.me, listing.seen_at);
    }
    return listing;
  });
}

const common::Record<PlanningItem>& PlanningItem::record() {
  static const common::Record<PlanningItem> record{"PlanningItem", {
      common::required("changed", &PlanningItem::changed),
      common::required("event", &PlanningItem::event),
      common::required("id", &PlanningItem::id),
      common::required("revision", &PlanningItem::revision),
      common::optional("sync", &PlanningItem::sync),
  }};
  return record;
}

const common::Record<PlanningListing>& PlanningListing::record() {
  static const common::Record<PlanningListing> record{"PlanningListing", {
      common::required("canManage", &PlanningListing::can_manage),
      common::required("items", &PlanningListing::items),
      common::required("me", &PlanningListing::me),
      common::required("role", &PlanningListing::role),
      common::optional("seenAt", &PlanningListing::seen_at),
  }};
  return record;
}

std::optional<std::string> mission_event_id(std::string_view mission_id) {
  const std::optional<common::Uuid> parsed = common::Uuid::parse(mission_id);
  if (!parsed) return std::nullopt;
  std::string id = parsed->to_string();
  id[14] = '8';
  return id;
}

PlanningEvent decode(std::string_view payload) {
  try {
    return common::from_text<PlanningEvent>(payload);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw invalid(unreadable_message);
  }
}

bool changed_since(const PlanningEvent& event, std::string_view actor, const std::optional<std::string>& seen_at) {
  return event.updated_by != actor && seen_at && !event.updated_at.empty() && event.updated_at > *seen_at;
}

bool checked_export(std::string_view file_name, std::span<const std::uint8_t> bytes) {
  std::string lower(file_name);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool calendar = lower.ends_with(".ics");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string_view signature = calendar ? "BEGIN:VCALENDAR" : "%PDF-";
  const std::size_t least = calendar ? 15 : 5;
  if (bytes.size() < least || bytes.size() > export_limit || !text.starts_with(signature))
    throw invalid(invalid_export_message);
  return calendar;
}

std::string proposed_file_name(std::string_view file_name) {
  std::string cleaned(file_names::first_characters(file_name, 150));
  std::ranges::replace_if(cleaned, [](char c) { return c == '/' || c == '\\' || c == '\0' || c == ':'; }, '-');
  return cleaned;
}

}  // namespace commands::planning

namespace commands {

void register_planning(shell::Registry& registry) {
  registry.serve("planning_list", &planning::planning_list);
  registry.serve("planning_save", &planning::planning_save);
  registry.serve("planning_seen", &planning::planning_seen);
  registry.serve("planning_save_file", &planning::planning_save_file);
}

}  // namespace commands
