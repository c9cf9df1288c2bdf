// mission_saisie_save through the registry: the entry as saved and
// journalled, the device claim and its takeover, the refusals of the entry
// rule, and the photos an entry drops.
#include "missions/missions.hpp"
#include "tests/missions/fixture.hpp"

namespace mission_saisie_test {

using namespace missions_testing;
using nlohmann::json;
using projects_testing::Reply;

// Saves entries through mission_saisie_save as the agent, then checks the reply, the entry row,
// the outbox and the photos. The constructor lays the common ground: the technician with an
// agent's grant for a day, and a mission of his holding A and row-1 of G. save() fills in whatever
// a test does not name, so a call shows just what it varies. The mission is stored without the
// command, so the outbox and the audit start empty and the tests can count whole tables. A second
// device is played by storing an entry as "tablet" or by changing the binding.
class SaisieSave : public MissionDesk {
 protected:
  SaisieSave() {
    sign_in(technician_);
    grant(project_, true, "agent", now(), now() + 86'400);
    mission_ = store_mission(assigned({target("A"), target("G", "row-1")}));
  }

  // Keeps only the fiche of a built entry. The installation is not part of it and goes to save()
  // as a separate argument.
  json fiche(const std::string& id = "A") {
    return common::to_value(entry(mission_, target(id)).fiche);
  }
  Reply save(json fiche_argument, json reserves = json::array(), std::optional<std::string> installation = {},
             std::optional<bool> takeover = {}, std::optional<std::string> mission = {},
             std::string cahier = std::string(notebook_id)) {
    json arguments = {{"projectId", project_},
                      {"missionId", mission.value_or(mission_)},
                      {"cahierId", cahier},
                      {"installation", installation ? json(*installation) : json()},
                      {"fiche", std::move(fiche_argument)},
                      {"reserves", std::move(reserves)}};
    // Left out when not given, unlike installation, which is sent as null. A test can thus tell a
    // missing takeover from a false one.
    if (takeover) arguments["takeover"] = *takeover;
    return invoke("mission_saisie_save", arguments);
  }
  // Files the photo under res-1 whatever its id, even ph-3, which an entry below names under
  // res-2.
  void photo(const std::string& id) {
    execute("INSERT INTO cahier_vt_photos(id,project_id,cahier_id,reserve_id,name,mime,sha256,bytes,created_at) "
            "VALUES('" + id + "','" + project_ + "','" + std::string(notebook_id) +
            "','res-1','p.jpg','image/jpeg','00',x'ff','" + std::string(stamp) + "')");
  }
  std::string mission_;
};

const std::string other_device = "Forbidden: Cette mission est ouverte sur un autre de vos appareils.";

TEST_F(SaisieSave, TheFirstSaveClaimsNothingAndIsJournalled) {
  const Reply saved = save(fiche(), common::to_value(std::vector{reserve("res-1", 9001)}));
  ASSERT_FALSE(saved.failed) << saved.refusal();
  // The id is computed from the mission and the target, not drawn at random, so a later save of
  // the same fiche comes back to the same row.
  const std::string expected_id = mission::saisie_entity(uuid(mission_), target("A")).to_string();
  EXPECT_EQ(saved.value.at("id"), expected_id);
  const auto written = common::from_value<mission::MissionSaisie>(saved.value.at("saisie"));
  EXPECT_EQ(saved.value.at("digest"), written.digest());
  EXPECT_EQ(written.author, me);
  EXPECT_EQ(written.author_name, "Anne Martin");
  // The device is recorded from the first save, but with nobody to take over from, no claim is
  // written. The installation is likewise left out for a whole fiche.
  EXPECT_EQ(written.device, "device");
  EXPECT_FALSE(saved.value.at("saisie").contains("claim"));
  EXPECT_FALSE(saved.value.at("saisie").contains("installation"));
  EXPECT_EQ(scalar("SELECT count(*) FROM mission_saisies WHERE id='" + expected_id + "' AND mission_id='" + mission_ +
                   "' AND cahier_id='" + std::string(notebook_id) + "' AND late=0 AND sync_error IS NULL"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='mission_saisie' AND status='pending' AND "
                   "entity_id='" + expected_id + "'"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events"), 0) << "no audit event for an entry";

  // A later save keeps the row's late flag and clears its refusal.
  execute("UPDATE mission_saisies SET late=1,sync_error='revision_conflict'");
  ASSERT_FALSE(save(fiche()).failed);
  // There is no WHERE because there is one row: the second save rewrote it, while the outbox
  // gained a second operation.
  EXPECT_EQ(scalar("SELECT late=1 AND sync_error IS NULL FROM mission_saisies"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='mission_saisie'"), 2);
}

TEST_F(SaisieSave, AnotherDeviceOfTheAgentWritesOnlyByTakingOver) {
  // The tablet's entry is on G and the saves below are on A. They are refused all the same, so a
  // device holds the whole mission, not a single fiche.
  mission::MissionSaisie elsewhere = entry(mission_, target("G", "row-1"));
  elsewhere.device = "tablet";
  store_entry(elsewhere);
  EXPECT_EQ(save(fiche()).refusal(), other_device);
  EXPECT_EQ(save(fiche(), json::array(), std::nullopt, false).refusal(), other_device);
  const Reply taken = save(fiche(), json::array(), std::nullopt, true);
  ASSERT_FALSE(taken.failed) << taken.refusal();
  // The tablet's entry carries no claim, so the takeover writes 1. Later saves from this device
  // repeat that 1 and do not raise it.
  EXPECT_EQ(taken.value.at("saisie").at("claim"), 1);
  EXPECT_EQ(save(fiche()).refusal(), "") << "this device holds it now";
  EXPECT_EQ(save(fiche()).value.at("saisie").at("claim"), 1);

  // The workstation now plays the tablet. It wrote the entry on G itself, but claim 1 of the first
  // device outranks it.
  execute("UPDATE cloud_profile_binding SET device_id='tablet'");
  EXPECT_EQ(save(fiche("G"), json::array(), "row-1").refusal(), other_device) << "the first device is refused now";
}

TEST_F(SaisieSave, RefusalsOfTheEntryWriteNothing) {
  mission::Target validated = target("V");
  validated.review = review("validee");
  mission::Target withdrawn = target("W");
  withdrawn.withdrawn = withdrawal();
  const std::string reviewed = store_mission(assigned({validated, withdrawn}));
  mission::Mission sent = assigned({target("T")});
  sent.state = "transmise";
  sent.transmission = mission::Transmission{std::string(stamp), {}, ""};
  const std::string transmitted = store_mission(sent);
  mission::Mission theirs_record = assigned({target("O")}, other_agent);
  const std::string theirs = store_mission(theirs_record);
  // Stored under this id so that the case fails on the id's form, not because the mission is
  // missing.
  store_mission(assigned({target("N")}), "not-a-uuid");

  notebook::Reserve lifted = reserve("res-1", 9001);
  // An empty lift is enough: its presence alone makes the reserve a lifted one, which an entry may
  // not carry.
  lifted.lift = notebook::Lift{};
  const std::string too_big = "Validation: Saisie invalide ou trop volumineuse (3 photos au plus par réserve).";
  json oversize = fiche();
  // The text alone takes up the 921,600 bytes, so the rest of the entry's JSON puts it over the
  // limit.
  oversize["observations"] = std::string(921'600, 'x');
  json unknown_member = fiche();
  unknown_member["couleur"] = "rouge";
  struct Case {
    const char* what;
    json fiche;
    json reserves;
    std::optional<std::string> installation;
    std::optional<std::string> mission;
    std::string cahier;
    std::string refusal;
  };
  const std::string notebook(notebook_id);
  // The first four cases share one sentence: four photos against three, number 9000 where an
  // entry's numbers start at 9001, a lifted reserve, and the size. G is in the mission, but on
  // row-1, so row-2 is refused like a fiche the mission does not hold.
  const Case cases[] = {
      {"four photos", fiche(), common::to_value(std::vector{reserve("res-1", 9001, {"p1", "p2", "p3", "p4"})}), {},
       {}, notebook, too_big},
      {"a notebook number", fiche(), common::to_value(std::vector{reserve("res-1", 9000)}), {}, {}, notebook, too_big},
      {"a lifted reserve", fiche(), common::to_value(std::vector{lifted}), {}, {}, notebook, too_big},
      {"over 921,600 bytes written", oversize, json::array(), {}, {}, notebook, too_big},
      {"not a fiche", unknown_member, json::array(), {}, {}, notebook, "Validation: Fiche invalide."},
      {"reserves not a list", fiche(), json::object(), {}, {}, notebook, "Validation: Réserves invalides."},
      {"no such mission", fiche(), json::array(), {}, "0f8fad5b-d9cb-469f-a165-70867728950e", notebook,
       "Validation: Mission introuvable."},
      {"mission id not a UUID", fiche(), json::array(), {}, "not-a-uuid", notebook, "Validation: Identifiant invalide."},
      {"notebook id not a UUID", fiche(), json::array(), {}, {}, "cahier", "Validation: Identifiant invalide."},
      {"no such target", fiche("G"), json::array(), "row-2", {}, notebook, "Forbidden: Modification refusée."},
      {"a fiche not in the mission", fiche("Q"), json::array(), {}, {}, notebook, "Forbidden: Modification refusée."},
      {"another agent's mission", fiche("O"), json::array(), {}, theirs, notebook,
       "Forbidden: Seul l’agent à qui la fiche est confiée peut la remplir et la transmettre."},
      {"validated", fiche("V"), json::array(), {}, reviewed, notebook,
       "Forbidden: Cette fiche est validée : elle ne se modifie plus."},
      {"withdrawn", fiche("W"), json::array(), {}, reviewed, notebook,
       "Forbidden: Cette fiche vous a été retirée : elle ne se remplit plus."},
      {"transmitted", fiche("T"), json::array(), {}, transmitted, notebook,
       "Forbidden: La mission est transmise : la fiche ne se modifie plus, sauf si le responsable la renvoie."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(save(c.fiche, c.reserves, c.installation, std::nullopt, c.mission, c.cahier).refusal(), c.refusal);
  }
  // The setup stored missions only, without entries or operations, so a single row in either table
  // would come from a refused save.
  EXPECT_EQ(scalar("SELECT count(*) FROM mission_saisies"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);

  sign_in(reader_);
  EXPECT_EQ(save(fiche()).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
}

TEST_F(SaisieSave, PhotosTheEntryNoLongerNamesAreDeletedWithTheirUnsentOperations) {
  for (const char* p : {"ph-1", "ph-2", "ph-3"}) photo(p);
  // Only ph-2 has an operation waiting; ph-1 and ph-3 have none.
  execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES("
          "'op-2','ph-2','" + project_ + "','cahier_vt_photo','{}','pending','" + std::string(stamp) + "')");
  // Names all three photos first, so that the last save has something to drop.
  ASSERT_FALSE(save(fiche(), common::to_value(std::vector{reserve("res-1", 9001, {"ph-1", "ph-2"}),
                                                          reserve("res-2", 9002, {"ph-3"})}))
                   .failed);
  // A refused save deletes nothing.
  EXPECT_EQ(save(fiche(), common::to_value(std::vector{reserve("res-1", 9001, {"ph-1", "p", "q", "r"})})).refusal(),
            "Validation: Saisie invalide ou trop volumineuse (3 photos au plus par réserve).");
  EXPECT_EQ(scalar("SELECT count(*) FROM cahier_vt_photos"), 3);

  // Drops ph-2 from a reserve that stays, and ph-3 along with its whole reserve. Both photos must
  // go, leaving ph-1 alone.
  ASSERT_FALSE(save(fiche(), common::to_value(std::vector{reserve("res-1", 9001, {"ph-1"})})).failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM cahier_vt_photos WHERE id='ph-1'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM cahier_vt_photos"), 1);
  // The operation's row is kept and marked superseded, not deleted, so it no longer waits to be
  // sent.
  EXPECT_EQ(scalar("SELECT status='superseded' FROM sync_outbox WHERE operation_id='op-2'"), 1);
  // No purge is noted for either photo: the operation of ph-2 was still pending, and ph-3 had
  // none.
  EXPECT_EQ(scalar("SELECT count(*) FROM cahier_vt_photo_purges"), 0);
}

}  // namespace mission_saisie_test
