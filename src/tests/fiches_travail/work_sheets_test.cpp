// The work sheet commands against a real database: the reference document's
// derived id, stamps and revisions, the record checks, the scan a save or a
// received version drops, deletion, and the operations of the page applier.
#include "fiches_travail/fiches_travail.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/projects/project_documents.hpp"

#include "common/base64.hpp"
#include "reference_protocol/fields.hpp"
#include "common/uuid.hpp"
#include "tests/scripted_dialogs.hpp"

#include <fstream>
#include <iterator>

namespace work_sheets_test {
namespace {

namespace ft = fiches_travail;
using nlohmann::json;
using projects_testing::Reply;

// This has the shape of a SHA-256 in hexadecimal but is not the hash of the stored bytes. The
// unbound saves accept it; the bound test replaces it with pdf_dash_hash in both the row and the
// document.
const std::string hash_a(64, 'a');
// SHA-256 of "%PDF-", the bytes of every stored scan here.
const std::string pdf_dash_hash = "38523c087796e5d5dd1cf9bad1fb026781a838dd9dd2cf8af58b9f6502a46778";

json sheet(const std::string& date = "2026-05-14") {
  return {{"docType", "fiche"}, {"date", date}, {"titre", "CDV 12"}};
}

json reference() { return {{"docType", "consignes"}, {"equipements", json::array()}}; }

// The descriptor a sheet carries for its scan; sourceId is the id of the geo_sources row. The size
// of 12 differs from the five bytes stored_scan() writes, and the saves below go through all the
// same.
json scan(const std::string& source) {
  return {{"sourceId", source}, {"hash", hash_a}, {"name", "Fiche signée.pdf"}, {"mime", "application/pdf"},
          {"size", 12}, {"addedBy", "Anne MARTIN"}, {"addedAt", "2026-05-14T10:00:00+00:00"}};
}

// The tests call save() where they look at a refusal and saved() where the rest of the test needs
// the save to succeed.
class WorkSheetCommands : public projects_testing::ProjectDocuments {
 protected:
  WorkSheetCommands() : ProjectDocuments("work_sheet") {}

  // A stored scan with one received chunk, as the import and the pull leave them.
  std::string stored_scan() {
    // Each call makes a new id, so a test can hold several scans with the same bytes and tell
    // which of them was erased.
    const std::string source = common::Uuid::v4().to_string();
    execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES('" + source + "','" + project_ +
            "','Fiche signée.pdf','" + hash_a + "','pdf',x'255044462d')");
    execute("INSERT INTO geo_source_chunks(project_id,source_id,chunk_index,payload) VALUES('" + project_ + "','" +
            source + "',0,'')");
    return source;
  }

  // Adds the source row and its chunks: 2 means the scan of stored_scan() is whole, 0 that it is
  // gone, and 1 would mean that only one of the two tables was cleared.
  std::int64_t scan_rows(const std::string& source) {
    return scalar("SELECT count(*) FROM geo_sources WHERE id='" + source + "'") +
           scalar("SELECT count(*) FROM geo_source_chunks WHERE source_id='" + source + "'");
  }

  // The id has to be a well-formed UUID, as the parse result is dereferenced unchecked.
  // accepted_at is what a received version leaves in the row's updated_at.
  sync_protocol::State received(const std::string& id, const std::string& at = "2026-05-20T08:00:00+00:00") {
    sync_protocol::State state;
    state.entity_id = *common::Uuid::parse(id);
    state.project_id = *common::Uuid::parse(project_);
    state.accepted_at = at;
    return state;
  }

  // Changes the name held by the open session, from which the next save takes its author. A
  // session has to be open, since it is dereferenced without a check.
  void set_names(const std::string& first, const std::string& last) {
    state_->with_store("", [&](shell::Store& store) {
      store.session->user.first_name = first;
      store.session->user.last_name = last;
    });
  }

};

TEST(WorkSheetReference, IdIsTheProjectXoredWithTheMask) {
  // Zero bytes give the mask itself: "oseevp-ofstjmi-h" in hexadecimal.
  EXPECT_EQ(ft::reference_id(common::Uuid(common::Uuid::Bytes{})), "6f736565-7670-2d6f-6673-746a6d692d68");
  const common::Uuid project = *common::Uuid::parse("5f0c1a8e-3b7d-4c2a-9e61-0d4b2f8a7c13");
  // Applying the mask twice gives the project back, as XOR undoes itself: the first byte 5f
  // becomes 30 with 6f, and 30 becomes 5f again. This holds only because no digit of the result is
  // rewritten, not even the version and variant digits of a UUID.
  EXPECT_EQ(ft::reference_id(*common::Uuid::parse(ft::reference_id(project))), project.to_string());
}

TEST_F(WorkSheetCommands, SavesStampRevisionsAndTheListSortsSheetsApartFromTheReference) {
  const Reply created = saved(sheet("2026-05-10"));
  const std::string id = created.value["id"];
  EXPECT_EQ(created.value["revision"], 1);
  EXPECT_EQ(created.value["doc"]["createdBy"], "Anne MARTIN");
  // A creation takes one time for both stamps, so they compare equal to the last character.
  EXPECT_EQ(created.value["doc"]["createdAt"], created.value["doc"]["updatedAt"]);

  json changed = created.value["doc"];
  // The author fields a caller sends are not believed: createdBy comes back as it was at the
  // creation, and updatedBy is taken from the session.
  changed["createdBy"] = "Quelqu’un d’autre";
  changed["updatedBy"] = "Quelqu’un d’autre";
  changed["titre"] = "CDV 14";
  // The spaces around each part are dropped and the last name is put in capitals, accents
  // included, while the first name keeps its case: the stamp reads élise DUPRÉ.
  set_names("  élise", "Dupré ");
  const Reply updated = saved(changed, id, 1);
  EXPECT_EQ(updated.value["revision"], 2);
  EXPECT_EQ(updated.value["doc"]["createdBy"], "Anne MARTIN");
  EXPECT_EQ(updated.value["doc"]["updatedBy"], "élise DUPRÉ");

  // The reference document goes under the derived id whatever id it comes with.
  const std::string derived = ft::reference_id(*common::Uuid::parse(project_));
  // The id passed is that of the existing sheet, which stays untouched: the list below still shows
  // it as CDV 14. The reference has no date, so its sheet_date is NULL.
  const Reply consignes = saved(reference(), id, 0);
  EXPECT_EQ(consignes.value["id"], derived);
  EXPECT_EQ(scalar("SELECT count(*) FROM fiches_travail WHERE id='" + derived + "' AND sheet_date IS NULL"), 1);
  // There is one reference per project, since its id is derived from the project. Saving it as new
  // a second time therefore meets the stored row at revision 1 and is refused as a stale save; the
  // next line passes 1 and gets 2.
  EXPECT_EQ(save(reference()).refusal(),
            "Validation: La fiche a été modifiée ailleurs : rechargez-la avant de continuer.");
  EXPECT_EQ(saved(reference(), std::nullopt, 1).value["revision"], 2);
  const std::string newer = saved(sheet("2026-05-12")).value["id"];

  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  EXPECT_TRUE(listed.value["canEdit"]);
  // Two items and not three: the reference is returned under its own key. The sheet of 12 May
  // comes before the one of 10 May.
  ASSERT_EQ(listed.value["items"].size(), 2u);
  EXPECT_EQ(listed.value["items"][0]["id"], newer);
  EXPECT_EQ(listed.value["items"][1]["doc"]["titre"], "CDV 14");
  EXPECT_EQ(listed.value["consignes"]["id"], derived);
  EXPECT_EQ(listed.value["consignes"]["revision"], 2);
  // Two saves of the first sheet, two of the reference and one of the newer sheet make five; the
  // refused save left no event.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='work_sheet.save' AND entity_type='work_sheet'"), 5);
}

TEST_F(WorkSheetCommands, RefusesBadDocumentsAndChangesNothing) {
  const std::string id = saved(sheet()).value["id"];
  const std::string other_project = seed_project("active", "P-2");
  const std::string derived = ft::reference_id(*common::Uuid::parse(project_));
  json upper_logo = sheet();
  upper_logo["logoHash"] = std::string(64, 'A');
  json short_logo = sheet();
  short_logo["logoHash"] = std::string(63, 'a');
  json oversized = sheet();
  // The text alone fills 900 × 1024 = 921,600 bytes, so the other fields and the JSON punctuation
  // take the record over the limit.
  oversized["notes"] = std::string(921'600, 'x');
  json missing_scan = sheet();
  missing_scan["scan"] = scan(common::Uuid::v4().to_string());
  json bad_scan = sheet();
  bad_scan["scan"] = scan("pas-un-uuid");
  json no_date = sheet();
  no_date.erase("date");

  // One save and the exact refusal it must get. The messages also pin which check speaks first: a
  // missing date has its own message, while a malformed logo or scan gets the general one.
  struct Case {
    const char* name;
    json doc;
    std::optional<std::string> id;
    std::int64_t revision;
    std::string project;
    std::string refusal;  // "" for a success
  };
  // The revision cases differ by what is stored. An id with no row, or no id with revision 3, is
  // not found; the sheet at revision 1 saved with 0 is stale; the same sheet with the right
  // revision under the other project is refused for its project.
  const std::vector<Case> cases = {
      {"not an object", json::array(), {}, 0, "", "Validation: Fiche de travail invalide."},
      {"unknown type", json{{"docType", "autre"}, {"date", "2026-05-14"}}, {}, 0, "",
       "Validation: Fiche de travail invalide."},
      {"sheet without date", no_date, {}, 0, "", "Validation: Date de la fiche invalide."},
      {"30th of February", sheet("2026-02-30"), {}, 0, "", "Validation: Date de la fiche invalide."},
      {"sheet under the derived id", sheet(), derived, 0, "", "Validation: Fiche de travail invalide."},
      {"upper-case logo", upper_logo, {}, 0, "", ""},
      {"63-digit logo", short_logo, {}, 0, "", "Validation: Fiche de travail invalide ou trop volumineuse."},
      {"over 900 KiB", oversized, {}, 0, "", "Validation: Fiche de travail invalide ou trop volumineuse."},
      {"scan not a UUID", bad_scan, {}, 0, "", "Validation: Fiche de travail invalide ou trop volumineuse."},
      {"scan not stored here", missing_scan, {}, 0, "",
       "Validation: Scan de la fiche introuvable sur ce poste : importez-le à nouveau."},
      {"unknown id", sheet(), common::Uuid::v4().to_string(), 0, "", "Validation: Fiche de travail introuvable."},
      {"new sheet with a revision", sheet(), {}, 3, "", "Validation: Fiche de travail introuvable."},
      {"stale revision", sheet(), id, 0, "",
       "Validation: La fiche a été modifiée ailleurs : rechargez-la avant de continuer."},
      {"sheet of another project", sheet(), id, 1, other_project,
       "Validation: Fiche de travail d’un autre chantier."},
  };
  for (const Case& c : cases) {
    // The counts are taken again for each case because the upper-case logo succeeds and adds a row
    // and an event; totals taken once before the loop would then be off.
    const std::int64_t rows = scalar("SELECT count(*) FROM fiches_travail");
    const std::int64_t audits = scalar("SELECT count(*) FROM audit_events");
    const Reply reply = save(c.doc, c.id, c.revision, c.project);
    EXPECT_EQ(reply.refusal(), c.refusal) << c.name;
    if (!c.refusal.empty()) {
      EXPECT_EQ(scalar("SELECT count(*) FROM fiches_travail"), rows) << c.name;
      EXPECT_EQ(scalar("SELECT count(*) FROM audit_events"), audits) << c.name;
    }
  }
  // The stale save and the one from the other project both named this sheet, and neither raised
  // its revision.
  EXPECT_EQ(scalar("SELECT revision FROM fiches_travail WHERE id='" + id + "'"), 1);

  // A stored row of another type is another project's to this request.
  execute("UPDATE fiches_travail SET doc_type='consignes' WHERE id='" + id + "'");
  EXPECT_EQ(save(sheet(), id, 1).refusal(), "Validation: Fiche de travail d’un autre chantier.");
  // With both parts of the name blank there is no author left to stamp, and the record check
  // refuses the sheet although its own fields are good.
  set_names(" ", "");
  EXPECT_EQ(save(sheet()).refusal(), "Validation: Fiche de travail invalide ou trop volumineuse.");
}

TEST_F(WorkSheetCommands, GuardsRefuseReadersClosedProjectsAndProjectsNotAllowed) {
  // Saved before the change of account, so that the reader's deletion is refused for the role and
  // not for a missing sheet.
  const std::string id = saved(sheet()).value["id"];
  const std::string archived = seed_project("archived", "P-9");
  EXPECT_EQ(save(sheet(), std::nullopt, 0, archived).refusal(),
            "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");

  sign_in(reader_);
  EXPECT_EQ(save(sheet()).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  EXPECT_EQ(remove(id, 1).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  // A reader still gets the list; the flag tells the interface that nothing in it can be changed.
  EXPECT_FALSE(listed.value["canEdit"]);

  // Back to an account that may write, so the refusals below come from the missing grant and not
  // from the reader role. Unlike that role, a missing grant blocks the list too.
  sign_in(admin_);
  bind();  // bound without a grant: a project never created here is not allowed
  const std::string denied =
      "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
      "attente sont conservées.";
  EXPECT_EQ(list().refusal(), denied);
  EXPECT_EQ(save(sheet()).refusal(), denied);
}

TEST_F(WorkSheetCommands, ADroppedOrReplacedScanIsErasedAndTheSameScanIsKept) {
  const std::string first = stored_scan();
  json doc = sheet();
  doc["scan"] = scan(first);
  const Reply created = saved(doc);
  const std::string id = created.value["id"];
  // The saved document still names the same source, so the row and its chunk both stay: a scan is
  // dropped by comparing the old and new source ids, not by the mere fact of saving.
  const Reply again = saved(created.value["doc"], id, 1);
  EXPECT_EQ(scan_rows(first), 2);

  const std::string second = stored_scan();
  json replaced = again.value["doc"];
  replaced["scan"] = scan(second);
  // Each save has to pass the revision the previous one left: 2 here, then 3 without a scan, 4
  // with the third one, and 5 for the save that fails.
  saved(replaced, id, 2);
  EXPECT_EQ(scan_rows(first), 0);
  replaced.erase("scan");
  saved(replaced, id, 3);
  EXPECT_EQ(scan_rows(second), 0);

  // A failed save keeps the scan it would have dropped.
  const std::string third = stored_scan();
  json with_third = sheet();
  with_third["scan"] = scan(third);
  saved(with_third, id, 4);
  // This document has no scan, so had it been accepted the third one would have been erased. Both
  // its rows have to survive, or the stored sheet would point at a scan that is gone.
  json oversized = sheet();
  oversized["notes"] = std::string(921'600, 'x');
  EXPECT_FALSE(save(oversized, id, 5).refusal().empty());
  EXPECT_EQ(scan_rows(third), 2);
}

TEST_F(WorkSheetCommands, DeletionErasesRowAndScanAndTheReferenceCannotBeDeleted) {
  const std::string source = stored_scan();
  json doc = sheet();
  doc["scan"] = scan(source);
  const std::string id = saved(doc).value["id"];
  const std::string derived = saved(reference()).value["id"];
  // The reference does belong to this project: the refusal comes from its type, which the deletion
  // checks with the same message as a foreign project.
  EXPECT_EQ(remove(derived, 1).refusal(), "Validation: Fiche de travail d’un autre chantier.");
  // The sheet is at revision 1, so a deletion that expects 2 is refused and leaves the row and
  // scan for the real one below.
  EXPECT_EQ(remove(id, 2).refusal(),
            "Validation: La fiche a été modifiée ailleurs : rechargez-la avant de la supprimer.");
  const Reply removed = remove(id, 1);
  ASSERT_FALSE(removed.failed) << removed.refusal();
  EXPECT_TRUE(removed.value.is_null());
  EXPECT_EQ(scalar("SELECT count(*) FROM fiches_travail WHERE id='" + id + "'"), 0);
  EXPECT_EQ(scan_rows(source), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='work_sheet.delete' AND entity_id='" + id + "'"),
            1);
  // Deleting is not repeatable: the second request finds no row and is refused instead of passing
  // silently.
  EXPECT_EQ(remove(id, 1).refusal(), "Validation: Fiche de travail introuvable.");
}

TEST_F(WorkSheetCommands, BoundSavesAndDeletionsQueueOperationsWithTheScanFirst) {
  bind();
  grant(project_, true, "responsable", now() - 60, now() + 3600);
  const std::string source = stored_scan();
  // Once bound, saving also queues the scan itself, so the row and the document have to carry the
  // real hash of the five stored bytes in place of hash_a.
  execute("UPDATE geo_sources SET sha256='" + pdf_dash_hash + "' WHERE id='" +
          source + "'");
  json doc = sheet();
  doc["scan"] = scan(source);
  doc["scan"]["hash"] = pdf_dash_hash;
  const std::string id = saved(doc).value["id"];
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='geo_source'"), 1);
  // Kept as a string so that the deletion can be counted below with one more condition on the same
  // query.
  const std::string operations = "SELECT count(*) FROM sync_outbox WHERE kind='fiche_travail' AND entity_id='" + id + "'";
  EXPECT_EQ(scalar(operations), 1);
  ASSERT_FALSE(remove(id, 1).failed);
  // SQLite extracts a JSON true as 1, hence the comparison with a number.
  EXPECT_EQ(scalar(operations + " AND json_extract(request_json,'$.payload.data.deleted')=1"), 1);
  // The deletion leaves a marker besides the queued operation; the marker is what ft::purged()
  // finds once the row itself is gone.
  state_->with_store("", [&](shell::Store& store) { EXPECT_TRUE(ft::purged(store.connection, id)); });
}

// The same save and deletion as in the bound test, without bind() and grant(): the work is done
// locally and the outbox stays empty.
TEST_F(WorkSheetCommands, UnboundSavesQueueNothing) {
  const std::string id = saved(sheet()).value["id"];
  ASSERT_FALSE(remove(id, 1).failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(WorkSheetCommands, MaterializeWritesReceivedVersionsAndErasesWhatTheyDrop) {
  const std::string source = stored_scan();
  json doc = sheet("2026-05-10");
  // ft::materialize() is given a connection and no session, so it has no signed-in user to stamp
  // with: the record has to bring its four stamps along.
  for (const char* key : {"createdBy", "createdAt", "updatedBy", "updatedAt"}) doc[key] = "x";
  doc["scan"] = scan(source);
  const std::string id = common::Uuid::v4().to_string();
  state_->with_store("", [&](shell::Store& store) {
    // No row exists yet, so this first received version is inserted at revision 1, and the scan it
    // names is kept.
    ft::materialize(store.connection, received(id), {doc, false});
    EXPECT_FALSE(ft::purged(store.connection, id));
  });
  EXPECT_EQ(scalar("SELECT revision FROM fiches_travail WHERE id='" + id + "'"), 1);
  EXPECT_EQ(scan_rows(source), 2);

  doc.erase("scan");
  doc["date"] = "2026-05-11";
  state_->with_store("", [&](shell::Store& store) {
    // The second version raises the local revision to 2, moves sheet_date with the document and
    // takes updated_at from the state. It no longer names the scan, whose rows go as they would
    // after a local save.
    ft::materialize(store.connection, received(id, "2026-05-21T08:00:00+00:00"), {doc, false});
  });
  EXPECT_EQ(scan_rows(source), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM fiches_travail WHERE id='" + id +
                   "' AND revision=2 AND sheet_date='2026-05-11' AND updated_at='2026-05-21T08:00:00+00:00'"),
            1);

  // An invalid received record throws, so whoever applies a page of them has to handle the error;
  // the maintenance sheets instead leave such a record aside without one.
  const auto invalid = projects_testing::error_of([&] {
    state_->with_store("", [&](shell::Store& store) {
      ft::materialize(store.connection, received(id), {json{{"docType", "fiche"}}, false});
    });
  });
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->message(), "Fiche de travail reçue invalide.");

  state_->with_store("", [&](shell::Store& store) {
    // A deletion carries no document, only the flag, so the null is not checked as a sheet would
    // be.
    ft::materialize(store.connection, received(id), {nullptr, true});
    ft::purge_local(store.connection, common::Uuid::v4().to_string());  // no row is no error
  });
  EXPECT_EQ(scalar("SELECT count(*) FROM fiches_travail WHERE id='" + id + "'"), 0);
}

TEST_F(WorkSheetCommands, AReferenceWithANamelessRowIsRefusedAndAStoredOneStillLists) {
  // Gives each row its own id; the cases then differ only by zone and poste.
  const auto row = [](json fields) {
    fields["id"] = common::Uuid::v4().to_string();
    return fields;
  };
  // The family is the key of the array in the reference: cdvs, bsps or dcvs. It also decides
  // whether the refusal asks for a zone or for a name.
  const auto consignes = [](const char* family, json rows) { return json{{"docType", "consignes"}, {family, rows}}; };
  struct Case {
    const char* name;
    json doc;
    std::string refusal;  // "" for a success
  };
  const std::vector<Case> cases = {
      {"a CDV without zone after one of its poste, written otherwise",
       consignes("cdvs", {row({{"zone", "7603"}, {"poste", "SEI 13"}}), row({{"zone", "  "}, {"poste", " sei13 "}})}),
       "Validation: CDV du poste sei13, ligne 2 : renseignez sa zone avant d’enregistrer le référentiel."},
      {"a BSP counted with the rows without a poste, not with another poste's",
       consignes("bsps", {row({{"zone", "BSP.1"}, {"poste", "SEI 14"}}), row({{"zone", "BSP.2"}}), row({{"poste", "SEI 13"}})}),
       "Validation: BSP du poste SEI 13, ligne 2 : renseignez son nom avant d’enregistrer le référentiel."},
      {"a DCV without a poste whose zone is no text",
       consignes("dcvs", {row({{"zone", "DCV1"}, {"poste", "SEI 13"}}), row({{"zone", 12}})}),
       "Validation: DCV sans poste, ligne 1 : renseignez son nom avant d’enregistrer le référentiel."},
      {"an entry that is no row", consignes("cdvs", {nullptr}),
       "Validation: CDV sans poste, ligne 1 : renseignez sa zone avant d’enregistrer le référentiel."},
      {"every row named", consignes("cdvs", {row({{"zone", "7603"}, {"poste", "SEI 13"}})}), ""},
  };
  const std::string derived = ft::reference_id(*common::Uuid::parse(project_));
  for (const Case& c : cases) {
    const std::int64_t audits = scalar("SELECT count(*) FROM audit_events");
    const Reply reply = save(c.doc);
    EXPECT_EQ(reply.refusal(), c.refusal) << c.name;
    if (!c.refusal.empty()) {
      // The table is expected to be empty after each refusal, so the one case that succeeds has to
      // stay last.
      EXPECT_EQ(scalar("SELECT count(*) FROM fiches_travail"), 0) << c.name;
      EXPECT_EQ(scalar("SELECT count(*) FROM audit_events"), audits) << c.name;
    }
  }
  ASSERT_EQ(scalar("SELECT count(*) FROM fiches_travail WHERE id='" + derived + "' AND revision=1"), 1);

  // One received from a workstation of an older version is stored, listed as it came, and kept by a refused save.
  json older = cases[0].doc;
  // The record received is the very document refused in the first case, now with stamps. It is
  // written over the stored reference, which goes from revision 1 to 2: the check on nameless rows
  // applies to saves and not to what is received.
  for (const char* key : {"createdBy", "createdAt", "updatedBy", "updatedAt"}) older[key] = "x";
  state_->with_store("", [&](shell::Store& store) { ft::materialize(store.connection, received(derived), {older, false}); });
  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  EXPECT_EQ(listed.value["consignes"]["doc"]["cdvs"][1]["zone"], "  ");
  // Revision 2 is the current one, so the refusal is about the nameless row and not about a stale
  // save, and the stored version stays as received.
  EXPECT_EQ(save(older, std::nullopt, 2).refusal(), cases[0].refusal);
  EXPECT_EQ(scalar("SELECT revision FROM fiches_travail WHERE id='" + derived + "'"), 2);
}

TEST_F(WorkSheetCommands, ADamagedPayloadFailsTheWholeList) {
  saved(sheet());
  // The row is sound except for its payload, which is no JSON. The list refuses as a whole instead
  // of leaving the row out, even though the sheet saved just before is readable.
  execute("INSERT INTO fiches_travail VALUES('" + common::Uuid::v4().to_string() + "','" + project_ +
          "','fiche','2026-01-01',1,'{pas du json','2026-01-01T00:00:00+00:00')");
  EXPECT_EQ(list().refusal(), "Validation: Fiche de travail locale illisible.");
}

TEST(WorkSheetScanNames, TypeComesFromTheBytesAndNamesAreCleaned) {
  const ft::ScanKind pdf{"pdf", "application/pdf"}, png{"png", "image/png"}, jpg{"jpg", "image/jpeg"};
  // The whole signature is needed: %PDF without its dash is refused, and so is a PNG signature one
  // byte short. Empty input has no kind either.
  const std::vector<std::pair<std::string, std::optional<ft::ScanKind>>> kinds = {
      {"%PDF-1.7", pdf}, {"%PDF", std::nullopt}, {"\x89PNG\r\n\x1a\n", png}, {"\x89PNG\r\n\x1a", std::nullopt},
      {"\xff\xd8\xff\xe0", jpg}, {"GIF89a", std::nullopt}, {"RIFF\0\0\0\0WEBP", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [bytes, kind] : kinds) EXPECT_EQ(ft::scan_kind(bytes), kind) << bytes;

  // The part after the last dot is replaced by the extension of the detected kind, so a:b?c.d.jpeg
  // keeps its inner dot and becomes a_b_c.d.png. Refused characters turn into underscores before
  // the blank test: a tab gives _ and is kept, while spaces alone fall back to the default name.
  // The stem is cut to 200 characters.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"scan.pdf", "scan.png"},           {".png", "Fiche signée.png"},   {"sans point", "sans point.png"},
      {"a:b?c.d.jpeg", "a_b_c.d.png"},    {"   .png", "Fiche signée.png"}, {"\t.png", "_.png"}, {"x/y\\z\x01.png", "x_y_z_.png"},
      {std::string(250, 'e') + ".png", std::string(200, 'e') + ".png"},
  };
  for (const auto& [name, expected] : names) EXPECT_EQ(ft::scan_name(name, png), expected) << name;

  // An extension already there is kept in its own case. In ../x the slash becomes an underscore
  // and the leading dots are dropped, so no path is left. The stem is cut to 150 characters before
  // .pdf is added.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"../x", "_x.pdf"}, {"Fiche.PDF", "Fiche.PDF"}, {"", "Fiche de travail.pdf"}, {"   ", "Fiche de travail.pdf"},
      {"CDV 12 – 14-05-2026", "CDV 12 – 14-05-2026.pdf"}, {std::string(160, 'a'), std::string(150, 'a') + ".pdf"},
  };
  for (const auto& [hint, expected] : files) EXPECT_EQ(ft::file_name(hint), expected) << hint;
}

class WorkSheetScans : public WorkSheetCommands {
 protected:
  // The bytes travel as a JSON array of numbers, since a vector of std::uint8_t is written that
  // way; a string would have to be valid UTF-8, which a PNG is not.
  Reply import(const std::string& bytes, const std::string& name = "scan.pdf", const std::string& project = "") {
    return invoke("work_sheet_scan_import", {{"projectId", project.empty() ? project_ : project},
                                             {"name", name},
                                             {"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}});
  }
  Reply read_back(const std::string& source, const std::string& project = "") {
    return invoke("work_sheet_scan_file", {{"projectId", project.empty() ? project_ : project}, {"sourceId", source}});
  }
};

TEST_F(WorkSheetScans, ImportsStoreTheBytesUnderTheirHashAndReadBackInBase64) {
  // The explicit length of 8 keeps the signature exact, and the zero bytes after it check that
  // nothing stops at a NUL. Together they make the 108 bytes looked for in the row.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');
  const Reply imported = import(png, "photo: fiche.pdf");
  ASSERT_FALSE(imported.failed) << imported.refusal();
  const json& scan_object = imported.value;
  // The file was named .pdf but its bytes are a PNG: the name, the type and the stored kind all
  // follow the bytes.
  EXPECT_EQ(scan_object["name"], "photo_ fiche.png");
  EXPECT_EQ(scan_object["mime"], "image/png");
  EXPECT_EQ(scan_object["size"], png.size());
  EXPECT_EQ(scan_object["addedBy"], "Anne MARTIN");
  EXPECT_EQ(scan_object["hash"], reference_protocol::hash(png));
  const std::string source = scan_object["sourceId"];
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE id='" + source + "' AND kind='png' AND sha256='" +
                   std::string(scan_object["hash"]) + "' AND length(bytes)=108"),
            1);
  // Importing alone touches no work sheet, so it leaves no work sheet event; the scan belongs to a
  // sheet only once a save names it.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action LIKE 'work_sheet%'"), 0);

  const Reply back = read_back(source);
  ASSERT_FALSE(back.failed) << back.refusal();
  EXPECT_EQ(back.value["mime"], "image/png");
  const auto decoded = common::base64_decode(std::string(back.value["data"]));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), png);

  // The same file again is another row; a saved sheet accepts the object as it came.
  const Reply twice = import(png);
  EXPECT_NE(twice.value["sourceId"], source);
  json doc = sheet();
  doc["scan"] = scan_object;
  saved(doc);

  const std::string other = seed_project("active", "P-2");
  // A scan stored for one project is not readable through another, and the answer is the one for a
  // scan not received yet.
  EXPECT_EQ(read_back(source, other).refusal(),
            "Validation: Scan pas encore reçu sur ce poste : synchronisez puis réessayez.");
  sign_in(reader_);  // a reader views scans, but imports none
  EXPECT_FALSE(read_back(source).failed);
  EXPECT_EQ(import(png).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
}

// The bytes are written into the row and read back in pieces: a scan over
// two pieces long, of a length that is no multiple of three, comes back whole.
TEST_F(WorkSheetScans, AScanLongerThanAReadPieceComesBackWhole) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::uint32_t state = 2463534242u;
  // Two pieces of 3 × 65,536 = 196,608 bytes and two more make 393,218, which leaves a remainder
  // of 2 when divided by three, so the Base64 text ends with padding.
  while (png.size() < 2 * (3u << 16) + 2) {
    // A small xorshift generator with a fixed start: each run has the same bytes, and pieces that
    // are swapped or repeated no longer compare equal. The state must not be zero, or it would
    // stay zero.
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    png.push_back(static_cast<char>(state));
  }
  const Reply imported = import(png);
  ASSERT_FALSE(imported.failed) << imported.refusal();
  const std::string source = imported.value["sourceId"];
  // The row is read directly first, so that a fault in writing the pieces can be told from one in
  // reading them back.
  const std::string stored = state_->with_store("", [&](shell::Store& store) {
    sqlite::Statement row = store.connection.prepare("SELECT bytes FROM geo_sources WHERE id=?1");
    row.bind(1, source);
    EXPECT_TRUE(row.step());
    const sqlite::Blob bytes = row.column_blob(0);
    return std::string(bytes.begin(), bytes.end());
  });
  // Compared with == inside EXPECT_TRUE so that a failure prints the size and not hundreds of
  // kilobytes of binary.
  EXPECT_TRUE(stored == png) << stored.size();
  const Reply back = read_back(source);
  ASSERT_FALSE(back.failed) << back.refusal();
  // Encoding piece by piece gives the same text as encoding the whole only if each piece but the
  // last is a multiple of three bytes long; otherwise padding would appear in the middle.
  EXPECT_EQ(back.value["data"], common::base64_encode(png));
  EXPECT_EQ(back.value["mime"], "image/png");
}

TEST_F(WorkSheetScans, RefusesEmptyOversizedAndUnknownFilesAndStoresNothing) {
  // Exactly 30 × 1,048,576 bytes, with the five of the signature taken off the filling. This size
  // still imports, and one more byte is refused.
  const std::string largest = "%PDF-" + std::string(31'457'280 - 5, ' ');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Validation: Scan vide ou trop volumineux (30 Mo au plus)."},
      {largest + " ", "Validation: Scan vide ou trop volumineux (30 Mo au plus)."},
      {"%PDF", "Validation: Scan au format PDF, PNG ou JPEG uniquement."},
      {"GIF89a......", "Validation: Scan au format PDF, PNG ou JPEG uniquement."},
      {"du texte renommé en .pdf", "Validation: Scan au format PDF, PNG ou JPEG uniquement."},
  };
  for (const auto& [bytes, refusal] : cases) EXPECT_EQ(import(bytes).refusal(), refusal) << bytes.size();
  // Checked before the largest file is imported, as that one succeeds and stores a row.
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources"), 0);
  EXPECT_FALSE(import(largest).failed);

  // A stem of 200 characters outside ASCII imports, but no sheet may carry it.
  std::string stem;
  for (int k = 0; k < 200; ++k) stem += "é";
  const Reply long_name = import("\xff\xd8\xff", stem + ".jpeg");
  ASSERT_FALSE(long_name.failed) << long_name.refusal();
  json doc = sheet();
  doc["scan"] = long_name.value;
  EXPECT_EQ(save(doc).refusal(), "Validation: Fiche de travail invalide ou trop volumineuse.");
}

class WorkSheetPdf : public WorkSheetCommands {
 protected:
  Reply save_pdf(const std::string& bytes, const std::string& hint = "CDV 12") {
    return invoke("work_sheet_save_file",
                  {{"projectId", project_}, {"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())},
                   {"fileNameHint", hint}});
  }

  // Takes the place of the save dialog: it answers from a list set by the test, records what was
  // asked, and offers a folder to write in.
  test_dialogs::ScriptedSaveDialogs dialogs_{app_, "work-sheet-pdf-"};
};

TEST_F(WorkSheetPdf, WritesTheChosenFileAndRefusesBadBytesBeforeTheStore) {
  const std::filesystem::path target = dialogs_.folder / "fiche.pdf";
  dialogs_.answers = {target.string()};
  const Reply reply = save_pdf("%PDF-1.7 corps");
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value, target.string());
  // Opened in binary so that the comparison covers the exact bytes, without any translation of
  // line ends.
  std::ifstream file(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "%PDF-1.7 corps");
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].title, "Enregistrer la fiche de travail");
  EXPECT_EQ(dialogs_.asked[0].filter_name, "Document PDF");
  // The hint carries no extension; the name offered to the user has it added.
  EXPECT_EQ(dialogs_.asked[0].file_name, "CDV 12.pdf");

  sign_in(reader_);  // a reader may save a PDF; cancelling answers null
  const Reply cancelled = save_pdf("%PDF-1.7");
  ASSERT_FALSE(cancelled.failed) << cancelled.refusal();
  EXPECT_TRUE(cancelled.value.is_null());

  state_->with_store("", [](shell::Store& store) { store.session.reset(); });
  // With the session closed, bad bytes still get the validation message, which shows that they are
  // checked before the session is looked at. The second text is five bytes over 60 × 1,048,576.
  // Only the well-formed one in the last call gets as far as the session refusal.
  EXPECT_EQ(save_pdf("%PDF").refusal(), "Validation: PDF de la fiche invalide.");
  EXPECT_EQ(save_pdf("%PDF-" + std::string(62'914'560, ' ')).refusal(), "Validation: PDF de la fiche invalide.");
  EXPECT_EQ(save_pdf("%PDF-1.7").refusal(), "Session: Session verrouillée. Connectez-vous pour continuer.");
}

}  // namespace
}  // namespace work_sheets_test
