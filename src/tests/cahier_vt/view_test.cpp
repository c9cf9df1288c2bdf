// Loading and viewing a notebook: the row and its project, the strict
// payload, the acts that count, the trash countdown, the permissions, the
// journal status and the French refusals.
#include "cahier_vt/collaboration.hpp"
#include "tests/cahier_vt/fixture.hpp"

#include "database/stamps.hpp"
#include "sync_protocol/cahier_collaboration/projection.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace cahier_vt_view_test {

using namespace cahier_vt_testing;
using cahier_vt::NotebookAnswer;
using projects_testing::error_of;

// The ids rise in byte order, a before b before c, so a list sorted by id reads act_a, act_b,
// act_c whatever order the tests insert them in.
const std::string act_a = "0aaaaaaa-0000-4000-8000-000000000001";
const std::string act_b = "0bbbbbbb-0000-4000-8000-000000000002";
const std::string act_c = "0ccccccc-0000-4000-8000-000000000003";

// Each helper opens its own on_db call, so a test can seed, read and change the rows between two
// reads without holding a connection.
class NotebookView : public NotebookDesk {
 protected:
  // The record is passed in rather than loaded, so a test can vary its state or trash stamp in
  // memory and leave the stored row alone. The revision is fixed at 7, which is the value the
  // answer must hand back.
  NotebookAnswer view_of(const std::string& id, const cv::CahierVt& record, const std::string& actor,
                         std::uint8_t standing) {
    return on_db([&](sqlite::Connection& db) {
      return cahier_vt::view(db, id, 7, record, actor, standing, now());
    });
  }
  // Reduces the counted acts to their ids in the order acts() returns them, so that one comparison
  // checks both the selection and the order.
  std::vector<std::string> counted(const std::string& id) {
    std::vector<std::string> ids;
    for (const auto& act : on_db([&](sqlite::Connection& db) { return cahier_vt::acts(db, id); }))
      ids.push_back(act.event.id.to_string());
    return ids;
  }
  // A negative argument gives a stamp in the future: stamp(-2 * day) lies two days after the test
  // clock.
  std::string stamp(std::int64_t seconds_ago) {
    return database::rfc3339_utc(std::chrono::system_clock::time_point(std::chrono::seconds(now() - seconds_ago)));
  }
};

// The remaining time is rounded up to whole days and stops at zero. One hour left of the 30 days
// still counts as 1, and 45 days in the trash gives 0, not -15.
TEST_F(NotebookView, DaysLeftCountsWholeDaysFromTheTrashStamp) {
  struct Case {
    std::string what;
    std::optional<std::string> trashed_at;
    std::optional<std::int64_t> days_left;
  };
  const std::int64_t day = 86'400;
  // There is no upper limit: a stamp two days ahead gives 30 + 2 = 32. A date without a time is no
  // valid stamp and gives no value instead of an error. In the last case 20 days and one
  // nanosecond remain, which rounds up to 21, so fractions of a second must not be dropped.
  const std::vector<Case> cases = {
      {"not trashed", std::nullopt, std::nullopt},
      {"just now", stamp(0), 30},
      {"29 days 23 hours", stamp(30 * day - 3600), 1},
      {"one second short of 30 days", stamp(30 * day - 1), 1},
      {"exactly 30 days", stamp(30 * day), 0},
      {"45 days", stamp(45 * day), 0},
      {"two days ahead", stamp(-2 * day), 32},
      {"not a time stamp", "2025-06-01", std::nullopt},
      // The clock stands at 2025-06-15T15:06:40Z.
      {"ten days earlier, written with an offset of plus two hours", "2025-06-05T17:06:40+02:00", 20},
      {"ten days earlier less a nanosecond", "2025-06-05T15:06:40.000000001Z", 21},
  };
  cv::CahierVt record = notebook(admin_);
  const std::string id = seed_notebook(record);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the copy in memory changes. The days therefore have to come from the record handed to
    // view, not from the row seeded above.
    record.trashed_at = c.trashed_at;
    EXPECT_EQ(view_of(id, record, admin_, 2).days_left, c.days_left);
  }
}

// The first flag follows the creator alone and the next three need a standing of at least 1. The
// last needs that standing too, plus being the creator or having standing 2, and it falls away
// once the notebook is closed or archived.
TEST_F(NotebookView, PermissionsFollowStandingCreatorAndState) {
  struct Case {
    std::string what, actor;
    std::uint8_t standing;
    std::string state;
    cahier_vt::Permissions expected;
  };
  const std::string other = "someone-else";
  const std::vector<Case> cases = {
      {"agent who created it", admin_, 0, "execution", {true, false, false, false, false}},
      {"manager who created it", admin_, 1, "execution", {true, true, true, true, true}},
      {"manager, not the creator", other, 1, "preparation", {false, true, true, true, false}},
      {"administrator, not the creator", other, 2, "preparation", {false, true, true, true, true}},
      {"administrator, closed", other, 2, "closed", {false, true, true, true, false}},
      {"creator manager, archived", admin_, 1, "archived", {true, true, true, true, false}},
  };
  cv::CahierVt record = notebook(admin_);
  const std::string id = seed_notebook(record);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The state is changed in memory only, so one seeded notebook serves all the cases.
    record.state = c.state;
    EXPECT_EQ(view_of(id, record, c.actor, c.standing).permissions, c.expected);
  }
}

TEST_F(NotebookView, WithoutActsReservesByNumberNoCollaborationAndNoJournal) {
  const cv::CahierVt record = notebook(admin_);
  const std::string id = seed_notebook(record);
  const NotebookAnswer answer = view_of(id, record, admin_, 2);
  EXPECT_FALSE(answer.collaboration);
  EXPECT_TRUE(answer.collaboration_events.empty());
  // The record stores its reserves as 5 then 3. The answer must sort them by number even when
  // there is no act to project.
  ASSERT_EQ(answer.cahier.reserves.size(), 2u);
  EXPECT_EQ(answer.cahier.reserves[0].number, 3u);
  EXPECT_EQ(answer.cahier.reserves[1].number, 5u);
  EXPECT_EQ(answer.sync, std::nullopt);
  EXPECT_EQ(answer.revision, 7);
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.issues, record.completeness_issues());
  // Reserves of one number keep their stored order, as the projection's.
  cv::CahierVt doubled = record;
  // The stored order becomes 5, 3, 3, 5, where the two added ones carry another observation. A
  // stable sort gives 3, added 3, 5, added 5; without the changed text, a swap of equal numbers
  // would go unnoticed.
  doubled.header.number = "D1";
  doubled.reserves.push_back(record.reserves[1]);
  doubled.reserves.push_back(record.reserves[0]);
  doubled.reserves[2].observations = "Seconde de ce numéro";
  doubled.reserves[3].observations = "Seconde de ce numéro";
  // The expected list comes from the projection with no acts, which ties the view to the same
  // order for equal numbers.
  EXPECT_EQ(view_of(seed_notebook(doubled), doubled, admin_, 2).cahier.reserves, cc::reserves(doubled, {}));

  // The answer's members in name order, absent values as null.
  const nlohmann::json written = nlohmann::json::parse(common::to_text(answer));
  // nlohmann::json keeps the members of an object sorted by key, so this list proves which members
  // exist but not the order in which they were written.
  std::vector<std::string> names;
  for (const auto& member : written.items()) names.push_back(member.key());
  EXPECT_EQ(names, (std::vector<std::string>{"cahier", "collaboration", "collaborationEvents", "daysLeft", "id",
                                              "issues", "permissions", "revision", "sync"}));
  EXPECT_TRUE(written["daysLeft"].is_null());
  EXPECT_TRUE(written["sync"].is_null());
  EXPECT_EQ(written["permissions"],
            (nlohmann::json{{"creator", true}, {"edition", true}, {"export", true}, {"manager", true}, {"trash", true}}));
  // The order has to be checked on the raw text, because parsing sorts the members. The closing
  // quote in the search keeps "collaboration" from matching "collaborationEvents".
  const std::string text = common::to_text(answer);
  EXPECT_LT(text.find("\"cahier\""), text.find("\"collaboration\""));
  EXPECT_LT(text.find("\"revision\""), text.find("\"sync\""));
}

// The two later pending operations must be passed over: one has another kind for the same id, the
// other has the same kind for another id. What remains is accepted, then conflict, and the later
// one wins.
TEST_F(NotebookView, SyncIsTheNewestNotebookOperation) {
  const cv::CahierVt record = notebook(admin_);
  const std::string id = seed_notebook(record);
  seed_operation("cahier_vt", id, "accepted");
  seed_operation("cahier_vt", id, "conflict");
  seed_operation("cahier_vt_photo", id, "pending");
  seed_operation("cahier_vt", "another", "pending");
  EXPECT_EQ(view_of(id, record, admin_, 2).sync, "conflict");
}

// An act counts unless the latest operation of kind cahier_vt_act for its id is superseded,
// rejected or quarantined. An act with no operation at all counts as well.
TEST_F(NotebookView, ActsThatCountLeaveOutRefusedOnesAndGoByIdBytes) {
  const cv::CahierVt record = notebook(admin_);
  const std::string id = seed_notebook(record);
  EXPECT_TRUE(counted(id).empty());
  // Stamps in the opposite order of the ids: the ids order the list.
  cc::Received c = reserve_act(act_c, id, record.reserves[0], admin_);
  c.event.at = "2025-06-01T00:00:00+00:00";
  seed_act(id, c);
  seed_act(id, reserve_act(act_a, id, record.reserves[0], admin_));
  seed_act(id, reserve_act(act_b, id, record.reserves[1], admin_));
  EXPECT_EQ(counted(id), (std::vector<std::string>{act_a, act_b, act_c}));

  // One act per journal status of its operation: the refused ones leave.
  std::vector<std::string> kept = {act_a, act_b, act_c};
  // A conflict or a block does not remove an act; only the three statuses marked false do.
  const std::vector<std::pair<std::string, bool>> statuses = {
      {"pending", true},      {"blocked", true},   {"conflict", true},    {"accepted", true},
      {"superseded", false},  {"rejected", false}, {"quarantined", false},
  };
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    // The index supplies the last digit of the id, so this works for at most ten statuses. The
    // prefix 0ddddddd sorts after act_c, which lets kept grow by appending and still be in id
    // order.
    const std::string act = "0ddddddd-0000-4000-8000-00000000001" + std::to_string(i);
    seed_act(id, reserve_act(act, id, record.reserves[0], admin_));
    // Each act first gets a pending operation, then the status under test. If the older one
    // decided, the three refused acts would stay in the list.
    seed_operation("cahier_vt_act", act, "pending");
    seed_operation("cahier_vt_act", act, statuses[i].first);
    if (statuses[i].second) kept.push_back(act);
  }
  seed_operation("cahier_vt", act_a, "rejected");  // an operation of another kind
  EXPECT_EQ(counted(id), kept);
}

// The acts come in the order SQLite gives their row ids, whatever the id
// column holds: a byte above 0x7f, a prefix of another id, upper case, a
// blob (after every text) and a null (before).
TEST_F(NotebookView, ActsGoInTheOrderSqlGivesTheirRowIds) {
  const cv::CahierVt record = notebook(admin_);
  const std::string id = seed_notebook(record);
  // These are SQL expressions placed directly in the statement, since a cast or a NULL literal
  // cannot be bound as text. Compared by bytes they sort as NULL, 'A', 'a', 'ab', 'b', 'é', then
  // the blob, which is insert order 3, 5, 6, 4, 0, 1, 2.
  const std::vector<std::string> row_ids = {"'b'", "'é'", "CAST('a' AS BLOB)", "NULL", "'ab'", "'A'", "'a'"};
  for (std::size_t i = 0; i < row_ids.size(); ++i) {
    // The id inside the payload rises with the insert order and differs from the row id. Sorting
    // by the payload's id would give 0 to 6 and fail the comparison.
    const std::string act = "0eeeeeee-0000-4000-8000-00000000000" + std::to_string(i);
    const std::string payload = common::to_text(reserve_act(act, id, record.reserves[0], admin_));
    on_db([&](sqlite::Connection& db) {
      db.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(" + row_ids[i] +
                     ",?1,?2,?3,?4)",
                 project_, id, payload, static_cast<int>(i % 2));
    });
  }
  const auto [sorted, rows] = on_db([&](sqlite::Connection& db) {
    std::vector<std::string> acts;
    std::vector<std::int64_t> rowids;
    // SQLite's own ORDER BY provides the expected order, so the test does not restate the rules
    // for comparing values of different types.
    sqlite::Statement by_id = db.prepare("SELECT payload,rowid FROM cahier_vt_acts WHERE cahier_id=?1 ORDER BY id");
    by_id.bind(1, id);
    while (by_id.step()) {
      acts.push_back(common::from_text<cc::Received>(by_id.column_view(0)).event.id.to_string());
      rowids.push_back(by_id.column_int(1));
    }
    return std::pair(acts, rowids);
  });
  EXPECT_EQ(counted(id), sorted);
  // The acts and their rows are two parallel lists: entry i of one must describe the same stored
  // act as entry i of the other.
  const auto read = on_db([&](sqlite::Connection& db) { return cahier_vt::counted_acts(db, id); });
  ASSERT_EQ(read.rows.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(read.acts[i].event.id.to_string(), sorted[i]);
    EXPECT_EQ(read.rows[i].rowid, rows[i]);
    EXPECT_EQ(read.rows[i].unsent, !read.rows[i].received);
    // The insert wrote received as i % 2. Row 4, for example, comes from i = 3 and is received,
    // while row 1 comes from i = 0 and is unsent.
    EXPECT_EQ(read.rows[i].received, rows[i] % 2 == 0);  // the i-th insert is row i + 1
  }
}

TEST_F(NotebookView, AnswerCarriesTheCurrentReservesAndTheCountedActs) {
  cv::CahierVt record = notebook(admin_);
  const std::string id = seed_notebook(record);
  // This is the reserve numbered 5. It comes first in the record but second in the answer, hence
  // index 1 in the checks below.
  cv::Reserve changed = record.reserves[0];
  changed.observations = "Resserré";
  seed_act(id, reserve_act(act_a, id, changed, admin_));
  NotebookAnswer answer = view_of(id, record, admin_, 2);
  EXPECT_TRUE(answer.collaboration);
  EXPECT_EQ(answer.collaboration_events, std::vector<std::string>{act_a});
  ASSERT_EQ(answer.cahier.reserves.size(), 2u);
  EXPECT_EQ(answer.cahier.reserves[1], changed);

  // Its only act rejected by the server: no shared pointing any more.
  seed_operation("cahier_vt_act", act_a, "rejected");
  // The record never changed, so once the act stops counting the reserve returns to its stored
  // text.
  answer = view_of(id, record, admin_, 2);
  EXPECT_FALSE(answer.collaboration);
  EXPECT_EQ(answer.cahier.reserves[1], record.reserves[0]);
}

// One unreadable act makes the whole view fail instead of being skipped, and the failed read must
// not write anything.
TEST_F(NotebookView, UnreadableActStopsEveryReadAndStays) {
  const cv::CahierVt record = notebook(admin_);
  const std::string id = seed_notebook(record);
  seed_act(id, reserve_act(act_a, id, record.reserves[0], admin_));
  // The payload remains valid JSON and only gains an unknown member, so it is the strict reading
  // of members that refuses it.
  execute("UPDATE cahier_vt_acts SET payload=json_set(payload,'$.extra',1)");
  const std::string before = dump();
  const auto error = error_of([&] { view_of(id, record, admin_, 2); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->diagnostic(), "Validation(Journal VT illisible : vos données sont conservées.)");
  EXPECT_EQ(dump(), before);
}

TEST_F(NotebookView, LoadRefusesMissingRefusedAndDamagedNotebooks) {
  const cv::CahierVt record = notebook(admin_);
  // The second argument is the stored revision, which load must return with the project and the
  // notebook.
  const std::string id = seed_notebook(record, 4);
  const auto load = [&](const std::string& which) {
    return on_db([&](sqlite::Connection& db) { return cahier_vt::load(db, which, now()); });
  };
  const auto stored = load(id);
  EXPECT_EQ(stored.project, project_);
  EXPECT_EQ(stored.revision, 4);
  EXPECT_EQ(stored.notebook, record);

  EXPECT_EQ(error_of([&] { load("absent"); })->diagnostic(), "Validation(Cahier VT introuvable.)");

  // The four changes give an unknown member, a missing member, text that is no longer JSON because
  // its first character is gone, and a number in place of fiches. All must end in the same
  // message.
  for (const char* change : {"json_set(payload,'$.unknown',1)", "json_remove(payload,'$.state')",
                             "substr(payload,2)", "json_set(payload,'$.fiches',1)"}) {
    SCOPED_TRACE(change);
    // Each change gets a freshly seeded notebook, so damage does not add up and the first notebook
    // stays readable for the last check.
    const std::string damaged = seed_notebook(record);
    execute("UPDATE cahiers_vt SET payload=" + std::string(change) + " WHERE id='" + damaged + "'");
    EXPECT_EQ(error_of([&] { load(damaged); })->diagnostic(), "Validation(Cahier VT local illisible.)");
  }

  // The same id loaded correctly above. Only the tombstone of its project has been added, so the
  // refusal comes from the project and not from the payload.
  execute("INSERT INTO project_tombstones(project_id) VALUES('" + project_ + "')");
  EXPECT_EQ(error_of([&] { load(id); })->diagnostic(),
            "Forbidden(Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.)");
}

TEST(NotebookRefusals, EveryCodeItsKindAndMessage) {
  using cahier_vt::refusal;
  // Codes without a text of their own share this message, including several that look specific,
  // such as cahier_trash_only.
  const std::string generic =
      "Validation(Cahier VT incomplet ou invalide : vérifiez les dates (AAAA-MM-JJ), les liens vers les fiches "
      "génériques et les réserves citées.)";
  // The prefix of each expected text is the kind of error, so a right message under the wrong kind
  // fails too. Codes are compared exactly: upper case, a trailing space or an empty code lead to
  // the generic message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cahier_closed",
       "Validation(Le cahier est clôturé : seul le suivi de levée des réserves peut encore évoluer. Créez une "
       "nouvelle édition pour le modifier.)"},
      {"cahier_trashed", "Validation(Ce cahier est dans la corbeille. Restaurez-le avant de le modifier.)"},
      {"cahier_incomplete",
       "Validation(Clôture impossible : des opérations, des visas ou la signature du responsable des VT manquent.)"},
      {"cahier_trash_expired", "Validation(Le délai de restauration de 30 jours est dépassé.)"},
      {"cahier_invalid_transition", "Validation(Changement d’état non autorisé.)"},
      {"cahier_signed_by_other",
       "Forbidden(Ce pointage est signé par un autre agent : seul son signataire peut le modifier. Une réserve levée "
       "le fait passer en C sous la signature de l’agent qui lève.)"},
      {"cahier_creator_required",
       "Forbidden(Seul le créateur du cahier (responsable VT) peut le supprimer, le restaurer ou changer le "
       "responsable des VT.)"},
      {"cahier_manager_required",
       "Forbidden(Cette modification est réservée au responsable VT. En tant qu’agent VT, vous ajoutez et remplissez "
       "vos fiches, pointez sous votre signature et gérez les réserves.)"},
      {"cahier_signature_forged", "Forbidden(Un pointage ou une levée ne peut être signé qu’au nom du compte connecté.)"},
      {"cahier_closed_not_deletable",
       "Forbidden(Un cahier clôturé est conservé pendant toute la durée de vie de l’installation (IG93223 § 5). Il "
       "peut être archivé, pas supprimé.)"},
      {"cahier_project_manager_required",
       "Forbidden(Seul le responsable VT du chantier crée un cahier ou son édition suivante.)"},
      {"cahier_invalid", generic},
      {"cahier_trash_only", generic},
      {"cahier_restore_only", generic},
      {"cahier_identity_immutable", generic},
      {"cahier_invalid_creation", generic},
      {"CAHIER_CLOSED", generic},
      {"cahier_closed ", generic},
      {"", generic},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(refusal(code).diagnostic(), expected) << code;
}

// The detailed text needs both the code cahier_invalid and a record that has an issue. In any
// other combination explain gives the same result as refusal.
TEST(NotebookRefusals, ExplainNamesTheProblemOfAnInvalidRecord) {
  using cahier_vt::explain;
  cv::CahierVt record = notebook("author");
  ASSERT_FALSE(record.issue());
  EXPECT_EQ(explain("cahier_invalid", record), cahier_vt::refusal("cahier_invalid"));
  EXPECT_EQ(explain("cahier_closed", record), cahier_vt::refusal("cahier_closed"));
  // The day comes first here, while dates must be written year first, so the record now has an
  // issue to report.
  record.header.edition_date = "01/06/2025";
  const std::optional<std::string> problem = record.issue();
  ASSERT_TRUE(problem);
  EXPECT_EQ(explain("cahier_invalid", record).diagnostic(),
            "Validation(Enregistrement refusé — " + *problem +
                ". Corrigez ce point : vos autres saisies sont conservées.)");
  // The record is still invalid at this point, yet another code keeps its own message.
  EXPECT_EQ(explain("cahier_trashed", record), cahier_vt::refusal("cahier_trashed"));
}

}  // namespace cahier_vt_view_test
