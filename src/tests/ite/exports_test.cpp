// The ITE files through the registry, the save dialog scripted: a zone or a
// whole project exported as PDF or workbook, the maintenance workbook copy
// written to a new file and opened, and a published document or a draft
// saved as a PDF; the proposed names, the extension and path refusals, and
// a failed write that leaves the chosen file whole and nothing beside it.
#include "documents/reading.hpp"
#include "ite/exports.hpp"
#include "ite/zip_package.hpp"
#include "platform/opener.hpp"
#include "shell/paths.hpp"
#include "tests/cloud/central_session_fixture.hpp"
#include "tests/database/fixture.hpp"
#include "tests/ite/reference_zone.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/doors/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ite_exports_test {

using nlohmann::json;
using projects_testing::Reply;
namespace fs = std::filesystem;
using sheet_files_testing::file_text;

// Pure name building, with no files or dialog involved. A label keeps letters, accents,
// superscripts, underscores and hyphens, and its result is what the proposed names are built from.
TEST(IteExportNames, LabelsAndProposedNames) {
  using ite::exports::file_label;
  const std::string eighty(80, 'a');
  // Slashes, dots, colons, tabs and no-break spaces each become a hyphen, outer spaces go, and a
  // blank text falls back to "Zone". The 70 character cut comes before the last trim: 66 b's and 4
  // spaces fill the 70, "cut" is dropped, then the trailing spaces go and 66 b's remain.
  const struct {
    std::string text;
    std::string label;
  } labels[] = {
      {"Chantier Gare/Nord v1.2", "Chantier Gare-Nord v1-2"},
      {"Évry ß²_x-y", "Évry ß²_x-y"},
      {"a\tb\u00a0c:d", "a-b-c-d"},
      {"   ", "Zone"},
      {"", "Zone"},
      {eighty, std::string(70, 'a')},
      {std::string(66, 'b') + "    cut", std::string(66, 'b')},
      {"  x  ", "x"},
  };
  for (const auto& c : labels) EXPECT_EQ(file_label(c.text), c.label) << c.text;

  using ite::exports::proposed_name;
  // For a whole project the version passed, 3, leaves no trace in the name. The slash turns into a
  // hyphen and the spaces around it stay.
  EXPECT_EQ(proposed_name(true, "Gare / Nord", {}, 3, "pdf"), "Fiches-ITE-Gare - Nord.pdf");
  EXPECT_EQ(proposed_name(false, "P", {{"zone", "Z12"}}, std::nullopt, "xlsx"), "Fiche-ITE-Z12.xlsx");
  // A zone name made of spaces counts as missing, just as an absent one does in the next case. A
  // version adds "-v3" before the extension.
  EXPECT_EQ(proposed_name(false, "P", {{"zone", "  "}}, 3, "pdf"), "Fiche-ITE-Zone-v3.pdf");
  EXPECT_EQ(proposed_name(false, "P", {}, std::nullopt, "pdf"), "Fiche-ITE-Zone.pdf");

  using documents::export_file_name;
  // The revision is padded to at least two digits and never cut, so 3 gives R03 and 123 gives
  // R123. The last argument marks a draft.
  EXPECT_EQ(export_file_name("ITE-2026-a1", 3, false), "Fiche_ITE-2026-a1_R03.pdf");
  EXPECT_EQ(export_file_name("N", 123, false), "Fiche_N_R123.pdf");
  EXPECT_EQ(export_file_name("N", 1, true), "Fiche_N_R01_BROUILLON.pdf");
}

TEST(IteExportFiles, NewFilesAndTheProfileFolder) {
  const cipher_test::ScratchDirectory scratch;
  const fs::path file = scratch / "copie.xlsx";
  ite::exports::write_new_file(file, std::vector<std::uint8_t>{'P', 'K'});
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // The mask drops the file type bits from the mode, leaving the permissions: read and write for
  // the owner, nothing for group or others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // A second write to the same path must be refused and not truncate the file first, which is why
  // the content is read again afterwards.
  EXPECT_EQ(projects_testing::error_of([&] { ite::exports::write_new_file(file, std::vector<std::uint8_t>{'X'}); }),
            domain::AppError::storage("Choisissez un nouveau fichier ; aucune copie existante n’est remplacée."));
  EXPECT_EQ(file_text(file), "PK") << "the existing copy is kept";

  const fs::path profile = scratch / "profile";
  fs::create_directories(profile / "inner");
  // The link sits outside the profile but points into it, so a check that only compares path texts
  // would let a file through.
  fs::create_directory_symlink(profile / "inner", scratch / "link");
  // None of the a.xlsx files exist, so the check has to work for a target that is still to be
  // created.
  EXPECT_TRUE(ite::exports::lies_inside(profile, profile / "a.xlsx"));
  EXPECT_TRUE(ite::exports::lies_inside(profile, profile / "inner" / "a.xlsx"));
  EXPECT_TRUE(ite::exports::lies_inside(profile, scratch / "link" / "a.xlsx")) << "a link into the profile";
  EXPECT_TRUE(ite::exports::lies_inside(profile, profile / ".." / "profile" / "a.xlsx"));
  EXPECT_FALSE(ite::exports::lies_inside(profile, scratch / "a.xlsx"));
  // The text "profile2" begins with "profile", so a plain string prefix test would wrongly count
  // this folder as inside.
  EXPECT_FALSE(ite::exports::lies_inside(profile, scratch / "profile2" / "a.xlsx")) << "components, not a prefix";
}

// Runs the commands with a scripted save dialog and a scripted opener. A test sets answer_ before
// it invokes a command, then reads dialogs_, opened_, the files and the audit table to see what
// happened.
class IteFiles : public projects_testing::Workstation {
 protected:
  IteFiles() {
    app_.route_dialogs([this](shell::SaveDialog dialog, std::move_only_function<void(std::optional<std::string>)> done) {
      // The request is recorded first, the hook runs next and the answer comes last. Whatever the
      // hook changes has therefore happened while the dialog was still open, from the command's
      // point of view.
      dialogs_.push_back(dialog);
      if (during_dialog_) during_dialog_();
      done(answer_.empty() ? std::nullopt : std::optional(answer_));
    });
    // The scratch folder doubles as the application's data folder, so workbook copies land below
    // it in exports/ite while the dialog's answers usually point directly into it.
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{scratch_.path(), std::nullopt}));
    platform::opener::install([this](const std::string& address) {
      // The address is stored before the failure is thrown, so opened_ lists failed attempts too.
      opened_.push_back(address);
      if (opener_fails_) throw platform::opener::Failure("no application");
    });
    project_ = seed_project("active", "P-12");
    // The slash in the name makes the proposed file names go through the label cleaning.
    execute("UPDATE projects SET name='Gare / Nord' WHERE id='" + project_ + "'");
  }
  // The opener is installed globally and its callback holds this fixture's address. Removing it
  // here keeps a later test from calling into a destroyed object.
  ~IteFiles() override { platform::opener::install({}); }

  // Each call starts from a fresh reference zone bound to the seeded project, so a test can alter
  // its copy freely.
  json zone(const std::string& name) const {
    json inputs = ite_testing::reference_zone();
    inputs["projectId"] = project_;
    inputs["zone"] = name;
    return inputs;
  }
  // A null id and revision create a new sheet on each call. With snapshot set, the inputs are also
  // kept as a version, which is version 1 for a new sheet. The check is an EXPECT because a gtest
  // ASSERT cannot be used in a function that returns a value.
  json saved(const json& inputs, bool snapshot = false) {
    const Reply reply =
        invoke("save_ite_sheet", {{"id", nullptr}, {"revision", nullptr}, {"inputs", inputs}, {"snapshot", snapshot}});
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  // The default arguments become JSON null, so leaving out sheet and version sends both keys with
  // no value.
  Reply export_ite(const std::string& scope, const std::string& format, const json& inputs,
                   const json& sheet = nullptr, const json& version = nullptr) {
    return invoke("export_ite", {{"projectId", project_}, {"scope", scope}, {"format", format}, {"inputs", inputs},
                                 {"sheetId", sheet}, {"version", version}});
  }
  std::int64_t audits(const std::string& action) {
    return scalar("SELECT count(*) FROM audit_events WHERE action='" + action + "'");
  }
  // The worksheets' XML of a written workbook, in package order.
  static std::vector<std::string> sheets_of(const fs::path& path) {
    std::vector<std::string> sheets;
    for (ite::zip::Entry& entry : ite::zip::read(file_text(path)))
      if (entry.name.starts_with("xl/worksheets/sheet")) sheets.push_back(std::move(entry.data));
    return sheets;
  }
  // Lists one level, folders included, and by name only. Comparing the whole set also reveals a
  // temporary file left beside the export.
  std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  }

  cipher_test::ScratchDirectory scratch_;
  std::string project_;
  std::vector<shell::SaveDialog> dialogs_;
  std::string answer_;  // "" cancels
  // Left empty, it does nothing. A test uses it to change the session between the opening of the
  // dialog and its answer.
  std::function<void()> during_dialog_;
  std::vector<std::string> opened_;
  bool opener_fails_ = false;
};

TEST_F(IteFiles, ExportsAProjectByTitleWithItsStoredCalculations) {
  // The zones are saved out of order and in mixed case. Sorting by bytes would put "B-2" before
  // "a-1", so the expected a-1, B-2, c-3 proves that case is ignored.
  saved(zone("c-3"));
  saved(zone("B-2"));
  const json a1 = saved(zone("a-1"));
  const json gone = saved(zone("A-0"));
  // The row stays in the table with a deletion mark. Its title would sort first, so both the count
  // of 3 and the first worksheet show that it is left out.
  execute("UPDATE ite_sheets SET deleted_at='t' WHERE id='" + gone["id"].get<std::string>() + "'");
  // A stored calculation the recalculation would not give.
  execute("UPDATE ite_sheets SET result_json=json_set(result_json,'$.values.betFrequencyBridge','Pont gardé') "
          "WHERE id='" + a1["id"].get<std::string>() + "'");
  // The extension is accepted in upper case, and the reply and the file on disk keep the spelling
  // the user chose.
  answer_ = (scratch_ / "chantier.XLSX").string();
  // For a project the zones come from the stored sheets. The inputs sent along do not appear among
  // the three exported zones.
  const Reply reply = export_ite("project", "xlsx", zone("ignored"));
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value, json({{"path", answer_}, {"zoneCount", 3}}));
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].title, "Exporter les fiches de maintenance");
  EXPECT_EQ(dialogs_[0].filter_name, "Classeur Excel");
  EXPECT_EQ(dialogs_[0].extensions, std::vector<std::string>{"xlsx"});
  EXPECT_EQ(dialogs_[0].file_name, "Fiches-ITE-Gare - Nord.xlsx");
  const std::vector<std::string> sheets = sheets_of(answer_);
  ASSERT_EQ(sheets.size(), 3u);
  const std::vector<std::string> order = {"a-1", "B-2", "c-3"};
  // The angle brackets tie the search to the full text of an XML element, so a title that is
  // merely part of a longer text does not match.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(sheets[i].find(">" + order[i] + "<"), std::string::npos) << order[i];
  EXPECT_NE(sheets[0].find("Pont gardé"), std::string::npos) << "the stored calculation, not a new one";
  // The export counts as one event for the project, not one for each of its three zones.
  EXPECT_EQ(audits("ite_file_exported"), 1);
  EXPECT_EQ(files_in(scratch_.path()), std::set<std::string>{"chantier.XLSX"});

  // The PDF of the same project: two pages a zone.
  answer_ = (scratch_ / "chantier.pdf").string();
  const Reply pdf = export_ite("project", "pdf", zone("ignored"));
  ASSERT_FALSE(pdf.failed) << pdf.refusal();
  EXPECT_TRUE(file_text(answer_).starts_with("%PDF-"));
  EXPECT_EQ(dialogs_.back().filter_name, "Document PDF");
}

TEST_F(IteFiles, ExportsTheFormOrAVersionOfOneZone) {
  json stored = zone("Z12");
  const json sheet = saved(stored, true);  // version 1
  // The form differs from the stored version only in this post, so finding or missing the text in
  // the workbook tells which of the two was exported.
  json form = zone("Z12");
  form["post"] = "Poste non enregistré";
  answer_ = (scratch_ / "zone.xlsx").string();
  // A sheet without a version still exports the values of the form, and the proposed name carries
  // no version suffix.
  Reply reply = export_ite("zone", "xlsx", form, sheet["id"]);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value["zoneCount"], 1);
  EXPECT_EQ(dialogs_.back().file_name, "Fiche-ITE-Z12.xlsx");
  EXPECT_NE(sheets_of(answer_)[0].find("Poste non enregistré"), std::string::npos) << "the form's unsaved values";

  // With the first workbook gone, the checks below cannot pass on what the earlier export wrote.
  fs::remove(answer_);
  // The same form is sent again, but the version number now makes the stored inputs win and adds
  // "-v1" to the name.
  reply = export_ite("zone", "xlsx", form, sheet["id"], 1);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(dialogs_.back().file_name, "Fiche-ITE-Z12-v1.xlsx");
  EXPECT_EQ(sheets_of(answer_)[0].find("Poste non enregistré"), std::string::npos) << "the version as stored";

  // The project's name and number are added only where absent.
  const auto zone_of = [&](ite::Inputs values) {
    // Calls the snapshot step directly, since it gives the completed inputs themselves and no
    // workbook has to be read back. The first pair's first half holds the inputs.
    return state_->with_store("", [&](shell::Store& store) {
      return ite::exports::snapshots(store.connection, project_, false, std::move(values), std::nullopt,
                                     std::nullopt, now())
          .front()
          .first;
    });
  };
  ite::Inputs named = form.get<ite::Inputs>();
  // One field is removed and the other is set to a value that differs from the project's, so
  // filling in a gap and keeping an existing value are tested together.
  named.erase("projectNumber");
  named["projectName"] = "Nom gardé";
  const ite::Inputs completed = zone_of(named);
  EXPECT_EQ(completed.at("projectName"), "Nom gardé");
  EXPECT_EQ(completed.at("projectNumber"), "P-12");

  // Cancelled: nothing written, nothing audited.
  const std::int64_t before = audits("ite_file_exported");
  // An empty answer reaches the command as no path. Cancelling then succeeds with a null reply
  // instead of a refusal.
  answer_.clear();
  reply = export_ite("zone", "pdf", form);
  EXPECT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value, nullptr);
  EXPECT_EQ(audits("ite_file_exported"), before);
}

TEST_F(IteFiles, ExportRefusalsWriteNothing) {
  const json sheet = saved(zone("Z12"));
  const std::string other = seed_project("active", "P-2");
  // This zone belongs to the second project. It serves twice: stored, as a sheet that project_
  // must not export, and unsaved, as a form whose project differs from the one requested.
  json foreign = zone("Z9");
  foreign["projectId"] = other;
  const json elsewhere = saved(foreign);
  const std::string empty = seed_project("active", "P-3");
  std::ofstream(scratch_ / "old.pdf") << "old";
  const struct {
    const char* name;
    // The call is kept as a function because answer_ has to be set before the command runs.
    std::function<Reply()> call;
    std::string answer;
    std::string refusal;
  } cases[] = {
      {"no extension", [&] { return export_ite("zone", "pdf", zone("Z")); }, "rapport",
       "Validation: Le nom du fichier doit se terminer par .pdf."},
      {"a further extension", [&] { return export_ite("zone", "xlsx", zone("Z")); }, "rapport.xlsx.txt",
       "Validation: Le nom du fichier doit se terminer par .xlsx."},
      {"a zone of another project", [&] { return export_ite("zone", "pdf", zone("Z"), elsewhere["id"]); }, "a.pdf",
       "Validation: Cette zone appartient à un autre chantier."},
      {"a version without sheet", [&] { return export_ite("zone", "pdf", zone("Z"), nullptr, 1); }, "a.pdf",
       "Validation: Version introuvable."},
      {"no such version", [&] { return export_ite("zone", "pdf", zone("Z"), sheet["id"], 4); }, "a.pdf",
       "Validation: Version introuvable."},
      {"the form of another project", [&] { return export_ite("zone", "pdf", foreign); }, "a.pdf",
       "Validation: Sélectionnez la zone de ce chantier."},
      {"a project without zones",
       [&] {
         return invoke("export_ite", {{"projectId", empty}, {"scope", "project"}, {"format", "pdf"},
                                      {"inputs", json::object()}, {"sheetId", nullptr}, {"version", nullptr}});
       },
       "a.pdf", "Validation: Ce chantier ne contient aucune zone à exporter."},
      {"an unknown project",
       [&] {
         return invoke("export_ite", {{"projectId", "nowhere"}, {"scope", "zone"}, {"format", "pdf"},
                                      {"inputs", zone("Z")}, {"sheetId", nullptr}, {"version", nullptr}});
       },
       "a.pdf", "Validation: Chantier introuvable."},
      {"a folder that does not exist", [&] { return export_ite("zone", "pdf", zone("Z")); }, "missing/a.pdf",
       "Storage: Impossible d’enregistrer l’export. Vérifiez le dossier choisi et l’espace disponible."},
      {"a relative path", [&] { return export_ite("zone", "pdf", zone("Z")); }, "relative.pdf",
       "Storage: Impossible d’enregistrer l’export. Vérifiez le dossier choisi et l’espace disponible."},
  };
  for (const auto& c : cases) {
    // The relative case is passed on as it stands. Joined to the scratch folder like the others,
    // it would become an absolute path and no longer test the refusal.
    answer_ = std::string(c.answer) == "relative.pdf" ? "relative.pdf" : (scratch_ / c.answer).string();
    EXPECT_EQ(c.call().refusal(), c.refusal) << c.name;
  }
  // The old file alone remains, so neither a partial export nor a temporary file survives any of
  // the failures in this folder.
  EXPECT_EQ(files_in(scratch_.path()), std::set<std::string>{"old.pdf"});
  EXPECT_EQ(file_text(scratch_ / "old.pdf"), "old");
  EXPECT_EQ(audits("ite_file_exported"), 0);
  // Scope and format must match exactly. "PDF" is refused as a format even though a file name
  // ending in upper case is accepted.
  for (const char* scope : {"Zone", "projet"})
    EXPECT_TRUE(export_ite(scope, "pdf", zone("Z")).failed) << scope;
  for (const char* format : {"PDF", "xls"}) EXPECT_TRUE(export_ite("zone", format, zone("Z")).failed) << format;
  // Of the ten cases, the two extension ones and the two path ones need a chosen name before they
  // can fail. The other six, and the wrong scopes and formats, are refused before the user is
  // asked.
  EXPECT_EQ(dialogs_.size(), 4u) << "the extension and path cases reached the dialog, the others did not";

  // The same export over the old file replaces it whole.
  answer_ = (scratch_ / "old.pdf").string();
  // An export chosen through the dialog may replace an existing file, unlike the workbook copy,
  // which must be new.
  ASSERT_FALSE(export_ite("zone", "pdf", zone("Z")).failed);
  EXPECT_TRUE(file_text(scratch_ / "old.pdf").starts_with("%PDF-"));
  EXPECT_EQ(files_in(scratch_.path()), std::set<std::string>{"old.pdf"});
}

TEST_F(IteFiles, TheWorkbookCopyIsANewFileOpenedEachTime) {
  json inputs = zone("Z12");
  const auto open = [&](const json& values, const json& sheet = nullptr, const json& version = nullptr) {
    return invoke("open_ite_maintenance", {{"inputs", values}, {"sheetId", sheet}, {"version", version}});
  };
  const Reply first = open(inputs);
  ASSERT_FALSE(first.failed) << first.refusal();
  // The sheet id names no sheet, yet the call succeeds, because without a version the form alone
  // supplies the values.
  const Reply second = open(inputs, "ignored without a version");
  ASSERT_FALSE(second.failed) << second.refusal();
  EXPECT_NE(first.value["path"], second.value["path"]);
  EXPECT_EQ(first.value["opened"], true);
  const fs::path folder = scratch_ / "exports" / "ite";
  const std::set<std::string> written = files_in(folder);
  EXPECT_EQ(written.size(), 2u);
  for (const std::string& name : written) {
    // The prefix takes 10 characters and the extension 5, which leaves 36 for the part that
    // differs from copy to copy, 51 in all.
    EXPECT_TRUE(name.starts_with("Fiche-ITE-") && name.ends_with(".xlsx") && name.size() == 10 + 36 + 5) << name;
    struct stat status {};
    ASSERT_EQ(::stat((folder / name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
  }
  // The opener receives the full paths from the replies, in the order of the calls.
  EXPECT_EQ(opened_, (std::vector<std::string>{first.value["path"], second.value["path"]}));
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='ite_maintenance_exported' AND "
                   "entity_type='project' AND entity_id='" + project_ + "'"),
            2);

  // Version 1 stored without projectId: the sheet's project names it.
  const json sheet = saved(inputs, true);
  // The trigger aborts any update of a stored version, so it is dropped for this one change and
  // then created again, leaving versions immutable for the rest of the test.
  execute("DROP TRIGGER ite_version_no_update;UPDATE ite_versions SET input_json=json_remove(input_json,'$.projectId',"
          "'$.projectNumber');CREATE TRIGGER ite_version_no_update BEFORE UPDATE ON ite_versions BEGIN SELECT "
          "RAISE(ABORT,'Immutable ITE version'); END;");
  opener_fails_ = true;
  // The inputs are empty, so everything in this workbook has to come from version 1. The failing
  // opener only turns "opened" to false, and the command itself still succeeds.
  const Reply frozen = open(json::object(), sheet["id"], 1);
  ASSERT_FALSE(frozen.failed) << frozen.refusal();
  EXPECT_EQ(frozen.value["opened"], false) << "no application: the file stays";
  EXPECT_TRUE(fs::exists(frozen.value["path"].get<std::string>()));
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='ite_maintenance_exported' AND entity_id='" +
                   project_ + "'"),
            3)
      << "the sheet's project";
  // Reads the completed inputs directly: the project id comes back from the sheet and the number
  // from the project, both of which were removed from the version.
  const ite::Inputs frozen_values = state_->with_store("", [&](shell::Store& store) {
    return ite::exports::maintenance_zone(store.connection, {}, sheet["id"].get<std::string>(), 1, now()).first;
  });
  EXPECT_EQ(frozen_values.at("projectId"), project_);
  EXPECT_EQ(frozen_values.at("projectNumber"), "P-12");

  inputs.erase("projectId");
  // Without a version the form must name its project. The next two calls lack the project as well
  // but are refused for their version, so the version is looked up first.
  EXPECT_EQ(open(inputs).refusal(), "Validation: Sélectionnez un chantier.");
  EXPECT_EQ(open(inputs, nullptr, 1).refusal(), "Validation: Version introuvable.");
  EXPECT_EQ(open(inputs, sheet["id"], 7).refusal(), "Validation: Version introuvable.");
  inputs["projectId"] = "nowhere";
  EXPECT_EQ(open(inputs).refusal(), "Validation: Chantier introuvable.");
  // Two copies from the form and one from the version. The four refusals above added none.
  EXPECT_EQ(files_in(folder).size(), 3u);
  EXPECT_TRUE(dialogs_.empty()) << "working alone, no dialog";
}

TEST_F(IteFiles, SavesAPublishedDocumentOrADraftAsPdf) {
  json verified = ite_testing::verified_zone();
  verified["projectId"] = project_;
  // Publishing needs a saved sheet and its current revision, and the snapshot also provides the
  // version 1 exported further down.
  const json sheet = saved(verified, true);
  const Reply published = invoke("publish_ite_document", {{"sheetId", sheet["id"]}, {"revision", sheet["revision"]}});
  ASSERT_FALSE(published.failed) << published.refusal();
  const std::string number = published.value["documentNumber"];
  const auto export_pdf = [&](const json& sheet_id, const json& version, const json& artifact, bool open_after) {
    return invoke("export_ite_document",
                  {{"sheetId", sheet_id}, {"version", version}, {"artifactId", artifact}, {"openAfter", open_after}});
  };

  answer_ = (scratch_ / "rapport.PDF").string();
  // Both a sheet and a published document are passed. The name has no draft mark, which shows that
  // the document was taken.
  Reply reply = export_pdf(sheet["id"], nullptr, published.value["id"], false);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value, answer_);
  EXPECT_EQ(dialogs_.back().file_name, "Fiche_" + number + "_R01.pdf") << "the stored document wins over the sheet";
  EXPECT_EQ(dialogs_.back().filter_name, "PDF");
  // The file matches the digest recorded at publication, so the stored bytes are written out and
  // not rendered anew.
  EXPECT_EQ(documents::digest(file_text(answer_)), published.value["sha256"]);
  EXPECT_TRUE(opened_.empty());

  answer_ = (scratch_ / "brouillon.pdf").string();
  // Without a document the sheet is exported as a draft. Revision 1 is published, so the draft is
  // numbered 2.
  reply = export_pdf(sheet["id"], nullptr, nullptr, true);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(dialogs_.back().file_name, "Fiche_" + number + "_R02_BROUILLON.pdf") << "the next revision";
  EXPECT_EQ(opened_, std::vector<std::string>{answer_});
  // An explicit version sets the draft's number to 1, and it keeps the draft mark although a
  // document R01 has been published.
  reply = export_pdf(sheet["id"], 1, nullptr, false);
  EXPECT_EQ(dialogs_.back().file_name, "Fiche_" + number + "_R01_BROUILLON.pdf") << "version 1";
  EXPECT_EQ(audits("document_exported"), 3);
  // All three events leave the entity empty, the one for the published document included.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='document_exported' AND entity_type='document' "
                   "AND entity_id IS NULL"),
            3);

  opener_fails_ = true;
  // The opener runs last, so its failure makes the command report an error when the file is
  // already saved and audited. The workbook copy differs here and replies with "opened" false.
  EXPECT_EQ(export_pdf(sheet["id"], nullptr, nullptr, true).refusal(),
            "Storage: Impossible de préparer le document. Réessayez.");
  EXPECT_EQ(audits("document_exported"), 4) << "saved and audited all the same";

  // Taken after the successful exports, so any file added by the cases below shows up as a
  // difference.
  const std::set<std::string> before = files_in(scratch_.path());
  const struct {
    const char* name;
    std::string answer;
    json sheet_id;
    // Runs while the dialog is open. The user change needs it, because the session has to be valid
    // at the start and different by the time the answer arrives.
    std::function<void()> during;
    std::string refusal;
  } cases[] = {
      {"no extension", "rapport", sheet["id"], {}, "Validation: Choisissez un fichier .pdf."},
      {"another extension", "rapport.pdfx", sheet["id"], {}, "Validation: Choisissez un fichier .pdf."},
      {"text", "rapport.txt", sheet["id"], {}, "Validation: Choisissez un fichier .pdf."},
      {"nothing saved", "a.pdf", nullptr, {}, "Validation: Enregistrez la fiche avant export."},
      {"another user meanwhile", "a.pdf", sheet["id"], [&] { sign_in(technician_); },
       "Session: La session a changé."},
      {"a missing folder", "missing/a.pdf", sheet["id"], {}, "Storage: Impossible de préparer le document. Réessayez."},
  };
  for (const auto& c : cases) {
    // The case that switches users leaves the technician signed in, so each round starts again
    // from the administrator.
    sign_in(admin_);
    answer_ = (scratch_ / c.answer).string();
    during_dialog_ = c.during;
    EXPECT_EQ(export_pdf(c.sheet_id, nullptr, nullptr, false).refusal(), c.refusal) << c.name;
  }
  during_dialog_ = {};
  EXPECT_EQ(files_in(scratch_.path()), before);
  // Still the four from before: an export that is refused or cannot be written leaves no event.
  EXPECT_EQ(audits("document_exported"), 4);

  sign_in(admin_);
  answer_.clear();
  EXPECT_EQ(export_pdf(sheet["id"], nullptr, nullptr, false).value, nullptr) << "cancelled";
  EXPECT_EQ(audits("document_exported"), 4);
}

}  // namespace ite_exports_test

namespace ite_exports_outside_test {

using nlohmann::json;
namespace fs = std::filesystem;

// The folder of outside/check_exports.py, or none when it does not run.
std::string outside_folder() {
  // The variable may be unset, and building a string from a null pointer is undefined, so null is
  // turned into an empty text first.
  const char* folder = std::getenv("CORVANTILE_ITE_EXPORTS_DIR");
  return folder == nullptr ? "" : folder;
}

class IteExportsOutside : public projects_testing::Workstation {
 protected:
  // The fixture is built before the test body can skip itself, so it needs a usable database
  // either way: in memory when no folder is given, otherwise a file in that folder that outlasts
  // the test.
  IteExportsOutside()
      : Workstation(outside_folder().empty() ? ":memory:" : (fs::path(outside_folder()) / "exports.sqlite").string()) {}
};

// A project of three zones as a workbook and as a PDF, and one workbook copy.
TEST_F(IteExportsOutside, LeavesTheExportedFiles) {
  if (outside_folder().empty()) GTEST_SKIP() << "run by check_exports.py";
  const fs::path folder = outside_folder();
  app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{folder, std::nullopt}));
  // The copy would otherwise be handed to a desktop application. This opener accepts it and does
  // nothing.
  platform::opener::install([](const std::string&) {});
  std::string answer;
  // The callback reads answer by reference, so the loop below only has to assign a new path before
  // each export.
  app_.route_dialogs([&](shell::SaveDialog, std::move_only_function<void(std::optional<std::string>)> done) {
    done(answer);
  });
  const std::string project = seed_project("active", "P-7");
  // Saved out of order, so that the exported files also show the sorting by title.
  for (const char* name : {"Z3", "Z1", "Z2"}) {
    json zone = ite_testing::reference_zone();
    zone["projectId"] = project;
    zone["zone"] = name;
    const projects_testing::Reply saved =
        invoke("save_ite_sheet", {{"id", nullptr}, {"revision", nullptr}, {"inputs", zone}, {"snapshot", false}});
    ASSERT_FALSE(saved.failed) << saved.refusal();
  }
  for (const char* format : {"xlsx", "pdf"}) {
    answer = (folder / (std::string("project.") + format)).string();
    const projects_testing::Reply exported =
        invoke("export_ite", {{"projectId", project}, {"scope", "project"}, {"format", format},
                              {"inputs", json::object()}, {"sheetId", nullptr}, {"version", nullptr}});
    ASSERT_FALSE(exported.failed) << exported.refusal();
  }
  json zone = ite_testing::reference_zone();
  zone["projectId"] = project;
  // No dialog answer is involved in this copy: it goes below the data folder, which is the given
  // folder here.
  const projects_testing::Reply copy =
      invoke("open_ite_maintenance", {{"inputs", zone}, {"sheetId", nullptr}, {"version", nullptr}});
  ASSERT_FALSE(copy.failed) << copy.refusal();
  platform::opener::install({});
}

}  // namespace ite_exports_outside_test

namespace ite_exports_central_test {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* project = "3d1c2b4a-5e6f-4071-8293-a4b5c6d7e8f9";

// With the central account, the workbook copy goes where the user chooses,
// never inside the profile's encrypted folder, never over another file.
class CentralWorkbookCopy : public central_session::CentralSession {
 protected:
  // A central session needs a project row and an access grant before the command can use the
  // project, so both are written straight to the store.
  CentralWorkbookCopy() {
    const std::int64_t now = project_access::now();
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-5','active','{}','u','t','t')",
          project);
      // The two times bracket the present: with now at 1000 the grant runs from 990 to 4600. The
      // values are given by position, so they depend on the column order of the table.
      store.connection.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,'agent')", project, now - 10,
                               now + 3600);
    });
    app_.route_dialogs([this](shell::SaveDialog dialog, std::move_only_function<void(std::optional<std::string>)> done) {
      dialogs_.push_back(dialog);
      done(answer_.empty() ? std::nullopt : std::optional(answer_));
    });
    platform::opener::install([this](const std::string& address) { opened_.push_back(address); });
  }
  ~CentralWorkbookCopy() override { platform::opener::install({}); }

  // Returns the refusal, or an empty text on success, and fills value with the reply when one is
  // asked for.
  std::string open(json* value = nullptr) {
    json inputs = ite_testing::reference_zone();
    inputs["projectId"] = project;
    return refusal("open_ite_maintenance", {{"inputs", inputs}, {"sheetId", nullptr}, {"version", nullptr}}, value);
  }

  // A folder of its own, apart from the one holding the profile, so that there is a permitted
  // place to write to.
  database_testing::TempFolder outside_;
  std::vector<shell::SaveDialog> dialogs_;
  std::string answer_;
  std::vector<std::string> opened_;
};

TEST_F(CentralWorkbookCopy, GoesOutsideTheProfileToANewFile) {
  const fs::path profile = folder_.path() / "profile";
  // The path through this link looks like an outside one but ends in the profile, and it must be
  // refused like the direct path.
  fs::create_directory_symlink(profile, outside_.path() / "into-profile");
  std::ofstream(outside_.path() / "existing.xlsx") << "kept";
  // Cancelling is a refusal here, with its own message, whereas a cancelled export_ite replies
  // with null. A wrong extension and a place inside the profile share one message.
  const struct {
    std::string answer;
    std::string refusal;
  } cases[] = {
      {"", "Validation: Export Excel annulé ; la fiche reste conservée."},
      {(profile / "copie.xlsx").string(), "Validation: Choisissez un fichier .xlsx hors du profil protégé."},
      {(outside_.path() / "into-profile" / "copie.xlsx").string(),
       "Validation: Choisissez un fichier .xlsx hors du profil protégé."},
      {(outside_.path() / "copie.txt").string(), "Validation: Choisissez un fichier .xlsx hors du profil protégé."},
      {(outside_.path() / "existing.xlsx").string(),
       "Storage: Choisissez un nouveau fichier ; aucune copie existante n’est remplacée."},
  };
  for (const auto& c : cases) {
    answer_ = c.answer;
    EXPECT_EQ(open(), c.refusal) << c.answer;
  }
  // This one check covers the direct path and the one through the link, since both lead to the
  // same file.
  EXPECT_FALSE(fs::exists(profile / "copie.xlsx"));
  EXPECT_EQ(sheet_files_testing::file_text(outside_.path() / "existing.xlsx"), "kept");
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='ite_maintenance_exported'"), 0);
  EXPECT_TRUE(opened_.empty());

  answer_ = (outside_.path() / "copie.XLSX").string();
  json reply;
  ASSERT_EQ(open(&reply), "");
  EXPECT_EQ(reply, json({{"path", answer_}, {"opened", true}}));
  EXPECT_EQ(opened_, std::vector<std::string>{answer_});
  // Stops the test if no dialog was recorded, because calling back() on an empty vector is
  // undefined.
  ASSERT_FALSE(dialogs_.empty());
  EXPECT_EQ(dialogs_.back().title, "Exporter une copie Excel hors du stockage chiffré");
  EXPECT_EQ(dialogs_.back().filter_name, "Classeur Excel");
  EXPECT_TRUE(dialogs_.back().file_name.starts_with("Fiche-ITE-") && dialogs_.back().file_name.ends_with(".xlsx"));
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='ite_maintenance_exported'"), 1);
  EXPECT_FALSE(fs::exists(folder_.path() / "exports")) << "nothing under the data folder";
}

}  // namespace ite_exports_central_test
