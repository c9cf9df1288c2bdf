// The management folder through its commands on a workstation that works
// alone: imports and their checks, the list and the viewer's standing, saves
// under the revision and change rules, deletion with its purge, and the
// stored files shown and saved to disk.
#include "tests/management/folder.hpp"
#include "tests/scripted_dialogs.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"

#include <gtest/gtest.h>

namespace management_folder_test {

using management_testing::jpeg_bytes;
using management_testing::pdf_bytes;
using management_testing::png_bytes;
using nlohmann::json;

// GoogleTest takes the suite name from the fixture class, so this empty subclass makes the tests
// report as "Folder".
class Folder : public management_testing::ManagementFolder {};

// One message answers several broken document rules, so a test that expects it shows that the
// document was refused, not which rule did it. Each case using it therefore breaks a single rule.
constexpr const char* generic =
    "Validation: Document incomplet ou invalide : vérifiez le titre, la personne concernée et les dates (AAAA-MM-JJ).";

TEST_F(Folder, AnImportCreatesTheFirstVersionOfANewDocument) {
  const std::vector<std::uint8_t> bytes = pdf_bytes();
  // Four fields come from this one name: the kind from the extension whatever its case, the title
  // from the name without it, the version's name as it stands, and the indice "B" from the final
  // "-b".
  const json view = imported("110", file("PLAN-POSTE-b.PDF", bytes), {{"date", "2024-03-12"}});
  EXPECT_EQ(view["revision"], 1);
  EXPECT_TRUE(view["sync"].is_null());
  const json& document = view["document"];
  EXPECT_EQ(document["section"], "110");
  EXPECT_EQ(document["title"], "PLAN-POSTE-b");
  EXPECT_EQ(document["createdBy"], admin_);
  EXPECT_FALSE(document["archived"].get<bool>());
  ASSERT_EQ(document["versions"].size(), 1u);
  const json& version = document["versions"][0];
  EXPECT_EQ(version["kind"], "pdf");
  EXPECT_EQ(version["name"], "PLAN-POSTE-b.PDF");
  EXPECT_EQ(version["indice"], "B");
  EXPECT_EQ(version["date"], "2024-03-12");
  EXPECT_EQ(version["size"], bytes.size());
  EXPECT_EQ(version["hash"], common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  EXPECT_EQ(version["uploadedBy"], admin_);
  EXPECT_EQ(version["uploadedByName"], "Anne Martin");
  EXPECT_FALSE(version.contains("textHash"));
  // The view's sourceId must lead to a stored file row; the count of 1 ties the document to the
  // bytes kept in geo_sources.
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE kind='pdf' AND id='" + version["sourceId"].get<std::string>() +
                   "'"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='project_document.save' AND entity_id='" +
                   view["id"].get<std::string>() + "'"),
            1);
  // The same bytes again: a second file row under one digest, a second document.
  imported("110", file("PLAN-POSTE-b.PDF", bytes));
  // Equal bytes are not merged into one row. Each document owns its file row, which lets a
  // deletion purge one without taking the file from the other.
  EXPECT_EQ(scalar("SELECT count(DISTINCT id) FROM geo_sources WHERE sha256='" + version["hash"].get<std::string>() + "'"),
            2);
  EXPECT_EQ(list()["items"].size(), 2u);
}

TEST_F(Folder, TheFileIsCheckedBeforeAnythingElse) {
  // pdf_bytes puts the 5 bytes "%PDF-" before the body, so this file is exactly 47185920 bytes, or
  // 45 * 1024 * 1024. The next one is a single byte longer and is the first size refused.
  const std::string large = file("large.pdf", pdf_bytes(std::string(47'185'920 - 5, 'x')));
  const std::string too_large = file("too-large.pdf", pdf_bytes(std::string(47'185'920 - 4, 'x')));
  // A folder with an accepted extension passes the check on the name and is stopped only when it
  // is read as a file.
  std::filesystem::create_directories(folder_ / "dossier.pdf");
  struct Case {
    std::string path;
    std::string refusal;
  };
  // Each file fails one check and passes those before it. "note.txt" holds a good PDF start, so
  // its extension is what refuses it; "image.pdf" and "photo.jpeg" have accepted extensions over
  // another format's bytes; "court.png" ends inside the PNG signature, which must not be read past
  // its end.
  const std::vector<Case> cases = {
      {file("note.txt", pdf_bytes()), "Validation: Importez un PDF, un PNG ou un JPEG."},
      {file("sans-extension", pdf_bytes()), "Validation: Importez un PDF, un PNG ou un JPEG."},
      {(folder_ / "absent.pdf").string(), "Validation: Fichier illisible."},
      {(folder_ / "dossier.pdf").string(), "Validation: Fichier illisible."},
      {too_large, "Validation: Le fichier dépasse 45 Mo."},
      {file("image.pdf", png_bytes()), "Validation: Le contenu ne correspond pas au format du fichier."},
      {file("court.png", {0x89, 0x50}), "Validation: Le contenu ne correspond pas au format du fichier."},
      {file("photo.jpeg", pdf_bytes()), "Validation: Le contenu ne correspond pas au format du fichier."},
  };
  // Signed in as a reader: the file's own refusals come first.
  sign_in(reader_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(import("110", c.path).refusal(), c.refusal);
  }
  // The file at the limit passes every file check, so the reader now meets the refusal of the
  // account. Moving the rights check ahead of the file would change the answers in the loop above.
  EXPECT_EQ(import("110", large).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  sign_in(admin_);
  EXPECT_EQ(imported("110", large)["document"]["versions"][0]["size"], 47'185'920);
  // Both ".jpg" and ".jpeg" are accepted in any case, and the stored kind here is "jpg".
  EXPECT_EQ(imported("110", file("photo.JPG", jpeg_bytes()))["document"]["versions"][0]["kind"], "jpg");
  // A backslash is an ordinary character in a Linux file name but a separator elsewhere, so the
  // stored name has "_" in its place.
  EXPECT_EQ(imported("110", file("a\\b.png", png_bytes()))["document"]["versions"][0]["name"], "a_b.png");
  // Three imports succeeded as the administrator; none of the refused ones left a document.
  EXPECT_EQ(scalar("SELECT count(*) FROM project_documents"), 3);
}

TEST_F(Folder, NewDocumentsAreNamedAndCheckedBySection) {
  // The explicit this-> is needed: the variable being declared already hides the method of the
  // same name in its own initializer.
  const std::string poste = this->poste("Poste SEI 13");
  const std::string pdf = file("plan.pdf", pdf_bytes());
  const std::string marked = file("PT-POSTE-c.pdf", pdf_bytes());
  // A null accountId stands for a person known by name without an account.
  const json person = {{"accountId", nullptr}, {"name", "Jean Dupont"}};
  // Titles: given, the poste's name, the person's name, the file's name.
  EXPECT_EQ(imported("110", pdf, {{"title", "  Synthèse  "}})["document"]["title"], "Synthèse");
  // A title of spaces counts as no title and falls back to the file's name.
  EXPECT_EQ(imported("110", pdf, {{"title", "   "}})["document"]["title"], "plan");
  // This section requires an indice, so the import uses the file whose name ends in "-c";
  // "plan.pdf" would be refused here, as the table below shows.
  EXPECT_EQ(imported("200.PT", marked, {{"group", poste}})["document"]["title"], "PT — Poste SEI 13");
  EXPECT_EQ(imported("105.00", pdf, {{"person", person}})["document"]["title"], "Habilitations — Jean Dupont");
  // The indice: given and trimmed, else from the name; a date not year first is left out.
  const json spaces = imported("200.PT", marked, {{"group", poste}, {"indice", "   "}, {"date", "12/03/2024"}});
  // The blank indice counts as not given, so the "-c" of the file name supplies it. The day-first
  // date does not refuse the import; it is stored as empty.
  EXPECT_EQ(spaces["document"]["versions"][0]["indice"], "C");
  EXPECT_EQ(spaces["document"]["versions"][0]["date"], "");
  // Trimming comes before the cut to 40 characters: " " plus 45 Z becomes 45 Z, then 40. Cutting
  // first would leave only 39.
  EXPECT_EQ(imported("200.PT", pdf, {{"group", poste}, {"indice", " " + std::string(45, 'Z')}})["document"]["versions"]
                    [0]["indice"],
            std::string(40, 'Z'));

  // Taken after the six imports that succeeded, so the comparison after the loop sees file rows
  // left by the refused ones.
  const std::int64_t files = scalar("SELECT count(*) FROM geo_sources");
  struct Case {
    std::string section;
    json more;
    std::string refusal;
  };
  // Section "101" is refused like the unknown "999" although a document can belong to it: new
  // documents can't be started there, but the next test adds a version to one that exists.
  const std::vector<Case> cases = {
      {"101", json::object(), "Validation: Rubrique inconnue."},
      {"999", json::object(), "Validation: Rubrique inconnue."},
      {"200.PT", json::object(), generic},                                  // no poste
      {"200.PT", {{"group", poste}}, generic},                              // no indice
      {"200.PT", {{"group", "inconnu"}, {"indice", "A"}}, "Validation: Poste introuvable dans ce chantier."},
      {"105.00", json::object(), generic},                                  // no person
      {"105.00", {{"person", person}, {"group", poste}}, generic},          // a poste outside the 200 sections
      {"110", {{"centre", "c1"}}, generic},                                 // a centre without a poste
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + " " + c.more.dump());
    EXPECT_EQ(import(c.section, pdf, c.more).refusal(), c.refusal);
  }
  // Each refusal came after the file was stored, and took it back.
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources"), files);
  // The six successful imports each wrote one event and the refusals none, so the audit does not
  // record saves that did not happen.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='project_document.save'"), 6);
}

TEST_F(Folder, AnotherVersionJoinsADocumentOfItsSection) {
  // A document of a fixed section, as received from another workstation.
  execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES('recu','" + project_ +
          R"(',4,'{"section":"101","title":"Offre","person":null,"createdBy":"autre","createdAt":"t","versions":[)"
          R"({"id":"v1","sourceId":"0f8fad5b-d9cb-469f-a165-70867728950e","hash":")" + std::string(64, 'a') +
          R"(","name":"offre.pdf","kind":"pdf","size":9,"indice":"","date":"","uploadedBy":"autre",)"
          R"("uploadedByName":"Autre","uploadedAt":"t"}]}','t'))");
  // The received document is at revision 4 in section 101, with one version and another author,
  // none of which an import here could have set up.
  const std::string pdf = file("offre-v2.pdf", pdf_bytes());
  // The target section is valid and the document exists; the mismatch between the two is what
  // refuses it.
  EXPECT_EQ(import("105.02", pdf, {{"documentId", "recu"}}).refusal(),
            "Validation: Ce document appartient à une autre rubrique.");
  EXPECT_EQ(import("101", pdf, {{"documentId", "absent"}}).refusal(), "Validation: Document introuvable.");
  // Adding a version moves the document from revision 4 to 5 and keeps its first author, though
  // the importer is someone else.
  const json received = imported("101", pdf, {{"documentId", "recu"}});
  EXPECT_EQ(received["revision"], 5);
  EXPECT_EQ(received["document"]["versions"].size(), 2u);
  EXPECT_EQ(received["document"]["createdBy"], "autre");

  const json first = imported("110", file("a.pdf", pdf_bytes("un")));
  const std::string id = first["id"];
  // A title sent along with a documentId has no effect: the document keeps "a", taken from its
  // first file.
  const json second = imported("110", file("b.pdf", pdf_bytes("deux")), {{"documentId", id}, {"title", "ignoré"}});
  EXPECT_EQ(second["revision"], 2);
  EXPECT_EQ(second["document"]["title"], "a");
  ASSERT_EQ(second["document"]["versions"].size(), 2u);
  // The earlier version is compared whole, since a new one is appended after it and must not touch
  // any of its fields.
  EXPECT_EQ(second["document"]["versions"][0], first["document"]["versions"][0]);
  EXPECT_EQ(second["document"]["versions"][1]["name"], "b.pdf");
  // The helper keeps a projectId that is passed in, so this names the first project's document
  // from a second project. The answer is the same as for a wrong section.
  EXPECT_EQ(import("110", file("c.pdf", pdf_bytes()), {{"documentId", id}, {"projectId", seed_project()}}).refusal(),
            "Validation: Ce document appartient à une autre rubrique.");
  // An agent may read the folder but not add to it.
  grant(project_, true, "agent", now() - 10, now() + 3600);
  sign_in(technician_);
  // The agent's refusal names the role in the project, unlike the reader's, which comes from the
  // account.
  EXPECT_EQ(import("110", file("d.pdf", pdf_bytes()), {{"documentId", id}}).refusal(),
            "Forbidden: Le dossier Management est tenu par le responsable VT du chantier. En tant qu’agent VT, vous "
            "le consultez.");
}

TEST_F(Folder, TheListGivesLiveDocumentsNewestFirstWithTheViewersStanding) {
  const json empty = list();
  // The whole answer is compared, so a field added to the list or dropped from it fails here.
  EXPECT_EQ(empty, json({{"items", json::array()}, {"me", admin_}, {"role", "admin"}, {"canManage", true},
                         {"ocr", false}}));
  const json a = imported("110", file("a.pdf", pdf_bytes()));
  const json b = imported("110", file("b.pdf", pdf_bytes()));
  // b was imported last, yet a must come first once b's updated_at is set back. This shows that
  // the column sets the order, and it avoids a tie between two imports made within the same
  // instant.
  execute("UPDATE project_documents SET updated_at='2000-01-01T00:00:00Z' WHERE id='" + b["id"].get<std::string>() + "'");
  json folder = list();
  ASSERT_EQ(folder["items"].size(), 2u);
  EXPECT_EQ(folder["items"][0]["id"], a["id"]);
  // The list item equals the view the import returned, even after updated_at was changed by hand,
  // so a caller can use either one.
  EXPECT_EQ(folder["items"][1], b);

  ASSERT_FALSE(invoke("management_delete", {{"id", a["id"]}, {"expectedRevision", 1}}).failed);
  EXPECT_EQ(list()["items"].size(), 1u);
  // The list drops the deleted document while its row stays in the table as a tombstone.
  EXPECT_EQ(scalar("SELECT count(*) FROM project_documents"), 2);

  grant(project_, true, "agent", now() - 10, now() + 3600);
  sign_in(technician_);
  folder = list();
  EXPECT_EQ(folder["role"], "agent");
  EXPECT_FALSE(folder["canManage"].get<bool>());
  // There is no WHERE clause, so the grants in the table all become "responsable". The reader
  // signed in next has that role in the project and still can't manage: the account's read-only
  // standing wins over it.
  execute("UPDATE project_access_grants SET role='responsable'");
  sign_in(reader_);
  folder = list();
  EXPECT_EQ(folder["role"], "responsable");
  EXPECT_FALSE(folder["canManage"].get<bool>());

  execute("INSERT INTO project_documents VALUES('abime','" + project_ + "',1,'{\"section\":1}','t')");
  // The section is a number where text is expected. One unreadable row refuses the whole list
  // instead of being left out of it unnoticed.
  EXPECT_EQ(invoke("management_list", {{"projectId", project_}}).refusal(), "Validation: Document local illisible.");
  execute("INSERT INTO project_tombstones VALUES('" + project_ + "')");
  // The damaged row is still there, so this different answer shows that access to the project is
  // checked before its documents are read.
  EXPECT_EQ(invoke("management_list", {{"projectId", project_}}).refusal(),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
}

TEST_F(Folder, SavesFollowTheRevisionAndTheChangeRule) {
  const json view = imported("110", file("a.pdf", pdf_bytes()));
  const std::string id = view["id"];
  json document = view["document"];
  // Title, archived flag and a version's indice are among the fields a save may change; the
  // attempts further down touch those it must leave alone.
  document["title"] = "Nouveau titre";
  document["archived"] = true;
  document["versions"][0]["indice"] = "D";
  const auto save = [&](const json& doc, std::int64_t revision) {
    return invoke("management_save", {{"id", id}, {"expectedRevision", revision}, {"document", doc}});
  };
  const projects_testing::Reply saved = save(document, 1);
  ASSERT_FALSE(saved.failed) << saved.refusal();
  EXPECT_EQ(saved.value["revision"], 2);
  // The saved document comes back exactly as sent, so it can serve as the base of the next save
  // together with the new revision.
  EXPECT_EQ(saved.value["document"], document);
  const std::string stale = "Validation: Le document a été modifié ailleurs : rechargez-le avant de continuer.";
  // The content is identical to what is now stored, but revision 1 has been replaced by 2. The
  // revision alone decides, not whether anything differs.
  EXPECT_EQ(save(document, 1).refusal(), stale);

  json renamed = document;
  // Only the file's recorded name differs, and the revision is the current one, so the refusal can
  // come only from the rule on imported versions.
  renamed["versions"][0]["name"] = "autre.pdf";
  EXPECT_EQ(save(renamed, 2).refusal(),
            "Validation: Une version déposée ne se remplace pas : importez une nouvelle version.");
  json untitled = document;
  untitled["title"] = " ";
  EXPECT_EQ(save(untitled, 2).refusal(), generic);
  EXPECT_EQ(invoke("management_save", {{"id", "absent"}, {"expectedRevision", 1}, {"document", document}}).refusal(),
            "Validation: Document introuvable.");
  sign_in(reader_);
  EXPECT_EQ(save(document, 2).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  // A reader is refused before the project guard, even on a completed project.
  execute("UPDATE projects SET status='completed'");
  EXPECT_EQ(save(document, 2).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  sign_in(admin_);
  // The same call as the administrator reaches the project guard, which the reader's refusal had
  // hidden.
  EXPECT_EQ(save(document, 2).refusal(), "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  // The refused saves left the row at revision 2, and the two events below are the import and the
  // one save that passed.
  EXPECT_EQ(scalar("SELECT revision FROM project_documents WHERE id='" + id + "'"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='project_document.save'"), 2);
}

TEST_F(Folder, DeletionLeavesATombstoneAndPurgesFilesNothingElseCites) {
  const std::vector<std::uint8_t> bytes = pdf_bytes();
  // `kept` and `gone` share the same bytes and digest but have separate file rows, so a purge that
  // went by digest would take the file of `kept` as well.
  const json kept = imported("110", file("a.pdf", bytes));
  const json gone = imported("110", file("a.pdf", bytes));
  const json planned = imported("110", file("plan.pdf", pdf_bytes("plan")));
  const std::string id = gone["id"];
  const std::string source = gone["document"]["versions"][0]["sourceId"];
  const std::string plan_source = planned["document"]["versions"][0]["sourceId"];
  // A geo plan's history still cites the file of `planned`.
  execute("INSERT INTO geo_plans VALUES('g1','" + project_ + "',1,'{}','t')");
  // The file's id appears only inside the JSON of a past operation; the plan itself is "{}". The
  // purge has to look into the history as well to find this citation.
  execute("INSERT INTO geo_plan_history VALUES('op-1','g1',1,'" + admin_ + "','{\"s\":\"" + plan_source +
          "\"}','t')");
  // An extracted text passage of the document about to be deleted; it must go with the document.
  execute("INSERT INTO project_document_passages VALUES('" + id + ":0','" + project_ + "','" + id +
          "','v','h',1,'texte')");
  // Cached page readings of the deleted document and of the one kept.
  for (const std::string& document : {id, kept["id"].get<std::string>()})
    execute("INSERT INTO document_ocr_pages VALUES('" + project_ + "','" + document +
            "',printf('%064d',1),1,'page','vision','{}','t')");

  const auto remove = [&](const std::string& document, std::int64_t revision) {
    return invoke("management_delete", {{"id", document}, {"expectedRevision", revision}});
  };
  const projects_testing::Reply deleted = remove(id, 1);
  ASSERT_FALSE(deleted.failed) << deleted.refusal();
  EXPECT_TRUE(deleted.value.is_null());
  // The deletion counts as a new revision, 1 to 2, on the same row, which then carries a deleted
  // mark in its payload.
  EXPECT_EQ(scalar("SELECT revision FROM project_documents WHERE id='" + id + "'"), 2);
  EXPECT_EQ(scalar("SELECT json_extract(payload,'$.deleted') FROM project_documents WHERE id='" + id + "'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE id='" + source + "'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM project_document_passages"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM document_ocr_pages WHERE document_id='" + id + "'"), 0);
  // Both documents had a reading under the same digest and page, so what remains shows that the
  // purge goes by document id.
  EXPECT_EQ(scalar("SELECT count(*) FROM document_ocr_pages"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE id='" +
                   kept["document"]["versions"][0]["sourceId"].get<std::string>() + "'"),
            1);
  // The import wrote one of these events; the deletion accounts for the other two.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE entity_id='" + id + "' AND action IN "
                   "('project_document.save','project_document.delete')"),
            3);
  // Twice: the old revision is stale, the new one meets the change rule.
  EXPECT_EQ(remove(id, 1).refusal(), "Validation: Le document a été modifié ailleurs : rechargez-le avant de continuer.");
  // Revision 2 is the tombstone's own, so the revision check passes and the refusal comes from the
  // document rules: a deleted document can't be deleted again.
  EXPECT_EQ(remove(id, 2).refusal(), generic);

  // The deletion itself succeeds. Only the purge holds back, and the file stays for the geo plan
  // that cites it.
  ASSERT_FALSE(remove(planned["id"], 1).failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE id='" + plan_source + "'"), 1);
}

TEST_F(Folder, StoredFilesAreShownAndSavedWhereTheUserChooses) {
  const json pdf = imported("110", file("pv.pdf", pdf_bytes()));
  const json png = imported("110", file("photo.png", png_bytes()));
  const std::string pdf_hash = pdf["document"]["versions"][0]["hash"];
  const std::string png_hash = png["document"]["versions"][0]["hash"];
  // A stored text file that no document cites, added directly because an import accepts only PDF,
  // PNG and JPEG.
  execute("INSERT INTO geo_sources VALUES('md-1','" + project_ + "','t.md','" + std::string(64, 'e') +
          "','md',CAST('# texte' AS BLOB))");

  const auto shown = [&](const std::string& hash) {
    return invoke("management_file", {{"projectId", project_}, {"hash", hash}});
  };
  // The bytes travel as base64 inside JSON, with a MIME type that follows the stored kind.
  EXPECT_EQ(shown(png_hash).value, json({{"data", common::base64_encode(png_bytes())}, {"mime", "image/png"}}));
  EXPECT_EQ(shown(pdf_hash).value["mime"], "application/pdf");
  EXPECT_EQ(shown(std::string(64, 'e')).value["mime"], "text/markdown");
  EXPECT_EQ(shown(std::string(64, 'f')).refusal(),
            "Validation: Fichier pas encore reçu sur ce poste : synchronisez puis réessayez.");

  // Stands in for the system's save dialog: it hands out the scripted answers in order and records
  // what each request asked for.
  test_dialogs::ScriptedSaveDialogs dialogs(app_, "management-download-");
  const std::string target = (dialogs.folder / "copie.png").string();
  // One answer per download: an absolute path, nothing for a cancelled dialog, and a relative
  // path.
  dialogs.answers = {target, std::nullopt, std::string("relatif.pdf")};
  const auto download = [&](const std::string& hash, const std::string& name) {
    return invoke("management_download", {{"projectId", project_}, {"hash", hash}, {"fileName", name}});
  };
  sign_in(reader_);  // readers may download
  // The answer is the path the user chose, not the suggested name.
  EXPECT_EQ(download(png_hash, "photo.png").value, target);
  std::ifstream written(target, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(written), {}), png_bytes());
  // Cancelling is not a failure: the command succeeds with a null value.
  EXPECT_TRUE(download(pdf_hash, "PV: tome 2/3.pdf").value.is_null());  // cancelled
  // This download receives the relative answer, which is refused. Its 250-letter name serves
  // another check, on the suggestion recorded below.
  EXPECT_EQ(download(pdf_hash, std::string(250, 'n')).refusal(), "Validation: Chemin invalide.");
  ASSERT_EQ(dialogs.asked.size(), 3u);
  EXPECT_EQ(dialogs.asked[0].title, "Télécharger le document");
  EXPECT_EQ(dialogs.asked[0].filter_name, "Image");
  // The filter follows the kind of the stored file, so a PNG is offered with "png" alone.
  EXPECT_EQ(dialogs.asked[0].extensions, std::vector<std::string>{"png"});
  EXPECT_EQ(dialogs.asked[1].filter_name, "Document PDF");
  EXPECT_EQ(dialogs.asked[1].extensions, std::vector<std::string>{"pdf"});
  // The characters ":" and "/" can't be used in file names everywhere, so each becomes "-" in the
  // suggestion: "PV: tome 2/3.pdf" turns into "PV- tome 2-3.pdf".
  EXPECT_EQ(dialogs.asked[1].file_name, "PV- tome 2-3.pdf");
  // A suggested name is cut to 200 characters, here from 250.
  EXPECT_EQ(dialogs.asked[2].file_name, std::string(200, 'n'));
  // The Markdown file can be shown, as checked above, but not downloaded. The count of dialogs
  // stays at 3, so the refusal comes before the user is asked for a path.
  EXPECT_EQ(download(std::string(64, 'e'), "t.md").refusal(),
            "Validation: Fichier pas encore reçu sur ce poste : synchronisez puis réessayez.");
  EXPECT_EQ(dialogs.asked.size(), 3u);
}

}  // namespace management_folder_test
