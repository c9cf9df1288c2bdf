// A notebook's life outside ordinary editing: trash and restore (saves of
// the trash stamp alone), its history, and the next edition.
#include "cahier_vt/cahier_vt.hpp"
#include "doors/actor.hpp"
#include "projects/projects.hpp"
#include "doors/project_access.hpp"

#include "database/audit.hpp"
#include "database/stamps.hpp"

#include "common/text.hpp"

#include <charconv>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <limits>

namespace cahier_vt {
namespace {

using domain::AppError;

// Shared end of trash and restore: the caller has already changed the stamp on a loaded notebook.
// The save runs with no seen list, and the audit event is written only once it has returned, so a
// save that throws leaves no audit entry from here.
NotebookAnswer trash_stamped(sqlite::Connection& db, const domain::User& user, bool administrator,
                             std::string_view id, std::int64_t expected_revision, CahierVt proposed,
                             std::string_view audit_action, std::int64_t now) {
  NotebookAnswer answer =
      commit_with_seen(db, user, administrator, id, expected_revision, std::move(proposed), std::nullopt, Road::trash,
                       now);
  database::audit(db, user.id, audit_action, "cahier_vt", std::string(id));
  return answer;
}

// The calendar day in the machine's time zone, not in UTC. tm_year counts from 1900 and tm_mon
// from 0, so 125, 5, 2 gives "2025-06-02".
std::string local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[36];  // room for any three ints, so the compiler sees no truncation
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

// Empties the date and visa only; whatever else the block holds stays for the next edition.
void clear_signature(sync_protocol::cahier_vt::Signatory& block) {
  block.date.clear();
  block.visa.clear();
}

// The fiche with its structure and without anything pointed on it.
void empty_pointings(sync_protocol::cahier_vt::Fiche& fiche) {
  fiche.records.clear();
  fiche.material.clear();
  fiche.observations.clear();
  fiche.controls_company = false;
  fiche.controls_moe = false;
  fiche.done_date.clear();
  // The installations themselves stay, in number and order; only what was filled in on each is
  // emptied.
  for (auto& installation : fiche.installations) {
    installation.cells.clear();
    installation.lifted.clear();
    installation.name.clear();
    installation.date.clear();
    installation.visa.clear();
    installation.signed_by.clear();
    installation.signed_name.clear();
    installation.signed_at.clear();
  }
}

}  // namespace

// Adds one to a whole number and otherwise appends "-1": " 3 " gives "4", "007" gives "8", "B"
// gives "B-1", "B-1" gives "B-1-1", and a blank index gives "1".
std::string next_index(std::string_view index) {
  const std::string_view trimmed = common::trim_unicode_whitespace(index);
  std::string_view digits = trimmed;
  // from_chars does not accept a leading plus, so one is removed by hand. The fallback below still
  // uses the text with its sign.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check makes "3b" fall through to "3b-1" instead of counting as 3. The sum is widened
  // to 64 bits, so 4294967295 gives "4294967296" rather than wrapping to 0; a larger number fails
  // to parse and gets the suffix.
  if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size())
    return std::to_string(std::uint64_t{value} + 1);
  if (trimmed.empty()) return "1";
  return std::string(trimmed) + "-1";
}

// The typed confirmation is compared with the full number of the notebook as loaded, ignoring
// whitespace around the typed text only. A mismatch throws before anything is saved.
NotebookAnswer trash(sqlite::Connection& db, const domain::User& user, bool administrator, std::string_view id,
                     std::int64_t expected_revision, std::string_view confirmation, std::int64_t now) {
  CahierVt proposed = load(db, id, now).notebook;
  if (common::trim_unicode_whitespace(confirmation) != proposed.full_number())
    throw AppError::validation("Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.");
  // The 30 days after which listing may purge the notebook are measured from this stamp.
  proposed.trashed_at = database::rfc3339_utc_now();
  return trash_stamped(db, user, administrator, id, expected_revision, std::move(proposed), "cahier_vt.trashed",
                       now);
}

// Unlike trash, this asks for no confirmation. Clearing the stamp also takes the notebook out of
// the expiry done by listing, which skips one without a stamp.
NotebookAnswer restore(sqlite::Connection& db, const domain::User& user, bool administrator, std::string_view id,
                       std::int64_t expected_revision, std::int64_t now) {
  CahierVt proposed = load(db, id, now).notebook;
  proposed.trashed_at.reset();
  return trash_stamped(db, user, administrator, id, expected_revision, std::move(proposed), "cahier_vt.restored",
                       now);
}

// The loaded notebook is discarded; the call is there so that anything `load` throws stops the
// answer before the history is read. Entries come oldest first, with the revision settling equal
// times.
nlohmann::json history(const sqlite::Connection& db, std::string_view id, std::int64_t now) {
  load(db, id, now);
  // json_extract gives SQL NULL for a missing key and for a JSON null alike, so both read as not
  // trashed.
  sqlite::Statement rows = db.prepare(
      "SELECT revision,created_at,json_extract(payload,'$.state'),json_extract(payload,'$.trashedAt') IS NOT NULL "
      "FROM cahier_vt_events WHERE cahier_id=?1 ORDER BY created_at,revision");
  rows.bind(1, id);
  nlohmann::json entries = nlohmann::json::array();
  while (rows.step()) {
    // One payload without a state refuses the whole history instead of leaving a gap in it.
    if (rows.is_null(2)) throw AppError::storage("Impossible d’effectuer cette opération. Réessayez.");
    entries.push_back(nlohmann::json{{"at", rows.column_text(1)},
                       {"revision", rows.column_int(0)},
                       {"state", rows.column_text(2)},
                       {"trashed", rows.column_int(3) != 0}});
  }
  return entries;
}

// Works in memory and stores nothing. It begins from a full copy, so any field not reset below
// carries over, the fiches' structure included.
CahierVt next_edition(const CahierVt& source, std::string_view source_id, std::string_view actor,
                      std::string creator_name, const std::string& stamp) {
  CahierVt edition = source;
  edition.previous_edition = std::string(source_id);
  edition.state = "preparation";
  edition.trashed_at.reset();
  edition.creator = std::string(actor);
  edition.creator_name = std::move(creator_name);
  edition.created_at = stamp;
  edition.updated_at = stamp;
  // The actor becomes creator and should not also stay responsible. If A was responsible for B's
  // notebook, A now creates and B becomes responsible; if A held both roles, nobody is
  // responsible; a third person stays. B must be read from `source`, because the edition's creator
  // is already overwritten.
  if (edition.responsible == actor) {
    if (source.creator == actor)
      edition.responsible.reset();
    else
      edition.responsible = source.creator;
  }
  edition.reserves.clear();
  edition.header.indice = next_index(source.header.indice);
  edition.header.edition_date = local_today();
  clear_signature(edition.header.preparation);
  clear_signature(edition.header.responsible);
  for (auto& fiche : edition.fiches) empty_pointings(fiche);
  return edition;
}

// All the checks come before the first write, and the source notebook is only read. The edition is
// a separate notebook with its own id, starting at revision 1.
NotebookAnswer new_edition(sqlite::Connection& db, const domain::User& user, bool administrator,
                           std::string_view source_id, std::int64_t now) {
  projects::writer(user);
  const Stored source = load(db, source_id, now);
  projects::active_project(db, source.project, now);
  const std::string actor = doors::actor(db, user);
  const std::uint8_t standing = project_access::authority(db, source.project, administrator, now);
  if (standing == project_access::agent) throw refusal("cahier_project_manager_required");
  if (source.notebook.trashed_at) throw refusal("cahier_trashed");

  CahierVt edition = next_edition(source.notebook, source_id, actor, display_name(user), database::rfc3339_utc_now());
  // The null pointer stands for the absent previous state, since this notebook is new. A returned
  // code means refusal, and nothing has been stored at that point.
  if (const auto code = CahierVt::change_allowed(edition, nullptr, actor, standing,
                                                 std::chrono::system_clock::time_point(std::chrono::seconds(now))))
    throw refusal(*code);
  const std::string id = database::random_uuid();
  // Must precede the store, so that a number conflict is refused before the row exists.
  unique_number(db, source.project, id, edition);
  store_with_acts(db, source.project, id, 1, edition, nullptr, {}, true, nullptr);
  database::audit(db, user.id, "cahier_vt.edition", "cahier_vt", id);
  return view(db, id, 1, std::move(edition), actor, standing, now);
}

}  // namespace cahier_vt
