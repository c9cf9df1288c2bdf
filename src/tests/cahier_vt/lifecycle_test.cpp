// Trash, restore, history and next edition through the registry: the typed
// number, the 30 days measured to the second, the history rows of each
// revision, and what a next edition keeps and empties.
#include "tests/cahier_vt/fixture.hpp"

#include "database/stamps.hpp"

#include <chrono>

namespace cahier_vt_lifecycle_test {

using namespace cahier_vt_testing;
using nlohmann::json;

// Refusals are compared whole, prefix and typographic apostrophes included, so a change of wording
// in the registry must be copied here character for character.
const std::string wrong_number =
    "Validation: Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.";
// The same text answers a second trashing and a next edition asked of a trashed notebook.
const std::string in_trash = "Validation: Ce cahier est dans la corbeille. Restaurez-le avant de le modifier.";

class NotebookLifecycle : public NotebookDesk {
 protected:
  // `expected` is the revision the caller believes current: 1 for a freshly seeded notebook, then
  // one more after each write. `confirmation` is passed on exactly as typed, so any trimming is
  // done behind the command.
  projects_testing::Reply trash(const std::string& id, std::int64_t expected, const std::string& confirmation) {
    return invoke("cahier_vt_trash", {{"id", id}, {"expectedRevision", expected}, {"confirmation", confirmation}});
  }
  projects_testing::Reply restore(const std::string& id, std::int64_t expected) {
    return invoke("cahier_vt_restore", {{"id", id}, {"expectedRevision", expected}});
  }
  // Counts back from the fixture's now(), not from the machine's clock, so that ages near the
  // limit are exact to the second.
  std::string stamp_before(std::int64_t seconds) {
    return database::rfc3339_utc(std::chrono::system_clock::time_point(std::chrono::seconds(now() - seconds)));
  }
  // The action is pasted into the SQL text, so pass plain literals without a quote.
  std::int64_t audits(const std::string& action) {
    return scalar("SELECT count(*) FROM audit_events WHERE action='" + action + "'");
  }
};

// The number to type is the header's number, a hyphen and its index, here "A12-b". Spaces around
// the whole are forgiven, while case and inner spaces are not.
TEST_F(NotebookLifecycle, TrashNeedsTheFullNumberAsTyped) {
  const std::string id = seed_notebook(notebook(admin_));
  // Each entry misses in its own way: wrong case, no index, spaces around the hyphen, nothing at
  // all.
  for (const char* typed : {"A12-B", "A12", "A12 - b", ""}) {
    SCOPED_TRACE(typed);
    const std::string before = dump();
    EXPECT_EQ(trash(id, 1, typed).refusal(), wrong_number);
    // Equal dumps before and after show that the refusal wrote nothing the dump covers, so
    // revision 1 still holds for the next attempt.
    EXPECT_EQ(dump(), before);
  }
  const auto trashed = trash(id, 1, "  A12-b\t");
  ASSERT_FALSE(trashed.failed) << trashed.refusal();
  EXPECT_EQ(trashed.value["revision"], 2);
  EXPECT_TRUE(stored(id).trashed_at.has_value());
  EXPECT_EQ(audits("cahier_vt.trashed"), 1);
  // Revision 2 is current and the number is right, which leaves the trashed state as the reason
  // for this refusal.
  EXPECT_EQ(trash(id, 2, "A12-b").refusal(), in_trash);

  cv::CahierVt bare = notebook(admin_);
  bare.header.number = "B7";
  // A blank index counts as none: the number to type is then "B7", without a trailing hyphen.
  bare.header.indice = " ";
  const std::string other = seed_notebook(bare);
  EXPECT_FALSE(trash(other, 1, "B7").failed);
}

TEST_F(NotebookLifecycle, OnlyOpenNotebooksOfTheirCreatorGoToTheTrash) {
  // The administrator created this notebook and types its right number, so the closed state alone
  // brings the refusal.
  cv::CahierVt closed = notebook(admin_);
  closed.state = "closed";
  EXPECT_EQ(trash(seed_notebook(closed), 1, "A12-b").refusal(),
            "Forbidden: Un cahier clôturé est conservé pendant toute la durée de vie de l’installation (IG93223 § "
            "5). Il peut être archivé, pas supprimé.");

  // A VT manager may trash only what he created.
  bind_with_grant("responsable");
  sign_in(technician_);
  // The grant makes the technician a VT manager here, and revision and number are right. What
  // refuses him is the creator, who is somebody else.
  const std::string others = seed_notebook(notebook("another-manager"));
  EXPECT_EQ(trash(others, 1, "A12-b").refusal(),
            "Forbidden: Seul le créateur du cahier (responsable VT) peut le supprimer, le restaurer ou changer le "
            "responsable des VT.");
}

// Thirty days are 30 × 86,400 = 2,592,000 seconds. An age of 2,591,999 is still restored, while
// the limit itself is already too late.
TEST_F(NotebookLifecycle, RestoreHoldsThirtyDaysToTheSecond) {
  struct Case {
    std::int64_t seconds;
    std::string refusal;
  };
  for (const Case& c : {Case{2'591'999, ""}, Case{2'592'000, "Validation: Le délai de restauration de 30 jours est dépassé."}}) {
    SCOPED_TRACE(c.seconds);
    cv::CahierVt record = notebook(admin_);
    // Each case gets its own number: the first notebook is live again when the second is restored,
    // and a shared number could bring the duplicate refusal instead of the one for the delay.
    record.header.number = "T" + std::to_string(c.seconds);
    record.trashed_at = stamp_before(c.seconds);
    const std::string id = seed_notebook(record);
    const auto restored = restore(id, 1);
    EXPECT_EQ(restored.refusal(), c.refusal);
    // A successful restore clears the stamp; a refused one leaves the notebook in the trash.
    EXPECT_EQ(stored(id).trashed_at.has_value(), !c.refusal.empty());
  }
  // Two attempts, one audit row: the refused restore leaves none.
  EXPECT_EQ(audits("cahier_vt.restored"), 1);
}

// A trashed notebook does not hold its number. Another may take it meanwhile, and the check comes
// at restore time.
TEST_F(NotebookLifecycle, ARestoredNumberMustStillBeFree) {
  cv::CahierVt record = notebook(admin_);
  record.trashed_at = stamp_before(60);
  const std::string trashed = seed_notebook(record);
  const std::string taker = seed_notebook(notebook(admin_));
  EXPECT_EQ(restore(trashed, 1).refusal(),
            "Validation: Ce numéro de cahier VT existe déjà sur ce chantier. Changez le numéro ou l’indice.");
  ASSERT_FALSE(trash(taker, 1, "A12-b").failed);
  // With the taker in the trash the number is free again. Revision 1 is still the right one to
  // expect, since the refused restore did not advance it.
  EXPECT_FALSE(restore(trashed, 1).failed);
}

// Restoring a notebook that is not in the trash is no error: it goes through as an ordinary write,
// with its revision, history row and audit.
TEST_F(NotebookLifecycle, RestoringANotebookInUseAddsARevisionButNoOperation) {
  bind_with_grant();
  const std::string id = seed_notebook(notebook(projects_testing::account));
  const auto restored = restore(id, 1);
  ASSERT_FALSE(restored.failed) << restored.refusal();
  EXPECT_EQ(restored.value["revision"], 2);
  // One row comes from seeding, the other from the restore.
  EXPECT_EQ(scalar("SELECT count(*) FROM cahier_vt_events WHERE cahier_id='" + id + "'"), 2);
  // Counted with the workstation bound, so the empty outbox is not owed to a missing profile.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
  EXPECT_EQ(audits("cahier_vt.restored"), 1);
}

// Four writes give four rows: creation is revision 1, the save 2, the trashing 3, the restore 4.
// Each call passes the revision left by the one before it.
TEST_F(NotebookLifecycle, HistoryListsEveryRevisionInTimeOrder) {
  const auto created = create(notebook(admin_), project_);
  ASSERT_FALSE(created.failed) << created.refusal();
  const std::string id = created.value["id"];
  cv::CahierVt record = stored(id);
  record.header.title = "Poste de Vénissieux";
  ASSERT_FALSE(save(id, 1, record).failed);
  ASSERT_FALSE(trash(id, 2, "A12-b").failed);
  ASSERT_FALSE(restore(id, 3).failed);

  const auto history = invoke("cahier_vt_history", {{"id", id}});
  ASSERT_FALSE(history.failed) << history.refusal();
  ASSERT_EQ(history.value.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(history.value[i]["revision"], i + 1);
    EXPECT_EQ(history.value[i]["state"], "preparation");
    // Index 2 is revision 3, the trashing. Revision 4 reads false again because each row tells the
    // notebook as it stood at that revision.
    EXPECT_EQ(history.value[i]["trashed"], i == 2);
  }
  EXPECT_EQ(history.value[0].dump().find("\"at\""), 1U);  // members in name order
  EXPECT_EQ(invoke("cahier_vt_history", {{"id", "missing"}}).refusal(), "Validation: Cahier VT introuvable.");

  // Only the history row of revision 2 is damaged, not the notebook itself. One unreadable row
  // fails the whole history instead of being left out of it.
  execute("UPDATE cahier_vt_events SET payload=json_remove(payload,'$.state') WHERE revision=2");
  EXPECT_EQ(invoke("cahier_vt_history", {{"id", id}}).refusal(),
            "Storage: Impossible d’effectuer cette opération. Réessayez.");
}

// An index that reads as a whole number grows by one, losing its spaces, plus sign and leading
// zeros. A blank one starts at 1, and the others get "-1" appended.
TEST(NextIndex, NumbersGrowAndOtherIndexesGetASuffix) {
  // The largest number that still grows is 4294967295, the top of 32 bits unsigned, and its
  // successor 4294967296 must not wrap to 0. Given as input, 4294967296 is out of range and takes
  // the suffix, as the negative "-1" does.
  const std::pair<const char*, const char*> cases[] = {
      {"1", "2"}, {"09", "10"}, {" +3 ", "4"}, {"", "1"}, {"  ", "1"}, {"B", "B-1"}, {"B-1", "B-1-1"},
      {"-1", "-1-1"}, {"4294967295", "4294967296"}, {"4294967296", "4294967296-1"}, {"1a", "1a-1"}};
  for (const auto& [index, next] : cases) EXPECT_EQ(cahier_vt::next_index(index), next) << index;
}

// The source is filled with values in the places a next edition must empty, so that an empty field
// in the result proves a reset and not a field that was never set.
TEST_F(NotebookLifecycle, ANextEditionKeepsTheStructureAndEmptiesWhatWasPointed) {
  cv::CahierVt source = notebook(admin_);
  source.state = "closed";
  source.header.indice = "3";
  source.header.preparation = {"Jean Roux", "Préparateur", "2025-06-01", "JR"};
  // The key is the visa used in the preparation line above. The visa is emptied in the next
  // edition, but the signature image stays.
  source.signatures["JR"] = "data:image/png;base64,AAAA";
  cv::Fiche& fiche = source.fiches[0];
  fiche.records["0a0a0a0a0a0a0a0a0a01"] = {};
  fiche.observations = "RAS";
  fiche.controls_company = true;
  fiche.done_date = "2025-06-02";
  const std::string id = seed_notebook(source);

  const auto edition = invoke("cahier_vt_new_edition", {{"id", id}});
  ASSERT_FALSE(edition.failed) << edition.refusal();
  // The edition is a notebook of its own, with a new id and a history starting at revision 1.
  EXPECT_EQ(edition.value["revision"], 1);
  const std::string new_id = edition.value["id"];
  const cv::CahierVt next = stored(new_id);
  EXPECT_EQ(next.state, "preparation");
  EXPECT_EQ(next.header.indice, "4");
  EXPECT_EQ(next.previous_edition, id);
  EXPECT_TRUE(next.reserves.empty());
  EXPECT_EQ(next.header.preparation.name, "Jean Roux");
  EXPECT_EQ(next.header.preparation.function, "Préparateur");
  EXPECT_TRUE(next.header.preparation.date.empty());
  EXPECT_TRUE(next.header.preparation.visa.empty());
  EXPECT_EQ(next.signatures, source.signatures);
  ASSERT_EQ(next.fiches.size(), 1U);
  EXPECT_TRUE(next.fiches[0].records.empty());
  EXPECT_TRUE(next.fiches[0].observations.empty());
  EXPECT_FALSE(next.fiches[0].controls_company);
  EXPECT_TRUE(next.fiches[0].done_date.empty());
  // The sections are the structure that carries over, compared whole with the source's.
  EXPECT_EQ(next.fiches[0].sections, source.fiches[0].sections);
  EXPECT_EQ(next.created_at, next.updated_at);
  EXPECT_EQ(stored(id), source);  // the source untouched
  EXPECT_EQ(audits("cahier_vt.edition"), 1);

  // A second next edition of the same source would print the same number.
  EXPECT_EQ(invoke("cahier_vt_new_edition", {{"id", id}}).refusal(),
            "Validation: Ce numéro de cahier VT existe déjà sur ce chantier. Changez le numéro ou l’indice.");
}

// The two roles change hands: the caller, responsible for the source, becomes creator of the
// edition, and the source's creator becomes its responsible. The source is in execution, so it
// need not be closed first.
TEST_F(NotebookLifecycle, TheResponsibleOfTheSourceHandsOverToItsCreator) {
  cv::CahierVt source = notebook("other-manager");
  source.responsible = projects_testing::account;
  source.state = "execution";
  bind_with_grant("responsable");
  sign_in(technician_);
  const std::string id = seed_notebook(source);
  const auto edition = invoke("cahier_vt_new_edition", {{"id", id}});
  ASSERT_FALSE(edition.failed) << edition.refusal();
  const cv::CahierVt next = stored(edition.value["id"]);
  EXPECT_EQ(next.creator, projects_testing::account);
  EXPECT_EQ(next.responsible, "other-manager");
}

TEST_F(NotebookLifecycle, NextEditionsAreRefusedToAgentsAndForTrashedNotebooks) {
  cv::CahierVt trashed = notebook(admin_);
  trashed.trashed_at = stamp_before(60);
  EXPECT_EQ(invoke("cahier_vt_new_edition", {{"id", seed_notebook(trashed)}}).refusal(), in_trash);

  bind_with_grant("agent");
  sign_in(technician_);
  EXPECT_EQ(invoke("cahier_vt_new_edition", {{"id", seed_notebook(notebook(admin_))}}).refusal(),
            "Forbidden: Seul le responsable VT du chantier crée un cahier ou son édition suivante.");
  sign_in(reader_);
  // No notebook has the id "x", yet the answer is about the role: a reader is refused before the
  // notebook is looked up.
  EXPECT_EQ(invoke("cahier_vt_new_edition", {{"id", "x"}}).refusal(),
            "Forbidden: Le compte lecteur est en consultation seule.");
  // The two rows are the notebooks seeded above, so none of the three refusals left an edition
  // behind.
  EXPECT_EQ(scalar("SELECT count(*) FROM cahiers_vt"), 2);
}

}  // namespace cahier_vt_lifecycle_test
