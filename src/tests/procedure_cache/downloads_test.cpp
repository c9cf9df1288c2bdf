// The procedure downloads against the documentary double, signed in to the
// central double: the synchronisation of the signed manifest (rollback,
// kept procedures, warning, a guard that moves), the on-demand fetch with
// its images and progress events, the opening and pinning, the image and
// source PDF commands; every refusal leaves the cache as it was.
#include "cloud/access.hpp"
#include "cloud/account.hpp"
#include "account/guard.hpp"
#include "cloud/native/login.hpp"
#include "commands/all.hpp"
#include "procedure_cache/demand/guard.hpp"
#include "references/remote/documentary_key.hpp"
#include "procedure_cache/store.hpp"
#include "shell/registry.hpp"
#include "tests/cloud/doubles_fixture.hpp"
#include "tests/procedure_cache/signed_packages.hpp"
#include "tests/references/pdf_fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <common/base64.hpp>
#include <common/json.hpp>
#include <reference_protocol/builtin_keys.hpp>

#include <gtest/gtest.h>

#include <reference_protocol/pdf.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace procedure_downloads_test {

using central_doubles_testing::DoublesWorkstation;
using namespace procedure_packages;
namespace demand = procedure_cache::demand;

// The organization selected after login; the documentary commands run on its behalf.
const std::string organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
constexpr const char* invalid = "Validation: Paquet de modes opératoires invalide. Cache précédent conservé.";
constexpr const char* offline = "Validation: Ce mode opératoire n’est pas disponible hors ligne";
// The answer once the attempts for a manifest or a package have been used up without a response.
// An image left without a response gives the offline sentence instead.
constexpr const char* unanswered =
    "Validation: La requête documentaire n’a pas pu aboutir. Réessayez ; si le problème persiste, reconnectez-vous. "
    "La bibliothèque installée reste disponible ; aucun référentiel n’a été supprimé.";
// Compared as a whole string with the received query, so the order of the parameters is part of
// the contract, for the manifest as for the documents.
constexpr const char* capabilities =
    "textStyles=1&manualBlocks=1&editorial=1&cellImages=1&largeImages=1&detachedImages=1";

// Commands run through a real registry against two local doubles, and tests judge them from three
// sides: the answer, the requests the double recorded and a dump of the cache tables. publish,
// serve_images and rule shape what the double will answer; call and open drive the program.
class ProcedureDownloads : public DoublesWorkstation {
 protected:
  // The order matters: the rights are set on the double before the login that reads them, the
  // organization is chosen once signed in, and the double's key is installed before any package
  // has to be verified.
  ProcedureDownloads() {
    doubles_->control({{"op", "set"},
                       {"principal",
                        {{"libraryRights", {{"procedures", true}, {"ns1", true}, {"references", true}, {"knowledge", true}}}}}});
    cloud::native::login(app());
    cloud::select_organization(app(), organization);
    references::remote::use_documentary_key(doubles_->procedure_key());
    registry_ = std::make_unique<shell::Registry>(app());
    commands::register_all(*registry_);
    // Captures the progress events and ignores the others. The handler takes the lock because
    // events may be emitted from a thread other than the one running the test.
    app().route(
        [this](std::string_view event, std::string_view payload) {
          std::lock_guard lock(events_mutex_);
          if (event == demand::progress_event) events_.push_back(json::parse(payload));
        },
        {});
    doubles_->control({{"op", "procedures"}, {"reset", true}});
    // Empties the request log, so the traffic of the login does not appear in what a test counts.
    doubles_->control({{"op", "clear"}});
  }
  // The handler captures this object while the app belongs to the base class and outlives the
  // members here, so the route is removed first. The key is process-wide and goes back to the
  // built-in one.
  ~ProcedureDownloads() override {
    app().route({}, {});
    references::remote::use_documentary_key(std::string(reference_protocol::default_documentary_service_key));
  }

  /// Serves `documents` as packages and a manifest naming them.
  void publish(const std::vector<json>& documents, std::string_view checked_at = "2025-03-01T08:15:00Z") {
    json packages = json::object();
    for (const json& text : documents) packages[text["revisionId"].get<std::string>()] = package_payload(text);
    // The packages go first because the double answers with the digest and size of each one as it
    // will serve it, and the manifest items below must state exactly those.
    const json served = doubles_->control({{"op", "procedures"}, {"documents", packages}});
    json items = json::array();
    for (const json& text : documents) {
      const json& sizes = served["documents"][text["revisionId"].get<std::string>()];
      items.push_back({{"id", text["revisionId"]}, {"state", "published"}, {"sha256", sizes["sha256"]},
                       {"size", sizes["size"]}, {"document", metadata_of(text)}});
    }
    manifest(manifest_payload(items, checked_at));
  }
  void manifest(const json& payload) { doubles_->control({{"op", "procedures"}, {"manifest", payload}}); }
  // Each image is filed under the hash of its real bytes, which is the digest that the figures of
  // a document name.
  void serve_images(const std::vector<std::string>& contents) {
    json images = json::object();
    for (const std::string& bytes : contents) images[reference_protocol::hash(bytes)] = common::base64_encode(bytes);
    doubles_->control({{"op", "procedures"}, {"images", images}});
  }
  // Makes the double misbehave for the next `times` requests under a path. The path may be a
  // beginning: "/procedures/" covers the manifest, documents, images and sources. The fields are
  // taken by value so that the caller's case table is not altered.
  void rule(const std::string& path, json fields, int times = 1) {
    fields["op"] = "rule";
    fields["path"] = path;
    fields["times"] = times;
    doubles_->control(fields);
  }

  /// "" for a success (its JSON in `value`, its bytes in `bytes`), else "code: message".
  std::string call(const std::string& name, const json& arguments = json::object(), json* value = nullptr,
                   std::string* bytes = nullptr) {
    auto outcome = shell::testing::call(*registry_, name, arguments.dump());
    if (!outcome) return "no answer";
    const shell::Answer& answer = outcome->answer;
    // Three forms of answer: binary for images and PDFs, a value for ordinary results, and
    // otherwise an error whose code and message are joined. Tests can thus compare a whole refusal
    // with one string.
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
  std::string open(const std::string& revision, json* entry = nullptr) {
    return call("procedure_open", {{"revisionId", revision}}, entry);
  }

  // Runs the work on the store's connection, the very one the commands use, and returns its
  // result. It goes around the commands, so tests can also plant states that no command would
  // write.
  template <class Work>
  auto with_db(Work&& work) {
    return app().states().find<shell::AppState>()->with_store(
        "", [&](shell::Store& store) { return work(store.connection); });
  }
  /// Every row of the procedure cache tables, blobs as hexadecimal.
  std::string cache_dump() {
    // Taken before and after a failing command; equal dumps mean that no table changed. The rows
    // are ordered so that the comparison does not depend on storage order.
    return with_db([](sqlite::Connection& db) {
      std::string dump;
      // In SQL a null operand makes a whole concatenation null, so last_opened goes through
      // ifnull; otherwise a row without an opening would lose its other columns in the dump.
      for (const char* sql :
           {"SELECT id||hex(envelope)||checked_at FROM procedure_catalog_cache",
            "SELECT id||procedure_id||hex(envelope)||document FROM procedure_document_cache ORDER BY id",
            "SELECT sha256||hex(bytes) FROM procedure_image_cache ORDER BY sha256",
            "SELECT revision_id||sha256 FROM procedure_image_refs ORDER BY 1",
            "SELECT sha256||hex(bytes) FROM procedure_source_cache ORDER BY sha256",
            "SELECT procedure_id||'/'||pinned||'/'||ifnull(last_opened,'') FROM procedure_preferences ORDER BY 1"}) {
        auto statement = db.prepare(sql);
        while (statement.step()) dump += statement.column_text(0) + "\n";
        // Closes each table's part, so the same text in another table still gives a different
        // dump.
        dump += "--\n";
      }
      return dump;
    });
  }
  std::int64_t count(const std::string& sql) {
    return with_db([&](sqlite::Connection& db) { return db.query_int(sql); });
  }
  // In the order of arrival, which lets tests check the sequence and not just the set of requests.
  std::vector<std::string> paths() {
    std::vector<std::string> seen;
    for (const json& request : doubles_->requests("/procedures/")) seen.push_back(request["path"]);
    return seen;
  }
  // Returns a copy made under the lock, so the caller can read it while the handler keeps
  // appending.
  std::vector<json> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  // Built in the constructor body, once login has been done on the base class's app.
  std::unique_ptr<shell::Registry> registry_;
  std::mutex events_mutex_;
  std::vector<json> events_;
};

// Fixes the exact shape of the request, since the service decides what to send from its query and
// headers. Installing the manifest does not fetch any document while no procedure is pinned or
// opened.
TEST_F(ProcedureDownloads, SynchronisationSendsTheCapabilityQueryWithTheCentralBearerAndInstallsTheManifest) {
  publish({document("proc-1", "rev-1"), document("proc-2", "rev-2")});
  json listed;
  ASSERT_EQ(call("procedure_sync", {}, &listed), "");
  ASSERT_EQ(listed["items"].size(), 2U);
  EXPECT_EQ(listed["items"][0]["available"], false);
  EXPECT_EQ(listed["items"][0]["pinned"], false);
  EXPECT_FALSE(listed.contains("warning"));
  EXPECT_EQ(paths(), std::vector<std::string>{"/procedures/manifest"}) << "nothing kept: no document travels";
  const json request = doubles_->requests("/procedures/manifest")[0];
  EXPECT_EQ(request["query"], capabilities);
  EXPECT_EQ(std::string(capabilities).size(), 83U);
  const json& headers = request["headers"];
  // Read after the synchronisation and still equal to what was sent, so the documentary request
  // carries the current central token and its device proof.
  const auto [token, proof] = cloud::access_token(app());
  EXPECT_EQ(headers["authorization"], "Bearer " + token);
  EXPECT_EQ(headers["accept-encoding"], "identity");
  EXPECT_EQ(headers["x-corvantile-reference-fields"], "previousReference");
  EXPECT_EQ(headers["user-agent"], "Corvantile-Studio-References/2");
  EXPECT_EQ(headers["x-corvantile-device-proof"], proof);
}

// Guards against going back to an older list: the new checkedAt must not precede the installed
// one, and equality is allowed.
TEST_F(ProcedureDownloads, AnOlderManifestIsRefusedAndTheSameInstantIsInstalled) {
  publish({document("proc-1", "rev-1")}, "2025-03-01T08:15:00Z");
  ASSERT_EQ(call("procedure_sync"), "");
  publish({document("proc-1", "rev-1"), document("proc-2", "rev-2")}, "2025-03-01T08:15:00Z");
  json listed;
  ASSERT_EQ(call("procedure_sync", {}, &listed), "");
  EXPECT_EQ(listed["items"].size(), 2U) << "an equal instant passes";
  const std::string before = cache_dump();
  // 09:14:59 at +01:00 is 08:14:59 UTC, one second before the installed 08:15:00. As text it would
  // look later, so the comparison has to be made on instants.
  publish({document("proc-3", "rev-3")}, "2025-03-01T09:14:59+01:00");
  EXPECT_EQ(call("procedure_sync"), invalid);
  EXPECT_EQ(cache_dump(), before);
  // Dated later than the installed list, so it is not a rollback: the unknown schema version is
  // what refuses it, with a message of its own.
  manifest(json{{"kind", "corvantile.procedure-manifest"}, {"schemaVersion", 4}, {"checkedAt", "2026-01-01T00:00:00Z"},
                {"items", json::array()}});
  EXPECT_EQ(call("procedure_sync"), "Validation: Mise à jour du serveur documentaire requise.");
  EXPECT_EQ(cache_dump(), before);
}

// A refusal must leave the installed catalogue untouched byte for byte. The requests column also
// fixes the retry policy: an HTTP 503 or a cut connection is tried three times, while 403, 426, an
// oversized body and a malformed one are final at once.
TEST_F(ProcedureDownloads, TheServiceRefusalsReachTheCallerAndLeaveTheCache) {
  publish({document("proc-1", "rev-1")});
  ASSERT_EQ(call("procedure_sync"), "");
  const std::string before = cache_dump();
  struct Case {
    const char* what;
    json rule;
    int times;
    std::string refusal;
    std::size_t requests;
  };
  // The oversized body is one byte past the limit of 11,185,834. For the cases tried three times
  // the rule also applies three times; a shorter rule would let a retry succeed.
  const std::vector<Case> cases = {
      {"403 on the procedures", {{"status", 403}}, 1,
       "Validation: Accès aux modes opératoires non autorisé : demandez-le à votre administrateur", 1},
      {"426", {{"status", 426}}, 1,
       "Validation: Une mise à jour de Corvantile Studio est nécessaire pour lire ces modes opératoires. Installez-la "
       "depuis le centre de mise à jour, puis relancez la synchronisation. Votre bibliothèque actuelle reste "
       "disponible.",
       1},
      {"503 three times", {{"status", 503}}, 3,
       "Validation: Le serveur documentaire a répondu HTTP 503. Aucune activation partielle.", 3},
      {"no answer three times", {{"cut", true}}, 3, unanswered, 3},
      {"a body past 11,185,834 bytes", {{"stream", 11'185'835}}, 1, "Validation: Réponse trop volumineuse.", 1},
      {"not an envelope", {{"status", 200}, {"body", "{}"}}, 1, invalid, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restarts the request count for this case.
    doubles_->control({{"op", "clear"}});
    rule("/procedures/manifest", c.rule, c.times);
    EXPECT_EQ(call("procedure_sync"), c.refusal);
    EXPECT_EQ(doubles_->requests("/procedures/manifest").size(), c.requests);
    EXPECT_EQ(cache_dump(), before);
  }
}

// Four figures share two distinct images, so three things are downloaded: the package and each
// image once, in order of first appearance. Progress counts the same units, hence a total of 3 and
// not 5.
TEST_F(ProcedureDownloads, OpeningFetchesOnceWithEachImageOnceAndReportsProgress) {
  const std::string shown = png("shown");
  const std::string other = png("other");
  const json text = document("proc-1", "rev-1",
                             json::array({figure("f1", shown), figure("f2", shown), figure("f3", other),
                                          figure("f4", shown)}));
  publish({text});
  serve_images({shown, other});
  ASSERT_EQ(call("procedure_sync"), "");
  doubles_->control({{"op", "clear"}});
  json entry;
  ASSERT_EQ(open("rev-1", &entry), "");
  EXPECT_EQ(entry["available"], true);
  EXPECT_EQ(entry["pinned"], false);
  EXPECT_EQ(entry["document"]["sections"][0]["blocks"].size(), 4U);
  EXPECT_FALSE(entry["document"]["sections"][0]["blocks"][0]["image"].contains("data")) << "no bytes in the answer";
  const std::string shown_hash = reference_protocol::hash(shown);
  const std::string other_hash = reference_protocol::hash(other);
  EXPECT_EQ(paths(), (std::vector<std::string>{"/procedures/document/rev-1", "/procedures/images/" + shown_hash,
                                               "/procedures/images/" + other_hash}));
  EXPECT_EQ(doubles_->requests("/procedures/document/")[0]["query"], capabilities);
  const std::vector<json> expected = {{{"revisionId", "rev-1"}, {"done", 1}, {"total", 3}},
                                      {{"revisionId", "rev-1"}, {"done", 2}, {"total", 3}},
                                      {{"revisionId", "rev-1"}, {"done", 3}, {"total", 3}}};
  EXPECT_EQ(events(), expected);
  // An opening is recorded in the preferences; that date is what later keeps the procedure in the
  // cache and refreshed.
  EXPECT_EQ(count("SELECT count(*) FROM procedure_preferences WHERE procedure_id='proc-1' AND last_opened>0"), 1);

  std::string bytes;
  ASSERT_EQ(call("procedure_image", {{"revisionId", "rev-1"}, {"sha256", other_hash}}, nullptr, &bytes), "");
  EXPECT_EQ(bytes, other);

  // Cached now: a second opening sends nothing and reports nothing.
  doubles_->control({{"op", "clear"}});
  // Clearing the double does not clear the events gathered here, so a total that stays at three
  // means that this opening emitted none.
  ASSERT_EQ(open("rev-1", &entry), "");
  EXPECT_TRUE(paths().empty());
  EXPECT_EQ(events().size(), 3U);
}

// Fixes what reaches the disk: the package byte for byte, the document as one exact text, and the
// images as raw bytes.
TEST_F(ProcedureDownloads, AFetchStoresThePackageTheDocumentTextAndTheImagesAsReceived) {
  const std::string shown = png("shown");
  const std::string other = png("other");
  publish({document("proc-1", "rev-1",
                    json::array({figure("f1", shown), figure("f2", other), figure("f3", shown),
                                 block("b1", "Serrer \"à la main\"\n")}))});
  serve_images({shown, other});
  ASSERT_EQ(call("procedure_sync"), "");
  ASSERT_EQ(open("rev-1"), "");
  const std::string shown_hash = reference_protocol::hash(shown);
  const std::string other_hash = reference_protocol::hash(other);
  // One figure as the cache writes it: image first, sizes as 10.0, and no image data. The bytes
  // live in their own table and the text refers to them by digest.
  const auto figure_text = [](const char* id, const std::string& digest) {
    return R"({"image":{"widthPt":10.0,"heightPt":10.0,"sha256":")" + digest +
           R"(","mime":"image/png","name":"f.png","provenance":"p"},"id":")" + id +
           R"(","kind":"image","text":"Figure","review":"verifie","source":null,"issue":null,"rows":[],)"
           R"("measurement":null})";
  };
  // Compared character for character, so the order of members, the form of numbers and the
  // escaping of quotes and line breaks are all fixed. Serialising the same JSON differently would
  // fail here.
  const std::string document_text =
      R"({"schemaVersion":1,"procedureId":"proc-1","revisionId":"rev-1","reference":"MO 0001",)"
      R"("title":"Contrôle du relais","version":"A","owner":"Maintenance","rightsVerified":true,)"
      R"("distribution":"global","family":"Essais","effectiveAt":"2024-01-01T00:00:00Z","source":null,)"
      R"("sections":[{"id":"s1","title":"Préparation","blocks":[)" +
      figure_text("f1", shown_hash) + "," + figure_text("f2", other_hash) + "," + figure_text("f3", shown_hash) +
      R"(,{"id":"b1","kind":"check","text":"Serrer \"à la main\"\n","review":"verifie","source":null,)"
      R"("issue":null,"rows":[],"measurement":null}]}]})";
  with_db([&](sqlite::Connection& db) {
    const json item = procedure_cache::item(db, "rev-1");
    auto row = db.prepare("SELECT id,procedure_id,envelope,document FROM procedure_document_cache");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.column_text(0), "rev-1");
    EXPECT_EQ(row.column_text(1), "proc-1");
    const sqlite::Blob envelope = row.column_blob(2);
    const std::string served(envelope.begin(), envelope.end());
    // Hashing the stored bytes gives the digest stated by the manifest item, which a package that
    // had been parsed and written again would not be sure to do.
    EXPECT_EQ(reference_protocol::hash(served), item["sha256"]) << "the package as it was served";
    EXPECT_EQ(served.size(), item["size"]);
    EXPECT_EQ(row.column_text(3), document_text) << "the document's text as the cache keeps it";
    EXPECT_FALSE(row.step());
    std::map<std::string, std::string> images;
    auto image = db.prepare("SELECT sha256,bytes FROM procedure_image_cache");
    while (image.step()) {
      const sqlite::Blob bytes = image.column_blob(1);
      images.emplace(image.column_text(0), std::string(bytes.begin(), bytes.end()));
    }
    // Two rows for three figures, since images are keyed by digest.
    EXPECT_EQ(images, (std::map<std::string, std::string>{{shown_hash, shown}, {other_hash, other}}));
  });
  // The references follow the same rule: one per revision and distinct image, although "shown"
  // appears twice in the document.
  EXPECT_EQ(count("SELECT count(*) FROM procedure_image_refs WHERE revision_id='rev-1'"), 2);
}

// Images are shared between revisions by digest, but access to them is not: each revision must
// reference an image to be given it.
TEST_F(ProcedureDownloads, ImagesCachedForAnotherRevisionAreNotDownloadedAgain) {
  const std::string shared = png("shared");
  publish({document("proc-1", "rev-1", json::array({figure("f1", shared)})),
           document("proc-2", "rev-2", json::array({figure("f1", shared)}))});
  serve_images({shared});
  ASSERT_EQ(call("procedure_sync"), "");
  ASSERT_EQ(open("rev-1"), "");
  doubles_->control({{"op", "clear"}});
  ASSERT_EQ(open("rev-2"), "");
  // The image is already cached through rev-1, so only the package of rev-2 travels.
  EXPECT_EQ(paths(), std::vector<std::string>{"/procedures/document/rev-2"});
  // The image is served for each revision that references it, and only for those.
  publish({document("proc-1", "rev-1", json::array({figure("f1", shared)})),
           document("proc-2", "rev-2", json::array({figure("f1", shared)})), document("proc-3", "rev-3")},
          "2025-03-02T00:00:00Z");
  ASSERT_EQ(call("procedure_sync"), "");
  ASSERT_EQ(open("rev-3"), "");
  const std::string digest = reference_protocol::hash(shared);
  // The bytes are in the cache, yet rev-3 has no reference to them, so the request fails instead
  // of serving another revision's image.
  EXPECT_EQ(call("procedure_image", {{"revisionId", "rev-3"}, {"sha256", digest}}),
            "Storage: Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(call("procedure_image", {{"revisionId", "rev-2"}, {"sha256", digest}}), "");
}

// A fetch is all or nothing: when the package or one of its images fails, neither the new revision
// nor a part of it is stored, and the earlier revision stays.
TEST_F(ProcedureDownloads, AFaultyImageOrPackageStoresNothing) {
  const std::string shown = png("shown");
  const json first = document("proc-1", "rev-1");
  publish({first});
  ASSERT_EQ(call("procedure_sync"), "");
  ASSERT_EQ(open("rev-1"), "");
  // A new revision of the procedure, whose image fails in one way or another.
  const json second = document("proc-1", "rev-1b", json::array({figure("f1", shown)}));
  publish({second}, "2025-03-02T00:00:00Z");
  struct Case {
    const char* what;
    std::string path;
    json rule;
    int times;
    std::string refusal;
  };
  const std::string image_path = "/procedures/images/" + reference_protocol::hash(shown);
  // The limits are tested one byte beyond: 1,500,001 for an image and 44,827,649 for a package. An
  // image is requested once and a missing answer gives the offline sentence; a package is tried
  // three times and gives the general one.
  const std::vector<Case> cases = {
      {"an image of 1,500,001 bytes", image_path, {{"stream", 1'500'001}}, 1, "Validation: Réponse trop volumineuse."},
      {"an image that breaks off", image_path, {{"broken", 1000}}, 1, offline},
      {"no answer for the image", image_path, {{"cut", true}}, 1, offline},
      {"bytes of another digest", image_path, {{"status", 200}, {"body", "autre image"}}, 1, invalid},
      {"image refused", image_path, {{"status", 404}},
       1, "Validation: Le serveur documentaire a répondu HTTP 404. Aucune activation partielle."},
      {"package past its cap", "/procedures/document/", {{"stream", 44'827'649}}, 1,
       "Validation: Réponse trop volumineuse."},
      {"no answer for the package, three times", "/procedures/document/", {{"cut", true}}, 3, unanswered},
  };
  // The catalogue now names rev-1b: the synchronisation installs it (and keeps
  // rev-1 cached until rev-1b is stored, since proc-1 is still named).
  ASSERT_EQ(call("procedure_sync"), "");
  // Taken after the synchronisation, so the catalogue naming rev-1b is part of the state that each
  // failure must preserve.
  const std::string before = cache_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles_->control({{"op", "clear"}});
    rule(c.path, c.rule, c.times);
    EXPECT_EQ(open("rev-1b"), c.refusal);
    EXPECT_EQ(cache_dump(), before);
    // Counts requests under the failing path alone, so in the image cases the package request that
    // came before is not included.
    EXPECT_EQ(doubles_->requests(c.path).size(), static_cast<std::size_t>(c.times));
  }
  serve_images({shown});
  doubles_->control({{"op", "clear"}});
  // The same revision opens once its image is served, so the earlier failures left nothing behind
  // that blocks a new attempt.
  ASSERT_EQ(open("rev-1b"), "");
  EXPECT_EQ(count("SELECT count(*) FROM procedure_document_cache"), 1) << "rev-1b replaced rev-1";
}

// A procedure counts as kept when it is pinned or was opened recently. Here proc-1 is pinned,
// proc-2 opened and proc-3 neither, so a synchronisation refreshes the first two and leaves the
// third for demand.
TEST_F(ProcedureDownloads, AKeptProcedureIsRefreshedAndAFailureBecomesTheWarning) {
  publish({document("proc-1", "rev-1"), document("proc-2", "rev-2"), document("proc-3", "rev-3")});
  ASSERT_EQ(call("procedure_sync"), "");
  json entry;
  // Pinning a revision that is not cached also fetches it, as the listing below shows by marking
  // it available.
  ASSERT_EQ(call("procedure_pin", {{"revisionId", "rev-1"}, {"pinned", true}}, &entry), "");
  EXPECT_EQ(entry["pinned"], true);
  ASSERT_EQ(open("rev-2"), "");
  json listed;
  ASSERT_EQ(call("procedure_catalog", {}, &listed), "");
  EXPECT_EQ(listed["items"][0]["pinned"], true);
  EXPECT_EQ(listed["items"][0]["available"], true);

  // Unchanged revisions cost no request.
  doubles_->control({{"op", "clear"}});
  ASSERT_EQ(call("procedure_sync", {}, &listed), "");
  EXPECT_EQ(paths(), std::vector<std::string>{"/procedures/manifest"});

  // New revisions of all three: the kept ones travel, one of them fails.
  publish({document("proc-1", "rev-1b"), document("proc-2", "rev-2b"), document("proc-3", "rev-3b")},
          "2025-03-02T00:00:00Z");
  doubles_->control({{"op", "clear"}});
  // Three failures use up the attempts for this document; with fewer, a retry would succeed and no
  // warning would appear.
  rule("/procedures/document/rev-2b", {{"status", 500}}, 3);
  // A failed refresh does not fail the synchronisation: the call succeeds, and the warning gives
  // the number of procedures concerned, here 1.
  ASSERT_EQ(call("procedure_sync", {}, &listed), "");
  EXPECT_EQ(listed["warning"],
            "1 mode(s) opératoire(s) n’ont pas pu être mis à jour. Réessayez avec une connexion disponible.");
  EXPECT_EQ(listed["items"][0]["available"], true) << "the pinned procedure was refreshed";
  EXPECT_EQ(listed["items"][1]["available"], false);
  EXPECT_EQ(listed["items"][2]["available"], false) << "not kept: not fetched";
  EXPECT_EQ(doubles_->requests("/procedures/document/rev-3b").size(), 0U);
}

// The catalogue is installed first and the kept procedures are refreshed afterwards. If the
// session moves in between, the package in flight is thrown away and the call refused, but the
// catalogue already written remains.
TEST_F(ProcedureDownloads, AMovedSessionDuringTheRefreshDiscardsItButKeepsTheNewCatalogue) {
  publish({document("proc-1", "rev-1")});
  ASSERT_EQ(call("procedure_sync"), "");
  ASSERT_EQ(call("procedure_pin", {{"revisionId", "rev-1"}, {"pinned", true}}), "");
  publish({document("proc-1", "rev-1b")}, "2025-03-02T00:00:00Z");
  doubles_->control({{"op", "clear"}});
  // Holds the answer back for 1.5 seconds, which leaves time to change the epoch while the
  // download is still pending.
  rule("/procedures/document/rev-1b", {{"delay_ms", 1500}});
  // Waits until the double has seen the document request, for at most 200 * 10 ms = 2 seconds, and
  // then moves the epoch. Doing it earlier could refuse the manifest step instead of the refresh.
  std::thread lock([&] {
    for (int i = 0; i < 200 && doubles_->requests("/procedures/document/").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    account::EPOCH.fetch_add(1);
  });
  EXPECT_EQ(call("procedure_sync"), invalid);
  // The thread uses the double and must be finished before the fixture is torn down.
  lock.join();
  json listed;
  ASSERT_EQ(call("procedure_catalog", {}, &listed), "");
  EXPECT_EQ(listed["items"][0]["id"], "rev-1b") << "the new catalogue stays";
  EXPECT_EQ(listed["items"][0]["available"], false) << "the package received is not stored";
}

// Three outcomes without a network: a cached revision opens, a listed but uncached one gets the
// offline sentence, and an unlisted one is refused as invalid, since a connection would not help
// it.
TEST_F(ProcedureDownloads, OfflineOpeningsAnswerTheCacheOrThePlainOfflineRefusal) {
  publish({document("proc-1", "rev-1"), document("proc-2", "rev-2")});
  ASSERT_EQ(call("procedure_sync"), "");
  ASSERT_EQ(open("rev-1"), "");
  rule("/procedures/", {{"cut", true}}, 100);
  // The central session is cut as well, so the failure may come from either service and must still
  // read as offline. A hundred times is ample for the retries.
  rule("/v1/session", {{"cut", true}}, 100);
  json entry;
  EXPECT_EQ(open("rev-1", &entry), "") << "a cached revision opens offline";
  EXPECT_EQ(entry["available"], true);
  EXPECT_EQ(open("rev-2"), offline);
  EXPECT_EQ(open("rev-9"), "Validation: Paquet de mode opératoire invalide. Copie locale conservée.")
      << "a revision the catalogue does not list";
}

// A migrated item has no digest or size to check a package against, so opening it first brings in
// a current manifest and then fetches the document.
TEST_F(ProcedureDownloads, ALegacyItemSynchronisesBeforeItsFetch) {
  const json text = document("proc-1", "rev-1");
  publish({text});
  with_db([&](sqlite::Connection& db) {
    json item = {{"id", "rev-1"}, {"state", "published"}, {"legacy", true}, {"document", metadata_of(text)}};
    // Dated before the published manifest, so the synchronisation set off by the opening is not
    // refused as a rollback.
    procedure_cache::put_catalog(db, {{"checkedAt", "2025-01-01T00:00:00Z"}, {"items", json::array({item})}});
  });
  ASSERT_EQ(open("rev-1"), "");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/procedures/manifest", "/procedures/document/rev-1"}));
  doubles_->control({{"op", "clear"}});
  with_db([&](sqlite::Connection& db) {
    // The first opening cached the document; it is removed so that the next one has to go through
    // the synchronisation again.
    db.execute("DELETE FROM procedure_document_cache");
    json item = {{"id", "rev-1"}, {"state", "published"}, {"legacy", true}, {"document", metadata_of(text)}};
    procedure_cache::put_catalog(db, {{"checkedAt", "2025-01-01T00:00:00Z"}, {"items", json::array({item})}});
  });
  rule("/procedures/manifest", {{"status", 200}, {"broken", 1000}});
  EXPECT_EQ(open("rev-1"), offline) << "the synchronisation's answer broke off";
}

// Both revisions name the same PDF but state different page counts, so a matching digest is not
// enough: the page count is checked on download and again on the cached copy.
TEST_F(ProcedureDownloads, TheSourcePdfIsCheckedCachedOnceAndNeverServedOncePurged) {
  const std::string pdf = references_testing::pdf(2, 10);
  const std::string digest = reference_protocol::hash(pdf);
  json text = document("proc-1", "rev-1");
  text["source"] = {{"sha256", digest}, {"pages", 2}, {"name", "mo.pdf"}};
  json wrong_pages = document("proc-2", "rev-2");
  // The PDF has two pages and this document claims three; everything else about the source is
  // correct.
  wrong_pages["source"] = {{"sha256", digest}, {"pages", 3}, {"name", "mo.pdf"}};
  publish({text, wrong_pages, document("proc-3", "rev-3")});
  doubles_->control({{"op", "procedures"}, {"sources", {{digest, common::base64_encode(pdf)}}}});
  ASSERT_EQ(call("procedure_sync"), "");
  // The document tells which source to ask for, so without it in the cache the command is refused
  // before any request.
  EXPECT_EQ(call("procedure_source", {{"revisionId", "rev-1"}}), offline) << "document not cached";
  EXPECT_TRUE(doubles_->requests("/procedures/source/").empty());
  ASSERT_EQ(open("rev-1"), "");
  ASSERT_EQ(open("rev-2"), "");
  ASSERT_EQ(open("rev-3"), "");
  EXPECT_EQ(call("procedure_source", {{"revisionId", "rev-3"}}), invalid) << "no source";
  EXPECT_EQ(call("procedure_source", {{"revisionId", "rev-2"}}), invalid) << "the page count differs";
  // The PDF was downloaded for rev-2 but failed the page check, and a refused download is not
  // kept.
  EXPECT_EQ(count("SELECT count(*) FROM procedure_source_cache"), 0);

  std::string bytes;
  ASSERT_EQ(call("procedure_source", {{"revisionId", "rev-1"}}, nullptr, &bytes), "");
  EXPECT_EQ(bytes, pdf);
  EXPECT_EQ(count("SELECT count(*) FROM procedure_source_cache"), 1);
  doubles_->control({{"op", "clear"}});
  // From here on the service is unreachable, so any success has to come from the cache.
  rule("/procedures/", {{"cut", true}}, 100);
  ASSERT_EQ(call("procedure_source", {{"revisionId", "rev-1"}}, nullptr, &bytes), "") << "offline from the cache";
  EXPECT_EQ(bytes, pdf);
  EXPECT_EQ(call("procedure_source", {{"revisionId", "rev-2"}}), invalid)
      << "the cached copy does not match this document's page count, and is not fetched again";
  EXPECT_TRUE(doubles_->requests("/procedures/source/").empty());
  EXPECT_EQ(count("SELECT count(*) FROM procedure_source_cache"), 1) << "the cached row stays";

  // Listed as purged (the catalogue as stored says so): refused though cached.
  with_db([&](sqlite::Connection& db) {
    // Edits the stored catalogue directly, with no synchronisation in between, so it is the purge
    // list read at the time of the request that refuses the source.
    json listed = procedure_cache::metadata(db);
    listed["purgedSources"] = json::array({{{"sha256", digest}, {"deletedAt", "2025-03-01T00:00:00Z"}}});
    procedure_cache::put_catalog(db, listed);
  });
  EXPECT_EQ(call("procedure_source", {{"revisionId", "rev-1"}}), invalid);
}

// The document itself needs the procedures right and its source PDF the references right as well,
// so a user may read the one and be refused the other.
TEST_F(ProcedureDownloads, TheSourceDownloadIsBoundedAndNeedsTheReferencesRight) {
  const std::string pdf = references_testing::pdf(1, 10);
  const std::string digest = reference_protocol::hash(pdf);
  json text = document("proc-1", "rev-1");
  text["source"] = {{"sha256", digest}, {"pages", 1}, {"name", "mo.pdf"}};
  publish({text});
  ASSERT_EQ(call("procedure_sync"), "");
  ASSERT_EQ(open("rev-1"), "");
  // 64 * 1,024 * 1,024 is 67,108,864 bytes; one more is too many.
  rule("/procedures/source/", {{"stream", 67'108'865}});
  EXPECT_EQ(call("procedure_source", {{"revisionId", "rev-1"}}), "Validation: Réponse trop volumineuse.");
  // A 403 on a source is worded as a missing references right, whereas a 403 on the manifest
  // speaks of the procedures right.
  rule("/procedures/source/", {{"status", 403}});
  EXPECT_EQ(call("procedure_source", {{"revisionId", "rev-1"}}),
            "Forbidden: Accès aux référentiels non autorisé : demandez-le à votre administrateur");
  EXPECT_EQ(count("SELECT count(*) FROM procedure_source_cache"), 0);

  // Withdraws the references right in the local session, leaving procedures in place. The refusal
  // keeps the same wording whether the service or the session decides.
  app().states().find<shell::AppState>()->with_store("", [](shell::Store& store) {
    store.session->user.library_rights = identity_protocol::DocumentaryRights{
        .procedures = true, .ns1 = true, .references = false, .knowledge = true};
  });
  EXPECT_EQ(call("procedure_source", {{"revisionId", "rev-1"}}),
            "Forbidden: Accès aux référentiels non autorisé : demandez-le à votre administrateur");
}

// The program's side of outside/check_downloads.py, skipped unless the script
// names a folder in CORVANTILE_PROCEDURE_OUTSIDE_DIR holding source.pdf: a
// revision whose document names that PDF, opened twice and its source read;
// written back: envelope.bin (the stored package), item.json (its catalogue
// item), cached.pdf (the source cache's row), requests.json (the double's log).
TEST_F(ProcedureDownloads, OutsideCheckStoresWhatItReceived) {
  const char* named = std::getenv("CORVANTILE_PROCEDURE_OUTSIDE_DIR");
  if (named == nullptr) GTEST_SKIP() << "run by check_downloads.py";
  const std::filesystem::path folder(named);
  std::ifstream in(folder / "source.pdf", std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The page count has to be read from the given file, because the program refuses a source whose
  // document states another number.
  const auto pages = reference_protocol::pdf::validate_pdf(pdf);
  ASSERT_TRUE(pages.has_value());
  const std::string digest = reference_protocol::hash(pdf);
  json text = document("proc-1", "rev-1", json::array({figure("f1", png("figure"))}));
  text["source"] = {{"sha256", digest}, {"pages", *pages}, {"name", "source.pdf"}};
  publish({text});
  serve_images({png("figure")});
  doubles_->control({{"op", "procedures"}, {"sources", {{digest, common::base64_encode(pdf)}}}});
  ASSERT_EQ(call("procedure_sync"), "");
  ASSERT_EQ(open("rev-1"), "");
  // Repeated on purpose, like the source below: the log written at the end then lets the script
  // check that the second calls sent nothing.
  ASSERT_EQ(open("rev-1"), "");
  ASSERT_EQ(call("procedure_source", {{"revisionId", "rev-1"}}), "");
  ASSERT_EQ(call("procedure_source", {{"revisionId", "rev-1"}}), "");
  with_db([&](sqlite::Connection& db) {
    // Writes in binary mode so that the bytes on disk are those of the column and can be compared
    // or hashed as they are.
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
      std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
    };
    auto envelope = db.prepare("SELECT envelope FROM procedure_document_cache WHERE id='rev-1'");
    ASSERT_TRUE(envelope.step());
    write("envelope.bin", envelope.column_blob(0));
    auto cached = db.prepare("SELECT bytes FROM procedure_source_cache");
    ASSERT_TRUE(cached.step());
    write("cached.pdf", cached.column_blob(0));
    std::ofstream(folder / "item.json") << procedure_cache::item(db, "rev-1").dump();
  });
  // The double writes its own log, last of all, so that it holds the requests of the whole run.
  doubles_->control({{"op", "log"}, {"file", (folder / "requests.json").string()}});
}

// The decision rests on both the kind of the error and its words. Session and Validation errors
// that speak of a connection, the network or being offline are replaced; a Forbidden or Storage
// error keeps its own message even when it says "réseau".
TEST(ProcedureOfflineWords, OnlySessionAndValidationErrorsNamingAnOfflineConditionBecomeTheOfflineRefusal) {
  using domain::AppError;
  const std::string plain = "Ce mode opératoire n’est pas disponible hors ligne";
  struct Case {
    AppError error;
    std::string answered;
  };
  // "RÉSEAU" in capitals is recognised, so the comparison folds the accented letter too. The
  // message about the missing answer in time names no such condition and stays as it is, and the
  // offline sentence maps to itself, so applying the rule twice changes nothing.
  const std::vector<Case> cases = {
      {AppError::session("Serveur indisponible : copies locales accessibles selon votre autorisation hors ligne"), plain},
      {AppError::validation("Connexion au serveur documentaire impossible. Vérifiez votre réseau, VPN ou proxy, puis "
                            "réessayez."),
       plain},
      {AppError::validation("Connexion interrompue."), plain},
      {AppError::validation("RÉSEAU coupé"), plain},
      {AppError::validation(plain), plain},
      {AppError::validation("Le serveur documentaire n’a pas répondu dans le délai prévu. Réessayez dans quelques "
                            "instants."),
       "Le serveur documentaire n’a pas répondu dans le délai prévu. Réessayez dans quelques instants."},
      {AppError::forbidden("Accès refusé sur ce réseau"), "Accès refusé sur ce réseau"},
      {AppError::storage("réseau"), "réseau"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message());
    const AppError answered = demand::unavailable(c.error);
    EXPECT_EQ(answered.message(), c.answered);
    // A replaced error becomes a Validation error even when it began as a Session one; the others
    // keep their kind.
    EXPECT_EQ(answered.kind(), c.answered == plain ? domain::ErrorKind::Validation : c.error.kind());
  }
}

}  // namespace procedure_downloads_test
