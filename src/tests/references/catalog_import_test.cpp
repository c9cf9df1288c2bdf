// The local catalogue import: the catalogue file's decoding and entry rules,
// the checks of a batch against its folder and the library, and the one
// transaction that records it whole or not at all.
#include "references/catalog_import.hpp"

#include "references/object_store.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/fixture.hpp"
#include "tests/references/intake_fixture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace catalog_import_test {

namespace fs = std::filesystem;
using domain::ErrorKind;
using nlohmann::json;
using references_testing::pdf;
using references_testing::pdf_of_size;
using references_testing::refusal_of;
using Refusal = std::pair<ErrorKind, std::string>;

// Kind and exact French message are compared together, so rewording a message in the import means
// changing it here too.
const Refusal undecodable{ErrorKind::Validation, "Catalogue JSON invalide ou format non pris en charge."};
const Refusal wrong_count{ErrorKind::Validation, "Le catalogue doit contenir de 1 à 100 documents, au format 1."};
const Refusal metadata{ErrorKind::Validation, "Métadonnées manquantes ou invalides."};
const Refusal form{ErrorKind::Validation, "Version, type ou empreinte du document invalide."};
const Refusal date{ErrorKind::Validation, "La date de version doit être au format AAAA-MM-JJ."};
const Refusal outside_folder{ErrorKind::Validation,
                             "Chaque PDF doit être situé dans le dossier du catalogue ou un sous-dossier."};
const Refusal link_out{ErrorKind::Validation, "Un lien de fichier sort du dossier autorisé."};
const Refusal file_error{ErrorKind::Storage, "Impossible de lire ou conserver le fichier local. Vérifiez son accès."};
// The kind is Validation here as well, so only the text "none" tells an accepted case from a
// refused one.
const Refusal accepted{ErrorKind::Validation, "none"};  // what refusal_of gives when nothing is thrown

// Decoding and the catalogue check run in one lambda, so a case gets the first refusal of the two
// steps and does not show which step gave it.
Refusal decoding(const std::string& text) {
  return refusal_of([&] { references::check_catalog(references::decode_catalog(text)); });
}

// The baseline must pass each rule, since the cases below change one thing at a time and put any
// refusal down to that change. Several values sit on an edge on purpose: 4000 characters of notes,
// a leap day that exists, and an upper-case extension in a nested folder.
json valid_entry() {
  return {{"number", "IN 1"}, {"title", "Notice"},   {"version", "1"}, {"versionDate", "2024-02-29"},
          {"kind", "rectificatif"}, {"category", "Signaux"}, {"pages", 3}, {"sha256", std::string(64, 'a')},
          {"path", "sous/Dossier/NOTICE.PDF"}, {"notes", std::string(4000, 'n')}};
}

// The version is a json value rather than an int, so that a caller can pass any JSON value for it;
// the default is the accepted format 1.
std::string catalog_text(const json& entries, const json& version = 1) {
  return json{{"schemaVersion", version}, {"entries", entries}}.dump();
}

// Two refusals split the work. A catalogue of the wrong shape is undecodable: a version of -1 or
// "1", a missing or extra member, or a member given twice even with an equal value, like the
// second "pages":3. A well-formed catalogue with version 2, or with 0 or 101 entries, gets the
// count message instead, and 100 entries pass.
TEST(CatalogFile, DecodesStrictlyAndCountsItsEntries) {
  const std::string entry = valid_entry().dump();
  // Repeated members are spliced in as raw text because a json object holds one value per name and
  // could not produce them.
  const struct {
    std::string text;
    Refusal refusal;
  } cases[] = {
      {catalog_text(json::array({valid_entry()})), accepted},
      {catalog_text(json::array({valid_entry()})) + " {}", undecodable},
      {"{\"schemaVersion\":1,\"entries\":[" + entry + "],\"schemaVersion\":1}", undecodable},
      {"{\"schemaVersion\":1,\"entries\":[" + entry + "],\"extra\":0}", undecodable},
      {"{\"entries\":[" + entry + "]}", undecodable},
      {"{\"schemaVersion\":-1,\"entries\":[" + entry + "]}", undecodable},
      {"{\"schemaVersion\":\"1\",\"entries\":[" + entry + "]}", undecodable},
      {"[1,[" + entry + "]]", undecodable},  // objects only
      {"{\"schemaVersion\":1,\"entries\":[" + entry.substr(0, entry.size() - 1) + ",\"pages\":3}]}", undecodable},
      {catalog_text(json::array({json{{"number", "x"}}})), undecodable},
      {std::string(references::max_catalog_bytes + 1, ' '), undecodable},
      {std::string(200, '[') + std::string(200, ']'), undecodable},
      {catalog_text(json::array()), wrong_count},
      {catalog_text(json::array({valid_entry()}), 2), wrong_count},
      {catalog_text(json(std::vector<json>(101, valid_entry()))), wrong_count},
      {catalog_text(json(std::vector<json>(100, valid_entry()))), accepted},
  };
  // The message is cut to 120 characters because some inputs are very large, such as the one a
  // byte over the catalogue limit.
  for (const auto& c : cases) EXPECT_EQ(decoding(c.text), c.refusal) << c.text.substr(0, 120);
}

// The expected refusal shows which group of rules a member belongs to: blank, overlong or
// control-bearing text gives the metadata message, then come form, date and path. An empty path
// therefore fails as metadata, not as a path outside the folder, while notes of 4001 characters
// fail as form. Limits are tried on both sides: a title of 500 passes and 501 fails, 10000 pages
// pass and 10001 fail.
TEST(CatalogFile, EntryRulesInTheirOrder) {
  const struct {
    const char* member;
    json value;
    Refusal refusal;
  } cases[] = {
      {"number", " \t ", metadata},
      {"title", std::string(501, 't'), metadata},
      {"title", std::string(500, 't'), accepted},
      {"category", "Sig\u0085naux", metadata},
      {"version", "1\n", metadata},
      {"path", "", metadata},
      {"notes", std::string(4001, 'n'), form},
      {"kind", "Document", form},
      {"pages", 0, form},
      {"pages", 10001, form},
      {"pages", 10000, accepted},
      {"sha256", std::string(64, 'A'), form},
      {"sha256", std::string(63, 'a'), form},
      {"versionDate", "2023-02-29", date},
      {"versionDate", "2024/02/01", date},
      {"path", "../dehors.pdf", outside_folder},
      {"path", "sous/../../dehors.pdf", outside_folder},
      {"path", "/racine.pdf", outside_folder},
      {"path", "sous\\notice.pdf", outside_folder},
      {"path", "c:notice.pdf", outside_folder},
      {"path", "./notice.pdf", outside_folder},
      {"path", "notice.pdf.txt", outside_folder},
      {"path", "sous/", outside_folder},
      {"path", "notice.Pdf", accepted},
  };
  // Path cases are judged on their text alone, with no folder on disk. "./notice.pdf" is refused
  // although it would stay inside, and "sous/../../dehors.pdf" climbs one level above the start.
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's bad value from reaching the next.
    json entry = valid_entry();
    entry[c.member] = c.value;
    EXPECT_EQ(refusal_of([&] { references::check_entry(common::from_value<references::Entry>(entry)); }), c.refusal) << c.member << " " << c.value.dump().substr(0, 40);
  }
  // The text rule comes first: a blank number wins over a bad digest and path.
  json entry = valid_entry();
  entry["number"] = "";
  entry["sha256"] = "X";
  entry["path"] = "../x";
  EXPECT_EQ(refusal_of([&] { references::check_entry(common::from_value<references::Entry>(entry)); }), metadata);
}

// Each test gets its own database, scratch folder and catalogue folder, because GoogleTest builds
// a new fixture object per test. Rows and objects counted in a test therefore come from its own
// setup and runs.
class CatalogImport : public testing::Test, protected references_testing::Library {
 protected:
  // Both paths are built from scratch_, and members are initialised in declaration order, so
  // scratch_ must stay declared before objects_ and lot_.
  CatalogImport() : objects_(scratch_.path() / "reference-objects"), lot_(scratch_.path() / "lot") {
    user("tech", "Paul", "Durand", "technician");
  }

  // Runs the import on whatever the catalogue file holds at that moment, as the administrator
  // unless another user is given. Calling it twice without a write in between imports the same
  // batch again.
  references::ImportReport run(const domain::User* by = nullptr) {
    return references::import(db, objects_, by ? *by : admin_, lot_.catalog());
  }
  // Gives the "none" pair if the import succeeds, so an unexpected success shows up as a mismatch.
  // The batch would then have been recorded and would affect later calls in the same test.
  Refusal refused(const std::vector<json>& entries) {
    lot_.write(entries);
    return refusal_of([&] { run(); });
  }
  std::int64_t count(const std::string& sql) { return db.query_int(sql); }
  // Sums the rows a batch may add to four tables. Counts cannot be negative, so a total of 0
  // proves that each table is empty of them; files without a created_by are left out.
  std::int64_t batch_rows() {
    return count("SELECT (SELECT count(*) FROM reference_files WHERE created_by IS NOT NULL)+"
                 "(SELECT count(*) FROM audit_events)+(SELECT count(*) FROM reference_documents)+"
                 "(SELECT count(*) FROM reference_editions)");
  }
  // A store folder that does not exist yet counts as empty, since a refused import need not have
  // created it. The count covers direct children and does not descend into subfolders.
  std::size_t objects() {
    std::error_code error;
    if (!fs::exists(objects_, error)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(objects_), fs::directory_iterator()));
  }

  const domain::User admin_{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  storage_test::ScratchDir scratch_;
  fs::path objects_;
  references_testing::CatalogFolder lot_;
};

// Three entries use two distinct PDFs: IN 1 has its own, and two versions of IN 2 share
// commun.pdf. That should give three file rows, two documents, three editions and two stored
// objects.
TEST_F(CatalogImport, RecordsTheBatchFilesItAndFindsItAlreadyThereTheSecondTime) {
  const std::string shared = pdf(2, 10);
  lot_.write({lot_.pdf_entry("IN 1", "a/in1.pdf", pdf(3, 1), 3), lot_.pdf_entry("IN 2", "commun.pdf", shared),
              lot_.pdf_entry("IN 2", "commun.pdf", shared, 2, "2")});  // one PDF for two editions
  const references::ImportReport first = run();
  EXPECT_EQ(std::pair(first.imported, first.existing), (std::pair<std::int64_t, std::int64_t>(3, 0)));
  // The subquery ties each event to a file row, so an event naming some other id would lower the
  // count.
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='reference_imported' AND entity_type='reference' "
                  "AND user_id='admin' AND entity_id IN (SELECT id FROM reference_files)"),
            3);
  // The original name is the last part of the path, so "a/in1.pdf" is recorded as "in1.pdf".
  EXPECT_EQ(db.query_optional_text("SELECT title||'|'||version_date||'|'||category||'|'||pages||'|'||original_name||"
                                   "'|'||status||'|'||created_by FROM reference_files WHERE number='IN 1'"),
            "Notice IN 1|2024-03-01|Signaux|3|in1.pdf|pending_review|admin");
  EXPECT_EQ(count("SELECT count(*) FROM reference_documents"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM reference_editions"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM reference_edition_files"), 3);
  // Identical bytes are stored once, so three file rows share two objects.
  EXPECT_EQ(objects(), 2u);

  // The catalogue is unchanged, so all three entries must be found as existing and the row count
  // must stay at 3.
  const references::ImportReport again = run();
  EXPECT_EQ(std::pair(again.imported, again.existing), (std::pair<std::int64_t, std::int64_t>(0, 3)));
  EXPECT_EQ(count("SELECT count(*) FROM reference_files"), 3);
}

TEST_F(CatalogImport, EntriesMatchingInstalledOfficialFilesAreExistingAndLeftAlone) {
  const std::string bytes = pdf(2, 4);
  const json entry = lot_.pdf_entry("IN 1", "in1.pdf", bytes);
  // This row shares number, version, digest and file name with the entry but differs in title,
  // kind and date. The entry still counts as existing, so those differences do not make it a new
  // file.
  db.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
             "original_name,notes,created_at) VALUES ('official-f','IN 1','Officiel','1','','document','',2,?1,"
             "'in1.pdf','','t')",
             common::sha256_hex(bytes));
  lot_.write({entry});
  const references::ImportReport report = run();
  EXPECT_EQ(std::pair(report.imported, report.existing), (std::pair<std::int64_t, std::int64_t>(0, 1)));
  // Joining ids and titles into one string checks at once that there is a single row and that its
  // title was not overwritten.
  EXPECT_EQ(db.query_optional_text("SELECT group_concat(id||':'||title) FROM reference_files"), "official-f:Officiel");
  EXPECT_EQ(count("SELECT count(*) FROM reference_documents"), 0);
}

TEST_F(CatalogImport, BatchAndLibraryClashesAreRefusedWhole) {
  const std::string one = pdf(2, 1);
  const std::string two = pdf(2, 2);
  file("stored", common::sha256_hex(pdf(2, 3)));  // original_name "n.pdf"
  const Refusal duplicate{ErrorKind::Validation, "Le catalogue contient une entrée en double."};
  json first = lot_.pdf_entry("IN 1", "in1.pdf", one);
  // The copy differs in title alone and is still a duplicate, so the title does not set two
  // entries apart.
  json retitled = first;
  retitled["title"] = "Autre titre";
  EXPECT_EQ(refused({first, retitled}), duplicate);
  // Names are compared without their folder: "in1.pdf" and "b/in1.pdf" clash because their
  // contents differ.
  EXPECT_EQ(refused({first, lot_.pdf_entry("IN 2", "b/in1.pdf", two)}),
            Refusal(ErrorKind::Validation, "Même nom et contenus différents dans le lot : import refusé."));
  EXPECT_EQ(refused({first, lot_.pdf_entry("IN 2", "copie.pdf", one)}),
            Refusal(ErrorKind::Validation,
                    "Même contenu sous plusieurs noms dans le lot : réutilisez explicitement le PDF existant."));
  // The next two cases clash with the stored row rather than within the batch: first its name with
  // other bytes, then its bytes under another name.
  EXPECT_EQ(refused({lot_.pdf_entry("IN 3", "n.pdf", two)}),
            Refusal(ErrorKind::Validation, "Même nom, contenu différent : import refusé sans écrasement."));
  EXPECT_EQ(refused({lot_.pdf_entry("IN 3", "autre-nom.pdf", pdf(2, 3))}),
            Refusal(ErrorKind::Validation,
                    "Contenu identique sous un autre nom : utilisez Importer un PDF et confirmez sa réutilisation."));
  // Building an entry also writes its PDF into the folder, so the entries that share in4.pdf must
  // each be tried before the next one replaces the file. This one declares 3 pages for a PDF of 2.
  json pages = lot_.pdf_entry("IN 4", "in4.pdf", one, 3);
  EXPECT_EQ(refused({pages}), Refusal(ErrorKind::Validation, "Le nombre de pages diffère du catalogue."));
  json digest = lot_.pdf_entry("IN 4", "in4.pdf", one);
  digest["sha256"] = common::sha256_hex(two);
  const Refusal mismatch{ErrorKind::Validation,
                         "Le PDF ne correspond pas à l’empreinte du catalogue. Aucun document n’a été importé."};
  EXPECT_EQ(refused({digest}), mismatch);
  // Files that do not begin with "%PDF-" get the digest message, not the one from the acceptance
  // check.
  EXPECT_EQ(refused({lot_.pdf_entry("IN 4", "in4.pdf", "%PDF")}), mismatch);
  EXPECT_EQ(refused({lot_.pdf_entry("IN 4", "in4.pdf", "%PDX-1.4 ...")}), mismatch);
  // A file the acceptance check refuses: its own refusal, after the digest's.
  json broken = lot_.pdf_entry("IN 4", "in4.pdf", "%PDF-1.4 pas un PDF");
  // The wording of this refusal is left open. The test asks for a validation error that is neither
  // the digest's message nor the page count's.
  const Refusal acceptance = refused({broken});
  EXPECT_EQ(acceptance.first, ErrorKind::Validation);
  EXPECT_NE(acceptance.second, mismatch.second);
  EXPECT_NE(acceptance.second, "Le nombre de pages diffère du catalogue.");
  broken["sha256"] = common::sha256_hex(two);
  EXPECT_EQ(refused({broken}), mismatch);
  // These counts cover all the refusals above, which share one database. The single row is the one
  // stored at the start, so a batch recorded in part would show here.
  EXPECT_EQ(count("SELECT count(*) FROM reference_files"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events"), 0);
  EXPECT_EQ(objects(), 0u);
}

TEST_F(CatalogImport, PdfsAreReadOnlyBeneathTheCatalogueFolder) {
  const storage_test::ScratchDir elsewhere;
  const std::string bytes = pdf(2, 7);
  std::ofstream(elsewhere.path() / "dehors.pdf", std::ios::binary) << bytes;
  // The entry is built from the real bytes before the file is swapped for a link, so its digest
  // and page count are right and the link is what gets it refused.
  json entry = lot_.pdf_entry("IN 1", "dedans.pdf", bytes);
  fs::remove(lot_.folder() / "dedans.pdf");
  fs::create_symlink(elsewhere.path() / "dehors.pdf", lot_.folder() / "dedans.pdf");
  EXPECT_EQ(refused({entry}), link_out);
  // Removing a symbolic link leaves its target in place, and the next case still needs that
  // target.
  fs::remove(lot_.folder() / "dedans.pdf");
  // Here the folder is the link. "sous/dehors.pdf" passes the path rules as text, so the escape
  // can be seen only when the path is resolved on disk.
  fs::create_symlink(elsewhere.path(), lot_.folder() / "sous");
  entry["path"] = "sous/dehors.pdf";
  EXPECT_EQ(refused({entry}), link_out);
  entry["path"] = "absent.pdf";
  EXPECT_EQ(refused({entry}), file_error);
  // A folder with a .pdf name exists but cannot be read as a file, so it gets the same storage
  // error as a missing one.
  fs::create_directory(lot_.folder() / "dossier.pdf");
  entry["path"] = "dossier.pdf";
  EXPECT_EQ(refused({entry}), file_error);
  // A link that stays inside the folder is followed.
  lot_.put("vrai/notice.pdf", bytes);
  fs::create_symlink("vrai/notice.pdf", lot_.folder() / "lien.pdf");
  entry["path"] = "lien.pdf";
  lot_.write({entry});
  EXPECT_EQ(run().imported, 1);
  // The recorded name comes from the catalogue path, so it is the link's name and not
  // "notice.pdf", its target's.
  EXPECT_EQ(db.query_optional_text("SELECT original_name FROM reference_files"), "lien.pdf");
}

TEST_F(CatalogImport, RefusesTheCatalogueItselfAndNonAdministrators) {
  const domain::User tech{"tech", "Paul", "Durand", "tech", domain::Role::technician, std::nullopt};
  // The catalogue is valid, so the user's role is what causes the refusal that follows.
  lot_.write({lot_.pdf_entry("IN 1", "in1.pdf", pdf(2, 1))});
  EXPECT_EQ(refusal_of([&] { run(&tech); }),
            Refusal(ErrorKind::Forbidden, "L’import est réservé à l’administrateur."));
  lot_.write_text("{\"schemaVersion\":1,");
  EXPECT_EQ(refusal_of([&] { run(); }), undecodable);
  // The same oversized text is undecodable when given straight to the decoder, but through the
  // import it is a file error.
  lot_.write_text(std::string(references::max_catalog_bytes + 1, ' '));
  EXPECT_EQ(refusal_of([&] { run(); }), file_error);
  EXPECT_EQ(refusal_of([&] { references::import(db, objects_, admin_, lot_.folder() / "absent.json"); }), file_error);
  // The root has no file name, so it is refused as an invalid location, whereas a missing file is
  // a storage error.
  EXPECT_EQ(refusal_of([&] { references::import(db, objects_, admin_, "/"); }),
            Refusal(ErrorKind::Validation, "Emplacement de catalogue invalide."));
}

TEST_F(CatalogImport, AFailureWhileRecordingLeavesNoRowNoEventAndNoObject) {
  // The trigger lets IN 1 and IN 2 through and aborts on IN 3, the last entry, so the failure
  // comes during recording and not in the earlier checks.
  db.execute("CREATE TEMP TRIGGER refuse_last BEFORE INSERT ON reference_files WHEN NEW.number='IN 3' BEGIN "
             "SELECT RAISE(ABORT,'refused'); END");
  lot_.write({lot_.pdf_entry("IN 1", "in1.pdf", pdf(2, 1)), lot_.pdf_entry("IN 2", "in2.pdf", pdf(2, 2)),
              lot_.pdf_entry("IN 3", "in3.pdf", pdf(2, 3))});
  // The user sees the general storage message, and the trigger's own text does not come through.
  EXPECT_EQ(refusal_of([&] { run(); }),
            Refusal(ErrorKind::Storage, "Impossible d’effectuer cette opération. Réessayez."));
  EXPECT_EQ(batch_rows(), 0);
  // A database rollback does not remove files from disk, so the object folder needs a check of its
  // own.
  EXPECT_EQ(objects(), 0u);
}

// 262,144,000 bytes of PDFs pass the batch size check (the last digest is
// wrong, so the refusal after it shows the check was passed); one more
// byte is refused.
TEST_F(CatalogImport, TheBatchMayHoldExactly250Mebibytes) {
  const std::string large = pdf_of_size(references::max_object_bytes);
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    // The last PDF fills what two copies of the large one leave, plus extra: the totals are
    // 262,144,000 and then 262,144,001 bytes. Twice the object limit must stay below the batch
    // limit, or this unsigned subtraction would wrap.
    json last =
        lot_.pdf_entry("IN 3", "in3.pdf", pdf_of_size(references::max_batch_bytes - 2 * large.size() + extra), 1);
    last["sha256"] = std::string(64, '0');
    // Two editions name the same grand.pdf, and its size counts twice. The batch size is thus
    // summed per entry and not per distinct file.
    const std::vector<json> entries = {lot_.pdf_entry("IN 1", "grand.pdf", large, 1),
                                       lot_.pdf_entry("IN 1", "grand.pdf", large, 1, "2"), last};
    // The size is read back from disk so that the assertion proves the setup reaches the exact
    // limit before the refusal is judged.
    const std::uint64_t total = 2 * large.size() + fs::file_size(lot_.folder() / "in3.pdf");
    ASSERT_EQ(total, references::max_batch_bytes + extra);
    EXPECT_EQ(refused(entries).second,
              extra == 0 ? "Le PDF ne correspond pas à l’empreinte du catalogue. Aucun document n’a été importé."
                         : "Le lot dépasse 250 Mo. Scindez le catalogue.");
  }
}

}  // namespace catalog_import_test
