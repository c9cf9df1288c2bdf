// A management document version read by OCR against the documentary
// service double: the checks before the request, the body the service
// receives, what the answer writes back into the version, and each fault of
// the service, which leaves the document as it was.
#include "tests/cahier_vt/documentary_desk.hpp"
#include "tests/management/folder.hpp"

#include "common/hash.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace management_ocr_test {

using documentary_testing::organization;
using documentary_testing::project;
using management_testing::jpeg_bytes;
using management_testing::pdf_bytes;
using nlohmann::json;

// Fixture that runs management_import and management_ocr through the desk and lets the service
// double answer. The usual path of a test is an import, a call to answer_with or a rule on the
// double, a reading through ocr, then checks on the double's requests and on the stored rows. The
// folder carries a fresh Uuid, so two tests running at once do not share files.
class ManagementOcr : public documentary_testing::DocumentaryDesk {
 protected:
  ManagementOcr()
      : folder_(std::filesystem::temp_directory_path() / ("management-ocr-" + common::Uuid::v4().to_string())) {
    std::filesystem::create_directories(folder_);
    // The row is written with SQL before any import, because a test names "poste-1" as the group
    // of its document.
    state().with_store("", [](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) "
          "VALUES('poste-1',?1,'{\"name\":\"Poste 1\"}','t','t')",
          project);
    });
  }
  ~ManagementOcr() override { std::filesystem::remove_all(folder_); }

  // `more` is taken by value and its three fixed keys are overwritten, so a caller cannot change
  // the project, section or path through it. A refusal comes back as plain text, not JSON, so
  // json::parse throws and the test stops at the import instead of failing later.
  json imported(const std::string& section, const std::string& name, const std::vector<std::uint8_t>& bytes,
                json more = json::object()) {
    const std::filesystem::path path = folder_ / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are on disk before the import opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    more["projectId"] = project;
    more["sectionCode"] = section;
    more["path"] = path.string();
    const std::string answer = answer_text("management_import", more);
    return json::parse(answer);
  }
  // The answer stays raw text, since a refusal such as "Validation: ..." is compared as it stands,
  // and a caller that expects a document parses it. The version read is the last one of the view.
  std::string ocr(const json& view) {
    return answer_text("management_ocr",
                       {{"id", view["id"]}, {"versionId", view["document"]["versions"].back()["id"]}});
  }
  json requests() { return doubles_->requests("/v1/management/ocr"); }
  void answer_with(const json& pages, const json& annotation) {
    doubles_->control({{"op", "set"}, {"management_pages", pages}, {"management_annotation", annotation}});
  }
  // Read from the table and not from an answer, so a test can tell whether a failed reading wrote
  // to the document.
  std::int64_t revision(const json& view) {
    return state().with_store("", [&](shell::Store& store) {
      return store.connection.query_int("SELECT revision FROM project_documents WHERE id=?1",
                                        view["id"].get<std::string>());
    });
  }

  std::filesystem::path folder_;
};

TEST_F(ManagementOcr, TheServiceReadsTheVersionAndItsTextAndMarksAreKept) {
  const std::vector<std::uint8_t> bytes = pdf_bytes(std::string(300'000, 'p'));
  // Section 200.PT is read as kind "entree", where an indice of "?" counts as not known yet. That
  // is why the "C" of the annotation can replace it below.
  const json view = imported("200.PT", "plan.pdf", bytes, {{"group", "poste-1"}, {"indice", "?"}});
  ASSERT_TRUE(view.contains("id")) << view;
  // The second page is a number, not a string. It must still take its place as an empty page, or
  // the text after it would move from page 3 to page 2. The blanks around the date are deliberate
  // input for the trimming checked below.
  answer_with({"# Sommaire", 3, "Armoire de signalisation"}, {{"date", " 2024-03-12 "}, {"indice", "C"}});
  const json read = json::parse(ocr(view));
  ASSERT_TRUE(read.contains("document")) << read;

  const json seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  const json& check = seen[0]["ocr"];
  // The whole key list is compared, so a field added to the request body fails here just as a
  // missing one does.
  EXPECT_EQ(check["keys"], json({"data", "kind", "mime", "name", "organizationId", "projectId"})) << check;
  EXPECT_EQ(check["kind"], "entree");
  EXPECT_EQ(check["mime"], "application/pdf");
  EXPECT_EQ(check["name"], "plan.pdf");
  EXPECT_EQ(check["organizationId"], organization);
  EXPECT_EQ(check["projectId"], project);
  // Length and hash describe the file itself and match the imported bytes, which shows that the
  // encoding used for transport lost nothing.
  EXPECT_EQ(check["length"], bytes.size());
  EXPECT_EQ(check["sha256"], view["document"]["versions"][0]["hash"]);
  EXPECT_TRUE(seen[0]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
  EXPECT_FALSE(seen[0]["headers"]["x-corvantile-device-proof"].get<std::string>().empty());

  // The import left revision 1, and the reading adds one for text, marks and annotation together.
  EXPECT_EQ(read["revision"], 2);
  const json& version = read["document"]["versions"][0];
  EXPECT_EQ(version["date"], "2024-03-12");
  EXPECT_EQ(version["indice"], "C");
  // The annotation is kept as received, blanks included, while the version's own date field holds
  // the trimmed value.
  EXPECT_EQ(version["extract"], json({{"date", " 2024-03-12 "}, {"indice", "C"}}));
  // A page is its marker, a line break and its text, and pages are joined by an empty line. The
  // empty page 2 therefore leaves three line breaks before the marker of page 3.
  const std::string extract =
      "<!-- page 1 -->\n# Sommaire\n\n<!-- page 2 -->\n\n\n<!-- page 3 -->\nArmoire de signalisation";
  EXPECT_EQ(version["textHash"], common::sha256_hex(extract));
  // The text is a source row of its own, of kind "md", named after the document's file with ".md"
  // added. The version points to it through textSourceId.
  state().with_store("", [&](shell::Store& store) {
    EXPECT_EQ(store.connection.query_optional_text("SELECT name FROM geo_sources WHERE kind='md' AND id=?1",
                                                   version["textSourceId"].get<std::string>()),
              "plan.pdf.md");
  });
  // The text is searchable at once, on its page.
  const json found = json::parse(answer_text("management_search", {{"projectId", project}, {"query", "armoire"}}));
  ASSERT_EQ(found["items"].size(), 1u);
  // The page comes from the marker in the extract, so this also proves that the empty page 2 was
  // counted.
  EXPECT_EQ(found["items"][0]["page"], 3);

  // A second reading without pages keeps the text and still takes the annotation.
  answer_with(json::array(), {{"date", "12/03/2024"}, {"indice", "D"}, {"reference", "R-1"}});
  const json again = json::parse(ocr(read));
  const json& kept = again["document"]["versions"][0];
  EXPECT_EQ(kept["textHash"], version["textHash"]);
  // The day-first date is not accepted, so the earlier one stays. The indice is now "C", no longer
  // "?", so "D" does not replace it. The raw annotation is replaced all the same, which is how
  // "reference" arrives.
  EXPECT_EQ(kept["date"], "2024-03-12");
  EXPECT_EQ(kept["indice"], "C");
  EXPECT_EQ(kept["extract"]["reference"], "R-1");
}

// The kind sent to the service comes from the section code and the type from the file's extension:
// 105.01 with a .jpg gives "outillage" and image/jpeg, and 110 gives "document".
TEST_F(ManagementOcr, KindsAndTypesFollowTheSectionAndTheFile) {
  const json tools = imported("105.01", "certificat.jpg", jpeg_bytes(),
                              {{"person", {{"accountId", nullptr}, {"name", "Jean Dupont"}}}});
  answer_with({"Certificat"}, {{"appareils", {{{"dateVerification", "2024-02-01"}}}}});
  ASSERT_TRUE(json::parse(ocr(tools)).contains("document"));
  const json report = imported("110", "rapport.pdf", pdf_bytes());
  ASSERT_TRUE(json::parse(ocr(report)).contains("document"));
  const json seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["ocr"]["kind"], "outillage");
  EXPECT_EQ(seen[0]["ocr"]["mime"], "image/jpeg");
  EXPECT_EQ(seen[1]["ocr"]["kind"], "document");
}

TEST_F(ManagementOcr, ChecksComeBeforeTheRequest) {
  const json view = imported("110", "rapport.pdf", pdf_bytes());
  const std::string version = view["document"]["versions"][0]["id"];
  EXPECT_EQ(answer_text("management_ocr", {{"id", view["id"]}, {"versionId", "autre"}}),
            "Validation: Version introuvable.");
  EXPECT_EQ(answer_text("management_ocr", {{"id", "absent"}, {"versionId", version}}),
            "Validation: Document introuvable.");
  // The role is changed in the open session after the import, so the refusal concerns the reading
  // alone.
  state().with_store("", [](shell::Store& store) { store.session->user.role = domain::Role::reader; });
  EXPECT_EQ(ocr(view), "Forbidden: Le compte lecteur est en consultation seule.");
  // A technician passes the account check, so the refusal that follows can come from the project
  // grant "agent" and nothing else.
  state().with_store("", [](shell::Store& store) {
    store.session->user.role = domain::Role::technician;
    store.connection.execute("UPDATE project_access_grants SET role='agent'");
  });
  EXPECT_EQ(ocr(view), "Forbidden: " + std::string(project_access::manager_message));
  // With the grant restored, the missing bytes are the one obstacle left.
  state().with_store("", [](shell::Store& store) {
    store.connection.execute("UPDATE project_access_grants SET role='responsable'");
    store.connection.execute("DELETE FROM geo_sources");
  });
  EXPECT_EQ(ocr(view), "Validation: Fichier pas encore reçu sur ce poste : synchronisez puis réessayez.");
  // None of the refusals above reached the service.
  EXPECT_EQ(requests().size(), 0u);
}

TEST_F(ManagementOcr, AFileAboveTheLimitIsNotSent) {
  const json view = imported("110", "rapport.pdf", pdf_bytes());
  state().with_store("", [](shell::Store& store) {
    // 45 Mo is counted as 45 × 1024 × 1024 = 47,185,920 bytes. This blob is one byte longer, and
    // the one set further down has exactly the limit.
    store.connection.execute("UPDATE geo_sources SET bytes=zeroblob(47185921)");
  });
  EXPECT_EQ(ocr(view), "Validation: Le fichier dépasse 45 Mo : l’OCR n’est pas possible.");
  state().with_store("", [](shell::Store& store) {
    store.connection.execute("UPDATE geo_sources SET bytes=zeroblob(47185920)");
  });
  const std::string sent = ocr(view);
  ASSERT_EQ(requests().size(), 1u) << sent;
  // Base64 turns 47,185,920 bytes into 47,185,920 / 3 × 4 = 62,914,560 characters without padding.
  // The other 182 bytes are the rest of the JSON body. This length is that of the request, unlike
  // the one under "ocr", which is that of the file.
  EXPECT_EQ(requests()[0]["length"], 62'914'742) << sent;  // the whole file in Base64, in its body
}

TEST_F(ManagementOcr, AnUnboundWorkstationIsRefusedBeforeItsFileIsRead) {
  const json view = imported("110", "rapport.pdf", pdf_bytes());
  state().with_store("", [](shell::Store& store) {
    // Both the file and the binding are removed. The refusal names the binding, which shows that
    // it is checked first: the other order would answer that the file has not been received.
    store.connection.execute("DELETE FROM geo_sources");
    store.connection.execute("DELETE FROM cloud_profile_binding");
  });
  EXPECT_EQ(ocr(view),
            "Validation: L’OCR Mistral passe par la plateforme : reliez ce poste à votre compte Corvantile Studio.");
}

TEST_F(ManagementOcr, EachFaultOfTheServiceHasItsMessageAndWritesNothing) {
  const json view = imported("110", "rapport.pdf", pdf_bytes());
  struct Case {
    json rule;
    std::string refusal;
  };
  // Three groups share this list. A status other than success gives its own message or the general
  // one, and the 302 is reported as a status instead of being followed. A 200 whose body is a web
  // page, or arrays nested 100,000 deep, is an invalid answer even though the nested text is
  // well-formed JSON. Last come a body of 16,777,217 bytes, one past the cap, and a cut
  // connection.
  const std::vector<Case> cases = {
      {{{"status", 401}}, "Validation: OCR (HTTP 401) : session expirée : reconnectez votre compte."},
      {{{"status", 403}},
       "Validation: OCR (HTTP 403) : réservé au responsable VT du chantier, une fois le chantier synchronisé."},
      {{{"status", 404}}, "Validation: OCR (HTTP 404) : la plateforme n’est pas encore à jour pour l’OCR des documents."},
      {{{"status", 413}}, "Validation: OCR (HTTP 413) : fichier trop volumineux pour la plateforme."},
      {{{"status", 503}},
       "Validation: OCR (HTTP 503) : service Mistral indisponible ou non configuré. Réessayez plus tard."},
      {{{"status", 302}, {"headers", {{"Location", "https://ailleurs.test/"}}}},
       "Validation: OCR (HTTP 302) : la lecture a échoué. Réessayez ou saisissez les informations à la main."},
      {{{"status", 500}},
       "Validation: OCR (HTTP 500) : la lecture a échoué. Réessayez ou saisissez les informations à la main."},
      {{{"status", 200}, {"type", "text/html"}, {"body", "<html>Portail</html>"}}, "Validation: Réponse OCR invalide."},
      {{{"status", 200}, {"body", std::string(100000, '[') + std::string(100000, ']')}},
       "Validation: Réponse OCR invalide."},
      {{{"stream", (16 << 20) + 1}}, "Validation: Réponse trop volumineuse."},
      {{{"cut", true}}, "Validation: OCR indisponible : une connexion à la plateforme est nécessaire."},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters because one rule carries 200,000 brackets, which would flood the trace.
    SCOPED_TRACE(c.rule.dump().substr(0, 80));
    json rule = c.rule;
    rule["op"] = "rule";
    rule["path"] = "/v1/management/ocr";
    // One use per rule, to match the single reading made for each case.
    rule["times"] = 1;
    doubles_->control(rule);
    EXPECT_EQ(ocr(view), c.refusal);
  }
  // Checked once after the whole list: a write by any one of the faults would have moved the
  // revision.
  EXPECT_EQ(revision(view), 1);
  state().with_store("", [](shell::Store& store) {
    EXPECT_EQ(store.connection.query_int("SELECT count(*) FROM geo_sources WHERE kind='md'"), 0);
  });
  // An answer of exactly the cap is read.
  doubles_->control({{"op", "rule"}, {"path", "/v1/management/ocr"}, {"times", 1}, {"stream", 16 << 20},
                     {"body", R"({"pages":["ok"]})"}});
  // The view from the start is still good for a reading, since the faults changed nothing, and
  // this first success brings the revision to 2.
  EXPECT_TRUE(json::parse(ocr(view)).contains("document"));
  EXPECT_EQ(revision(view), 2);
}

}  // namespace management_ocr_test
