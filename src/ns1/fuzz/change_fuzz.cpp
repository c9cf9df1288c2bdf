// Fuzzes ns1::change on an in-memory store holding a published catalogue of
// two rows, a draft and a saved request: the first byte chooses the user,
// the second the action, the rest is the JSON text of `data`. Every call is
// applied whole, or refused (AppError or a database error) with every table
// exactly as it was.
#include "ns1/change.hpp"
#include "ns1/records.hpp"
#include "account/rights.hpp"

#include "common/json.hpp"
#include "startup/database.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The second input byte is taken modulo the size of this array, so the order fixes which byte
// selects which action: 3 and 14 both give publish. Adding or moving an entry changes the meaning
// of inputs already collected.
constexpr std::array<std::string_view, 11> actions{"import",       "repair",         "review",        "publish",
                                                   "rollback",     "cancel",         "delete",        "save_request",
                                                   "delete_request", "delete_export", "inconnue"};

// Picks by remainder, so 0 and 3 both give u-admin and 4 gives u-tech. The ids must match the rows
// store() inserts into users, and the administrator must stay first because store() publishes as
// user_of(0).
domain::User user_of(std::uint8_t byte) {
  static constexpr std::array<std::pair<std::string_view, domain::Role>, 3> users{
      {{"u-admin", domain::Role::admin}, {"u-tech", domain::Role::technician}, {"u-reader", domain::Role::reader}}};
  const auto& [id, role] = users[byte % users.size()];
  domain::User user;
  user.id = std::string(id);
  user.role = role;
  return user;
}

// Builds the payload of both seeded versions: rows k-1 and k-2, each with thirteen cells holding
// the row's own number, thirteen states and the same cells again as raw. The counts further down
// (13 columns, 2 rows, 2 materials, 2 expected) repeat what the loops produce, so changing a loop
// bound means changing them too.
std::string extraction_text() {
  std::string rows;
  for (int marker = 1; marker <= 2; ++marker) {
    std::string cells;
    for (int cell = 0; cell < 13; ++cell) cells += std::string(cell ? "," : "") + "\"" + std::to_string(marker) + "\"";
    const std::string states = R"(["value","value","value","value","value","value","value","value","value","value","value","value","value"])";
    rows += std::string(marker > 1 ? "," : "") + R"({"key":"k-)" + std::to_string(marker) +
            R"(","page":3,"board":2,"box":null,"cells":[)" + cells + "],\"states\":" + states + ",\"raw\":[" + cells +
            R"(],"marks":[],"anomalies":[],"kind":"material","qualified":true,"review_note":"","family":"relais","identity":null})";
  }
  return R"({"rows":[)" + rows +
         R"(],"boards":[{"board":1,"page":1,"columns":0,"rows":0,"materials":0,"excluded":0,"anomalies":[]},)"
         R"({"board":2,"page":3,"columns":13,"rows":2,"materials":2,"excluded":0,"anomalies":[]}],)"
         R"("expected":2,"notes":"lu","errors":[],"extractor":"geometry-1"})";
}

// Seeded once, on the first input that parses, then shared by the whole run: what an accepted call
// changes stays for the inputs after it, so a failure may depend on earlier inputs. An exception
// during seeding leaves through the fuzz target, since store() is called outside its try blocks.
sqlite::Connection& store() {
  static sqlite::Connection db = [] {
    sqlite::Connection made = startup::open_database(":memory:");
    for (const char* user : {"u-admin", "u-tech", "u-reader"})
      made.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                   "VALUES(?1,'A','B',?1,'x',?2,'t')",
                   std::string(user), std::string(user == std::string_view("u-admin") ? "admin" : "technician"));
    // This is the row can_validate looks up; at the start u-admin alone has one.
    made.execute("INSERT INTO reference_validation_permissions VALUES('u-admin','u-admin','t')");
    made.execute("INSERT INTO reference_documents(id,number,title,created_at,updated_at) VALUES('d','N','T','t','t')");
    made.execute("INSERT INTO reference_editions(id,document_id,label,created_at,updated_at) VALUES('e','d','1','t','t')");
    made.execute("INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
                 "original_name,notes,created_at) VALUES('f','N','T','1','','document','',4,?1,'a.pdf','','t')",
                 std::string(64, 'a'));
    made.execute("INSERT INTO reference_edition_files VALUES('e','f')");
    // Both versions share the edition, the file and the digest of 64 letters a given to
    // reference_files above. They differ by id and extraction revision, and both start as drafts
    // at revision 1.
    made.execute("INSERT INTO ns1_versions VALUES('v-1','ns1','e','f',?1,'{}',1,'draft',1,?2,'{}','u-admin','t'),"
                 "('v-2','ns1','e','f',?1,'{}',2,'draft',1,?2,'{}','u-admin','t')",
                 std::string(64, 'a'), extraction_text());
    const domain::User admin = user_of(0);
    // The revision passed is the one v-1 was inserted with. v-2 is left a draft, so later inputs
    // have both a published version and a draft to act on.
    ns1::change(made, admin, "publish", R"({"id":"v-1","revision":1})", 0);
    return made;
  }();
  return db;
}

// Flattens every table into one string, to be compared before and after a refused call. Tables
// come in name order and each value ends with the byte 0x1f, so "ab","c" and "a","bc" give
// different strings. SQLite's internal tables are left out.
std::string contents(const sqlite::Connection& db) {
  std::string all;
  sqlite::Statement tables =
      db.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (tables.step()) {
    sqlite::Statement rows = db.prepare("SELECT * FROM \"" + tables.column_text(0) + "\"");
    while (rows.step())
      for (int i = 0; i < rows.column_count(); ++i) all.append(rows.column_view(i)).push_back('\x1f');
  }
  return all;
}

}  // namespace

// Local mode: the central editor permission passes, and the validation right
// is a row of reference_validation_permissions.
namespace account {
void require_editor_permission(const std::string&) {}
bool can_validate(const sqlite::Connection& db, const domain::User& user) {
  return db.query_int("SELECT EXISTS(SELECT 1 FROM reference_validation_permissions WHERE user_id=?1)", user.id) != 0;
}
}  // namespace account

// Example: the bytes 1 and 3 followed by {"id":"v-2","revision":1} make u-tech ask to publish v-2.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const domain::User user = user_of(data[0]);
  const std::string_view action = actions[data[1] % actions.size()];
  // The registry hands on any JSON text, a name repeated in it included.
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  try {
    // The parsed value is dropped: this only filters out input that is no JSON, before the cost of
    // the store and its snapshot.
    common::parse_json(text, common::Duplicates::keep_last);
  } catch (const std::exception&) {
    return 0;
  }
  sqlite::Connection& db = store();
  const std::string before = contents(db);
  // Just these two exception types count as refusals. Any other one escapes and the fuzzer reports
  // it as a crash.
  try {
    ns1::change(db, user, action, text, 0);
  } catch (const domain::AppError&) {
    if (contents(db) != before) __builtin_trap();
  } catch (const sqlite::Error&) {
    if (contents(db) != before) __builtin_trap();
  }
  // Checked after accepted and refused calls alike: a transaction left open would carry over into
  // the next input through the shared connection.
  if (db.in_transaction()) __builtin_trap();
  return 0;
}
