// The maintenance and cable sheet files through the registry: the content
// checks before any lock, the membership check, the dialogs asked and the
// files written in the chosen folder or beside the chosen workbook.
#include "tests/doors/support.hpp"
#include "tests/projects/fixture.hpp"
#include <algorithm>

namespace sheet_files_exports_test {

using nlohmann::json;
using projects_testing::Reply;
namespace fs = std::filesystem;
using sheet_files_testing::byte_array;
using sheet_files_testing::file_text;

// The default content opens with the five bytes "%PDF-", so it passes the signature check; tests
// of that check pass their own bytes.
json file(const std::string& name, std::string_view bytes = "%PDF-1") { return {{"name", name}, {"bytes", byte_array(bytes)}}; }

// Runs the export commands with the save dialog replaced by a recorder. Each dialog is stored
// before it is answered, so the tests can check its title, filter and proposed name, and can also
// tell from the count that a refusal came before any dialog.
class SheetExports : public projects_testing::Workstation {
 protected:
  SheetExports() {
    app_.route_dialogs([this](shell::SaveDialog dialog, std::move_only_function<void(std::optional<std::string>)> done) {
      dialogs_.push_back(dialog);
      // Answers at once, inside the call, with whatever answer_ holds at that moment; a test sets
      // answer_ before invoking the command.
      done(answer_.empty() ? std::nullopt : std::optional(answer_));
    });
    project_ = seed_project();
  }
  // For the commands that take a list of named files: both folder exports and the workbook save.
  Reply files(const std::string& command, const std::vector<json>& list) {
    return invoke(command, {{"projectId", project_}, {"files", json(list)}});
  }
  // For the commands that save one PDF, where the name is a separate argument.
  Reply single(const std::string& command, std::string_view pdf, const std::string& name) {
    return invoke(command, {{"projectId", project_}, {"pdf", byte_array(pdf)}, {"fileName", name}});
  }

  cipher_test::ScratchDirectory scratch_;
  std::string project_;
  std::vector<shell::SaveDialog> dialogs_;
  std::string answer_;  // "" cancels
};

// The session is locked first, so a command that reached the session check would answer
// "Session:". A "Validation:" refusal therefore shows that the content was examined earlier.
TEST_F(SheetExports, ContentIsCheckedBeforeTheSession) {
  invoke("lock_session", json::object());
  const std::string zip = "PK\x03\x04";
  // One more than the 2000 files that pass further down.
  const std::vector<json> many_pdfs(2001, file("a"));
  // Each row breaks one bound: no file, 2001 PDFs, five workbooks where four pass, or a signature
  // that is cut short or belongs to another format. One bad file refuses the whole list, as "b"
  // does beside a valid "a".
  const struct {
    std::string command;
    std::vector<json> list;
    std::string refusal;
  } lists[] = {
      {"maintenance_export_pdfs", {}, "Aucune fiche de maintenance à enregistrer."},
      {"maintenance_export_pdfs", many_pdfs, "Aucune fiche de maintenance à enregistrer."},
      {"maintenance_export_pdfs", {file("a"), file("b", "%PDF")}, "PDF de fiche de maintenance invalide."},
      {"cable_export_pdfs", {}, "Aucun dossier câble à enregistrer."},
      {"cable_export_pdfs", many_pdfs, "Aucun dossier câble à enregistrer."},
      {"cable_export_pdfs", {file("a", "%PDX-")}, "PDF de fiche câble invalide."},
      {"maintenance_save_xlsx", {}, "Classeur Excel de fiche de maintenance invalide."},
      {"maintenance_save_xlsx", std::vector<json>(5, file("a", zip)), "Classeur Excel de fiche de maintenance invalide."},
      {"maintenance_save_xlsx", {file("a", "PK\x03")}, "Classeur Excel de fiche de maintenance invalide."},
      {"maintenance_save_xlsx", {file("a", "%PDF-")}, "Classeur Excel de fiche de maintenance invalide."},
  };
  for (const auto& c : lists)
    EXPECT_EQ(files(c.command, c.list).refusal(), "Validation: " + c.refusal) << c.command << " " << c.list.size();
  // "%PDF" is one byte short of the signature, and empty content fails the same way.
  EXPECT_EQ(single("maintenance_save_pdf", "%PDF", "x").refusal(), "Validation: PDF de fiche de maintenance invalide.");
  EXPECT_EQ(single("cable_save_pdf", "", "x").refusal(), "Validation: PDF de fiche câble invalide.");
  // The bounds pass: the session is asked next.
  for (const auto& [command, list] : {std::pair<std::string, std::vector<json>>{"maintenance_export_pdfs", std::vector<json>(2000, file("a", "%PDF-"))},
                                      {"maintenance_save_xlsx", std::vector<json>(4, file("a", zip))}})
    EXPECT_EQ(files(command, list).refusal().substr(0, 8), "Session:") << command;
  // Covers every call above, including the two lists that got as far as the session check.
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(SheetExports, AReaderExportsOnlyAllowedProjects) {
  sign_in(reader_);
  answer_ = scratch_.path().string();
  const Reply exported = files("cable_export_pdfs", {file("a")});
  EXPECT_FALSE(exported.failed) << exported.refusal();
  bind();  // a bound workstation without a grant: the project is not allowed
  EXPECT_EQ(files("cable_export_pdfs", {file("a")}).refusal(),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
  // Only the first export asked for a folder; the forbidden one was refused before its dialog.
  EXPECT_EQ(dialogs_.size(), 1U);
}

TEST_F(SheetExports, FolderExportWritesEveryFileInTheFolder) {
  const fs::path folder = scratch_ / "export";
  fs::create_directories(folder);
  answer_ = folder.string();
  // A link in the folder where a file goes is replaced, its target left as it was.
  const fs::path outside = scratch_ / "outside.pdf";
  cipher_test::write_file(outside, {'o'});
  fs::create_symlink(outside, folder / "_x.pdf");
  // The names are chosen to meet the cleaning and numbering rules. "../x" becomes ".._x", then
  // loses its leading stops and gives "_x.pdf". " Même " is trimmed to a name already taken and
  // gets " (2)". "Fiche/1", "Fiche_1" and "fiche:1" clean to one name apart from case, so the last
  // is numbered (3) but keeps its small f. The empty name takes the maintenance fallback.
  const Reply reply = files("maintenance_export_pdfs",
                            {file("../x", "%PDF-1"), file("Même", "%PDF-2"), file(" Même ", "%PDF-3"), file("", "%PDF-4"),
                             file("Fiche/1", "%PDF-5"), file("Fiche_1", "%PDF-6"), file("fiche:1", "%PDF-7")});
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value, (json{{"count", 7}, {"folder", folder.string()}}));
  EXPECT_EQ(file_text(folder / "_x.pdf"), "%PDF-1");
  EXPECT_FALSE(fs::is_symlink(folder / "_x.pdf"));
  EXPECT_EQ(file_text(outside), "o");
  // Names that are one after cleaning (ASCII case aside) are numbered in order.
  EXPECT_EQ(file_text(folder / "Même.pdf"), "%PDF-2");
  EXPECT_EQ(file_text(folder / "Même (2).pdf"), "%PDF-3");
  EXPECT_EQ(file_text(folder / "Fiche_1.pdf"), "%PDF-5");
  EXPECT_EQ(file_text(folder / "Fiche_1 (2).pdf"), "%PDF-6");
  EXPECT_EQ(file_text(folder / "fiche_1 (3).pdf"), "%PDF-7");
  EXPECT_EQ(file_text(folder / "Fiche de maintenance.pdf"), "%PDF-4");
  // Seven entries for seven inputs: a name clash that overwrote a file would leave fewer, and a
  // forgotten temporary file would leave more. The link's target lies outside this folder and
  // isn't counted.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 7) << "the count is what is written";
  ASSERT_EQ(dialogs_.size(), 1U);
  EXPECT_TRUE(dialogs_[0].folder);
  EXPECT_EQ(dialogs_[0].title, "Dossier où enregistrer les fiches de maintenance");

  // A folder where a file goes stops the export there: the files before it
  // stay whole, nothing after it or half-written is left, and the refusal
  // says how many were written.
  const struct {
    // Index of the file whose place is taken, which is also the number of files written before the
    // stop.
    std::size_t blocked;
    std::string written;
  } stops[] = {{0, "Aucun fichier enregistré."}, {1, "1 fichier sur 3 enregistré."}, {2, "2 fichiers sur 3 enregistrés."}};
  for (const auto& stop : stops) {
    const fs::path into = scratch_ / ("stop-" + std::to_string(stop.blocked));
    const std::vector<std::string> names{"a", "b", "c"};
    // A directory named like the output makes the write fail at that file. With blocked = 1,
    // "a.pdf" is written, "b.pdf" is the directory and "c.pdf" must not appear.
    fs::create_directories(into / (names[stop.blocked] + ".pdf"));
    answer_ = into.string();
    EXPECT_EQ(files("cable_export_pdfs", {file("a", "%PDF-a"), file("b", "%PDF-b"), file("c", "%PDF-c")}).refusal(),
              "Validation: Écriture d’un PDF impossible dans ce dossier. " + stop.written);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(into)) left.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted before comparison.
    std::ranges::sort(left);
    // The + 1 keeps the blocking directory itself in the expected listing: for blocked = 1 that is
    // "a.pdf" and "b.pdf".
    std::vector<std::string> expected(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(stop.blocked) + 1);
    for (std::string& name : expected) name += ".pdf";
    EXPECT_EQ(left, expected) << "no temporary or later file in the folder";
    // Stops before the blocked index, because that entry is a directory and has no content to
    // read.
    for (std::size_t k = 0; k < stop.blocked; ++k) EXPECT_EQ(file_text(into / expected[k]), "%PDF-" + names[k]);
  }
  EXPECT_EQ(dialogs_.back().title, "Dossier où enregistrer les fiches câbles");
  answer_ = folder.string();

  answer_ = "";
  // Cancelling the dialog is not a refusal: the command succeeds with a null value.
  EXPECT_TRUE(files("cable_export_pdfs", {file("e")}).value.is_null());
  // A URL is not accepted as a folder, even though it names one.
  answer_ = "file:///tmp";
  EXPECT_EQ(files("cable_export_pdfs", {file("e")}).refusal(), "Validation: Dossier invalide.");
  EXPECT_FALSE(fs::exists(folder / "e.pdf"));
}

TEST_F(SheetExports, SinglePdfGoesWhereTheDialogSays) {
  const fs::path chosen = scratch_ / "sans extension";
  answer_ = chosen.string();
  // A blank file name only affects the proposal: the dialog offers the cable fallback, "Fiche
  // câble.pdf", while the file goes to the path that was chosen.
  const Reply saved = single("cable_save_pdf", "%PDF-c", "  ");
  EXPECT_EQ(saved.value, chosen.string()) << "the choice is neither renamed nor given an extension";
  EXPECT_EQ(file_text(chosen), "%PDF-c");
  ASSERT_EQ(dialogs_.size(), 1U);
  EXPECT_EQ(dialogs_[0].title, "Enregistrer la fiche câble");
  EXPECT_EQ(dialogs_[0].filter_name, "Document PDF");
  EXPECT_EQ(dialogs_[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(dialogs_[0].file_name, "Fiche câble.pdf");
  EXPECT_FALSE(dialogs_[0].folder);

  // A link at the chosen path is replaced by the file, never written through.
  const fs::path target = scratch_ / "cible.pdf";
  cipher_test::write_file(target, {'t', 't'});
  const fs::path link = scratch_ / "lien.pdf";
  fs::create_symlink(target, link);
  answer_ = link.string();
  ASSERT_FALSE(single("maintenance_save_pdf", "%PDF-l", "x").failed);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(file_text(link), "%PDF-l");
  EXPECT_EQ(file_text(target), "tt");

  // The parent folder doesn't exist and isn't created, so the write fails. The dialog has been
  // shown by then, which is why its cleaned proposal can be checked below.
  answer_ = (scratch_ / "absent" / "x.pdf").string();
  EXPECT_EQ(single("maintenance_save_pdf", "%PDF-m", "a:b*c?").refusal(), "Validation: Écriture du PDF impossible.");
  EXPECT_EQ(dialogs_.back().title, "Enregistrer la fiche de maintenance");
  EXPECT_EQ(dialogs_.back().file_name, "a_b_c_.pdf");
  // A relative path is refused as a path, with a different text from that of a failed write.
  answer_ = "relatif.pdf";
  EXPECT_EQ(single("maintenance_save_pdf", "%PDF-m", "x").refusal(), "Validation: Chemin invalide.");
  answer_ = "";
  EXPECT_TRUE(single("maintenance_save_pdf", "%PDF-m", "x").value.is_null());
}

// The first workbook goes to the chosen path whatever its own name; the others go into the same
// folder under their cleaned names. Here "Rapport.pdf" is written as "Choisi.xlsx", "B/2" as
// "B_2.xlsx", and "Choisi" lands on "Choisi.xlsx" again, so content 3 replaces content 1.
TEST_F(SheetExports, WorkbooksBesideTheFirst) {
  const fs::path chosen = scratch_ / "Choisi.xlsx";
  answer_ = chosen.string();
  // The literals are split because a hex escape takes in every hex digit that follows: "\x041"
  // would be read as one escape instead of the byte 4 and the character 1.
  const Reply saved = files("maintenance_save_xlsx", {file("Rapport.pdf", "PK\x03\x04" "1"), file("B/2", "PK\x03\x04" "2"),
                                                      file("Choisi", "PK\x03\x04" "3")});
  ASSERT_FALSE(saved.failed) << saved.refusal();
  EXPECT_EQ(saved.value, chosen.string());
  EXPECT_EQ(file_text(scratch_ / "B_2.xlsx"), "PK\x03\x04" "2");
  EXPECT_EQ(file_text(chosen), "PK\x03\x04" "3") << "a further workbook of the same name replaces the first";
  ASSERT_EQ(dialogs_.size(), 1U);
  EXPECT_EQ(dialogs_[0].title, "Enregistrer la fiche de maintenance (Excel)");
  EXPECT_EQ(dialogs_[0].filter_name, "Classeur Excel");
  EXPECT_EQ(dialogs_[0].extensions, std::vector<std::string>{"xlsx"});
  // The proposed name comes from the first workbook, its ".pdf" ending exchanged for ".xlsx".
  EXPECT_EQ(dialogs_[0].file_name, "Rapport.xlsx");

  answer_ = (scratch_ / "absent" / "x.xlsx").string();
  EXPECT_EQ(files("maintenance_save_xlsx", {file("a", "PK\x03\x04")}).refusal(),
            "Validation: Écriture du classeur impossible.");
  answer_ = "";
  EXPECT_TRUE(files("maintenance_save_xlsx", {file("a", "PK\x03\x04")}).value.is_null());
}

}  // namespace sheet_files_exports_test
