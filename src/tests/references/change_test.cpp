// The change command's operation on a small library: the argument's reader,
// the guards in their order, one transaction and one journal entry per
// change, and the actions on documents, editions, PDFs, relations,
// categories, usages, decisions and the validation permission.
#include "references/change.hpp"

#include "common/json.hpp"
#include "ite/sheets.hpp"
#include "references/catalog_rows.hpp"
#include "references/object_store.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace change_test {

namespace fs = std::filesystem;
using domain::ErrorKind;
using nlohmann::json;
using references::catalog::Change;
using references_testing::refusal_of;

using Refusal = std::pair<ErrorKind, std::string>;
// What refusal_of gives back when nothing was refused. A test that expects it has really made the
// change, and later lines of that test build on it.
const Refusal none{ErrorKind::Validation, "none"};
// One message serves for a missing notice, edition, relation, usage or category.
const Refusal not_found{ErrorKind::Validation, "Notice ou édition introuvable."};
// Expected both when the revision sent differs from the stored one and when an edit sends no
// revision at all.
const Refusal stale{ErrorKind::Validation,
                    "Cette notice a été modifiée entre-temps. Rechargez-la avant d’enregistrer."};
const Refusal official_read_only{
    ErrorKind::Validation,
    "Le catalogue officiel est en lecture seule. Modifiez les brouillons locaux puis publiez explicitement."};
// Expected for a usage or a rule source on an edition whose notice is deleted, archived, withdrawn
// or purged.
const Refusal retired{ErrorKind::Validation, "Retiré du catalogue courant : aucun nouvel usage autorisé."};
// What a failing SQL statement becomes, for instance a broken uniqueness rule or a reference to a
// row that does not exist. The tests use it where no check of the command itself catches the
// input.
const Refusal database{ErrorKind::Storage, "Impossible d’effectuer cette opération. Réessayez."};

// Each test works on its own database and scratch folder. A test prepares rows with the inherited
// helpers, which leave the journal alone except for delete_document, then calls apply for a change
// that must pass or refused for one that may not, and reads the rows and the journal back.
class ChangeLibrary : public testing::Test, protected references_testing::Library {
 protected:
  ChangeLibrary() : objects_(scratch_.path() / "reference-objects") {
    user("tech", "Paul", "Durand", "technician");
    user("lecteur", "Léa", "Petit", "reader");
  }

  // A refusal leaves this helper as an exception and so fails the test; use refused where a
  // refusal is expected.
  json apply(const std::string& action, std::optional<std::string> id, std::optional<std::int64_t> revision,
             json data, const domain::User& by) {
    return references::catalog::change(db, objects_, by, Change{action, std::move(id), revision, std::move(data)},
                                       1'700'000'000, ite::sheets::raise_revision);
  }
  json apply(const std::string& action, std::optional<std::string> id, std::optional<std::int64_t> revision,
             json data = json::object()) {
    return apply(action, std::move(id), revision, std::move(data), admin_);
  }
  // The change is carried out in full, not merely checked, so one that passes is stored and
  // journalled. The arguments are copied into apply, and an absent user means the administrator.
  Refusal refused(const std::string& action, std::optional<std::string> id, std::optional<std::int64_t> revision,
                  json data = json::object(), std::optional<domain::User> by = std::nullopt) {
    return refusal_of([&] { apply(action, id, revision, data, by.value_or(admin_)); });
  }

  std::int64_t count(const std::string& sql) { return db.query_int(sql); }
  std::int64_t journal() { return count("SELECT count(*) FROM reference_history"); }
  // A table name cannot be bound as a parameter, so it is joined into the text, while the id is
  // bound as ?1.
  std::int64_t revision(const std::string& table, const std::string& id) {
    return db.query_int("SELECT revision FROM " + table + " WHERE id=?1", id);
  }
  /// The newest journal entry: operation, document, before and after.
  json last_entry() {
    // The rowid follows the order of insertion, so the newest entry is found without relying on
    // timestamps.
    sqlite::Statement row = db.prepare(
        "SELECT operation,document_id,before_json,after_json FROM reference_history ORDER BY rowid DESC LIMIT 1");
    EXPECT_TRUE(row.step());
    // A change that concerns no notice has a NULL document, given here as JSON null. Parsing drops
    // the spacing and the order of members, so a test of the exact text has to read the columns
    // itself.
    return {{"operation", row.column_text(0)},
            {"document", row.is_null(1) ? json() : json(row.column_text(1))},
            {"before", json::parse(row.column_text(2))},
            {"after", json::parse(row.column_text(3))}};
  }

  // The file lies in the scratch folder beside the object store, as a file picked by a user would.
  // Binary mode keeps its bytes, and therefore its digest, as given.
  fs::path chosen(const std::string& name, const std::string& bytes) {
    const fs::path path = scratch_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The revision is left to the table's default of 1, from which the usage tests count.
  void sheet(const std::string& id) {
    db.execute("INSERT INTO ite_sheets (id,title,input_json,result_json,created_by,updated_by,created_at,updated_at) "
               "VALUES (?1,'Zone','{}','{}','admin','admin','t','t')",
               id);
  }
  // A local notice "doc" with edition "ed" whose PDF is stored.
  void stored_edition() {
    document("doc", "IN 100");
    edition("ed", "doc", "A");
    const storage_test::Bytes pdf = storage_test::bytes_of(references_testing::one_page_pdf("ed"));
    // The same digest names the stored object and fills the file row. If the two differed, the
    // edition would have a file that cannot be found or verified.
    const std::string digest = references::checksum(pdf);
    references::store_object(objects_, digest, pdf);
    file("f-ed", digest, "ed");
  }

  const domain::User admin_{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  const domain::User technician_{"tech", "Paul", "Durand", "tech", domain::Role::technician, std::nullopt};
  const domain::User reader_{"lecteur", "Léa", "Petit", "lecteur", domain::Role::reader, std::nullopt};
  // The constructor builds objects_ from scratch_.path(), so scratch_ has to be declared first.
  // The folder itself is not created here; storing an object does that.
  storage_test::ScratchDir scratch_;
  fs::path objects_;
};

// ---------------------------------------------------------------- the argument

TEST(ChangeArgument, ReadsTheObjectOrTheFourValuesAndRefusesEveryOtherShape) {
  const Change object = common::from_text<Change>(R"({"action":"archive","id":"d","revision":3,"data":{"a":1}})");
  EXPECT_EQ(object.action, "archive");
  EXPECT_EQ(object.id, "d");
  EXPECT_EQ(object.revision, 3);
  // A braced list of pairs that begin with a string becomes a JSON object, so this is {"a":1} and
  // not an array.
  EXPECT_EQ(object.data, json({{"a", 1}}));
  // The array form goes by position: action, id, revision, data.
  const Change array = common::from_text<Change>(R"(["archive",null,null,[1]])");
  EXPECT_EQ(array.id, std::nullopt);
  EXPECT_EQ(array.revision, std::nullopt);
  EXPECT_EQ(array.data, json({1}));
  // The id and the revision may be left out, and data may be null. Leaving data out altogether is
  // refused, as the third text of the list below shows.
  EXPECT_EQ(common::from_text<Change>(R"({"action":"x","data":null})").id, std::nullopt) << "absent is null";

  // Two hundred nested arrays are well-formed JSON of 400 bytes, so it is the depth that gets
  // refused and not the syntax or the size.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // The shapes are, in order: an unknown member, a repeated member, no data, a fractional
  // revision, a revision one above the largest 64-bit signed value, an array of three, an array of
  // five, an action that is no string, and data nested too deep.
  for (const std::string& text : {
           std::string(R"({"action":"x","data":{},"extra":1})"),
           std::string(R"({"action":"x","action":"y","data":{}})"),
           std::string(R"({"action":"x","id":"d"})"),
           std::string(R"({"action":"x","revision":1.5,"data":{}})"),
           std::string(R"({"action":"x","revision":9223372036854775808,"data":{}})"),
           std::string(R"(["x",null,null])"),
           std::string(R"(["x",null,null,{},1])"),
           std::string(R"({"action":1,"data":{}})"),
           R"({"action":"x","data":)" + deep + "}",
       }) {
    EXPECT_THROW(common::from_text<Change>(text), std::exception) << text;
  }
}

// ---------------------------------------------------------------- the guards

TEST_F(ChangeLibrary, GuardsComeInOrderAndARefusedChangeWritesNothing) {
  document("doc", "IN 1");
  document("official-doc", "IN 2", true);
  edition("official-ed", "official-doc", "1", true);
  // The technician may validate but may not edit, which lets the cases tell the two rights apart.
  db.execute("INSERT INTO reference_validation_permissions VALUES ('tech','admin','t')");
  const Refusal read_only{ErrorKind::Forbidden, "La bibliothèque est en lecture seule pour ce compte."};
  const Refusal admins_only{ErrorKind::Forbidden, "Gestion documentaire réservée aux administrateurs."};
  const json archive = {{"archived", true}};
  // An empty by stands for the administrator, as in refused.
  struct Case {
    std::string action;
    std::optional<std::string> id;
    json data;
    std::optional<domain::User> by;
    Refusal expected;
  };
  // The reader is stopped before the action's name is even examined, so "nonsense" gives the same
  // refusal as "validate". The prefix "official-" alone marks an id as official: "official-" is
  // refused as read-only although no such row exists, while "official" is looked up and not found.
  // The guard also reads the ids inside data, such as documentId, targetId and categoryId. Action
  // names are case-sensitive, so "Document" is unknown.
  const std::vector<Case> cases = {
      {"validate", "x", json::object(), reader_, read_only},
      {"nonsense", "x", json::object(), reader_, read_only},
      {"archive", "doc", archive, technician_, admins_only},
      {"validate", "x", json::object(), technician_, not_found},  // may validate: reaches the action
      {"archive", "official-doc", archive, std::nullopt, official_read_only},
      {"archive", "official-", archive, std::nullopt, official_read_only},
      {"archive", "official", archive, std::nullopt, not_found},
      {"edition", std::nullopt, {{"label", "B"}, {"documentId", "official-doc"}}, std::nullopt, official_read_only},
      {"relation", std::nullopt, {{"sourceId", "doc"}, {"targetId", "official-doc"}}, std::nullopt,
       official_read_only},
      {"classify", "doc", {{"categoryId", "official-c"}}, std::nullopt, official_read_only},
      {"Document", std::nullopt, json::object(), std::nullopt, {ErrorKind::Validation, "Opération documentaire inconnue."}},
      {"usage", std::nullopt, {{"editionId", "official-ed"}}, std::nullopt,
       {ErrorKind::Validation, "Le champ sheetId est obligatoire."}},  // the official edition passes
  };
  // Each case sends revision 1, the one the notice has, so a stale revision cannot be what refuses
  // it.
  for (const Case& c : cases) {
    EXPECT_EQ(refused(c.action, c.id, 1, c.data, c.by), c.expected) << c.action << " " << c.id.value_or("-");
  }
  // The same call by the same technician now stops at the guard, where it went on to "not found"
  // while the permission row existed.
  db.execute("DELETE FROM reference_validation_permissions");
  EXPECT_EQ(refused("validate", "x", 1, json::object(), technician_),
            Refusal(ErrorKind::Forbidden, "Permission de validation métier requise."));
  // All the refusals above share one library, so a single stray write by one of them would show
  // here.
  EXPECT_EQ(journal(), 0);
  EXPECT_EQ(revision("reference_documents", "doc"), 1);
}

TEST_F(ChangeLibrary, APayloadOfExactly64000BytesPassesAndOneMoreIsRefused) {
  // The size with an empty userIndex already counts its two quotes, and each 'x' adds one byte
  // because it needs no escaping. Written compactly the bare object takes 57 bytes, so 64,000
  // bytes need 63,943 of them.
  const auto payload = [](std::size_t bytes) {
    json data = {{"number", "IN 1"}, {"title", "T"}, {"aliases", json::array()}, {"userIndex", ""}};
    const std::size_t bare = common::write_json(data).size();
    data["userIndex"] = std::string(bytes - bare, 'x');
    // The limit is tested to the byte, so the size is checked again with the writer that measured
    // it.
    EXPECT_EQ(common::write_json(data).size(), bytes);
    return data;
  };
  // The payload that is too large goes first, so that an empty journal can be checked before the
  // accepted one adds its entry.
  EXPECT_EQ(refused("document", std::nullopt, std::nullopt, payload(64'001)),
            Refusal(ErrorKind::Validation, "Saisie trop volumineuse."));
  EXPECT_EQ(journal(), 0);
  const json answer = apply("document", std::nullopt, std::nullopt, payload(64'000));
  // The long index arrives whole; a value cut short on the way would fall under the 60,000
  // characters.
  EXPECT_EQ(count("SELECT count(*) FROM reference_documents WHERE length(user_index)>60000"), 1);
  EXPECT_EQ(journal(), 1);
  EXPECT_EQ(answer.size(), 1u);
}

TEST_F(ChangeLibrary, RetiredEditionsGetNoNewUsage) {
  sheet("s");
  stored_edition();
  document("gone", "IN 3");
  edition("ed-gone", "gone", "A");
  delete_document("gone");
  document("withdrawn", "IN 4");
  edition("ed-withdrawn", "withdrawn", "A");
  // The withdrawal names the official notice, not the local "withdrawn". The two share the number
  // and the rest of the id, and the local edition is expected to be refused as well.
  db.execute("INSERT INTO reference_documents (id,number,title,created_at,updated_at) VALUES "
             "('official-document-withdrawn','IN 4','T','t','t')");
  db.execute("INSERT INTO reference_remote_withdrawals VALUES ('official-document-withdrawn','r','t',1)");
  document("purged", "IN 5");
  edition("ed-purged", "purged", "A");
  // Here the purge names the local notice's own id.
  db.execute("INSERT INTO reference_remote_purges VALUES ('purged',1,'{}')");
  const json usage = {{"sheetId", "s"}, {"purpose", "Câblage"}};
  // None of these editions has a PDF, yet the refusal speaks of retirement, so that check comes
  // before the one for the file.
  for (const std::string edition_id : {"ed-gone", "ed-withdrawn", "ed-purged"}) {
    json data = usage;
    data["editionId"] = edition_id;
    EXPECT_EQ(refused("usage", std::nullopt, std::nullopt, data), retired) << edition_id;
    // The payload is extended after the first call, so the rule source is tried on the same
    // edition as the usage.
    data["ruleKey"] = "k";
    data["engineVersion"] = "1";
    EXPECT_EQ(refused("ruleUsage", std::nullopt, std::nullopt, data), retired) << edition_id;
  }
  // Archiving retires an edition that is otherwise fit for use, since its PDF is stored.
  apply("archive", "doc", 1, {{"archived", true}});
  json data = usage;
  data["editionId"] = "ed";
  EXPECT_EQ(refused("usage", std::nullopt, std::nullopt, data), retired);
  // The first archive raised the notice to revision 2, so that is the revision to send. Once
  // unarchived, the edition can be cited again and the last call stores a usage.
  apply("archive", "doc", 2, {{"archived", false}});
  EXPECT_EQ(refused("usage", std::nullopt, std::nullopt, data), none);
}

// ---------------------------------------------------------------- documents and editions

TEST_F(ChangeLibrary, DocumentsAreCreatedAndEditedAgainstTheirRevision) {
  // Without an id the notice is created and needs no revision. The title's CRLF is stored as LF,
  // while the aliases keep their duplicate and their empty entry.
  const json created = apply("document", std::nullopt, std::nullopt,
                             {{"number", "IN 7"}, {"title", "Titre\r\nlong"}, {"aliases", json::array({"a", "a", ""})}});
  const std::string id = created["id"];
  EXPECT_EQ(id.size(), 36u);
  // In the 8-4-4-4-12 form the version digit comes after 8 + 1 + 4 + 1 = 14 characters, and 4
  // marks a random UUID.
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(db.query_optional_text("SELECT title FROM reference_documents WHERE id=?1", id), "Titre\nlong");
  EXPECT_EQ(db.query_optional_text("SELECT aliases_json FROM reference_documents WHERE id=?1", id), R"(["a","a",""])");
  json entry = last_entry();
  EXPECT_EQ(entry["operation"], "document");
  EXPECT_EQ(entry["document"], id);
  EXPECT_TRUE(entry["before"].is_null());
  EXPECT_EQ(entry["after"]["revision"], 1);
  EXPECT_EQ(entry["after"]["created_by"], "admin");
  // The journal has to hold the row read back from the table, with the defaults filled in, and not
  // the payload that was sent.
  EXPECT_EQ(entry["after"], references::catalog::one(db, "reference_documents", id)) << "the row as stored";

  const json edit = {{"number", "IN 7"}, {"title", "Nouveau"}, {"aliases", json::array()}, {"userIndex", "3"}};
  // Both a wrong revision and a missing one count as stale when a notice is edited; an unknown id
  // is reported as not found even with a revision.
  EXPECT_EQ(refused("document", id, 0, edit), stale);
  EXPECT_EQ(refused("document", id, std::nullopt, edit), stale);
  EXPECT_EQ(refused("document", "absent", 1, edit), not_found);
  EXPECT_EQ(apply("document", id, 1, edit), json({{"id", id}}));
  EXPECT_EQ(revision("reference_documents", id), 2);
  entry = last_entry();
  EXPECT_EQ(entry["before"]["title"], "Titre\nlong");
  EXPECT_EQ(entry["after"]["title"], "Nouveau");
  // The column holds JSON text, but the journal carries it as a real array and not as a quoted
  // string.
  EXPECT_EQ(entry["after"]["aliases_json"], json::array());
  EXPECT_EQ(entry["after"], references::catalog::one(db, "reference_documents", id)) << "the row as stored";
  // The creation and the one accepted edit; the three refusals between them left no entry.
  EXPECT_EQ(journal(), 2);
}

// The two journal columns are compared as text here, so the order of members, the escaping and the
// number format count as well as the values.
TEST_F(ChangeLibrary, EditsAndClassificationsJournalTheRowsAsWritten) {
  document("doc", "IN 1");
  // The aliases are written straight into the table, with extra spaces and a number that the
  // command would refuse as an alias. The journal is expected to hold them rewritten as
  // ["IN1",2.5].
  db.execute("UPDATE reference_documents SET aliases_json='[ \"IN1\", 2.50 ]' WHERE id='doc'");
  db.execute("INSERT INTO reference_categories (id,name,kind) VALUES ('a','A','tag'),('b','B','tag')");
  // The time of a change is read back from the row after it, since the expected text has to repeat
  // it exactly.
  const auto stamp = [&] { return *db.query_optional_text("SELECT updated_at FROM reference_documents WHERE id='doc'"); };
  const auto entry = [&] {
    return *db.query_optional_text("SELECT before_json||' '||after_json FROM reference_history ORDER BY rowid DESC LIMIT 1");
  };
  // Builds the journalled row by hand with its members in alphabetical order. The categories
  // argument is either empty or a whole member with its trailing comma, because it falls between
  // archived and created_at.
  const auto row = [](const std::string& aliases, const std::string& categories, int revision,
                      const std::string& title, const std::string& updated_at, const std::string& index) {
    return R"({"aliases_json":)" + aliases + R"(,"archived":0,)" + categories +
           R"("created_at":"2024-01-01T00:00:00+00:00","created_by":"admin","id":"doc","number":"IN 1","revision":)" +
           std::to_string(revision) + R"(,"title":)" + title + R"(,"updated_at":")" + updated_at +
           R"(","updated_by":"admin","user_index":")" + index + R"("})";
  };
  const std::string created = "2024-01-01T00:00:00+00:00";

  // The quotes, the CRLF, the accented letters and the tab each test one step of the writing: a
  // quote and a tab are escaped, CRLF becomes LF, and the accents stay as UTF-8.
  apply("document", "doc", 1,
        {{"number", "IN 1"}, {"title", "Notice \"révisée\"\r\nbis"}, {"aliases", json::array({"NS 1", "é\t"})},
         {"userIndex", "B"}});
  const std::string edited = stamp();
  // The row before still has revision 1, its creation time and an empty index; the row after has
  // revision 2 and the new time.
  EXPECT_EQ(entry(), row(R"(["IN1",2.5])", "", 1, R"("Titre")", created, "") + " " +
                         row(R"(["NS 1","é\t"])", "", 2, R"("Notice \"révisée\"\nbis")", edited, "B"));

  apply("classify", "doc", 2, {{"categories", json::array({"b", "a"})}});
  const std::string classified = stamp();
  // A classification journals the whole notice with its earlier categories before, but just the
  // list after, in the order it was sent: b, then a.
  EXPECT_EQ(entry(), row(R"(["NS 1","é\t"])", R"("categories":[],)", 2, R"("Notice \"révisée\"\nbis")", edited, "B") +
                         R"( {"categories":["b","a"]})");
  apply("classify", "doc", 3, {{"categories", json::array()}});
  // The categories read back from the table come sorted, a before b, and as objects with a
  // category_id. The time is that of the previous classification, so classifying renews updated_at
  // too.
  EXPECT_EQ(entry(), row(R"(["NS 1","é\t"])", R"("categories":[{"category_id":"a"},{"category_id":"b"}],)", 3,
                         R"("Notice \"révisée\"\nbis")", classified, "B") +
                         R"( {"categories":[]})");
}

TEST_F(ChangeLibrary, DocumentFieldRefusals) {
  const auto with = [](json aliases) {
    return json{{"number", "IN 1"}, {"title", "T"}, {"aliases", std::move(aliases)}};
  };
  // One hundred and one entries, each valid in itself, so it is their number that gets refused.
  json many = json::array();
  for (int i = 0; i < 101; ++i) many.push_back("a");
  const Refusal list_required{ErrorKind::Validation, "Liste d’alias requise."};
  const Refusal invalid{ErrorKind::Validation, "Alias invalides."};
  // A missing list and a list of the wrong type share one message, and a bad entry gets another.
  // An alias of 500 characters passes and one of 501 does not. A title of a single space counts as
  // missing.
  const std::vector<std::pair<json, Refusal>> cases = {
      {with("a"), list_required},
      {json{{"number", "IN 1"}, {"title", "T"}}, list_required},
      {with(many), invalid},
      {with(json::array({std::string(501, 'x')})), invalid},
      {with(json::array({std::string(500, 'x')})), none},
      {with(json::array({1})), invalid},
      {json{{"title", "T"}, {"aliases", json::array()}}, {ErrorKind::Validation, "Le champ number est obligatoire."}},
      {json{{"number", "IN 1"}, {"title", " "}, {"aliases", json::array()}},
       {ErrorKind::Validation, "Le champ title est obligatoire."}},
  };
  for (const auto& [data, expected] : cases)
    EXPECT_EQ(refused("document", std::nullopt, std::nullopt, data), expected) << data.dump().substr(0, 80);
  // The cases share one library, and the single entry comes from the 500-character alias, the one
  // case that passes.
  EXPECT_EQ(journal(), 1);
}

TEST_F(ChangeLibrary, EditionsBelongToOneDocumentAndKeepTheirLabelsApart) {
  document("doc", "IN 1");
  const json metadata = {{"provenance", "Saisie"}};
  EXPECT_EQ(refused("edition", std::nullopt, std::nullopt, {{"label", "A"}, {"metadata", metadata}}),
            Refusal(ErrorKind::Validation, "Le champ documentId est obligatoire."));
  // Metadata is required on a new edition; an empty object is enough for the edit further down.
  EXPECT_EQ(refused("edition", std::nullopt, std::nullopt, {{"label", "A"}, {"documentId", "doc"}}),
            Refusal(ErrorKind::Validation, "Métadonnées invalides."));
  EXPECT_EQ(refused("edition", std::nullopt, std::nullopt,
                    {{"label", "A"}, {"documentId", "absent"}, {"metadata", metadata}}),
            not_found);
  const std::string id =
      apply("edition", std::nullopt, std::nullopt, {{"label", "A"}, {"documentId", "doc"}, {"metadata", metadata}})["id"];
  EXPECT_EQ(last_entry()["document"], "doc");
  EXPECT_EQ(last_entry()["after"]["metadata_json"], metadata);
  // The repeated label is caught by the database and not by a check of the command, hence the
  // general storage message.
  EXPECT_EQ(refused("edition", std::nullopt, std::nullopt, {{"label", "A"}, {"documentId", "doc"}, {"metadata", metadata}}),
            database);
  document("other", "IN 2");
  // An edit that names another notice in documentId passes but does not move the edition: the
  // label becomes B and the notice is still "doc".
  apply("edition", id, 1, {{"label", "B"}, {"documentId", "other"}, {"metadata", json::object()}});
  EXPECT_EQ(db.query_optional_text("SELECT document_id||' '||label FROM reference_editions WHERE id=?1", id), "doc B");
  EXPECT_EQ(revision("reference_editions", id), 2);
  EXPECT_EQ(last_entry()["before"]["label"], "A");
  EXPECT_EQ(journal(), 2);
}

TEST_F(ChangeLibrary, ArchivingAndDeletingNotices) {
  document("doc", "IN 1");
  // The state must be a JSON boolean, so the number 1 is refused rather than read as true.
  EXPECT_EQ(refused("archive", "doc", 1, {{"archived", 1}}),
            Refusal(ErrorKind::Validation, "État d’archivage invalide."));
  apply("archive", "doc", 1, {{"archived", true}});
  EXPECT_EQ(count("SELECT archived FROM reference_documents"), 1);
  apply("archive", "doc", 2, {{"archived", false}});
  EXPECT_EQ(count("SELECT archived FROM reference_documents"), 0);
  // Each archive change raises the revision by one, from 1 to 2 and then to 3.
  EXPECT_EQ(revision("reference_documents", "doc"), 3);
  EXPECT_EQ(last_entry()["after"], json({{"archived", false}}));

  // Deleting leaves the row and its revision as they are and records the deletion in the journal.
  // A second deletion with the same revision 3 therefore passes too and adds another entry.
  apply("deleteDocument", "doc", 3);
  apply("deleteDocument", "doc", 3);
  EXPECT_EQ(count("SELECT count(*) FROM reference_documents"), 1);
  EXPECT_EQ(revision("reference_documents", "doc"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM reference_history WHERE operation='deleteDocument' AND document_id='doc'"), 2);
  EXPECT_EQ(last_entry()["after"], json({{"deleted", true}, {"number", "IN 1"}}));
}

TEST_F(ChangeLibrary, DeletingAnEditionIsRefusedWhileAnythingHoldsIt) {
  sheet("s");
  document("doc", "IN 1");
  document("other", "IN 2");
  const json confirm = {{"confirmation", "SUPPRIMER"}};
  const Refusal held{ErrorKind::Validation,
                     "Édition utilisée, liée ou validée : suppression refusée. Archivez la notice."};
  // Each holder on an edition of a notice of its own; ?1 is the edition, ?2 its notice.
  const std::vector<std::pair<std::string, std::string>> holders = {
      {"usage", "INSERT INTO reference_usages VALUES ('u',?1,'s','','p','{}','admin','t')"},
      {"rule", "INSERT INTO reference_rule_usages VALUES ('r',?1,'k','1','','{}','admin','t')"},
      {"validation", "INSERT INTO reference_validations VALUES ('v',?1,1,1,'approved','s','admin','t')"},
      {"scoped relation",
       "INSERT INTO reference_relations (id,source_id,target_id,edition_id,kind,provenance,qualification,created_by,"
       "created_at) VALUES ('r1',?2,'other',?1,'amends','p','q','admin','t')"},
      {"target relation",
       "INSERT INTO reference_relations (id,source_id,target_id,target_edition_id,kind,provenance,qualification,"
       "created_by,created_at) VALUES ('r2','other',?2,?1,'amends','p','q','admin','t')"},
      {"document relation",
       "INSERT INTO reference_relations (id,source_id,target_id,kind,provenance,qualification,created_by,created_at) "
       "VALUES ('r3','other',?2,'amends','p','q','admin','t')"},
      {"document source relation",
       "INSERT INTO reference_relations (id,source_id,target_id,kind,provenance,qualification,created_by,created_at) "
       "VALUES ('r4',?2,'other','amends','p','q','admin','t')"},
  };
  for (const auto& [name, holder] : holders) {
    // A notice per holder keeps the cases apart: a relation on one notice cannot be what refuses
    // the deletion on another.
    document("doc-" + name, "IN " + name);
    edition("ed-" + name, "doc-" + name, "A");
    sqlite::Statement insert = db.prepare(holder);
    insert.bind(1, "ed-" + name);
    // Some inserts have no ?2, and binding a parameter that does not exist is an error in SQLite,
    // so the statement is asked for its count first.
    if (sqlite3_bind_parameter_count(insert.handle()) == 2) insert.bind(2, "doc-" + name);
    insert.run();
    EXPECT_EQ(refused("deleteEdition", "ed-" + name, 1, confirm), held) << name;
  }
  edition("ed", "doc", "A");
  // The word is compared exactly, so lower case does not confirm. Nothing holds this edition,
  // which leaves the confirmation and then the revision as the reasons for refusal.
  EXPECT_EQ(refused("deleteEdition", "ed", 1, {{"confirmation", "supprimer"}}),
            Refusal(ErrorKind::Validation, "Confirmation de suppression requise."));
  EXPECT_EQ(refused("deleteEdition", "ed", 1), Refusal(ErrorKind::Validation, "Confirmation de suppression requise."));
  EXPECT_EQ(refused("deleteEdition", "ed", 2, confirm), stale);
  EXPECT_EQ(journal(), 0);
}

TEST_F(ChangeLibrary, DeletingAnEditionRemovesItsLocalFilesAndTheirObjects) {
  stored_edition();
  // Read while this is the only file row, before the two loose ones are added.
  const std::string digest = db.query_optional_text("SELECT sha256 FROM reference_files").value();
  file("f-loose", std::string(64, 'b'));                           // an earlier leftover, local
  file("official-f-loose", std::string(64, 'c'), {}, true);        // unlinked but official
  apply("deleteEdition", "ed", 1, {{"confirmation", "SUPPRIMER"}});
  EXPECT_EQ(count("SELECT count(*) FROM reference_editions"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM reference_edition_files"), 0);
  // The deletion also clears away the local file rows that no edition uses, the older leftover
  // included; the official row stays although nothing links to it.
  EXPECT_EQ(db.query_optional_text("SELECT group_concat(id) FROM reference_files"), "official-f-loose");
  EXPECT_FALSE(fs::exists(objects_ / (digest + ".pdf"))) << "the recovery ran after the commit";
  const json entry = last_entry();
  EXPECT_EQ(entry["document"], "doc");
  // The journal keeps the files of the deleted edition, so the leftover removed along with it is
  // not listed.
  EXPECT_EQ(entry["before"]["files"].size(), 1u);
  EXPECT_EQ(entry["before"]["files"][0]["id"], "f-ed");
}

TEST_F(ChangeLibrary, AFailedCleanUpAfterDeletingAnEditionStillAnswersTheDeletion) {
  document("doc", "IN 1");
  edition("ed", "doc", "A");
  // A regular file stands where the object folder should be, so the clean-up cannot list it.
  std::ofstream(scratch_.path() / "not-a-folder") << "x";
  // Called directly because apply passes objects_ as the store. The clean-up follows the commit,
  // so its failure must not turn a finished deletion into an error.
  const json answer = references::catalog::change(db, scratch_.path() / "not-a-folder", admin_,
                                                  Change{"deleteEdition", "ed", 1, {{"confirmation", "SUPPRIMER"}}}, 0,
                                                  ite::sheets::raise_revision);
  EXPECT_EQ(answer, json({{"id", "ed"}}));
  EXPECT_EQ(count("SELECT count(*) FROM reference_editions"), 0);
  EXPECT_EQ(journal(), 1);
}

// ---------------------------------------------------------------- importPdf

TEST_F(ChangeLibrary, ImportingAPdfMakesTheNoticeEditionFileDecisionAndObject) {
  const std::string pdf = references_testing::one_page_pdf("import");
  const fs::path path = chosen("notice.pdf", pdf);
  // A label of blanks counts as absent and is replaced by "Non renseignée", which the edition and
  // the file's version then both carry.
  const std::string id = apply("importPdf", std::nullopt, std::nullopt,
                               {{"number", "IN 9"}, {"title", "Notice"}, {"path", path.string()}, {"label", "  "}})["id"];
  const std::string digest = references::checksum(storage_test::bytes_of(pdf));
  EXPECT_TRUE(fs::exists(objects_ / (digest + ".pdf")));
  EXPECT_EQ(db.query_optional_text("SELECT number||'|'||title FROM reference_documents WHERE id=?1", id),
            "IN 9|Notice");
  EXPECT_EQ(db.query_optional_text("SELECT label||'|'||metadata_json FROM reference_editions WHERE document_id=?1", id),
            R"(Non renseignée|{"provenance":"Import administrateur"})");
  EXPECT_EQ(db.query_optional_text("SELECT version||'|'||pages||'|'||original_name||'|'||sha256 FROM reference_files"),
            "Non renseignée|1|notice.pdf|" + digest);
  // An administrator's import approves itself in the same change, for edition revision 1 and
  // notice revision 1, the ones just created.
  EXPECT_EQ(db.query_optional_text("SELECT decision||'|'||scope||'|'||edition_revision||'|'||document_revision "
                                   "FROM reference_validations"),
            "approved|Import administrateur|1|1");
  const json after = last_entry()["after"];
  EXPECT_EQ(after["approvedByAdmin"], true);
  EXPECT_EQ(after["sha256"], digest);
  // The generated ids of the edition and the file are not in the answer, so they are compared with
  // the only rows there are.
  EXPECT_EQ(after["edition"], db.query_optional_text("SELECT id FROM reference_editions").value());
  EXPECT_EQ(after["file"], db.query_optional_text("SELECT id FROM reference_files").value());

  // The same bytes again into the notice: the file row is shared, the edition new.
  apply("importPdf", id, std::nullopt, {{"number", "IN 9"}, {"title", "Notice"}, {"path", path.string()}, {"label", "B"}});
  // The digest is already known, so the existing file row gains a second link and no second row.
  // Importing into a notice that exists asks for no revision.
  EXPECT_EQ(count("SELECT count(*) FROM reference_files"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM reference_edition_files"), 2);
  EXPECT_EQ(journal(), 2);
}

TEST_F(ChangeLibrary, ImportRefusalsLeaveNoRowAndNoObject) {
  document("doc", "IN 1");
  document("official-doc", "IN 2", true);
  document("old", "IN 3");
  // A deleted notice frees its number, which the import of IN 3 below relies on.
  delete_document("old");
  document("src", "IN 4");
  document("elsewhere", "IN 5");
  edition("ed-elsewhere", "elsewhere", "A");
  edition("ed-doc", "doc", "A");
  const std::string pdf = references_testing::one_page_pdf("refused");
  const std::string path = chosen("notice.pdf", pdf).string();
  // The fixture gives this row the name "n.pdf" and another digest, so a chosen file of that name
  // clashes with it.
  file("f-same-name", std::string(64, 'd'));  // named "n.pdf"
  const std::string same_name = chosen("n.pdf", pdf).string();
  const std::string text = chosen("texte.pdf", "du texte").string();
  // Members of more are laid over the basic payload, so a case states just what sets it apart.
  const auto import = [&](const std::string& number, const std::string& file, json more = json::object()) {
    json data = {{"number", number}, {"title", "Notice"}, {"path", file}};
    data.update(more);
    return data;
  };
  struct Case {
    std::optional<std::string> id;
    json data;
    Refusal expected;
  };
  // The cases cover refusals at each stage: a number already in use, an edition that does not
  // belong to the source, a name held by other bytes, a file that is no PDF or cannot be read, and
  // rows that the database rejects. Even the last must leave no object behind.
  const std::vector<Case> cases = {
      {std::nullopt, import("IN 2", path),
       {ErrorKind::Validation,
        "Cette référence existe déjà. Ouvrez sa fiche, puis ajoutez le PDF dans Documents et liens."}},
      {std::nullopt, import("IN 7", path, {{"sourceId", "src"}, {"editionId", "ed-elsewhere"}}),
       {ErrorKind::Validation, "Version du document associé invalide."}},
      {std::nullopt, import("IN 7", path, {{"sourceId", "absent"}}), not_found},
      {std::nullopt, import("IN 7", same_name),
       {ErrorKind::Validation, "Un PDF différent porte déjà ce nom. Renommez le nouveau fichier avant de l’importer."}},
      {std::nullopt, import("IN 7", text), {ErrorKind::Validation, "Ce fichier n’est pas un PDF."}},
      {std::nullopt, import("IN 7", (scratch_.path() / "absent.pdf").string()),
       {ErrorKind::Storage, "Impossible de lire ou conserver le fichier local. Vérifiez son accès."}},
      {std::nullopt, import("IN 7", ""), {ErrorKind::Validation, "Le champ path est obligatoire."}},
      {"doc", import("IN 1", path, {{"label", "A"}}), database},     // the notice has that label
      {"doc", import("IN 1", path, {{"sourceId", "doc"}}), database},  // a relation to itself
      {"absent", import("IN 7", path), not_found},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refused("importPdf", c.id, std::nullopt, c.data), c.expected) << c.data.dump();
  EXPECT_EQ(journal(), 1) << "only the fixture's deletion";
  // One file and two editions are what the fixture put there, so the refused imports have left
  // none of their own.
  EXPECT_EQ(count("SELECT count(*) FROM reference_files"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM reference_editions"), 2);
  // The store may be absent or empty; either way no object remains.
  EXPECT_FALSE(fs::exists(objects_) && !fs::is_empty(objects_));

  // An empty sourceId counts as absent, so no relation is made.
  apply("importPdf", std::nullopt, std::nullopt, import("IN 3", path, {{"sourceId", ""}}));  // deleted: free again
  EXPECT_EQ(count("SELECT count(*) FROM reference_relations"), 0);
  const std::string associated =
      apply("importPdf", std::nullopt, std::nullopt, import("IN 8", path, {{"sourceId", "src"}, {"label", "2"}}))["id"];
  // The relation points from the source to the new notice and to its new edition; the comparison
  // in the query gives 1 when the edition is the right one.
  EXPECT_EQ(db.query_optional_text("SELECT source_id||'>'||target_id||'|'||kind||'|'||qualification||'|'||"
                                   "(target_edition_id=(SELECT id FROM reference_editions WHERE document_id=?1)) "
                                   "FROM reference_relations",
                                   associated),
            "src>" + associated + "|associated|Document associé|1");
}

TEST_F(ChangeLibrary, DeclaringAnAssociatedNoticeWritesTwoJournalEntries) {
  document("src", "IN 1");
  edition("ed-src", "src", "A");
  document("other", "IN 2");
  edition("ed-other", "other", "A");
  const json data = {{"sourceId", "src"}, {"number", "IN 3"}, {"title", "Associée"}, {"provenance", "Courrier"}};
  json scoped = data;
  // The scope must be an edition of the source, and this one belongs to another notice.
  scoped["editionId"] = "ed-other";
  EXPECT_EQ(refused("declareAssociated", std::nullopt, std::nullopt, scoped),
            Refusal(ErrorKind::Validation, "Portée d’édition invalide."));
  const std::string id = apply("declareAssociated", std::nullopt, std::nullopt, data)["id"];
  EXPECT_EQ(count("SELECT count(*) FROM reference_editions"), 2) << "no label, no edition";
  // Without a qualification in the payload the relation gets "À qualifier", and without an
  // editionId its scope stays NULL.
  EXPECT_EQ(db.query_optional_text("SELECT source_id||'>'||target_id||'|'||qualification||'|'||provenance||'|'||"
                                   "ifnull(edition_id,'-') FROM reference_relations"),
            "src>" + id + "|À qualifier|Courrier|-");
  // The inner query fixes the order before the values are joined. The first entry names the new
  // notice, the second the source.
  EXPECT_EQ(db.query_optional_text(
                "SELECT group_concat(operation||'@'||document_id,' ') FROM (SELECT * FROM reference_history ORDER BY rowid)"),
            "document_declared@" + id + " declareAssociated@src");
  json labelled = data;
  labelled["label"] = "B";
  labelled["editionId"] = "ed-src";
  // An id given here becomes that of the new notice, unlike in "document", where it names one to
  // edit. The label adds an edition, whose metadata takes over the provenance.
  const std::string second = apply("declareAssociated", "mine", std::nullopt, labelled)["id"];
  EXPECT_EQ(second, "mine");
  EXPECT_EQ(db.query_optional_text("SELECT label||'|'||metadata_json FROM reference_editions WHERE document_id='mine'"),
            R"(B|{"provenance":"Courrier"})");
}

TEST_F(ChangeLibrary, PreparingAnOfficialUpdateMakesOneDraftAndFindsItAfterwards) {
  document("official-doc", "IN 1", true, "Officielle");
  db.execute("INSERT INTO reference_categories (id,name,kind) VALUES ('official-c','Signalisation','domain')");
  db.execute("INSERT INTO reference_classification VALUES ('official-doc','official-c')");
  EXPECT_EQ(refused("prepareOfficialUpdate", std::nullopt, 1), Refusal(ErrorKind::Validation, "Document source requis"));
  // The id lacks the official prefix and is refused for that, although no notice "doc" exists
  // either.
  EXPECT_EQ(refused("prepareOfficialUpdate", "doc", 1), Refusal(ErrorKind::Validation, "Document officiel requis"));
  EXPECT_EQ(refused("prepareOfficialUpdate", "official-doc", 2), stale);
  // The draft's id is the official one with "official-" replaced by "draft-". The number, the
  // title and the classification are copied, and the draft belongs to the administrator.
  EXPECT_EQ(apply("prepareOfficialUpdate", "official-doc", 1), json({{"id", "draft-doc"}}));
  EXPECT_EQ(db.query_optional_text("SELECT number||'|'||title||'|'||created_by FROM reference_documents "
                                   "WHERE id='draft-doc'"),
            "IN 1|Officielle|admin");
  EXPECT_EQ(count("SELECT count(*) FROM reference_classification WHERE document_id='draft-doc'"), 1);
  EXPECT_EQ(last_entry()["after"], json({{"draft", "draft-doc"}, {"source", "official-doc"}}));
  // Preparing does not raise the official notice's revision, so the same call with revision 1
  // passes again and finds the draft.
  EXPECT_EQ(apply("prepareOfficialUpdate", "official-doc", 1), json({{"id", "draft-doc"}}));
  EXPECT_EQ(journal(), 1) << "the draft found writes nothing";

  document("official-document-7", "IN 7", true);
  document("7", "IN 7");  // a draft of an earlier release
  // The older form of a draft's id is the official one without "official-document-", so "7" is
  // found and no "draft-" notice is made.
  EXPECT_EQ(apply("prepareOfficialUpdate", "official-document-7", 1), json({{"id", "7"}}));
  document("official-document-8", "IN 8", true);
  db.execute("UPDATE reference_documents SET archived=1 WHERE id='official-document-8'");
  EXPECT_EQ(refused("prepareOfficialUpdate", "official-document-8", 1), Refusal(ErrorKind::Validation, "Document archivé"));
  EXPECT_EQ(journal(), 1);
}

// ---------------------------------------------------------------- relations and categories

TEST_F(ChangeLibrary, RelationsRefuseReplacementCycles) {
  for (const char* id : {"A", "B", "C", "D"}) document(id, std::string("IN ") + id);
  // A relation that is accepted stays stored, so the calls below build up one graph and their
  // order matters.
  const auto relate = [&](const std::string& source, const std::string& target, const std::string& kind) {
    return refused("relation", std::nullopt, std::nullopt,
                   {{"sourceId", source}, {"targetId", target}, {"kind", kind}, {"provenance", "p"},
                    {"qualification", "q"}});
  };
  const Refusal cycle{ErrorKind::Validation, "Cycle de remplacement ou d’abrogation refusé."};
  EXPECT_EQ(relate("A", "B", "replaces"), none);
  EXPECT_EQ(relate("B", "A", "replaces"), cycle);
  // Relations that neither replace nor repeal are left out of the cycle check, so the reverse
  // direction is allowed.
  EXPECT_EQ(relate("B", "A", "completes"), none);
  EXPECT_EQ(relate("B", "A", "amends"), none);
  EXPECT_EQ(relate("B", "C", "repeals"), none);
  // The check follows both kinds together: A replaces B and B repeals C, so C repealing A would
  // close the circle.
  EXPECT_EQ(relate("C", "A", "repeals"), cycle);
  EXPECT_EQ(relate("C", "D", "replaces"), none);
  EXPECT_EQ(relate("A", "B", "Replaces"), Refusal(ErrorKind::Validation, "Relation inconnue."));
  // The kind is invalid as well, which shows that the check for a relation to itself comes first.
  EXPECT_EQ(relate("A", "A", "nonsense"), Refusal(ErrorKind::Validation, "Un document ne peut pas être associé à lui-même."));
  EXPECT_EQ(relate("A", "absent", "amends"), database);
  // Five relations passed: A to B, two from B to A, B to C, and C to D. The last one accepted has
  // C as its source, the notice the entry names.
  EXPECT_EQ(journal(), 5);
  EXPECT_EQ(last_entry()["document"], "C");
}

TEST_F(ChangeLibrary, RelationScopesAndUnlinking) {
  document("A", "IN A");
  document("B", "IN B");
  edition("ed-A", "A", "1");
  edition("ed-B", "B", "1");
  json data = {{"sourceId", "A"}, {"targetId", "B"}, {"kind", "amends"}, {"provenance", "p"}, {"qualification", "q"}};
  const Refusal scope{ErrorKind::Validation, "La portée ne correspond pas au document."};
  // The editionId has to belong to the source and the targetEditionId to the target; here each is
  // given the edition of the other side.
  for (const auto& [member, edition_id] : std::vector<std::pair<std::string, std::string>>{
           {"editionId", "ed-B"}, {"targetEditionId", "ed-A"}}) {
    json scoped = data;
    scoped[member] = edition_id;
    EXPECT_EQ(refused("relation", std::nullopt, std::nullopt, scoped), scope) << member;
  }
  // An empty string counts as no scope and is stored as NULL.
  data["editionId"] = "";
  data["targetEditionId"] = "ed-B";
  data["paragraph"] = "§ 3";
  const std::string id = apply("relation", std::nullopt, std::nullopt, data)["id"];
  EXPECT_EQ(db.query_optional_text("SELECT ifnull(edition_id,'NULL')||'|'||target_edition_id||'|'||paragraph "
                                   "FROM reference_relations"),
            "NULL|ed-B|§ 3");
  EXPECT_EQ(refused("unlink", "absent", std::nullopt), not_found);
  // Removing a relation needs no revision. The journal files it under the source and keeps the
  // removed row as the state before.
  apply("unlink", id, std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM reference_relations"), 0);
  const json entry = last_entry();
  EXPECT_EQ(entry["document"], "A");
  EXPECT_EQ(entry["before"]["id"], id);
}

TEST_F(ChangeLibrary, CategoriesStayATree) {
  // The parent is sent in each call, and an empty one stands for a category at the top of the
  // tree.
  const auto category = [&](std::optional<std::string> id, std::optional<std::int64_t> revision,
                            const std::string& kind, const std::string& parent) {
    return refused("category", std::move(id), revision, {{"name", "N"}, {"kind", kind}, {"parentId", parent}});
  };
  const Refusal cycle{ErrorKind::Validation, "Le classement ne peut pas former de cycle."};
  EXPECT_EQ(category("dom", std::nullopt, "domain", ""), not_found) << "an id names a category to edit";
  EXPECT_EQ(category(std::nullopt, std::nullopt, "Domain", ""), Refusal(ErrorKind::Validation, "Type de classement invalide."));
  // The tree is dom > fam > sub, with other standing alone beside it.
  db.execute("INSERT INTO reference_categories (id,parent_id,name,kind) VALUES "
             "('dom',NULL,'D','domain'),('fam','dom','F','family'),('sub','fam','S','subfamily'),('other',NULL,'O','domain')");
  EXPECT_EQ(category("dom", 1, "domain", "dom"), cycle);
  // The new parent sub lies below fam itself, so the move would cut both off from the root and
  // close a circle.
  EXPECT_EQ(category("fam", 1, "family", "sub"), cycle);
  EXPECT_EQ(category("fam", 1, "family", "other"), none);
  EXPECT_EQ(revision("reference_categories", "fam"), 2);
  // Moving fam under other raised it to revision 2, and moving it to the top raises it to 3; the
  // next call still sends 2 and is stale.
  EXPECT_EQ(category("fam", 2, "family", ""), none);
  EXPECT_EQ(count("SELECT count(*) FROM reference_categories WHERE id='fam' AND parent_id IS NULL"), 1);
  EXPECT_EQ(category("fam", 2, "family", "dom"), stale);
  EXPECT_EQ(category(std::nullopt, std::nullopt, "tag", "absent"), database);
  const std::string made = apply("category", std::nullopt, std::nullopt, {{"name", "Étiquette"}, {"kind", "tag"}})["id"];
  EXPECT_TRUE(last_entry()["document"].is_null());
  EXPECT_EQ(refused("deleteCategory", "fam", 3), database) << "it still has a subfamily";
  EXPECT_EQ(refused("deleteCategory", "other", 1), none);
  EXPECT_EQ(count("SELECT count(*) FROM reference_categories"), 4);  // dom, fam, sub, the new tag
  // The new tag is at revision 1, so 2 does not match and the tag stays.
  EXPECT_EQ(refused("deleteCategory", made, 2), stale);
}

TEST_F(ChangeLibrary, ClassifyingReplacesTheNoticesCategories) {
  document("doc", "IN 1");
  db.execute("INSERT INTO reference_categories (id,name,kind) VALUES ('a','A','tag'),('b','B','tag'),"
             "('official-c','C','tag')");
  // An official category may be used on a local notice when it is named in the list, which leaves
  // the category itself unchanged.
  apply("classify", "doc", 1, {{"categories", json::array({"a", "official-c"})}});
  EXPECT_EQ(last_entry()["before"]["categories"], json::array());
  EXPECT_EQ(refused("classify", "doc", 2, {{"categories", json::array({"b", 3})}}), Refusal(ErrorKind::Validation, "Catégorie invalide."));
  EXPECT_EQ(refused("classify", "doc", 2, {{"categories", "b"}}), Refusal(ErrorKind::Validation, "Classements invalides."));
  // A repeated category and an unknown one both pass the check of types and fail in the database.
  EXPECT_EQ(refused("classify", "doc", 2, {{"categories", json::array({"b", "b"})}}), database);
  EXPECT_EQ(refused("classify", "doc", 2, {{"categories", json::array({"absent"})}}), database);
  // Replacing the list is all or nothing: after the four refusals the earlier categories are still
  // in place.
  EXPECT_EQ(db.query_optional_text("SELECT group_concat(category_id) FROM (SELECT category_id FROM "
                                   "reference_classification ORDER BY category_id)"),
            "a,official-c");
  // An empty list is valid and removes them all. The notice's revision is 3 after the two accepted
  // changes, and the refusals did not raise it.
  apply("classify", "doc", 2, {{"categories", json::array()}});
  EXPECT_EQ(count("SELECT count(*) FROM reference_classification"), 0);
  EXPECT_EQ(revision("reference_documents", "doc"), 3);
  EXPECT_EQ(last_entry()["before"]["categories"].size(), 2u);
  EXPECT_EQ(journal(), 2);
}

// ---------------------------------------------------------------- usages, decisions, permission

TEST_F(ChangeLibrary, UsagesCiteVerifiedEditionsAndRaiseTheSheetRevision) {
  sheet("s");
  stored_edition();
  document("bare", "IN 2");
  edition("ed-bare", "bare", "A");
  document("official-doc", "IN 3", true);
  edition("official-ed", "official-doc", "1", true);
  const auto usage = [](const std::string& edition_id, const std::string& purpose) {
    return json{{"editionId", edition_id}, {"sheetId", "s"}, {"purpose", purpose}, {"paragraph", "§ 2"}};
  };
  EXPECT_EQ(refused("usage", std::nullopt, std::nullopt, usage("ed-bare", "Câblage")),
            Refusal(ErrorKind::Validation, "Importez le PDF avant de déclarer son utilisation."));
  // The row exists, so this edition gets past the check for an imported PDF and fails when the
  // object is read. Only the kind of error is compared.
  file("official-f", std::string(64, 'e'), "official-ed", true);  // its object is not here
  EXPECT_EQ(refused("usage", std::nullopt, std::nullopt, usage("official-ed", "Câblage")).first, ErrorKind::Storage);
  EXPECT_EQ(refused("usage", std::nullopt, std::nullopt, usage("ed", " ")),
            Refusal(ErrorKind::Validation, "Le champ purpose est obligatoire."));
  const std::string id = apply("usage", std::nullopt, std::nullopt, usage("ed", "Câblage\r\nfin"))["id"];
  // The sheet started at revision 1 and is raised through the function that apply hands to the
  // command.
  EXPECT_EQ(revision("ite_sheets", "s"), 2);
  // The column keeps the purpose as it was typed, CRLF included, while the snapshot has it with
  // LF.
  EXPECT_EQ(db.query_optional_text("SELECT purpose FROM reference_usages WHERE id=?1", id), "Câblage\r\nfin");
  const json snapshot = json::parse(db.query_optional_text("SELECT snapshot_json FROM reference_usages").value());
  EXPECT_EQ(snapshot["purpose"], "Câblage\nfin");
  EXPECT_EQ(snapshot["paragraph"], "§ 2");
  EXPECT_EQ(snapshot["reference"]["edition"]["id"], "ed");
  EXPECT_EQ(snapshot["reference"]["files"][0]["id"], "f-ed");
  // The snapshot stored with the usage and the one in the journal have to be identical.
  EXPECT_EQ(last_entry()["after"], snapshot);
  EXPECT_EQ(last_entry()["document"], "doc");

  // The stored PDF altered on disk: refused by the integrity check.
  const std::string digest = db.query_optional_text("SELECT sha256 FROM reference_files WHERE id='f-ed'").value();
  // An object that is not writable would make the stream below fail without an exception, the file
  // would stay intact and the check would not be tested.
  fs::permissions(objects_ / (digest + ".pdf"), fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(objects_ / (digest + ".pdf"), std::ios::binary) << "%PDF-1.4 autre";
  EXPECT_EQ(refused("usage", std::nullopt, std::nullopt, usage("ed", "Câblage")),
            Refusal(ErrorKind::Validation, "Intégrité du document non vérifiée. Ouverture refusée."));

  // Removal works although the PDF has just been altered, so it does not depend on the integrity
  // check. It counts as a change to the sheet too, which goes to revision 3.
  apply("removeUsage", id, std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM reference_usages"), 0);
  EXPECT_EQ(revision("ite_sheets", "s"), 3);
  EXPECT_EQ(last_entry()["before"]["id"], id);
  EXPECT_EQ(last_entry()["document"], "doc");
  EXPECT_EQ(refused("removeUsage", id, std::nullopt), not_found);
  EXPECT_EQ(journal(), 2);
}

TEST_F(ChangeLibrary, RuleSourcesNeedNoPdfAndAccumulate) {
  document("doc", "IN 1");
  edition("ed", "doc", "A");
  const json data = {{"editionId", "ed"}, {"ruleKey", "ite.longueur"}, {"engineVersion", "2.1"}};
  apply("ruleUsage", std::nullopt, std::nullopt, data);
  // The same source declared twice gives two rows, since repeats are not merged. The missing
  // paragraph is stored as empty text and not as NULL.
  apply("ruleUsage", std::nullopt, std::nullopt, data);
  EXPECT_EQ(count("SELECT count(*) FROM reference_rule_usages WHERE rule_key='ite.longueur' AND paragraph=''"), 2);
  EXPECT_EQ(last_entry()["after"]["edition"]["id"], "ed");
  EXPECT_EQ(last_entry()["document"], "doc");
  EXPECT_EQ(refused("ruleUsage", std::nullopt, std::nullopt, {{"editionId", "absent"}, {"ruleKey", "k"}, {"engineVersion", "1"}}),
            not_found);
}

TEST_F(ChangeLibrary, DecisionsRecordBothRevisions) {
  document("doc", "IN 1");
  edition("ed", "doc", "A");
  db.execute("INSERT INTO reference_validation_permissions VALUES ('admin','admin','t')");
  // The notice is not archived, but the change still raises its revision. The notice is now at 2
  // and the edition at 1, so a mix-up of the two would show.
  apply("archive", "doc", 1, {{"archived", false}});  // the notice at revision 2
  const auto decide = [](const json& document_revision, const std::string& decision) {
    return json{{"decision", decision}, {"scope", "Exploitation"}, {"documentRevision", document_revision}};
  };
  const Refusal changed{ErrorKind::Validation, "La notice a changé avant validation."};
  EXPECT_EQ(refused("validate", "ed", 1, decide(1, "approved")), changed);
  // A revision of 2.0 is no integer and does not match 2; a missing one is treated in the same
  // way.
  EXPECT_EQ(refused("validate", "ed", 1, decide(2.0, "approved")), changed);
  EXPECT_EQ(refused("validate", "ed", 1, {{"decision", "approved"}, {"scope", "s"}}), changed);
  // The revision sent beside the id is that of the edition, which is still at 1.
  EXPECT_EQ(refused("validate", "ed", 2, decide(2, "approved")), stale);
  EXPECT_EQ(refused("validate", "ed", 1, decide(2, "Approved")), Refusal(ErrorKind::Validation, "Décision invalide."));
  apply("validate", "ed", 1, decide(2, "pending_review"));
  // The row keeps edition revision 1 and notice revision 2, so it shows exactly which state was
  // judged.
  EXPECT_EQ(db.query_optional_text("SELECT edition_id||'|'||edition_revision||'|'||document_revision||'|'||decision||'|'||"
                                   "scope||'|'||actor_id FROM reference_validations"),
            "ed|1|2|pending_review|Exploitation|admin");
  EXPECT_EQ(last_entry()["before"]["id"], "ed");
  EXPECT_EQ(journal(), 2);
}

TEST_F(ChangeLibrary, TheValidationPermissionIsGrantedAndWithdrawnLocally) {
  apply("grantValidation", std::nullopt, std::nullopt, {{"userId", "tech"}, {"enabled", true}});
  // A repeated grant leaves a single row but is journalled again.
  apply("grantValidation", std::nullopt, std::nullopt, {{"userId", "tech"}, {"enabled", true}});
  EXPECT_EQ(count("SELECT count(*) FROM reference_validation_permissions WHERE user_id='tech' AND granted_by='admin'"), 1);
  EXPECT_EQ(refused("validate", "x", 1, json::object(), technician_), not_found) << "the technician may validate";
  // The text "true" is not the boolean true, so this call withdraws the permission. A payload
  // without enabled does the same, even when there is none left to withdraw.
  apply("grantValidation", std::nullopt, std::nullopt, {{"userId", "tech"}, {"enabled", "true"}});
  EXPECT_EQ(count("SELECT count(*) FROM reference_validation_permissions"), 0);
  apply("grantValidation", std::nullopt, std::nullopt, {{"userId", "tech"}});
  EXPECT_EQ(refused("grantValidation", std::nullopt, std::nullopt, {{"userId", "nobody"}, {"enabled", true}}), database);
  // Two grants and two withdrawals are journalled, the second withdrawal included although it
  // removed nothing; the unknown user is refused by the database and adds no entry.
  EXPECT_EQ(journal(), 4);
  EXPECT_TRUE(last_entry()["document"].is_null());
}

}  // namespace change_test
