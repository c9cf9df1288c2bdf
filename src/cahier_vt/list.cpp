// Listing a project's notebooks, after the expiry of its trash.
#include "cahier_vt/cahier_vt.hpp"
#include "doors/actor.hpp"
#include "doors/project_access.hpp"

#include "database/audit.hpp"

#include "common/json.hpp"
#include "common/value_text.hpp"
#include "memory/huge_pages.hpp"
#include "sqlite/blob_view.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace cahier_vt {
namespace {

std::string_view role_word(std::uint8_t standing) {
  constexpr std::array<std::string_view, 3> words = {"agent", "responsable", "admin"};
  return words.at(standing);
}

// A VT manager sees the trashed notebooks he created, an administrator all.
bool trash_visible(const CahierVt& notebook, std::uint8_t standing, std::string_view actor) {
  return standing == project_access::admin || (standing == project_access::manager && notebook.creator == actor);
}

// Room for what a notebook's answer adds to its stored text.
constexpr std::size_t answer_margin = 4096;

struct ListedPerson {
  std::string id;
  std::string name;
  static const common::Record<ListedPerson>& record();
};

const common::Record<ListedPerson>& ListedPerson::record() {
  static const common::Record<ListedPerson> record{"Person",
                                                   {
                                                       common::required("id", &ListedPerson::id),
                                                       common::required("name", &ListedPerson::name),
                                                   }};
  return record;
}

// The active writers by name, then the caller when he is none of them.
std::vector<ListedPerson> listed_people(const sqlite::Connection& db, const domain::User& user, const std::string& me) {
  std::vector<ListedPerson> listed;
  sqlite::Statement rows = db.prepare(
      "SELECT id,trim(first_name||' '||last_name) FROM users WHERE archived_at IS NULL AND role<>'reader' ORDER BY "
      "first_name,last_name");
  bool found = false;
  while (rows.step()) {
    ListedPerson person{rows.strict_text(0), rows.strict_text(1)};
    found = found || person.id == me;
    listed.push_back(std::move(person));
  }
  if (!found) listed.push_back({me, display_name(user)});
  return listed;
}

// Writes `element` at the end of the open array `array`, in room made for
// about `stored_bytes` more.
void append_listed(std::string& array, const NotebookAnswer& element, std::size_t stored_bytes) {
  memory::reserve_in_huge_pages(array, array.size() + stored_bytes + answer_margin);
  if (array.back() != '[') array.push_back(',');
  common::append_text(array, element);
}

// Deletes the notebook when it has been in the trash for 30 days or more
// and its own journal operations are all settled, with its photos, history
// and acts and its audit event in one transaction; answers whether it did.
// A stamp that does not read keeps it.
bool expire(sqlite::Connection& db, const std::string& id, const CahierVt& notebook, std::int64_t now) {
  if (!notebook.trashed_at) return false;
  const std::optional<std::int64_t> elapsed = seconds_in_trash(*notebook.trashed_at, now);
  if (!elapsed || *elapsed < trash_delay) return false;
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind='cahier_vt' AND entity_id=?1 AND "
                   "status NOT IN('accepted','superseded'))",
                   id) != 0)
    return false;
  // One notebook at a time, whole: a failure leaves it for the next listing.
  sqlite::Transaction transaction(db);
  db.execute("DELETE FROM cahier_vt_photos WHERE cahier_id=?1", id);
  db.execute("DELETE FROM cahier_vt_events WHERE cahier_id=?1", id);
  db.execute("DELETE FROM cahiers_vt WHERE id=?1", id);
  database::audit(db, std::nullopt, "cahier_vt.purged", "cahier_vt", id);
  transaction.commit();
  return true;
}

}  // namespace

std::string list(sqlite::Connection& db, const domain::User& user, bool administrator, std::string_view project,
                 std::int64_t now) {
  project_access::require(db, project, now);
  const std::string me = doors::actor(db, user);
  const std::uint8_t standing = project_access::authority(db, project, administrator, now);
  const bool can_create = standing == project_access::manager || standing == project_access::admin;

  // Members in name order. Each notebook is written as soon as it is viewed
  // and dropped: one decoded notebook at a time, whatever the project holds.
  std::string answer = can_create ? R"({"canCreate":true,"items":[)" : R"({"canCreate":false,"items":[)";
  std::string trash = "[";

  // The notebooks' order first, then each payload by its row: sorting the
  // rows with their payloads would copy every payload through the sorter.
  std::vector<std::int64_t> order;
  {
    sqlite::Statement rows = db.prepare("SELECT rowid FROM cahiers_vt WHERE project_id=?1 ORDER BY updated_at DESC");
    rows.bind(1, project);
    while (rows.step()) order.push_back(rows.column_int(0));
  }
  // Each payload is read from its row's pages into one buffer kept for them
  // all, rather than into fresh memory SQLite takes for each value.
  std::optional<sqlite::RowValue> payload;
  std::string stored;
  // The expiry runs over every notebook that reads, as each is decoded; the
  // first that does not read is the list's refusal once the expiry is done.
  std::optional<domain::AppError> unreadable;
  sqlite::Statement row = db.prepare("SELECT id,revision FROM cahiers_vt WHERE rowid=?1");
  for (const std::int64_t rowid : order) {
    row.reset();
    row.bind(1, rowid);
    if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "listed notebook missing");
    const std::string id = row.column_text(0);
    const std::int64_t revision = row.column_int(1);
    row.reset();
    if (payload) payload->move_to(rowid);
    else payload.emplace(db, "cahiers_vt", "payload", rowid);
    stored.clear();
    memory::reserve_in_huge_pages(stored, payload->size());
    payload->append_to(stored);
    const std::size_t stored_bytes = stored.size();
    std::optional<CahierVt> decoded;
    try {
      decoded = decode(stored);
    } catch (const domain::AppError& error) {
      if (!unreadable) unreadable = error;
      continue;
    }
    // The expiry's deletion meets no open handle on the table.
    if (decoded->trashed_at) payload.reset();
    if (expire(db, id, *decoded, now) || unreadable) continue;
    CahierVt notebook = std::move(*decoded);
    std::string* into = &answer;
    if (notebook.trashed_at) {
      if (!trash_visible(notebook, standing, me)) continue;
      into = &trash;
    }
    append_listed(*into, view(db, id, revision, std::move(notebook), me, standing, now), stored_bytes);
  }

  if (unreadable) throw *unreadable;

  answer += R"(],"me":)";
  common::append_quoted(answer, me);
  answer += R"(,"people":)";
  answer += common::to_text(listed_people(db, user, me));
  answer += R"(,"role":)";
  common::append_quoted(answer, role_word(standing));
  answer += R"(,"trash":)";
  answer += trash;
  answer += "]}";
  return answer;
}

}  // namespace cahier_vt
