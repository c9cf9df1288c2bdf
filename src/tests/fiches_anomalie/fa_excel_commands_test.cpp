// The « Suivi FA » workbook through the registry: fa_export_excel's series,
// default names, dialog and failures; fa_import_excel's refusals in their
// order, its counts, and an export taken into an empty project and again.
#include "fiches_anomalie/fa_excel.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/doors/support.hpp"

#include <fstream>

namespace fa_excel_commands_test {

using fiches_anomalie::fa_excel::Row;
using nlohmann::json;
using projects_testing::Reply;
namespace fs = std::filesystem;
using sheet_files_testing::file_text;

// One missing label of the two is enough to get this refusal: headers.xlsx below has « Statut »
// but writes « N°FA » without the space, which is not the label « N° FA ».
const std::string missing_columns =
    "Validation: Colonnes « N° FA » et « Statut » introuvables : importez le classeur « Suivi FA ».";

// Plays the person at the save dialog. Each export runs through the registry, the handler records
// the dialog it opens, and answer_ decides what comes back, so a test sets answer_ before it calls
// export_excel. Exported files are read back with the program's own sheet_rows.
class SuiviFa : public projects_testing::Workstation {
 protected:
  SuiviFa() {
    // The dialog is recorded before it is answered, so dialogs_ counts cancelled and lost ones
    // too. For "lost" the handler returns without calling done, and the callback is destroyed with
    // its parameter; the export must then still give a reply.
    app_.route_dialogs([this](shell::SaveDialog dialog, std::move_only_function<void(std::optional<std::string>)> done) {
      dialogs_.push_back(dialog);
      if (answer_ != "lost") done(answer_.empty() ? std::nullopt : std::optional(answer_));
    });
    // The slash in the number and the spaces around the company name are deliberate: the first
    // must become an underscore in the file name (12_34 A), the second must be gone from the
    // column title (Reprise Alpha).
    project_ = seed_project("active", "12/34 A");
    execute("INSERT INTO companies(id,name,name_key,created_at,updated_at) VALUES('alpha',' Alpha ','alpha','x','x')");
    execute("UPDATE projects SET company_id='alpha' WHERE id='" + project_ + "'");
  }

  // Saves a sheet as new (null id, revision 0) through fa_save and returns its id, or "" if the
  // reply has none. A refusal is reported with EXPECT because ASSERT cannot be used in a function
  // that returns a value, so the test goes on after it.
  std::string sheet(const std::string& project, json changes) {
    json fa = {{"number", 1},       {"status", "a_envoyer"}, {"origin", "VT"},  {"poste", "SEI 13"},
               {"installationName", "Rack"}, {"subject", "Signal éteint"}, {"description", "Lampe & câble"},
               {"blocking", true},  {"createdBy", "x"},      {"createdAt", "2020-01-01T00:00:00Z"}};
    // A merge patch replaces the keys it names and leaves the rest: {"number", 3} changes just the
    // number. A null would remove the key instead of storing null.
    fa.merge_patch(changes);
    const Reply saved = invoke("fa_save", {{"projectId", project}, {"id", nullptr}, {"expectedRevision", 0}, {"fa", fa}});
    EXPECT_FALSE(saved.failed) << saved.refusal();
    return saved.value.value("id", "");
  }
  // With no register the command gets null, which must select the VT series.
  Reply export_excel(const std::string& project, json register_name = nullptr) {
    return invoke("fa_export_excel", {{"projectId", project}, {"register", register_name}});
  }
  Reply import_excel(const std::string& project, const fs::path& path) {
    return invoke("fa_import_excel", {{"projectId", project}, {"path", path.string()}});
  }
  std::vector<Row> rows_of(const fs::path& path) { return fiches_anomalie::fa_excel::sheet_rows(file_text(path)); }
  // Binary mode keeps the bytes of a package as they are. The stream is a temporary, so the file
  // is flushed and closed when the statement ends and the next command can read it.
  void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  // Numbers and statuses of a project's sheets, by number.
  json stored(const std::string& project) {
    // Pairs sort by number, then status, so the order in which fa_list gives the items does not
    // matter. A number held in two series appears twice. The vector turns into a JSON array of
    // two-element arrays, the form that json({{1, "a_envoyer"}, ...}) has in the comparison.
    std::vector<std::pair<int, std::string>> found;
    const Reply listed = invoke("fa_list", {{"projectId", project}});
    for (const json& item : listed.value["items"]) found.emplace_back(item["fa"]["number"], item["fa"]["status"]);
    std::ranges::sort(found);
    return found;
  }

  cipher_test::ScratchDirectory scratch_;
  std::string project_;
  std::vector<shell::SaveDialog> dialogs_;
  std::string answer_;  // "" cancels, "lost" drops the dialog
};

// Sheets are saved in the order 3, 1, 2 so that the order 1, 3 in the file shows a sort by number.
TEST_F(SuiviFa, ExportsOneSeriesWhereTheDialogChose) {
  sheet(project_, {{"number", 3}});
  sheet(project_, {{"number", 1}, {"sent", {{"name", "Alice"}, {"function", "Resp"}, {"date", "2024-03-05"}}},
                   {"status", "envoyee"}});
  sheet(project_, {{"number", 2}});
  // The status is changed inside the stored payload, past the checks of fa_save; the export must
  // leave the sheet out on this value alone.
  execute("UPDATE fiches_anomalie SET payload=json_set(payload,'$.status','annulee') WHERE number=2");
  // This save succeeds although VT already has a number 1: numbers are counted per series, and the
  // origin decides the series.
  sheet(project_, {{"number", 1}, {"origin", "Contrôles"}, {"subject", "Contrôle"}});

  answer_ = (scratch_ / "suivi.xlsx").string();
  const Reply saved = export_excel(project_);
  ASSERT_FALSE(saved.failed) << saved.refusal();
  EXPECT_EQ(saved.value, answer_);
  ASSERT_EQ(dialogs_.size(), 1U);
  EXPECT_EQ(dialogs_[0].title, "Exporter le suivi des FA");
  EXPECT_EQ(dialogs_[0].filter_name, "Classeur Excel");
  EXPECT_EQ(dialogs_[0].extensions, std::vector<std::string>{"xlsx"});
  EXPECT_EQ(dialogs_[0].file_name, "Suivi FA VT 12_34 A.xlsx");
  std::vector<Row> rows = rows_of(answer_);
  ASSERT_EQ(rows.size(), 3U) << "the cancelled sheet and the other series stay out";
  EXPECT_EQ(rows[0][9], "Reprise Alpha");
  // Column 12 is the sender's name and 14 the sending date, turned from 2024-03-05 into
  // 05/03/2024. Row 2 is number 3, as 2 was cancelled.
  EXPECT_EQ((std::vector<std::string>{rows[1][0], rows[1][1], rows[1][12], rows[1][14], rows[2][0]}),
            (std::vector<std::string>{"1", "Envoyée", "Alice", "05/03/2024", "3"}));
  EXPECT_EQ(rows[1][10], "Lampe & câble");

  // A register that is not text is refused, while unknown text, as in the loop below, falls back
  // to VT. The match is exact: a capital or a leading space is enough to miss "controles".
  EXPECT_TRUE(export_excel(project_, 7).failed);
  for (const json& other : {json("vt"), json("Controles"), json(" controles")}) {
    ASSERT_FALSE(export_excel(project_, other).failed);
    EXPECT_EQ(dialogs_.back().file_name, "Suivi FA VT 12_34 A.xlsx") << other;
  }
  ASSERT_FALSE(export_excel(project_, "controles").failed);
  EXPECT_EQ(dialogs_.back().file_name, "Suivi FA contrôles 12_34 A.xlsx");
  // The dialog gave the same path again, so this export replaced the earlier file: two rows are
  // the titles and the one sheet of the other series.
  rows = rows_of(answer_);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1][11], "Contrôle");
}

TEST_F(SuiviFa, ExportFailuresAndCancel) {
  const std::string empty_project = seed_project("active", "E-1");
  answer_ = "";
  // Cancelling is a success with a null value, which lets the caller tell it from the path of a
  // written file and from a refusal.
  const Reply cancelled = export_excel(empty_project);
  EXPECT_FALSE(cancelled.failed);
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_EQ(dialogs_.size(), 1U) << "a project without sheets still opens the dialog";

  // The paths come from the dialog's answer, so these refusals arise after it. A relative path and
  // a file URL are both refused as paths; the third is absolute and passes that check, but its
  // folder does not exist, so the writing fails.
  const std::pair<std::string, std::string> failures[] = {
      {"relative/suivi.xlsx", "Validation: Chemin d’export invalide."},
      {"file:///tmp/suivi.xlsx", "Validation: Chemin d’export invalide."},
      {(scratch_ / "missing" / "suivi.xlsx").string(), "Validation: Écriture du classeur impossible."},
      {"lost", "Validation: Export interrompu."},
  };
  for (const auto& [answer, refusal] : failures) {
    answer_ = answer;
    EXPECT_EQ(export_excel(empty_project).refusal(), refusal) << answer;
  }
  EXPECT_EQ(export_excel("no-such-project").refusal(), "Storage: Impossible d’effectuer cette opération. Réessayez.");
  // Counted here, after the dialogs of the cases above, so that the last check covers just the two
  // exports that follow: one without the right to the project, one with the session locked.
  const std::size_t asked = dialogs_.size();
  bind();
  // The role is the manager's and the time window includes the present, so the false given here is
  // what makes the project refused.
  grant(empty_project, false, "responsable", now() - 10, now() + 3600);
  EXPECT_EQ(export_excel(empty_project).refusal(),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
  invoke("lock_session", json::object());
  EXPECT_TRUE(export_excel(empty_project).failed);
  EXPECT_EQ(dialogs_.size(), asked) << "no dialog without a session";
}

TEST_F(SuiviFa, ImportRefusesWhatItCannotRead) {
  const fs::path folder = scratch_.path();
  write(folder / "not-a-workbook.xlsx", "just text");
  {
    // Seeking to the last position and writing one byte gives a file of exactly 20,971,520 bytes
    // (20 × 1024 × 1024) without building it in memory. The inner block closes the stream, so that
    // the copy made next reads the whole file.
    std::ofstream big(folder / "big.xlsx", std::ios::binary);
    big.seekp(20'971'520 - 1);
    big.put('\0');
  }
  std::ofstream(folder / "bigger.xlsx", std::ios::binary) << file_text(folder / "big.xlsx") << 'x';
  const std::string empty_sheet = fiches_anomalie::fa_excel::workbook({});
  write(folder / "empty.xlsx", empty_sheet);
  write(folder / "headers.xlsx", fiches_anomalie::fa_excel::workbook({{"N°FA", "Statut", "Objet"}, {"1", "A envoyer", "x"}}));
  fs::create_directory(folder / "folder.xlsx");

  // The two large files hold the bound from both sides: one byte over is refused for its size,
  // while the file of exactly 20 MiB passes that check and is refused because its zeros are no
  // workbook. The directory exists under an .xlsx name but gives no bytes, so it gets the same
  // answer as an absent file.
  const std::pair<fs::path, std::string> cases[] = {
      {folder / "absent.xlsx", "Validation: Fichier illisible."},
      {folder / "folder.xlsx", "Validation: Fichier illisible."},
      {folder / "bigger.xlsx", "Validation: Classeur trop volumineux (20 Mo au plus)."},
      {folder / "big.xlsx", "Validation: Classeur Excel illisible (.xlsx attendu)."},
      {folder / "not-a-workbook.xlsx", "Validation: Classeur Excel illisible (.xlsx attendu)."},
      {folder / "empty.xlsx", "Validation: Feuille « Suivi FA » vide."},
      {folder / "headers.xlsx", missing_columns},
  };
  // All before the store: a locked session changes nothing.
  invoke("lock_session", json::object());
  for (const auto& [path, refusal] : cases) EXPECT_EQ(import_excel(project_, path).refusal(), refusal) << path;
}

TEST_F(SuiviFa, AnExportTakenIntoAnEmptyProjectThenAgain) {
  // The order number belongs to the receiving project; the query further down finds it in each
  // imported sheet, although the workbook comes from another project.
  execute("UPDATE projects SET details_json='{\"faOrderNumber\":\"CMD-7\"}' WHERE id='" + project_ + "'");
  const std::string source = seed_project("active", "S-1");
  // Three sheets in three states, with number 3 left out: the import must keep the numbers and the
  // gap, not count anew.
  sheet(source, {{"number", 1}});
  sheet(source, {{"number", 2}, {"sent", {{"name", "Alice"}, {"function", "Resp"}, {"date", "2024-03-05"}}},
                 {"status", "envoyee"}});
  sheet(source, {{"number", 4},
                 {"sent", {{"name", "Alice"}, {"function", "Resp"}, {"date", "2024-03-05"}}},
                 {"acknowledged", {{"name", "Bob"}, {"function", "MOE"}, {"date", "2024-03-06"}}},
                 {"closure", {{"observation", "Fait"}, {"signature", {{"name", "Dan"}, {"function", "Chef"}, {"date", "2024-03-08"}}}}},
                 {"status", "cloturee"}});
  // answer_ serves twice: as the path the dialog gives to the export, and as the file imported
  // afterwards.
  answer_ = (scratch_ / "source.xlsx").string();
  ASSERT_FALSE(export_excel(source).failed);

  // A sheet of the other series with the number 1 does not block the row.
  sheet(project_, {{"number", 1}, {"origin", "Contrôles"}});
  const Reply first = import_excel(project_, answer_);
  ASSERT_FALSE(first.failed) << first.refusal();
  EXPECT_EQ(first.value, json({{"imported", 3}, {"skipped", 0}, {"invalid", 0}}));
  // Four sheets: the project's own number 1 of the other series, and the three VT rows beside it.
  EXPECT_EQ(stored(project_), json({{1, "a_envoyer"}, {1, "a_envoyer"}, {2, "envoyee"}, {4, "cloturee"}}));
  EXPECT_EQ(scalar("SELECT count(*) FROM fiches_anomalie WHERE project_id='" + project_ +
                   "' AND json_extract(payload,'$.orderNumber')='CMD-7' AND json_extract(payload,'$.origin')='VT'"),
            3);
  // Seven events: three for the imported rows, each audited as a save, and four for the sheet()
  // calls, three in the source project and one here.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.save'"), 3 + 4);
  // All three numbers are now held in the VT series, so the rows are skipped.
  const Reply again = import_excel(project_, answer_);
  EXPECT_EQ(again.value, json({{"imported", 0}, {"skipped", 3}, {"invalid", 0}}));

  // Rows a site typed: a number too large, a number twice, rows without number.
  const std::vector<Row> typed = {{"N° FA", "Statut", "Objet"}, {"100000", "", "Trop grand"}, {"7", "", "Un"},
                                  {"7", "", "Deux"},             {"", "", "Sans numéro"},      {"12a", "", "x"}};
  // Of the five rows below the titles, three are counted: 100000 is invalid, the first 7 is
  // imported although its status is empty, and the second 7 is skipped because the row before it
  // took the number. The rows with "" and "12a" give no number and enter none of the counts.
  write(scratch_ / "typed.xlsx", fiches_anomalie::fa_excel::workbook(typed));
  EXPECT_EQ(import_excel(project_, scratch_ / "typed.xlsx").value, json({{"imported", 1}, {"skipped", 1}, {"invalid", 1}}));
}

TEST_F(SuiviFa, ImportIsTheManagersAndAllOrNothing) {
  // Titles without rows are a valid table with nothing to do, unlike an empty sheet, which is
  // refused.
  write(scratch_ / "header.xlsx", fiches_anomalie::fa_excel::workbook({{"N° FA", "Statut"}}));
  EXPECT_EQ(import_excel(project_, scratch_ / "header.xlsx").value, json({{"imported", 0}, {"skipped", 0}, {"invalid", 0}}));

  // The second row's write fails: the first is undone with it.
  write(scratch_ / "two.xlsx", fiches_anomalie::fa_excel::workbook({{"N° FA", "Statut", "Objet"}, {"1", "", "a"}, {"2", "", "b"}}));
  // A TEMP trigger exists for the connection that created it, so the import has to run on the same
  // one. ABORT undoes the failing INSERT but leaves earlier statements of a transaction standing;
  // that row 1 is gone afterwards is therefore the work of the import's own rollback.
  execute("CREATE TEMP TRIGGER refuse_two BEFORE INSERT ON fiches_anomalie WHEN NEW.number=2 "
          "BEGIN SELECT RAISE(ABORT,'refused'); END");
  EXPECT_TRUE(import_excel(project_, scratch_ / "two.xlsx").failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM fiches_anomalie"), 0);
  // The audit event of row 1 must go with it, or the journal would tell of a save that did not
  // last.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.save'"), 0);
  execute("DROP TRIGGER refuse_two");
  // The same file now imports both rows, none skipped: the failed attempt left no number taken.
  EXPECT_EQ(import_excel(project_, scratch_ / "two.xlsx").value, json({{"imported", 2}, {"skipped", 0}, {"invalid", 0}}));

  bind();
  grant(project_, true, "agent", now() - 10, now() + 3600);
  sign_in(technician_);
  // The header-only file was accepted above, so the refusal comes from the agent's role and not
  // from the file, even when there is no row to write.
  EXPECT_EQ(import_excel(project_, scratch_ / "header.xlsx").refusal(),
            "Forbidden: Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le cahier, "
            "remplissez vos fiches et gérez les réserves.");
}

}  // namespace fa_excel_commands_test
