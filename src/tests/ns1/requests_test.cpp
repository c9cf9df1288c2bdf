// Material requests through ns1::change: saving under optimistic concurrency,
// deleting by marker, and deleting an archived export; every refusal leaves
// every table as it was.
#include "tests/ns1/library.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ns1_requests_test {

using namespace ns1_testing;
using nlohmann::json;

// Every test here starts from a published version and knows the id of one of its rows. Requests
// are built by fresh and sent through the ns1 change command: save goes through change when
// success is expected, and refused returns the error pair when failure is. Tests then read the
// tables directly, because an answer alone would not show what was stored or left alone.
class Requests : public Library {
 protected:
  Requests() {
    published(2);
    // Requests name a row by its id, so the id is looked up once by marker. The result is
    // dereferenced unchecked: published must have run first and left a row with marker '1'.
    row_ = *db.query_optional_text("SELECT id FROM ns1_rows WHERE marker='1'");
  }
  /// A new request of one line on the published row.
  json fresh(std::size_t lines = 1) {
    // Revision 0 together with an empty id makes the save a creation; the first save then answers
    // revision 1.
    ns1::Request made = request(lines, row_);
    made.revision = 0;
    return value_of(made);
  }
  json save(const domain::User& user, const json& sent) { return change(user, "save_request", sent); }

  std::string row_;
};

// Follows one request through revisions 1, 2 and 3. Each save must send the revision last
// answered, so the document returned by one save is the starting point of the next.
TEST_F(Requests, SavesCreateThenRaiseTheRevision) {
  const json saved = save(technician, fresh());
  const std::string id = saved["id"];
  // 36 characters is the length of a UUID in text: 32 hexadecimal digits and 4 hyphens. The id was
  // sent empty, so the command assigned it.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(saved["revision"], 1);
  EXPECT_EQ(db.query_optional_text("SELECT owner FROM ns1_requests WHERE id=?1", id), "u-tech");
  // The stored payload equals the answer, so the assigned id and the raised revision are written
  // inside the payload too, not just in the columns.
  EXPECT_EQ(json::parse(*db.query_optional_text("SELECT payload FROM ns1_requests WHERE id=?1", id)), saved);
  // Must run before the second save: the query names no id, and at this point the creation is the
  // one save audited.
  EXPECT_EQ(db.query_optional_text("SELECT entity_id FROM audit_events WHERE action='ns1_save_request'"), "")
      << "the id that was sent";

  json edited = saved;
  edited["comment"] = "Livraison avant lundi";
  const json second = save(technician, edited);
  EXPECT_EQ(second["revision"], 2);
  EXPECT_EQ(second["comment"], "Livraison avant lundi");
  // saved still carries revision 1 while the stored request is at 2, which is the stale save that
  // optimistic concurrency refuses.
  EXPECT_EQ(refused(technician, "save_request", saved),
            validation("Conflit de demande : données conservées, rechargez avant d’enregistrer"));
  // With a single request stored, the number read here is its revision: still 2, so the refused
  // save did not raise it.
  EXPECT_EQ(count("SELECT revision FROM ns1_requests"), 2);
  EXPECT_EQ(save(admin, second)["revision"], 3) << "an admin saves anyone's request; the owner stays";
  EXPECT_EQ(db.query_optional_text("SELECT owner FROM ns1_requests WHERE id=?1", id), "u-tech");
}

// Each case changes one thing in a copy of a request that would otherwise be accepted, so the
// refusal can be put down to that change alone.
TEST_F(Requests, SaveRefusalsChangeNothing) {
  const json saved = save(technician, fresh());
  db.execute("INSERT INTO projects (id,name,number,status,details_json,revision,created_by,created_at,updated_at) "
             "VALUES ('p-done','Poste','P-2','completed','{}',1,'u-admin','t','t')");
  // Two messages divide the bad quantities. A value that is not an integer, such as 2.5 or "2",
  // makes the request unreadable; an integer outside 1 to 100 000, such as 0 or 100001, is read
  // and then refused by the limits.
  const std::string unreadable = "Demande invalide : quantités entières positives requises";
  const std::string limits = "Quantité attendue : entier de 1 à 100 000 ; référence d’approvisionnement sourcée";
  // The unknown id q-none shows the order of the checks: a technician is stopped at ownership,
  // while an admin passes it and meets the revision conflict.
  const std::vector<std::tuple<std::string, domain::User, std::function<void(json&)>,
                               std::pair<domain::ErrorKind, std::string>>>
      cases{
          {"a reader", reader, [](json&) {}, forbidden("Consultation seule")},
          {"another technician", other_technician, [](json&) {}, forbidden("Demande d’un autre utilisateur")},
          {"an id never stored, for a technician", technician, [](json& d) { d["id"] = "q-none"; },
           forbidden("Demande d’un autre utilisateur")},
          {"an id never stored, for an admin", admin, [](json& d) { d["id"] = "q-none"; },
           validation("Conflit de demande : données conservées, rechargez avant d’enregistrer")},
          {"a quantity of 2.5", technician, [](json& d) { d["lines"][0]["quantity"] = 2.5; }, validation(unreadable)},
          {"a quantity as text", technician, [](json& d) { d["lines"][0]["quantity"] = "2"; }, validation(unreadable)},
          {"no lines member", technician, [](json& d) { d.erase("lines"); }, validation(unreadable)},
          {"not an object", technician, [](json& d) { d = json::array(); }, validation(unreadable)},
          {"a quantity of 0", technician, [](json& d) { d["lines"][0]["quantity"] = 0; }, validation(limits)},
          {"a quantity of 100001", technician, [](json& d) { d["lines"][0]["quantity"] = 100001; },
           validation(limits)},
          {"a row of no published version", technician, [](json& d) { d["lines"][0]["row_id"] = "r-none"; }, storage},
          {"a completed site", technician, [](json& d) { d["project_id"] = "p-done"; },
           validation("Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.")},
      };
  for (const auto& [name, user, alter, refusal] : cases) {
    json sent = saved;
    alter(sent);
    EXPECT_EQ(refused(user, "save_request", sent), refusal) << name;
  }
  // 100 000 itself is accepted. The answer 2 also proves that none of the refused saves raised the
  // revision: at_limit still sends 1, which would otherwise conflict.
  json at_limit = saved;
  at_limit["lines"][0]["quantity"] = 100000;
  EXPECT_EQ(save(technician, at_limit)["revision"], 2);
}

TEST_F(Requests, DeletedRequestsStayDeletedAndCannotBeSaved) {
  const json saved = save(technician, fresh());
  const std::string id = saved["id"];
  EXPECT_EQ(refused(reader, "delete_request", {{"id", id}}), forbidden("Consultation seule"));
  EXPECT_EQ(refused(other_technician, "delete_request", {{"id", id}}), forbidden("Demande d’un autre utilisateur"));
  // An unknown id is a storage error here, whereas save_request answers a technician with the
  // ownership refusal.
  EXPECT_EQ(refused(technician, "delete_request", {{"id", "q-none"}}), storage);
  EXPECT_EQ(change(technician, "delete_request", {{"id", id}}), json::object());
  EXPECT_EQ(change(admin, "delete_request", {{"id", id}}), json::object()) << "a second deletion succeeds";
  // The admin's repeated deletion left the marker alone: the actor is still the technician who
  // deleted first.
  EXPECT_EQ(db.query_optional_text("SELECT actor FROM ns1_deleted_requests WHERE request_id=?1", id), "u-tech");
  // saved holds the current revision, so it is the deletion marker that refuses this save and not
  // a conflict.
  EXPECT_EQ(refused(technician, "save_request", saved),
            validation("Cette demande a été supprimée. Dupliquez-la pour créer une nouvelle demande."));
  json duplicate = saved;
  // Emptying the id and returning the revision to 0 turns the copy into a creation, which the
  // marker of the old id does not touch.
  duplicate["id"] = "";
  duplicate["revision"] = 0;
  EXPECT_NE(save(technician, duplicate)["id"], id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_requests"), 2) << "the deleted request stays stored";
  // The payload becomes valid JSON that is no request. A repeated deletion succeeded above, so
  // this refusal shows that the stored payload is read even when the marker already exists.
  db.execute("UPDATE ns1_requests SET payload='{\"id\":1}' WHERE id=?1", id);
  EXPECT_EQ(refused(technician, "delete_request", {{"id", id}}), validation("Données enregistrées illisibles"));
}

TEST_F(Requests, ExportsAreDeletedByTheirOwnerOrAnAdmin) {
  const std::string id = save(technician, fresh())["id"];
  // The rows go in from parent to child: the revision of the request, its line, then the exports
  // made from that revision.
  db.execute("INSERT INTO ns1_request_revisions VALUES('rv-1',?1,1,'{}','u-tech','t')", id);
  db.execute("INSERT INTO ns1_request_lines VALUES('rv-1',0,?1,1,'{}')", row_);
  db.execute("INSERT INTO ns1_exports VALUES('e-1','rv-1',x'25504446','h','ns1-a4-6','t','draft'),"
             "('e-2','rv-1',x'25504446','h','ns1-a4-6','t','final')");
  EXPECT_EQ(refused(reader, "delete_export", {{"id", "e-1"}}), forbidden("Lecture seule"));
  // The export rows name no user. The technician appears on the revision and on the request, so
  // ownership has to be found through rv-1.
  EXPECT_EQ(refused(other_technician, "delete_export", {{"id", "e-1"}}), forbidden("Export privé"));
  EXPECT_EQ(refused(technician, "delete_export", {{"id", "e-none"}}), storage);
  EXPECT_EQ(change(technician, "delete_export", {{"id", "e-1"}}), json::object());
  EXPECT_EQ(change(other_admin, "delete_export", {{"id", "e-2"}}), json::object());
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_exports"), 0);
  // The sum is one revision plus one line: deleting both exports must not reach the revision they
  // were made from.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_request_revisions") + count("SELECT COUNT(*) FROM ns1_request_lines"), 2)
      << "the frozen revision and its line stay";
}

}  // namespace ns1_requests_test
