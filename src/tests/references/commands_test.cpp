// The library's reading commands through the registry: rights and the NS1
// view, the remote file identifiers, the kept PDFs read, opened and
// refused, and the review page's address.
#include "commands/all.hpp"
#include "platform/opener.hpp"
#include "references/object_store.hpp"
#include "shell/app_state.hpp"
#include "shell/paths.hpp"
#include "tests/accounts/fixture.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/fixture.hpp"
#include "tests/references/installation_fixture.hpp"
#include "tests/references/intake_fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace reference_commands_test {

using domain::Role;
using identity_protocol::DocumentaryRights;
using nlohmann::json;
using shell::Answer;
namespace fs = std::filesystem;

// Sixty-four hex digits, the length of a SHA-256 in hexadecimal. The constructor records it for
// "official-f" without storing any object, so that file has a row but no local copy until keep()
// runs.
const std::string digest(64, 'a');

// Builds the exact text of a refusal. nlohmann::json sorts its keys and dump() adds no spaces, so
// the comparisons also pin the order, code before message, and the compact form of the answer.
std::string failure(std::string_view code, std::string_view message) {
  return json{{"code", code}, {"message", message}}.dump();
}

// Each test gets a fresh instance, hence its own in-memory database and scratch folder. Nobody is
// signed in at the start: a test that needs a session calls sign_in() itself.
class ReferenceCommands : public testing::Test {
 protected:
  ReferenceCommands() : app_(1, 1), registry_(app_) {
    auto clock = std::make_unique<accounts_testing::FakeClock>();
    state_ = std::make_shared<shell::AppState>(startup::open_database(":memory:"), std::move(clock));
    // The state is shared with the application, not handed over: state_ lets a test change the
    // session and rows that the commands will then read.
    app_.states().manage(state_);
    // The scratch folder stands as the application's data folder, which is why the PDFs are looked
    // for in "reference-objects" beneath it.
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{data_.path(), std::nullopt}));
    commands::register_all(registry_);
    // Records addresses in place of launching a program. The failure is thrown before the push, so
    // a refused opening leaves opened_ as it was.
    platform::opener::install([this](const std::string& address) {
      if (opener_fails_) throw platform::opener::Failure("no opener");
      opened_.push_back(address);
    });
    // The account behind every session of these tests. Its row keeps the role 'admin' whatever
    // sign_in() says, since that changes the session alone.
    execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
            "VALUES ('u','Anne','Martin','amartin','x','admin','t')");
    // Two official documents, of which the NS1 view must retain just the first. Neither names a
    // creator, unlike the local rows added by later tests.
    execute("INSERT INTO reference_documents (id,number,title,created_at,updated_at) VALUES "
            "('official-ns1','MT 02438','Catalogue NS1','t','t'),('official-other','IN 1','Autre','t','t')");
    execute("INSERT INTO reference_editions (id,document_id,label,created_at,updated_at) VALUES "
            "('official-e','official-ns1','1','t','t')");
    execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
            "original_name,notes,created_at) VALUES ('official-f','MT 02438','Catalogue NS1','1','','document','',2,'" +
            digest + "','ns1.pdf','','t')");
    execute("INSERT INTO reference_edition_files VALUES ('official-e','official-f')");
    // Ties the remote identifier "f" to the local "official-f". The two differ on purpose, so a
    // lookup in the wrong space cannot succeed by accident.
    execute("INSERT INTO reference_remote_entities (kind,remote_id,local_id,author_json) "
            "VALUES ('file','f','official-f','{}')");
  }
  // The installed recorder captured `this` and is held outside the fixture; leaving it in place
  // would let a later opening write into a destroyed object.
  ~ReferenceCommands() override { platform::opener::install({}); }

  // Runs one statement on the store the commands use, binding the extra arguments to ?1 and
  // onward.
  template <class... Args>
  void execute(const std::string& sql, const Args&... args) {
    state_->with_store("", [&](shell::Store& store) { store.connection.execute(sql, args...); });
  }

  // Places a session straight into the store, with no password involved, stamped with the store's
  // own clock. A second call replaces the first, so a test can change role midway. Without
  // `rights` the role alone decides; with them, they can withhold what the role would give.
  void sign_in(Role role, std::optional<DocumentaryRights> rights = std::nullopt) {
    state_->with_store("", [&](shell::Store& store) {
      store.session = shell::Session{domain::User{"u", "Anne", "Martin", "amartin", role, rights},
                                     store.clock().monotonic()};
    });
  }

  // Sends the arguments as JSON text, as a caller of the registry would. EXPECT is used because
  // ASSERT cannot appear in a function returning a value; when no outcome comes back, the empty
  // Answer makes the caller's comparison fail without reading an empty optional.
  Answer invoke(const std::string& name, const json& arguments = json::object()) {
    auto outcome = shell::testing::call(registry_, name, arguments.dump());
    EXPECT_TRUE(outcome.has_value()) << name;
    return outcome ? outcome->answer : Answer{};
  }

  // The kept object of "official-f", holding `bytes`.
  void keep(const std::string& bytes) {
    // The object is stored under its checksum and the row is then rewritten with the same
    // checksum, because a copy counts as kept only when both agree.
    const storage_test::Bytes pdf = storage_test::bytes_of(bytes);
    references::store_object(data_.path() / "reference-objects", references::checksum(pdf), pdf);
    // The link goes before the file it refers to, and is put back last once the new row exists.
    // Both deletions empty the whole table, so a test must add its other files after calling
    // keep().
    execute("DELETE FROM reference_edition_files");
    execute("DELETE FROM reference_files");
    execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
            "original_name,notes,created_at) VALUES ('official-f','MT 02438','Catalogue NS1','1','','document','',"
            "2,?1,'ns1.pdf','','t')",
            references::checksum(pdf));
    execute("INSERT INTO reference_edition_files VALUES ('official-e','official-f')");
  }

  // Members are destroyed in reverse order, so the folder declared first outlives the state and
  // the application using it. registry_ is built from app_ and must stay below it.
  storage_test::ScratchDir data_;
  shell::App app_;
  shell::Registry registry_;
  std::shared_ptr<shell::AppState> state_;
  std::vector<std::string> opened_;
  // Read at each opening, so setting it in the middle of a test affects the next call.
  bool opener_fails_ = false;
};

TEST_F(ReferenceCommands, TheViewFollowsTheReferencesAndNs1Rights) {
  EXPECT_EQ(invoke("reference_library").json,
            failure("Session", "Session verrouillée. Connectez-vous pour continuer."));
  sign_in(Role::admin);
  const json full = json::parse(invoke("reference_library").json);
  EXPECT_EQ(full["documents"].size(), 2u);
  EXPECT_EQ(full["canManage"], true);

  // The second of the four rights alone gives the reduced view: one document out of two, empty
  // lists and no management.
  sign_in(Role::technician, DocumentaryRights{false, true, false, false});
  const json ns1 = json::parse(invoke("reference_library").json);
  // Fatal on purpose, as the next line reads the first element.
  ASSERT_EQ(ns1["documents"].size(), 1u);
  EXPECT_EQ(ns1["documents"][0]["id"], "official-ns1");
  // The lists must be present and empty, not left out: ns1 is const, and operator[] on a const
  // object requires the key to exist.
  for (const char* list : {"relations", "history", "usages", "publishedUsages", "ruleUsages", "versionUsages"})
    EXPECT_EQ(ns1[list], json::array()) << list;
  for (const char* right : {"canManage", "canPublish", "canValidate"}) EXPECT_EQ(ns1[right], false) << right;
  EXPECT_EQ(ns1["users"].size(), 1u);

  // Explicit rights win over the role: the administrator who saw everything a moment ago is
  // refused once all four are false.
  sign_in(Role::admin, DocumentaryRights{false, false, false, false});
  EXPECT_EQ(invoke("reference_library").json,
            failure("Forbidden", "Catalogue NS1 non autorisé : demandez-le à votre administrateur"));
}

TEST_F(ReferenceCommands, GetAndListNeedTheReferencesRightAndKnowRemoteIdentifiers) {
  // One argument object serves both commands, carrying the id for the first and the query for the
  // second.
  sign_in(Role::technician);
  for (const char* command : {"get_reference", "list_references"})
    EXPECT_EQ(json::parse(invoke(command, {{"id", "official-f"}, {"query", ""}}).json)["code"], "Forbidden") << command;

  sign_in(Role::admin);
  // A null `remote` counts as a local lookup. The answer is kept as text so that the remote lookup
  // can be compared with it byte for byte.
  const std::string local = invoke("get_reference", {{"id", "official-f"}, {"remote", nullptr}}).json;
  EXPECT_EQ(invoke("get_reference", {{"id", "f"}, {"remote", true}}).json, local);
  std::vector<std::string> members;
  // The ordinary json type would sort the keys; ordered_json keeps them as written, which lets the
  // member order itself be checked.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(local);
  for (const auto& [key, value] : ordered.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"id", "number", "title", "version", "versionDate", "kind", "category",
                                               "pages", "sha256", "originalName", "notes", "status", "published"}));
  // A local identifier presented as remote is refused, with no fallback to the local table where
  // it does exist.
  EXPECT_EQ(invoke("get_reference", {{"id", "official-f"}, {"remote", true}}).json,
            failure("Storage", "Source non synchronisée. Mettez à jour la bibliothèque officielle, puis réessayez."));
  // The query is trimmed and matched without regard to case: " mt " finds "MT 02438".
  EXPECT_EQ(json::parse(invoke("list_references", {{"query", " mt "}}).json).size(), 1u);
  // One character above the limit of 200.
  EXPECT_EQ(invoke("list_references", {{"query", std::string(201, 'x')}}).json,
            failure("Validation", "La recherche est limitée à 200 caractères."));
}

TEST_F(ReferenceCommands, KeptPdfsAreReadAndOpenedOnlyWhenVerified) {
  sign_in(Role::admin);
  const std::string no_catalogue = failure("Validation", "Mettez à jour le catalogue avant de télécharger ce PDF.");
  // No catalogue is installed and no object is stored, so the three commands stop at the same
  // refusal.
  for (const char* command : {"read_reference_pdf", "open_reference", "reference_cache_pdf"})
    EXPECT_EQ(invoke(command, {{"id", "official-f"}}).json, no_catalogue) << command;

  keep("%PDF-1.7 catalogue");
  const Answer read = invoke("read_reference_pdf", {{"id", "official-f"}});
  // Checked first because the bytes are meaningful for a binary answer; on a refusal the JSON text
  // is printed instead.
  ASSERT_EQ(read.form, Answer::Form::Binary) << read.json;
  EXPECT_EQ(read.bytes, storage_test::bytes_of("%PDF-1.7 catalogue"));
  EXPECT_EQ(invoke("reference_cache_pdf", {{"id", "official-f"}}).json, "null");
  EXPECT_EQ(invoke("open_reference", {{"id", "official-f"}}).json, "null");
  const std::string object =
      (data_.path() / "reference-objects" / (references::checksum(storage_test::bytes_of("%PDF-1.7 catalogue")) + ".pdf"))
          .string();
  // A single entry after three commands: reading and caching opened nothing, and the address is
  // the stored object's path, its checksum followed by ".pdf".
  EXPECT_EQ(opened_, std::vector<std::string>{object});
  opener_fails_ = true;
  EXPECT_EQ(invoke("open_reference", {{"id", "official-f"}}).json,
            failure("Storage", "Impossible d’ouvrir le PDF avec le lecteur de cet ordinateur."));

  // An altered copy is no copy: the catalogue would have to supply it again.
  storage_test::put_file(object, storage_test::bytes_of("%PDF-1.7 altéré"));
  // The file still bears the old checksum as its name, but its contents no longer produce it, so
  // the answer is the same as for a missing copy.
  EXPECT_EQ(invoke("read_reference_pdf", {{"id", "official-f"}}).json, no_catalogue);
  // The copy is still altered here, yet the code is "Forbidden": the right is examined before the
  // copy.
  sign_in(Role::technician);
  EXPECT_EQ(json::parse(invoke("read_reference_pdf", {{"id", "official-f"}}).json)["code"], "Forbidden");
}

// A local file has no catalogue to come from: a missing or altered copy is
// not in the installed catalogue, so nothing is downloaded for it.
TEST_F(ReferenceCommands, ALocalFileWithoutAVerifiedCopyIsNotInTheCatalogue) {
  sign_in(Role::admin);
  const std::string payload = references_testing::payload_of(references_testing::installable(3));
  // With version 3 installed, the refusal can no longer be the missing-catalogue one. The payload
  // is bound as bytes through a span that merely views the string, which must therefore live until
  // the statement has run.
  execute("UPDATE reference_remote_state SET installed_version=3, installed_payload=?1 WHERE id=1",
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
  const storage_test::Bytes pdf = storage_test::bytes_of("%PDF-1.7 locale");
  const std::string sha = references::checksum(pdf);
  execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
          "original_name,notes,created_by,created_at) VALUES ('local-f','IN 7','Notice','1','','document','',1,?1,"
          "'in7.pdf','','u','t')",
          sha);
  const std::string not_official = failure("Validation", "Ce fichier n’appartient pas au catalogue officiel installé. "
                                                         "Restaurez la copie locale ou mettez le catalogue à jour.");
  for (const char* command : {"read_reference_pdf", "open_reference", "reference_cache_pdf"})
    EXPECT_EQ(invoke(command, {{"id", "local-f"}}).json, not_official) << command;
  // Storing the object is the sole change since the refusals above, so it alone accounts for the
  // successful reading.
  references::store_object(data_.path() / "reference-objects", sha, pdf);
  EXPECT_EQ(invoke("read_reference_pdf", {{"id", "local-f"}}).bytes, pdf);
  storage_test::put_file(data_.path() / "reference-objects" / (sha + ".pdf"), storage_test::bytes_of("%PDF-1.7 altéré"));
  for (const char* command : {"read_reference_pdf", "open_reference"})
    EXPECT_EQ(invoke(command, {{"id", "local-f"}}).json, not_official) << command;
  // open_reference was called twice, once with the copy missing and once with it altered, and
  // neither call reached the opener.
  EXPECT_TRUE(opened_.empty());
}

// There is no sign_in() here: the page opens without a session.
TEST_F(ReferenceCommands, TheReviewPageOpensInTheBrowser) {
  EXPECT_EQ(invoke("open_document_review_admin").json, "null");
  // The identifier is accepted with braces and capitals, then normalised: {6F9619FF-...} ends the
  // address as 6f9619ff-....
  EXPECT_EQ(invoke("open_document_review_admin", {{"operationId", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}}).json,
            "null");
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_TRUE(opened_[0].ends_with("/admin/#knowledge")) << opened_[0];
  EXPECT_TRUE(opened_[1].ends_with("/admin/#knowledge?operation=6f9619ff-8b86-d011-b42d-00c04fc964ff")) << opened_[1];
  EXPECT_EQ(invoke("open_document_review_admin", {{"operationId", "abc"}}).json, failure("Validation", "Lot invalide."));
  opener_fails_ = true;
  EXPECT_EQ(invoke("open_document_review_admin").json,
            failure("Storage", "Impossible d’ouvrir l’administration dans le navigateur."));
}

TEST_F(ReferenceCommands, InspectsTheChosenPdfForAdministratorsOnly) {
  const std::string pdf = references_testing::one_page_pdf();
  storage_test::put_file(data_.path() / "notice.pdf", storage_test::bytes_of(pdf));
  // Each file fails for one reason. This one begins with the PDF signature but has the wrong
  // extension; "texte.pdf" has the extension without the signature.
  storage_test::put_file(data_.path() / "notice.txt", storage_test::bytes_of("%PDF"));
  storage_test::put_file(data_.path() / "texte.pdf", storage_test::bytes_of("bonjour, pas un PDF"));
  // The target is a valid PDF that is accepted under its own name, so the refusal comes from the
  // link itself.
  std::filesystem::create_symlink(data_.path() / "notice.pdf", data_.path() / "lien.pdf");
  storage_test::put_file(data_.path() / "grand.pdf", storage_test::bytes_of(pdf));
  // Grown to one byte beyond the limit while keeping a valid beginning, so size is what rules it
  // out.
  std::filesystem::resize_file(data_.path() / "grand.pdf", references::max_object_bytes + 1);
  const auto inspect = [&](const std::string& name) {
    return invoke("inspect_reference_pdf", {{"path", (data_.path() / name).string()}}).json;
  };

  sign_in(Role::admin);
  EXPECT_EQ(inspect("notice.pdf"), json({{"pages", 1}, {"size", pdf.size()}}).dump());
  const std::string file_error =
      failure("Storage", "Impossible de lire ou conserver le fichier local. Vérifiez son accès.");
  for (const char* name : {"lien.pdf", "grand.pdf", "absent.pdf"}) EXPECT_EQ(inspect(name), file_error) << name;
  EXPECT_EQ(inspect("texte.pdf"), failure("Validation", "Ce fichier n’est pas un PDF."));
  EXPECT_EQ(inspect("notice.txt"), failure("Validation", "Ce fichier n’est pas un PDF."));

  // The third right does not open inspection to a technician, for it is reserved to the
  // administrator role.
  sign_in(Role::technician, DocumentaryRights{false, false, true, false});
  EXPECT_EQ(inspect("notice.pdf"), failure("Forbidden", "Gestion documentaire réservée aux administrateurs."));
  sign_in(Role::technician);
  EXPECT_EQ(json::parse(inspect("notice.pdf"))["code"], "Forbidden");
}

TEST_F(ReferenceCommands, ChangesGoThroughTheCommandAndMalformedOnesStopAtItsDoor) {
  sign_in(Role::admin);
  const json notice = {{"number", "IN 5"}, {"title", "Notice"}, {"aliases", json::array()}};
  // A change can be written as an object with named members, where `id` and `revision` may be
  // absent.
  const Answer made = invoke("change_reference", {{"change", {{"action", "document"}, {"data", notice}}}});
  ASSERT_EQ(made.form, Answer::Form::Value) << made.json;
  const std::string id = json::parse(made.json)["id"];
  // The same change in positional form: action, id, revision, data. Revision 1 is that of the
  // document just created.
  const Answer archived =
      invoke("change_reference", {{"change", json::array({"archive", id, 1, {{"archived", true}}})}});
  EXPECT_EQ(archived.json, json({{"id", id}}).dump());

  // Written as raw text since a json value cannot hold the key "action" twice. The cases are an
  // unknown member, a repeated one, missing data, null data in a short array, and a fractional
  // revision.
  for (const char* call : {R"({"change":{"action":"document","data":{},"extra":1}})",
                           R"({"change":{"action":"document","action":"archive","data":{}}})",
                           R"({"change":{"action":"document"}})", R"({"change":["document",null,null]})",
                           R"({"change":{"action":"archive","revision":1.5,"data":{}}})"}) {
    const auto outcome = shell::testing::call(registry_, "change_reference", call);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.form, Answer::Form::Failure) << call;
    EXPECT_NE(outcome->answer.json.find("invalid args `change` for command `change_reference`"), std::string::npos)
        << outcome->answer.json;
  }
  // 1 << 20 gives 1,048,576 characters, enough to exceed the length allowed for one value. The
  // failure output is cut at 200 characters to keep the log readable.
  const Answer oversized = invoke(
      "change_reference", {{"change", {{"action", "document"}, {"data", {{"userIndex", std::string(1 << 20, 'x')}}}}}});
  EXPECT_NE(oversized.json.find("invalid args `change` for command `change_reference`: a value longer than"),
            std::string::npos)
      << oversized.json.substr(0, 200);
  sign_in(Role::reader, DocumentaryRights{false, false, true, false});
  EXPECT_EQ(invoke("change_reference", {{"change", {{"action", "validate"}, {"id", id}, {"data", json::object()}}}}).json,
            failure("Forbidden", "La bibliothèque est en lecture seule pour ce compte."));
  // Two history entries, the creation and the archiving: the malformed, oversized and forbidden
  // changes left no trace.
  state_->with_store("", [&](shell::Store& store) {
    EXPECT_EQ(store.connection.query_int("SELECT count(*) FROM reference_history"), 2);
    EXPECT_EQ(store.connection.query_int("SELECT archived FROM reference_documents WHERE id=?1", id), 1);
  });
}

TEST_F(ReferenceCommands, AttachImportAndBackupHoldTheStoreAndAnswerThroughTheRegistry) {
  execute("INSERT INTO reference_documents (id,number,title,created_by,created_at,updated_by,updated_at) "
          "VALUES ('doc','IN 7','Notice','u','t','u','t')");
  execute("INSERT INTO reference_editions (id,document_id,label,created_by,created_at,updated_by,updated_at) "
          "VALUES ('ed','doc','1','u','t','u','t')");
  // This PDF and the one in the lot must differ in content, because objects are filed by checksum
  // and the backup is expected to hold two.
  const std::string attached = references_testing::pdf(2, 21);
  storage_test::put_file(data_.path() / "piece.pdf", storage_test::bytes_of(attached));
  references_testing::CatalogFolder lot(data_.path() / "lot");
  lot.write({lot.pdf_entry("IN 8", "in8.pdf", references_testing::pdf(2, 22))});
  const fs::path destination = data_.path() / "sauvegardes";
  fs::create_directory(destination);
  const json attach = {{"edition", "ed"}, {"revision", 1}, {"path", (data_.path() / "piece.pdf").string()},
                       {"reuse", true}};

  sign_in(Role::technician);
  // The first pair spells out its type so that the whole braced list can be deduced; the two that
  // follow convert to it.
  for (const auto& [command, arguments] :
       {std::pair<std::string, json>{"attach_reference_pdf", attach},
        {"import_reference_catalog", {{"path", lot.catalog().string()}}},
        {"backup_reference_library", {{"destination", destination.string()}}}})
    EXPECT_EQ(invoke(command, arguments).json,
              failure("Forbidden", "Accès aux référentiels non autorisé : demandez-le à votre administrateur"))
        << command;

  sign_in(Role::admin);
  // Revision 1 is still accepted, which shows that the technician's refused attempt did not touch
  // the edition.
  const json file = json::parse(invoke("attach_reference_pdf", attach).json);
  EXPECT_EQ(file["sha256"], common::sha256_hex(attached));
  // The path does not exist, yet the refusal is about the official edition: that rule is applied
  // before the file is read.
  EXPECT_EQ(invoke("attach_reference_pdf", {{"edition", "official-e"}, {"revision", 1}, {"path", "/absent.pdf"},
                                            {"reuse", true}})
                .json,
            failure("Validation", "Édition officielle en lecture seule."));
  // Compared as text, so "imported" must come before "existing", an order that a sorted json dump
  // would reverse.
  EXPECT_EQ(invoke("import_reference_catalog", {{"path", lot.catalog().string()}}).json,
            R"({"imported":1,"existing":0})");
  // The answer is a JSON string holding the new folder's path; parsing removes the quotes and
  // escapes.
  const std::string folder = json::parse(invoke("backup_reference_library", {{"destination", destination.string()}}).json);
  EXPECT_EQ(fs::path(folder).parent_path(), destination);
  // The attached PDF and the imported one. "official-f" adds nothing, as keep() was not called and
  // no object exists for it.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(folder) / "reference-objects"), fs::directory_iterator()), 2);
  state_->with_store("", [&](shell::Store& store) {
    EXPECT_EQ(store.connection.query_int("SELECT count(*) FROM reference_files WHERE created_by='u'"), 2);
    // Attaching moved the edition from revision 1 to 2, so a further change based on 1 would be
    // out of date.
    EXPECT_EQ(store.connection.query_int("SELECT revision FROM reference_editions WHERE id='ed'"), 2);
  });
}

// The program's side of outside/check_inspection.py, skipped unless the
// script names its folder of PDFs in CORVANTILE_INSPECTION_DIR: each .pdf is
// inspected by an administrator, "name|answer" (the JSON answer or the
// refusal's message) written to results.txt.
class InspectionOutside : public ReferenceCommands {};

// A separate class gives this test its own suite name, so the script can select it with a filter
// while it reuses the whole fixture.
TEST_F(InspectionOutside, InspectsEveryFixture) {
  const char* folder = std::getenv("CORVANTILE_INSPECTION_DIR");
  if (folder == nullptr) GTEST_SKIP() << "run by check_inspection.py";
  sign_in(Role::admin);
  // Written into the folder being walked; its .txt extension keeps it out of the inspection.
  std::ofstream results(std::filesystem::path(folder) / "results.txt");
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // The comparison is case-sensitive, so a name ending in ".PDF" is passed over.
    if (entry.path().extension() != ".pdf") continue;
    const Answer answer = invoke("inspect_reference_pdf", {{"path", entry.path().string()}});
    // Directory order is unspecified, so the lines must be matched by file name and not by
    // position.
    results << entry.path().filename().string() << "|"
            << (answer.form == Answer::Form::Failure ? json::parse(answer.json)["message"].get<std::string>()
                                                     : answer.json)
            << "\n";
  }
}

}  // namespace reference_commands_test
