// What the synchronisation brings to missions: received versions over the
// local rows, the checks before a purge, the erasure of a purged mission
// with the photos only its entries used, and the notices of a pull.
#include "cahier_vt/cahier_vt.hpp"
#include "missions/missions.hpp"
#include "doors/project_access.hpp"
#include "tests/missions/fixture.hpp"

namespace missions_received_test {

using namespace missions_testing;

// Carries identity and role only. What this account may do on the project comes from grant(), so a
// test can turn the same user from manager into agent between two checks.
domain::User technician() {
  domain::User user;
  user.id = "id-tech";
  user.first_name = "Anne";
  user.last_name = "Martin";
  user.role = domain::Role::technician;
  return user;
}

class Received : public MissionDesk {
 protected:
  // Builds the envelope that comes with a received entity. The default accepted_at is a fixed
  // time, so the tests can look for that very text in updated_at and tell it from a time taken on
  // this machine.
  sync_protocol::State state(const std::string& entity, std::string accepted_at = "2026-12-05T10:00:00+00:00") {
    sync_protocol::State made;
    made.entity_id = uuid(entity);
    made.project_id = uuid(project_);
    made.accepted_at = std::move(accepted_at);
    return made;
  }
  // Runs the work in a transaction and gives back the AppError it threw, or nothing. The commit is
  // reached only when the work returns normally, so a refused receipt is never committed.
  std::optional<domain::AppError> failure(const std::function<void(sqlite::Connection&)>& work) {
    return projects_testing::error_of([&] {
      with_db([&](sqlite::Connection& db) {
        sqlite::Transaction transaction(db);
        work(db);
        transaction.commit();
      });
    });
  }
  // Every photo row says reserve res-1, even ph-unsent, which its entry lists under res-2 further
  // down. What ties a photo to an entry in these tests is therefore the list of ids in the
  // payload, not this column.
  void photo(const std::string& id) {
    execute("INSERT INTO cahier_vt_photos(id,project_id,cahier_id,reserve_id,name,mime,sha256,bytes,created_at) "
            "VALUES('" + id + "','" + project_ + "','" + std::string(notebook_id) +
            "','res-1','p.jpg','image/jpeg','00',x'ff','" + std::string(stamp) + "')");
  }
  // Queues one outbox row. The values are pasted into the SQL text, so they must hold no quote.
  // Rows get their sequence in the order of the calls, which the photo purge test uses to read
  // them back.
  void operation(const std::string& operation, const std::string& kind, const std::string& entity,
                 const std::string& status) {
    execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES('" +
            operation + "','" + entity + "','" + project_ + "','" + kind + "','{}','" + status + "','" +
            std::string(stamp) + "')");
  }
  std::int64_t count(const std::string& sql) { return scalar(sql); }
  // Uses the fixture's now(), the same clock that opens the one-day windows handed to grant(), so
  // the standing granted is in force when the viewer is checked.
  missions::Viewer viewer() { return {technician(), false, now()}; }
};

// A fixed id, so that entries and received states can name the mission without waiting for
// store_mission to give one. The purge rights test never stores it and uses it as an unknown
// mission.
constexpr std::string_view mission_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST_F(Received, AReceivedMissionReplacesTheLocalRowAndItsRefusal) {
  const mission::Mission local = assigned({target("A")});
  // The row starts with a refusal on it, so the NULL sync_error checked below can only come from
  // the receipt.
  store_mission(local, std::string(mission_id), "revision_conflict");
  mission::Mission received = local;
  received.targets.push_back(target("B"));
  with_db([&](sqlite::Connection& db) { missions::materialize(db, state(std::string(mission_id)), received); });
  // One matching row proves three things at once: the mission was replaced and not added beside
  // the old one, its refusal is gone, and its date is the acceptance time of the state.
  EXPECT_EQ(count("SELECT count(*) FROM missions WHERE sync_error IS NULL AND updated_at='2026-12-05T10:00:00+00:00'"),
            1);
  EXPECT_EQ(with_db([](sqlite::Connection& db) { return missions::all_missions(db).at(0).mission; }), received);

  mission::Mission empty = received;
  empty.targets.clear();
  mission::Mission unknown_state = received;
  unknown_state.state = "validee";
  // A mission without targets and one whose state is an unknown word are refused with the same
  // message, and by throwing, so that nothing of them is stored.
  for (const mission::Mission& refused : {empty, unknown_state}) {
    EXPECT_EQ(failure([&](sqlite::Connection& db) { missions::materialize(db, state(std::string(mission_id)), refused); }),
              domain::AppError::validation("Mission reçue invalide."));
  }
  // The row still holds targets A and B from the accepted receipt: neither refusal changed it.
  EXPECT_EQ(with_db([](sqlite::Connection& db) { return missions::all_missions(db).at(0).mission; }), received);
}

TEST_F(Received, AReceivedEntryDropsThePhotosOnlyTheLocalOneNamed) {
  store_mission(assigned({target("A")}), std::string(mission_id));
  mission::MissionSaisie local = entry(mission_id, target("A"));
  // Three photos for three outcomes: ph-kept is still named by the received entry, ph-noted only
  // by the notebook stored below, and ph-gone by neither. Only the last may be erased.
  local.reserves = {reserve("res-1", 9001, {"ph-kept", "ph-noted", "ph-gone"})};
  const std::string id = store_entry(local);
  execute("UPDATE mission_saisies SET sync_error='revision_conflict' WHERE id='" + id + "'");
  for (const char* p : {"ph-kept", "ph-noted", "ph-gone"}) photo(p);
  store_notebook(R"({"reserves":[{"photos":[{"id":"ph-noted"}]}]})");

  mission::MissionSaisie received = local;
  received.reserves = {reserve("res-1", 9001, {"ph-kept"})};
  received.late = true;
  received.fiche.observations = "Changé ailleurs";
  // The photo eraser is passed in as a function: the missions code finds which photos lost their
  // last user, and the notebook code knows how to remove one. Here it is erase_photo, not the
  // purge_photo used for purged missions.
  with_db([&](sqlite::Connection& db) {
    missions::materialize_saisie(db, state(id), received, cahier_vt::erase_photo);
  });
  const auto photos = with_db([](sqlite::Connection& db) {
    return *db.query_optional_text("SELECT group_concat(id,' ') FROM (SELECT id FROM cahier_vt_photos ORDER BY id)");
  });
  EXPECT_EQ(photos, "ph-kept ph-noted");
  // Unlike purge_photo, this way of erasing leaves no purge record for ph-gone.
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photo_purges"), 0);
  // The late flag has a column of its own beside the payload, and the receipt must write both. The
  // row had late false or unset locally and a refusal set by hand, so each condition shows a
  // change.
  EXPECT_EQ(count("SELECT late=1 AND sync_error IS NULL AND updated_at='2026-12-05T10:00:00+00:00' FROM "
                  "mission_saisies WHERE id='" + id + "'"),
            1);
  EXPECT_EQ(with_db([&](sqlite::Connection& db) {
              return missions::decode<mission::MissionSaisie>(
                  *db.query_optional_text("SELECT payload FROM mission_saisies WHERE id=?1", id));
            }),
            received);

  // The entry accepted just above differs only by its reserve number: 9001 went through, 9000 is
  // refused.
  mission::MissionSaisie lifted = received;
  lifted.reserves[0].number = 9000;
  EXPECT_EQ(failure([&](sqlite::Connection& db) {
              missions::materialize_saisie(db, state(id), lifted, cahier_vt::erase_photo);
            }),
            domain::AppError::validation("Saisie de mission reçue invalide."));
  // The entry sent next is the one already accepted, so the refusal can only come from the stored
  // payload, which no longer decodes. The receipt stops there and does not overwrite a row whose
  // photos it cannot read.
  execute("UPDATE mission_saisies SET payload='{' WHERE id='" + id + "'");
  EXPECT_EQ(failure([&](sqlite::Connection& db) {
              missions::materialize_saisie(db, state(id), received, cahier_vt::erase_photo);
            }),
            domain::AppError::validation("Mission locale illisible."));
}

TEST_F(Received, OnlyACancellationTheCentralServiceAcceptedMayBePurgedByAManager) {
  grant(project_, true, "responsable", now(), now() + 86'400);
  // Returns the error message or, when the purge is allowed, the project id. Both outcomes can
  // then be checked with one comparison, and a wrong refusal shows its text.
  const auto purgeable = [&](std::string_view id) {
    std::string project;
    const auto error = projects_testing::error_of(
        [&] { project = with_db([&](sqlite::Connection& db) { return missions::purgeable(db, viewer(), id); }); });
    return error ? error->message() : project;
  };
  mission::Mission cancelled = assigned({target("A")});
  cancelled.state = "annulee";
  const std::string id = store_mission(cancelled);
  const std::string open_one = store_mission(assigned({target("B")}));
  const std::string not_synced = "L’annulation n’est pas encore synchronisée. Réessayez après la synchronisation.";

  EXPECT_EQ(purgeable(mission_id), "Mission introuvable.");
  EXPECT_EQ(purgeable(open_one), "Seule une mission annulée peut être supprimée : annulez-la d’abord.");
  EXPECT_EQ(purgeable(id), not_synced) << "never accepted";
  // A row in sync_bases means the central service has accepted some state of this mission, not
  // that it knows of the cancellation. The blocked operation queued next is what still holds the
  // purge back.
  execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('mission','" + id + "','{}')");
  operation("op-1", "mission", id, "blocked");
  EXPECT_EQ(purgeable(id), not_synced) << "accepted once, the cancellation still unsent";
  execute("UPDATE sync_outbox SET status='accepted'");
  EXPECT_EQ(purgeable(id), project_);
  // The mission itself is still purgeable, so this refusal comes from the role alone.
  grant(project_, true, "agent", now(), now() + 86'400);
  EXPECT_EQ(purgeable(id), std::string(project_access::manager_message));
  execute("UPDATE missions SET payload='x' WHERE id='" + id + "'");
  // The manager's standing is given back first; otherwise the agent's refusal could hide the one
  // for the unreadable payload.
  grant(project_, true, "responsable", now(), now() + 86'400);
  EXPECT_EQ(purgeable(id), "Mission locale illisible.");
}

TEST_F(Received, ErasingAPurgedMissionKeepsOnlyThePhotosTheNotebookNames) {
  const std::string id = store_mission(assigned({target("A"), target("B")}), std::string(mission_id));
  const std::string other = store_mission(assigned({target("C")}));
  mission::MissionSaisie first = entry(mission_id, target("A"));
  // Each photo meets a different rule: ph-noted is also named by the notebook and stays, ph-sent
  // has an accepted operation, and ph-unsent has one still pending.
  first.reserves = {reserve("res-1", 9001, {"ph-noted", "ph-sent"}), reserve("res-2", 9002, {"ph-unsent"})};
  const std::string first_id = store_entry(first);
  // Valid JSON that is not an entry. The erasure must remove this row too and not stop on it,
  // although no photo list can be read from it.
  store_raw_entry("unreadable", id, "[1]");
  const std::string kept_id = store_entry(entry(other, target("C")));
  store_notebook(R"({"photos":["ph-noted"]})");
  for (const char* p : {"ph-noted", "ph-sent", "ph-unsent"}) photo(p);
  operation("op-sent", "cahier_vt_photo", "ph-sent", "accepted");
  execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES('op-sent','{}','" +
          std::string(stamp) + "')");
  operation("op-unsent", "cahier_vt_photo", "ph-unsent", "pending");
  operation("op-mission", "mission", id, "pending");
  operation("op-entry", "mission_saisie", first_id, "rejected");
  execute("INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES('op-entry','" + first_id +
          "','{\"payload\":{\"kind\":\"mission_saisie\"}}','conflict')");
  // Gives the mission and its entry a base each, under the kind that matches the entity, so the
  // count of zero below covers both kinds.
  for (const std::string& entity : {id, first_id})
    execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('" +
            std::string(entity == id ? "mission" : "mission_saisie") + "','" + entity + "','{}')");

  // With purge_photo as the eraser, each photo removed also leaves a row in
  // cahier_vt_photo_purges, which is checked below for the two that go.
  with_db([&](sqlite::Connection& db) {
    sqlite::Transaction transaction(db);
    missions::erase_purged(db, id, cahier_vt::purge_photo);
    transaction.commit();
  });
  EXPECT_EQ(count("SELECT count(*) FROM missions"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM mission_saisies WHERE id<>'" + kept_id + "'"), 0) << "unreadable one too";
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos WHERE id='ph-noted'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photo_purges WHERE id IN('ph-sent','ph-unsent')"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE operation_id='op-sent'"), 0) << "settled: erased";
  EXPECT_EQ(count("SELECT count(*) FROM sync_receipt_history"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt_photo'"), 0)
      << "the unsent one superseded first, then erased as settled";
  // op-mission was pending and op-entry rejected; both stay in the outbox as superseded. The photo
  // operations are gone altogether, so the count is two.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status='superseded'"), 2) << "the mission and the entry";
  EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sync_bases"), 0);
  // The event names no user: erase_purged is given a mission id and no account.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='mission.purged' AND entity_type='mission' AND "
                  "user_id IS NULL AND entity_id='" + id + "'"),
            1);

  // A mission no longer stored: only its audit event.
  with_db([&](sqlite::Connection& db) { missions::erase_purged(db, id, cahier_vt::purge_photo); });
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='mission.purged'"), 2);
}

TEST_F(Received, PurgingAPhotoRecordsItAndDropsOnlyItsSettledOperations) {
  photo("ph-1");
  // Accepted and rejected operations are settled and must go with the photo; pending and blocked
  // ones are still under way and must stay. op-other is settled too, but belongs to ph-2, so it
  // shows that the deletion is limited to one photo.
  operation("op-accepted", "cahier_vt_photo", "ph-1", "accepted");
  operation("op-rejected", "cahier_vt_photo", "ph-1", "rejected");
  operation("op-pending", "cahier_vt_photo", "ph-1", "pending");
  operation("op-blocked", "cahier_vt_photo", "ph-1", "blocked");
  operation("op-other", "cahier_vt_photo", "ph-2", "accepted");
  execute("INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES('op-rejected','ph-1','{}','r')");
  execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('cahier_vt_photo','ph-1','{}')");
  // The second round finds the photo already gone. It must neither fail nor add a second purge
  // record, hence the count of one below.
  for (int round = 0; round < 2; ++round)
    with_db([](sqlite::Connection& db) { cahier_vt::purge_photo(db, "ph-1"); });
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photo_purges WHERE id='ph-1'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_photos"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sync_bases"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sync_conflicts"), 0);
  // The inner query sorts by sequence before group_concat joins the ids, so the expected text
  // follows the order in which the operations were queued.
  const auto left = with_db([](sqlite::Connection& db) {
    return *db.query_optional_text("SELECT group_concat(operation_id,' ') FROM (SELECT operation_id FROM sync_outbox ORDER BY sequence)");
  });
  EXPECT_EQ(left, "op-pending op-blocked op-other");
}

TEST_F(Received, NoticesOfAPullComparedWithTheSnapshot) {
  grant(project_, true, "agent", now(), now() + 86'400);
  mission::Mission fresh = assigned({target("A")});
  fresh.number = 4;
  const std::string id = store_mission(fresh);
  mission::Mission own = assigned({target("B")});
  own.created_by = me;
  store_mission(own);
  const auto notices_since = [&](const missions::Snapshot& before) {
    return with_db([&](sqlite::Connection& db) { return missions::notices(db, before, viewer()); });
  };
  EXPECT_EQ(notices_since({}),
            (std::vector<mission::Notice>{{"Nouvelle mission n° 4", "Claire Roux vous confie 1 fiche."}}))
      << "an empty snapshot announces every open assigned mission; one he created himself, none";
  // The snapshot holds both missions, including the one that gives no notice: the choice of what
  // to announce is made in notices(), not here. Comparing it with unchanged rows gives nothing.
  const missions::Snapshot taken = with_db([](sqlite::Connection& db) { return missions::snapshot(db); });
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_TRUE(notices_since(taken).empty());

  mission::Mission cancelled = fresh;
  cancelled.state = "annulee";
  // Stored under the same id, so the comparison sees a change of state and not a new mission. The
  // snapshot taken before is used again as it was.
  store_mission(cancelled, id);
  EXPECT_EQ(notices_since(taken),
            (std::vector<mission::Notice>{{"Mission n° 4 annulée", "Elle est retirée de votre travail."}}));
  // A project refused to the account: he counts as an agent there, nothing fails.
  grant(project_, false, "responsable", now(), now() + 86'400);
  EXPECT_EQ(notices_since(taken).size(), 1u);
}

}  // namespace missions_received_test
