// Reserve photos through the registry (the checks in their order, the row
// with its journal operation, the data URL) and the erasure of what the
// central service purged: every row of a notebook in every table, its
// purge lists, and the photo purge finished once its operation settles.
#include "tests/cahier_vt/fixture.hpp"
#include "tests/missions/fixture.hpp"

#include "fiches_anomalie/fiches_anomalie.hpp"

#include "common/base64.hpp"
#include "common/uuid.hpp"

#include <vector>

namespace cahier_vt_photos_purge_test {

using namespace cahier_vt_testing;
using nlohmann::json;

// One text answers four separate causes in the refusal table below: size, bytes that do not match
// the type, an unlisted type and a blank name. A case that breaks there is therefore identified by
// its label, not by the message.
const std::string refused = "Validation: Photo refusée : JPEG ou PNG de 600 Ko au maximum.";

// Only the first three bytes make the buffer pass as a JPEG; the rest is filler, so nothing here
// decodes an image. The size must be at least 3, because those three writes are not
// bounds-checked.
std::vector<std::uint8_t> jpeg(std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0x11);
  bytes[0] = 0xFF;
  bytes[1] = 0xD8;
  bytes[2] = 0xFF;
  return bytes;
}

// Every test starts on a bound workstation holding a grant, with one stored notebook. Photos are
// added and read through the registered commands, whereas erasure and photo purges call the module
// functions directly on the database. Results are then checked by counting rows, so a test sees
// both the answer and what was really stored.
class NotebookPhotos : public NotebookDesk {
 protected:
  NotebookPhotos() {
    bind_with_grant();
    record_ = notebook(projects_testing::account);
    id_ = seed_notebook(record_);
  }
  // The defaults form a request that is accepted, so a test changes just the argument it is about.
  // The bytes travel as a JSON array of numbers, not as text.
  projects_testing::Reply add(const std::vector<std::uint8_t>& bytes, const std::string& name = "photo.jpg",
                              const std::string& mime = "image/jpeg", const std::string& reserve = "r1") {
    return invoke("cahier_vt_photo_add",
                  {{"cahierId", id_}, {"reserveId", reserve}, {"name", name}, {"mime", mime}, {"bytes", bytes}});
  }
  // A function returning a value cannot use the ASSERT macros, so a refused photo is reported here
  // and the id is read all the same. Look at the first failure when a test using this helper
  // breaks.
  std::string added(const std::vector<std::uint8_t>& bytes = jpeg(64)) {
    const auto reply = add(bytes);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value["id"];
  }
  // Erasing the notebook yields the sheets drawn from it, which are passed straight to the sheet
  // erasure; the sheets listed by the caller follow in the same transaction. A sheet may come by
  // both ways. Without a notebook only the list is handled, and an empty list is allowed.
  void erase(const std::optional<std::string>& notebook, const std::vector<std::string>& sheets = {}) {
    on_db([&](sqlite::Connection& db) {
      sqlite::Transaction transaction(db);
      if (notebook) fiches_anomalie::erase_purged(db, cahier_vt::erase_purged(db, *notebook));
      fiches_anomalie::erase_purged(db, sheets);
      transaction.commit();
    });
  }
  // The link to the notebook stands only inside the payload, at reserve.cahierId, and in no column
  // of the row. A sheet seeded for another notebook id can thus be erased only by being listed.
  std::string seed_sheet(const std::string& cahier) {
    const std::string id = common::Uuid::v4().to_string();
    execute("INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES('" + id + "','" +
            project_ + "',1,1,'{\"reserve\":{\"cahierId\":\"" + cahier + "\"}}','2025-06-01T08:00:00+00:00')");
    return id;
  }
  // The default condition "1" is true for each row, so the whole table is counted. Conditions are
  // pasted into the SQL unescaped, which suits ids and fixed words without quotes.
  std::int64_t count(const std::string& table, const std::string& where = "1") {
    return scalar("SELECT count(*) FROM " + table + " WHERE " + where);
  }
  // This is the notebook as it was seeded and it does not follow later writes. Tests that need a
  // second notebook copy it and change the header number before seeding.
  cv::CahierVt record_;
  std::string id_;
};

TEST_F(NotebookPhotos, APhotoIsStoredWithItsOperationAndReadBackAsADataUrl) {
  // 614,400 bytes is 600 × 1024, the largest size accepted; the refusal table sends one byte more.
  const auto bytes = jpeg(614'400);
  // An overlong name is shortened, not refused: 150 letters go in and 120 are kept.
  const auto reply = add(bytes, std::string(150, 'p'));
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value["name"], std::string(120, 'p'));
  const std::string photo = reply.value["id"];
  EXPECT_EQ(count("cahier_vt_photos", "id='" + photo + "' AND cahier_id='" + id_ + "' AND reserve_id='r1'"), 1);
  // The journal operation is filed under the photo's own id, not under the notebook's.
  EXPECT_EQ(count("sync_outbox", "kind='cahier_vt_photo' AND entity_id='" + photo + "'"), 1);

  const auto url = invoke("cahier_vt_photo", {{"id", photo}});
  ASSERT_FALSE(url.failed) << url.refusal();
  // The whole content is compared: 614,400 bytes divide evenly by three, which gives 819,200
  // base64 characters and no padding.
  EXPECT_EQ(url.value, "data:image/jpeg;base64," + common::base64_encode(std::span<const std::uint8_t>(bytes)));
  // An unknown photo is answered with null and is not a refusal.
  EXPECT_TRUE(invoke("cahier_vt_photo", {{"id", "unknown"}}).value.is_null());
}

TEST_F(NotebookPhotos, ANameOfWideCharactersIsCutToItsBytesOnACharacterBoundary) {
  std::string name;
  // The name comes to 130 × 4 = 520 bytes. Even 120 of these characters would take 480 bytes, so
  // the byte limit decides: 200 bytes are kept, that is 50 whole characters.
  for (int i = 0; i < 130; ++i) name += "\xF0\x9F\x93\xB7";  // four bytes each
  const auto reply = add(jpeg(64), name);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value["name"].get<std::string>(), name.substr(0, 200));
}

TEST_F(NotebookPhotos, RefusedPhotosLeaveNoRow) {
  // These bytes are refused under the JPEG type and accepted as image/png at the end of the test,
  // which shows that the mismatch is the cause and not the content.
  std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string mime;
    std::string name;
    std::string reserve;
    std::string refusal;
  };
  // Each case departs from an accepted request in one respect. The type must be spelled exactly:
  // image/jpg does not pass for image/jpeg, even with JPEG bytes.
  const Case cases[] = {
      {"one byte too many", jpeg(614'401), "image/jpeg", "a.jpg", "r1", refused},
      {"PNG bytes called JPEG", png, "image/jpeg", "a.jpg", "r1", refused},
      {"image/jpg", jpeg(64), "image/jpg", "a.jpg", "r1", refused},
      {"blank name", jpeg(64), "image/jpeg", "  ", "r1", refused},
      {"unknown reserve", jpeg(64), "image/jpeg", "a.jpg", "r9",
       "Validation: Réserve introuvable : enregistrez-la avant d’ajouter une photo."},
  };
  const std::string before = dump();
  for (const Case& c : cases) EXPECT_EQ(add(c.bytes, c.name, c.mime, c.reserve).refusal(), c.refusal) << c.what;
  EXPECT_EQ(dump(), before);
  // The accepted photo comes after the comparison of the dumps because it writes rows.
  EXPECT_FALSE(add(png, "a.png", "image/png").failed);
}

TEST_F(NotebookPhotos, AReserveOfTheAgentsOwnMissionEntryTakesPhotos) {
  namespace mt = missions_testing;
  // Both entries concern the same mission, target and notebook and differ in their agent and
  // reserve. Neither reserve is in the notebook, so r7 can only be found through the signed-in
  // account's own entry.
  auto mine = mt::entry("m1", mt::target("f1f1f1f1f1f1f1f1f1f1"), projects_testing::account);
  mine.reserves = {mt::reserve("r7", 9001)};
  auto theirs = mt::entry("m1", mt::target("f1f1f1f1f1f1f1f1f1f1"), mt::other_agent);
  theirs.reserves = {mt::reserve("r8", 9002)};
  on_db([&](sqlite::Connection& db) {
    // No column names the agent: the owner of an entry has to be read from its payload.
    for (const auto* saisie : {&mine, &theirs})
      db.execute("INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,updated_at) "
                 "VALUES(?1,?2,'m1',?3,?4,'t')",
                 common::Uuid::v4().to_string(), project_, id_, common::to_text(*saisie));
  });
  EXPECT_FALSE(add(jpeg(64), "a.jpg", "image/jpeg", "r7").failed);
  EXPECT_EQ(add(jpeg(64), "a.jpg", "image/jpeg", "r8").refusal(),
            "Validation: Réserve introuvable : enregistrez-la avant d’ajouter une photo.");
}

TEST_F(NotebookPhotos, AgentsAddPhotosOnlyToOpenNotebooksAndNobodyToTrashedOnes) {
  const std::string manager_only =
      "Forbidden: Cette modification est réservée au responsable VT. En tant qu’agent VT, vous ajoutez et "
      "remplissez vos fiches, pointez sous votre signature et gérez les réserves.";
  cv::CahierVt closed = record_;
  closed.state = "closed";
  closed.header.number = "C1";
  const std::string closed_id = seed_notebook(closed);
  cv::CahierVt trashed = record_;
  trashed.header.number = "T1";
  trashed.trashed_at = "2025-06-01T08:00:00+00:00";
  const std::string trashed_id = seed_notebook(trashed);
  // Only the notebook varies between calls, so a different answer comes from its state or from the
  // account signed in.
  const auto add_to = [&](const std::string& cahier) {
    return invoke("cahier_vt_photo_add", {{"cahierId", cahier},
                                          {"reserveId", "r1"},
                                          {"name", "a.jpg"},
                                          {"mime", "image/jpeg"},
                                          {"bytes", jpeg(8)}});
  };
  // The first account manages the project and may still add to a closed notebook. The trash stops
  // it as well, with the same message an agent gets.
  EXPECT_FALSE(add_to(closed_id).failed);
  EXPECT_EQ(add_to(trashed_id).refusal(), manager_only);
  // The grant turns to the agent role, valid from a minute ago to a day ahead, so that a slow run
  // stays inside its dates.
  grant(project_, true, "agent", now() - 60, now() + 86'400);
  sign_in(technician_);
  EXPECT_EQ(add_to(closed_id).refusal(), manager_only);
  EXPECT_FALSE(add_to(id_).failed);
  sign_in(reader_);
  EXPECT_EQ(add_to(id_).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  // A reader is refused the addition but not the reading: an unknown id is answered instead of
  // forbidden.
  EXPECT_FALSE(invoke("cahier_vt_photo", {{"id", "unknown"}}).failed);
}

TEST_F(NotebookPhotos, ErasingAPurgedNotebookLeavesOnlyItsPurgeRows) {
  const std::string photo = added();
  const std::string act = "0aaaaaaa-0000-4000-8000-000000000001";
  seed_act(id_, reserve_act(act, id_, record_.reserves[0], projects_testing::account));
  // The operation is filed under the act, and its request names the notebook only at
  // payload.data.event.cahierId. It is already accepted, so erasure has to take settled operations
  // too.
  execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES("
          "'op-act','" + act + "','" + project_ + "','cahier_vt_act','{\"payload\":{\"data\":{\"event\":{\"cahierId\":\"" +
          id_ + "\"}}}}','accepted','2025-06-01T08:00:00+00:00')");
  // Receipts and conflicts carry no notebook id. They can be reached only through the operation
  // id, so they must be found before the journal row that leads to them is gone.
  execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES('op-act','{}','x')");
  execute("INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES('op-act','e','{}','r')");
  seed_operation("cahier_vt", id_, "pending");
  execute("INSERT INTO sync_bases VALUES('cahier_vt','" + id_ + "','{}')");
  // The base of a photo is filed under the photo id and names its notebook in the payload.
  execute("INSERT INTO sync_bases VALUES('cahier_vt_photo','" + photo + "','{\"payload\":{\"data\":{\"cahierId\":\"" +
          id_ + "\"}}}')");
  // One sheet is drawn from the notebook, the other is reachable only through the purge list.
  const std::string drawn = seed_sheet(id_);
  const std::string listed = seed_sheet("elsewhere");
  seed_operation("fiche_anomalie", drawn, "pending");
  // Another notebook's rows stay.
  cv::CahierVt other = record_;
  other.header.number = "Z9";
  const std::string kept = seed_notebook(other);
  const std::string kept_sheet = seed_sheet(kept);

  // The drawn sheet is listed as well, so it is met twice; the two purge rows counted below show
  // that this leaves one row per sheet.
  erase(id_, {listed, drawn});
  for (const char* table : {"cahiers_vt", "cahier_vt_events", "cahier_vt_acts", "cahier_vt_photos"}) {
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table + " WHERE " +
                     (std::string(table) == "cahiers_vt" ? "id" : "cahier_id") + "='" + id_ + "'"),
              0)
        << table;
  }
  // These counts cover whole tables, which works because the notebook that stays was seeded
  // without any sync row. The photo's own operation, queued when it was added, is among those
  // erased.
  EXPECT_EQ(count("sync_outbox"), 0);
  EXPECT_EQ(count("sync_receipt_history"), 0);
  EXPECT_EQ(count("sync_conflicts"), 0);
  EXPECT_EQ(count("sync_bases"), 0);
  EXPECT_EQ(count("fiches_anomalie"), 1);
  EXPECT_EQ(count("fiches_anomalie", "id='" + kept_sheet + "'"), 1);
  EXPECT_EQ(count("cahiers_vt", "id='" + kept + "'"), 1);
  EXPECT_EQ(count("cahier_vt_purges", "id='" + id_ + "' AND project_id='" + project_ + "'"), 1);
  EXPECT_EQ(count("fiche_anomalie_purges", "project_id='" + project_ + "'"), 2);
  // The event carries no user, since the purge was not decided by anyone signed in here.
  EXPECT_EQ(count("audit_events", "action='cahier_vt.purged_now' AND user_id IS NULL AND entity_id='" + id_ + "'"),
            1);

  // Again, and for a notebook never held: the first times stay, nothing fails.
  execute("UPDATE cahier_vt_purges SET purged_at='first'");
  // With the time just replaced by a marker, a repeated erasure that rewrote the row would be
  // noticed.
  erase(id_);
  erase("never-held");
  erase(std::nullopt);
  EXPECT_EQ(count("cahier_vt_purges", "id='" + id_ + "' AND purged_at='first'"), 1);
  // A notebook never held has no row to take a project from, so its purge is recorded with an
  // empty project.
  EXPECT_EQ(count("cahier_vt_purges", "id='never-held' AND project_id=''"), 1);
  // Three events: two erasures of the same notebook and one of the unknown one. The call without a
  // notebook adds none.
  EXPECT_EQ(count("audit_events", "action='cahier_vt.purged_now'"), 3);
}

TEST_F(NotebookPhotos, APurgedPhotoKeepsItsUnsentOperationUntilItsReceipt) {
  const std::string photo = added();
  const auto purged = [&] {
    return on_db([&](sqlite::Connection& db) { return cahier_vt::photo_purged(db, photo); });
  };
  const auto acknowledge = [&] {
    on_db([&](sqlite::Connection& db) { cahier_vt::purge_acknowledged_photo(db, photo); });
  };
  acknowledge();  // not listed: nothing
  EXPECT_EQ(count("cahier_vt_photos"), 1);
  EXPECT_FALSE(purged());

  // The purge is found by comparing two records, so the photo must be cited in the first and
  // missing from the second.
  record_.reserves[0].photos.push_back({photo, "photo.jpg"});
  cv::CahierVt without = record_;
  without.reserves[0].photos.clear();
  on_db([&](sqlite::Connection& db) { cahier_vt::drop_removed_photos(db, id_, record_, without); });
  EXPECT_TRUE(purged());
  EXPECT_EQ(count("cahier_vt_photos"), 0);
  // The photo row goes at once, but its unsent operation stays in the journal until the service
  // has settled it.
  EXPECT_EQ(count("sync_outbox", "kind='cahier_vt_photo' AND status='pending'"), 1);

  // The settling is imitated by hand: the operation is marked accepted and given a receipt.
  execute("UPDATE sync_outbox SET status='accepted' WHERE kind='cahier_vt_photo'");
  execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) SELECT operation_id,'{}','x' FROM "
          "sync_outbox WHERE kind='cahier_vt_photo'");
  // The same call that did nothing at the start now removes the operation and its receipt, because
  // the photo is listed as purged.
  acknowledge();
  EXPECT_EQ(count("sync_outbox", "kind='cahier_vt_photo'"), 0);
  EXPECT_EQ(count("sync_receipt_history"), 0);
}

TEST_F(NotebookPhotos, ThePurgeSummaryCountsTheStoredRecord) {
  added();
  // One byte more than the first photo, so the two differ in content.
  added(jpeg(65));
  seed_sheet(id_);
  // The act brings in a third reserve, r3, but acts are not applied for this count: the stored
  // record still has two.
  seed_act(id_, reserve_act("0aaaaaaa-0000-4000-8000-000000000001", id_, {"r3", 9, "Nouvelle", "", {}, {}, {}},
                            projects_testing::account));
  const auto summary = invoke("cahier_vt_purge_summary", {{"id", id_}});
  ASSERT_FALSE(summary.failed) << summary.refusal();
  EXPECT_EQ(summary.value, (json{{"fiches", 1}, {"photos", 2}, {"reserves", 2}}));
  // JSON equality holds 1 and 1.0 to be equal; comparing the text also fixes the counts as plain
  // integers.
  EXPECT_EQ(summary.value.dump(), R"({"fiches":1,"photos":2,"reserves":2})");
}

}  // namespace cahier_vt_photos_purge_test
