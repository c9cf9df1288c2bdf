// cahier_vt_save through the registry: revisions, stamps, the trash stamp
// kept off the save road, the reserve acts of a notebook in shared
// pointing, its pointing lock and closure, the mission rule, the photos a
// save stops referencing, and the journal order of one revision.
#include "tests/cahier_vt/fixture.hpp"
#include "tests/missions/fixture.hpp"

#include "tests/shell/invoke_fixture.hpp"
#include "testing/peak_memory.hpp"

#include "common/uuid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace cahier_vt_save_test {

using namespace cahier_vt_testing;
using nlohmann::json;

// Act ids are compared as text and in lower case; a later test sends this one in capitals and
// finds no match.
const std::string act_a = "0aaaaaaa-0000-4000-8000-000000000001";
const std::string act_b = "0bbbbbbb-0000-4000-8000-000000000002";
// The text keeps its "Validation: " prefix, as refusal() gives it. The test that reads the raw
// answer cuts it off at the first space.
const std::string stale =
    "Validation: Le cahier a été modifié ailleurs : rechargez-le avant de continuer. Votre saisie n’a pas été "
    "enregistrée.";
const std::string generic =
    "Validation: Cahier VT incomplet ou invalide : vérifiez les dates (AAAA-MM-JJ), les liens vers les fiches "
    "génériques et les réserves citées.";

// Most tests seed a notebook at revision 1, alter a copy, propose it through save and compare the
// row, the acts, the history and the journal. Refusals are checked by dumping the database before
// and after. Once a notebook has acts it counts as shared: its reserve edits then become acts and
// the stored reserves stay as they were.
class NotebookSave : public NotebookDesk {
 protected:
  // A notebook in execution created by the signed-in administrator.
  std::string created(cv::CahierVt& record) {
    // The record is handed back as stored, so a caller can alter it and propose it at revision 1.
    record = notebook(admin_);
    record.state = "execution";
    return seed_notebook(record);
  }
  // A notebook in execution on a bound workstation (whose acts carry the
  // central account), with act A, received, changing reserve r1.
  struct Shared {
    // The record holds the reserves as stored, and r1 is the reserve as act A leaves it. What a
    // client sees is therefore the record with r1 put in place of its first reserve.
    std::string id;
    cv::CahierVt record;
    cv::Reserve r1;
  };
  Shared shared_with_act() {
    bind_with_grant();
    Shared made{"", notebook(projects_testing::account), {}};
    made.record.state = "execution";
    made.id = seed_notebook(made.record);
    made.r1 = made.record.reserves[0];
    made.r1.observations = "Resserré";
    // The act is marked received, so it is settled and does not count among the acts a save wrote.
    seed_act(made.id, reserve_act(act_a, made.id, made.r1, admin_), true);
    return made;
  }
  std::int64_t count(const std::string& table, const std::string& where = "1") {
    return scalar("SELECT count(*) FROM " + table + " WHERE " + where);
  }
  // The acts a save wrote, as the rows hold them, in id order.
  std::vector<cc::Received> written_acts(const std::string& except = act_a) {
    std::vector<cc::Received> acts;
    on_db([&](sqlite::Connection& db) {
      // Acts written here are those not yet received. The id left out serves a second save in the
      // same test, to skip the act of the first.
      sqlite::Statement rows = db.prepare("SELECT payload FROM cahier_vt_acts WHERE received=0 AND id<>?1 ORDER BY id");
      rows.bind(1, except);
      while (rows.step()) acts.push_back(common::from_text<cc::Received>(rows.column_view(0)));
    });
    return acts;
  }
  static const cc::ReserveChange& change_of(const cc::Received& act) {
    // This throws if the act is anything other than a reserve change, which fails the test.
    return std::get<cc::ReserveChange>(act.event.action.content);
  }
};

TEST_F(NotebookSave, RevisionsGoUpByOneAndAStaleSaveWritesNothing) {
  cv::CahierVt record;
  const std::string id = created(record);
  record.header.title = "Poste de Lyon-Part-Dieu";
  const auto saved = save(id, 1, record);
  ASSERT_FALSE(saved.failed) << saved.refusal();
  EXPECT_EQ(saved.value["revision"], 2);
  EXPECT_EQ(stored(id).header.title, "Poste de Lyon-Part-Dieu");
  // The proposal still carried the old time: the save sets its own.
  EXPECT_NE(saved.value["cahier"]["updatedAt"], record.updated_at);
  EXPECT_EQ(count("cahier_vt_events", "cahier_id='" + id + "' AND revision=2"), 1);

  const std::string before = dump();
  EXPECT_EQ(save(id, 1, record).refusal(), stale);
  // The revision must be equal, not merely recent enough: with 2 stored, both 1 and 3 are refused.
  EXPECT_EQ(save(id, 3, record).refusal(), stale);
  EXPECT_EQ(dump(), before);
}

// The revision is checked before the proposed notebook is read: a stale
// save is refused without building it, however large or unreadable it is;
// at the current revision the notebook is read, from its text, at a small
// multiple of its size, and an unreadable one is refused as the decoding
// step words it.
TEST_F(NotebookSave, TheRevisionIsCheckedBeforeTheNotebookIsRead) {
  cv::CahierVt record;
  const std::string id = created(record);
  // Refused right after it is read: the save road may not trash.
  cv::CahierVt large = record;
  large.trashed_at = "2025-06-15T15:06:40+00:00";
  // Copies are added until their count times the size of one reaches 56 MiB, far above the 16 MiB
  // allowed to a stale save.
  for (std::size_t i = 0; large.fiches.size() * common::to_text(record.fiches[0]).size() < (std::size_t{56} << 20); ++i) {
    cv::Fiche copy = record.fiches[0];
    // The letter and 19 padded digits give distinct ids of 20 characters: 7 becomes
    // f0000000000000000007.
    copy.id = fmt::format("f{:019}", i);
    large.fiches.push_back(std::move(copy));
  }
  const std::string large_text = common::to_text(large);
  const std::string unreadable_text = R"({"state":"execution","onTheSide":1})";
  // The arguments are put together as text because a notebook with an unknown field cannot be made
  // from the record type.
  const auto arguments = [&id](std::int64_t revision, const std::string& cahier) {
    return fmt::format(R"({{"id":"{}","expectedRevision":{},"cahier":{},"seenActs":null}})", id, revision, cahier);
  };
  const nlohmann::json stale_answer = {
      {"code", "Validation"},
      {"message", stale.substr(stale.find(' ') + 1)}};
  const nlohmann::json generic_answer = {
      {"code", "Validation"},
      {"message", generic.substr(generic.find(' ') + 1)}};
  const struct {
    // A reference, so the table does not hold another copy of the large text; both strings outlive
    // it.
    std::int64_t revision;
    const std::string& cahier;
    nlohmann::json answer;
    // A stale save gets 16 MiB, less than a third of the large text, so even one copy of the
    // notebook would exceed it. At the current revision, reading may take three times the text.
    std::size_t allowance;  // of peak memory beyond what the test holds
  } cases[] = {
      {2, large_text, stale_answer, std::size_t{16} << 20},
      {0, unreadable_text, stale_answer, std::size_t{16} << 20},
      {1, large_text, generic_answer, 3 * large_text.size()},
      {1, unreadable_text,
       "invalid args `cahier` for command `cahier_vt_save`: unknown field `onTheSide`, expected one of `kind`, "
       "`template`, `state`, `trashedAt`, `creator`, `creatorName`, `responsible`, `createdAt`, `updatedAt`, "
       "`previousEdition`, `header`, `references`, `aideMemoire`, `generics`, `fiches`, `reserves`, `signatures` at "
       "line 1 column 32",
       std::size_t{16} << 20},
  };
  const std::string before = dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("revision {}, a notebook of {} bytes", c.revision, c.cahier.size()));
    // The payload is built before the measure starts, so its own size is part of what is held.
    shell::JsonText payload(arguments(c.revision, c.cahier));
    // The peak is reset for each case, or the large notebook would count against the cases after
    // it.
    ASSERT_TRUE(peak::reset());
    const std::size_t held = peak::resident();
    const auto outcome = shell::testing::call(registry_, "cahier_vt_save", std::move(payload));
    // The kernel raises its peak lazily: the resident memory of now may be higher.
    const std::size_t top = std::max(peak::memory(), peak::resident());
    // The peak may come out below what was held; the test avoids an unsigned subtraction that
    // would wrap to a huge number.
    const std::size_t grown = top > held ? top - held : 0;
    ASSERT_TRUE(outcome.has_value());
    // Refusals are objects with a code and a message, while the decoding error is a plain JSON
    // string; parsing lets one comparison serve both.
    EXPECT_EQ(nlohmann::json::parse(outcome->answer.json), c.answer);
    EXPECT_LT(grown, c.allowance) << "peak " << (grown >> 20) << " MiB";
  }
  EXPECT_EQ(dump(), before);
  // A notebook refused while the store was held left the store usable.
  EXPECT_FALSE(save(id, 1, record).failed);
}

TEST_F(NotebookSave, AnUnchangedNotebookGetsItsRevisionButNoJournalOperation) {
  bind_with_grant();
  cv::CahierVt record;
  const std::string id = created(record);
  // The same record is proposed again. The history gains revision 2 beside the seeded one, and
  // nothing is queued for the service.
  ASSERT_FALSE(save(id, 1, record).failed);
  EXPECT_EQ(count("cahier_vt_events", "cahier_id='" + id + "'"), 2);
  EXPECT_EQ(count("sync_outbox"), 0);
  // The change is proposed at revision 2, because the unchanged save counted as a revision.
  record.header.title = "Autre titre";
  ASSERT_FALSE(save(id, 2, record).failed);
  EXPECT_EQ(count("sync_outbox", "kind='cahier_vt' AND entity_id='" + id + "'"), 1);
}

TEST_F(NotebookSave, NewFichesOfAnAgentAreStampedWithTheActor) {
  bind_with_grant("agent");
  cv::CahierVt record;
  record = notebook(admin_);
  record.state = "execution";
  const std::string id = seed_notebook(record);  // its fiche has an empty createdBy
  sign_in(technician_);
  cv::Fiche added = record.fiches[0];
  // The copy keeps the empty author of the original; its new id is what makes it a new fiche. On a
  // bound workstation the stamp is the central account, not the local user.
  added.id = "f2f2f2f2f2f2f2f2f2f2";
  added.identification = "Carré C2";
  record.fiches.push_back(added);
  const auto saved = save(id, 1, record);
  ASSERT_FALSE(saved.failed) << saved.refusal();
  const cv::CahierVt kept = stored(id);
  EXPECT_EQ(kept.fiches[0].created_by, "");
  EXPECT_EQ(kept.fiches[1].created_by, projects_testing::account);
}

TEST_F(NotebookSave, TheSaveRoadNeitherTrashesNorRestores) {
  cv::CahierVt record;
  const std::string id = created(record);
  const std::string before = dump();
  // One stamp is later and one much earlier, so the refusal does not depend on the date.
  for (const char* stamp : {"2025-06-15T15:06:40+00:00", "2020-01-01T00:00:00+00:00"}) {
    cv::CahierVt trashed = record;
    trashed.trashed_at = stamp;
    EXPECT_EQ(save(id, 1, trashed).refusal(), generic) << stamp;
  }
  EXPECT_EQ(dump(), before);

  // A notebook in the trash keeps its stamp: a save may not take it away.
  execute("UPDATE cahiers_vt SET payload=json_set(payload,'$.trashedAt','2025-06-10T00:00:00+00:00')");
  // The dump is taken again because the stamp has just been written straight into the row. That
  // write left the revision at 1, so the refusal below is not a stale one.
  const std::string trashed_before = dump();
  EXPECT_EQ(save(id, 1, record).refusal(), generic);
  EXPECT_EQ(dump(), trashed_before);
}

TEST_F(NotebookSave, RefusalsLeaveTheDatabaseAsItWas) {
  cv::CahierVt record;
  const std::string id = created(record);
  cv::CahierVt bad = record;
  // The form is right but the day does not exist, so a check of the pattern alone would let it
  // through.
  bad.header.edition_date = "2025-02-30";
  const std::string before = dump();
  EXPECT_EQ(save("absent", 1, record).refusal(), "Validation: Cahier VT introuvable.");
  EXPECT_TRUE(save(id, 1, bad).refusal().starts_with("Validation: Enregistrement refusé — "));
  sign_in(reader_);
  EXPECT_EQ(save(id, 1, record).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  sign_in(admin_);
  execute("UPDATE projects SET status='archived'");
  EXPECT_EQ(save(id, 1, record).refusal(), "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  // The project is made active again before the dumps are compared, since its status is part of
  // them.
  execute("UPDATE projects SET status='active'");
  EXPECT_EQ(dump(), before);
}

TEST_F(NotebookSave, ReserveEditsOfASharedNotebookBecomeActs) {
  const auto [id, record, r1] = shared_with_act();

  // The client read the notebook with act A and edits r2.
  cv::CahierVt proposed = record;
  // This is the client's view: r1 as act A left it, and r2 as stored. Only r2 is then edited, so
  // r1 must not produce an act.
  proposed.reserves = {r1, record.reserves[1]};
  proposed.reserves[1].observations = "Plaque posée";
  const auto saved = save(id, 1, proposed);
  ASSERT_FALSE(saved.failed) << saved.refusal();
  std::vector<cc::Received> acts = written_acts();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(change_of(acts[0]).reserve, proposed.reserves[1]);
  // No earlier act touched r2, so the new one follows nothing; the deletion of r1 further down
  // names act A as its parent.
  EXPECT_TRUE(change_of(acts[0]).parents.empty());
  EXPECT_FALSE(change_of(acts[0]).deleted);
  // On a bound workstation the author of an act is the central account, although the local
  // administrator is signed in.
  EXPECT_EQ(acts[0].event.actor, projects_testing::account);
  EXPECT_EQ(acts[0].event.actor_name, "Anne Martin");
  EXPECT_EQ(acts[0].event.cahier_id.to_string(), id);
  EXPECT_FALSE(acts[0].late);
  // The row keeps the stored reserves; the answer shows the current ones.
  EXPECT_EQ(stored(id).reserves, record.reserves);
  // The edited r2 comes first in the answer, although it was proposed second.
  EXPECT_EQ(saved.value["cahier"]["reserves"][0]["observations"], "Plaque posée");
  // Act A and the one just written.
  EXPECT_EQ(saved.value["collaborationEvents"].size(), 2u);

  // Removing r1 builds a deletion carrying r1 as act A left it, after A.
  proposed = record;
  proposed.reserves = {record.reserves[1]};
  // r2 is proposed as the first save left it, so that the missing r1 is the only difference.
  proposed.reserves[0].observations = "Plaque posée";
  ASSERT_FALSE(save(id, 2, proposed).failed);
  acts = written_acts(acts[0].event.id.to_string());
  ASSERT_EQ(acts.size(), 1u);
  // The deletion carries r1 with its "Resserré" text, not the older one in the row.
  EXPECT_EQ(change_of(acts[0]).reserve, r1);
  EXPECT_TRUE(change_of(acts[0]).deleted);
  EXPECT_EQ(change_of(acts[0]).parents, std::vector<common::Uuid>{*common::Uuid::parse(act_a)});
}

TEST_F(NotebookSave, SeenActsDecideWhatTheClientChanged) {
  const auto [id, record, r1] = shared_with_act();
  // After the client read: another agent changed r2.
  cv::Reserve r2 = record.reserves[1];
  r2.observations = "Vu par un autre";
  // Act B is received but never listed as seen, so the client is not taken to have undone it.
  seed_act(id, reserve_act(act_b, id, r2, std::string(missions_testing::other_agent)), true);
  cv::CahierVt proposed = record;
  proposed.reserves = {r1, record.reserves[1]};  // as the client read them

  struct Case {
    std::string what;
    json seen;
    std::size_t acts;
  };
  // The proposal is compared with the stored reserves plus the acts seen. With act A seen, r1 and
  // r2 both match and nothing is written. With none seen, r1 differs from its stored form and r2
  // does not, which makes one act. An id in capitals counts as not seen and gives the same result.
  const std::vector<Case> cases = {
      {"only act A seen: r2 untouched by the client", json::array({act_a}), 0},
      {"nothing seen: both differ from the stored reserves", json::array(), 1},
      {"an upper-case id matches no act", json::array({"0AAAAAAA-0000-4000-8000-000000000001"}), 1},
  };
  std::int64_t revision = 1;
  std::size_t total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto saved = save(id, revision, proposed, c.seen);
    ASSERT_FALSE(saved.failed) << saved.refusal();
    ++revision;
    // Acts pile up from case to case while the revision rises each time, so the expected totals
    // are 0, 1 and 2.
    total += c.acts;
    EXPECT_EQ(count("cahier_vt_acts", "received=0"), static_cast<std::int64_t>(total));
  }
  // With nothing seen, r1 as the client has it differs from the stored r1.
  const auto acts = written_acts();
  ASSERT_FALSE(acts.empty());
  EXPECT_EQ(change_of(acts[0]).reserve, r1);
}

TEST_F(NotebookSave, ASharedNotebookKeepsItsPointingsAndClosesOnlyWhenSettled) {
  cv::CahierVt record = notebook(admin_);
  record.state = "execution";
  record.header.responsible = {"Anne Martin", "Responsable VT", "2025-06-10", "AM"};
  // Each operation gets a value and the responsible a dated visa, so that closing is held back by
  // the unsent act and not by an incomplete notebook.
  for (const auto& operation : record.fiches[0].sections[0].operations)
    record.fiches[0].records[operation.id] = cv::Record{"NA", "", "", "", "", "", "", "", std::nullopt};
  const std::string id = seed_notebook(record);
  seed_act(id, reserve_act(act_a, id, record.reserves[0], admin_));

  cv::CahierVt pointed = record;
  // The notebook has an act, so it is shared, and changing a single recorded value through a save
  // is refused.
  pointed.fiches[0].records.begin()->second.value = "C";
  const std::string before = dump();
  EXPECT_EQ(save(id, 1, pointed).refusal(),
            "Validation: Ce cahier utilise les pointages partagés. Saisissez dans Mon travail.");

  cv::CahierVt closing = record;
  closing.state = "closed";
  const std::string unsettled =
      "Validation: Clôture impossible : synchronisez les saisies, recevez tous les lots et résolvez les points à "
      "vérifier.";
  EXPECT_EQ(save(id, 1, closing).refusal(), unsettled);  // act A is still unsent
  EXPECT_EQ(dump(), before);

  bind_with_grant();
  // Binding makes the central account the actor, so the creator is changed in the row and in the
  // proposals alike; a difference between them would be one more change.
  execute("UPDATE cahiers_vt SET payload=json_set(payload,'$.creator','" + std::string(projects_testing::account) +
          "')");
  // With its act received, the same closing that was refused can go through.
  execute("UPDATE cahier_vt_acts SET received=1");
  record.creator = projects_testing::account;
  closing.creator = projects_testing::account;
  const auto closed = save(id, 1, closing);
  ASSERT_FALSE(closed.failed) << closed.refusal();
  const cv::CahierVt kept = stored(id);
  EXPECT_EQ(kept.state, "closed");
  // The row holds the projection, the journal the notebook as proposed.
  EXPECT_EQ(count("cahier_vt_events", "cahier_id='" + id + "' AND revision=2 AND payload=(SELECT payload FROM "
                                       "cahiers_vt)"),
            1);
  EXPECT_EQ(count("sync_outbox", "kind='cahier_vt' AND json_extract(request_json,'$.payload.data.state')='closed'"), 1);
}

TEST_F(NotebookSave, MissionTargetsStayAsTheAgentHasThem) {
  cv::CahierVt record;
  const std::string id = created(record);
  const std::string mission = common::Uuid::v4().to_string();
  // The mission targets the notebook's one fiche named in it, by fiche id and notebook id.
  on_db([&](sqlite::Connection& db) {
    db.execute("INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,?3,NULL,?4)", mission,
               project_, common::to_text(missions_testing::assigned({missions_testing::target(record.fiches[0].id,
                                                                                              std::nullopt, id)})),
               "2025-06-01T00:00:00+00:00");
  });
  const std::string before = dump();
  cv::CahierVt changed = record;
  changed.fiches[0].identification = "Carré C9";
  EXPECT_EQ(save(id, 1, changed).refusal(),
            "Forbidden: Cette fiche est confiée à un agent : retirez-la-lui pour la remplir vous-même.");
  cv::CahierVt closing = record;
  closing.state = "closed";
  EXPECT_EQ(save(id, 1, closing).refusal(),
            "Forbidden: Une mission est en cours sur ce cahier : validez-la ou annulez-la avant de le clôturer ou de le "
            "supprimer.");
  EXPECT_EQ(dump(), before);
  changed = record;
  // The mission protects its fiche and the state of the notebook, not the rest: the title can
  // still be changed.
  changed.header.title = "Titre libre";
  EXPECT_FALSE(save(id, 1, changed).failed);
}

TEST_F(NotebookSave, PhotosNoLongerReferencedArePurgedUnlessAnotherNotebookHoldsThem) {
  cv::CahierVt record;
  record = notebook(admin_);
  record.state = "execution";
  record.reserves[0].photos = {{"photo-own", "a.jpg"}};
  // Three photos are cited in all: one stored for this notebook, one whose row belongs to another
  // notebook, and one with no row.
  record.reserves[1].photos = {{"photo-shared", "b.jpg"}, {"photo-absent", "c.jpg"}};
  const std::string id = seed_notebook(record);
  cv::CahierVt edition = notebook(admin_);
  edition.header.indice = "c";
  const std::string other = seed_notebook(edition);
  for (const auto& [photo, cahier] : {std::pair{"photo-own", id}, std::pair{"photo-shared", other}}) {
    on_db([&](sqlite::Connection& db) {
      db.execute("INSERT INTO cahier_vt_photos VALUES(?1,?2,?3,'r1','a.jpg','image/jpeg',?4,x'FFD8FF',?5)", photo,
                 project_, cahier, std::string(64, 'a'), "2025-06-01T00:00:00+00:00");
    });
  }
  cv::CahierVt proposed = record;
  // The reserves stay and only their photos are removed, so the purge comes from the lost
  // references.
  for (auto& reserve : proposed.reserves) reserve.photos.clear();
  const auto saved = save(id, 1, proposed);
  ASSERT_FALSE(saved.failed) << saved.refusal();
  EXPECT_EQ(count("cahier_vt_photos", "id='photo-own'"), 0);
  EXPECT_EQ(count("cahier_vt_photos", "id='photo-shared'"), 1);
  // The photo without a row is listed as purged too: the list follows the references dropped, not
  // the rows erased.
  EXPECT_EQ(count("cahier_vt_photo_purges", "id IN('photo-own','photo-absent')"), 2);
  EXPECT_EQ(count("cahier_vt_photo_purges", "id='photo-shared'"), 0);
}

TEST_F(NotebookSave, ActsGoToTheJournalBeforeTheNotebookEachAfterTheLast) {
  bind_with_grant();
  cv::CahierVt record;
  record = notebook(projects_testing::account);
  record.state = "execution";
  const std::string id = seed_notebook(record);
  // A received act makes the notebook shared without leaving any unsent act of its own.
  seed_act(id, reserve_act(act_a, id, record.reserves[0], admin_), true);
  cv::CahierVt proposed = record;
  proposed.header.title = "Nouveau titre";
  // Two edited reserves make two acts, and the new title makes one notebook operation: three
  // journal rows.
  proposed.reserves[0].observations = "un";
  proposed.reserves[1].observations = "deux";
  ASSERT_FALSE(save(id, 1, proposed).failed);
  std::vector<std::tuple<std::string, std::string, std::string>> journal;  // kind, operation, dependency
  on_db([&](sqlite::Connection& db) {
    // A missing dependency is read as an empty text, and the sequence gives the order of sending.
    sqlite::Statement rows = db.prepare(
        "SELECT kind,operation_id,coalesce(json_extract(request_json,'$.dependency'),'') FROM sync_outbox ORDER BY "
        "sequence");
    while (rows.step()) journal.emplace_back(rows.column_text(0), rows.column_text(1), rows.column_text(2));
  });
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(std::get<0>(journal[0]), "cahier_vt_act");
  EXPECT_EQ(std::get<0>(journal[1]), "cahier_vt_act");
  EXPECT_EQ(std::get<0>(journal[2]), "cahier_vt");
  EXPECT_EQ(std::get<2>(journal[0]), "");
  // The second act names the first as its dependency, so the service cannot take them in the wrong
  // order.
  EXPECT_EQ(std::get<2>(journal[1]), std::get<1>(journal[0]));
  EXPECT_EQ(count("cahier_vt_acts", "received=0"), 2);
}

}  // namespace cahier_vt_save_test

namespace cahier_vt_save_test {

// A write that fails midway leaves nothing of the revision: the row, the
// photo its save dropped and the creation with its audit event.
TEST_F(NotebookSave, AFailedWriteKeepsEverythingAsItWas) {
  cv::CahierVt record = notebook(admin_);
  record.state = "execution";
  record.reserves[0].photos = {{"photo-own", "a.jpg"}};
  const std::string id = seed_notebook(record);
  on_db([&](sqlite::Connection& db) {
    // The photo has a real row, so a purge kept in spite of the failure would show in the dump.
    db.execute("INSERT INTO cahier_vt_photos VALUES('photo-own',?1,?2,'r1','a.jpg','image/jpeg',?3,x'FFD8FF','t')",
               project_, id, std::string(64, 'a'));
  });
  const std::string before = dump();
  // The trigger breaks the history insert, one write among several in the save, so the others must
  // be undone with it.
  execute("CREATE TRIGGER refuse_history BEFORE INSERT ON cahier_vt_events BEGIN SELECT RAISE(ABORT,'no'); END");
  cv::CahierVt proposed = record;
  proposed.reserves[0].photos.clear();
  EXPECT_EQ(save(id, 1, proposed).refusal(), "Storage: Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(dump(), before);
  // The trigger has to go before the creation below, so that only the audit insert can fail there.
  execute("DROP TRIGGER refuse_history");

  // The audit event of a creation fails: the notebook is not stored either.
  execute("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT,'no'); END");
  cv::CahierVt other = notebook("");
  other.header.number = "B7";
  EXPECT_EQ(create(other, project_).refusal(), "Storage: Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(dump(), before);
  execute("DROP TRIGGER refuse_audit");
  // The same creation succeeds once the trigger is dropped, which shows that the trigger was the
  // only obstacle and that the failure left nothing in its way.
  EXPECT_FALSE(create(other, project_).failed);
}

}  // namespace cahier_vt_save_test
