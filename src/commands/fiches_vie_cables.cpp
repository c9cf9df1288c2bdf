// The cable commands: the catalogue (cable_type_save, cable_type_delete),
// the project's cable settings (cable_settings_save), and the cable life
// sheets (cable_list, cable_save, cable_delete, cable_review,
// cable_history). Each holds the store from the write gate to its end; the
// area's store makes all the changes of a write in one transaction. The record checks of a
// type or settings come before the gate.
#include "fiches_vie_cables/fiches_vie_cables.hpp"

#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "doors/sheet_revisions.hpp"
#include "projects/projects.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <common/json.hpp>
#include <common/text.hpp>

#include <charconv>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace commands::fiches_vie_cables {
namespace {

using domain::AppError;
using ::fiches_vie_cables::CableSettings;
using ::fiches_vie_cables::CableType;
using ::fiches_vie_cables::FicheVieCable;
using nlohmann::json;

// ---- Catalogue and settings

std::vector<CableType> save_type(shell::AppState& state, CableType type) {
  type.name = std::string(common::trim_unicode_whitespace(type.name));
  if (const auto problem = type.issue())
    throw AppError::validation("Type de câble invalide : " + std::string(*problem) + ".");
  return doors::locked(state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    return ::fiches_vie_cables::save_type(store.connection, std::move(type));
  });
}

std::vector<CableType> delete_type(shell::AppState& state, std::string id) {
  return doors::locked(state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    return ::fiches_vie_cables::delete_type(store.connection, id);
  });
}

CableSettings save_settings(shell::AppState& state, std::string project_id, CableSettings typed) {
  if (const auto problem = typed.issue())
    throw AppError::validation("Réglages câbles invalides : " + std::string(*problem) + ".");
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    sqlite::Connection& db = store.connection;
    const std::int64_t now = store.clock().unix_seconds();
    projects::active_project(db, project_id, now);
    project_access::require_manager(db, project_id, administrator, now);
    ::fiches_vie_cables::save_settings(db, project_id, typed);
    return typed;
  });
}

// ---- Cable life sheets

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
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    sqlite::Connection& db = store.connection;
    const project_access::Standing standing =
        project_access::authority(db, project_id, administrator, store.clock().unix_seconds());
    return ::fiches_vie_cables::list(db, user, project_id, standing);
  });
}

json save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
          std::int64_t expected_revision, FicheVieCable cable) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const project_access::Standing standing = project_writer(store, user, project_id, administrator);
    return ::fiches_vie_cables::save(store.connection, user, standing, project_id, id, expected_revision,
                                   std::move(cable));
  });
}

void remove(shell::AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  const bool administrator = projects::signed_in_administrator(state);
  doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const project_access::Standing standing = project_writer(store, user, project_id, administrator);
    ::fiches_vie_cables::remove(store.connection, user, standing, project_id, id, expected_revision);
  });
}

json review(shell::AppState&, FicheVieCable cable) {
  json reviewed = ::fiches_vie_cables::view("", 0, cable);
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
  if (begin > 0) previous.reset(new FicheVieCable(::fiches_vie_cables::decode(revisions[begin - 1].payload)));
  std::string& written = out.written;
  for (std::size_t k = begin; k < end; ++k) {
    const Revision& revision = revisions[k];
    std::unique_ptr<const FicheVieCable> cable(new FicheVieCable(::fiches_vie_cables::decode(revision.payload)));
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
  doors::sheet_revisions::read_history(state, project_id, id, ::fiches_vie_cables::history_query,
                                [&](const sqlite::Statement& row) {
                                  revisions.push_back({row.column_int(0), std::string(row.column_view(1)),
                                                       std::string(row.column_view(2)),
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
