// cahier_vt_list through the registry: the trash expiry that runs first,
// the six members, who sees which trashed notebook, and the people.
#include "tests/cahier_vt/fixture.hpp"
#include "doors/actor.hpp"

#include "common/record.hpp"
#include "database/stamps.hpp"
#include "shell/security_session.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <array>
#include <utility>
#include <vector>

namespace cahier_vt_list_test {

using namespace cahier_vt_testing;
using nlohmann::json;
namespace ca = cahier_vt;

// The answer as it was written before the list wrote it itself: every view
// gathered in a record of the six members, then written whole.
struct FormerPerson {
  std::string id;
  std::string name;
  // Built once, at the first call, then shared. The strings are the JSON names and the member
  // pointers say where each value is read.
  static const common::Record<FormerPerson>& record() {
    static const common::Record<FormerPerson> record{
        "FormerPerson", {common::required("id", &FormerPerson::id), common::required("name", &FormerPerson::name)}};
    return record;
  }
};

// The reference answer that former_listing() fills and turns into text. It is kept apart from the
// list's own writing so that the two can be compared.
struct FormerListing {
  bool can_create = false;
  std::vector<ca::NotebookAnswer> items;
  std::string me;
  std::vector<FormerPerson> people;
  std::string role;
  std::vector<ca::NotebookAnswer> trash;
  static const common::Record<FormerListing>& record() {
    // The JSON names are spelled out because they may differ from the C++ ones, as canCreate does
    // from can_create. They stand in name order, as in the answer.
    static const common::Record<FormerListing> record{"FormerListing",
                                                      {
                                                          common::required("canCreate", &FormerListing::can_create),
                                                          common::required("items", &FormerListing::items),
                                                          common::required("me", &FormerListing::me),
                                                          common::required("people", &FormerListing::people),
                                                          common::required("role", &FormerListing::role),
                                                          common::required("trash", &FormerListing::trash),
                                                      }};
    return record;
  }
};

// Seeds trashed notebooks with their dependent rows, and reads the list both as parsed JSON and as
// raw text.
class NotebookList : public NotebookDesk {
 protected:
  // The parsed reply for the fixture's project. Use listed_text() where the exact bytes matter.
  projects_testing::Reply listed() { return invoke("cahier_vt_list", {{"projectId", project_}}); }
  // A notebook trashed `seconds` before the clock, with a photo, an act and
  // its history row.
  std::string trashed(std::int64_t seconds, const std::string& creator = "", const std::string& number = "") {
    // An empty creator stands for admin_, and an empty number becomes "T" and the age, so -3600
    // gives "T-3600". Callers that reuse an age in one project pass a number of their own.
    cv::CahierVt record = notebook(creator.empty() ? admin_ : creator);
    record.header.number = number.empty() ? "T" + std::to_string(seconds) : number;
    record.trashed_at = database::rfc3339_utc(std::chrono::system_clock::time_point(std::chrono::seconds(now() - seconds)));
    const std::string id = seed_notebook(record);
    on_db([&](sqlite::Connection& db) {
      // The photo's id is "photo-" and the notebook's id, which lets a test name the photo without
      // asking for it.
      db.execute("INSERT INTO cahier_vt_photos VALUES(?1,?2,?3,'r1','a.jpg','image/jpeg',?4,x'FFD8FF','t')",
                 "photo-" + id, project_, id, std::string(64, 'a'));
    });
    // The act needs the id that seeding returned, and refers to the record's first reserve, so the
    // fixture's notebook must have one.
    seed_act(id, reserve_act(common::Uuid::v4().to_string(), id, record.reserves[0], admin_));
    return id;
  }
  // A notebook made by trashed() counts 4: itself, one history row, one photo and one act. A sum
  // of 0 means that nothing of it is left in these tables.
  std::int64_t rows_of(const std::string& id) {
    return scalar("SELECT (SELECT count(*) FROM cahiers_vt WHERE id='" + id +
                  "')+(SELECT count(*) FROM cahier_vt_events WHERE cahier_id='" + id +
                  "')+(SELECT count(*) FROM cahier_vt_photos WHERE cahier_id='" + id +
                  "')+(SELECT count(*) FROM cahier_vt_acts WHERE cahier_id='" + id + "')");
  }
  // The list's answer text, as it travels.
  std::string listed_text(const std::string& project) {
    // Called below the parsed reply on purpose: parsing and dumping again would hide differences
    // in member order or escapes.
    const auto answer = shell::testing::call(registry_, "cahier_vt_list", json({{"projectId", project}}).dump());
    // A failed call is reported here and the empty text returned, so the caller's comparison fails
    // too instead of reading a missing answer.
    EXPECT_TRUE(answer && answer->answer.form == shell::Answer::Form::Value) << (answer ? answer->answer.json : "");
    return answer ? answer->answer.json : "";
  }
  // The former construction of the answer for the signed-in user of
  // `standing` (0 agent, 1 manager, 2 administrator).
  std::string former_listing(const std::string& project, std::uint8_t standing) {
    // `standing` comes from the test and is not worked out from the session. It must agree with
    // the signed-in user and his grant, or the comparison fails for a reason that lies in the
    // test.
    return state_->with_store("", [&](shell::Store& store) {
      sqlite::Connection& db = store.connection;
      const domain::User user = security::current(store);
      FormerListing listing;
      // The actor is not always the local user: on a bound workstation it is the central account,
      // the identity compared with a notebook's creator below.
      listing.me = doors::actor(db, user);
      sqlite::Statement rows =
          db.prepare("SELECT id,revision,payload FROM cahiers_vt WHERE project_id=?1 ORDER BY updated_at DESC");
      rows.bind(1, project);
      while (rows.step()) {
        cv::CahierVt notebook = ca::decode(rows.column_view(2));
        const bool trashed = notebook.trashed_at.has_value();
        // Visibility matters for trashed notebooks alone. An administrator sees them all, a
        // manager those he created, an agent none; live ones are listed for every standing.
        const bool visible = standing == 2 || (standing == 1 && notebook.creator == listing.me);
        if (trashed && !visible) continue;
        (trashed ? listing.trash : listing.items)
            .push_back(ca::view(db, rows.column_text(0), rows.column_int(1), std::move(notebook), listing.me,
                                standing, now()));
      }
      // Rows are sorted by the names as stored and trimmed only in the output, so leading spaces
      // still count in the order.
      sqlite::Statement people = db.prepare(
          "SELECT id,trim(first_name||' '||last_name) FROM users WHERE archived_at IS NULL AND role<>'reader' ORDER "
          "BY first_name,last_name");
      bool found = false;
      while (people.step()) {
        listing.people.push_back({people.strict_text(0), people.strict_text(1)});
        // Remembers whether the caller is already among the people, so that he is not added twice.
        found = found || listing.people.back().id == listing.me;
      }
      // Reached when the query leaves the caller out, for example when he is archived or acts as
      // the central account.
      if (!found) listing.people.push_back({listing.me, ca::display_name(user)});
      // Standing is the index into the three role names; at() throws on a value above 2.
      listing.role = std::array<std::string, 3>{"agent", "responsable", "admin"}.at(standing);
      listing.can_create = standing != 0;
      return common::to_text(listing);
    });
  }
  // Keeps the order of the answers, so comparing the result checks the order as well as the
  // content.
  std::vector<std::string> ids(const json& answers) {
    std::vector<std::string> out;
    for (const json& answer : answers) out.push_back(answer["id"]);
    return out;
  }
};

// The limit itself is expired: an age of 2,592,000 seconds goes, one second less stays. A purge
// takes the history, photos and acts along with the notebook.
TEST_F(NotebookList, TheTrashExpiresAfterThirtyDaysWithEverythingOfTheNotebook) {
  const std::int64_t thirty_days = 2'592'000;
  const std::string young = trashed(thirty_days - 1);
  const std::string expired = trashed(thirty_days);
  // A negative age puts the stamp one hour after the clock. Such a notebook is not expired.
  const std::string future = trashed(-3600);
  const std::string unreadable_stamp = trashed(0);
  // Written straight into the payload because trashed() makes readable stamps only. A stamp that
  // does not read as a date keeps the notebook rather than purging it.
  execute("UPDATE cahiers_vt SET payload=json_set(payload,'$.trashedAt','il y a longtemps') WHERE id='" +
          unreadable_stamp + "'");
  const auto reply = listed();
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(rows_of(young), 4);
  EXPECT_EQ(rows_of(expired), 0);
  EXPECT_EQ(rows_of(future), 4);
  EXPECT_EQ(rows_of(unreadable_stamp), 4);
  // The purge is audited without a user, although the list that set it off was asked by a
  // signed-in one.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='cahier_vt.purged' AND entity_type='cahier_vt' AND "
                   "entity_id='" + expired + "' AND user_id IS NULL"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='cahier_vt.purged'"), 1);
  // The young, the future and the unreadable one: what is not purged is still shown to the
  // administrator.
  EXPECT_EQ(reply.value["trash"].size(), 3u);
  EXPECT_EQ(reply.value["items"], json::array());
}

TEST_F(NotebookList, AStampWithAnOffsetCountsByItsInstant) {
  // The clock stands at 2025-06-15T15:06:40Z: thirty days before, written at +02:00.
  const std::string id = trashed(0);
  // 17:06:40 at +02:00 is 15:06:40Z, exactly thirty days before the clock, hence expired. The
  // offset has to be applied, as the written hour alone is two hours later.
  execute("UPDATE cahiers_vt SET payload=json_set(payload,'$.trashedAt','2025-05-16T17:06:40+02:00') WHERE id='" + id +
          "'");
  // Given the number "S" because a second trashed(0) would also be called "T0". Its stamp below is
  // one second younger than the limit, so it stays.
  const std::string still = trashed(0, "", "S");
  execute("UPDATE cahiers_vt SET payload=json_set(payload,'$.trashedAt','2025-05-16T17:06:41+02:00') WHERE id='" +
          still + "'");
  ASSERT_FALSE(listed().failed);
  EXPECT_EQ(rows_of(id), 0);
  EXPECT_EQ(rows_of(still), 4);
}

// At forty days the notebook is well past the limit, so what keeps it is the operations still
// waiting in the outbox.
TEST_F(NotebookList, UnsettledNotebookOperationsHoldTheExpiryBack) {
  const std::string id = trashed(40 * 86'400);
  for (const char* status : {"pending", "blocked", "conflict", "quarantined", "rejected"}) {
    seed_operation("cahier_vt", id, status);
  }
  seed_operation("cahier_vt_photo", "photo-" + id, "pending");
  ASSERT_FALSE(listed().failed);
  EXPECT_EQ(rows_of(id), 4);
  // Settles four of the five operations and leaves the rejected one for the next update. The order
  // matters: run second, this update would turn the superseded row into an accepted one.
  execute("UPDATE sync_outbox SET status='accepted' WHERE kind='cahier_vt' AND status<>'rejected'");
  execute("UPDATE sync_outbox SET status='superseded' WHERE kind='cahier_vt' AND status='rejected'");
  ASSERT_FALSE(listed().failed);  // the photo's pending operation does not hold it back
  EXPECT_EQ(rows_of(id), 0);
}

// One set of notebooks is read in turn as administrator, manager and agent. The live ones stay the
// same, while the trash and the rights shrink.
TEST_F(NotebookList, MembersAndTrashByStanding) {
  // Once bound, the caller acts as the central account, which is why the notebooks meant to be his
  // are created under projects_testing::account.
  bind_with_grant();
  const std::string mine = trashed(3600, projects_testing::account, "M1");
  const std::string theirs = trashed(3600, "another-manager", "M2");
  cv::CahierVt live = notebook(projects_testing::account);
  live.updated_at = "2025-06-02T08:00:00+00:00";
  // The older one is seeded first, so the expected order, newest first, cannot come from the order
  // of insertion.
  const std::string older = seed_notebook(live);
  live.header.number = "L2";
  live.updated_at = "2025-06-03T08:00:00+00:00";
  const std::string newer = seed_notebook(live);

  // The administrator sees every trashed notebook.
  auto reply = listed();
  ASSERT_FALSE(reply.failed) << reply.refusal();
  std::vector<std::string> names;
  for (const auto& member : reply.value.items()) names.push_back(member.key());
  EXPECT_EQ(names, (std::vector<std::string>{"canCreate", "items", "me", "people", "role", "trash"}));
  EXPECT_EQ(reply.value["role"], "admin");
  EXPECT_EQ(reply.value["canCreate"], true);
  EXPECT_EQ(reply.value["me"], projects_testing::account);
  EXPECT_EQ(ids(reply.value["items"]), (std::vector<std::string>{newer, older}));
  EXPECT_EQ(reply.value["trash"].size(), 2u);
  // One hour has gone, which leaves 2,588,400 seconds, or about 29.96 days: a day begun counts
  // whole, giving 30.
  EXPECT_EQ(reply.value["trash"][0]["daysLeft"], 30);

  // A VT manager sees the notebooks he created.
  sign_in(technician_);
  reply = listed();
  EXPECT_EQ(reply.value["role"], "responsable");
  EXPECT_EQ(reply.value["canCreate"], true);
  // The technician did not create this notebook under his local id. It is his because he now acts
  // as the same central account.
  EXPECT_EQ(ids(reply.value["trash"]), std::vector<std::string>{mine});

  // A VT agent sees none.
  grant(project_, true, "agent", now() - 60, now() + 86'400);
  reply = listed();
  EXPECT_EQ(reply.value["role"], "agent");
  EXPECT_EQ(reply.value["canCreate"], false);
  EXPECT_EQ(reply.value["trash"], json::array());
  EXPECT_EQ(reply.value["items"].size(), 2u);
  // A notebook left out of the answer is hidden, not deleted.
  EXPECT_EQ(rows_of(theirs), 4);
}

// The list reads its order apart from the payloads; its items keep the order
// of the rows sorted with their payloads, ties of updated_at included, with
// payloads large enough for that sort to spill out of memory.
TEST_F(NotebookList, ItemsComeInTheOrderOfTheRowsSortedWithTheirPayloads) {
  for (int n = 0; n < 9; ++n) {
    cv::CahierVt record = notebook(admin_);
    record.header.number = "N" + std::to_string(n);
    // Notebooks 0, 3 and 6 share the later date and the other six the earlier one, so the order
    // within each group rests on ties alone.
    record.updated_at = n % 3 == 0 ? "2025-06-03T08:00:00+00:00" : "2025-06-02T08:00:00+00:00";
    // Notebooks 1, 4 and 7 get three million characters each, about 9 MB together, each with its
    // own letter.
    if (n % 3 == 1) record.reserves[0].observations = std::string(3'000'000, static_cast<char>('a' + n));
    seed_notebook(record);
  }
  std::vector<std::string> sorted, numbers;
  on_db([&](sqlite::Connection& db) {
    // The query names no second sort key, so the order of ties is whatever SQLite gives. The
    // expected order is therefore read from the database, not written down here.
    sqlite::Statement rows =
        db.prepare("SELECT id,revision,payload FROM cahiers_vt WHERE project_id=?1 ORDER BY updated_at DESC");
    rows.bind(1, project_);
    while (rows.step()) {
      sorted.push_back(rows.column_text(0));
      numbers.push_back(nlohmann::json::parse(rows.column_view(2))["header"]["number"]);
    }
  });
  const auto reply = listed();
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(ids(reply.value["items"]), sorted);
  std::vector<std::string> listed_numbers;
  // The ids alone would not show a payload attached to the wrong row; the number inside each
  // payload does.
  for (const json& item : reply.value["items"]) listed_numbers.push_back(item["cahier"]["header"]["number"]);
  EXPECT_EQ(listed_numbers, numbers);
}

// The list writes its answer itself, each notebook as it is viewed: byte for
// byte the text of the former record, for each standing, with acts, a
// journal status, trashed notebooks of two creators, names that need
// escapes, and a project with no notebook.
TEST_F(NotebookList, TheAnswerIsTheTextOfTheFormerRecordByteForByte) {
  // Puts a tab, double quotes, an apostrophe and one backslash into the names. The doubled
  // apostrophe is SQL's escape and the doubled backslash that of C++.
  execute("UPDATE users SET first_name='Zo'||char(9)||'é \"Z\"',last_name='O''Brien\\' WHERE id='" + technician_ +
          "'");
  const std::string empty_project = seed_project("active", "P-2");
  // Takes the date as a parameter so that the three live notebooks have distinct dates and a
  // settled order.
  const auto seed = [&](const std::string& number, const std::string& creator, const std::string& updated_at) {
    cv::CahierVt record = notebook(creator);
    record.header.number = number;
    record.updated_at = updated_at;
    return seed_notebook(record);
  };
  const std::string with_acts = seed("A<&>", admin_, "2025-06-03T08:00:00+00:00");
  seed_act(with_acts, reserve_act(common::Uuid::v4().to_string(), with_acts, notebook(admin_).reserves[0], admin_));
  const std::string journalled = seed("B", projects_testing::account, "2025-06-02T08:00:00+00:00");
  seed_operation("cahier_vt", journalled, "pending");
  seed("C", "another-manager", "2025-06-01T08:00:00+00:00");
  trashed(3600, projects_testing::account, "M1");
  trashed(7200, "another-manager", "M2");

  struct Case {
    const char* who;
    // Null leaves binding, grant and sign-in untouched, so the case runs in the fixture's initial
    // state.
    const char* grant;  // none: the unbound workstation
    std::uint8_t standing;
  };
  // The unbound case must come first: the loop binds the workstation once and never undoes it.
  const Case cases[] = {
      {"administrator, unbound", nullptr, 2},
      {"administrator, bound", "responsable", 2},
      {"VT manager: his own trashed notebook", "responsable", 1},
      {"VT agent: no trash", "agent", 0},
  };
  const std::string empty = listed_text(empty_project);
  EXPECT_EQ(empty, former_listing(empty_project, 2));
  // Looks for the empty array in the raw text, so that null or a missing member would not pass.
  EXPECT_NE(empty.find(R"("items":[],)"), std::string::npos) << empty;
  bool bound = false;
  for (const Case& c : cases) {
    if (c.grant) {
      // exchange() returns the old value and sets the flag, so bind() runs for the first granted
      // case and is skipped afterwards.
      if (!std::exchange(bound, true)) bind();
      grant(project_, true, c.grant, now() - 60, now() + 86'400);
      // The grant does not lower an administrator: signed in as admin_ with a manager's grant, he
      // still has standing 2.
      sign_in(c.standing == 2 ? admin_ : technician_);
    }
    const std::string answer = listed_text(project_);
    EXPECT_EQ(answer, former_listing(project_, c.standing)) << c.who;
    // Notebooks A, B and C are live and seen by every standing. This also keeps two equal but
    // empty texts from passing.
    EXPECT_EQ(json::parse(answer)["items"].size(), 3u) << c.who;
  }
}

TEST_F(NotebookList, PeopleAreTheActiveWritersThenTheCaller) {
  const std::string archived = add_user("ancien", "technician");
  // Stored with two leading spaces, Zoé sorts before Anne; trimmed first, she would come after.
  // The answer still shows "Zoé Dupont", without the outer spaces.
  execute("UPDATE users SET first_name='  Zoé',last_name='Dupont ' WHERE id='" + technician_ + "'");
  // Archived users drop out of the query, which sets up the case where the caller is missing from
  // his own list.
  execute("UPDATE users SET archived_at='2025-01-01T00:00:00+00:00' WHERE id='" + archived + "'");
  // An empty project still gives the people and the caller.
  auto reply = listed();
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value["items"], json::array());
  // Ordered by the names as stored (the leading spaces first), trimmed by the database.
  EXPECT_EQ(reply.value["people"], (json::array({{{"id", technician_}, {"name", "Zoé Dupont"}},
                                                 {{"id", admin_}, {"name", "Anne Martin"}}})));
  // The archived caller is appended with his display name; the reader is never listed.
  sign_in(archived);
  reply = listed();
  // The two active writers, then the archived caller.
  EXPECT_EQ(reply.value["people"].size(), 3u);
  EXPECT_EQ(reply.value["people"][2], (json{{"id", archived}, {"name", "Anne Martin"}}));
  // Bound: the central account is always appended last.
  sign_in(admin_);
  bind_with_grant();
  reply = listed();
  // The central account has its own id, so it is added even though a local user bears the same
  // name.
  EXPECT_EQ(reply.value["people"].back(), (json{{"id", projects_testing::account}, {"name", "Anne Martin"}}));
}

TEST_F(NotebookList, OneDamagedNotebookFailsTheListAndStays) {
  const std::string id = trashed(40 * 86'400);
  // One member the notebook does not know is enough to make it unreadable. It is forty days in the
  // trash, yet it is not purged.
  execute("UPDATE cahiers_vt SET payload=json_set(payload,'$.unknown',1) WHERE id='" + id + "'");
  EXPECT_EQ(listed().refusal(), "Validation: Cahier VT local illisible.");
  EXPECT_EQ(rows_of(id), 4);
  // The damaged notebook is still there, but the message changes: access to the project is checked
  // before its notebooks are read.
  execute("INSERT INTO project_tombstones(project_id) VALUES('" + project_ + "')");
  EXPECT_EQ(listed().refusal(),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
}

// A payload that is no JSON object is refused as an unreadable notebook and
// stays, while the expired notebook beside it is purged all the same.
TEST_F(NotebookList, APayloadThatDoesNotReadStaysAndTheOthersExpire) {
  // Three ways of not being an object: text that is not JSON, JSON cut short after an old stamp,
  // and an array that holds the stamp's name as a mere value.
  const struct {
    const char* what;
    const char* payload;
  } damages[] = {
      {"no JSON", "carnet"},
      {"a cut object", R"({"trashedAt":"2025-01-01T00:00:00Z","header":)"},
      {"an array", R"(["trashedAt"])"},
  };
  for (const auto& damage : damages) {
    // The prefix and the damage's name keep the numbers of the pair, and of the three rounds,
    // apart.
    const std::string damaged = trashed(40 * 86'400, "", std::string("D-") + damage.what);
    const std::string expired = trashed(40 * 86'400, "", std::string("E-") + damage.what);
    on_db([&](sqlite::Connection& db) {
      // Bound as parameters because the damaged payloads contain quotes of their own.
      db.execute("UPDATE cahiers_vt SET payload=?1 WHERE id=?2", std::string(damage.payload), damaged);
    });
    EXPECT_EQ(listed().refusal(), "Validation: Cahier VT local illisible.") << damage.what;
    EXPECT_EQ(rows_of(damaged), 4) << damage.what;
    // The purge is kept although the same call ends in a refusal.
    EXPECT_EQ(rows_of(expired), 0) << damage.what;
    // Mended from its history row, it expires at the next list.
    on_db([&](sqlite::Connection& db) {
      // The notebook has a single history row, so the subquery gives exactly one payload. Without
      // this repair the old damage would also fail the list of the next round and blur which
      // payload was refused.
      db.execute("UPDATE cahiers_vt SET payload=(SELECT payload FROM cahier_vt_events WHERE cahier_id=?1) WHERE id=?1",
                 damaged);
    });
  }
}

}  // namespace cahier_vt_list_test
