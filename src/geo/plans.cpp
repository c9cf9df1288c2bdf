/*
 * Validates geo plans, saves them under optimistic revisions and lists the live ones as JSON text.
 * A save passes the write guard, the validation and the replay lookup, is stamped and serialized,
 * and then writes its row, history, audit and sync entries in one transaction. Validation takes
 * two passes, the first indexing every object by id, the second following the links between
 * objects. The small readers of flags, texts, revisions and stored operations are shared with the
 * deletion. The listing copies a stored text as it is when its form allows, and parses it
 * otherwise.
 */
#include "geo/plans.hpp"

#include "journal/business_sync.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "geo/lifecycle.hpp"
#include "doors/project_access.hpp"
#include "projects/management.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace geo {

using nlohmann::json;

namespace {

constexpr std::size_t max_objects = 10'000;
constexpr double max_coordinate = 100'000;
// Exclusive: 999,999,999 is the largest value accepted.
constexpr std::int64_t pk_metres_limit = 1'000'000'000;

constexpr std::array<std::string_view, 9> kinds{"zone", "track",     "joint",      "bsp",       "signal",
                                                "dcv",  "centre",    "connection", "annotation"};
constexpr std::array<std::string_view, 4> decisions{"pending", "accepted", "rejected", "deferred"};
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, const json& value) {
  // Any value that is not a string is simply not in the list, so callers need no type check of
  // their own.
  return value.is_string() && std::ranges::find(list, value.get_ref<const std::string&>()) != list.end();
}

// The pointer borrows from the object. An absent member gives a null pointer, whereas a member
// holding JSON null gives a valid pointer to a null value; the checks below treat the two cases
// separately.
const json* member(const json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool is_string(const json* value) { return value != nullptr && value->is_string(); }
// Needs a pointer that is_string has accepted: a null one would be dereferenced, and another type
// makes get_ref throw.
const std::string& text(const json* value) { return value->get_ref<const std::string&>(); }

bool nonnegative_integer_below(const json& value, std::int64_t limit) {
  // Unsigned values are compared as unsigned, since one above the signed range would turn negative
  // if read as int64 and escape the limit. A floating-point 5.0 is neither kind of integer and is
  // refused.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() < static_cast<std::uint64_t>(limit);
  return value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() < limit;
}

void check_header(const sqlite::Connection& db, const json& plan, std::int64_t now) {
  // The project comes first because the lookups further down, and validate after this returns,
  // read its text without checking again.
  if (!plan.is_object() || !is_string(member(plan, "projectId"))) throw invalid("Chantier absent.");
  const json* schema = member(plan, "schema");
  if (schema == nullptr || !schema->is_number_integer() || schema->get<std::int64_t>() != 1)
    throw invalid("Nom ou version de plan invalide.");
  if (const json* id = member(plan, "id"); !is_string(id) || text(id).size() > 80)
    throw invalid("Nom ou version de plan invalide.");
  const json* name = member(plan, "name");
  if (!is_string(name)) throw invalid("Champ du plan absent.");
  if (common::is_blank(text(name)) || text(name).size() > 200) throw invalid("Nom ou version de plan invalide.");
  const std::string& project_id = text(member(plan, "projectId"));
  projects::active_project(db, project_id, now);
  if (const json* site = member(plan, "siteId"); is_string(site)) {
    // The member may name an installation or a site. The failure of the first lookup is dropped
    // and the second one decides, so an id that is neither is reported with the error of the site
    // lookup. A value that is not a string is ignored.
    try {
      projects::same_project(db, "installation", text(site), project_id);
    } catch (const domain::AppError&) {
      projects::same_project(db, "site", text(site), project_id);
    }
  }
}

// Index of each object by id, filled by the first pass.
using Ids = std::unordered_map<std::string_view, std::size_t>;

// The members of an object that the rules read, found in one walk over its
// members (held in byte order) rather than a search for each name.
struct Members {
  // Each pointer stays null when its member is absent and borrows from the object otherwise, so
  // the plan must outlive these and stay unmodified.
  const json* decision = nullptr;
  const json* dx = nullptr;
  const json* dy = nullptr;
  const json* evidence = nullptr;
  const json* from = nullptr;
  const json* id = nullptr;
  const json* installation = nullptr;
  const json* kind = nullptr;
  const json* label = nullptr;
  const json* pk = nullptr;
  const json* pk_metres = nullptr;
  const json* to = nullptr;
  const json* track = nullptr;
  const json* x = nullptr;
  const json* x2 = nullptr;
  const json* y = nullptr;
  const json* y2 = nullptr;

  explicit Members(const json& object) {
    using Slot = const json* Members::*;
    // In byte order, as the object's members are walked.
    static constexpr std::array<std::pair<std::string_view, Slot>, 17> names{{{"decision", &Members::decision},
                                                                             {"dx", &Members::dx},
                                                                             {"dy", &Members::dy},
                                                                             {"evidence", &Members::evidence},
                                                                             {"from", &Members::from},
                                                                             {"id", &Members::id},
                                                                             {"installationId", &Members::installation},
                                                                             {"kind", &Members::kind},
                                                                             {"label", &Members::label},
                                                                             {"pk", &Members::pk},
                                                                             {"pkMetres", &Members::pk_metres},
                                                                             {"to", &Members::to},
                                                                             {"trackId", &Members::track},
                                                                             {"x", &Members::x},
                                                                             {"x2", &Members::x2},
                                                                             {"y", &Members::y},
                                                                             {"y2", &Members::y2}}};
    // All pointers stay null for a value that is not an object, and check_object then refuses it
    // for its missing id.
    if (!object.is_object()) return;
    // Both sequences are sorted, so one index moving forward is enough. With the members "color"
    // and "dx", "color" sorts before "decision" and moves nothing; "dx" then skips "decision",
    // matches, and leaves the index at 2. A name added out of byte order could be passed over and
    // its pointer left null.
    std::size_t next = 0;
    for (const auto& [name, value] : object.get_ref<const json::object_t&>()) {
      while (next < names.size() && names[next].first < name) ++next;
      // The known names are used up, so the remaining members, which sort later, cannot match.
      if (next == names.size()) return;
      if (names[next].first == name) this->*names[next++].second = &value;
    }
  }
};

void check_object(const sqlite::Connection& db, const Members& object, std::string_view project_id,
                  std::size_t index, Ids& ids) {
  const json* id = object.id;
  if (!is_string(id) || text(id).empty() || text(id).size() > 100) throw invalid("Identité manquante.");
  // The key is a view of the id's text in the plan, not a copy. The index kept beside it lets
  // check_links find the object a link points to.
  if (!ids.emplace(text(id), index).second) throw invalid("Identité dupliquée.");
  if (object.kind == nullptr || object.decision == nullptr || !one_of(kinds, *object.kind) ||
      !one_of(decisions, *object.decision))
    throw invalid("Type ou décision invalide.");
  if (const json* label = object.label; !is_string(label) || text(label).size() > 300)
    throw invalid("Libellé invalide.");
  // All six are required of every kind of object, and the bound holds for both signs: -100000
  // passes, 100000.5 does not.
  for (const json* value : {object.x, object.y, object.x2, object.y2, object.dx, object.dy})
    if (value == nullptr || !value->is_number() || !std::isfinite(value->get<double>()) ||
        std::fabs(value->get<double>()) > max_coordinate)
      throw invalid("Coordonnée invalide.");
  // The metres are optional, and null counts as absent.
  if (const json* metres = object.pk_metres; metres != nullptr && !metres->is_null()) {
    if (!nonnegative_integer_below(*metres, pk_metres_limit)) throw invalid("PK invalide : mètres entiers attendus.");
    const json* pk = object.pk;
    // A missing text is read as an empty one. If no PK can be read from it the optional is empty,
    // which differs from any number, so metres without a readable text are refused too.
    const std::optional<std::uint64_t> read = normalized_pk(is_string(pk) ? text(pk) : "");
    if (read != metres->get<std::uint64_t>()) throw invalid("Le PK normalisé ne correspond pas à sa valeur saisie.");
  }
  if (const json* installation = object.installation; is_string(installation))
    projects::same_project(db, "installation", text(installation), project_id);
}

// Runs once every object is indexed, because a link may point forward: object 0 can name a track
// that stands at index 5. It also relies on check_object having proved that kind and decision are
// present.
void check_links(const sqlite::Connection& db, const json& objects, const std::vector<Members>& members,
                 std::string_view project_id, const Ids& ids) {
  auto source = db.prepare("SELECT 1 FROM geo_sources WHERE id=?1 AND project_id=?2");
  // Each source looked up once, however many proofs cite it.
  std::unordered_set<std::string_view> found_sources;
  for (std::size_t index = 0; index < members.size(); ++index) {
    const Members& object = members[index];
    for (const json* link : {object.track, object.from, object.to})
      if (is_string(link) && !ids.contains(text(link))) throw invalid("Rattachement absent du plan.");
    // A connection that is still pending, rejected or deferred may lack its ends; accepting it
    // requires both, and JSON null counts as lacking.
    if (*object.kind == "connection" && *object.decision == "accepted") {
      if (object.from == nullptr || object.from->is_null() || object.to == nullptr || object.to->is_null())
        throw invalid("Confirmez les deux ports du raccordement.");
    }
    if (const json* track = object.track; is_string(track)) {
      // The loop above has already refused an unknown id, so at() finds this one.
      const json& carrier = *members[ids.at(text(track))].kind;
      // A track can carry any object, while a connection can carry just those that on_rail
      // accepts.
      const bool fits = carrier == "track" || (on_rail(objects[index]) && carrier == "connection");
      if (!fits) throw invalid("Voie de rattachement invalide.");
    }
    const json* evidence = object.evidence;
    // The array has to be there but may be empty: an object without proofs is valid.
    if (evidence == nullptr || !evidence->is_array()) throw invalid("Preuves absentes.");
    for (const json& proof : *evidence) {
      const json* source_id = proof.is_object() ? member(proof, "sourceId") : nullptr;
      if (!is_string(source_id)) throw invalid("Source absente.");
      if (found_sources.contains(text(source_id))) continue;
      // The statement serves every lookup, and SQLite refuses new bindings on one that has been
      // stepped and not reset.
      source.reset();
      source.bind_all(text(source_id), project_id);
      if (!source.step()) throw invalid("Source d’un autre chantier ou indisponible.");
      // Remembered only after the lookup succeeded, so a source in the set is known to belong to
      // this project.
      found_sources.insert(text(source_id));
    }
  }
}

}  // namespace

void validate(const sqlite::Connection& db, const json& plan, std::int64_t now) {
  check_header(db, plan, now);
  const std::string& project_id = text(member(plan, "projectId"));
  const json* objects = member(plan, "objects");
  // Exactly 10,000 objects pass. A missing list, or one that is not an array, is refused with the
  // same message.
  if (objects == nullptr || !objects->is_array() || objects->size() > max_objects)
    throw invalid("Limite de 10 000 objets.");
  Ids ids;
  ids.reserve(objects->size());
  std::vector<Members> members;
  members.reserve(objects->size());
  // The index and the member pointers both borrow from the plan, which is constant here, and are
  // dropped when this returns.
  for (std::size_t index = 0; index < objects->size(); ++index)
    check_object(db, members.emplace_back((*objects)[index]), project_id, index, ids);
  check_links(db, *objects, members, project_id, ids);
}

void project_exists(const sqlite::Connection& db, std::string_view project_id, std::int64_t now) {
  project_access::require(db, project_id, now);
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM projects WHERE id=?1)", project_id) == 0)
    throw invalid("Chantier inaccessible dans ce profil.");
}

projects::management::StoredDocument input_document(const sqlite::Connection& db, std::string_view project_id,
                                          std::string_view document_id, std::int64_t now) {
  projects::management::StoredDocument stored = projects::management::load(db, document_id, now);
  // The dot is part of the prefix: "200.1" is accepted, "200" and "2001" are not. A document of
  // another project and a deleted one get the same message.
  if (stored.project_id != project_id || stored.document.deleted || !stored.document.section.starts_with("200."))
    throw invalid("Document absent des Données d’entrée de ce chantier.");
  return stored;
}

sync_protocol::project_document::DocumentVersion input_version(const sqlite::Connection& db,
                                                               std::string_view project_id,
                                                               std::string_view document_id,
                                                               std::string_view version_id, std::int64_t now) {
  // Goes through input_document so that a version is refused whenever its document would be.
  const projects::management::StoredDocument stored = input_document(db, project_id, document_id, now);
  for (const auto& version : stored.document.versions)
    if (version.id == version_id) return version;
  throw invalid("Version introuvable.");
}

// Strict: the number 1, the text "true" and a missing member are all false, as is a document that
// is not an object.
bool is_true(const json& document, const char* name) {
  const json* value = document.is_object() ? member(document, name) : nullptr;
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// The pointer leads into the document and is valid only as long as the member it points to; null
// stands for a missing member and for one of another type.
const std::string* text_member(const json& document, const char* name) {
  const json* value = document.is_object() ? member(document, name) : nullptr;
  return is_string(value) ? &text(value) : nullptr;
}

std::optional<std::int64_t> stored_revision(const json& document) {
  const json* revision = document.is_object() ? member(document, "revision") : nullptr;
  if (revision == nullptr) return std::nullopt;
  if (revision->is_number_unsigned()) {
    const std::uint64_t value = revision->get<std::uint64_t>();
    // Checked before the cast, because 9223372036854775808 would otherwise become a negative
    // revision.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  // Integers held as signed end up here. Negative ones, like fractions and texts, give no
  // revision.
  if (revision->is_number_integer() && revision->get<std::int64_t>() >= 0) return revision->get<std::int64_t>();
  return std::nullopt;
}

std::string author_of(const domain::User& user) { return user.first_name + " " + user.last_name; }

json read_document(std::string_view text, std::string_view unreadable) {
  try {
    return common::parse_json(text);
  } catch (const common::ReadError&) {
    throw invalid(unreadable);
  }
}

// No stored operation gives an empty optional, while one whose document cannot be read throws, so
// a damaged history row is not mistaken for a new operation.
std::optional<json> operation_document(const sqlite::Connection& db, std::string_view operation_id,
                                       std::string_view unreadable) {
  const std::optional<std::string> stored =
      db.query_optional_text("SELECT document_json FROM geo_plan_history WHERE operation_id=?1", operation_id);
  if (!stored) return std::nullopt;
  return read_document(*stored, unreadable);
}

std::optional<WrittenDocument> WrittenDocument::of(std::string_view text) {
  WrittenDocument written(text);
  // The check also fills in where each top-level member starts, which is what member searches.
  if (!common::is_written_form(text, &written.members_, {.numbers = common::WrittenNumbers::dumped_doubles}))
    return std::nullopt;
  return written;
}

// Each offset is that of a name's opening quote. In {"a":1,"deleted":true} they are 1 and 7. For
// "a" the value starts at 1 + 1 + 3 = 5 and ends before the comma at 6, giving 1; for "deleted" it
// runs from 7 + 7 + 3 = 17 to the closing brace at 21, giving true.
std::string_view WrittenDocument::member(std::string_view name) const {
  for (std::size_t k = 0; k < members_.size(); ++k) {
    const std::string_view rest = text_.substr(members_[k] + 1);
    // Asking for the closing quote and the colon keeps "delete" from matching "deleted".
    if (!rest.starts_with(name) || !rest.substr(name.size()).starts_with("\":")) continue;
    const std::size_t value = members_[k] + name.size() + 3;  // past the quoted name and the colon
    const std::size_t end = k + 1 < members_.size() ? members_[k + 1] - 1 : text_.size() - 1;
    return text_.substr(value, end - value);
  }
  // Empty means absent without ambiguity, since a JSON value has at least one character; an empty
  // string still shows its two quotes.
  return {};
}

std::string stored_text(const json& document, std::string_view too_large) {
  std::string text = common::write_json(document);
  if (text.size() > max_document_bytes) throw invalid(too_large);
  return text;
}

// Expects the caller's transaction to be open, so that history, audit and sync entries are
// committed together with the plan row. The text must be the serialized form of the same document,
// as both callers ensure by passing what stored_text gave them.
void record_operation(sqlite::Connection& db, const domain::User& user, std::string_view operation_id,
                      std::string_view plan_id, const json& document, std::int64_t revision,
                      const std::string& text, const std::string& at, std::string_view action) {
  db.execute("INSERT INTO geo_plan_history(operation_id,plan_id,revision,actor,document_json,created_at) "
             "VALUES(?1,?2,?3,?4,?5,?6)",
             operation_id, plan_id, revision, user.id, text, at);
  database::audit(db, user.id, action, "geo_plan", std::string(plan_id));
  journal::enqueue_geo(db, document);
}

json save(sqlite::Connection& db, const domain::User& user, json plan, std::string_view operation_id,
          std::int64_t now) {
  // Comes first because it also proves that the id and the project are texts. The plan is this
  // function's own copy, stamped below and returned.
  geo::ensure_writable(db, plan);
  if (is_true(plan, "shared") && !journal::bound(db))
    throw invalid("Le partage nécessite un profil Corvantile Cloud. Le plan reste local.");
  validate(db, plan, now);
  // An empty id would be kept as a history key and replay every later
  // save that sends one: refused like an id too long.
  if (operation_id.empty() || operation_id.size() > 100) throw invalid("Opération invalide.");
  if (std::optional<json> earlier = operation_document(db, operation_id, "Historique invalide.")) {
    // A replay is recognized by plan and project alone. Its contents are not compared: the caller
    // gets the document first stored, not the one just sent. A member missing from the earlier
    // document is read as null, which matches neither.
    const bool same = earlier->is_object() && common::json_equal(earlier->value("id", json()), plan.at("id")) &&
                      common::json_equal(earlier->value("projectId", json()), plan.at("projectId"));
    if (!same) throw invalid("Opération déjà utilisée.");
    return std::move(*earlier);
  }
  const std::optional<std::int64_t> sent = stored_revision(plan);
  if (!sent) throw invalid("Révision absente.");
  const std::int64_t revision = *sent;
  // Adding one to the largest value would overflow a signed integer, which is undefined in C++.
  if (revision == std::numeric_limits<std::int64_t>::max()) throw invalid("Révision hors limites.");
  const std::string at = database::rfc3339_utc_now();
  // The client sends the revision it opened, and the document is stored with the next one: 4
  // becomes 5, in step with the column below. The stamps come before serialization so that they
  // are part of the text.
  plan["revision"] = revision + 1;
  plan["updatedAt"] = at;
  plan["author"] = author_of(user);
  const std::string document_text = stored_text(plan, "Plan trop volumineux.");
  const std::string& plan_id = text(member(plan, "id"));
  const std::string& project_id = text(member(plan, "projectId"));

  sqlite::Transaction transaction(db);
  // Revision 0 stands for a plan not stored yet: its row starts at 1, the same 0 + 1 that was
  // stamped in the document.
  if (revision == 0) {
    try {
      db.execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES(?1,?2,1,?3,?4)",
                 plan_id, project_id, document_text, at);
    } catch (const sqlite::Error&) {
      throw invalid("Ce plan existe déjà. Rechargez-le.");
    }
  } else if (db.execute("UPDATE geo_plans SET revision=revision+1,document_json=?1,updated_at=?2 "
                        "WHERE id=?3 AND project_id=?4 AND revision=?5",
                        document_text, at, plan_id, project_id, revision) != 1) {
    // No row matched: the plan is missing, belongs to another project or has moved on. If two
    // users open revision 4, the first save makes it 5 and the second, still asking for 4, ends
    // here instead of overwriting it.
    throw invalid("Conflit de révision : conservez votre brouillon et rechargez le plan.");
  }
  record_operation(db, user, operation_id, plan_id, plan, revision + 1, document_text, at, "geo_plan_saved");
  transaction.commit();
  return plan;
}

namespace {

// Whether the listing leaves the document out: its `deleted` as the
// database's JSON extraction reads it, true and the number 1 alike.
bool listed_as_deleted(const json& document) {
  const json* deleted = document.is_object() ? member(document, "deleted") : nullptr;
  if (deleted == nullptr) return false;
  if (deleted->is_boolean()) return deleted->get<bool>();
  // Wider than is_true, which accepts the boolean alone: a document with 1 or 1.0 is left out of
  // the list although is_true says it is not deleted.
  return deleted->is_number() && deleted->get<double>() == 1;
}

// The same of a written text: true, 1 and 1.0 are the only spellings of
// those values there.
bool listed_as_deleted(const WrittenDocument& document) {
  // An absent member gives an empty view, which equals none of the three, so the plan is listed.
  const std::string_view deleted = document.member("deleted");
  return deleted == "true" || deleted == "1" || deleted == "1.0";
}

// Appends the document of a listed row unless it is deleted: its stored
// text itself when that is what dump writes of it, else the dump of its
// reading.
void append_listed(std::string& answer, std::string_view stored) {
  // The answer starts as "[", so a length above 1 means that a document is already in it. The
  // comma is added just when another one follows, and skipped plans leave no stray separator.
  const auto append = [&](const auto& write) {
    if (answer.size() > 1) answer.push_back(',');
    write();
  };
  if (const std::optional<WrittenDocument> written = WrittenDocument::of(stored)) {
    if (!listed_as_deleted(*written)) append([&] { answer += stored; });
    return;
  }
  // A stored text that cannot be read fails the whole listing rather than dropping the plan
  // silently.
  const json document = read_document(stored, "Plan illisible.");
  if (!listed_as_deleted(document)) append([&] { answer += document.dump(); });
}

}  // namespace

std::string live_plans(const sqlite::Connection& db, std::string_view project_id, std::int64_t now) {
  // Checked before any query on the plans, so an unknown project is an error and not an empty
  // list.
  project_exists(db, project_id, now);
  // The order first, then each document by its row, read, written and
  // dropped: sorting the rows with their documents would copy them all
  // through the sorter, and holding them all read would hold every tree.
  std::vector<std::int64_t> order;
  {
    sqlite::Statement rows = db.prepare("SELECT rowid FROM geo_plans WHERE project_id=?1 ORDER BY updated_at DESC");
    rows.bind(1, project_id);
    while (rows.step()) order.push_back(rows.column_int(0));
  }
  sqlite::Statement row = db.prepare("SELECT document_json FROM geo_plans WHERE rowid=?1");
  std::string answer = "[";
  for (const std::int64_t rowid : order) {
    row.reset();
    row.bind(1, rowid);
    if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "listed plan missing");
    // The view is into SQLite's own buffer, which lasts until the statement is stepped or reset,
    // so the text is copied into the answer before the next turn.
    append_listed(answer, row.column_unterminated(0));
  }
  // A project without live plans answers "[]".
  answer.push_back(']');
  return answer;
}

}  // namespace geo
