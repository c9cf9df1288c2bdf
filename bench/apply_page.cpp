// Pulled pages applied against decoding the same pages alone:
// - 64 pages of 32 maintenance-sheet states each (the most frequent kind
//   with a delegate), each page applied in its transaction on a bound
//   database, against reading the 64 page texts;
// - one page holding a notebook state of 64 MiB (the largest state),
//   against reading its text.
// Both sides read the same texts. Goal 2×. Medians of 5 repetitions,
// interleaved. The floor of each shape is its decoding and the rows the
// page must leave (bases, records, history, events, the author, the
// cursor; each author once a page), written by one plain statement each
// from texts made beforehand.
#include "outbox_fixture.hpp"

#include "journal/business_sync.hpp"
#include "sync/accepted/states.hpp"

#include "common/json.hpp"
#include "common/record.hpp"
#include "sync_protocol/payload.hpp"
#include "sync_protocol/pull.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace sp = sync_protocol;

using outbox_fixture::account;
using outbox_fixture::bound_database;
using outbox_fixture::organization;
using outbox_fixture::project;

// Draws a fresh entity, device and operation id at each call, so states share no row key, while
// the project and the author stay the same for all of them. `sequence` becomes the state's
// revision.
sp::State state_of(sp::Payload payload, std::int64_t sequence) {
  sp::State state;
  state.entity_id = common::Uuid::v4();
  state.project_id = *common::Uuid::parse(project);
  state.revision = sequence;
  state.payload = std::move(payload);
  state.author_id = *common::Uuid::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
  state.author_name = "Bruno";
  state.device_id = common::Uuid::v4();
  state.operation_id = common::Uuid::v4();
  state.accepted_at = "2026-03-01T08:00:00Z";
  return state;
}

// The epoch, organization and account are the same in every page and only the sequence moves. It
// counts pages, not states: the maintenance pages end at cursor 64 although their last state has
// revision 2,048.
std::string page_text(std::vector<sp::State> events, std::int64_t sequence) {
  sp::Page page;
  page.cursor.epoch = *common::Uuid::parse("2b1a0f9e-8d7c-4b6a-9e5f-4d3c2b1a0f9e");
  page.cursor.sequence = sequence;
  page.cursor.organization_id = *common::Uuid::parse(organization);
  page.cursor.account_id = *common::Uuid::parse(account);
  page.events = std::move(events);
  return common::to_text(page);
}

sp::Payload maintenance_sheet(int number) {
  sp::fiche_maintenance::FicheMaintenance sheet;
  sheet.sheet = nlohmann::json::parse(R"({"typeId":"batterie-scp","posteId":"poste-1",
      "createdAt":"2024-03-01T08:00:00Z","createdBy":"u-1","items":[],"releves":[{"date":"2024-03-01"}],
      "identification":{},"logoHash":null,"updatedBy":null})");
  // The only field that varies, from "Batterie 0" to "Batterie 2047", so the sheets differ in
  // content but hardly in size.
  sheet.sheet["repere"] = "Batterie " + std::to_string(number);
  return sheet;
}

// Built at the first call and kept, so applying, decoding and the floor read the same texts with
// the same ids. The callers below fetch the pages before their timed loop starts, which keeps the
// building out of the measure.
const std::vector<std::string>& maintenance_pages() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    for (int page = 0; page < 64; ++page) {
      std::vector<sp::State> events;
      // Numbers run on across pages: page 2, i = 5 gives sheet 69 with revision 70.
      for (int i = 0; i < 32; ++i) events.push_back(state_of(maintenance_sheet(page * 32 + i), page * 32 + i + 1));
      out.push_back(page_text(std::move(events), page + 1));
    }
    return out;
  }();
  return pages;
}

// A vector of one page, so that the functions taking the 64 maintenance pages serve this shape
// unchanged. The image stops 4,096 bytes short of the request limit, which leaves room for the
// data URL's prefix and the state's other fields.
const std::vector<std::string>& notebook_page() {
  static const std::vector<std::string> pages = [] {
    sp::cahier_vt::CahierVt notebook;
    notebook.state = "execution";
    notebook.header.title = "Poste";
    // A visa image filling the state up to the largest request.
    notebook.signatures["visa"] =
        "data:image/png;base64," + std::string(journal::large_request_limit - 4096, 'A');
    return std::vector<std::string>{page_text({state_of(notebook, 1)}, 1)};
  }();
  return pages;
}

// Times decoding, applying and committing, one transaction a page. Each iteration needs a new
// database because the texts, and so the entity ids, are the same every time: on a used one, the
// pages would meet the rows they had already left.
void apply_pages(benchmark::State& state, const std::vector<std::string>& pages) {
  for (auto _ : state) {
    state.PauseTiming();
    // Held in an optional so that it can be closed by hand while the clock is stopped; left to the
    // end of the loop body, the closing would fall after ResumeTiming.
    std::optional<sqlite::Connection> db = bound_database();
    state.ResumeTiming();
    for (const std::string& text : pages) {
      sqlite::Transaction transaction(*db);
      business_sync::apply_page(*db, common::from_text<sp::Page>(text));
      transaction.commit();
    }
    state.PauseTiming();
    // Guards against timing a run that did no work. It notices only an empty table, not a page
    // applied in part.
    if (db->query_int("SELECT COUNT(*) FROM sync_bases") == 0) state.SkipWithError("nothing was applied");
    db.reset();  // closing the database is no part of applying
    state.ResumeTiming();
  }
}

void decode_pages(benchmark::State& state, const std::vector<std::string>& pages) {
  for (auto _ : state)
    for (const std::string& text : pages) benchmark::DoNotOptimize(common::from_text<sp::Page>(text));
}

/// One page's rows as apply_page leaves them: the statement and its values.
struct Row {
  // Points to a string literal, which lives as long as the program, so rows can be moved and kept
  // without copying their SQL.
  const char* sql;
  // In parameter order: values[0] is bound to ?1. A parameter used twice in the SQL, as ?1 is for
  // a user's id and username, has one entry here.
  std::vector<std::string> values;
};

// Decodes the pages ahead of the measure and lists, for each, the inserts it calls for; out[i]
// belongs to pages[i]. A maintenance page gives 98 rows: 32 bases, 32 sheets, 32 history entries,
// one author and one cursor. The notebook page gives 5.
std::vector<std::vector<Row>> required_rows(const std::vector<std::string>& pages) {
  std::vector<std::vector<Row>> out;
  for (const std::string& text : pages) {
    const auto page = common::from_text<sp::Page>(text);
    std::vector<Row> rows;
    std::set<std::string> authors;  // a page's author is written once, as the product does
    for (const sp::State& state : page.events) {
      const std::string entity = state.entity_id.to_string();
      const std::string project_id = state.project_id.to_string();
      rows.push_back({"INSERT INTO sync_bases(kind,entity_id,state_json) VALUES(?1,?2,?3)",
                      {std::string(state.payload.kind()), entity, common::to_text(state)}});
      // insert() reports true only the first time an id is seen in this page. The set starts empty
      // for the next page, so the same author comes again there, and OR IGNORE lets that repeat
      // pass.
      if (authors.insert(state.author_id.to_string()).second)
        rows.push_back({"INSERT OR IGNORE INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                        "VALUES(?1,?2,'',?1,'cloud-login-disabled','technician',?3)",
                        {state.author_id.to_string(), state.author_name, state.accepted_at}});
      // The kind decides the product rows. A payload of neither kind would add only its base and,
      // if new to the page, its author.
      if (const auto* sheet = state.payload.get_if<sp::fiche_maintenance::FicheMaintenance>()) {
        const std::string payload = common::write_json(sheet->sheet);
        rows.push_back({"INSERT INTO maintenance_sheets(id,project_id,poste_id,type_id,repere,revision,payload,"
                        "updated_at) VALUES(?1,?2,?3,?4,?5,1,?6,?7)",
                        {entity, project_id, std::string(sheet->poste_id()), std::string(sheet->type_id()),
                         std::string(sheet->repere()), payload, state.accepted_at}});
        rows.push_back({"INSERT INTO maintenance_sheet_history(sheet_id,revision,payload,saved_by,saved_by_name,"
                        "saved_at) VALUES(?1,1,?2,?3,?4,?5)",
                        {entity, payload, state.author_id.to_string(), state.author_name, state.accepted_at}});
      } else if (const auto* notebook = state.payload.get_if<sp::cahier_vt::CahierVt>()) {
        // The notebook's text goes into its own row and into its event, besides the copy inside
        // the base's state_json, so the floor of the large page writes the image three times.
        const std::string payload = common::to_text(*notebook);
        rows.push_back({"INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4)",
                        {entity, project_id, payload, state.accepted_at}});
        rows.push_back({"INSERT INTO cahier_vt_events(id,cahier_id,revision,payload,created_at) "
                        "VALUES(?1,?2,1,?3,?4)",
                        {state.operation_id.to_string(), entity, payload, state.accepted_at}});
      }
    }
    // The cursor is a single row with id 1: the first page inserts it and the later ones overwrite
    // it.
    rows.push_back({"INSERT INTO sync_cursor(id,cursor_json) VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET "
                    "cursor_json=excluded.cursor_json",
                    {common::to_text(page.cursor)}});
    out.push_back(std::move(rows));
  }
  return out;
}

// SQLITE_STATIC tells SQLite not to copy the text, so `rows` must stay alive and unchanged until
// each statement has run. SQLite numbers parameters from 1, hence i + 1. All values are bound as
// text; the integers, such as revision 1, stand in the SQL itself.
void write_rows(sqlite::Connection& db, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    sqlite::CachedStatement statement = db.cached(row.sql);
    // In place, as the product binds its texts.
    for (std::size_t i = 0; i < row.values.size(); ++i)
      sqlite::check(db.handle(), sqlite3_bind_text64(statement->handle(), static_cast<int>(i + 1),
                                                     row.values[i].data(), row.values[i].size(), SQLITE_STATIC,
                                                     SQLITE_UTF8));
    statement->run();
  }
}

// Keeps the new database and the commit per page of apply_pages, so that the two differ only in
// how the rows come about. The rows are made before the loop; inside it each page is still
// decoded, its result dropped, and the ready texts are written.
void required_writes(benchmark::State& state, const std::vector<std::string>& pages) {
  const auto rows = required_rows(pages);
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<sqlite::Connection> db = bound_database();
    state.ResumeTiming();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      benchmark::DoNotOptimize(common::from_text<sp::Page>(pages[i]));
      sqlite::Transaction transaction(*db);
      write_rows(*db, rows[i]);
      transaction.commit();
    }
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}

void floor_maintenance_pages(benchmark::State& state) { required_writes(state, maintenance_pages()); }
void floor_notebook_page(benchmark::State& state) { required_writes(state, notebook_page()); }

void apply_maintenance_pages(benchmark::State& state) { apply_pages(state, maintenance_pages()); }
void decode_maintenance_pages(benchmark::State& state) { decode_pages(state, maintenance_pages()); }
void apply_notebook_page(benchmark::State& state) { apply_pages(state, notebook_page()); }
void decode_notebook_page(benchmark::State& state) { decode_pages(state, notebook_page()); }

BENCHMARK(apply_maintenance_pages)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_maintenance_pages)->Unit(benchmark::kMillisecond);
// Fixes the count at 3 for the large page, where the library would otherwise choose the number of
// iterations itself.
BENCHMARK(apply_notebook_page)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(decode_notebook_page)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(floor_maintenance_pages)->Unit(benchmark::kMillisecond);
BENCHMARK(floor_notebook_page)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Each pair names a case and then its baseline, by the function names registered above, so a
  // renamed benchmark must be renamed here too. The floors are set against decoding as well, to
  // show how much of the goal the unavoidable writes use up: a floor of 1.6× would leave
  // apply_page 0.4× for its own work.
  outbox_fixture::run_five_against_baselines(
      argc, argv, [] { std::printf("goals: apply ≤ 2× decode, for both page shapes\n"); },
      {{"apply_maintenance_pages", "decode_maintenance_pages"},
       {"apply_notebook_page", "decode_notebook_page"},
       {"floor_maintenance_pages", "decode_maintenance_pages"},
       {"floor_notebook_page", "decode_notebook_page"}});
}
