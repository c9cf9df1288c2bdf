// cahier_vt_create through the registry: the stamps, revision 1 with its
// history row, audit event and journal operation, the refusals that leave
// the database as it was, and the printed number kept unique.
#include "tests/cahier_vt/fixture.hpp"

#include <functional>
#include <vector>

namespace cahier_vt_create_test {

using namespace cahier_vt_testing;
using nlohmann::json;

class NotebookCreation : public NotebookDesk {};

TEST_F(NotebookCreation, StampsAndStoresRevisionOneWithItsAuditEvent) {
  // The proposal carries values that the command has to overrule: a foreign creator, a state past
  // preparation and a trash date. The checks on the reply below would fail if one of them were
  // taken over as sent.
  cv::CahierVt proposed = notebook("someone-else");
  proposed.state = "execution";
  proposed.trashed_at = "2025-06-01T08:00:00+00:00";
  // The generic fiche is a copy of the unit one, so it needs an id and a kind of its own. With it,
  // the createdBy stamp is checked in both lists.
  proposed.generics.push_back(proposed.fiches[0]);
  proposed.generics[0].id = "9e9e9e9e9e9e9e9e9e9e";
  proposed.generics[0].kind = "generic";
  const auto reply = create(proposed, project_);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  const std::string id = reply.value["id"];
  EXPECT_EQ(reply.value["revision"], 1);
  const json& cahier = reply.value["cahier"];
  EXPECT_EQ(cahier["state"], "preparation");
  // Passes when the member is absent and when it is null, so the test does not fix which of the
  // two forms the reply uses.
  EXPECT_FALSE(cahier.contains("trashedAt") && !cahier["trashedAt"].is_null());
  EXPECT_EQ(cahier["creator"], admin_);
  EXPECT_EQ(cahier["creatorName"], "Anne Martin");
  EXPECT_EQ(cahier["createdAt"], cahier["updatedAt"]);
  EXPECT_EQ(cahier["reserves"], json::array());
  EXPECT_EQ(cahier["fiches"][0]["createdBy"], admin_);
  EXPECT_EQ(cahier["generics"][0]["createdBy"], admin_);
  EXPECT_EQ(reply.value["sync"], nullptr);

  // No id filter here: a second notebook at revision 1 would fail the count as well.
  EXPECT_EQ(scalar("SELECT count(*) FROM cahiers_vt WHERE revision=1"), 1);
  // The join compares the payloads as text, so the history row must hold the very same JSON as the
  // notebook row, and its created_at must equal the notebook's updated_at.
  EXPECT_EQ(scalar("SELECT count(*) FROM cahier_vt_events e JOIN cahiers_vt c ON c.id=e.cahier_id AND "
                   "c.payload=e.payload AND e.revision=1 AND e.created_at=c.updated_at"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='cahier_vt.created' AND entity_type='cahier_vt' "
                   "AND entity_id='" + id + "' AND user_id='" + admin_ + "'"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);  // not bound: nothing journalled
  // Read back from the stored payload, since the reply alone would not prove what was written.
  EXPECT_EQ(stored(id).creator, admin_);
}

// Once bound, the notebook belongs to the central account while the audit row keeps the local
// user, so the two identities are checked apart. The creator is sent empty and has to be filled in
// by the command.
TEST_F(NotebookCreation, BoundWorkstationActsAsTheCentralAccountAndJournalsOnce) {
  bind_with_grant();
  const auto reply = create(notebook(""), project_);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  const std::string id = reply.value["id"];
  EXPECT_EQ(reply.value["cahier"]["creator"], projects_testing::account);
  EXPECT_EQ(reply.value["permissions"]["creator"], true);
  EXPECT_EQ(reply.value["sync"], "pending");
  // The creator is read from inside the journalled request, which shows that the stamped notebook
  // is what gets queued and not the proposal with its empty creator.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt' AND entity_id='" + id +
                   "' AND status='pending' AND json_extract(request_json,'$.payload.data.creator')='" +
                   projects_testing::account + "'"),
            1);
  // The audit event names the local account.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='cahier_vt.created' AND user_id='" + admin_ + "'"),
            1);
}

TEST_F(NotebookCreation, RefusalsLeaveTheDatabaseAsItWas) {
  // Seeded before the snapshot, so that whatever it writes is already part of the text compared at
  // the end.
  const std::string completed = seed_project("completed", "P-2");
  cv::CahierVt bad_date = notebook(admin_);
  bad_date.header.edition_date = "01/06/2025";
  // The extra member can only travel as raw JSON, as the CahierVt struct has no place for it. That
  // is why this case calls invoke directly and not create.
  json unknown_member = json_of(notebook(""));
  unknown_member["colour"] = "rouge";
  const std::string before = dump();
  // An empty refusal means that the call must fail but its wording is left open.
  struct Case {
    std::string what;
    std::function<projects_testing::Reply()> call;
    std::string refusal;
  };
  // The first expected text is built from the record's own issue(), so it follows the check's
  // wording. If issue() found nothing, the "?" would stand in its place.
  const std::vector<Case> cases = {
      {"invalid record", [&] { return create(bad_date, project_); },
       "Validation: Enregistrement refusé — " + bad_date.issue().value_or("?") +
           ". Corrigez ce point : vos autres saisies sont conservées."},
      {"completed project", [&] { return create(notebook(""), completed); },
       "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
      {"unknown project", [&] { return create(notebook(""), "absent"); },
       "Validation: Sélectionnez un chantier existant."},
      {"unknown member", [&] { return invoke("cahier_vt_create", {{"projectId", project_}, {"cahier", unknown_member}}); },
       ""},
      {"reader", [&] {
         // The account is switched back before returning, so that a case placed after this one
         // still runs as the administrator.
         sign_in(reader_);
         auto reply = create(notebook(""), project_);
         sign_in(admin_);
         return reply;
       },
       "Forbidden: Le compte lecteur est en consultation seule."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = c.call();
    EXPECT_TRUE(reply.failed);
    if (!c.refusal.empty()) {
      EXPECT_EQ(reply.refusal(), c.refusal);
    }
  }
  // Compared once after all the cases: a stray row from one of them fails here, but the trace no
  // longer tells which.
  EXPECT_EQ(dump(), before);
}

// The grant's role is what counts here: the workstation is bound and the project allowed, yet an
// agent may not create. The snapshot is taken after signing in, so only the creation itself can
// change it.
TEST_F(NotebookCreation, AnAgentIsRefusedTheCreation) {
  bind_with_grant("agent");
  sign_in(technician_);
  const std::string before = dump();
  EXPECT_EQ(create(notebook(""), project_).refusal(),
            "Forbidden: Seul le responsable VT du chantier crée un cahier ou son édition suivante.");
  EXPECT_EQ(dump(), before);
}

TEST_F(NotebookCreation, PrintedNumbersStayUniqueOutsideTheTrash) {
  // Varies only the number and the indice, so a refusal can come from nothing but the pair already
  // being held.
  const auto numbered = [&](const std::string& number, const std::string& indice) {
    cv::CahierVt n = notebook("");
    n.header.number = number;
    n.header.indice = indice;
    return create(n, project_);
  };
  const std::string taken = "Validation: Ce numéro de cahier VT existe déjà sur ce chantier. Changez le numéro ou l’indice.";
  const auto first = numbered("A12", "b");
  ASSERT_FALSE(first.failed) << first.refusal();
  // "a12" with "B" meets the stored "A12" with "b", so case is ignored; the next call shows that
  // surrounding spaces are too.
  EXPECT_EQ(numbered("a12", "B").refusal(), taken);
  EXPECT_EQ(numbered(" A12 ", " b").refusal(), taken);
  // An empty indice is a value like another: "A12" without one is free the first time and taken
  // when it is asked for again below.
  EXPECT_FALSE(numbered("A12", "").failed);
  EXPECT_FALSE(numbered("A13", "b").failed);
  EXPECT_EQ(numbered("A12", "").refusal(), taken);
  // Another project may hold the same number.
  cv::CahierVt elsewhere = notebook("");
  // The default notebook is also "A12" with "b", the pair already held in the first project, so
  // its success shows that the rule stops at the project.
  EXPECT_FALSE(create(elsewhere, seed_project("active", "P-3")).failed);

  // A trashed notebook's number is free again.
  const std::string id = first.value["id"];
  // Only the payload is changed, so the number check has to find the trash date there. The refused
  // attempts above stored nothing, which leaves this row as the one holder of the pair.
  execute("UPDATE cahiers_vt SET payload=json_set(payload,'$.trashedAt','2025-06-10T00:00:00+00:00') WHERE id='" +
          id + "'");
  EXPECT_FALSE(numbered("A12", "B").failed);
}

}  // namespace cahier_vt_create_test
