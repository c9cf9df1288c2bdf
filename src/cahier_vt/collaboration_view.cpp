// The shared pointing routines: one act recorded after its checks and
// authorisation, and the collaboration view built afresh from the notebook
// row and its act rows on every call.
#include "cahier_vt/collaboration.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "projects/projects.hpp"
#include "journal/business_sync.hpp"
#include "doors/project_access.hpp"

#include "database/schema.hpp"
#include "database/stamps.hpp"

#include "common/uuid.hpp"
#include "common/value_text.hpp"
#include "sync_protocol/cahier_collaboration/authorization.hpp"
#include "sync_protocol/cahier_collaboration/closure.hpp"
#include "sync_protocol/cahier_collaboration/expansion.hpp"
#include "sync_protocol/cahier_collaboration/projection.hpp"
#include "sync_protocol/cahier_collaboration/target.hpp"
#include "doors/actor.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <type_traits>
#include <unordered_set>

namespace cahier_vt {
namespace {

namespace collaboration = sync_protocol::cahier_collaboration;
using collaboration::Received;
using domain::AppError;
using nlohmann::json;
using sync_protocol::cahier_vt::CahierVt;

// One refusal: the exact code `collaboration::authorize` hands back and the sentence shown for it.
// Both are views, so they must point at text that outlives the table, as the literals and
// constants here do.
struct ActMessage {
  std::string_view code;
  std::string_view message;
};

// Shared by four codes of the table (snapshot, candidates, definition and assignment changed),
// since the user's remedy is the same for each: refresh, then check again.
constexpr std::string_view changed_message =
    "Le cahier a changé. Actualisez-le et vérifiez les nouvelles informations avant de confirmer.";
// Shared by `vt_wrong_reserve` and `vt_missing_reserve`.
constexpr std::string_view missing_reserve_message =
    "La réserve choisie n’est plus disponible. Choisissez une réserve ouverte.";
constexpr std::string_view own_proposal_message =
    "Vous pouvez retirer uniquement votre propre proposition. La signature du collègue est conservée.";

// The array's size is written out: adding a row means raising 18, and a size left too large would
// add rows with an empty code and an empty message. Codes stay distinct, because `act_error` lets
// the last match win.
constexpr std::array<ActMessage, 18> act_messages = {{
    {"vt_closed", "Le cahier est clôturé. Ses pointages ne peuvent plus être modifiés."},
    {"vt_not_assignee", "Seul l’agent du lot peut confirmer sa transmission."},
    {"vt_wrong_reserve", missing_reserve_message},
    {"vt_missing_reserve", missing_reserve_message},
    {"vt_already_started", "Le travail partagé est déjà activé. Actualisez le cahier."},
    {"vt_manager_required", "Cette action est réservée au responsable VT."},
    {"vt_snapshot_changed", changed_message},
    {"vt_candidates_changed", changed_message},
    {"vt_definition_changed", changed_message},
    {"vt_assignment_changed", changed_message},
    {"vt_reserve_referenced", "Cette réserve est citée par un pointage et doit être conservée."},
    {"vt_revalidation_required", "L’opération a changé depuis ce constat : un nouveau pointage signé est nécessaire."},
    {"vt_invalid_lift_signature", "Complétez votre nom, la date et le visa pour lever la réserve."},
    {"vt_transmission_incomplete",
     "De nouvelles saisies restent à transmettre. Actualisez votre lot puis recommencez."},
    {"vt_decision_reason_required", "Indiquez le motif de votre décision."},
    {"vt_retained_requires_manager",
     "Ce constat a été retenu par le responsable. Demandez-lui une nouvelle vérification."},
    {"vt_cannot_replace_other_signer", own_proposal_message},
    {"vt_cannot_withdraw_other_signer", own_proposal_message},
}};

// The fallback for any code without a row in `act_messages`, so an unknown code still gives the
// user a readable sentence.
constexpr std::string_view check_fields_message =
    "Vérifiez les champs du constat et actualisez le cahier avant de réessayer.";

// The answer is written member by member as nlohmann's dump writes the
// same tree, without building it.
template <class T>
void append_elements(std::string& out, const std::vector<T>& items) {
  // Continues an array that is already open: the caller writes the brackets, and `out` must not be
  // empty since its last character is read. Two calls in a row extend the same array, which is how
  // `response` joins the counted and the implied acts.
  for (const T& item : items) {
    // The comma depends on the text and not on an index: right after "[" none is written, after
    // any element one is. With [a] already there, adding b gives [a,b.
    if (out.back() != '[') out.push_back(',');
    // A list of pointers is written as the values pointed at, which saves copying them; a null
    // pointer must never be in it.
    if constexpr (std::is_pointer_v<T>)
      common::append_value_text(out, *item);
    else
      common::append_value_text(out, item);
  }
}
// Writes a whole array, "[]" for an empty list. `response` relies on this never being empty text.
template <class T>
void append_values(std::string& out, const std::vector<T>& items) {
  out.push_back('[');
  append_elements(out, items);
  out.push_back(']');
}

// Tested before any json_extract, which raises an SQL error on malformed JSON. The column has no
// table alias, so the same text serves the aliased query of `uncounted` and the plain one of
// `activated`.
constexpr std::string_view valid_payload = "json_valid(payload)";
// True only for a payload whose action type is exactly 'start'; a missing path gives NULL, which
// reads as no.
constexpr std::string_view start_type = "json_extract(payload,'$.event.action.type')='start'";

// The acts of the notebook that do not count, with whether each is a
// received start as SQL reads its payload. Each of the notebook's acts asks
// the journal's index of its project's operations (an act's operations carry
// the act's project) for a refused one, so that the operations of other
// notebooks and projects are never read; a payload is
// read only for an act that does not count.
struct Uncounted {
  // Ids of the uncounted acts whose row still has received=0.
  std::vector<std::string> unsent;
  // A start the server confirmed keeps the notebook activated even when a journal operation of its
  // own removes it from the counted acts.
  bool received_start = false;
};
Uncounted uncounted(const sqlite::Connection& db, std::string_view id) {
  // The EXISTS is the exact opposite of the NOT EXISTS in `read_acts`: same join, same kind, same
  // three statuses. An act therefore falls on one side or the other, and a change to one query
  // must be made in the other. CASE checks received and validity first, so json_extract never
  // meets a broken payload.
  sqlite::Statement rows = db.prepare(
      "SELECT a.id,a.received=0,CASE WHEN a.received=1 AND " + std::string(valid_payload) + " THEN " +
      std::string(start_type) +
      " ELSE 0 END FROM cahier_vt_acts a WHERE a.cahier_id=?1 AND EXISTS(SELECT 1 FROM sync_outbox o WHERE "
      "o.project_id=a.project_id AND o.kind='cahier_vt_act' AND o.entity_id=a.id AND "
      "o.status IN('rejected','quarantined','superseded') AND " +
      std::string(database::listed_journal_kinds) + ")");
  rows.bind(1, id);
  Uncounted out;
  while (rows.step()) {
    if (rows.column_int(1) != 0) out.unsent.push_back(rows.column_text(0));
    out.received_start = out.received_start || rows.column_int(2) != 0;
  }
  return out;
}

// Whether the server confirmed the activation: a received act of the
// notebook whose payload's event.action.type is "start". An act that counts
// and reads as another action cannot be one (the reader refuses a name
// written twice), so the payloads of the counted acts are looked at in SQL
// only for those that read as a start.
bool activated(const sqlite::Connection& db, const CountedActs& counted, const Uncounted& others) {
  // The uncounted acts were already examined by `uncounted`, so a confirmed start among them
  // settles the answer without another query.
  if (others.received_start) return true;
  sqlite::Statement start = db.prepare("SELECT 1 FROM cahier_vt_acts WHERE rowid=?1 AND " +
                                       std::string(valid_payload) + " AND " + std::string(start_type));
  for (std::size_t at = 0; at < counted.acts.size(); ++at) {
    // `rows` and `acts` are parallel: the same index gives the row of the act. Only a received act
    // that reads as a start goes on to SQL; a start still waiting to be sent does not activate the
    // notebook.
    if (!counted.rows[at].received ||
        !std::holds_alternative<collaboration::Start>(counted.acts[at].event.action.content))
      continue;
    // The statement is reused for each candidate, and SQLite refuses a new binding on one that has
    // been stepped and not reset.
    start.reset();
    start.bind(1, counted.rows[at].rowid);
    if (start.step()) return true;
  }
  return false;
}

void append_rejected_events(std::string& out, const sqlite::Connection& db, std::string_view id) {
  // Superseded acts are left out here, although `uncounted` includes them: they do not count, but
  // are not shown as refused. The code comes from the act's operation with the highest sequence,
  // whatever its status, so a later operation's receipt wins over an earlier one. A receipt that
  // is not valid JSON gives NULL instead of failing the query.
  sqlite::Statement rows = db.prepare(
      "SELECT a.payload,(SELECT CASE WHEN json_valid(o.receipt_json) THEN json_extract(o.receipt_json,'$.code') END "
      "FROM sync_outbox o WHERE o.project_id=a.project_id AND o.kind='cahier_vt_act' AND o.entity_id=a.id AND " +
      std::string(database::listed_journal_kinds) +
      " ORDER BY o.sequence DESC LIMIT 1) "
      "FROM cahier_vt_acts a WHERE a.cahier_id=?1 AND EXISTS(SELECT 1 FROM sync_outbox o WHERE "
      "o.project_id=a.project_id AND o.kind='cahier_vt_act' AND o.entity_id=a.id AND "
      "o.status IN('rejected','quarantined') AND " +
      std::string(database::listed_journal_kinds) + ") ORDER BY a.id");
  rows.bind(1, id);
  out.push_back('[');
  while (rows.step()) {
    // Parsing without exceptions: malformed text gives a discarded value, which is not an object
    // and ends in the same validation error as a payload that is an array or a number.
    json act = json::parse(rows.column_view(0), nullptr, false);
    if (!act.is_object()) throw AppError::validation("Historique VT illisible");
    // Added to the parsed tree, not to the text, so that dump puts the key in its byte-order
    // place. It is null when the receipt is absent, unreadable or has no code.
    act["rejectionCode"] = rows.is_null(1) ? json(nullptr) : json(rows.column_text(1));
    if (out.back() != '[') out.push_back(',');
    out += act.dump();
  }
  out.push_back(']');
}

// One pointable target of the view; written as its JSON form would dump.
struct ListedTarget {
  // The members follow the byte order of their JSON names. `append_targets` fills them by
  // position, so moving a member means changing that initialiser too.
  bool applicable = true;
  std::optional<std::string> definition;
  std::string label;
  bool measure = false;
  std::string sheet;
  collaboration::Target target;
  std::string tolerance;
  static const common::Record<ListedTarget>& record();
};

// The fields are declared in byte order of their names, the order nlohmann's sorted objects would
// dump. A new field belongs in its alphabetical place, not at the end.
const common::Record<ListedTarget>& ListedTarget::record() {
  static const common::Record<ListedTarget> record{"ListedTarget",
                                                   {
                                                       common::required("applicable", &ListedTarget::applicable),
                                                       common::optional("definition", &ListedTarget::definition),
                                                       common::required("label", &ListedTarget::label),
                                                       common::required("measure", &ListedTarget::measure),
                                                       common::required("sheet", &ListedTarget::sheet),
                                                       common::required("target", &ListedTarget::target),
                                                       common::required("tolerance", &ListedTarget::tolerance),
                                                   }};
  return record;
}

// Lists one entry for each operation that can be pointed: a unit sheet's own operations, or for a
// group the generic's operations repeated for each installation. Two installations on a generic of
// three operations give six entries.
void append_targets(std::string& out, const CahierVt& notebook) {
  constexpr std::string_view separator = " \u00b7 ";
  out.push_back('[');
  const auto listed = [&](collaboration::Target target, const sync_protocol::cahier_vt::Operation& operation,
                          const std::string& sheet) {
    if (out.back() != '[') out.push_back(',');
    // Braced initialisers are evaluated left to right, so `definition` reads `target` before it is
    // moved from. Reordering these members, or using a call with parentheses, could lose that
    // guarantee.
    ListedTarget entry{operation.applicable, collaboration::definition(notebook, target), operation.label,
                       operation.value,      sheet,          std::move(target),         operation.tolerance};
    common::append_value_text(out, entry);
  };
  std::size_t position = 0;
  for (const auto& fiche : notebook.fiches) {
    // The number is taken before the kind is looked at, so it is the sheet's place in the
    // notebook: if the first sheet lists nothing, the second is still "F2 · ...".
    const std::string sheet = "F" + std::to_string(++position) + std::string(separator) + fiche.identification;
    if (fiche.kind == "unit") {
      // A unit sheet has no installation, so that part of its target is the empty string.
      for (const auto& section : fiche.sections)
        for (const auto& operation : section.operations)
          listed({fiche.id, "", operation.id}, operation, sheet);
    } else if (fiche.kind == "group" && fiche.generic_id) {
      const auto generic = std::find_if(notebook.generics.begin(), notebook.generics.end(),
                                        [&](const auto& candidate) { return candidate.id == *fiche.generic_id; });
      // A group whose generic is no longer in the notebook lists no target; the other sheets go
      // on.
      if (generic == notebook.generics.end()) continue;
      for (const auto& installation : fiche.installations)
        for (const auto& section : generic->sections)
          for (const auto& operation : section.operations)
            listed({fiche.id, installation.id, operation.id}, operation,
                   sheet + std::string(separator) + installation.label);
    }
  }
  out.push_back(']');
}

void append_reserve_conflicts(std::string& out, const collaboration::ReserveHeads& all_heads) {
  out.push_back('[');
  for (const auto& [reserve, heads] : all_heads) {
    // One head means the reserve's changes form a single line. Two or more are changes that
    // compete, and only those reserves are listed, with all their heads.
    if (heads.size() < 2) continue;
    if (out.back() != '[') out.push_back(',');
    out += "{\"heads\":";
    append_values(out, heads);
    out += ",\"id\":";
    common::append_quoted(out, reserve);
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

// Always gives a validation error, never a failure: "vt_closed" gives its sentence, an unlisted
// code gives `check_fields_message`, and both end with the note that the input stays on screen.
AppError act_error(std::string_view code) {
  std::string_view message = check_fields_message;
  for (const ActMessage& row : act_messages) {
    if (row.code == code) message = row.message;
  }
  return AppError::validation(std::string(message) + " Votre saisie reste à l’écran.");
}

// Pieces are computed first and then joined in key order by hand. The literals carry the commas
// and the key names, so a new key must be inserted at its byte-order place for the text to stay
// equal to a sorted dump.
std::string response(const sqlite::Connection& db, std::string_view id, std::int64_t now) {
  const cahier_vt::Stored stored = cahier_vt::load(db, id, now);
  const CountedActs read = counted_acts(db, id);
  const std::vector<Received>& counted = read.acts;
  const Uncounted others = uncounted(db, id);
  std::unordered_set<std::string> unsent(others.unsent.begin(), others.unsent.end());
  for (const ActRow& row : read.rows)
    if (row.unsent) unsent.insert(row.id);
  std::int64_t pending = 0;
  // Goes over the counted acts only, so an unsent act that was refused does not raise the number.
  // The match is on the id inside the payload: one received act and two unsent ones give 2.
  for (const Received& act : counted) pending += unsent.contains(act.event.id.to_string()) ? 1 : 0;
  const bool started = activated(db, read, others);
  std::string rejected;
  append_rejected_events(rejected, db, id);
  std::string listed_targets;
  append_targets(listed_targets, stored.notebook);
  // The chains of reserve changes, followed once for the issues, the projection and the conflicts.
  const collaboration::ReserveHeads heads = collaboration::all_reserve_heads(counted);
  std::string points;
  append_values(points, collaboration::points(stored.notebook, counted));
  // The export counts the acts received on time: its own points only when some came late.
  std::string export_points;
  // Late acts are those recorded on a closed or archived notebook. They show in `points` but not
  // in the export, and the second computation and its copies are skipped when there are none.
  if (std::ranges::any_of(counted, &Received::late)) {
    std::vector<Received> on_time;
    std::ranges::copy_if(counted, std::back_inserter(on_time), [](const Received& act) { return !act.late; });
    append_values(export_points, collaboration::points(stored.notebook, on_time));
  }

  std::string out = started ? R"({"activated":true,"assignments":)" : R"({"activated":false,"assignments":)";
  append_values(out, collaboration::active_assignments(counted));
  out += counted.empty() ? R"(,"enabled":false,"events":[)" : R"(,"enabled":true,"events":[)";
  // The expanded acts, written without copying the counted ones.
  append_elements(out, counted);
  // Continues the array opened above; the comma comes out right even when `counted` is empty,
  // since the text then still ends with "[".
  append_elements(out, collaboration::implied(counted));
  out += R"(],"exportPoints":)";
  // Empty text means no act was late, not that there are no points: a computed list without points
  // would be "[]". With no late act, both keys carry the same text.
  out += export_points.empty() ? points : export_points;
  out += R"(,"issues":)";
  append_values(out, collaboration::closure_issues(stored.notebook, counted, heads));
  out += R"(,"pending":)";
  out += std::to_string(pending);
  out += R"(,"points":)";
  out += points;
  out += R"(,"projected":)";
  common::append_value_text(out, collaboration::project(stored.notebook, counted, heads));
  out += R"(,"rejectedEvents":)";
  out += rejected;
  out += R"(,"reserveConflicts":)";
  append_reserve_conflicts(out, heads);
  out += R"(,"targets":)";
  out += listed_targets;
  out.push_back('}');
  return out;
}

// The checks come before the transaction opens, so a refusal leaves the database as it was. The
// act is completed, authorised and turned into text in that order, since each step uses the result
// of the one before.
std::string record_act(sqlite::Connection& db, const domain::User& user, bool administrator, std::string_view id,
                collaboration::Action action, std::int64_t now) {
  projects::writer(user);
  const cahier_vt::Stored stored = cahier_vt::load(db, id, now);
  projects::active_project(db, stored.project, now);
  const std::string actor = doors::actor(db, user);
  const std::uint8_t standing = project_access::authority(db, stored.project, administrator, now);
  const CountedActs read = counted_acts(db, id);
  const std::vector<Received>& counted = read.acts;
  if (stored.notebook.trashed_at) throw AppError::validation("Restaurez le cahier avant de le modifier.");
  // Looks at the uncounted acts as well, by the same test that gives the view's "activated". A
  // start made here and not yet received is not enough to record further acts.
  if (!activated(db, read, uncounted(db, id)))
    throw AppError::validation("L’activation doit d’abord être confirmée par le serveur. Synchronisez le cahier.");

  // Read once, so a statement's signing time and its event's time are identical.
  const std::string at = database::rfc3339_utc_now();
  const std::string actor_name = cahier_vt::display_name(user);
  // The signer, name and time given by the caller are overwritten with those of the acting user,
  // so nobody can sign for someone else. This must happen before `action` is moved into the event.
  if (auto* statement = std::get_if<collaboration::Statement>(&action.content)) {
    statement->pointing.signed_by = actor;
    statement->pointing.signed_name = actor_name;
    statement->pointing.signed_at = at;
    // The visa is a key into the notebook's signatures, and the text found is copied into the act.
    // An unknown visa leaves the signature empty, and authorisation decides on the act as it then
    // stands.
    const auto signature = stored.notebook.signatures.find(statement->pointing.visa);
    statement->signature = signature == stored.notebook.signatures.end()
                               ? std::nullopt
                               : std::optional<std::string>(signature->second);
  }
  const common::Uuid act_id = common::Uuid::v4();
  const std::optional<common::Uuid> cahier = common::Uuid::parse(id);
  if (!cahier) throw AppError::validation("Cahier invalide");
  collaboration::Event event{act_id, *cahier, actor, actor_name, at, std::move(action)};
  // Judged against the counted acts only, and before the new one is stored, so the act never
  // appears in its own history.
  if (const auto code = collaboration::authorize(stored.notebook, counted, event, actor, collaboration::manages(standing)))
    throw act_error(*code);

  // Taken from the notebook's state at recording and stored with the act: later views read the
  // flag and do not work it out again.
  const bool late = stored.notebook.state == "closed" || stored.notebook.state == "archived";
  Received act{std::move(event), "", late, std::nullopt};
  std::string payload;
  try {
    // Written to text before the transaction, and before `act` is moved into the journal. A value
    // that cannot be written becomes a validation error with nothing stored.
    payload = common::to_text(act);
  } catch (const std::exception&) {
    throw AppError::validation("Saisie VT invalide");
  }
  // The act's row and its journal operation share one commit, so neither is kept without the
  // other: a row alone would show as pending with no operation to send it.
  sqlite::Transaction transaction(db);
  // The row takes the event's own id, which `response` compares to count pending acts. received=0
  // marks it as not yet confirmed.
  db.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,0)",
             act_id.to_string(), stored.project, id, payload);
  journal::cahier_vt_act(db, stored.project, std::move(act));
  transaction.commit();
  // Built after the commit from a fresh read, so the answer already includes the new act, counted
  // as pending.
  return response(db, id, now);
}

}  // namespace cahier_vt
