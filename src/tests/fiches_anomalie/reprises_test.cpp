// The sheets taken over from lifted notebook reserves at each listing: which
// reserves are taken, their numbers and identifiers, what a refused or
// failed candidate leaves, and the notebooks and acts that count.
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "tests/cahier_vt/fixture.hpp"

namespace fiches_anomalie_reprises_test {

using nlohmann::json;
using projects_testing::Reply;
namespace cv = sync_protocol::cahier_vt;
namespace fa = fiches_anomalie;

// The title matters to the callers: sheets taken from these notebooks are expected to carry the
// poste "PRS 3". Whatever is not replaced here comes from the shared sample notebook.
cv::CahierVt notebook_with(std::vector<cv::Reserve> reserves, const std::string& kind = "vt") {
  cv::CahierVt n = cahier_vt_testing::notebook("id-admin");
  n.kind = kind;
  n.header.title = "Poste PRS 3";
  n.reserves = std::move(reserves);
  return n;
}

// The lift date is a parameter because it decides the numbering order, and the identification
// because a blank one makes the candidate refused.
cv::Reserve lifted(const std::string& id, std::uint32_t number, const std::string& date,
                   const std::string& identification = "Câble mal serré") {
  return {id, number, identification, "Gaine", std::nullopt, cv::Lift{date, "Paul Durand", "Chef", "PD", ""}, {}};
}

class TakenOver : public cahier_vt_testing::NotebookDesk {
 protected:
  // Not a plain read: fa_list also records the reserves it takes over, so each call can add sheets
  // and use numbers. Tests that need one state twice keep the returned value.
  json listed() {
    const Reply reply = invoke("fa_list", {{"projectId", project_}});
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  // "number:reserve" of every listed sheet, in the listing's order.
  static std::vector<std::string> numbered(const json& listing, const std::string& member = "items") {
    // The origin comes first, as in "VT 3:r1"; a sheet without a reserve ends in "-". Passing
    // "reprises" reads the candidates that were returned without being recorded.
    std::vector<std::string> sheets;
    for (const json& item : listing[member]) {
      const json& sheet = item["fa"];
      sheets.push_back(sheet["origin"].get<std::string>() + " " + std::to_string(sheet["number"].get<int>()) + ":" +
                       (sheet.contains("reserve") ? sheet["reserve"]["reserveId"].get<std::string>() : "-"));
    }
    return sheets;
  }
  // Counts saves by hand as well as taken-over sheets, since both leave this audit action.
  std::int64_t saves() { return scalar("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.save'"); }
  // The sheet names a notebook, "ailleurs", that no test seeds, so only its reserve identifier can
  // match a seeded reserve.
  json hand_made(const std::string& reserve, const std::string& status = "a_envoyer") {
    json sheet = {{"number", 0},         {"status", status},      {"origin", "VT"},     {"poste", "PRS 3"},
                  {"subject", "Câble"},  {"blocking", false},     {"createdBy", ""},    {"createdAt", ""},
                  {"reserve", {{"cahierId", "ailleurs"}, {"reserveId", reserve}, {"reserveNumber", 1}}}};
    if (status == "annulee") sheet["cancelReason"] = "Doublon";
    const Reply reply = invoke("fa_save", {{"projectId", project_}, {"id", nullptr}, {"expectedRevision", 0},
                                           {"fa", sheet}});
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
};

TEST_F(TakenOver, EachListingRecordsNewlyLiftedReservesUnderConsecutiveNumbers) {
  // Numbers follow the lift dates, not the reserves' own numbers or their order: the hand-made
  // sheet holds VT 1, r2 lifted in February gets 2 and r1 lifted in October gets 3. r9 has no lift
  // and gives no sheet.
  const std::string vt = seed_notebook(notebook_with({lifted("r1", 5, "2024-10-01"), lifted("r2", 3, "2024-02-01"),
                                                      {"r9", 9, "Ouverte", "", std::nullopt, std::nullopt, {}}}));
  const std::string controls = seed_notebook(notebook_with({lifted("r1", 5, "2024-03-01")}, "controles"));
  cv::CahierVt trashed = notebook_with({lifted("r7", 7, "2024-01-01")});
  trashed.trashed_at = "2025-06-03T08:00:00+00:00";
  seed_notebook(trashed);
  const std::string unreadable = seed_notebook(notebook_with({lifted("r8", 8, "2024-01-01")}));
  // The payload stays valid JSON but is no complete notebook. Its lifted reserve is passed over
  // and the listing still succeeds, as with the trashed notebook above.
  execute("UPDATE cahiers_vt SET payload='{\"reserves\":[]}' WHERE id='" + unreadable + "'");
  hand_made("r-ailleurs");  // VT 1

  const json listing = listed();
  EXPECT_TRUE(listing["reprises"].empty());
  std::vector<std::string> sheets = numbered(listing);
  std::ranges::sort(sheets.begin() + 2, sheets.end());  // the two sheets numbered 1 come in either order
  EXPECT_EQ(sheets, (std::vector<std::string>{"VT 3:r1", "VT 2:r2", "Contrôles 1:r1", "VT 1:r-ailleurs"}));
  // Each origin counts on its own: VT has reached 3 and Contrôles 1, so the next are 4 and 2.
  EXPECT_EQ(listing["nextNumbers"], json({{"vt", 4}, {"controles", 2}}));
  for (const json& item : listing["items"]) {
    const json& sheet = item["fa"];
    // Indexing a const json does not create a missing member, so every listed sheet has to carry
    // "reprise"; the hand-made one is left out here.
    if (!sheet["reprise"]) continue;
    EXPECT_EQ(item["id"], fa::reprise_id(sheet["reserve"]["cahierId"].get<std::string>(),
                                         sheet["reserve"]["reserveId"].get<std::string>()));
    EXPECT_EQ(item["revision"], 1);
    EXPECT_EQ(sheet["createdBy"], admin_);
    EXPECT_EQ(sheet["status"], "a_envoyer");
    EXPECT_EQ(sheet["poste"], "PRS 3");
    EXPECT_EQ(sheet["reserve"]["cahierId"], sheet["origin"] == "VT" ? vt : controls);
  }
  // One save by hand plus three reserves taken over.
  EXPECT_EQ(saves(), 4);

  EXPECT_EQ(listed()["items"].size(), 4U) << "covered reserves are not taken again";
  EXPECT_EQ(saves(), 4);
}

TEST_F(TakenOver, RefusedCandidatesComeBackUnnumberedAndUseNoNumber) {
  // r3 is lifted first and would have been number 1, but its identification is only spaces. r5
  // gets that number instead.
  seed_notebook(notebook_with({lifted("r3", 3, "2024-01-01", "  "), lifted("r5", 5, "2024-02-01")}));
  const json listing = listed();
  EXPECT_EQ(numbered(listing, "reprises"), (std::vector<std::string>{"VT 0:r3"}));
  EXPECT_EQ(listing["reprises"][0]["fa"]["createdBy"], admin_);
  EXPECT_EQ(listing["reprises"][0].size(), 2U);
  EXPECT_EQ(numbered(listing), (std::vector<std::string>{"VT 1:r5"})) << "the refused one used no number";
  EXPECT_EQ(numbered(listed(), "reprises"), (std::vector<std::string>{"VT 0:r3"})) << "tried again at each listing";

  // r6 is a valid candidate, yet for the reader it comes back with number 0 beside r3. The single
  // recorded sheet and the single audited save show that this listing wrote nothing.
  seed_notebook(notebook_with({lifted("r6", 6, "2024-03-01")}));
  sign_in(reader_);
  const json read = listed();
  EXPECT_EQ(numbered(read, "reprises"), (std::vector<std::string>{"VT 0:r3", "VT 0:r6"}));
  EXPECT_EQ(read["items"].size(), 1U);
  EXPECT_EQ(saves(), 1);
}

TEST_F(TakenOver, AFailureAfterTheFirstWriteUndoesThatCandidateAlone) {
  bind();
  grant(project_, true, "responsable", now() - 10, now() + 3600);
  const std::string cahier = seed_notebook(notebook_with({lifted("r1", 1, "2024-01-01"), lifted("r2", 2, "2024-02-01"),
                                                          lifted("r3", 3, "2024-03-01")}));
  // The identifier is computed from the notebook and the reserve, so it is known before the sheet
  // exists and the trigger can aim at r2 alone.
  const std::string failing = fa::reprise_id(cahier, "r2");
  // RAISE(ABORT) undoes only the failing audit insert, not what the same candidate wrote earlier.
  // The zero counts below therefore depend on the taking over undoing its own sheet and outbox
  // rows.
  execute("CREATE TEMP TRIGGER no_audit BEFORE INSERT ON audit_events WHEN NEW.entity_id='" + failing +
          "' BEGIN SELECT RAISE(ABORT,'audit refused'); END");
  const json listing = listed();
  execute("DROP TRIGGER no_audit");
  EXPECT_EQ(numbered(listing, "reprises"), (std::vector<std::string>{"VT 0:r2"}));
  // r2's number was given back, so r3 takes 2.
  EXPECT_EQ(numbered(listing), (std::vector<std::string>{"VT 2:r3", "VT 1:r1"}));
  EXPECT_EQ(scalar("SELECT count(*) FROM fiches_anomalie WHERE id='" + failing + "'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE entity_id='" + failing + "'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='fiche_anomalie'"), 2);
  // With the trigger gone r2 is tried again and gets 3, the next free number, although its lift is
  // older than r3's.
  EXPECT_EQ(numbered(listed()), (std::vector<std::string>{"VT 3:r2", "VT 2:r3", "VT 1:r1"}));
}

TEST_F(TakenOver, OnlySheetsThatAreNotCancelledCoverAReserve) {
  const std::string cahier = seed_notebook(notebook_with({lifted("r1", 1, "2024-01-01"), lifted("r2", 2, "2024-02-01")}));
  const json by_hand = hand_made("r1");
  // The hand-made sheet covers r1 although it names another notebook, so only r2 is taken, as
  // number 2.
  EXPECT_EQ(numbered(listed()), (std::vector<std::string>{"VT 2:r2", "VT 1:r1"}));
  EXPECT_EQ(listed()["items"][1]["id"], by_hand["id"]) << "r1 is the hand-made sheet's";

  json cancelled = by_hand["fa"];
  cancelled["status"] = "annulee";
  cancelled["cancelReason"] = "Erreur";
  ASSERT_FALSE(invoke("fa_save", {{"projectId", project_}, {"id", by_hand["id"]}, {"expectedRevision", 1},
                                  {"fa", cancelled}})
                   .failed);
  const json uncovered = listed();
  // Cancelling uncovers r1 but does not free number 1: the cancelled sheet stays listed and the
  // new one gets 3.
  EXPECT_EQ(numbered(uncovered), (std::vector<std::string>{"VT 3:r1", "VT 2:r2", "VT 1:r1"}));
  EXPECT_EQ(uncovered["items"][0]["id"], fa::reprise_id(cahier, "r1"));

  json taken = uncovered["items"][0]["fa"];
  taken["status"] = "annulee";
  taken["cancelReason"] = "Erreur";
  ASSERT_FALSE(invoke("fa_save", {{"projectId", project_}, {"id", uncovered["items"][0]["id"]},
                                  {"expectedRevision", 1}, {"fa", taken}})
                   .failed);
  // r1 is uncovered once more, but its candidate would have the same computed identifier as the
  // sheet just cancelled. Nothing is added, so a taken-over sheet that was cancelled does not come
  // back.
  const json again = listed();
  EXPECT_TRUE(again["reprises"].empty()) << "its own sheet exists: dropped, not returned";
  EXPECT_EQ(again["items"].size(), 3U);
}

TEST_F(TakenOver, ReservesAsTheActsLeaveThem) {
  // The stored reserve has no lift; only the act brings one. The sheet appears only if the listing
  // applies the acts to the stored notebook.
  cv::CahierVt stored = notebook_with({{"r1", 1, "Câble", "", std::nullopt, std::nullopt, {}}});
  const std::string cahier = seed_notebook(stored);
  cv::Reserve lift_by_act = lifted("r1", 1, "2024-05-01");
  seed_act(cahier, cahier_vt_testing::reserve_act("5e0d9c1a-1111-4aaa-8bbb-000000000001", cahier, lift_by_act,
                                                  "id-admin"));
  EXPECT_EQ(numbered(listed()), (std::vector<std::string>{"VT 1:r1"}));

  const std::string other = seed_notebook(notebook_with({lifted("r4", 4, "2024-05-01")}));
  // r4 is already lifted in the stored payload, so it is still taken when its only act cannot be
  // read.
  execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES('bad','" + project_ + "','" +
          other + "','not an act',0)");
  EXPECT_EQ(numbered(listed()), (std::vector<std::string>{"VT 2:r4", "VT 1:r1"})) << "unreadable acts count as none";
}

TEST_F(TakenOver, AnUnreadableSheetStopsTheListingAndRecordsNothing) {
  seed_notebook(notebook_with({lifted("r1", 1, "2024-01-01")}));
  // '[]' is valid JSON but no sheet. The insert names no columns, so it must match the table's
  // columns in number and order.
  execute("INSERT INTO fiches_anomalie VALUES('broken','" + project_ + "',7,1,'[]','2024-01-01T00:00:00Z')");
  EXPECT_EQ(invoke("fa_list", {{"projectId", project_}}).refusal(), "Validation: FA locale illisible.");
  // The one row is the broken sheet itself: r1 was ready to be taken, but the refusal left it
  // unrecorded.
  EXPECT_EQ(scalar("SELECT count(*) FROM fiches_anomalie"), 1);
}

}  // namespace fiches_anomalie_reprises_test
