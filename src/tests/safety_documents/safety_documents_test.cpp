// The safety document commands against a real database: stamps and
// revisions, the checks of kind, date and logo, the kind fixed at creation,
// final deletion, the guards, nothing queued for synchronisation, and the
// PDF saved where the user chooses.
#include "safety_documents/safety_documents.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/projects/project_documents.hpp"
#include "tests/scripted_dialogs.hpp"

#include "common/uuid.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace safety_documents_test {
namespace {

using nlohmann::json;
using projects_testing::Reply;

// The smallest document the save command accepts here: a known kind, an ISO date and one nested
// item. It has no logoHash, so a logo is optional. The tests start from it and change one thing at
// a time.
json briefing(const std::string& date = "2026-05-14") {
  return {{"kind", "briefing"}, {"date", date}, {"items", {{"epi", {{"on", true}, {"value", "Casque"}}}}}};
}

// Binds the shared project fixture to the safety documents; `save`, `saved`, `list` and `remove`
// in the tests below are inherited from it.
class SafetyCommands : public projects_testing::ProjectDocuments {
 protected:
  SafetyCommands() : ProjectDocuments("safety") {}
};

TEST_F(SafetyCommands, SavesStampRevisionsKeepCreationAndTheListIsNewestFirst) {
  bind();
  // Needed after `bind()`: a bound workstation refuses even the list of a project that has no
  // grant. The window opens a minute ago and closes in an hour, so it holds throughout the test.
  grant(project_, true, std::nullopt, now() - 60, now() + 3600);
  const Reply first = saved(briefing("2026-05-14"));
  const std::string id = first.value["id"];
  EXPECT_EQ(first.value["revision"], 1);
  EXPECT_EQ(first.value["doc"]["createdBy"], first.value["doc"]["updatedBy"]);
  EXPECT_EQ(first.value["doc"]["createdAt"], first.value["doc"]["updatedAt"]);
  EXPECT_TRUE(common::Uuid::parse(id).has_value());

  // Starts from the stored document, as a client editing it would, then alters both creation
  // stamps and the date: the stamps must be ignored, the date kept.
  json forged = first.value["doc"];
  forged["createdBy"] = "Quelqu’un d’autre";
  forged["createdAt"] = "2000-01-01T00:00:00+00:00";
  forged["date"] = "2026-05-10";
  const Reply second = saved(forged, id, 1);
  EXPECT_EQ(second.value["revision"], 2);
  EXPECT_EQ(second.value["doc"]["createdBy"], first.value["doc"]["createdBy"]);
  EXPECT_EQ(second.value["doc"]["createdAt"], first.value["doc"]["createdAt"]);
  // Reads the columns rather than the payload: the row's own date and revision must follow the
  // second save.
  EXPECT_EQ(scalar("SELECT count(*) FROM safety_documents WHERE doc_date='2026-05-10' AND revision=2"), 1);

  // Dated 12 May, it comes before the briefing only because that one was moved from the 14th to
  // the 10th. It also shows that a null logo is accepted.
  const std::string notice = saved({{"kind", "ies"}, {"date", "2026-05-12"}, {"logoHash", nullptr}}).value["id"];
  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  EXPECT_TRUE(listed.value["canEdit"]);
  ASSERT_EQ(listed.value["items"].size(), 2u);
  EXPECT_EQ(listed.value["items"][0]["id"], notice);
  EXPECT_EQ(listed.value["items"][1]["id"], id);
  EXPECT_EQ(listed.value["items"][1]["doc"], second.value["doc"]);
  // One event a save, revisions included: the first briefing, its second revision and the notice
  // make 3.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='safety.save' AND entity_type='safety_document'"),
            3);
  // Bound to a central profile, still nothing leaves the workstation.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(SafetyCommands, RefusesBadDocumentsAndChangesNothing) {
  const std::string id = saved(briefing()).value["id"];
  const std::string other_project = seed_project("active", "P-2");
  const std::string other_id = saved(briefing()).value["id"];
  // The row is moved by SQL after a normal save, so its revision 1 is still right and only the
  // project can cause the refusal.
  execute("UPDATE safety_documents SET project_id='" + other_project + "' WHERE id='" + other_id + "'");
  // Sets or adds one key of a valid briefing, so each case built with it has a single difference
  // to be judged on.
  auto with = [](const char* key, json value) {
    json doc = briefing();
    doc[key] = std::move(value);
    return doc;
  };
  json no_kind = briefing();
  no_kind.erase("kind");

  // `id` empty asks for a new document; otherwise `revision` is the one the caller believes is
  // stored.
  struct Case {
    const char* name;
    json doc;
    std::optional<std::string> id;
    std::int64_t revision;
    std::string refusal;  // "" for a success
  };
  // Several cases sit right at a limit: 64 hexadecimal digits pass even in upper case while 63 do
  // not, and the 2,097,152 characters of notes fill 2 MiB alone, so the rest of the document takes
  // it over.
  const std::vector<Case> cases = {
      {"not an object", json::array(), {}, 0, "Validation: Document de sécurité invalide."},
      {"without kind", no_kind, {}, 0, "Validation: Type de document de sécurité inconnu."},
      {"kind regles", with("kind", "regles"), {}, 0, "Validation: Type de document de sécurité inconnu."},
      {"31st of February", with("date", "2026-02-31"), {}, 0, "Validation: Date du document invalide."},
      {"date as a number", with("date", 20260514), {}, 0, "Validation: Date du document invalide."},
      {"upper-case logo", with("logoHash", std::string(64, 'F')), {}, 0, ""},
      {"63-digit logo", with("logoHash", std::string(63, 'a')), {}, 0, "Validation: Logo du document invalide."},
      {"logo as a number", with("logoHash", 12), {}, 0, "Validation: Logo du document invalide."},
      {"logo with a g", with("logoHash", std::string(63, 'a') + "g"), {}, 0, "Validation: Logo du document invalide."},
      {"over 2 MiB", with("notes", std::string(2'097'152, 'x')), {}, 0,
       "Validation: Document de sécurité trop volumineux."},
      {"unknown id", briefing(), common::Uuid::v4().to_string(), 0, "Validation: Document de sécurité introuvable."},
      {"another project's", briefing(), other_id, 1, "Validation: Document de sécurité d’un autre chantier."},
      {"stale revision", briefing(), id, 3,
       "Validation: Le document a été modifié ailleurs : rechargez-le avant de continuer."},
      {"briefing saved as ies", with("kind", "ies"), id, 1,
       "Validation: Document incohérent : rechargez les documents du chantier."},
  };
  // The counts are taken again for each case because the upper-case logo succeeds and adds a row;
  // a total fixed before the loop would fail every refusal after it.
  for (const Case& c : cases) {
    const std::int64_t rows = scalar("SELECT count(*) FROM safety_documents");
    const std::int64_t audits = scalar("SELECT count(*) FROM audit_events");
    EXPECT_EQ(save(c.doc, c.id, c.revision).refusal(), c.refusal) << c.name;
    if (!c.refusal.empty()) {
      EXPECT_EQ(scalar("SELECT count(*) FROM safety_documents"), rows) << c.name;
      EXPECT_EQ(scalar("SELECT count(*) FROM audit_events"), audits) << c.name;
    }
  }
  EXPECT_EQ(scalar("SELECT revision FROM safety_documents WHERE id='" + id + "'"), 1);
  // The three are `id`, `other_id`, which still counts in its new project, and the upper-case
  // logo.
  EXPECT_EQ(scalar("SELECT count(*) FROM safety_documents WHERE kind='briefing'"), 3);

  // A stored payload without a text kind can no longer be saved over.
  execute("UPDATE safety_documents SET payload='{\"date\":\"2026-05-14\"}' WHERE id='" + id + "'");
  // Revision 1 still matches, since the SQL changed only the payload, so the refusal comes from
  // the missing kind.
  EXPECT_EQ(save(briefing(), id, 1).refusal(),
            "Validation: Document incohérent : rechargez les documents du chantier.");
}

TEST_F(SafetyCommands, DeletionIsFinalAndChecksTheRevision) {
  const std::string id = saved(briefing()).value["id"];
  EXPECT_EQ(remove(id, 2).refusal(),
            "Validation: Le document a été modifié ailleurs : rechargez-le avant de le supprimer.");
  EXPECT_EQ(remove(common::Uuid::v4().to_string(), 1).refusal(), "Validation: Document de sécurité introuvable.");
  // Succeeds with the revision stored at creation, so the two refused attempts left the row as it
  // was.
  const Reply removed = remove(id, 1);
  ASSERT_FALSE(removed.failed) << removed.refusal();
  EXPECT_TRUE(removed.value.is_null());
  // Counts rows without a filter: the document is erased, not marked as deleted, while its audit
  // event stays.
  EXPECT_EQ(scalar("SELECT count(*) FROM safety_documents"), 0);
  EXPECT_EQ(list().value["items"].size(), 0u);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='safety.delete' AND entity_id='" + id + "'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(SafetyCommands, GuardsRefuseReadersClosedProjectsAndProjectsNotAllowed) {
  // Saved before the user changes, so that the reader has a document to list and to be refused the
  // deletion of.
  const std::string id = saved(briefing()).value["id"];
  const std::string archived = seed_project("archived", "P-9");
  EXPECT_EQ(save(briefing(), std::nullopt, 0, archived).refusal(),
            "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");

  sign_in(reader_);
  EXPECT_EQ(save(briefing()).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  EXPECT_EQ(remove(id, 1).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  EXPECT_FALSE(listed.value["canEdit"]);
  EXPECT_EQ(listed.value["items"].size(), 1u);

  // Back to an account that may write; otherwise save and remove would be refused for the reader's
  // role and not for the project.
  sign_in(admin_);
  bind();  // bound without a grant: a project never created here is not allowed
  const std::string denied =
      "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
      "attente sont conservées.";
  // Unlike the reader's role, a missing grant closes reading too.
  EXPECT_EQ(list().refusal(), denied);
  EXPECT_EQ(save(briefing()).refusal(), denied);
  EXPECT_EQ(remove(id, 1).refusal(), denied);
}

// One unreadable row refuses the list outright, although the other document is intact: nothing is
// skipped silently.
TEST_F(SafetyCommands, ADamagedPayloadFailsTheWholeList) {
  saved(briefing());
  const std::string id = saved(briefing("2026-05-01")).value["id"];
  execute("UPDATE safety_documents SET payload='{pas du JSON' WHERE id='" + id + "'");
  EXPECT_EQ(list().refusal(), "Validation: Document de sécurité local illisible.");
}

// A name with nothing left after trimming spaces and dots gets the default, an existing extension
// is recognised in either case, and `/` and `:` become `_`, so `14/05:2026` gives `14_05_2026`.
TEST(SafetyPdfName, CleansTheProposedName) {
  using safety_documents::pdf_name;
  EXPECT_EQ(pdf_name("  ...  "), "Document sécurité.pdf");
  EXPECT_EQ(pdf_name("Briefing.PDF"), "Briefing.PDF");
  EXPECT_EQ(pdf_name("Ligne N - Briefing 14/05:2026 (AR)"), "Ligne N - Briefing 14_05_2026 (AR).pdf");
}

class SafetyPdf : public SafetyCommands {
 protected:
  // The bytes travel as a JSON array of numbers. The proposed name has no extension, which lets
  // the test see the command add `.pdf`. An empty `project` means the fixture's own.
  Reply save_pdf(const std::string& bytes, const std::string& project = "") {
    return invoke("safety_save_pdf", {{"projectId", project.empty() ? project_ : project},
                                      {"pdf", std::vector<std::uint8_t>(bytes.begin(), bytes.end())},
                                      {"fileName", "Ligne N - Briefing sécurité 14-05-2026"}});
  }

  // Declared in the derived class, it is destroyed before the inherited `app_`, which its
  // destructor still uses to remove the dialog route.
  test_dialogs::ScriptedSaveDialogs dialogs_{app_, "safety-pdf-"};
};

TEST_F(SafetyPdf, WritesTheChosenFileForReadersAndClosedProjectsAndRefusesBadBytesFirst) {
  const std::filesystem::path target = dialogs_.folder / "briefing.pdf";
  {
    // Longer than the new content, so a write that did not truncate would leave a visible tail.
    // The block closes the stream before the command writes to the same path.
    std::ofstream old(target);
    old << "ancien contenu plus long que le nouveau";
  }
  dialogs_.answers = {target.string()};
  sign_in(reader_);
  const Reply reply = save_pdf("%PDF-1.7 corps", seed_project("archived", "P-9"));
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value, target.string());
  std::ifstream file(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "%PDF-1.7 corps");
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].title, "Enregistrer le document de sécurité");
  EXPECT_EQ(dialogs_.asked[0].filter_name, "Document PDF");
  EXPECT_EQ(dialogs_.asked[0].file_name, "Ligne N - Briefing sécurité 14-05-2026.pdf");

  // The only scripted answer is used up, so this dialog is cancelled: a success with a null value,
  // not a refusal.
  const Reply cancelled = save_pdf("%PDF-1.7");
  ASSERT_FALSE(cancelled.failed) << cancelled.refusal();
  EXPECT_TRUE(cancelled.value.is_null());

  // With no session, the refusal received tells which check runs first: the bytes are judged
  // before the session.
  state_->with_store("", [](shell::Store& store) { store.session.reset(); });
  // No dash after `%PDF`, another character in its place, then 5 + 41,943,036 = 41,943,041 bytes,
  // one over 40 MiB.
  for (const std::string& bad : {std::string("%PDF"), std::string("%PDFx1.7"), "%PDF-" + std::string(41'943'036, ' ')})
    EXPECT_EQ(save_pdf(bad).refusal(), "Validation: PDF du document invalide.");
  // One space fewer makes exactly 40 MiB, which passes the check of the bytes and so reaches the
  // session's refusal.
  EXPECT_EQ(save_pdf("%PDF-" + std::string(41'943'035, ' ')).refusal(),
            "Session: Session verrouillée. Connectez-vous pour continuer.");
}

}  // namespace
}  // namespace safety_documents_test
