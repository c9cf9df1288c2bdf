// The cable commands: the catalogue (cable_type_save, cable_type_delete),
// the project's cable settings (cable_settings_save), and the cable life
// sheets (cable_list, cable_save, cable_delete, cable_review,
// cable_history). Each holds the store from the write gate to its end; a
// write makes all its changes in one transaction. The record checks of a
// type or settings come before the gate.
#include "fiches_vie_cables/fiches_vie_cables.hpp"

#include "doors/actor.hpp"
#include "journal/business_sync.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "doors/sheet_revisions.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <common/json.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace commands::fiches_vie_cables {
namespace {

using domain::AppError;
using nlohmann::json;

constexpr std::array<std::string_view, 3> standing_words = {"agent", "responsable", "admin"};

// ---- Catalogue and settings

std::vector<CableType> save_type(shell::AppState& state, CableType type) {
  type.name = std::string(common::trim_unicode_whitespace(type.name));
  if (const auto problem = type.issue())
    throw AppError::validation("Type de câble invalide : " + std::string(*problem) + ".");
  return locked(state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    sqlite::Connection& db = store.connection;
    if (type.id.empty()) type.id = database::random_uuid();
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM cable_types WHERE name=?1 COLLATE NOCASE AND id<>?2)", type.name,
                     type.id) != 0)
      throw AppError::validation("Le type « " + type.name + " » existe déjà.");
    sqlite::Transaction transaction(db);
    db.execute(
        "INSERT INTO cable_types(id,name,kind,count,section_mm2,symbol,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7) "
        "ON CONFLICT(id) DO UPDATE SET name=excluded.name,kind=excluded.kind,count=excluded.count,"
        "section_mm2=excluded.section_mm2,symbol=excluded.symbol,updated_at=excluded.updated_at",
        type.id, type.name, type.kind, static_cast<std::int64_t>(type.count), type.section_mm2, type.symbol,
        database::rfc3339_utc_now());
    business_sync::cable_type(db, type);
    transaction.commit();
    return types(db);
  });
}

std::vector<CableType> delete_type(shell::AppState& state, std::string id) {
  return locked(state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    sqlite::Connection& db = store.connection;
    const std::vector<CableType> catalogue = types(db);
    const auto found = std::ranges::find(catalogue, id, &CableType::id);
    sqlite::Transaction transaction(db);
    db.execute("DELETE FROM cable_types WHERE id=?1", id);
    if (found != catalogue.end()) {
      CableType tombstone = *found;
      tombstone.deleted = true;
      business_sync::cable_type(db, tombstone);
    }
    transaction.commit();
    return types(db);
  });
}

CableSettings save_settings(shell::AppState& state, std::string project_id, CableSettings typed) {
  if (const auto problem = typed.issue())
    throw AppError::validation("Réglages câbles invalides : " + std::string(*problem) + ".");
  const bool administrator = projects::signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    sqlite::Connection& db = store.connection;
    const std::int64_t now = store.clock().unix_seconds();
    projects::active_project(db, project_id, now);
    project_access::require_manager(db, project_id, administrator, now);
    std::string payload;
    try {
      payload = common::to_text(typed);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      throw AppError::validation("Réglages câbles invalides.");
    }
    sqlite::Transaction transaction(db);
    db.execute("INSERT INTO cable_settings(project_id,payload,updated_at) VALUES(?1,?2,?3) ON CONFLICT(project_id) "
               "DO UPDATE SET payload=excluded.payload,updated_at=excluded.updated_at",
               project_id, payload, database::rfc3339_utc_now());
    business_sync::cable_settings(db, project_id, typed);
    transaction.commit();
    return typed;
  });
}

// ---- Cable life sheets

struct StoredRow {
  std::int64_t revision = 0;
  FicheVieCable cable;
};

StoredRow stored_row(const sqlite::Connection& db, std::string_view project_id, std::string_view id,
                     std::int64_t expected_revision, std::string_view stale) {
  sqlite::Statement row = db.prepare("SELECT project_id,revision,payload FROM cable_lives WHERE id=?1");
  row.bind(1, id);
  if (!row.step()) throw AppError::validation("Fiche câble introuvable.");
  if (row.strict_text(0) != project_id) throw AppError::validation("Fiche câble d’un autre chantier.");
  if (row.strict_int(1) != expected_revision) throw AppError::validation(std::string(stale));
  return {row.strict_int(1), decode(row.column_view(2))};
}

// The reader refusal, the project guard and the authority.
project_access::Standing project_writer(shell::Store& store, const domain::User& user, std::string_view project_id,
                                        bool administrator) {
  projects::writer(user);
  const std::int64_t now = store.clock().unix_seconds();
  projects::active_project(store.connection, project_id, now);
  return project_access::authority(store.connection, project_id, administrator, now);
}

json list(shell::AppState& state, std::string project_id) {
  const bool administrator = projects::signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    sqlite::Connection& db = store.connection;
    const project_access::Standing standing =
        project_access::authority(db, project_id, administrator, store.clock().unix_seconds());
    json items = json::array();
    sqlite::Statement rows =
        db.prepare("SELECT id,revision,payload FROM cable_lives WHERE project_id=?1 ORDER BY name COLLATE NOCASE");
    rows.bind(1, project_id);
    while (rows.step()) items.push_back(view(rows.column_view(0), rows.column_int(1), decode(rows.column_view(2))));
    const bool can_edit = user.role != domain::Role::reader;
    return json{{"items", std::move(items)},
                {"settings", common::to_value(settings(db, project_id))},
                {"types", common::to_value(types(db))},
                {"me", doors::actor(db, user)},
                {"role", standing_words.at(standing)},
                {"canEdit", can_edit},
                {"canManage", can_edit && standing != project_access::agent}};
  });
}

json save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
          std::int64_t expected_revision, FicheVieCable cable) {
  const bool administrator = projects::signed_in_administrator(state);
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const project_access::Standing standing = project_writer(store, user, project_id, administrator);
    sqlite::Connection& db = store.connection;
    const std::string acting = doors::actor(db, user);
    const std::string now = database::rfc3339_utc_now();
    cable.name = std::string(common::trim_unicode_whitespace(cable.name));
    cable.deleted = false;
    sqlite::Transaction transaction(db);
    std::string sheet_id;
    std::optional<StoredRow> stored;
    if (!id) {
      sqlite::Statement installation = db.prepare(
          "SELECT json_extract(fields_json,'$.name') FROM installations WHERE id=?1 AND project_id=?2");
      installation.bind(1, cable.poste_id).bind(2, project_id);
      if (!installation.step())
        throw AppError::validation("Choisissez d’abord le poste du câble (Données d’entrée du chantier).");
      cable.poste = std::string(common::trim_unicode_whitespace(installation.column_optional_text(0).value_or("")));
      cable.created_by = acting;
      cable.created_at = now;
      sheet_id = database::random_uuid();
    } else {
      stored = stored_row(db, project_id, *id, expected_revision,
                          "La fiche câble a été modifiée ailleurs : rechargez-la avant de continuer.");
      sheet_id = *id;
    }
    const FicheVieCable* before = stored ? &stored->cable : nullptr;
    resolve_centre(db, project_id, cable, before);
    cable.updated_by = acting;
    cable.updated_at = now;
    if (const auto refused = cable.change_allowed(before, acting, standing != project_access::agent))
      throw refusal(*refused, cable);
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM cable_lives WHERE project_id=?1 AND name=?2 COLLATE NOCASE AND "
                     "id<>?3)",
                     project_id, cable.name, sheet_id) != 0)
      throw AppError::validation("Le câble « " + cable.name + " » existe déjà sur ce chantier.");
    const std::int64_t revision = stored ? expected_revision + 1 : 1;
    const std::string payload =
        sheet_revisions::written([&] { return common::to_text(cable); }, "Fiche câble invalide.");
    if (stored) {
      db.execute("UPDATE cable_lives SET name=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", cable.name,
                 revision, payload, now, sheet_id);
    } else {
      db.execute("INSERT INTO cable_lives(id,project_id,name,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5,?6)",
                 sheet_id, project_id, cable.name, revision, payload, now);
    }
    db.execute("INSERT INTO cable_life_history(cable_id,revision,payload,saved_by,saved_by_name,saved_at) "
               "VALUES(?1,?2,?3,?4,?5,?6)",
               sheet_id, revision, payload, acting, fiches_maintenance::display_name(user), now);
    business_sync::fiche_vie_cable(db, project_id, sheet_id, cable);
    database::audit(db, user.id, "cable.save", "cable_life", sheet_id);
    transaction.commit();
    return view(sheet_id, revision, cable);
  });
}

void remove(shell::AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  const bool administrator = projects::signed_in_administrator(state);
  locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const project_access::Standing standing = project_writer(store, user, project_id, administrator);
    sqlite::Connection& db = store.connection;
    const StoredRow stored = stored_row(db, project_id, id, expected_revision,
                                        "La fiche câble a été modifiée ailleurs : rechargez-la avant de la supprimer.");
    if (standing == project_access::agent) throw refusal("cable_manager_required", stored.cable);
    sqlite::Transaction transaction(db);
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='fiche_vie_cable' AND entity_id=?1) OR "
                     "EXISTS(SELECT 1 FROM sync_outbox WHERE kind='fiche_vie_cable' AND entity_id=?1 AND "
                     "status<>'superseded')",
                     id) != 0)
      business_sync::fiche_vie_cable(db, project_id, id, stored.cable.tombstone());
    purge_local(db, id);
    database::audit(db, user.id, "cable.delete", "cable_life", id);
    transaction.commit();
  });
}

json review(shell::AppState&, FicheVieCable cable) {
  json reviewed = view("", 0, cable);
  const auto issue = cable.issue();
  reviewed["issue"] = issue ? json(*issue) : json(nullptr);
  return reviewed;
}

// One row of a sheet's history, copied out of the statement.
struct Revision {
  std::int64_t number;
  std::string payload;
  std::string saved_by;
  std::string saved_at;
};

// The entries of revisions [begin, end), oldest first, each written
// {changes, revision, savedAt, savedBy} one after the other into one text;
// `ends` where each ends. The entry at `begin` compares with the revision
// before it, decoded for that, if any.
struct Entries {
  std::string written;
  std::vector<std::size_t> ends;
};

Entries entries(const std::vector<Revision>& revisions, std::size_t begin, std::size_t end) {
  Entries out;
  out.ends.reserve(end - begin);
  // Each revision decoded straight into its own object, kept as the
  // previous one by its pointer.
  std::unique_ptr<const FicheVieCable> previous;
  if (begin > 0) previous.reset(new FicheVieCable(decode(revisions[begin - 1].payload)));
  std::string& written = out.written;
  for (std::size_t k = begin; k < end; ++k) {
    const Revision& revision = revisions[k];
    std::unique_ptr<const FicheVieCable> cable(new FicheVieCable(decode(revision.payload)));
    written += "{\"changes\":[";
    if (previous) {
      bool first = true;
      for (const std::string& line : cable->changes(*previous)) {
        if (!first) written += ',';
        first = false;
        common::append_quoted(written, line);
      }
    } else {
      written += "\"Fiche créée\"";
    }
    written += "],\"revision\":";
    char digits[24];
    written.append(digits, std::to_chars(digits, digits + sizeof digits, revision.number).ptr);
    written += ",\"savedAt\":";
    common::append_quoted(written, revision.saved_at);
    written += ",\"savedBy\":";
    common::append_quoted(written, revision.saved_by);
    written += '}';
    out.ends.push_back(written.size());
    previous = std::move(cable);
  }
  return out;
}

// Below this many revisions the history is written on this thread alone.
constexpr std::size_t split_from = 64;

// The rows are read, then a long history's later half is decoded and written
// on a thread of its own (or at get() when none can be made) while this one
// does the first; the entries are copied out newest first.
shell::WrittenJson history(shell::AppState& state, std::string project_id, std::string id) {
  std::vector<Revision> revisions;
  sheet_revisions::read_history(
      state, project_id, id,
      "SELECT h.revision,h.payload,h.saved_by_name,h.saved_at FROM cable_life_history h JOIN cable_lives c ON "
      "c.id=h.cable_id WHERE h.cable_id=?1 AND c.project_id=?2 ORDER BY h.revision",
      [&](const sqlite::Statement& row) {
        revisions.push_back({row.column_int(0), std::string(row.column_view(1)), std::string(row.column_view(2)),
                             std::string(row.column_view(3))});
      });
  Entries parts[2];
  if (revisions.size() < split_from) {
    parts[0] = entries(revisions, 0, revisions.size());
  } else {
    const std::size_t half = revisions.size() / 2;
    std::future<Entries> later = std::async(std::launch::async | std::launch::deferred,
                                            [&revisions, half] { return entries(revisions, half, revisions.size()); });
    parts[0] = entries(revisions, 0, half);
    parts[1] = later.get();
  }
  shell::WrittenJson answer;
  answer.text.reserve(2 + revisions.size() + parts[0].written.size() + parts[1].written.size());
  answer.text += '[';
  for (std::size_t p = 2; p-- > 0;) {
    const Entries& part = parts[p];
    for (std::size_t k = part.ends.size(); k-- > 0;) {
      if (answer.text.size() > 1) answer.text += ',';
      const std::size_t begin = k == 0 ? 0 : part.ends[k - 1];
      answer.text.append(part.written, begin, part.ends[k] - begin);
    }
  }
  answer.text += ']';
  return answer;
}

}  // namespace
}  // namespace commands::fiches_vie_cables

namespace commands {

void register_fiches_vie_cables(shell::Registry& registry) {
  registry.serve("cable_type_save", &fiches_vie_cables::save_type);
  registry.serve("cable_type_delete", &fiches_vie_cables::delete_type);
  registry.serve("cable_settings_save", &fiches_vie_cables::save_settings);
  registry.serve("cable_list", &fiches_vie_cables::list);
  registry.serve("cable_save", &fiches_vie_cables::save);
  registry.serve("cable_delete", &fiches_vie_cables::remove);
  registry.serve("cable_review", &fiches_vie_cables::review);
  registry.serve("cable_history", &fiches_vie_cables::history);
}

}  // namespace commands
