// The journal's status view: every unsettled operation of a project the
// account may use, in journal order, and for a chunk refused because its
// document was purged centrally the sentence that says what happens next.
#include "tests/business_sync/fixture.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace status_test {

using namespace business_sync_testing;
using sync_protocol::Operation;
using sync_protocol::Payload;

// The receipt that asks for a repair hint. The tests also put it on a sheet, to show that the code
// alone does not produce a sentence.
constexpr const char* purged = R"({"code":"source_purged"})";

// The account is bound and granted project_ before each test, because the view lists only projects
// the account may use. A project added later stays outside the view unless it is granted too.
class Status : public Journal {
 protected:
  Status() {
    bind();
    grant(project_);
  }

  // Joins the status of each entry, each followed by a space, so one comparison checks number,
  // order and values: entries pending and conflict give "pending conflict ", with the space at the
  // end.
  std::string operation_ids(const nlohmann::json& status) {
    std::string out;
    for (const nlohmann::json& entry : status["operations"]) out += entry["status"].get<std::string>() + " ";
    return out;
  }
};

TEST_F(Status, ListsTheUnsettledOperationsOfAllowedProjectsInJournalOrder) {
  // An empty journal still gives an object with an empty array, so readers can loop over
  // operations without a check.
  EXPECT_EQ(journal::status(db_), nlohmann::json::parse(R"({"operations":[]})"));
  // Accepted and superseded operations are settled, so the view stays as empty as before.
  append_raw(operation_of(sheet("Acceptée")), "accepted");
  append_raw(operation_of(sheet("Remplacée")), "superseded");
  EXPECT_EQ(journal::status(db_), nlohmann::json::parse(R"({"operations":[]})"));

  const Operation pending = append_raw(operation_of(sheet("En attente")), "pending");
  for (const char* status : {"conflict", "blocked", "quarantined"}) append_raw(operation_of(sheet(status)), status);
  // A rejection for another reason is listed with its receipt but gets no repairHint key.
  const Operation incomplete = append_raw(operation_of(sheet("Incomplète")), "rejected");
  set_status(incomplete, "rejected", R"({"code":"source_incomplete"})");
  // The purged code on a sheet gives a repairHint that is present but empty, unlike the other two
  // rejections, which have no such key.
  const Operation not_a_chunk = append_raw(operation_of(sheet("Pas un morceau")), "rejected");
  set_status(not_a_chunk, "rejected", purged);
  // A receipt that is not JSON must not stop the listing; the operation appears without a hint.
  const Operation unreadable = append_raw(operation_of(sheet("Reçu illisible")), "rejected");
  set_status(unreadable, "rejected", "{code");
  // No grant is made for this project, so its pending operation must not appear.
  const std::string elsewhere = add_project();
  Operation hidden = operation_of(sheet("Ailleurs"));
  hidden.project_id = *common::Uuid::parse(elsewhere);
  append_raw(hidden, "pending");

  const nlohmann::json status = journal::status(db_);
  // Ten operations were appended; the two settled ones and the one in the other project drop out,
  // leaving seven. The indexes used below follow from this order: 4 incomplete, 5 not a chunk, 6
  // unreadable.
  EXPECT_EQ(operation_ids(status), "pending conflict blocked quarantined rejected rejected rejected ");
  const nlohmann::json& first = status["operations"][0];
  // The whole object is compared, so an extra key such as repairHint on a pending operation would
  // show here. A receipt not yet given is null, not absent.
  EXPECT_EQ(first, nlohmann::json({{"operationId", pending.operation_id.to_string()},
                                   {"entityId", pending.entity_id.to_string()},
                                   {"kind", "sheet"},
                                   {"status", "pending"},
                                   {"receipt", nullptr},
                                   {"projectId", project_}}));
  // The receipt is passed on as the stored text, not as a parsed object.
  EXPECT_EQ(status["operations"][4]["receipt"], R"({"code":"source_incomplete"})");
  EXPECT_FALSE(status["operations"][4].contains("repairHint"));
  EXPECT_EQ(status["operations"][5]["repairHint"], "");
  EXPECT_FALSE(status["operations"][6].contains("repairHint"));
}

TEST_F(Status, AnOperationThatDoesNotReadFailsTheWholeStatus) {
  const Operation chunk = append_raw(operation_of(sheet("x")), "rejected");
  set_status(chunk, "rejected", purged);
  // The trigger is dropped first so that the stored request can be overwritten.
  db_.execute("DROP TRIGGER sync_operation_immutable");
  // Valid JSON but no operation. The view throws for it, in contrast to an unreadable receipt,
  // which it tolerates.
  db_.execute("UPDATE sync_outbox SET request_json='{}' WHERE operation_id=?1", chunk.operation_id.to_string());
  EXPECT_EQ(error_of([&] { journal::status(db_); }), invalid_error());
  // Asking for the hint of an operation id that is not in the journal is a different error from an
  // operation that does not read.
  EXPECT_EQ(error_of([&] { journal::purged_source_hint(db_, common::Uuid::v4().to_string()); }),
            storage_error());
}

// The conditions are tested in a fixed order, so a case may satisfy several and still expect the
// sentence of the earliest one.
TEST_F(Status, APurgedChunkGetsTheHintOfTheFirstConditionThatHolds) {
  const auto bytes = file_bytes(300);
  const std::string hash = sha256_of(bytes);

  // arrange runs once the rejected upload exists and receives its source id. Only the start of the
  // sentence is compared, so the rest may be reworded freely.
  struct Case {
    const char* what;
    std::function<void(const std::string& source)> arrange;
    const char* hint_start;
  };
  // Stores a document whose only version cites the source; the deleted flag travels inside the
  // payload.
  const auto document_citing = [&](const std::string& source, bool deleted) {
    auto document = document_of({version_of("v1", source, bytes)});
    document.deleted = deleted;
    db_.execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')",
                common::Uuid::v4().to_string(), project_, common::to_text(document));
  };
  // The nested braces build an array of one object, {"sources":[{"id":source}]}.
  const auto plan_citing = [&](const std::string& source) {
    return sync_protocol::geo::GeoPlan{nlohmann::json{{"sources", {{{"id", source}}}}}};
  };
  // The row has an id of its own, not the source's, and always declares the hash of the full 300
  // bytes, whatever is stored. A shortened copy therefore still matches by hash and is told apart
  // by its size.
  const auto copy_of = [&](const std::vector<std::uint8_t>& stored) {
    db_.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)",
                common::Uuid::v4().to_string(), project_, hash, stored);
  };
  const std::vector<Case> cases = {
      {"no document", [](const std::string&) {}, "Aucun document actif"},
      {"only a deleted document", [&](const std::string& s) { document_citing(s, true); }, "Aucun document actif"},
      {"a received plan version, even with a complete copy",
       [&](const std::string& s) {
         // A complete copy is present as well, which proves that the received plan is considered
         // before the copy.
         document_citing(s, false);
         copy_of(bytes);
         add_base(plan_citing(s), common::Uuid::v4().to_string(), 3);
       },
       "Ce fichier est aussi référencé"},
      {"an unsent plan",
       [&](const std::string& s) {
         // Here the plan is only a blocked operation in the outbox, not a received version, and it
         // too outranks the complete copy.
         document_citing(s, false);
         copy_of(bytes);
         append_raw(operation_of(plan_citing(s)), "blocked");
       },
       "Ce fichier est aussi utilisé par un plan"},
      {"no local copy", [&](const std::string& s) { document_citing(s, false); }, "La copie complète du fichier est absente"},
      {"a complete copy",
       [&](const std::string& s) {
         document_citing(s, false);
         copy_of(bytes);
       },
       "La copie locale est disponible."},
      {"a copy one byte short",
       [&](const std::string& s) {
         // 299 bytes stored under the hash of 300.
         document_citing(s, false);
         copy_of(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));
       },
       "La taille de la copie locale ne correspond pas"},
  };
  for (const Case& c : cases) {
    // A new source for each case, because the uploads and plans of earlier cases stay in the
    // database and must not bear on this one.
    const std::string source = common::Uuid::v4().to_string();
    sync_protocol::geo::SourceFile file{*common::Uuid::parse(source), "plan.pdf", hash, "pdf"};
    const auto chunk = *sync_protocol::geo::cut_chunk(file, bytes, 0);
    const Operation upload = append_raw(operation_of(chunk, chunk.entity()), "rejected");
    set_status(upload, "rejected", purged);
    c.arrange(source);
    const std::string hint = journal::purged_source_hint(db_, upload.operation_id.to_string());
    EXPECT_TRUE(hint.starts_with(c.hint_start)) << c.what << ": " << hint;
    // Stays false both when the upload is not listed and when the view's hint differs from the
    // direct call, so one check covers the two.
    bool listed = false;
    const nlohmann::json status = journal::status(db_);
    for (const nlohmann::json& entry : status["operations"])
      if (entry["operationId"] == upload.operation_id.to_string()) listed = entry["repairHint"] == hint;
    EXPECT_TRUE(listed) << c.what;
    // All cases share the same bytes and hash, so a copy left behind would be found by the "no
    // local copy" case.
    db_.execute("DELETE FROM project_documents");
    db_.execute("DELETE FROM geo_sources");
  }
}

}  // namespace status_test
