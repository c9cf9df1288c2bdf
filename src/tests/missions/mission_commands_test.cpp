// The mission commands through the registry, on a bound workstation whose
// account is a VT manager or, with the grant's role changed, the agent: the
// workflow, the overlap check, the listing each one sees, discarding and
// acknowledging, and every refusal leaving the tables as they were.
#include "missions/missions.hpp"
#include "tests/missions/fixture.hpp"

namespace mission_commands_test {

using namespace missions_testing;
using nlohmann::json;
using projects_testing::Reply;

// Drives the mission commands through invoke, with the technician signed in and the workstation
// bound to the account `me`. The constructor grants him "responsable", and standing() changes the
// role midway on the same tables, so one test can play the manager and then the agent. Missions
// come in by two paths: created() and save() run the command and leave outbox and audit rows,
// while store_mission and store_entry write the bare row, for states the command would refuse or
// to leave the outbox alone. Counts of operations in the tests depend on which path was taken.
class MissionCommands : public MissionDesk {
 protected:
  // A technician: the grant's role alone makes him manager or agent (a
  // local administrator may stand higher).
  MissionCommands() {
    sign_in(technician_);
    standing("responsable");
  }

  // The grant runs for 86,400 seconds, one day, from now, so it does not lapse during a test. A
  // new call takes effect for the commands that follow it.
  void standing(const std::string& role) { grant(project_, true, role, now(), now() + 86'400); }

  json mission_argument(std::vector<mission::Target> targets, std::string_view assignee = me) {
    return common::to_value(assigned(std::move(targets), assignee));
  }
  // Without an id the argument goes out as JSON null, and the command creates a mission. With an
  // id it changes that mission.
  Reply save(const json& mission, std::optional<std::string> id = std::nullopt) {
    return invoke("mission_save", {{"projectId", project_}, {"id", id ? json(*id) : json()}, {"mission", mission}});
  }
  // The check is an EXPECT because a failing ASSERT returns without a value, which only a void
  // function allows, and this one answers the id.
  std::string created(std::vector<mission::Target> targets, std::string_view assignee = me) {
    const Reply reply = save(mission_argument(std::move(targets), assignee));
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value.value("id", "");
  }
  Reply transmit(const std::string& id, const std::string& motif = "") {
    return invoke("mission_transmit", {{"projectId", project_}, {"id", id}, {"motif", motif}});
  }
  Reply list() { return invoke("mission_list", {{"projectId", project_}}); }
  // Reads the payload column rather than a command's reply, so what was written can be compared
  // with what was answered. The row must exist, as the optional is dereferenced at once.
  mission::Mission stored(const std::string& id) {
    return with_db([&](sqlite::Connection& db) {
      return missions::decode<mission::Mission>(
          *db.query_optional_text("SELECT payload FROM missions WHERE id=?1", id));
    });
  }
  // Every row the commands write, to compare before and after a refusal.
  std::string tables() {
    return with_db([](sqlite::Connection& db) {
      std::string dump;
      // Each query glues its columns into one text, so the loop needs to read only column 0. In
      // SQLite a NULL operand makes the whole || result NULL, hence the coalesce for missions
      // without a refusal. The ORDER BY clauses keep two dumps of the same rows identical.
      for (const char* sql : {"SELECT id||payload||coalesce(sync_error,'')||updated_at FROM missions ORDER BY id",
                              "SELECT operation_id||status FROM sync_outbox ORDER BY sequence",
                              "SELECT action||entity_id FROM audit_events ORDER BY created_at,id"}) {
        sqlite::Statement rows = db.prepare(sql);
        while (rows.step()) dump += rows.column_text(0) + "\n";
      }
      return dump;
    });
  }
};

const std::string reader_refusal = "Forbidden: Le compte lecteur est en consultation seule.";
// What mission_discard answers an agent. mission_save answers him with the shorter sentence that
// refusal() gives for mission_manager_required.
const std::string manager_refusal =
    "Forbidden: Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le cahier, "
    "remplissez vos fiches et gérez les réserves.";

TEST_F(MissionCommands, SaveNumbersStampsJournalsAndKeepsWhatTheWorkstationOwns) {
  json argument = mission_argument({target("A")}, other_agent);
  // The argument claims number 41, another creator and a date in 2020. The reply must show 1, the
  // acting account and a fresh date, because at creation the workstation sets these itself.
  argument["number"] = 41;
  argument["createdBy"] = other_agent;
  argument["createdAt"] = "2020-01-01T00:00:00+00:00";
  const Reply first = save(argument);
  ASSERT_FALSE(first.failed) << first.refusal();
  const std::string id = first.value.at("id");
  // Parsing the id and printing it again gives the same text only when it is already a UUID in
  // canonical form.
  EXPECT_EQ(common::Uuid::parse(id)->to_string(), id);
  const json saved = first.value.at("mission");
  EXPECT_EQ(saved.at("number"), 1);
  EXPECT_EQ(saved.at("createdBy"), me);
  EXPECT_EQ(saved.at("createdByName"), "Anne Martin");
  EXPECT_NE(saved.at("createdAt"), "2020-01-01T00:00:00+00:00");
  EXPECT_EQ(saved.at("createdAt"), saved.at("updatedAt"));
  EXPECT_EQ(common::from_value<mission::Mission>(saved), stored(id));
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='mission' AND status='pending' AND entity_id='" + id +
                   "'"),
            1);
  // The audit names the local user, id-tech, whereas createdBy holds the central account the
  // workstation is bound to.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='mission.save' AND entity_type='mission' AND "
                   "user_id='id-tech' AND entity_id='" + id + "'"),
            1);

  const std::string second = created({target("B")});
  EXPECT_EQ(stored(second).number, 2u);
  execute("UPDATE missions SET sync_error='revision_conflict' WHERE id='" + id + "'");

  // A change: the stored identity stays, whatever the argument says.
  json changed = saved;
  // One save both ignores and applies: number 7 and the new name give way to the stored 1 and
  // "Anne Martin", while the added target A2 is taken.
  changed["number"] = 7;
  changed["createdByName"] = "Quelqu’un";
  changed["targets"].push_back(common::to_value(target("A2")));
  const Reply update = save(changed, id);
  ASSERT_FALSE(update.failed) << update.refusal();
  EXPECT_EQ(update.value.at("mission").at("number"), 1);
  EXPECT_EQ(update.value.at("mission").at("createdByName"), "Anne Martin");
  EXPECT_EQ(update.value.at("mission").at("createdAt"), saved.at("createdAt"));
  EXPECT_EQ(stored(id).targets.size(), 2u);
  EXPECT_EQ(scalar("SELECT sync_error IS NULL FROM missions WHERE id='" + id + "'"), 1) << "a save clears the refusal";
  // The change adds its own operation beside the one from the creation, so a single mission now
  // counts two.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE entity_id='" + id + "'"), 2);

  const std::string elsewhere = seed_project();
  // The account is manager of the second project too, so the refusal comes from the id, which
  // belongs to a mission of project_, and not from the role.
  grant(elsewhere, true, "responsable", now(), now() + 86'400);
  const Reply foreign =
      invoke("mission_save", {{"projectId", elsewhere}, {"id", id}, {"mission", mission_argument({target("Z")})}});
  EXPECT_EQ(foreign.refusal(), "Validation: Mission introuvable.");
}

TEST_F(MissionCommands, RefusalsOfTheSaveLeaveEveryTableAsItWas) {
  // The mission the cases run into: Paul Durand holds the whole of A, but only row-1 of G. It is
  // created before the snapshot, so its own rows are part of `before`.
  const std::string held = created({target("A"), target("G", "row-1")}, other_agent);
  const std::string before = tables();
  json withdrawn_from_the_start = mission_argument({target("X")});
  withdrawn_from_the_start["targets"][0]["withdrawn"] = common::to_value(withdrawal());
  json unknown_member = mission_argument({target("X")});
  // Decoding is strict: one member the mission type does not know refuses the whole argument.
  unknown_member["colour"] = "bleu";
  struct Case {
    const char* what;
    json mission;
    std::optional<std::string> id;
    std::string refusal;
  };
  // A fiche without an installation overlaps its rows in both directions: the whole of G meets the
  // held row-1, and row-9 of A meets the held whole A. The last case leaves A out of the held
  // mission's list; a target ends by being marked withdrawn, not by disappearing.
  const Case cases[] = {
      {"whole fiche over a held row", mission_argument({target("G")}), {},
       "Forbidden: Une de ces fiches est déjà confiée à Paul Durand."},
      {"the held whole fiche", mission_argument({target("B"), target("A", "row-9")}), {},
       "Forbidden: Une de ces fiches est déjà confiée à Paul Durand."},
      {"not a mission", unknown_member, {}, "Validation: Mission invalide."},
      {"no targets", mission_argument({}), {}, "Forbidden: Modification refusée."},
      {"a withdrawal at creation", withdrawn_from_the_start, {}, "Forbidden: Modification refusée."},
      {"unknown id", mission_argument({target("X")}), "0f8fad5b-d9cb-469f-a165-70867728950e",
       "Validation: Mission introuvable."},
      {"a removed target", mission_argument({target("G", "row-1")}, other_agent), held,
       "Forbidden: Modification refusée."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(save(c.mission, c.id).refusal(), c.refusal);
    // Compared after each case, so the trace names the one that wrote something.
    EXPECT_EQ(tables(), before);
  }

  // Row-2 and the held row-1 are distinct targets, so this save goes through. The tables change
  // here, and `before` no longer describes them.
  EXPECT_FALSE(save(mission_argument({target("G", "row-2")})).failed) << "another row of the fiche";
  // Y overlaps nothing, so each refusal from here on comes from who is asking: an agent, a reader
  // account, then a workstation without its binding.
  standing("agent");
  EXPECT_EQ(save(mission_argument({target("Y")})).refusal(),
            "Forbidden: Action réservée au responsable VT du chantier.");
  sign_in(reader_);
  EXPECT_EQ(save(mission_argument({target("Y")})).refusal(), reader_refusal);
  sign_in(technician_);
  execute("DELETE FROM cloud_profile_binding");
  EXPECT_EQ(save(mission_argument({target("Y")})).refusal(),
            "Validation: Les missions demandent un poste relié au serveur et une équipe de chantier.");
}

TEST_F(MissionCommands, WithdrawnValidatedCancelledAndRefusedTargetsOverlapNothing) {
  mission::Mission reviewed = assigned({target("A"), target("B"), target("C")}, other_agent);
  reviewed.targets[0].withdrawn = withdrawal();
  reviewed.targets[1].review = review("validee");
  // Written straight into the table, since mission_save refuses a mission whose target is already
  // withdrawn at creation. Of the three targets only C is still open.
  store_mission(reviewed);
  mission::Mission cancelled = assigned({target("D")}, other_agent);
  cancelled.state = "annulee";
  store_mission(cancelled);
  store_mission(assigned({target("E")}, other_agent), std::nullopt, "mission_assignee_not_member");
  const std::string open_one = created({target("F")}, other_agent);

  // One mission takes the four freed fiches at once. C is then asked for alone, so that its
  // refusal can come from nothing else.
  EXPECT_FALSE(save(mission_argument({target("A"), target("B"), target("D"), target("E")})).failed);
  EXPECT_EQ(save(mission_argument({target("C")})).refusal(),
            "Forbidden: Une de ces fiches est déjà confiée à Paul Durand.");
  // Cancelling a mission skips the check, even over a target held elsewhere.
  mission::Mission cancel = stored(open_one);
  cancel.state = "annulee";
  // F now has two open holders. The second goes in through store_mission, as the command would
  // refuse the overlap.
  store_mission(assigned({target("F")}, me));
  EXPECT_FALSE(save(common::to_value(cancel), open_one).failed);
}

TEST_F(MissionCommands, TheAgentTransmitsHisEntriesAndTheManagerSendsTheMissionBack) {
  const std::string theirs = created({target("Z")}, other_agent);
  // The account is still manager here. That role does not stand in for being the assignee, who
  // alone transmits.
  EXPECT_EQ(transmit(theirs).refusal(),
            "Forbidden: Seul l’agent à qui la fiche est confiée peut la remplir et la transmettre.");

  const std::string id = created({target("A"), target("B"), target("C")});
  mission::Mission withdraw = stored(id);
  withdraw.targets[2].withdrawn = withdrawal(false, me);
  ASSERT_FALSE(save(common::to_value(withdraw), id).failed);
  // A gets the one entry that counts. B stays unfilled and the transmission goes through all the
  // same, so three targets lead to a single reference.
  const mission::MissionSaisie filled = entry(id, target("A"));
  const std::string filled_id = store_entry(filled);
  store_entry(entry(id, target("C")));  // withdrawn: not referenced

  standing("agent");
  const std::string before = tables();
  EXPECT_EQ(transmit("0f8fad5b-d9cb-469f-a165-70867728950e").refusal(), "Validation: Mission introuvable.");
  EXPECT_EQ(transmit(theirs).refusal(),
            "Forbidden: Seul l’agent à qui la fiche est confiée peut la remplir et la transmettre.");
  EXPECT_EQ(tables(), before);

  const Reply sent = transmit(id, " \t ");
  ASSERT_FALSE(sent.failed) << sent.refusal();
  const json transmission = sent.value.at("mission").at("transmission");
  EXPECT_FALSE(transmission.contains("motif")) << "a blank motif is left out";
  // A reference pairs the entry's derived id with its digest, so the transmission names one
  // precise content and not just a row.
  EXPECT_EQ(transmission.at("saisies"), json::array({{{"digest", filled.digest()}, {"entityId", filled_id}}}));
  const mission::Mission transmitted = stored(id);
  EXPECT_EQ(transmitted.state, "transmise");
  // The mission and its transmission must carry the same time.
  EXPECT_EQ(transmitted.updated_at, transmitted.transmission->at);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='mission.transmit' AND entity_id='" + id + "'"), 1);
  // Three operations: the creation, the withdrawal of C and the transmission.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='mission' AND entity_id='" + id + "'"), 3);
  // Once the mission is "transmise" the next step is the manager's, hence this sentence although
  // the caller is the assignee.
  EXPECT_EQ(transmit(id).refusal(), "Forbidden: Action réservée au responsable VT du chantier.");

  // Sent back with one fiche to redo; the second transmission replaces the first.
  standing("responsable");
  // The way back changes three things in one save: the state, the transmission, which is removed,
  // and the review of A with its reason.
  mission::Mission back = transmitted;
  back.state = "attribuee";
  back.transmission.reset();
  back.targets[0].review = review("a_reprendre", me);
  back.targets[0].review->reason = "Photo floue";
  const Reply sent_back = save(common::to_value(back), id);
  ASSERT_FALSE(sent_back.failed) << sent_back.refusal();
  standing("agent");
  const Reply again = transmit(id, "  Repris  ");
  ASSERT_FALSE(again.failed) << again.refusal();
  EXPECT_EQ(again.value.at("mission").at("transmission").at("motif"), "Repris");
  // Transmitting again leaves the manager's review on the fiche as he wrote it.
  EXPECT_EQ(stored(id).targets[0].review, back.targets[0].review);

  // The row exists, so the refusal can only come from the form of its id, not from a missing
  // mission.
  store_mission(assigned({target("N")}), "not-a-uuid");
  EXPECT_EQ(transmit("not-a-uuid").refusal(), "Validation: Identifiant invalide.");
  sign_in(reader_);
  EXPECT_EQ(transmit(id).refusal(), reader_refusal);
}

TEST_F(MissionCommands, EachSeesHisListing) {
  const std::string mine = created({target("A"), target("B")});
  const std::string theirs = created({target("C")}, other_agent);
  execute("UPDATE missions SET sync_error='some_new_code' WHERE id='" + theirs + "'");
  const mission::MissionSaisie own = entry(mine, target("A"));
  const std::string own_id = store_entry(own, /*late=*/true);
  store_entry(entry(theirs, target("C"), other_agent));
  // This code has a sentence of its own, expected below in the agent's listing. some_new_code has
  // none, and the manager sees the generic one.
  execute("UPDATE mission_saisies SET sync_error='mission_transmitted' WHERE id='" + own_id + "'");

  const Reply manager = list();
  ASSERT_FALSE(manager.failed) << manager.refusal();
  EXPECT_EQ(manager.value.at("bound"), true);
  EXPECT_EQ(manager.value.at("manager"), true);
  EXPECT_EQ(manager.value.at("me"), me);
  ASSERT_EQ(manager.value.at("missions").size(), 2u);
  ASSERT_EQ(manager.value.at("saisies").size(), 2u);
  for (const json& listed : manager.value.at("missions")) {
    // Both missions were created by the command and their operations are still pending. The
    // entries were stored as bare rows without an operation, so the one checked below is not
    // unsent.
    EXPECT_EQ(listed.at("unsent"), true);
    EXPECT_EQ(listed.at("active"), true);
    EXPECT_EQ(listed.at("heldElsewhere"), false);
    EXPECT_EQ(listed.at("syncError"), listed.at("id") == theirs ? json("Modification refusée.") : json());
  }

  // Only the role changes. With the same account and rows, both lists shrink from two items to the
  // one that is his.
  standing("agent");
  const Reply agent = list();
  ASSERT_FALSE(agent.failed) << agent.refusal();
  EXPECT_EQ(agent.value.at("manager"), false);
  ASSERT_EQ(agent.value.at("missions").size(), 1u);
  EXPECT_EQ(agent.value.at("missions")[0].at("id"), mine);
  ASSERT_EQ(agent.value.at("saisies").size(), 1u);
  const json listed = agent.value.at("saisies")[0];
  EXPECT_EQ(listed.at("id"), own_id);
  EXPECT_EQ(listed.at("digest"), own.digest());
  EXPECT_EQ(listed.at("late"), true);
  EXPECT_EQ(listed.at("unsent"), false);
  EXPECT_EQ(listed.at("syncError"),
            "La mission est transmise : la fiche ne se modifie plus, sauf si le responsable la renvoie.");
  // The row's late flag is answered beside the entry, and the entry itself comes back as it was
  // stored.
  EXPECT_EQ(common::from_value<mission::MissionSaisie>(listed.at("saisie")), own);

  // Held elsewhere once the latest claim is another device's, or this one has none.
  const auto held_elsewhere = [&] { return list().value.at("missions")[0].at("heldElsewhere"); };
  EXPECT_EQ(held_elsewhere(), false) << "no entry carries a device";
  mission::MissionSaisie claimed = entry(mine, target("B"));
  claimed.device = "device";
  store_entry(claimed);
  EXPECT_EQ(held_elsewhere(), false);
  // The same mission and target give the same derived id, so this takes the place of the entry
  // just stored for B, now as the tablet's with claim 1.
  claimed.device = "tablet";
  claimed.claim = 1;
  store_entry(claimed);
  EXPECT_EQ(held_elsewhere(), true);
  // The claim has not moved, the workstation has: as "tablet" it is now the device the latest
  // claim names.
  execute("UPDATE cloud_profile_binding SET device_id='tablet'");
  EXPECT_EQ(held_elsewhere(), false);

  // One mission of the wrong shape fails the whole listing, rather than being left out of it.
  execute("UPDATE missions SET payload='[]' WHERE id='" + mine + "'");
  EXPECT_EQ(list().refusal(), "Validation: Mission locale illisible.");
}

TEST_F(MissionCommands, DiscardAndAcknowledge) {
  const std::string refused = created({target("A")});
  const std::string known = created({target("B")});
  const std::string fine = created({target("C")});
  execute("UPDATE missions SET sync_error='revision_conflict' WHERE id IN('" + refused + "','" + known + "')");
  // `refused` and `known` carry the same refusal. This base row is all that sets them apart, and
  // it makes discard answer that the server has the mission.
  execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('mission','" + known + "','{}')");
  const auto discard = [&](const std::string& id) {
    return invoke("mission_discard", {{"projectId", project_}, {"id", id}}).refusal();
  };
  const auto acknowledge = [&](const std::string& id) {
    return invoke("mission_acknowledge", {{"projectId", project_}, {"id", id}}).refusal();
  };
  const auto count = [&] { return scalar("SELECT count(*) FROM missions"); };

  EXPECT_EQ(discard(known), "Validation: Cette mission existe sur le serveur : annulez-la plutôt.");
  // Discarding a mission that was not refused succeeds and does nothing.
  EXPECT_EQ(discard(fine), "");
  EXPECT_EQ(count(), 3) << "a mission without refusal stays";
  standing("agent");
  EXPECT_EQ(discard(refused), manager_refusal);
  sign_in(reader_);
  EXPECT_EQ(discard(refused), reader_refusal);
  EXPECT_EQ(acknowledge(known), reader_refusal);
  sign_in(technician_);
  standing("responsable");
  EXPECT_EQ(discard(refused), "");
  EXPECT_EQ(count(), 2);
  // The one operation left is that of the creation.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE entity_id='" + refused + "'"), 1) << "no new operation";

  EXPECT_EQ(acknowledge(known), "");
  // Zero for the whole table, because `refused` left with its row and `known` has just been
  // acknowledged.
  EXPECT_EQ(scalar("SELECT count(*) FROM missions WHERE sync_error IS NOT NULL"), 0);
  // No grant is given on this second project, so the refusal concerns access to the project and
  // not the mission.
  const std::string closed = seed_project();
  EXPECT_EQ(invoke("mission_acknowledge", {{"projectId", closed}, {"id", known}}).refusal(),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
}

}  // namespace mission_commands_test
