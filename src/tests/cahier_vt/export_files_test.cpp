// Saving an exported notebook PDF or workbook through the registry: the byte
// checks before anything else, the notebook and the standing, the dialog it
// asks, the path rules and a file that is whole or absent; and the
// suggested name's cleaning and extension rule.
#include "tests/cahier_vt/fixture.hpp"
#include "tests/file_contents.hpp"
#include "tests/scripted_dialogs.hpp"

#include "doors/file_names.hpp"
#include "common/uuid.hpp"

#include <filesystem>
#include <fstream>
#include <vector>

namespace cahier_vt_export_files_test {

using namespace cahier_vt_testing;
using nlohmann::json;

// Goes by the string's length and not by a terminator, so a zero byte inside the text would be
// kept.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Each test starts bound, with a "responsable" grant and one stored notebook created by the
// central account. The dialogs are scripted: a test puts the path to choose in answers and reads
// in asked what the command requested.
class NotebookExport : public NotebookDesk {
 protected:
  NotebookExport() {
    bind_with_grant();
    id_ = seed_notebook(notebook(projects_testing::account));
  }
  // The default name holds a slash on purpose: the suggested name must come back with "A_B" in
  // place of "A/B".
  projects_testing::Reply save(const std::string& command, const std::vector<std::uint8_t>& bytes,
                               const std::string& name = "Cahier VT Poste A/B - 12-B - reserves") {
    return invoke(command, {{"cahierId", id_}, {"bytes", bytes}, {"fileName", name}});
  }
  // The call's text written directly: a 128 MiB byte array as a JSON tree
  // would take gigabytes of the test's own memory.
  projects_testing::Reply save_text(const std::string& command, std::string_view content) {
    std::string arguments = R"({"cahierId":")" + id_ + R"(","fileName":"x","bytes":[)";
    // A byte takes at most three digits and a comma, hence four characters each, and two more for
    // the closing "]}". Reserving once avoids repeated copies of a text of several hundred
    // megabytes.
    arguments.reserve(arguments.size() + content.size() * 4 + 2);
    // Without the cast, a byte such as 0xFF would be written as -1 where char is signed.
    for (const char c : content) arguments.append(std::to_string(static_cast<unsigned char>(c))).push_back(',');
    // Removes the last comma. With no content there is none, and the opening bracket would be lost
    // instead.
    if (!content.empty()) arguments.pop_back();
    arguments += "]}";
    return invoke_text(command, std::move(arguments));
  }
  // Lists names without descending into subfolders and in no promised order, so callers compare a
  // count or a single name.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dialogs_.folder)) names.push_back(entry.path().filename());
    return names;
  }

  std::string id_;
  // Built before the constructor's body runs but after the base class, so app_ is ready to be
  // handed over.
  test_dialogs::ScriptedSaveDialogs dialogs_{app_, "notebook-export-"};
};

TEST_F(NotebookExport, SavesEachFormatWhereChosenWithItsDialog) {
  struct Case {
    std::string command, content, chosen, filter, extension, suggested;
  };
  // The workbook is saved as "classeur.XLSX", which shows that the extension of the chosen path is
  // matched without regard to case.
  const std::vector<Case> cases = {
      {"cahier_vt_save_pdf", "%PDF-1.7 corps", "cahier.pdf", "Document PDF", "pdf",
       "Cahier VT Poste A_B - 12-B - reserves.pdf"},
      {"cahier_vt_save_excel", std::string("PK\x03\x04", 4) + "zip", "classeur.XLSX", "Classeur Excel", "xlsx",
       "Cahier VT Poste A_B - 12-B - reserves.xlsx"},
  };
  for (const Case& c : cases) {
    // Cleared on each pass, so that the count of one below concerns this call's dialog alone.
    dialogs_.asked.clear();
    const std::filesystem::path target = dialogs_.folder / c.chosen;
    // The target already exists with other content, so the save must replace it whole; text left
    // over or appended would fail the comparison.
    std::ofstream(target) << "ancien contenu";
    dialogs_.answers = {target.string()};
    const auto reply = save(c.command, bytes_of(c.content));
    ASSERT_FALSE(reply.failed) << reply.refusal();
    EXPECT_EQ(reply.value, target.string());
    EXPECT_EQ(test_files::contents<std::string>(target), c.content);
    ASSERT_EQ(dialogs_.asked.size(), 1u);
    EXPECT_EQ(dialogs_.asked[0].title, "Exporter le cahier VT");
    EXPECT_EQ(dialogs_.asked[0].filter_name, c.filter);
    EXPECT_EQ(dialogs_.asked[0].extensions, std::vector<std::string>{c.extension});
    EXPECT_EQ(dialogs_.asked[0].file_name, c.suggested);
    EXPECT_FALSE(dialogs_.asked[0].folder);
  }
  EXPECT_EQ(folder_entries().size(), 2u);  // no temporary file left

  // Cancelling answers null and writes nothing.
  const auto cancelled = save("cahier_vt_save_pdf", bytes_of("%PDF-"));
  ASSERT_FALSE(cancelled.failed) << cancelled.refusal();
  EXPECT_TRUE(cancelled.value.is_null());
}

// Works through the order of the checks: bytes, then session, then notebook, then standing, and
// the dialog last. Each step passes the earlier checks, so its message tells how far the call
// went.
TEST_F(NotebookExport, RefusesBadBytesBeforeTheSessionAndAnAgentBeforeTheDialog) {
  // With no session, a refusal about the bytes proves that they were looked at first. The last
  // case has a good signature and so gets as far as the session refusal.
  state_->with_store("", [](shell::Store& store) { store.session.reset(); });
  const std::string pdf_refused = "Validation: PDF du cahier invalide.";
  const std::string workbook_refused = "Validation: Classeur du cahier invalide.";
  // "%PDF" lacks the final dash. The long one is 5 + 134,217,724 = 134,217,729 bytes, against a
  // limit of 134,217,728.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"cahier_vt_save_pdf", "%PDF", pdf_refused},
      {"cahier_vt_save_pdf", "PK\x03\x04 ", pdf_refused},
      {"cahier_vt_save_pdf", "%PDF-" + std::string(134'217'728 - 4, ' '), pdf_refused},  // one byte over
      {"cahier_vt_save_excel", std::string("PK\x03", 3), workbook_refused},
      {"cahier_vt_save_excel", "%PDF-1.7", workbook_refused},
      {"cahier_vt_save_excel", std::string("PK\x03\x04", 4), "Session: Session verrouillée. Connectez-vous pour continuer."},
  };
  // The failure note gives the size and not the content, which in one case runs to 128 MiB.
  for (const auto& [command, content, refusal] : cases)
    EXPECT_EQ(save_text(command, content).refusal(), refusal) << command << " " << content.size();

  sign_in(admin_);
  // The bytes are valid and the session is open, so the unknown id is the one thing left to
  // refuse.
  EXPECT_EQ(invoke("cahier_vt_save_pdf", {{"cahierId", common::Uuid::v4().to_string()},
                                          {"bytes", bytes_of("%PDF-")},
                                          {"fileName", "x"}})
                .refusal(),
            "Validation: Cahier VT introuvable.");
  // Puts an agent's grant on the project, so the same notebook is now refused for the role.
  grant(project_, true, "agent", now() - 60, now() + 86'400);
  sign_in(technician_);
  EXPECT_EQ(save("cahier_vt_save_excel", bytes_of("PK\x03\x04")).refusal(),
            "Forbidden: Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le "
            "cahier, remplissez vos fiches et gérez les réserves.");
  // Covers the whole test: not one of the calls above may have opened a dialog.
  EXPECT_TRUE(dialogs_.asked.empty());
}

TEST_F(NotebookExport, RefusesEveryUnfitPathAndLeavesNoPartialFile) {
  // A folder bearing the target's name: the path is absolute, has the right extension and an
  // existing parent, so the failure comes only when the file is to be put in place.
  std::filesystem::create_directories(dialogs_.folder / "occupé.pdf");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"relatif.pdf", "Validation: Chemin d’export invalide."},
      {"", "Validation: Chemin d’export invalide."},
      {(dialogs_.folder / "cahier.txt").string(), "Validation: Le fichier doit se terminer par .pdf."},
      {(dialogs_.folder / "cahier").string(), "Validation: Le fichier doit se terminer par .pdf."},
      {(dialogs_.folder / "absent" / "cahier.pdf").string(), "Validation: Écriture du PDF impossible."},
      {(dialogs_.folder / "occupé.pdf").string(), "Validation: Enregistrement du PDF impossible."},
  };
  for (const auto& [chosen, refusal] : cases) {
    dialogs_.answers = {chosen};
    EXPECT_EQ(save("cahier_vt_save_pdf", bytes_of("%PDF-1.7")).refusal(), refusal) << chosen;
  }
  // Only the folder made at the start may remain, and it must still be empty, so a leftover
  // temporary file would show in either place.
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"occupé.pdf"});
  EXPECT_TRUE(std::filesystem::is_empty(dialogs_.folder / "occupé.pdf"));

  // The extension follows the command and not the chosen path: ".pdf" passed above and is refused
  // for a workbook.
  dialogs_.answers = {(dialogs_.folder / "cahier.pdf").string()};
  EXPECT_EQ(save("cahier_vt_save_excel", bytes_of("PK\x03\x04")).refusal(),
            "Validation: Le fichier doit se terminer par .xlsx.");

  // With an empty dialog route the export is refused, whereas a cancelled dialog answers null
  // without failing.
  app_.route_dialogs({});
  EXPECT_EQ(save("cahier_vt_save_pdf", bytes_of("%PDF-")).refusal(), "Validation: Export interrompu.");
}

TEST(ExportFileName, KeepsLettersNumbersAndSafeMarksAndAlwaysTheExtension) {
  // 130 letters of two bytes each. The cut at 250 bytes keeps 125 whole letters, and the extension
  // comes on top, giving 254.
  const std::string long_stem = [] {
    std::string stem;
    for (int k = 0; k < 130; ++k) stem += "é";  // 260 bytes
    return stem;
  }();
  // A refused character becomes one underscore however many bytes it has, so the tab, "✓" and "😀"
  // give three, while each invalid byte gives its own. Dots stay and slashes go. An extension
  // already there is kept in its own case, but a different one is treated as part of the stem.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"Cahier VT Poste A/B - 12-B", "pdf", "Cahier VT Poste A_B - 12-B.pdf"},
      {"Réserves ½ Ⅻ \"x\":y\\z\t✓😀", "pdf", "Réserves ½ Ⅻ _x__y_z___.pdf"},
      {"classeur.XLSX", "xlsx", "classeur.XLSX"},
      {"classeur.pdf", "xlsx", "classeur.pdf.xlsx"},
      {"../../etc/passwd", "pdf", ".._.._etc_passwd.pdf"},
      {"", "pdf", ".pdf"},
      {"\xff\xfe", "pdf", "__.pdf"},
      {long_stem, "pdf", long_stem.substr(0, 250) + ".pdf"},
      {long_stem + ".PDF", "pdf", long_stem.substr(0, 250) + ".PDF"},
  };
  for (const auto& [hint, extension, expected] : cases)
    EXPECT_EQ(doors::file_names::export_file_name(hint, extension), expected) << hint;
}

}  // namespace cahier_vt_export_files_test
