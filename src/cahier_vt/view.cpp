// How a notebook is read, shown and refused.
#include "cahier_vt/cahier_vt.hpp"

#include "cahier_vt/collaboration.hpp"
#include "doors/project_access.hpp"

#include "common/date.hpp"
#include "common/text.hpp"
#include "sync_protocol/cahier_collaboration/closure.hpp"
#include "sync_protocol/cahier_collaboration/expansion.hpp"
#include "sync_protocol/cahier_collaboration/projection.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <new>
#include <utility>

namespace cahier_vt {
namespace {

using domain::AppError;
using domain::ErrorKind;

// The views point to string literals, so the table can be constant and owns nothing.
struct RefusalRow {
  std::string_view code;
  ErrorKind kind;
  std::string_view message;
};

// The answer for a code without a row below, which includes "cahier_invalid" when the notebook
// names no problem of its own.
constexpr std::string_view generic_refusal =
    "Cahier VT incomplet ou invalide : vérifiez les dates (AAAA-MM-JJ), les liens vers les fiches génériques et "
    "les réserves citées.";

// Searched in order by refusal. The size is fixed: adding a row means raising the count, or the
// table does not compile.
constexpr std::array<RefusalRow, 11> refusals = {{
    {"cahier_closed", ErrorKind::Validation,
     "Le cahier est clôturé : seul le suivi de levée des réserves peut encore évoluer. Créez une nouvelle édition "
     "pour le modifier."},
    {"cahier_trashed", ErrorKind::Validation, "Ce cahier est dans la corbeille. Restaurez-le avant de le modifier."},
    {"cahier_incomplete", ErrorKind::Validation,
     "Clôture impossible : des opérations, des visas ou la signature du responsable des VT manquent."},
    {"cahier_trash_expired", ErrorKind::Validation, "Le délai de restauration de 30 jours est dépassé."},
    {"cahier_invalid_transition", ErrorKind::Validation, "Changement d’état non autorisé."},
    {"cahier_signed_by_other", ErrorKind::Forbidden,
     "Ce pointage est signé par un autre agent : seul son signataire peut le modifier. Une réserve levée le fait "
     "passer en C sous la signature de l’agent qui lève."},
    {"cahier_creator_required", ErrorKind::Forbidden,
     "Seul le créateur du cahier (responsable VT) peut le supprimer, le restaurer ou changer le responsable des VT."},
    {"cahier_manager_required", ErrorKind::Forbidden,
     "Cette modification est réservée au responsable VT. En tant qu’agent VT, vous ajoutez et remplissez vos "
     "fiches, pointez sous votre signature et gérez les réserves."},
    {"cahier_signature_forged", ErrorKind::Forbidden,
     "Un pointage ou une levée ne peut être signé qu’au nom du compte connecté."},
    {"cahier_closed_not_deletable", ErrorKind::Forbidden,
     "Un cahier clôturé est conservé pendant toute la durée de vie de l’installation (IG93223 § 5). Il peut être "
     "archivé, pas supprimé."},
    {"cahier_project_manager_required", ErrorKind::Forbidden,
     "Seul le responsable VT du chantier crée un cahier ou son édition suivante."},
}};

// One of the conditions for offering the trash in view: a closed or archived notebook fails it.
bool open_state(const CahierVt& notebook) {
  return notebook.state == "execution" || notebook.state == "preparation";
}

// 30 less the whole days in the trash, never below 0; none outside the trash
// or for a time stamp that does not read.
std::optional<std::int64_t> days_left(const CahierVt& notebook, std::int64_t now) {
  if (!notebook.trashed_at) return std::nullopt;
  const std::optional<std::int64_t> seconds = seconds_in_trash(*notebook.trashed_at, now);
  if (!seconds) return std::nullopt;
  // Days are counted whole: 100,000 seconds make 1 day and leave 29. After 29 days and some hours
  // 1 is left, and from 30 full days on, 0.
  const std::int64_t days = *seconds / 86'400;
  return days <= 29 ? 30 - days : 0;
}

}  // namespace

// The last trim removes the joining space when one of the names is empty. Two empty names give an
// empty string.
std::string display_name(const domain::User& user) {
  std::string name(common::trim_unicode_whitespace(user.first_name));
  name += ' ';
  name += common::trim_unicode_whitespace(user.last_name);
  return std::string(common::trim_unicode_whitespace(name));
}

CahierVt decode(std::string_view payload) {
  try {
    return common::from_text<CahierVt>(payload);
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the payload. Since bad_alloc is itself a
    // std::exception, it must be caught first, or it would be reported as an unreadable notebook.
    throw;
  } catch (const std::exception&) {
    throw AppError::validation(std::string(unreadable_message));
  }
}

// The common way in for reading a notebook: it finds the row, checks the project, then decodes.
Stored load(const sqlite::Connection& db, std::string_view id, std::int64_t now) {
  sqlite::Statement row = db.prepare("SELECT project_id,revision,payload FROM cahiers_vt WHERE id=?1");
  row.bind(1, id);
  if (!row.step()) throw AppError::validation("Cahier VT introuvable.");
  Stored stored;
  stored.project = row.strict_text(0);
  stored.revision = row.strict_int(1);
  // Checked before decoding, so a caller without access gets the denial even when the payload does
  // not read.
  if (!project_access::allowed(db, stored.project, now)) throw project_access::denied();
  stored.notebook = decode(row.column_view(2));
  return stored;
}

// The count is negative for a stamp later than now, and empty for one that does not parse.
std::optional<std::int64_t> seconds_in_trash(std::string_view trashed_at, std::int64_t now) {
  const std::optional<common::Timestamp> at = common::parse_rfc3339(trashed_at);
  if (!at) return std::nullopt;
  using std::chrono::nanoseconds;
  // Kept in nanoseconds until the final cast, which drops the fraction: from 10.4 s to 12 s is 1.6
  // s, returned as 1.
  const nanoseconds elapsed = std::chrono::seconds(now) - at->seconds.time_since_epoch() - nanoseconds(at->nanoseconds);
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

// Built on the first call and shared afterwards. The member is called export_ because export is a
// C++ keyword, while the field itself is named "export".
const common::Record<Permissions>& Permissions::record() {
  static const common::Record<Permissions> record{"Permissions",
                                                  {
                                                      common::required("creator", &Permissions::creator),
                                                      common::required("edition", &Permissions::edition),
                                                      common::required("export", &Permissions::export_),
                                                      common::required("manager", &Permissions::manager),
                                                      common::required("trash", &Permissions::trash),
                                                  }};
  return record;
}

// Two fields are optional because they can be empty: daysLeft outside the trash, and sync when the
// outbox holds no row for the notebook.
const common::Record<NotebookAnswer>& NotebookAnswer::record() {
  static const common::Record<NotebookAnswer> record{
      "NotebookAnswer",
      {
          common::required("cahier", &NotebookAnswer::cahier),
          common::required("collaboration", &NotebookAnswer::collaboration),
          common::required("collaborationEvents", &NotebookAnswer::collaboration_events),
          common::optional("daysLeft", &NotebookAnswer::days_left),
          common::required("id", &NotebookAnswer::id),
          common::required("issues", &NotebookAnswer::issues),
          common::required("permissions", &NotebookAnswer::permissions),
          common::required("revision", &NotebookAnswer::revision),
          common::optional("sync", &NotebookAnswer::sync),
      }};
  return record;
}

// Takes the notebook by value, unprojected, because its reserves are reordered or replaced before
// it moves into the answer. The caller supplies actor and standing, and the acts are read here.
NotebookAnswer view(const sqlite::Connection& db, std::string_view id, std::int64_t revision, CahierVt notebook,
                    std::string_view actor, std::uint8_t standing, std::int64_t now) {
  namespace collaboration = sync_protocol::cahier_collaboration;
  NotebookAnswer answer;
  answer.days_left = days_left(notebook, now);
  const std::vector<collaboration::Received> acts = cahier_vt::acts(db, id);
  // Folding no act in only orders the reserves and settles the marks of the
  // lifted ones, which leaves every completeness issue as it is, and every
  // closure issue comes from an act: without acts neither the projection
  // nor the closure check is run. The projection's reserves are the current
  // ones the answer carries.
  std::vector<sync_protocol::cahier_vt::Reserve> current;
  if (acts.empty()) {
    answer.issues = notebook.completeness_issues();
  } else {
    // Computed once, then used by both the projection and the closure check.
    const collaboration::ReserveHeads heads = collaboration::all_reserve_heads(acts);
    sync_protocol::cahier_vt::CahierVt projected = collaboration::project(notebook, acts, heads);
    answer.issues = projected.completeness_issues();
    // Completeness is judged on the projection, closure on the notebook with its acts. Closure
    // issues follow the others in the list.
    for (std::string& issue : collaboration::closure_issues(notebook, acts, heads))
      answer.issues.push_back(std::move(issue));
    // Of the projection, only the reserves and the issues reach the answer. The rest of the
    // notebook is returned as it was passed in.
    current = std::move(projected.reserves);
  }

  // These ids have the same text form that seen_of compares, so a client can send them back to say
  // which acts it had read.
  for (const collaboration::Received& act : acts) answer.collaboration_events.push_back(act.event.id.to_string());
  answer.id = std::string(id);
  answer.revision = revision;
  answer.collaboration = !acts.empty();
  // The most recent outbox entry of the notebook decides. The kind filter leaves out entries of
  // other kinds, even under the same id.
  answer.sync = db.query_optional_text_cached(
      "SELECT status FROM sync_outbox WHERE kind='cahier_vt' AND entity_id=?1 ORDER BY sequence DESC LIMIT 1", id);

  const bool manages = standing != 0;
  answer.permissions.creator = notebook.creator == actor;
  answer.permissions.edition = manages;
  answer.permissions.export_ = manages;
  answer.permissions.manager = manages;
  // With a standing of 1, only the creator may trash; with 2, the creator test is skipped; with 0,
  // even the creator may not. The creator permission set above is read here, so that order
  // matters.
  answer.permissions.trash = manages && (standing == 2 || answer.permissions.creator) && open_state(notebook);

  // Without acts the current reserves are the stored ones in number order:
  // sorted where they are rather than copied.
  if (acts.empty())
    std::ranges::stable_sort(notebook.reserves, {}, &sync_protocol::cahier_vt::Reserve::number);
  else
    notebook.reserves = std::move(current);
  // Moved last, because the remaining days, the issues and the permissions are all read from the
  // notebook before this.
  answer.cahier = std::move(notebook);
  return answer;
}

// Returns the error rather than throwing it, so callers write the throw themselves. A code without
// a row becomes a validation error with the generic text.
AppError refusal(std::string_view code) {
  for (const RefusalRow& row : refusals) {
    if (row.code == code) return {row.kind, std::string(row.message)};
  }
  return AppError::validation(std::string(generic_refusal));
}

AppError refused_notebook(std::string_view problem) {
  return AppError::validation("Enregistrement refusé — " + std::string(problem) +
                              ". Corrigez ce point : vos autres saisies sont conservées.");
}

// Only "cahier_invalid" looks into the notebook, to name the exact problem. If none is found, it
// falls through to refusal, as the other codes do. The notebook passed should be the one the rule
// judged, a projection included, or the problem named may not match.
AppError explain(std::string_view code, const CahierVt& notebook) {
  if (code == "cahier_invalid") {
    if (const std::optional<std::string> problem = notebook.issue()) return refused_notebook(*problem);
  }
  return refusal(code);
}

}  // namespace cahier_vt
