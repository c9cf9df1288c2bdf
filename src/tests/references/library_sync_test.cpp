// The library synchronisation and the on-demand PDFs against the documentary
// double, signed in to the central double: what a run fetches and installs
// by the user's rights, what it keeps when it stops, and the PDFs fetched,
// checked and resumed when a user reads, opens or keeps them.
#include "cloud/account.hpp"
#include "account/central.hpp"
#include "cloud/cloud.hpp"
#include "account/guard_state.hpp"
#include "cloud/native/login.hpp"
#include "commands/all.hpp"
#include "doors/project_access.hpp"
#include "local_storage/stored_files.hpp"
#include "references/remote/documentary_key.hpp"
#include "reference_protocol/fields.hpp"
#include "references/remote/operation.hpp"
#include "shell/app_state.hpp"
#include "shell/registry.hpp"
#include "tests/cloud/doubles_fixture.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/installation_fixture.hpp"
#include "tests/references/pdf_fixture.hpp"
#include "tests/references/search_fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <reference_protocol/builtin_keys.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace library_sync_test {

using central_doubles_testing::DoublesWorkstation;
using namespace references_testing;
using reference_protocol::Catalog;
using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
const json all_rights = {{"procedures", true}, {"ns1", true}, {"references", true}, {"knowledge", true}};
const json ns1_only = {{"procedures", true}, {"ns1", true}, {"references", false}, {"knowledge", true}};
const json references_only = {{"procedures", true}, {"ns1", false}, {"references", true}, {"knowledge", true}};
constexpr const char* complete = "Catalogue à jour — sources NS1 disponibles hors ligne";
constexpr const char* reserved = "Catalogue NS1 à jour — référentiels réservés";
// Carries the "Validation: " prefix that call() puts before a message; label() shows the same
// sentence without it.
constexpr const char* cancelled = "Validation: Opération annulée — données validées conservées.";

// Digest and size come from the real bytes, so a download of the same PDF from the double passes
// the checks made against the catalogue.
reference_protocol::File file_of(const std::string& id, const std::string& pdf) {
  return {id, reference_protocol::hash(pdf), pdf.size(), 1, id + ".pdf", "document"};
}

// Builds a document with a single edition, "e-" plus the document's id, holding the one file
// given. library() relies on this when it writes to editions[0].
reference_protocol::Document document(const std::string& id, const std::string& number,
                                      const reference_protocol::File& file) {
  reference_protocol::Edition edition{"e-" + id, "A", 1, {}, editor(), "2024-02-01T09:00:00Z", {file}, {}};
  return {id, number, "Titre " + number, {}, 1, editor(), "2024-02-01T09:00:00Z", {}, {edition}};
}

// Workstation wired to a documentary double that serves three PDFs and one search index. A test
// calls sign_in(), then serve(), then sync(), and compares the answer, the progress label, the
// double's request log and the local database. The double's settings and the documentary key
// outlive a test, hence the destructor.
class LibrarySync : public DoublesWorkstation {
 protected:
  // The two PDFs that get downloaded are large, 3 << 20 and 2 << 20 bytes (3 and 2 MiB), which
  // gives a paced transfer time to be observed and cancelled midway. The withdrawn one can stay
  // small because no test downloads it.
  LibrarySync()
      : ns1_pdf_(pdf_of_size(3 << 20)),
        indexed_pdf_(pdf_of_size(2 << 20)),
        withdrawn_pdf_(pdf(1, 10)),
        index_(indexed_file("f-idx", reference_protocol::hash(indexed_pdf_), {1}, {search_block(1, "Relais C12")}, 1)) {
    // Catalogues served by the double are checked against the double's own key; with the built-in
    // key they would be refused.
    references::remote::use_documentary_key(doubles_->procedure_key());
    for (const std::string* bytes : {&ns1_pdf_, &indexed_pdf_, &withdrawn_pdf_})
      storage_test::put_file(served_.path() / (reference_protocol::hash(*bytes) + ".pdf"), storage_test::bytes_of(*bytes));
    doubles_->control({{"op", "set"}, {"objects", served_.path().string()}});
    // Registers the index blob under its own hash, the name by which a run requests it. The reset
    // drops blobs left by an earlier test.
    doubles_->control({{"op", "indexes"}, {"reset", true}, {"blobs", {{reference_protocol::hash(index_.blob), index_.blob}}}});
  }
  // Takes back the served catalogue and indexes, then restores the built-in key, so that the next
  // test does not inherit them.
  ~LibrarySync() override {
    doubles_->control({{"op", "library"}});
    doubles_->control({{"op", "indexes"}, {"reset", true}});
    references::remote::use_documentary_key(std::string(reference_protocol::default_documentary_service_key));
  }

  // Rights are given to the double before the login that reads them. The registry is rebuilt on
  // the signed-in application, and the request log is cleared last, so counts made by a test leave
  // out the traffic of signing in.
  void sign_in(const json& rights) {
    doubles_->control({{"op", "set"}, {"principal", {{"libraryRights", rights}}}});
    cloud::native::login(app());
    cloud::select_organization(app(), organization);
    registry_ = std::make_unique<shell::Registry>(app());
    commands::register_all(*registry_);
    doubles_->control({{"op", "clear"}});
  }

  /// An MT 2438 document (an NS1 source), a document with a search index and
  /// a withdrawn IG 33302.
  Catalog library(std::uint64_t version) const {
    // Starts from a catalogue that can be installed and replaces its documents; the categories and
    // relations that came with the former ones are emptied as well.
    Catalog catalog = installable(version);
    catalog.categories.clear();
    catalog.relations.clear();
    catalog.documents = {document("d-ns1", "MT 2438", file_of("f-ns1", ns1_pdf_)),
                         document("d-idx", "IN 100", file_of("f-idx", indexed_pdf_)),
                         document("d-gone", "IG 33302", file_of("f-gone", withdrawn_pdf_))};
    // The metadata value is text: a JSON array with one descriptor, which ties the blob in index_
    // to the file f-idx. Only this document announces an index, so a full run makes one index
    // request.
    catalog.documents[1].editions[0].metadata["searchIndexes"] = "[" + common::to_text(descriptor_of(index_)) + "]";
    // The withdrawn document stays in the list with its file. It is therefore installed as a row
    // like the others, while its PDF is not downloaded.
    catalog.withdrawals = {{"d-gone", "Remplacé", "2024-02-03T00:00:00Z"}};
    return catalog;
  }
  void serve(const Catalog& catalog) { doubles_->control({{"op", "library"}, {"payload_text", payload_of(catalog)}}); }

  /// "" for a success (its JSON in `value`, its bytes in `bytes`), else "code: message".
  std::string call(const std::string& name, const json& arguments = json::object(), json* value = nullptr,
                   std::string* bytes = nullptr) {
    // An empty result means no outcome came back. It is reported as text, so a test expecting ""
    // or a precise refusal fails with a readable message instead of dereferencing nothing.
    auto outcome = shell::testing::call(*registry_, name, arguments.dump());
    if (!outcome) return "no answer";
    const shell::Answer& answer = outcome->answer;
    // Handled before the parse below, since a binary answer carries its content in `bytes` and not
    // as JSON.
    if (answer.form == shell::Answer::Form::Binary) {
      if (bytes != nullptr) bytes->assign(answer.bytes.begin(), answer.bytes.end());
      return "";
    }
    const json parsed = json::parse(answer.json);
    if (answer.form == shell::Answer::Form::Value) {
      if (value != nullptr) *value = parsed;
      return "";
    }
    return parsed["code"].get<std::string>() + ": " + parsed["message"].get<std::string>();
  }
  /// The sync's answer: "true"/"false" for referencesIncluded, else the refusal.
  std::string sync() {
    // The boolean is dumped to text so that one string can hold either the answer or the refusal,
    // and one comparison covers both. A success lacking the field throws at at() instead of
    // passing for "false".
    json value;
    const std::string failure = call("reference_remote_sync", json::object(), &value);
    return failure.empty() ? value.at("referencesIncluded").dump() : failure;
  }
  // Gives "" when no progress has been recorded, which differs from every label the tests expect.
  std::string label() {
    const std::optional<json> record = references::remote::progress();
    return record ? record->at("label").get<std::string>() : "";
  }
  /// Waits until the progress label starts with `prefix`.
  bool wait_for_label(const std::string& prefix) {
    // Polls 1000 times with 10 ms between tries, so it gives up after about ten seconds. rfind
    // with position 0 only matches at the start, which lets a label continue with a varying part.
    for (int i = 0; i < 1000; ++i) {
      if (label().rfind(prefix, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Runs `work` on the signed-in user's store and returns its result. Callers copy what they need
  // out of rows and blobs inside the lambda, because the connection belongs to the store.
  template <class Work>
  auto with_db(Work&& work) {
    return app().states().find<shell::AppState>()->with_store("", [&](shell::Store& store) {
      return work(store.connection);
    });
  }
  std::int64_t number(const std::string& sql) {
    return with_db([&](sqlite::Connection& db) { return db.query_int(sql); });
  }
  std::string dump() {
    return with_db([](sqlite::Connection& db) { return table_dump(db); });
  }
  // Path of the kept copy, named by the digest of the PDF's bytes. Tests use it to look for a
  // copy, to overwrite it with other content and to remove it.
  fs::path object(const std::string& pdf) {
    return account::root(app()) / "reference-objects" / (reference_protocol::hash(pdf) + ".pdf");
  }
  // Counts requests since the log was last cleared. The count is cumulative: after one download
  // and a second one later in the same test, it is 2.
  std::size_t fetched(const std::string& prefix) { return doubles_->requests(prefix).size(); }
  // Slows one object request down by pausing within its body. The rule is spent after that
  // request, so the resumed download that follows a cancel runs at full speed.
  void pace_objects(int pause_ms) {
    doubles_->control({{"op", "rule"}, {"path", "/objects/"}, {"times", 1}, {"object", {{"pace_ms", pause_ms}}}});
  }

  // Declaration order matters: members are initialised in this order, and index_ is built from the
  // digest of indexed_pdf_, which must already exist.
  storage_test::ScratchDir served_;
  std::string ns1_pdf_, indexed_pdf_, withdrawn_pdf_;
  IndexedFile index_;
  std::unique_ptr<shell::Registry> registry_;
};

TEST_F(LibrarySync, AFullRunFetchesIndexesAndNs1SourcesOnceAndInstalls) {
  sign_in(all_rights);
  const Catalog catalog = library(3);
  serve(catalog);
  EXPECT_EQ(sync(), "true");
  EXPECT_EQ(label(), complete);

  ASSERT_EQ(fetched("/library.json"), 1u);  // the ns1 right reads the NS1 path, references or not
  EXPECT_NE(doubles_->requests("/library.json")[0].dump().find("Bearer "), std::string::npos);
  EXPECT_EQ(fetched("/indexes/" + reference_protocol::hash(index_.blob)), 1u);
  EXPECT_EQ(fetched("/objects/" + reference_protocol::hash(ns1_pdf_)), 1u);
  EXPECT_EQ(fetched("/objects/"), 1u);  // neither the withdrawn source nor the other PDF
  // Compares the whole content, not only the presence of the file; 1u << 30 is the read limit, 1
  // GiB, far above the 3 MiB expected.
  EXPECT_EQ(storage_test::bytes_of(ns1_pdf_), local_storage::read(object(ns1_pdf_), 1u << 30));
  EXPECT_FALSE(fs::exists(object(withdrawn_pdf_)));
  EXPECT_EQ(number("SELECT installed_version FROM reference_remote_state"), 3);
  EXPECT_EQ(number("SELECT count(*) FROM reference_search_blobs"), 1);
  EXPECT_EQ(number("SELECT count(*) FROM reference_search_active"), 1);
  // Installed files take the catalogue's id behind "official-", as in official-f-idx. All three
  // are counted, the withdrawn one included, although a single PDF was downloaded.
  EXPECT_EQ(number("SELECT count(*) FROM reference_files WHERE id LIKE 'official-%'"), 3);
  // The blob is copied into a string while the statement is alive. A missing journal row gives "",
  // whose digest cannot match the one compared below, so the test fails there.
  const std::string envelope = with_db([](sqlite::Connection& db) {
    sqlite::Statement row = db.prepare("SELECT signed_envelope FROM reference_sync_journal WHERE version=3");
    if (!row.step()) return std::string();
    const sqlite::Blob blob = row.column_blob(0);
    return std::string(blob.begin(), blob.end());
  });
  // The journal must keep the envelope byte for byte as it was served. Serving the same payload
  // again returns the digest to compare with, and leaves the double offering an unchanged library
  // for the second run.
  EXPECT_EQ(reference_protocol::hash(envelope), doubles_->control({{"op", "library"}, {"payload_text", payload_of(catalog)}})["sha256"]);

  // An unchanged library costs one catalogue request.
  doubles_->control({{"op", "clear"}});
  EXPECT_EQ(sync(), "true");
  EXPECT_EQ(fetched("/library.json"), 1u);
  EXPECT_EQ(fetched("/indexes/"), 0u);
  EXPECT_EQ(fetched("/objects/"), 0u);
}

// Each row: the user's rights, the catalogue path, a 403 on the indexes, the
// answer, the label, what was fetched beside the catalogue.
TEST_F(LibrarySync, RightsAndRefusedIndexesDecideWhatIsFetchedAndInstalled) {
  struct Case {
    const char* name;
    json rights;
    const char* path;
    bool refuse_indexes;
    const char* answer;
    const char* label;
    std::size_t indexes, objects;
  };
  // The references right brings the index and the NS1 source even when ns1 is false. With ns1
  // alone the catalogue is installed without either. A refused index gives the same answer and
  // label as having no references right, but only after one index request.
  const std::vector<Case> cases = {
      {"references only", references_only, "/references/library.json", false, "true", complete, 1, 1},
      {"ns1 without references", ns1_only, "/library.json", false, "false", reserved, 0, 0},
      {"index refused", all_rights, "/library.json", true, "false", reserved, 1, 0},
  };
  for (const Case& c : cases) {
    // Each row needs a workstation with nothing installed, or the version, index and PDF of the
    // previous row would satisfy its checks. The key and the object folder are set again before
    // signing in.
    restart_fresh();
    references::remote::use_documentary_key(doubles_->procedure_key());
    doubles_->control({{"op", "set"}, {"objects", served_.path().string()}});
    sign_in(c.rights);
    serve(library(4));
    if (c.refuse_indexes) doubles_->control({{"op", "rule"}, {"path", "/indexes/"}, {"status", 403}, {"body", "{}"}});
    EXPECT_EQ(sync(), c.answer) << c.name;
    EXPECT_EQ(label(), c.label) << c.name;
    EXPECT_EQ(fetched(c.path), 1u) << c.name;
    EXPECT_EQ(fetched("/indexes/"), c.indexes) << c.name;
    EXPECT_EQ(fetched("/objects/"), c.objects) << c.name;
    // Version 4 is installed in all three rows: lacking rights or a refused index limits the
    // content, not the catalogue itself.
    EXPECT_EQ(number("SELECT installed_version FROM reference_remote_state"), 4) << c.name;
    // Compared through std::string because two `const char*` would compare addresses and not text.
    const bool official_content = c.answer == std::string("true");
    EXPECT_EQ(number("SELECT count(*) FROM reference_search_active"), official_content ? 1 : 0) << c.name;
    EXPECT_EQ(fs::exists(object(ns1_pdf_)), official_content) << c.name;
  }
}

TEST_F(LibrarySync, ABootstrapOrARefusedCatalogueChangesNothing) {
  sign_in(all_rights);
  // Taken after signing in, so the comparison below sees what the two syncs change and not the
  // rows written by the login.
  const std::string before = dump();
  // A library still being set up is not an error: the sync succeeds, answers "false" and leaves
  // the local copies as they are.
  doubles_->control({{"op", "library"}, {"bootstrap", true}});
  EXPECT_EQ(sync(), "false");
  EXPECT_EQ(label(), "Bibliothèque distante en amorçage — copies locales conservées");
  // The signature has the usual length, 86 characters and two padding signs for 64 bytes, so the
  // envelope is refused at verification and not for its shape.
  doubles_->control({{"op", "library"}, {"envelope", R"({"payloadBase64":"e30=","signatureBase64":")" +
                                                          std::string(86, 'A') + R"(=="})"}});
  EXPECT_EQ(sync(), "Validation: Échec de vérification de la signature");
  EXPECT_EQ(label(), "Échec de vérification de la signature");
  // Covers both runs above: an envelope that fails verification does not even raise the known
  // maximum version.
  EXPECT_EQ(dump(), before);

  // Refused once authenticated: only the raised maximum stays.
  Catalog expired = library(5);
  // One hour in the past. The catalogue is correctly signed, so it gets past authentication and is
  // refused on its date alone.
  expired.expires_at = hours_from_now(-1);
  serve(expired);
  EXPECT_EQ(sync(), "Validation: Métadonnées expirées");
  EXPECT_EQ(number("SELECT max_version FROM reference_remote_state"), 5);
  EXPECT_EQ(number("SELECT count(*) FROM reference_sync_journal_packed"), 0);
  EXPECT_EQ(fetched("/indexes/") + fetched("/objects/"), 0u);

  // A blob that is not the announced one stops the run before anything is stored.
  doubles_->control({{"op", "indexes"}, {"reset", true}, {"blobs", {{reference_protocol::hash(index_.blob), index_.blob + " "}}}});
  // Version 6 is above the maximum of 5 left by the expired catalogue, so the run gets as far as
  // the indexes. There the blob, one space longer than announced, no longer has the digest it was
  // requested by.
  serve(library(6));
  EXPECT_EQ(sync(), "Validation: Hash d’index invalide");
  EXPECT_EQ(number("SELECT count(*) FROM reference_search_blobs"), 0);
  // Still 0 after three refused catalogues and a bootstrap: the installed version moves only with
  // a completed installation, unlike the maximum below.
  EXPECT_EQ(number("SELECT installed_version FROM reference_remote_state"), 0);
  EXPECT_EQ(number("SELECT max_version FROM reference_remote_state"), 6);  // authenticated all the same
}

TEST_F(LibrarySync, ACancelDuringTheDownloadsKeepsWhatWasFetchedAndTheInstalledCatalogue) {
  sign_in(all_rights);
  pace_objects(40);
  serve(library(7));
  std::string first;
  std::thread run([&] { first = sync(); });
  // By this label the run has passed the catalogue and the indexes and is at the PDFs, the stage
  // that the cancel has to interrupt.
  ASSERT_TRUE(wait_for_label("Préparation hors ligne de MT 2438"));
  while (references::remote::progress_done() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The first run still holds the single operation slot, so a second one is refused at once
  // instead of waiting for it.
  EXPECT_EQ(sync(), "Validation: Une opération documentaire est déjà en cours.");
  EXPECT_EQ(call("reference_remote_cancel"), "");
  run.join();
  // Read after join(), because the other thread writes `first` until then.
  EXPECT_EQ(first, cancelled);
  EXPECT_EQ(label(), "Opération annulée — données validées conservées.");
  EXPECT_EQ(number("SELECT installed_version FROM reference_remote_state"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM reference_search_blobs"), 1);  // stored before the downloads

  // Clearing the log leaves the requests of the second run alone. It finds the index blob already
  // stored and asks for the rest of the PDF, not for its beginning.
  doubles_->control({{"op", "clear"}});
  EXPECT_EQ(sync(), "true");
  EXPECT_EQ(fetched("/indexes/"), 0u);
  const json resumed = doubles_->requests("/objects/");
  ASSERT_EQ(resumed.size(), 1u);
  // A missing header reads as "" and fails the comparison, with the whole request printed to show
  // what was sent instead.
  EXPECT_EQ(resumed[0]["headers"].value("range", "").rfind("bytes=", 0), 0u) << resumed[0].dump();
}

TEST_F(LibrarySync, TheFieldApplicationsSyncIsRefusedWithoutTouchingAnything) {
  sign_in(all_rights);
  // A marker label: if the refused command posted any progress, "avant" would be replaced.
  references::remote::set_progress("avant", 1, 2);
  EXPECT_EQ(call("ns1_catalogue_sync"), "Validation: Réservé à l’application mobile");
  EXPECT_EQ(label(), "avant");
  EXPECT_EQ(doubles_->requests().size(), 0u);
}

// Starts with the catalogue installed and the log cleared. The sync kept the NS1 source but not
// the PDF of f-idx, so official-f-idx is a known file without a local copy, the state these tests
// need.
class OnDemandPdf : public LibrarySync {
 protected:
  OnDemandPdf() {
    sign_in(all_rights);
    serve(library(3));
    // An expectation and not an assertion, since the fatal form returns from the function and
    // cannot be used in a constructor.
    EXPECT_EQ(sync(), "true");
    doubles_->control({{"op", "clear"}});
  }
};

TEST_F(OnDemandPdf, AnOfficialPdfIsFetchedOnceCheckedAndThenServedFromTheStore) {
  std::string bytes;
  EXPECT_EQ(call("read_reference_pdf", {{"id", "official-f-idx"}}, nullptr, &bytes), "");
  EXPECT_EQ(reference_protocol::hash(bytes), reference_protocol::hash(indexed_pdf_));
  EXPECT_EQ(label(), "PDF vérifié et disponible hors ligne");
  // Progress counts bytes here, so it ends at the size of the PDF, 2 << 20 = 2097152.
  EXPECT_EQ(references::remote::progress()->at("done"), indexed_pdf_.size());
  EXPECT_EQ(fetched("/objects/"), 1u);

  references::remote::set_progress("avant", 0, 0);
  for (const char* command : {"read_reference_pdf", "reference_cache_pdf"})
    EXPECT_EQ(call(command, {{"id", "official-f-idx"}}), "") << command;
  EXPECT_EQ(label(), "avant");  // a kept copy takes no slot and posts nothing
  EXPECT_EQ(fetched("/objects/"), 1u);

  // An altered copy is fetched again, not refused.
  storage_test::put_file(object(indexed_pdf_), storage_test::bytes_of("%PDF-1.4 altéré"));
  // The copy is checked against its digest on reading, so its mere presence is not enough. The
  // answer must hold the right PDF and the count rises from 1 to 2.
  EXPECT_EQ(call("read_reference_pdf", {{"id", "official-f-idx"}}, nullptr, &bytes), "");
  EXPECT_EQ(bytes, indexed_pdf_);
  EXPECT_EQ(fetched("/objects/"), 2u);
}

// The geo page's import of an official PDF takes the same road: fetched
// when no verified copy is kept, then stored as a new source row.
TEST_F(OnDemandPdf, AGeoReferenceFetchesTheOfficialPdfItLacks) {
  const std::string project = "3f6d2a1b-9c4e-4b7a-8e2f-1a2b3c4d5e6f";
  with_db([&](sqlite::Connection& db) {
    // The grant runs from ten seconds ago to an hour ahead, so it is already in force and does not
    // lapse during the test.
    const std::int64_t now = project_access::now();
    db.execute(
        "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
        "VALUES(?1,'Chantier','P-1','active','{}',(SELECT id FROM users LIMIT 1),'t','t')",
        project);
    db.execute("INSERT INTO project_access_grants VALUES(?1,1,3,?2,?3,'responsable')", project, now - 10, now + 3600);
  });
  const auto add = [&](const std::string& id, json* value = nullptr) {
    return call("geo_reference", {{"projectId", project}, {"id", id}}, value);
  };
  const std::string digest = reference_protocol::hash(indexed_pdf_);
  // Counts stored sources by digest, which shows whether an import added a row whatever id the row
  // received.
  const auto rows = [&] { return number("SELECT count(*) FROM geo_sources WHERE sha256='" + digest + "'"); };
  json added;
  ASSERT_EQ(add("official-f-idx", &added), "");
  EXPECT_EQ(fetched("/objects/"), 1u);
  // The id is generated, so it is taken from the answer itself. Comparing the whole object still
  // catches a wrong, missing or additional field.
  EXPECT_EQ(added, (json{{"id", added["id"]}, {"name", "Référentiel official-f-idx.pdf"}, {"hash", digest},
                         {"kind", "pdf"}, {"size", indexed_pdf_.size()}}));
  EXPECT_EQ(rows(), 1);

  // An altered kept copy is fetched again before anything is stored.
  storage_test::put_file(object(indexed_pdf_), storage_test::bytes_of("%PDF-1.4 altéré"));
  ASSERT_EQ(add("official-f-idx"), "");
  EXPECT_EQ(fetched("/objects/"), 2u);
  // Importing the same PDF twice gives two source rows with the same digest; they are not merged.
  EXPECT_EQ(rows(), 2);

  EXPECT_EQ(add("official-absent"),
            "Validation: Ce fichier n’appartient pas au catalogue officiel installé. Restaurez la copie locale ou "
            "mettez le catalogue à jour.");
  // The refusal is only reached if a download is needed, so the kept copy is removed before the
  // next import. The row count then stays at 2.
  doubles_->control({{"op", "rule"}, {"path", "/objects/"}, {"status", 403}, {"body", "{}"}});
  fs::remove(object(indexed_pdf_));
  EXPECT_EQ(add("official-f-idx").rfind("Forbidden: ", 0), 0u) << "the service's refusal as it is";
  EXPECT_EQ(rows(), 2);
}

TEST_F(OnDemandPdf, RefusalsOfTheCatalogueAndOfTheService) {
  EXPECT_EQ(call("reference_cache_pdf", {{"id", "official-absent"}}),
            "Validation: Ce fichier n’appartient pas au catalogue officiel installé. Restaurez la copie locale ou "
            "mettez le catalogue à jour.");
  doubles_->control({{"op", "rule"}, {"path", "/objects/"}, {"status", 403}, {"body", "{}"}});
  const std::string refused = call("reference_cache_pdf", {{"id", "official-f-idx"}});
  EXPECT_EQ(refused.rfind("Forbidden: ", 0), 0u) << refused;
  // The label holds the service's message without its code, hence the cut after "Forbidden: ".
  EXPECT_EQ(label(), refused.substr(std::string("Forbidden: ").size()));
  EXPECT_FALSE(fs::exists(object(indexed_pdf_)));
}

TEST_F(OnDemandPdf, ACancelledDownloadResumesWithARange) {
  pace_objects(40);
  std::string first;
  std::thread run([&] { first = call("open_reference", {{"id", "official-f-idx"}}); });
  // Waiting for the label and then for a non-zero count ensures that some bytes arrived before the
  // cancel; otherwise there would be nothing to resume.
  ASSERT_TRUE(wait_for_label("Téléchargement du PDF"));
  while (references::remote::progress_done() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(call("reference_remote_cancel"), "");
  run.join();
  EXPECT_EQ(first, cancelled);
  // The partial download does not appear under the object's final name, where it could be taken
  // for a complete copy.
  EXPECT_FALSE(fs::exists(object(indexed_pdf_)));

  EXPECT_EQ(call("reference_cache_pdf", {{"id", "official-f-idx"}}), "");
  const json requests = doubles_->requests("/objects/");
  // The log was not cleared in between: request 0 is the cancelled one and request 1 the resumed
  // one.
  ASSERT_EQ(requests.size(), 2u);
  const std::string range = requests[1]["headers"].value("range", "");
  ASSERT_EQ(range.rfind("bytes=", 0), 0u) << requests[1].dump();
  // substr(6) drops "bytes=" and stoull stops at the dash, so "bytes=65536-" reads as 65536. A
  // range starting at 0 would be a full download and fails here.
  EXPECT_GT(std::stoull(range.substr(6)), 0u);
  EXPECT_EQ(storage_test::bytes_of(indexed_pdf_), local_storage::read(object(indexed_pdf_), 1u << 30));
}

TEST_F(OnDemandPdf, ASignOutDuringTheDownloadRefusesItsResult) {
  pace_objects(40);
  std::string first;
  std::thread run([&] { first = call("reference_cache_pdf", {{"id", "official-f-idx"}}); });
  ASSERT_TRUE(wait_for_label("Téléchargement du PDF"));
  // Stands for the sign-out: the download goes on, but its result is refused because the epoch has
  // moved. The wait above ensures that the command started under the former value.
  account::EPOCH.fetch_add(1);
  run.join();
  EXPECT_EQ(first, "Validation: Profil changé pendant le téléchargement. Rouvrez le document dans votre espace.");
}

// Whatever stops the central token (here the provider failing a due
// renewal), the PDF is said to be unavailable offline and nothing is fetched.
TEST_F(OnDemandPdf, WithoutACentralTokenThePdfIsNotAvailableOffline) {
  {
    // The lock is confined to this block, so it is released before the command below needs the
    // vault. An expiry 30 seconds ahead makes the token due for renewal although it is still
    // valid.
    std::lock_guard lock(cloud_->vault().mutex);
    cloud_->vault().vault->access_expires = account::wall_now() + 30;
  }
  doubles_->control({{"op", "rule"},
                     {"path", "/realms/corvantile/protocol/openid-connect/token"},
                     {"status", 500},
                     {"body", "{}"},
                     {"times", 3}});
  const std::string offline = "Validation: Ce PDF n’est pas disponible hors ligne. Connectez-vous pour le télécharger ; "
                              "les autres copies sont conservées.";
  EXPECT_EQ(call("reference_cache_pdf", {{"id", "official-f-idx"}}), offline);
  EXPECT_EQ(label(), offline.substr(std::string("Validation: ").size()));
  // The token is obtained before the object is requested, so its failure leaves no request for the
  // PDF.
  EXPECT_EQ(fetched("/objects/"), 0u);
}

}  // namespace library_sync_test
