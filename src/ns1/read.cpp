/*
 * Answers named read actions about the NS1 catalogue, requests and exports, each with one JSON
 * text. The entry point at the end picks a function by action name; the catalogue and listing
 * reads go through query_values, which binds the parameters and hands the statement to run. Their
 * values are already JSON when SQLite returns them, so they are joined as text, not parsed into a
 * tree and written again. Preview and accessories instead decode a request from the input, pass
 * the access check, take its snapshots and build the answer from those. Nothing is kept between
 * calls, and refusals leave as exceptions.
 */
#include "ns1/read.hpp"

#include "ns1/access.hpp"
#include "ns1/checks.hpp"
#include "ns1/members.hpp"
#include "ns1/pdf/render.hpp"

#include "common/decimal.hpp"
#include "common/json.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace ns1 {
namespace {

// The row object {id, version, material, row} of ns1_rows r, as json_object
// writes it. The payload, stored compact, goes in as it is: json() would
// parse and write it again, and the answer is checked whole below anyway.
constexpr std::string_view row_object =
    "SELECT '{\"id\":'||json_quote(r.id)||',\"version\":'||json_quote(r.version_id)||',\"material\":'||"
    "json_quote(r.material_id)||',\"row\":'||r.payload||'}' ";
// A scalar subquery spliced into larger statements. It yields NULL when no version is active, and
// a comparison with NULL matches no row, so search and the family list then come back empty.
constexpr std::string_view active_version = "(SELECT active_version FROM ns1_catalogs WHERE id='ns1')";

// Expects a statement already bound and collects its first column, one JSON text per row; no rows
// gives an empty vector.
std::vector<std::string> run(sqlite::Statement& statement, std::size_t parameters) {
  // SQLite reports the highest parameter index, so ?1 used twice still counts once. It reads an
  // unbound parameter as NULL, so without this check a missing value would quietly change the
  // result.
  if (static_cast<std::size_t>(sqlite3_bind_parameter_count(statement.handle())) != parameters)
    throw sqlite::Error(SQLITE_RANGE, "NS1 read with the wrong number of parameters");
  std::vector<std::string> values;
  while (statement.step()) {
    const std::string_view text = statement.column_view(0);
    try {
      // Whatever this check throws on a stored value becomes one refusal for the whole read; no
      // partial list is returned.
      common::check_unique(text);
    } catch (const std::exception&) {
      throw invalid(unreadable_data);
    }
    values.emplace_back(text);
  }
  return values;
}

// The values must be JSON already, as they are neither quoted nor escaped here. The reservation
// counts a comma per value, one more than needed: "1" and "22" reserve 7 characters for the 6 of
// [1,22]. No values gives [].
std::string list(const std::vector<std::string>& values) {
  std::size_t size = 2;
  for (const std::string& value : values) size += value.size() + 1;
  std::string answer;
  answer.reserve(size);
  answer += '[';
  for (const std::string& value : values) {
    if (answer.size() > 1) answer += ',';
    answer += value;
  }
  answer += ']';
  return answer;
}

// Ids without a row are simply missing from the answer, a repeated id gives its row once, and the
// order is not tied to that of the ids.
std::string rows(const sqlite::Connection& db, const nlohmann::json& data) {
  const nlohmann::json* ids = member(data, "ids");
  if (ids == nullptr || !ids->is_array() ||
      !std::ranges::all_of(*ids, [](const nlohmann::json& id) { return id.is_string(); }))
    throw invalid("Identifiants invalides");
  if (ids->size() > max_read_ids) throw invalid("Trop de lignes");
  std::string text;
  // The ids travel as one JSON array in a single parameter, whatever their number. Writing it
  // throws when a string is not valid UTF-8, which is turned into a refusal here.
  try {
    text = ids->dump();
  } catch (const nlohmann::json::exception&) {
    throw invalid(invalid_data);
  }
  return list(
      query_values(db, std::string(row_object) + "FROM ns1_rows r WHERE r.id IN (SELECT value FROM json_each(?1))", text));
}

std::string search(const sqlite::Connection& db, const nlohmann::json& data) {
  const std::string query = text_member(data, "query");
  if (query.size() > max_query_bytes) throw invalid("Recherche trop longue");
  const std::string field = text_member(data, "field");
  const std::string family = text_member(data, "family");
  const bool by_code = field == "code";
  // ?1 is what the filter compares and ?2 stays the query as typed, for the exact-match rank and
  // the match inside codes. Both modes use all three parameters, as the count check in run
  // requires. An empty ?1 lets every row of the active version through, subject to the family.
  const std::string first = by_code ? query : normalized(query);
  const std::string match = by_code ? "(?1='' OR c.code=?1)"
                                    : "(?1='' OR instr(c.search_text,?1)>0 OR instr(c.code,?2)>0)";
  // The rows are chosen and ordered on their keys alone, then their objects
  // built in that order: CROSS JOIN keeps the ordered choice as the outer
  // loop, so the sort never carries the payloads.
  const std::string sql =
      std::string(row_object) +
      "FROM (SELECT c.id,(c.code=?2 OR c.marker=?2 OR c.ns1=?2) AS exact,CAST(c.marker AS INTEGER) AS rank "
      "FROM ns1_rows c WHERE c.version_id=" + std::string(active_version) + " AND " + match +
      " AND (?3='' OR c.family=?3) ORDER BY exact DESC,rank,c.id LIMIT " + std::to_string(max_search_rows) +
      ") chosen CROSS JOIN ns1_rows r ON r.id=chosen.id";
  return list(query_values(db, sql, {first, query, family}));
}

// An unknown id is a storage error, not an empty answer.
std::string version(const sqlite::Connection& db, const nlohmann::json& data) {
  std::vector<std::string> found = query_values(
      db, "SELECT json_object('extraction',json(payload),'revision',revision) FROM ns1_versions WHERE id=?1",
      text_member(data, "id"));
  if (found.empty()) throw sqlite::Error(sqlite::Error::no_row, "no NS1 version of that id");
  return std::move(found.front());
}

// Turns the refusal by exception into a flag for the overview. Other exception types still pass
// through.
bool may_validate(const sqlite::Connection& db, const domain::User& user) {
  try {
    validator(db, user);
    return true;
  } catch (const domain::AppError&) {
    return false;
  } catch (const sqlite::Error&) {
    return false;
  }
}

// Joins four separately queried parts by hand. The active version is null both when the catalogue
// row is absent and when its column is NULL, since json_quote writes NULL as null.
std::string overview(const sqlite::Connection& db, const domain::User& user) {
  const std::string versions = list(query_values(
      db,
      "SELECT json_object('id',id,'edition',edition_id,'file',file_id,'sha',source_sha,'revision',revision,"
      "'extractionRevision',extraction_revision,'status',status,'created',created_at,'policy',json(policy),"
      "'source',json(source_snapshot)) FROM ns1_versions ORDER BY created_at DESC,id"));
  const std::vector<std::string> active =
      query_values(db, "SELECT json_quote(active_version) FROM ns1_catalogs WHERE id='ns1'");
  const std::string families = list(query_values(
      db, "SELECT json_quote(family) FROM (SELECT DISTINCT family FROM ns1_rows WHERE version_id=" +
              std::string(active_version) + " ORDER BY family)"));
  return R"({"versions":)" + versions + R"(,"active":)" + (active.empty() ? "null" : active.front()) +
         R"(,"canValidate":)" + (may_validate(db, user) ? "true" : "false") + R"(,"families":)" + families + "}";
}

// ?2 is 1 for an administrator, which makes the owner test pass for every request; other users get
// only their own.
std::string requests(const sqlite::Connection& db, const domain::User& user) {
  return list(query_values(db,
                           "SELECT json(q.payload) FROM ns1_requests q WHERE NOT EXISTS(SELECT 1 FROM "
                           "ns1_deleted_requests d WHERE d.request_id=q.id) AND (?2 OR q.owner=?1) "
                           "ORDER BY q.updated_at DESC,q.id",
                           {user.id, user.role == domain::Role::admin}));
}

// An export carries no owner, so the joins go through its revision to the request, whose owner is
// tested.
std::string exports(const sqlite::Connection& db, const domain::User& user) {
  return list(query_values(
      db,
      "SELECT json_object('id',e.id,'request',r.request_id,'revision',r.revision,'created',e.created_at,"
      "'sha',e.sha256,'status',e.status) FROM ns1_exports e JOIN ns1_request_revisions r ON r.id=e.request_revision "
      "JOIN ns1_requests q ON q.id=r.request_id WHERE (?2 OR q.owner=?1) ORDER BY e.created_at DESC,e.id",
      {user.id, user.role == domain::Role::admin}));
}

Request readable_request(const nlohmann::json& value) { return record_of<Request>(value, "Demande invalide"); }

// Accepts either an object holding the request under "request" or the request itself as the whole
// input.
std::string preview(const sqlite::Connection& db, const domain::User& user, const nlohmann::json& data) {
  const nlohmann::json* draft_member = member(data, "draft");
  // Only an explicit false gives a final document; a missing or non-boolean member counts as a
  // draft.
  const bool draft = draft_member == nullptr || !draft_member->is_boolean() || draft_member->get<bool>();
  const nlohmann::json* inner = member(data, "request");
  const Request request = readable_request(inner != nullptr ? *inner : data);
  // The result is not used, so a refusal has to arrive as an exception, before any snapshot is
  // taken or page drawn.
  access_request(db, user, request.id);
  const std::vector<Snapshot> snapshots = snapshot(db, request, !draft);
  return common::write_json(byte_values(pdf::render(request, snapshots, draft)));
}

// Zero-based positions in a row's cells: 5 to 8 are read.
constexpr std::size_t first_accessory_cell = 5;
constexpr std::size_t accessory_cells = 4;

std::string accessories(const sqlite::Connection& db, const domain::User& user, const nlohmann::json& data) {
  const Request request = readable_request(data);
  access_request(db, user, request.id);
  const std::vector<Snapshot> snapshots = snapshot(db, request, false);
  nlohmann::json answer = nlohmann::json::array();
  // Snapshots and lines are paired by position, and the shorter list ends the loop.
  for (std::size_t i = 0; i < std::min(snapshots.size(), request.lines.size()); ++i) {
    const Row& row = snapshots[i].row;
    const std::uint32_t quantity = request.lines[i].quantity;
    nlohmann::json values = nlohmann::json::array();
    for (std::size_t cell = first_accessory_cell; cell < first_accessory_cell + accessory_cells; ++cell) {
      const std::string raw = cell < row.cells.size() ? row.cells[cell] : std::string();
      // A total needs both a state of "zero" or "value" and text that parses as a number;
      // otherwise it is null while the raw text is still returned. A cell of "3" on a line of
      // quantity 4 gives 12. The product is taken in 64 bits, which holds any two 32-bit factors.
      const bool counted = cell < row.states.size() && (row.states[cell] == "zero" || row.states[cell] == "value");
      const std::optional<std::uint32_t> count = counted ? common::parse_unsigned32(raw) : std::nullopt;
      values.push_back({{"raw", raw},
                        {"total", count ? nlohmann::json(std::uint64_t{*count} * quantity) : nlohmann::json()}});
    }
    answer.push_back({{"mark", marker_cell < row.cells.size() ? row.cells[marker_cell] : std::string()},
                      {"quantity", quantity},
                      {"board", row.board},
                      {"page", row.page},
                      {"values", std::move(values)}});
  }
  return common::write_json(answer);
}

}  // namespace

std::vector<std::string> query_values(const sqlite::Connection& db, std::string_view sql) {
  sqlite::Statement statement = db.prepare(sql);
  return run(statement, 0);
}

std::vector<std::string> query_values(const sqlite::Connection& db, std::string_view sql,
                                         std::string_view parameter) {
  sqlite::Statement statement = db.prepare(sql);
  statement.bind(1, parameter);
  return run(statement, 1);
}

// The first element binds to ?1, the second to ?2 and so on, so the order of the list must follow
// the numbers in the SQL.
std::vector<std::string> query_values(const sqlite::Connection& db, std::string_view sql,
                                         const std::vector<QueryParameter>& parameters) {
  sqlite::Statement statement = db.prepare(sql);
  int index = 0;
  for (const QueryParameter& parameter : parameters) {
    ++index;
    std::visit([&](const auto& value) {
      // Flags are bound as the integers 1 and 0, which SQL conditions such as "?2 OR ..." test
      // directly.
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
        statement.bind(index, std::int64_t{value ? 1 : 0});
      else
        statement.bind(index, value);
    }, parameter);
  }
  return run(statement, parameters.size());
}

// Names match exactly, case included, and an unknown one is refused. The user is passed only to
// the actions whose answer depends on who asks.
std::string read(const sqlite::Connection& db, const domain::User& user, std::string_view action,
                    const nlohmann::json& data) {
  if (action == "rows") return rows(db, data);
  if (action == "search") return search(db, data);
  if (action == "version") return version(db, data);
  if (action == "overview") return overview(db, user);
  if (action == "requests") return requests(db, user);
  if (action == "exports") return exports(db, user);
  if (action == "preview") return preview(db, user, data);
  if (action == "accessories") return accessories(db, user, data);
  throw invalid("Lecture inconnue");
}

}  // namespace ns1
