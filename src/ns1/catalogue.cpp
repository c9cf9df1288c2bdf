// The version actions of ns1_change: import, repair, review, publish,
// rollback, cancel and delete, each inside the frame of ns1::change.
#include "ns1/access.hpp"
#include "ns1/change.hpp"
#include "ns1/checks.hpp"
#include "ns1/members.hpp"
#include "ns1/uid.hpp"

#include "common/date.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ns1 {
namespace {

// Positions within a row's 13 cells, counted from 0. Publication copies these cells, with the one
// at marker_cell, into columns of their own in ns1_rows, so changing a position changes what is
// stored there for later versions only.
constexpr std::size_t designation_cell = 0;
constexpr std::size_t ns1_cell = 1;
constexpr std::size_t code_cell = 4;

// Gives an empty text for a position past the end. The fallback is static, so a reference or view
// taken from the result never points at a temporary.
const std::string& cell(const Row& row, std::size_t index) {
  static const std::string none;
  return index < row.cells.size() ? row.cells[index] : none;
}

// A count outside 32 bits becomes 0 instead of wrapping: -1 would otherwise read as 4294967295
// pages. With 0 pages validate_extraction refuses every row, since a row's page must lie between 1
// and the count.
std::uint32_t page_count(std::int64_t pages) {
  return pages < 0 || pages > UINT32_MAX ? 0 : static_cast<std::uint32_t>(pages);
}

// What a new draft is made of, besides its payload.
struct Source {
  // The member order matters: repair_version fills this struct by position from the columns of its
  // query.
  std::string edition;
  std::string file;
  std::string sha;
  // JSON of the document, edition and file as they stood at import. A repair copies its parent's
  // text, so later edits of those records do not reach the version.
  std::string snapshot;
  std::string policy;
};

// Both import and repair end here, so a new version starts as a draft at revision 1. That revision
// is the one the first review or publication must name.
std::string insert_draft(sqlite::Connection& db, const domain::User& user, const Source& source,
                         const Extraction& extraction) {
  const std::string id = uid();
  // Numbers the extractions of one file: 1 for the first, then one above the highest stored, so 3
  // after 1 and 2. It is separate from the revision that reviews increment.
  const std::int64_t extraction_revision = db.query_int_cached(
      "SELECT COALESCE(MAX(extraction_revision),0)+1 FROM ns1_versions WHERE file_id=?1", source.file);
  // The values go in by table column order, with no column list. A column added to ns1_versions or
  // moved in it needs this statement changed too.
  db.execute_cached("INSERT INTO ns1_versions VALUES(?1,'ns1',?2,?3,?4,?5,?6,'draft',1,?7,?8,?9,?10)", id,
                    source.edition, source.file, source.sha, source.snapshot, extraction_revision, encode(extraction),
                    source.policy, user.id, now());
  return id;
}

// Provenance and organization must be given. The expiry may be left empty, but when present it
// must parse as a date.
void qualify_copy(const Policy& policy) {
  const bool dated = policy.expires.empty() || common::parse_date(policy.expires).has_value();
  if (common::is_blank(policy.provenance) || !dated || common::is_blank(policy.organization))
    throw invalid("Qualifier le périmètre de la copie");
}

// The fields a reviewer may not touch: what was read from the source and where. Cells, states,
// marks and kind are left out because a review exists to correct them.
bool same_evidence(const Row& left, const Row& right) {
  return left.key == right.key && left.raw == right.raw && left.box == right.box && left.page == right.page &&
         left.board == right.board && left.anomalies == right.anomalies;
}

// The row rules of a review, new row against stored row.
void check_reviewed_row(const Row& reviewed, const Row& stored) {
  // The last condition makes an "excluded_incomplete" row count as changed even when it equals the
  // stored one, so such an exclusion needs its note at each save.
  const bool unchanged = reviewed.cells == stored.cells && reviewed.states == stored.states &&
                         reviewed.marks == stored.marks && reviewed.kind == stored.kind &&
                         reviewed.kind != "excluded_incomplete";
  if (!unchanged && common::is_blank(reviewed.review_note))
    throw invalid("Planche " + std::to_string(reviewed.board) + ", repère " +
                  (reviewed.cells.size() > marker_cell ? reviewed.cells[marker_cell] : std::string("inconnu")) +
                  " : justifiez la correction ou l’exclusion dans la note de contrôle avant d’enregistrer.");
  if (!same_evidence(reviewed, stored)) throw invalid("Les preuves brutes doivent être conservées");
}

// Appends the search text of `row` to `out`: its cells joined by spaces and
// normalised; `joined` is room for the join.
void append_search_text(std::string& out, const Row& row, std::string& joined) {
  // Clearing keeps the buffer's capacity from one row to the next. Empty cells add only extra
  // spaces, which the normalisation folds: "Relais", "" and "N.S.1" give "relais ns1".
  joined.clear();
  for (const std::string& text : row.cells) {
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  append_normalized(out, joined);
}

// The confirmed identity of one published material row, its review note
// given or not, its marker `marker`; none for a new one.
std::optional<std::string> identity_of(sqlite::Connection& db, std::optional<std::string> identity, bool noted,
                                       std::string_view marker, const std::optional<std::string>& active,
                                       std::set<std::string>& identities) {
  // Applies only when a version is active and the row has neither identity nor note. A marker
  // already in the active version then probably names a known material, so the reviewer must
  // confirm the identity or write a note that it is a new one.
  if (active && !identity && !noted &&
      db.query_int_cached("SELECT EXISTS(SELECT 1 FROM ns1_rows WHERE version_id=?1 AND marker=?2)", *active,
                          marker) != 0)
    throw invalid("Repère déjà connu : confirmez son identité ou justifiez explicitement une nouvelle identité");
  if (identity) {
    // The set spans the whole publication, so two rows claiming one material are refused at the
    // second. The insertion is tested first, which spares the query for a duplicate.
    if (!identities.insert(*identity).second ||
        db.query_int_cached("SELECT EXISTS(SELECT 1 FROM ns1_materials WHERE id=?1 AND catalog_id='ns1')",
                            *identity) == 0)
      throw invalid("Rapprochement ambigu ou identité inconnue");
  }
  return identity;
}

// Inserts `count` rows of `width` values into `table`, `batch` rows a
// statement; `bind(statement, first, row)` binds row `row` from parameter
// `first` on.
template <class Bind>
void insert_rows(sqlite::Connection& db, std::string_view table, int width, std::size_t count, Bind bind) {
  // With 130 rows the statements carry 64, 64 and 2 rows. At 11 values a row a full batch binds
  // 704 parameters; raising either number must stay within SQLite's limit on parameters per
  // statement.
  constexpr std::size_t batch = 64;
  std::string tuple = "(";
  for (int i = 0; i < width; ++i) tuple += i == 0 ? "?" : ",?";
  tuple += ')';
  const auto sql_of = [&](std::size_t rows) {
    std::string sql = "INSERT INTO " + std::string(table) + " VALUES";
    for (std::size_t i = 0; i < rows; ++i) (sql += i == 0 ? "" : ",") += tuple;
    return sql;
  };
  const std::string full = sql_of(batch);
  for (std::size_t start = 0; start < count; start += batch) {
    const std::size_t rows = std::min(batch, count - start);
    // Full batches share one SQL text, so the cached statement can be used again; only a shorter
    // last batch builds its own. A count of 0 runs nothing.
    sqlite::CachedStatement statement = db.cached(rows == batch ? full : sql_of(rows));
    // Rows are bound once each and in ascending order, which publish_version relies on to hand out
    // its ids. With a width of 11, the third row of a batch starts at parameter 23.
    for (std::size_t i = 0; i < rows; ++i) bind(*statement, static_cast<int>(i) * width + 1, start + i);
    statement->run();
  }
}

}  // namespace

Outcome import_version(sqlite::Connection& db, const domain::User& user, const Data& data) {
  admin(user.role);
  const std::string token = data.text("token");
  // The token makes a retried import harmless: a known one answers the version it created before
  // the source or the extraction is looked at. The false result tells the frame to record no audit
  // event.
  if (!token.empty()) {
    if (!common::Uuid::parse(token)) throw invalid("Clé de reprise invalide");
    if (const auto resumed = db.query_optional_text("SELECT version_id FROM ns1_import_tokens WHERE token=?1", token))
      return {{{"id", *resumed}, {"resumed", true}}, false};
  }
  sqlite::Statement found = db.prepare(
      "SELECT f.sha256,f.pages,json_object('document',d.id,'number',d.number,'title',d.title,'edition',e.label,"
      "'metadata',json(e.metadata_json),'file',f.original_name,'date',f.version_date) "
      "FROM reference_edition_files l JOIN reference_files f ON f.id=l.file_id "
      "JOIN reference_editions e ON e.id=l.edition_id JOIN reference_documents d ON d.id=e.document_id "
      "WHERE l.edition_id=?1 AND l.file_id=?2");
  Source source{.edition = data.text("edition"), .file = data.text("file")};
  found.bind(1, source.edition).bind(2, source.file);
  if (!found.step()) throw sqlite::Error(sqlite::Error::no_row, "NS1 source file not linked to the edition");
  source.sha = found.column_text(0);
  const std::uint32_t pages = page_count(found.column_int(1));
  source.snapshot = found.column_text(2);
  // The caller states the hash of the file it extracted from. A mismatch means the extraction
  // belongs to other bytes than those stored, so it is refused before being decoded.
  if (data.text("sha") != source.sha) throw invalid("Empreinte source différente");
  Extraction extraction = data.record<Extraction>("extraction", "Extraction invalide");
  validate_extraction(extraction, pages);
  // An import cannot bring its own approvals or material links. Both are cleared here, so they
  // have to come from a later review.
  for (Row& row : extraction.rows) {
    row.qualified = false;
    row.identity.reset();
  }
  const Policy policy = data.record<Policy>("policy", "Politique documentaire requise");
  qualify_copy(policy);
  source.policy = encode(policy);
  const std::string id = insert_draft(db, user, source, extraction);
  // Written in the same transaction as the draft, so a token never names a version that was rolled
  // back.
  if (!token.empty()) db.execute("INSERT INTO ns1_import_tokens VALUES(?1,?2)", token, id);
  return {{{"id", id}}};
}

// Creates a new draft from a corrected extraction and leaves the parent as it is, whatever the
// parent's status. Source, snapshot and policy come from the parent, not from the call.
Outcome repair_version(sqlite::Connection& db, const domain::User& user, const Data& data) {
  admin(user.role);
  validator(db, user);
  const std::string parent = data.text("id");
  sqlite::Statement found = db.prepare(
      "SELECT v.edition_id,v.file_id,v.source_sha,v.source_snapshot,v.policy,f.pages FROM ns1_versions v "
      "JOIN reference_files f ON f.id=v.file_id WHERE v.id=?1");
  found.bind(1, parent);
  if (!found.step()) throw sqlite::Error(sqlite::Error::no_row, "no NS1 version to repair");
  const Source source{found.column_text(0), found.column_text(1), found.column_text(2), found.column_text(3),
                      found.column_text(4)};
  const std::uint32_t pages = page_count(found.column_int(5));
  const std::string reason = data.text("reason");
  if (common::is_blank(reason)) throw invalid("Justification de la reprise manuelle requise");
  Extraction extraction = data.record<Extraction>("extraction", "Reprise manuelle invalide");
  validate_extraction(extraction, pages);
  // Overwrites whatever extractor the caller sent, so the payload itself records the parent
  // version and the reason given.
  extraction.extractor = "manual-layout-1; parent=" + parent + "; " + reason;
  // Qualifications are dropped because the rows may have changed, but identities are kept, unlike
  // at import. Publication still checks each of them.
  for (Row& row : extraction.rows) row.qualified = false;
  return {{{"id", insert_draft(db, user, source, extraction)}}};
}

// Replaces a draft's payload with the reviewed one, after comparing it with the stored payload.
// The result answers the new revision, which the next review or the publication must send.
Outcome review_version(sqlite::Connection& db, const domain::User& user, const Data& data) {
  admin(user.role);
  validator(db, user);
  const std::string id = data.text("id");
  const std::int64_t expected = data.integer("revision");
  sqlite::Statement found = db.prepare(
      "SELECT v.payload,v.status,f.pages FROM ns1_versions v JOIN reference_files f ON f.id=v.file_id WHERE v.id=?1");
  found.bind(1, id);
  if (!found.step()) throw sqlite::Error(sqlite::Error::no_row, "no NS1 version to review");
  if (found.column_view(1) != "draft") throw invalid("Import non modifiable");
  const Extraction stored = decode<Extraction>(found.column_view(0));
  const std::uint32_t pages = page_count(found.column_int(2));
  const Extraction reviewed = data.record<Extraction>("extraction", "Extraction invalide");
  validate_extraction(reviewed, pages);
  // Boards, notes, expected count and errors feed the coverage check, so a review may not alter
  // them. The equal row counts also make the index by index comparison below stay in range.
  if (encode(reviewed.boards) != encode(stored.boards) || reviewed.rows.size() != stored.rows.size() ||
      reviewed.notes != stored.notes || reviewed.expected != stored.expected || reviewed.errors != stored.errors)
    throw invalid("La couverture et la légende ne peuvent pas être contournées");
  for (std::size_t i = 0; i < reviewed.rows.size(); ++i) check_reviewed_row(reviewed.rows[i], stored.rows[i]);
  // The revision is tested inside the update itself. If the caller read revision 4 and another
  // review has since made it 5, no row matches and the stale payload is refused instead of
  // overwriting the newer one.
  if (db.execute("UPDATE ns1_versions SET payload=?1,revision=revision+1 WHERE id=?2 AND revision=?3 AND "
                 "status='draft'",
                 encode(reviewed), id, expected) != 1)
    throw invalid("Conflit de révision : rechargez l’import");
  return {{{"revision", expected + 1}}};
}

// Works in three stages: the stored rows are condensed into `outlines`, `listed` and `texts`, then
// coverage and identities are checked, then materials, rows and status are written.
Outcome publish_version(sqlite::Connection& db, const domain::User& user, const Data& data) {
  admin(user.role);
  validator(db, user);
  const std::string id = data.text("id");
  sqlite::Statement found = db.prepare("SELECT payload,status,revision FROM ns1_versions WHERE id=?1");
  found.bind(1, id);
  if (!found.step()) throw sqlite::Error(sqlite::Error::no_row, "no NS1 version to publish");
  if (found.column_view(1) != "draft" || data.integer("revision") != found.column_int(2))
    throw invalid("Version ou révision non publiable");
  // The stored rows are read one at a time: of each, its place for the
  // coverage and, for a material, the texts its new row is written with,
  // all in one buffer.
  enum Text : std::size_t { key, designation, ns1_column, marker, code, family, search, payload, texts_per_row };
  struct Listed {
    std::optional<std::string> material;  // the identity, then the new material's id
    bool noted = false;                   // a review note is given
    // Offsets, not views, because `texts` may reallocate while it grows. Text t runs from
    // bounds[t] to bounds[t+1], hence one more bound than texts: a first row with key "k1" and
    // designation "Relais" starts with 0, 2, 8.
    std::array<std::size_t, texts_per_row + 1> bounds{};  // of each text in `texts`
  };
  std::vector<Row> outlines;
  std::vector<Listed> listed;
  std::string texts;
  std::string joined;
  // This view points into the statement's current row, so the statement must be neither stepped
  // nor reset until the decoding is done.
  const std::string_view stored = found.column_view(0);
  texts.reserve(stored.size() + stored.size() / 2);
  Extraction extraction = decode_rows_in_turn(stored, [&](Row& row) {
    // Only the four fields that coverage reads are kept. A new rule in coverage that reads another
    // row field needs it copied here, or it will see the default value.
    Row& outline = outlines.emplace_back();
    outline.page = row.page;
    outline.board = row.board;
    outline.qualified = row.qualified;
    outline.kind = row.kind;
    // Rows of other kinds count for coverage but get no entry in ns1_rows.
    if (row.kind != "material") return;
    Listed& kept = listed.emplace_back();
    kept.material = row.identity;
    kept.noted = !common::is_blank(row.review_note);
    std::size_t* bound = kept.bounds.data();
    *bound++ = texts.size();
    // The order must follow the Text enumerators, as text_of finds each text by its position.
    // Search text and payload follow as the last two.
    for (const std::string_view text : {std::string_view(row.key), std::string_view(cell(row, designation_cell)),
                                        std::string_view(cell(row, ns1_cell)), std::string_view(cell(row, marker_cell)),
                                        std::string_view(cell(row, code_cell)), std::string_view(row.family)}) {
      texts += text;
      *bound++ = texts.size();
    }
    append_search_text(texts, row, joined);
    *bound++ = texts.size();
    append_encoded(texts, row);
    *bound = texts.size();
  });
  // The stored payload is not read again: its memory goes before the writes.
  found.reset();
  extraction.rows = std::move(outlines);
  coverage(extraction);
  const auto text_of = [&](const Listed& row, Text text) {
    return std::string_view(texts).substr(row.bounds[text], row.bounds[text + 1] - row.bounds[text]);
  };
  sqlite::Statement catalogue = db.prepare("SELECT active_version FROM ns1_catalogs WHERE id='ns1'");
  if (!catalogue.step()) throw sqlite::Error(sqlite::Error::no_row, "no NS1 catalogue row");
  const std::optional<std::string> active = catalogue.column_optional_text(0);
  // A first publication has no active version to compare with, so the confirmation is asked only
  // from the second on.
  if (active && !data.is_true("comparisonReviewed")) throw invalid("Contrôle du comparatif requis");
  // Every row's material is settled before any write; new materials go
  // before the rows that name them.
  std::set<std::string> identities;
  std::size_t new_materials = 0;
  for (Listed& row : listed) {
    row.material = identity_of(db, std::move(row.material), row.noted, text_of(row, marker), active, identities);
    new_materials += row.material ? 0 : 1;
  }
  // The new ids in one draw: the new materials', then the rows', each in
  // ascending order so that their keys are inserted side by side.
  std::vector<std::string> ids = uids(new_materials + listed.size());
  std::ranges::sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(new_materials));
  std::ranges::sort(ids.begin() + static_cast<std::ptrdiff_t>(new_materials), ids.end());
  auto next_id = ids.begin();
  // Pointers into `listed`, which must not grow or shrink from here on.
  std::vector<const std::string*> created;
  created.reserve(new_materials);
  // Once this loop ends, next_id stands at the first row id, where the insertion of the rows takes
  // over.
  for (Listed& row : listed)
    if (!row.material) created.push_back(&row.material.emplace(std::move(*next_id++)));
  insert_rows(db, "ns1_materials", 2, created.size(), [&](sqlite::Statement& statement, int at, std::size_t i) {
    statement.bind_text_in_place(at, *created[i]).bind_text_in_place(at + 1, "ns1");
  });
  // Every text bound lives until the insertions end: bound in place, not copied.
  insert_rows(db, "ns1_rows", 11, listed.size(), [&](sqlite::Statement& statement, int at, std::size_t i) {
    const Listed& row = listed[i];
    // Eleven values in the table's column order, matching the width passed above. next_id moves
    // once per call, so each row takes the next id in ascending order.
    statement.bind_text_in_place(at, *next_id++).bind_text_in_place(at + 1, id)
        .bind_text_in_place(at + 2, *row.material).bind_text_in_place(at + 3, text_of(row, key))
        .bind_text_in_place(at + 4, text_of(row, designation)).bind_text_in_place(at + 5, text_of(row, ns1_column))
        .bind_text_in_place(at + 6, text_of(row, marker)).bind_text_in_place(at + 7, text_of(row, code))
        .bind_text_in_place(at + 8, text_of(row, family)).bind_text_in_place(at + 9, text_of(row, search))
        .bind_text_in_place(at + 10, text_of(row, payload));
  });
  // The version that was active until now keeps its "published" status, which is what lets
  // rollback_version return to it.
  db.execute("UPDATE ns1_versions SET status='published' WHERE id=?1", id);
  db.execute("UPDATE ns1_catalogs SET active_version=?1 WHERE id='ns1'", id);
  return {{{"id", id}}};
}

// Moves only the catalogue's pointer: no version, row or material is rewritten. Any published
// version is accepted, older or newer than the active one.
Outcome rollback_version(sqlite::Connection& db, const domain::User& user, const Data& data) {
  admin(user.role);
  validator(db, user);
  const std::string id = data.text("id");
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM ns1_versions WHERE id=?1 AND status='published')", id) == 0)
    throw invalid("Publication inconnue");
  db.execute("UPDATE ns1_catalogs SET active_version=?1 WHERE id='ns1'", id);
  return {nlohmann::json::object()};
}

// The status condition protects published versions. An id that is unknown or no longer a draft
// changes nothing and raises no refusal.
Outcome cancel_version(sqlite::Connection& db, const domain::User& user, const Data& data) {
  admin(user.role);
  db.execute("UPDATE ns1_versions SET status='cancelled' WHERE id=?1 AND status='draft'", data.text("id"));
  return {nlohmann::json::object()};
}

Outcome delete_version(sqlite::Connection& db, const domain::User& user, const Data& data) {
  admin(user.role);
  const std::string id = data.text("id");
  const std::optional<std::string> status = db.query_optional_text("SELECT status FROM ns1_versions WHERE id=?1", id);
  if (!status) throw sqlite::Error(sqlite::Error::no_row, "no NS1 version to delete");
  if (*status != "draft" && *status != "cancelled") throw invalid("Une publication ne peut pas être supprimée");
  // A token left behind would make a retried import answer the id of a version that is gone. With
  // it removed, the same token imports afresh.
  db.execute("DELETE FROM ns1_import_tokens WHERE version_id=?1", id);
  db.execute("DELETE FROM ns1_versions WHERE id=?1", id);
  return {nlohmann::json::object()};
}

}  // namespace ns1
