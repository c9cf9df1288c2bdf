// Project deletion through the registry: the summary, the refusals, the
// erasure of a workstation working alone with its tombstone, its recovery
// drafts, the logo files nothing uses any more and the event.
#include "cloud/business.hpp"
#include "project_erasure/erasure.hpp"
#include "shell/paths.hpp"
#include "tests/projects/fixture.hpp"

#include "common/uuid.hpp"

#include <sqlite3.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <vector>

namespace project_delete_test {

using nlohmann::json;
using projects_testing::Reply;
using projects_testing::Workstation;

// Gives each test a data folder of its own and records the events the application emits. The
// random folder name keeps tests running at the same time from sharing drafts or logos.
class ProjectDeletion : public Workstation {
 protected:
  ProjectDeletion()
      : data_(std::filesystem::temp_directory_path() / ("corvantile-deletion-" + common::Uuid::v4().to_string())) {
    std::filesystem::create_directories(data_);
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{data_, std::nullopt}));
    // The first handler turns an event into one line, its name, a space and its payload, the form
    // the tests compare. The lock pairs with the one in `events()`.
    app_.route(
        [this](std::string_view event, std::string_view payload) {
          std::lock_guard held(events_mutex_);
          events_.push_back(std::string(event) + " " + std::string(payload));
        },
        [](int) {});
  }
  ~ProjectDeletion() override {
    // The handlers hold `this`, and `app_` belongs to the base class, which outlives the members
    // declared here. They are replaced first so that no late event reaches a destroyed vector.
    app_.route({}, {});
    std::filesystem::remove_all(data_);
  }

  Reply erase(const std::string& id, std::int64_t revision, const std::string& confirmation) {
    return invoke("delete_project", {{"id", id}, {"revision", revision}, {"confirmation", confirmation}});
  }
  // Returns a copy made under the lock, so a caller can examine it while further events arrive.
  std::vector<std::string> events() {
    std::lock_guard held(events_mutex_);
    return events_;
  }
  void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text has been flushed
    // when `write` returns and a command may read the file or the test change its time.
    std::ofstream(path, std::ios::binary) << text;
  }

  std::filesystem::path data_;
  std::mutex events_mutex_;
  std::vector<std::string> events_;
};

TEST_F(ProjectDeletion, SummaryCountsSixKindsInOrder) {
  const std::string p = seed_project();
  // All three notebooks carry a `trashedAt` and are still counted, because a deletion would take
  // them too. "closed" and "archived" both count as closed, giving 3 and 2.
  for (const char* state : {"open", "closed", "archived"})
    execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES('" + std::string(state) +
            "','" + p + "',1,'{\"state\":\"" + state + "\",\"trashedAt\":\"t\"}','t')");
  execute("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
          "project_id) VALUES('s1','T','{}','{}','id-admin','id-admin','t','t','" + p + "')");
  // The summary only reads, so the reader account may ask for it, though deletion is refused to it
  // below.
  sign_in(reader_);
  const Reply summary = invoke("project_delete_summary", {{"id", p}});
  EXPECT_EQ(summary.value.dump(), R"({"cahiers":3,"cahiersClosed":2,"documents":0,"plans":0,"sheets":1,"sources":0})");
  // An id that was never a project gets zeros, not a refusal; a tombstoned one is refused, as a
  // later test shows.
  EXPECT_EQ(invoke("project_delete_summary", {{"id", "9a9a9a9a-0000-4000-8000-000000000000"}}).value.dump(),
            R"({"cahiers":0,"cahiersClosed":0,"documents":0,"plans":0,"sheets":0,"sources":0})");
}

// The refusals are tried in one run against the same project, and the state is examined once at
// the end, so nothing may have been erased by any of them.
TEST_F(ProjectDeletion, RefusalsEraseNothing) {
  const std::string p = seed_project("active", "P-7");
  const std::string changed = "Session: Le chantier a changé ou le numéro saisi est incorrect. Actualisez la liste.";
  struct Case {
    std::int64_t revision;
    std::string confirmation;
    std::string refusal;
  };
  // The project is at revision 1 with number P-7. The confirmation is compared exactly, without
  // trimming or folding case, and a revision on either side of the current one is refused with the
  // same message.
  const Case cases[] = {{1, "P-7 ", changed}, {1, "p-7", changed}, {0, "P-7", changed}, {2, "P-7", changed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.confirmation);
    EXPECT_EQ(erase(p, c.revision, c.confirmation).refusal(), c.refusal);
  }
  // Taking the permit stands in for a synchronisation in progress; the deletion itself is valid.
  // It is an ASSERT because the release below must not give back a permit that was not obtained.
  ASSERT_TRUE(cloud::business::SINGLE.try_acquire());
  EXPECT_EQ(erase(p, 1, "P-7").refusal(), "Session: Synchronisation en cours. Réessayez dans quelques instants.");
  cloud::business::SINGLE.release();
  sign_in(reader_);
  EXPECT_EQ(erase(p, 1, "wrong").refusal(), "Forbidden: Le compte lecteur est en consultation seule.")
      << "a reader is refused before any other check";
  // Bound: an agent may not delete; nothing reaches the central service.
  sign_in(technician_);
  bind();
  // Revision and confirmation are right from here on, so the role decides the first refusal and
  // the failed central request the second.
  grant(p, true, "agent", now(), now() + 3600);
  EXPECT_EQ(erase(p, 1, "P-7").refusal(),
            "Session: Seuls le responsable VT du chantier et un administrateur peuvent le supprimer.");
  // A VT manager of a bound workstation without an opened profile: the
  // central request cannot be made and nothing is erased.
  grant(p, true, "responsable", now(), now() + 3600);
  EXPECT_EQ(erase(p, 1, "P-7").refusal(),
            "Session: Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.");
  EXPECT_EQ(scalar("SELECT count(*) FROM projects"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM project_tombstones"), 0);
  EXPECT_TRUE(events().empty());
  // Even the deletion that failed at the central request must return the permit. It is released
  // again afterwards because `SINGLE` is not part of this fixture and would stay taken for the
  // tests that follow.
  EXPECT_TRUE(cloud::business::SINGLE.try_acquire()) << "the permit was given back";
  cloud::business::SINGLE.release();
}

TEST_F(ProjectDeletion, WorkingAloneErasesAtOnceBehindATombstone) {
  const std::string p = seed_project("archived", "P-9");
  const std::string kept = seed_project("active", "P-10");
  // Both projects get the same rows, a site, a sheet and a version of that sheet, so the counts of
  // 1 after the deletion show that the purge took one project's rows and spared the other's.
  for (const std::string& project : {p, kept}) {
    execute("INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) VALUES('site-" + project + "','" +
            project + "','{}','t','t')");
    execute("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
            "project_id) VALUES('sheet-" + project + "','T','{}','{}','id-admin','id-admin','t','t','" + project +
            "')");
    execute("INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) VALUES('v-" +
            project + "','sheet-" + project + "',1,'{}','{}','id-admin','t')");
  }
  EXPECT_NE(scalar("SELECT count(*) FROM ite_versions"), 0);
  // Recovery drafts: the project's go, the others stay.
  const auto drafts = data_ / "recovery-drafts";
  // `projectId` inside the text decides whose draft it is; the file names say nothing about the
  // project.
  const auto draft = [](const std::string& id, const std::string& project) {
    return json{{"id", id}, {"projectId", project}, {"kind", "project"}, {"sequence", 1},
                {"inputs", json::object()}, {"recordedAt", "2026-12-20T08:00:00+00:00"}}
        .dump();
  };
  write(drafts / "a.json", draft("a", p));
  write(drafts / "b.json", draft("b", kept));
  // Names the deleted project but has another extension, so it must survive: only .json files are
  // treated as drafts.
  write(drafts / "c.txt", draft("c", p));
  // Logos: one a company uses, one nobody uses for a long time, one just imported.
  const auto logos = data_ / "company-logos";
  const std::string used(64, 'a'), unused(64, 'b'), fresh(64, 'c');
  for (const auto& hash : {used, unused, fresh}) write(logos / (hash + ".png"), "png");
  // Only these two are made two hours old. A logo goes when it is both unused and old: `used` is
  // old but referenced by a company, `fresh` is unreferenced but recent, and both stay.
  for (const auto& hash : {used, unused})
    std::filesystem::last_write_time(logos / (hash + ".png"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  execute("INSERT INTO companies(id,name,name_key,logo_hash,created_at,updated_at) VALUES('c','C','c','" + used +
          "','t','t')");

  const Reply erased = erase(p, 1, "P-9");
  ASSERT_FALSE(erased.failed) << erased.refusal();
  EXPECT_TRUE(erased.value.is_null());
  // Compares the whole list, so a second event would fail as well as a missing one.
  EXPECT_EQ(events(), std::vector<std::string>{"project-access-changed {\"deniedProjectIds\":[\"" + p + "\"]}"});
  EXPECT_EQ(scalar("SELECT count(*) FROM project_tombstones WHERE project_id='" + p + "'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM projects"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sites WHERE project_id='" + kept + "'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sites"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM ite_versions"), 1);
  EXPECT_FALSE(std::filesystem::exists(drafts / "a.json"));
  EXPECT_TRUE(std::filesystem::exists(drafts / "b.json"));
  EXPECT_TRUE(std::filesystem::exists(drafts / "c.txt"));
  EXPECT_TRUE(std::filesystem::exists(logos / (used + ".png")));
  EXPECT_FALSE(std::filesystem::exists(logos / (unused + ".png")));
  EXPECT_TRUE(std::filesystem::exists(logos / (fresh + ".png")));
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE entity_id='" + p + "'"), 0) << "no audit event";

  // The project's row is gone, yet the answer is a refusal and not the zeros of an unknown id: the
  // tombstone still closes access to it.
  EXPECT_EQ(invoke("project_delete_summary", {{"id", p}}).refusal(),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications "
            "en attente sont conservées.");
  // Purging a tombstoned project again succeeds and deletes what is left,
  // retained history included (a late operation of the journal here).
  execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
          "VALUES('late','" + p + "','" + p + "','project','{}','pending','t')");
  // Calls the purge directly, as the command now refuses this id. The purge does not commit, so
  // the caller owns the transaction and has to do it.
  state_->with_store("", [&](shell::Store& s) {
    sqlite::Transaction transaction(s.connection);
    project_erasure::purge(s.connection, p);
    transaction.commit();
  });
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
  // Still one: repeating the purge neither removes the tombstone nor adds another.
  EXPECT_EQ(scalar("SELECT count(*) FROM project_tombstones"), 1);
}

TEST_F(ProjectDeletion, RetainedHistoryStaysWithoutTheTombstone) {
  const std::string p = seed_project();
  execute("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
          "project_id) VALUES('s','T','{}','{}','id-admin','id-admin','t','t','" + p + "');"
          "INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
          "VALUES('v','s',1,'{}','{}','id-admin','t')");
  // A plain DELETE on the versions has to fail while the project has no tombstone. The deletion
  // test above removes such a row successfully once the tombstone exists.
  const auto error = projects_testing::error_of([&] {
    state_->with_store("", [&](shell::Store& s) { s.connection.execute("DELETE FROM ite_versions"); });
  });
  ASSERT_TRUE(error);
  // A failing purge statement rolls the whole erasure back, tombstone included.
  execute("CREATE TRIGGER refuse_site_delete BEFORE DELETE ON sites BEGIN SELECT RAISE(ABORT,'no'); END;"
          "INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) VALUES('x','" + p + "','{}','t','t')");
  // The trigger fires per row, which is why a site was inserted for it to refuse. The project and
  // confirmation are valid, so the failure arises inside the erasure.
  EXPECT_EQ(erase(p, 1, "P-1").value["code"], "Storage");
  // No tombstone, the version still present and no event: a failed erasure must leave neither a
  // half-deleted project nor a screen told that it is gone.
  EXPECT_EQ(scalar("SELECT count(*) FROM project_tombstones"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM ite_versions"), 1);
  EXPECT_TRUE(events().empty());
}

// Derives the tables from the schema and from the statements the purge runs, so a table added
// later with a project's rows fails here until the purge covers it.
TEST_F(ProjectDeletion, PurgeEmptiesEveryTableThatHoldsAProjectsRows) {
  // A table holds a project's rows when it has a project_id column or a
  // foreign key to a table that does. The purge empties the tables it names,
  // their children deleted in cascade and the tables under a view it names.
  // The tables it names are those its statements delete from, as they run
  // (a trigger's statements are traced as comments).
  using Names = std::set<std::string, std::less<>>;
  // `std::less<>` lets the sets be searched with the text view of a column, without building a
  // string for each lookup.
  Names holding, emptied;
  std::vector<std::string> deleted;
  state_->with_store("", [&](shell::Store& s) {
    // SQLite takes a plain function pointer, so the lambda captures nothing and reaches `deleted`
    // through the context pointer passed last.
    sqlite3_trace_v2(
        s.connection.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* names, void*, void* text) {
          static const std::regex deletion(R"(^DELETE FROM (\w+) )");
          std::cmatch table;
          if (std::regex_search(static_cast<const char*>(text), table, deletion))
            static_cast<std::vector<std::string>*>(names)->push_back(table[1]);
          return 0;
        },
        &deleted);
    {
      // The id matches no project, but a statement is traced when it starts, whether or not it
      // finds rows. The transaction is never committed, so leaving the block undoes everything.
      sqlite::Transaction transaction(s.connection);  // rolled back
      project_erasure::purge(s.connection, "9a9a9a9a-0000-4000-8000-000000000000");
    }
    // Ends the tracing while `deleted` is still in scope; the connection lives on and would
    // otherwise keep a pointer to it.
    sqlite3_trace_v2(s.connection.handle(), 0, nullptr, nullptr);
  });
  // A table the purge names twice fails as well, since the second insertion reports that it was
  // already there.
  for (const std::string& table : deleted) EXPECT_TRUE(emptied.insert(table).second) << table << " twice";
  ASSERT_TRUE(emptied.contains("projects"));
  state_->with_store("", [&](shell::Store& s) {
    const sqlite::Connection& db = s.connection;
    std::vector<std::string> tables;
    sqlite::Statement rows = db.prepare("SELECT name FROM sqlite_schema WHERE type='table'");
    while (rows.step()) tables.push_back(rows.column_text(0));
    for (const std::string& table : tables)
      if (db.query_int("SELECT count(*) FROM pragma_table_info(?1) WHERE name='project_id'", table) != 0)
        holding.insert(table);
    // Repeats until a pass adds nothing, since a child may be examined before its parent has been
    // added. `ite_versions`, for instance, is reached through its key to `ite_sheets`. The sets
    // only grow and the tables are finite, so the loop ends.
    for (std::size_t before = 0; before != holding.size() + emptied.size();) {
      before = holding.size() + emptied.size();
      for (const std::string& table : tables) {
        sqlite::Statement keys = db.prepare("SELECT \"table\",on_delete FROM pragma_foreign_key_list(?1)");
        keys.bind(1, table);
        while (keys.step()) {
          if (holding.contains(keys.column_view(0))) holding.insert(table);
          // Only a cascade counts as emptying the child; with another action its rows would not be
          // deleted along with the parent's, and the purge has to name the table itself.
          if (emptied.contains(keys.column_view(0)) && keys.column_view(1) == "CASCADE") emptied.insert(table);
        }
        // Looks for a view already emptied whose INSTEAD OF DELETE trigger deletes from this
        // table. The match is on the trigger's text, so the trigger has to write "DELETE FROM",
        // the table and "WHERE" separated by single spaces. The names travel as one JSON array
        // because a parameter cannot hold a list.
        if (db.query_int("SELECT EXISTS(SELECT 1 FROM sqlite_schema v JOIN sqlite_schema t ON t.type='trigger' AND "
                         "t.tbl_name=v.name WHERE v.type='view' AND t.sql LIKE '%INSTEAD OF DELETE%' AND "
                         "t.sql LIKE '%DELETE FROM ' || ?1 || ' WHERE%' AND v.name IN(SELECT value FROM "
                         "json_each(?2)))",
                         table, nlohmann::json(std::vector<std::string>(emptied.begin(), emptied.end())).dump()) != 0)
          emptied.insert(table);
      }
    }
  });
  // These two guard the search itself: if it stopped finding children or views, the final loop
  // could pass while checking too little.
  ASSERT_TRUE(holding.contains("ite_versions")) << "a child through its foreign key";
  ASSERT_TRUE(emptied.contains("geo_plan_history_packed")) << "through its view";
  // The tombstone stays; so do, today, the purge records of notebooks and
  // anomaly sheets.
  for (const char* kept : {"project_tombstones", "cahier_vt_purges", "fiche_anomalie_purges"}) {
    EXPECT_TRUE(holding.contains(kept)) << kept;
    EXPECT_FALSE(emptied.contains(kept)) << kept;
    // Removed so that the final loop does not report them. Should the purge begin to empty one of
    // them, the check above fails and the name has to leave this list.
    holding.erase(kept);
  }
  for (const std::string& table : holding) EXPECT_TRUE(emptied.contains(table)) << table << " is not purged";
}

}  // namespace project_delete_test
