// The program's side of suivi_fa_outside/check_suivi_fa.py, skipped unless
// the script names a folder in CORVANTILE_SUIVI_FA_OUTSIDE_DIR:
//   Export  writes export.xlsx of a project's sheets through fa_export_excel;
//   Import  for each file named in CORVANTILE_SUIVI_FA_FILES (a comma
//           between names), writes <file>.json: the rows the reader finds
//           and the counts of an import into an empty project.
#include "fiches_anomalie/fa_excel.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/doors/support.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace suivi_fa_outside_test {

using nlohmann::json;
namespace fs = std::filesystem;

// Holds the folder shared with the script. Both tests read or write there, so neither can run
// without it.
class SuiviFaOutside : public projects_testing::Workstation {
 protected:
  void SetUp() override {
    const char* named = std::getenv("CORVANTILE_SUIVI_FA_OUTSIDE_DIR");
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so folder_ is only ever
    // built from a name that is not null.
    if (named == nullptr) GTEST_SKIP() << "run by suivi_fa_outside/check_suivi_fa.py";
    folder_ = named;
  }
  fs::path folder_;
};

TEST_F(SuiviFaOutside, Export) {
  const std::string project = seed_project("active", "12/34 A");
  execute("INSERT INTO companies(id,name,name_key,created_at,updated_at) VALUES('alpha','Alpha & Fils','alpha','x','x')");
  execute("UPDATE projects SET company_id='alpha'");
  const json sent = {{"name", "Élise \"Chef\""}, {"function", "Responsable VT"}, {"date", "2024-03-05"}};
  // Each entry lists only what differs from the common sheet built in the loop. The texts carry &,
  // <, quotes, a line break and accents, which the workbook's XML must escape or keep, and the
  // number 40 leaves a gap after 2.
  const json sheets[] = {
      {{"number", 1}, {"status", "a_envoyer"}, {"subject", "Signal éteint <carré 12>"},
       {"description", "Lampe HS & câble coupé\nà reprendre l'après-midi"}, {"blocking", true}},
      {{"number", 2}, {"status", "envoyee"}, {"subject", "Cote « 3 »"}, {"sent", sent}, {"reprise", true},
       {"installation", "Carré C12"}, {"referenceDocs", "Plan 4"}, {"indice", "B"}},
      {{"number", 40}, {"status", "cloturee"}, {"subject", "Fermé"}, {"sent", sent},
       {"acknowledged", {{"name", "MOE"}, {"function", "Chargé"}, {"date", "2024-03-06"}}},
       {"decision", {{"studyRequired", true}, {"studyDate", "2024-03-07"}, {"studyBy", "BE"}, {"observations", "Vu"},
                     {"decision", "Accord"}}},
       {"closure", {{"observation", "Remplacé"}, {"signature", {{"name", "Dan"}, {"function", "Chef"}, {"date", "2024-03-08"}}}}}},
  };
  for (const json& changes : sheets) {
    json fa = {{"origin", "VT"}, {"poste", "SEI 13"}, {"centre", "Nord"}, {"blocking", false}, {"createdBy", "x"},
               {"createdAt", "2020-01-01T00:00:00Z"}};
    // The merge overwrites the defaults field by field: the first sheet turns blocking to true
    // while its origin, poste and centre stay.
    fa.merge_patch(changes);
    const auto saved = invoke("fa_save", {{"projectId", project}, {"id", nullptr}, {"expectedRevision", 0}, {"fa", fa}});
    ASSERT_FALSE(saved.failed) << saved.value.dump();
  }
  // The save dialog is answered at once with a fixed path, so the export runs with nobody at the
  // screen. This must be set before the command is invoked.
  app_.route_dialogs([this](shell::SaveDialog, std::move_only_function<void(std::optional<std::string>)> done) {
    done((folder_ / "export.xlsx").string());
  });
  const auto exported = invoke("fa_export_excel", {{"projectId", project}});
  ASSERT_FALSE(exported.failed) << exported.value.dump();
}

TEST_F(SuiviFaOutside, Import) {
  const char* files = std::getenv("CORVANTILE_SUIVI_FA_FILES");
  // Assert rather than expect: building the stream from a null pointer would be undefined.
  ASSERT_NE(files, nullptr);
  std::stringstream names(files);
  // Names are split at commas and used as they stand, so a blank after a comma would become part
  // of the file name.
  for (std::string name; std::getline(names, name, ',');) {
    const fs::path path = folder_ / name;
    // A new project for each file keeps the counts of one import free of sheets brought in by
    // another.
    const std::string project = seed_project("active", "import " + name);
    const auto summary = invoke("fa_import_excel", {{"projectId", project}, {"path", path.string()}});
    // A refused import does not fail the test; its refusal text goes into the report in place of
    // the counts.
    json report = {{"rows", fiches_anomalie::fa_excel::sheet_rows(sheet_files_testing::file_text(path))},
                   {"summary", summary.failed ? json(summary.refusal()) : summary.value}};
    // The suffix is added to the full name, so a.xlsx gives a.xlsx.json. The temporary stream
    // closes at the end of the statement, which flushes the report before the next file.
    std::ofstream(path.string() + ".json") << report.dump();
  }
}

}  // namespace suivi_fa_outside_test
