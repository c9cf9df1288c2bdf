// Accepted states written into the local tables: a pulled page applied
// whole (cursor last, never over unsettled local work), the receipts of a
// push settling their operations, and the writers they share (the base
// store, the author's local account, the retiring of unsent operations).
// Kinds resting on other stored rows are written in kinds.cpp, the sheet
// and cable kinds by their areas' delegates.
#include "journal/business_sync.hpp"
#include "sync/accepted/absent.hpp"
#include "sync/accepted/conflicts.hpp"
#include "sync/accepted/states.hpp"
#include "sync/accepted/kinds.hpp"
#include "journal/erase.hpp"
#include "journal/guard.hpp"
#include "journal/settling.hpp"
#include "database/settings.hpp"
#include "database/stamps.hpp"
#include "decharges_batterie/decharges_batterie.hpp"
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "fiches_travail/fiches_travail.hpp"
#include "fiches_vie_cables/fiches_vie_cables.hpp"
#include "ite/sheets.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "maps/project_map.hpp"
#include "missions/missions.hpp"
#include "planning/planning.hpp"
#include "projects/projects.hpp"
#include "shell/users.hpp"
#include "procedure_sessions/sessions.hpp"

#include "domain/log.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace business_sync {
namespace {

namespace sp = sync_protocol;

std::optional<sp::State> stored_base(const sqlite::Connection& db, std::string_view kind,
                                     std::string_view entity_id) {
  const auto text = db.query_optional_text_cached("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2",
                                                  kind, entity_id);
  if (!text) return std::nullopt;
  return journal::decode<sp::State>(*text);
}

/// Local work that the record shows rather than the service's state: a
/// refused deletion is not (the record shows what the service kept).
bool unsettled_work(const sqlite::Connection& db, std::string_view kind, std::string_view entity_id) {
  return db.query_int_cached(
             "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND "
             "status NOT IN('accepted','superseded') AND NOT (status IN('rejected','quarantined') AND "
             "json_extract(request_json,'$.payload.data.deleted') IS 1))",
             entity_id, kind) != 0;
}

void replace_base(sqlite::Connection& db, const sp::State& state, std::string_view text) {
  journal::replace_base(db, state.payload.kind(), state.entity_id.to_string(), text);
}

void replace_base(sqlite::Connection& db, const sp::State& state) { replace_base(db, state, journal::json(state)); }

/// store_base's write; answers the stored base when it is newer and so
/// kept.
std::optional<sp::State> store_base_keeping_newer(sqlite::Connection& db, const sp::State& state) {
  auto stored = stored_base(db, state.payload.kind(), state.entity_id.to_string());
  if (stored && stored->revision > state.revision) return stored;
  replace_base(db, state);
  return std::nullopt;
}

/// The text of a state's payload record within the state's `text`; none
/// when it cannot be told apart.
std::optional<std::string_view> record_within(const sp::State& state, std::string_view text) {
  // The same members around an empty payload: what the text holds before
  // and after the payload. The members before it hold no "payload":.
  sp::State frame;
  frame.entity_id = state.entity_id;
  frame.project_id = state.project_id;
  frame.revision = state.revision;
  frame.author_id = state.author_id;
  frame.author_name = state.author_name;
  frame.device_id = state.device_id;
  frame.operation_id = state.operation_id;
  frame.accepted_at = state.accepted_at;
  const std::string frame_text = journal::json(frame);
  const std::string empty = "\"payload\":" + journal::json(frame.payload);
  const std::size_t at = frame_text.find(empty);
  if (at == std::string::npos) return std::nullopt;
  const std::string opening =
      frame_text.substr(0, at) + "\"payload\":{\"kind\":\"" + std::string(state.payload.kind()) + "\",\"data\":";
  const std::string closing = "}" + frame_text.substr(at + empty.size());
  if (text.size() < opening.size() + closing.size() || !text.starts_with(opening) || !text.ends_with(closing))
    return std::nullopt;
  return text.substr(opening.size(), text.size() - opening.size() - closing.size());
}

/// The text of a payload's record: its part of the state's text when the
/// caller wrote the state (as the common path does for the base), else
/// written here. A large record is then written once.
class RecordText {
 public:
  template <class R>
  RecordText(const sp::State& state, std::optional<std::string_view> state_text, const R& record) {
    if (state_text) view_ = record_within(state, *state_text);
    if (!view_) view_ = own_ = journal::json(record);
  }
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;
  std::string_view view() const { return *view_; }

 private:
  std::string own_;
  std::optional<std::string_view> view_;
};

/// The `deleted` flag of the kinds that carry one; false for the others.
bool deleted(const sp::Payload& payload) {
  if (const auto* test = payload.get_if<sp::battery_test::BatteryTest>()) return test->deleted;
  if (const auto* sheet = payload.get_if<sp::fiche_maintenance::FicheMaintenance>()) return sheet->deleted;
  if (const auto* cable = payload.get_if<sp::fiche_vie_cable::FicheVieCable>()) return cable->deleted;
  if (const auto* type = payload.get_if<sp::fiche_vie_cable::CableType>()) return type->deleted;
  if (const auto* work = payload.get_if<sp::fiche_travail::FicheTravail>()) return work->deleted;
  return false;
}

void materialize_project(sqlite::Connection& db, const sp::State& state, const sp::Project& project) {
  projects::materialize(db, state, project, journal::json(project.details));
  materialize_records(db, state, project);
}

void materialize_sheet(sqlite::Connection& db, const sp::State& state, const sp::Sheet& sheet) {
  ite::sheets::materialize(db, state, sheet);
  import_version(db, state);
}

void materialize_notebook(sqlite::Connection& db, const sp::State& state, const sp::cahier_vt::CahierVt& notebook,
                          std::optional<std::string_view> state_text) {
  const std::string entity = state.entity_id.to_string();
  // A stored notebook that does not read keeps its photos.
  if (const auto stored = db.query_optional_text_cached("SELECT payload FROM cahiers_vt WHERE id=?1", entity))
    if (const auto previous = accepted::readable<sp::cahier_vt::CahierVt>(*stored))
      cahier_vt::drop_removed_photos(db, entity, *previous, notebook);
  cahier_vt::materialize(db, state, RecordText(state, state_text, notebook).view());
}

void materialize_procedure(sqlite::Connection& db, const sp::State& state,
                           const sp::procedure::ProcedureSession& session, std::optional<std::string_view> state_text) {
  procedure_sessions::materialize(db, state, RecordText(state, state_text, session).view());
}

void materialize_anomaly(sqlite::Connection& db, const sp::State& state, const sp::fiche_anomalie::FicheAnomalie& sheet,
                         std::optional<std::string_view> state_text) {
  fiches_anomalie::materialize(db, state, static_cast<std::int64_t>(sheet.number),
                               RecordText(state, state_text, sheet).view());
}

/// What a page's states share: the authors already ensured.
using PageAuthors = std::unordered_set<common::Uuid>;

/// `materialize`, `state_text` the state's text when the caller wrote it,
/// `authors` those of the page already ensured.
void materialize_written(sqlite::Connection& db, const sp::State& state, std::optional<std::string_view> state_text,
                         PageAuthors* authors) {
  journal::storage_guard([&] {
    if (authors == nullptr || authors->insert(state.author_id).second) ensure_author(db, state);
    const sp::Payload& payload = state.payload;
    if (const auto* project = payload.get_if<sp::Project>())
      materialize_project(db, state, *project);
    else if (const auto* sheet = payload.get_if<sp::Sheet>())
      materialize_sheet(db, state, *sheet);
    else if (const auto* notebook = payload.get_if<sp::cahier_vt::CahierVt>())
      materialize_notebook(db, state, *notebook, state_text);
    else if (const auto* session = payload.get_if<sp::procedure::ProcedureSession>())
      materialize_procedure(db, state, *session, state_text);
    else if (const auto* anomaly = payload.get_if<sp::fiche_anomalie::FicheAnomalie>())
      materialize_anomaly(db, state, *anomaly, state_text);
    else if (const auto* event = payload.get_if<sp::planning::PlanningEvent>())
      planning::materialize(db, state, RecordText(state, state_text, *event).view());
    else if (const auto* feature = payload.get_if<sp::project_map::MapFeature>())
      maps::materialize(db, state, RecordText(state, state_text, *feature).view());
    else if (const auto* maintenance_settings = payload.get_if<sp::fiche_maintenance::MaintenanceSettings>())
      fiches_maintenance::materialize_settings(db, state, RecordText(state, state_text, *maintenance_settings).view());
    else if (const auto* cable_settings = payload.get_if<sp::fiche_vie_cable::CableSettings>())
      fiches_vie_cables::materialize_settings(db, state, RecordText(state, state_text, *cable_settings).view());
    else if (const auto* test = payload.get_if<sp::battery_test::BatteryTest>())
      decharges_batterie::materialize(db, state, *test);
    else if (const auto* maintenance_sheet = payload.get_if<sp::fiche_maintenance::FicheMaintenance>())
      fiches_maintenance::materialize(db, state, *maintenance_sheet);
    else if (const auto* cable = payload.get_if<sp::fiche_vie_cable::FicheVieCable>())
      fiches_vie_cables::materialize(db, state, *cable);
    else if (const auto* work = payload.get_if<sp::fiche_travail::FicheTravail>())
      fiches_travail::materialize(db, state, *work);
    else if (const auto* type = payload.get_if<sp::fiche_vie_cable::CableType>())
      fiches_vie_cables::materialize_type(db, *type);
    else if (const auto* mission = payload.get_if<sp::mission::Mission>())
      missions::materialize(db, state, *mission);
    else if (const auto* entry = payload.get_if<sp::mission::MissionSaisie>())
      missions::materialize_saisie(db, state, *entry, cahier_vt::erase_photo);
    else if (const auto* plan = payload.get_if<sp::geo::GeoPlan>())
      accepted::geo_plan(db, state, *plan);
    else if (const auto* chunk = payload.get_if<sp::geo::GeoSource>())
      accepted::geo_source(db, state, *chunk);
    else if (const auto* photo = payload.get_if<sp::cahier_vt::CahierVtPhoto>())
      accepted::notebook_photo(db, state, *photo);
    else if (const auto* act = payload.get_if<sp::cahier_collaboration::Received>())
      accepted::notebook_act(db, state, *act);
    else if (const auto* document = payload.get_if<sp::project_document::ProjectDocument>())
      accepted::project_document(db, state, *document);
  });
}

/// The common path: the base always, the record only when no local work
/// waits for its receipt. The caller has found that the state goes past
/// the stored base.
void common_path(sqlite::Connection& db, const sp::State& state, PageAuthors& authors) {
  const std::string entity = state.entity_id.to_string();
  const bool unsettled = unsettled_work(db, state.payload.kind(), entity);
  const std::string text = journal::json(state);
  replace_base(db, state, text);
  if (!unsettled)
    materialize_written(db, state, text, &authors);
  else if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM ite_sheets WHERE id=?1)", entity) != 0)
    import_version(db, state);
}

/// A kind's own step of a pulled state; false when the state takes the
/// common path.
bool own_step(sqlite::Connection& db, const sp::State& state) {
  const std::string entity = state.entity_id.to_string();
  const std::string project = state.project_id.to_string();
  const std::string_view kind = state.payload.kind();
  if (kind == "battery_test") {
    if (decharges_batterie::purged(db, entity)) return true;
    if (!deleted(state.payload)) return false;
    journal::drop_unsent_battery(db, entity);
    decharges_batterie::purge_local(db, project, entity);
    return true;
  }
  if (kind == "fiche_maintenance") {
    if (fiches_maintenance::purged(db, entity)) return true;
    if (!deleted(state.payload)) return false;
    journal::drop_unsent_maintenance(db, entity);
    fiches_maintenance::purge_local(db, project, entity);
    return true;
  }
  if (kind == "fiche_vie_cable") {
    if (fiches_vie_cables::purged(db, entity)) return true;
    if (!deleted(state.payload)) return false;
    store_base(db, state);
    journal::drop_unsent(db, kind, entity);
    fiches_vie_cables::purge_local(db, entity);
    return true;
  }
  if (kind == "fiche_travail") {
    if (deleted(state.payload)) {
      store_base(db, state);
      journal::drop_unsent(db, kind, entity);
      fiches_travail::purge_local(db, entity);
      return true;
    }
    return fiches_travail::purged(db, entity);
  }
  if (kind == "cable_type" && deleted(state.payload)) {
    store_base(db, state);
    journal::drop_unsent(db, kind, entity);
    materialize(db, state);
    return true;
  }
  return false;
}

bool remote_deleted(const sp::Receipt& receipt, const sp::Operation& operation) {
  return receipt.state && receipt.state->payload.kind() == operation.payload.kind() && deleted(receipt.state->payload);
}

/// The operation's payload queued again on the base just stored.
void resend(sqlite::Connection& db, const sp::Operation& operation) {
  journal::enqueue_after(db, operation.project_id.to_string(), operation.entity_id.to_string(), operation.payload);
}

void cable_type_receipt(sqlite::Connection& db, const sp::Operation& operation, const sp::Receipt& receipt) {
  const std::string entity = operation.entity_id.to_string();
  const std::string_view kind = operation.payload.kind();
  const bool conflict = receipt.status == sp::receipt_conflict;
  if ((conflict && remote_deleted(receipt, operation)) || receipt.code == "cable_type_deleted") {
    journal::drop_unsent(db, kind, entity);
    fiches_vie_cables::erase_type(db, operation.payload.get_if<sp::fiche_vie_cable::CableType>()->id);
  } else if (conflict && deleted(operation.payload)) {
    journal::drop_unsent(db, kind, entity);
    resend(db, operation);
  }
}

/// A kind whose records a user deletes, with its area's routines.
struct Deletable {
  std::string_view kind;
  void (*drop)(sqlite::Connection& db, std::string_view entity);  // unsent operations and open conflicts
  void (*purge)(sqlite::Connection& db, std::string_view project, std::string_view entity);
  bool (*purged)(const sqlite::Connection& db, std::string_view entity);
  void (*unpurge)(sqlite::Connection& db, std::string_view entity);
  std::string_view deleted_code;  // the service's code for a record it deleted, if any
};
constexpr Deletable deletables[] = {
    {"battery_test", journal::drop_unsent_battery, decharges_batterie::purge_local, decharges_batterie::purged,
     decharges_batterie::unpurge, ""},
    {"fiche_maintenance", journal::drop_unsent_maintenance, fiches_maintenance::purge_local,
     fiches_maintenance::purged, fiches_maintenance::unpurge, ""},
    {"fiche_travail", [](sqlite::Connection& db, std::string_view entity) {
       journal::drop_unsent(db, "fiche_travail", entity);
     },
     [](sqlite::Connection& db, std::string_view, std::string_view entity) { fiches_travail::purge_local(db, entity); },
     fiches_travail::purged,
     // Its purge follows the journal: a refused deletion no longer counts.
     [](sqlite::Connection&, std::string_view) {}, "fiche_travail_deleted"},
    {"fiche_vie_cable", [](sqlite::Connection& db, std::string_view entity) {
       journal::drop_unsent(db, "fiche_vie_cable", entity);
     },
     [](sqlite::Connection& db, std::string_view, std::string_view entity) { fiches_vie_cables::purge_local(db, entity); },
     fiches_vie_cables::purged,
     // As a work sheet's, its purge follows the journal.
     [](sqlite::Connection&, std::string_view) {}, "cable_deleted"},
};

const Deletable* deletable(std::string_view kind) {
  for (const Deletable& entry : deletables)
    if (entry.kind == kind) return &entry;
  return nullptr;
}

/// One receipt of an answer with the operation it settled.
struct Answered {
  sp::Operation operation;
  sp::Receipt receipt;
};

bool refused(std::string_view status) {
  return status == sp::receipt_rejected || status == sp::receipt_quarantined;
}

/// The user's deletion of the record when its chain can no longer complete:
/// the deletion met a conflict itself, or it waits, through operations
/// answered "blocked", for one that met a conflict, was refused, superseded
/// or erased. Stores the state the service answered that operation with, if
/// any, as the base to send the deletion on.
std::optional<sp::Operation> stuck_deletion(sqlite::Connection& db, std::string_view kind, std::string_view entity) {
  const auto deletion = db.query_optional_text_cached(
      "SELECT request_json FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND status IN('pending','blocked',"
      "'conflict') AND json_extract(request_json,'$.payload.data.deleted') IS 1 ORDER BY sequence DESC LIMIT 1",
      entity, kind);
  if (!deletion) return std::nullopt;
  const auto operation = journal::decode<sp::Operation>(*deletion);
  std::optional<common::Uuid> waited = operation.operation_id;
  std::unordered_set<common::Uuid> seen;
  std::optional<std::string> answered;
  while (waited && seen.insert(*waited).second) {
    sqlite::CachedStatement row =
        db.cached("SELECT status,receipt_json,json_extract(request_json,'$.dependency') FROM sync_outbox "
                  "WHERE operation_id=?1");
    row->bind(1, waited->to_string());
    if (!row->step()) break;  // erased: nothing will ever accept it
    const std::string status = row->column_text(0);
    if (status == "pending" || status == sp::receipt_accepted) return std::nullopt;
    if (status != sp::receipt_blocked) {
      answered = row->column_optional_text(1);
      break;
    }
    const auto dependency = row->column_optional_text(2);
    if (!dependency) return std::nullopt;  // blocked on nothing: sent again as it is
    waited = journal::uuid(*dependency);
  }
  if (answered)
    if (const auto state = journal::decode<sp::Receipt>(*answered).state) store_base_keeping_newer(db, *state);
  return operation;
}

/// A deletion the service refused: it stays journalled with its status, and
/// the record comes back as the service holds it (the state the deletion was
/// built on, or a newer one), so that the later states of others reach it.
/// Of a record the service holds no state of, nothing is left to show: the
/// refused operations are superseded, and the record stays erased.
void show_refused_deletion(sqlite::Connection& db, const Deletable& kind, const sp::Operation& deletion) {
  const std::string entity = deletion.entity_id.to_string();
  const auto built_on =
      db.query_optional_text_cached("SELECT base_json FROM sync_outbox WHERE operation_id=?1",
                                    deletion.operation_id.to_string());
  if (built_on) store_base_keeping_newer(db, journal::decode<sp::State>(*built_on));
  const auto held = stored_base(db, kind.kind, entity);
  if (!held) {
    kind.drop(db, entity);
    if (kind.purged(db, entity)) kind.purge(db, deletion.project_id.to_string(), entity);
    return;
  }
  if (deleted(held->payload)) return;
  kind.unpurge(db, entity);
  materialize(db, *held);
}

/// What the answer's receipts of one entity of a deletable kind leave, once
/// they are all applied: the service's deletion purges the record; a refused
/// deletion shows it again; a user's deletion whose chain cannot complete is
/// sent again alone; a record the user deleted is purged of what is settled.
void settle_deletable(sqlite::Connection& db, const Deletable& kind, const std::vector<const Answered*>& answered) {
  const std::string entity = answered.front()->operation.entity_id.to_string();
  const std::string project = answered.front()->operation.project_id.to_string();
  for (const Answered* each : answered) {
    const auto& [operation, receipt] = *each;
    if ((receipt.status == sp::receipt_conflict && remote_deleted(receipt, operation)) ||
        (!kind.deleted_code.empty() && receipt.code == kind.deleted_code)) {
      kind.drop(db, entity);
      kind.purge(db, project, entity);
      return;
    }
  }
  for (const Answered* each : answered) {
    const auto& [operation, receipt] = *each;
    if (refused(receipt.status) && deleted(operation.payload)) {
      show_refused_deletion(db, kind, operation);
      return;
    }
  }
  if (const auto deletion = stuck_deletion(db, kind.kind, entity)) {
    kind.drop(db, entity);
    resend(db, *deletion);
  }
  if (kind.purged(db, entity)) kind.purge(db, project, entity);
}

void mission_receipt(sqlite::Connection& db, const sp::Operation& operation, const sp::Receipt& receipt) {
  const std::string entity = operation.entity_id.to_string();
  const std::string_view kind = operation.payload.kind();
  const bool refused = receipt.status == sp::receipt_rejected || receipt.status == sp::receipt_conflict;
  const std::string refusal = receipt.code.value_or(receipt.status);
  if (kind == "mission") {
    if (refused) {
      journal::drop_unsent(db, kind, entity);
      if (const auto base = stored_base(db, kind, entity)) materialize(db, *base);
      missions::record_refusal(db, entity, refusal);
    } else if (receipt.status == sp::receipt_accepted) {
      missions::record_refusal(db, entity, std::nullopt);
    }
    return;
  }
  if (refused) {
    journal::drop_unsent(db, kind, entity);
    missions::record_saisie_refusal(db, entity, refusal);
  } else if (receipt.status == sp::receipt_accepted && receipt.state) {
    if (const auto* entry = receipt.state->payload.get_if<sp::mission::MissionSaisie>())
      missions::record_saisie_accepted(db, entity, entry->late);
  }
}

/// The records a user saves whole: the operations queued behind a rejected
/// one follow what it followed, so that an edit behind a refused creation
/// still goes, and an accepted one retires the refusals before it.
constexpr std::string_view whole_record_kinds[] = {
    "battery_test",    "fiche_maintenance", "fiche_travail", "maintenance_settings", "fiche_anomalie",
    "planning_event",  "map_feature",       "fiche_vie_cable", "cable_settings",     "cable_type"};

bool saved_whole(const Answered& answered) {
  return std::ranges::find(whole_record_kinds, answered.operation.payload.kind()) != std::end(whole_record_kinds);
}

/// What an answered operation of a record saved whole leaves to the journal:
/// a rejected one, the operations queued behind it relinked; an accepted
/// one, the refused operations before it retired.
void follow_whole_record(sqlite::Connection& db, const Answered& answered) {
  if (answered.receipt.status == sp::receipt_rejected) journal::relink_after_rejection(db, answered.operation);
  if (answered.receipt.status == sp::receipt_accepted) journal::retire_refused_before(db, answered.operation);
}

/// A receipt's reaction of its own operation; what it leaves of a record
/// saved whole and the entities of deletable kinds follow once the whole
/// answer is applied.
void react(sqlite::Connection& db, const sp::Operation& operation, const sp::Receipt& receipt) {
  const std::string_view kind = operation.payload.kind();
  if (kind == "cahier_vt_photo") {
    cahier_vt::purge_acknowledged_photo(db, operation.entity_id.to_string());
  } else if (kind == "cable_type") {
    cable_type_receipt(db, operation, receipt);
  } else if (kind == "mission" || kind == "mission_saisie") {
    mission_receipt(db, operation, receipt);
  }
}

bool known_status(std::string_view status) {
  return status == sp::receipt_accepted || status == sp::receipt_conflict || status == sp::receipt_blocked ||
         status == sp::receipt_quarantined || status == sp::receipt_rejected;
}

/// A receipt that settles the entity's last unsettled operation of its kind
/// while a newer accepted state was pulled meanwhile (its own receipt lost):
/// the local record becomes that newer state (`newer`, the stored base kept
/// over the receipt's), so no later edit is built on a base whose content
/// the record does not hold.
void catch_up_with_base(sqlite::Connection& db, const sp::State& settled, const sp::State& newer) {
  if (unsettled_work(db, settled.payload.kind(), settled.entity_id.to_string())) return;
  if (!own_step(db, newer)) materialize(db, newer);
}

/// Once the service has gone back to a snapshot, revisions kept here may be
/// ones it no longer holds; a conflict's state is what it holds now.
bool service_was_restored(sqlite::Connection& db) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_reconciliation WHERE reason='server_restored')") != 0;
}

/// Whether a pulled state is one the base does not hold: a newer revision,
/// or, once the service went back to a snapshot, the same revision made by
/// another operation (the restored history replaced the one kept here).
bool goes_past(sqlite::Connection& db, const sp::State& pulled, const sp::State& base) {
  if (pulled.revision != base.revision) return pulled.revision > base.revision;
  return pulled.operation_id != base.operation_id && service_was_restored(db);
}

/// One receipt applied to its operation (status, history, base, conflict
/// row, its own reaction); none when the journal no longer holds the
/// operation, which is logged and skipped.
std::optional<Answered> apply_receipt(sqlite::Connection& db, const sp::Receipt& receipt) {
    const std::string operation_id = receipt.operation_id.to_string();
    std::string request;
    std::optional<std::string> base_json;
    {
      sqlite::CachedStatement row = db.cached("SELECT request_json,base_json FROM sync_outbox WHERE operation_id=?1");
      row->bind(1, operation_id);
      if (!row->step()) {
        if (!known_status(receipt.status)) throw journal::invalid();
        domain::logger()->warn("Receipt skipped: operation {} is no longer in the journal", operation_id);
        return std::nullopt;
      }
      request = row->column_text(0);
      base_json = row->column_optional_text(1);
    }
    auto operation = journal::decode<sp::Operation>(request);
    const std::string entity = operation.entity_id.to_string();
    const std::string_view kind = operation.payload.kind();
    if (!known_status(receipt.status)) throw journal::invalid();
    if (receipt.state && (receipt.state->entity_id != operation.entity_id ||
                          receipt.state->project_id != operation.project_id ||
                          receipt.state->payload.kind() != operation.payload.kind()))
      throw journal::invalid();
    if (receipt.status == sp::receipt_accepted && !receipt.state) throw journal::invalid();
    // Accepted before: the reconciliation after a restoration sent it again.
    // The base then is the one the replay left, older where it put the
    // record back.
    const bool accepted_again =
        receipt.status == sp::receipt_accepted &&
        db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_receipt_history WHERE operation_id=?1 AND "
                            "json_extract(receipt_json,'$.status')='accepted')",
                            operation_id) != 0;
    const std::optional<sp::State> replayed_base = accepted_again ? stored_base(db, kind, entity) : std::nullopt;
    const std::string receipt_text = journal::json(receipt);
    journal::record_receipt(db, operation_id, receipt.status, receipt_text);
    const std::optional<std::string> lost = absent::lost_base_operation(db, kind, entity);
    if (receipt.state) {
      const sp::State& state = *receipt.state;
      std::optional<sp::State> newer;
      if (receipt.status == sp::receipt_conflict && service_was_restored(db))
        replace_base(db, state);
      else
        newer = store_base_keeping_newer(db, state);
      if (receipt.status == sp::receipt_accepted && state.payload.kind() == "cahier_vt_act") materialize(db, state);
      if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM ite_sheets WHERE id=?1)", state.entity_id.to_string()))
        import_version(db, state);
      if (newer) catch_up_with_base(db, state, *newer);
      // A state the service holds now, for a replay that waits for one.
      if (!lost) {
        if (newer)
          absent::held_back(db, state);
        else
          absent::forget(db, kind, entity);
      }
      if (lost && receipt.status == sp::receipt_accepted && !unsettled_work(db, kind, entity)) {
        // The record may hold a state the restored service lost, or an
        // older one it was put back to: it becomes what the service holds
        // now, unless a newer base already did above.
        if (*lost != operation_id && !newer && !own_step(db, state)) materialize(db, state);
        absent::forget(db, kind, entity);
      } else if (replayed_base && replayed_base->revision < state.revision && !lost && absent::erasable(kind) &&
                 !unsettled_work(db, kind, entity) && !own_step(db, state)) {
        // The replay put the record back to an older state the restored
        // service held: it shows the one accepted now.
        materialize(db, state);
      }
    }
    // Read before a conflict forgets the mark.
    const bool base_seen_held = lost && absent::replay_ended(db, kind, entity);
    if (lost && receipt.status == sp::receipt_conflict) absent::forget(db, kind, entity);
    if (receipt.status == sp::receipt_conflict) {
      const std::optional<std::string> remote =
          receipt.state ? std::optional<std::string>(journal::json(*receipt.state)) : std::nullopt;
      // Built on a state and answered without one: the service holds no
      // version of the entity any more, so the base kept here is none of
      // its states and nothing may be built on it again. A base the
      // restored service was seen holding since stays: the answer is then
      // an older one given again (a push whose reply was lost), and the
      // listing compares with that base, as with a state pulled later.
      const bool absent = !receipt.state && operation.base_revision > 0;
      if (absent && !base_seen_held) journal::erase_base(db, kind, entity);
      journal::record_conflict(db, operation_id, entity, base_json, request, remote,
                               absent ? remote_absent : std::string_view("revision_conflict"));
    }
    react(db, operation, receipt);
    return Answered{std::move(operation), receipt};
}

}  // namespace

void accept_receipts(sqlite::Connection& db, std::span<const sp::Receipt> receipts) {
  journal::storage_guard([&] {
    // Every receipt first, then what each leaves of a record saved whole,
    // then each entity of a deletable kind once: a settling that erases
    // rows never meets a later receipt of the answer, and only what the
    // answer left unsent is relinked, never a copy of an operation it
    // refused.
    std::vector<Answered> answers;
    for (const sp::Receipt& receipt : receipts)
      if (auto answered = apply_receipt(db, receipt)) answers.push_back(std::move(*answered));
    for (const Answered& answered : answers)
      if (saved_whole(answered)) follow_whole_record(db, answered);
    std::vector<std::pair<const Deletable*, std::vector<const Answered*>>> touched;
    for (const Answered& answered : answers) {
      const Deletable* kind = deletable(answered.operation.payload.kind());
      if (kind == nullptr) continue;
      const auto same = std::ranges::find_if(touched, [&](const auto& entry) {
        return entry.first == kind && entry.second.front()->operation.entity_id == answered.operation.entity_id;
      });
      if (same != touched.end())
        same->second.push_back(&answered);
      else
        touched.push_back({kind, {&answered}});
    }
    for (const auto& [kind, answered] : touched) settle_deletable(db, *kind, answered);
  });
}

void accept_receipt(sqlite::Connection& db, const sp::Receipt& receipt) { accept_receipts(db, {&receipt, 1}); }


void store_base(sqlite::Connection& db, const sp::State& state) {
  journal::storage_guard([&] { store_base_keeping_newer(db, state); });
}

void ensure_author(sqlite::Connection& db, const sp::State& state) {
  journal::storage_guard([&] {
    users::ensure_central_author(db, state.author_id.to_string(), state.author_name, state.accepted_at);
  });
}

void materialize(sqlite::Connection& db, const sp::State& state) {
  materialize_written(db, state, std::nullopt, nullptr);
}

void materialize_records(sqlite::Connection& db, const sp::State& state, const sp::Project& project) {
  journal::storage_guard([&] {
    if (!project.valid_records()) throw journal::invalid();
    const std::string project_id = state.entity_id.to_string();
    for (const sp::ProjectRecord& node : project.records) {
      if (node.kind == "equipment" || node.kind == "intervention") continue;
      if (node.kind != "site" && node.kind != "installation") throw journal::invalid();
      const bool site = node.kind == "site";
      const std::string id = node.id.to_string();
      const auto owner = db.query_optional_text_cached(
          site ? "SELECT project_id FROM sites WHERE id=?1" : "SELECT project_id FROM installations WHERE id=?1", id);
      if (owner && *owner != project_id) throw journal::invalid();
      const std::string fields = journal::json(node.fields);
      if (site) {
        projects::materialize_site(db, state, id, fields);
      } else {
        const std::optional<std::string> parent =
            node.parent_id ? std::optional<std::string>(node.parent_id->to_string()) : std::nullopt;
        projects::materialize_installation(db, state, id, parent, fields);
      }
    }
  });
}

void import_version(sqlite::Connection& db, const sp::State& state) {
  journal::storage_guard([&] {
    const auto* sheet = state.payload.get_if<sp::Sheet>();
    if (!sheet || sheet->deleted || !sheet->version) return;
    if (ite::sheets::version_stored(db, sheet->version->id.to_string())) return;
    ensure_author(db, state);
    ite::sheets::materialize_version(db, state, *sheet);
  });
}

void prepare_cable_replay(sqlite::Connection& db) {
  journal::storage_guard([&] {
    if (database::add_setting(db, "sync.cables.v1", "1"))
      db.execute("DELETE FROM sync_cursor");
  });
}

namespace {

// A live state that a restored service replays of a record purged here: the
// service no longer holds the deletion, so the record comes back; a
// deletion it does hold, replayed later, purges it again. A deletion of this
// station's own, which the reconciliation sends again, keeps it purged.
void unpurge_restored(sqlite::Connection& db, const sp::State& state) {
  if (deleted(state.payload)) return;
  const std::string entity = state.entity_id.to_string();
  if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND "
                          "status IN('pending','blocked','accepted') AND "
                          "json_extract(request_json,'$.payload.data.deleted') IS 1)",
                          entity, state.payload.kind()) != 0)
    return;
  for (const Deletable& kind : deletables)
    if (kind.kind == state.payload.kind() && kind.purged(db, entity)) kind.unpurge(db, entity);
}

}  // namespace

void apply_page(sqlite::Connection& db, const sp::Page& page) {
  journal::storage_guard([&] {
    {
      sqlite::CachedStatement binding =
          db.cached("SELECT organization_id,account_id FROM cloud_profile_binding WHERE id=1");
      if (!binding->step()) throw sqlite::Error(sqlite::Error::no_row, "no binding");
      if (page.cursor.organization_id.to_string() != binding->column_view(0) ||
          page.cursor.account_id.to_string() != binding->column_view(1))
        throw journal::invalid();
    }
    const auto old_cursor = db.query_optional_text_cached("SELECT cursor_json FROM sync_cursor WHERE id=1");
    const std::string cursor = journal::json(page.cursor);
    if (page.reset_reason)
      db.execute(
          "INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at,acknowledged_at) "
          "VALUES(?1,?2,?3,?4,NULL)",
          *page.reset_reason, old_cursor, cursor, database::rfc3339_utc_now());
    const bool restored = page.reset_reason == absent::server_restored;
    if (restored) absent::replay_begins(db);
    const bool marked = restored || absent::marks_kept(db);
    // No state writes a tombstone: each project is looked up once a page.
    std::unordered_map<common::Uuid, bool> tombstoned;
    PageAuthors authors;
    for (const sp::State& state : page.events) {
      auto [project, unseen] = tombstoned.try_emplace(state.project_id, false);
      if (unseen)
        project->second = db.query_int_cached("SELECT EXISTS(SELECT 1 FROM project_tombstones WHERE project_id=?1)",
                                              state.project_id.to_string()) != 0;
      if (project->second) continue;
      const auto base = stored_base(db, state.payload.kind(), state.entity_id.to_string());
      if (base && !goes_past(db, state, *base)) {
        if (marked) absent::held_back(db, state);
        continue;
      }
      if (marked) {
        const std::string entity = state.entity_id.to_string();
        absent::went_past(db, state.payload.kind(), entity, unsettled_work(db, state.payload.kind(), entity));
        unpurge_restored(db, state);
      }
      if (!own_step(db, state)) common_path(db, state, authors);
    }
    // A restored service may page on from any point it likes: the journal
    // is read again from its beginning, and only the end of that whole pull
    // tells what the service no longer holds.
    const bool read_again = restored && old_cursor.has_value();
    if (marked && !page.more && !read_again)
      for (const sp::State& latest : absent::replay_ends(db)) {
        unpurge_restored(db, latest);
        if (!own_step(db, latest)) common_path(db, latest, authors);
      }
    // The cursor already stored is not written again: a pull that brings
    // nothing new then commits without a write to the file.
    if (read_again)
      db.execute("DELETE FROM sync_cursor");
    else if (old_cursor != cursor)
      db.execute_cached(
          "INSERT INTO sync_cursor(id,cursor_json) VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET "
          "cursor_json=excluded.cursor_json",
          cursor);
  });
}

}  // namespace business_sync
