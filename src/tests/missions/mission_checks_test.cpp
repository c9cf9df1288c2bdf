// The checks the notebook commands ask: the targets the project's missions
// lock, the signed work the notebook's entries attest, an agent's own
// reserve, and the refusal texts.
#include "missions/missions.hpp"
#include "tests/missions/fixture.hpp"

namespace mission_checks_test {

using namespace missions_testing;

// Puts the mission lookups to rows written straight into the tables with the MissionDesk builders,
// then asks locked_targets, attested or own_reserve through with_db. The two helpers turn an
// answer into something a single comparison can check: a list of strings for the locks, an
// optional AppError for a failure. The refusal texts and the digest need no database, so their
// tests do without the fixture. Each test on rows adds its unreadable row last, because a lookup
// that reaches it fails as a whole.
class MissionChecks : public MissionDesk {
 protected:
  // Flattens a lock to fiche, installation and assignee name, with nothing between the first two:
  // G on row-2 reads "Grow-2 Anne Martin". The order of locked_targets is kept, so a comparison
  // checks the order as well as the content.
  std::vector<std::string> locked() {
    std::vector<std::string> seen;
    with_db([&](sqlite::Connection& db) {
      for (const missions::LockedTarget& held : missions::locked_targets(db, project_))
        seen.push_back(held.target.fiche + held.target.installation.value_or("") + " " + held.assignee_name);
    });
    return seen;
  }
  std::optional<domain::AppError> failure(const std::function<void(sqlite::Connection&)>& check) {
    return projects_testing::error_of([&] { with_db(check); });
  }
};

TEST(MissionRefusals, KnownCodesTheirSentenceAndEveryOtherCodeTheGenericOne) {
  const struct {
    std::string_view code;
    std::string_view text;
  } cases[] = {
      {"mission_not_assignee", "Seul l’agent à qui la fiche est confiée peut la remplir et la transmettre."},
      {"not_assignee", "Seul l’agent à qui la fiche est confiée peut la remplir et la transmettre."},
      {"mission_validation_immutable", "Cette fiche est validée : elle ne se modifie plus."},
      {"target_in_mission", "Cette fiche est confiée à un agent : retirez-la-lui pour la remplir vous-même."},
      {"cahier_in_mission",
       "Une mission est en cours sur ce cahier : validez-la ou annulez-la avant de le clôturer ou de le supprimer."},
      {"mission_other_device", "Cette mission est ouverte sur un autre de vos appareils."},
      {"mission_manager_required", "Action réservée au responsable VT du chantier."},
      {"mission_assignee_not_member", "Cet agent ne fait pas partie de l’équipe du chantier."},
      {"mission_wrong_signer", "Modification refusée."},
      {"saisie_binding", "Modification refusée."},
      {"Mission_cancelled", "Modification refusée."},
      {"", "Modification refusée."},
  };
  // A code without a sentence of its own, such as saisie_binding, falls back to the generic one
  // instead of reaching the user raw. refused() must carry the very sentence refusal() gives, as a
  // forbidden error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(missions::refusal(c.code), c.text);
    EXPECT_EQ(missions::refused(c.code), domain::AppError::forbidden(std::string(c.text)));
  }
}

TEST(MissionDigests, TheStoredTextOfAnEntryGivesItsDigestLateOrNot) {
  mission::MissionSaisie stored = entry("0f8fad5b-d9cb-469f-a165-70867728950e", target("A"));
  stored.reserves = {reserve("res-1", 9001, {"ph-1"})};
  // The flag is set before encoding, so the text and the record agree on it in both rounds. Each
  // digest is compared with its own record's, not with the one of the other round.
  for (const bool late : {false, true}) {
    stored.late = late;
    EXPECT_EQ(missions::stored_digest(missions::encode(stored), stored), stored.digest()) << late;
  }
}

TEST_F(MissionChecks, OnlyOpenTargetsOfMissionsNeitherCancelledNorRefusedLock) {
  mission::Target withdrawn = target("W");
  withdrawn.withdrawn = withdrawal();
  mission::Target validated = target("V");
  validated.review = review("validee");
  mission::Target redo = target("R");
  redo.review = review("a_reprendre");
  // Five targets give three locks: A, R and G on row-2. W is withdrawn and V validated, while a
  // review "a_reprendre" leaves R open. Later missions get later dates, so N, written on the 2nd,
  // must come before these.
  store_mission(assigned({target("A"), withdrawn, validated, redo, target("G", "row-2")}), std::nullopt,
                std::nullopt, "2026-12-01T08:00:00+00:00");
  store_mission(assigned({target("N")}, other_agent), std::nullopt, std::nullopt, "2026-12-02T08:00:00+00:00");
  mission::Mission cancelled = assigned({target("C")});
  cancelled.state = "annulee";
  store_mission(cancelled, std::nullopt, std::nullopt, "2026-12-03T08:00:00+00:00");
  // Its state is still open and its date the latest, yet a row that carries a sync_error locks
  // nothing.
  store_mission(assigned({target("E")}), std::nullopt, "revision_conflict", "2026-12-04T08:00:00+00:00");
  store_mission(assigned({target("X")}), std::nullopt, std::nullopt, stamp, seed_project());

  EXPECT_EQ(locked(), (std::vector<std::string>{"N Paul Durand", "A Anne Martin", "R Anne Martin",
                                                "Grow-2 Anne Martin"}))
      << "latest written first, targets in order";

  store_mission(assigned({target("A")}), "broken", std::nullopt, stamp);
  // An unreadable payload fails the whole lookup. Skipping the row would make its locks vanish
  // unnoticed, and its fiches would look free.
  with_db([](sqlite::Connection& db) { db.execute("UPDATE missions SET payload='{}' WHERE id='broken'"); });
  EXPECT_EQ(failure([&](sqlite::Connection& db) { missions::locked_targets(db, project_); }),
            domain::AppError::validation("Mission locale illisible."));
}

TEST_F(MissionChecks, AttestedTakesTheCarriedWorkOfTheMissionsAgentOnly) {
  store_notebook();
  // A notebook that no mission touches gives an empty set, not an error.
  with_db([](sqlite::Connection& db) { EXPECT_TRUE(missions::attested(db, notebook_id).empty()); });

  mission::Target validated = target("V");
  validated.review = review("validee");
  mission::Target withdrawn = target("L");
  withdrawn.withdrawn = withdrawal(false);
  mission::Target kept = target("K");
  kept.withdrawn = withdrawal(true);
  const std::string id =
      store_mission(assigned({validated, withdrawn, kept, target("O"), target("S")}, me));
  store_entry(entry(id, validated));
  store_entry(entry(id, withdrawn), /*late=*/true);  // late in the row only
  store_entry(entry(id, kept));
  store_entry(entry(id, target("O")));                // still in the agent's hands
  store_entry(entry(id, target("S"), other_agent));   // not the assignee's

  // A mission of another project, naming this notebook: it vouches for nothing here.
  mission::Target elsewhere = target("Z");
  elsewhere.review = review("validee");
  const std::string foreign = store_mission(assigned({elsewhere}), std::nullopt, std::nullopt, stamp, seed_project());
  store_entry(entry(foreign, elsewhere));

  // Must equal the pointing entry() puts under "o1" in a fiche, or V, L and K below would read
  // false. Three cases attest it: V is validated, L is withdrawn with a late entry, K is withdrawn
  // with its work kept.
  const notebook::Record signed_pointing = pointing("C", me);
  with_db([&](sqlite::Connection& db) {
    const notebook::Attested set = missions::attested(db, notebook_id);
    for (const auto& [fiche, expected] : std::vector<std::pair<std::string, bool>>{
             {"V", true}, {"L", true}, {"K", true}, {"O", false}, {"S", false}, {"Z", false}}) {
      SCOPED_TRACE(fiche);
      EXPECT_EQ(set.record(fiche, "o1", signed_pointing), expected);
    }
    EXPECT_FALSE(set.record("V", "o1", pointing("NC", me))) << "only the identical pointing";
  });

  // This is valid JSON of the wrong shape, as missionId is a number. It gives the same error as an
  // unreadable mission.
  store_raw_entry("unreadable", id, "{\"missionId\":1}");
  EXPECT_EQ(failure([](sqlite::Connection& db) { missions::attested(db, notebook_id); }),
            domain::AppError::validation("Mission locale illisible."));
}

TEST_F(MissionChecks, OwnReserveAnswersAtTheFirstEntryOfTheAccountHoldingIt) {
  const std::string id = store_mission(assigned({target("A"), target("B")}, me));
  mission::MissionSaisie mine = entry(id, target("A"));
  // Both entries number their reserve 9001, so the answer has to rest on the reserve's id and the
  // entry's author, not on the number.
  mine.reserves = {reserve("res-1", 9001)};
  store_entry(mine);
  mission::MissionSaisie theirs = entry(id, target("B"), other_agent);
  theirs.reserves = {reserve("res-2", 9001)};
  store_entry(theirs);

  with_db([&](sqlite::Connection& db) {
    EXPECT_TRUE(missions::own_reserve(db, notebook_id, me, "res-1"));
    EXPECT_FALSE(missions::own_reserve(db, notebook_id, me, "res-2")) << "another agent's entry";
    EXPECT_FALSE(missions::own_reserve(db, notebook_id, me, "res-3"));
    EXPECT_FALSE(missions::own_reserve(db, "9a4e2f6c-0000-4000-8000-000000000009", me, "res-1"));
  });

  // This row comes last both by insertion and by id: "zz" sorts after UUID text, which holds only
  // hex digits and hyphens.
  store_raw_entry("zz-unreadable", id, "not json");
  with_db([&](sqlite::Connection& db) {
    EXPECT_TRUE(missions::own_reserve(db, notebook_id, me, "res-1")) << "answered before the bad row";
  });
  // No entry holds res-3, so the search runs on to the bad row and fails, where answering false
  // would vouch for a row it could not read.
  EXPECT_EQ(failure([&](sqlite::Connection& db) { missions::own_reserve(db, notebook_id, me, "res-3"); }),
            domain::AppError::validation("Mission locale illisible."));
}

}  // namespace mission_checks_test
