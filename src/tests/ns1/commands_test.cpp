// The NS1 commands through the registry: a catalogue imported, reviewed and
// published with ns1_change, a request saved and read back with ns1_read,
// then archived with ns1_export, whose save dialog may be cancelled or
// refused while the archive stays, and an archive read back.
#include "tests/ns1/library.hpp"
#include "tests/file_contents.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/scripted_dialogs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ns1_commands_test {

using namespace ns1_testing;
using nlohmann::json;

// Drives the NS1 commands by name through `invoke`, on a database seeded with one edition linked
// to one file. `saved_request` walks the order the commands need: import, review, publish, search,
// then save, each step using an id or revision from the ones before. The tests start from the id
// it returns and export it, with `dialogs_` playing the user at the save dialog. They check both
// the reply and the rows left in the tables, so a refusal can be told apart from an export that
// was archived but not copied.
class Ns1Commands : public projects_testing::Workstation {
 protected:
  // The edition names `doc-1` and the link row names both `ed-1` and `file-1`, hence the order of
  // the inserts. `file-1` holds `source_sha`, the same value that `saved_request` sends as `sha`
  // when it imports.
  Ns1Commands() {
    execute("INSERT INTO reference_validation_permissions VALUES('" + admin_ + "','" + admin_ + "','t')");
    execute("INSERT INTO reference_documents (id,number,title,created_at,updated_at) "
            "VALUES ('doc-1','MT 02438','Catalogue NS1','t','t')");
    execute("INSERT INTO reference_editions (id,document_id,label,created_at,updated_at) VALUES ('ed-1','doc-1','3','t','t')");
    execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
            "original_name,notes,created_at) VALUES ('file-1','MT 02438','Catalogue NS1','3','2024-05-02','document',"
            "'',10,'" + source_sha + "','ns1.pdf','','t')");
    execute("INSERT INTO reference_edition_files VALUES ('ed-1','file-1')");
  }
  projects_testing::Reply change(const std::string& action, const json& data) {
    return invoke("ns1_change", {{"action", action}, {"data", data}});
  }
  // Uses EXPECT because ASSERT macros need a function returning void. After a refusal the test
  // therefore goes on with whatever value the reply holds, and the first failure reported is the
  // one to read.
  json changed(const std::string& action, const json& data) {
    const auto reply = change(action, data);
    EXPECT_FALSE(reply.failed) << action << ": " << reply.refusal();
    return reply.value;
  }
  /// A published catalogue and a saved request of one line; answers the request's id.
  std::string saved_request() {
    // `extraction(2)` makes two rows, with codes C1 and C2, both still unqualified.
    const std::string version = changed("import", {{"edition", "ed-1"}, {"file", "file-1"}, {"sha", source_sha},
                                                   {"extraction", value_of(extraction(2))}, {"policy", policy()}})["id"];
    // The extraction is read back and edited, so the review sends the stored rows with just their
    // `qualified` flag changed.
    const json read = invoke("ns1_read", {{"action", "version"}, {"data", {{"id", version}}}}).value;
    json reviewed = read["extraction"];
    for (json& row : reviewed["rows"]) row["qualified"] = true;
    // Each change names the revision it starts from: the import leaves 1, the review takes 1 to 2,
    // and the publication names 2.
    changed("review", {{"id", version}, {"revision", 1}, {"extraction", reviewed}});
    changed("publish", {{"id", version}, {"revision", 2}});
    // Of the codes C1 and C2 one matches, and the id of that published row is what the request
    // line must name.
    const json found = invoke("ns1_read", {{"action", "search"}, {"data", {{"query", "C1"}, {"field", "code"}}}}).value;
    EXPECT_EQ(found.size(), 1u);
    ns1::Request made = request(1, found[0]["id"]);
    // The fixture request carries revision 2; 0 is sent here because this request has not been
    // saved before.
    made.revision = 0;
    return changed("save_request", value_of(made))["id"];
  }
  // A null `archive` makes a new archive of request `id`; an archive's id reads that one back
  // instead.
  projects_testing::Reply export_pdf(const std::string& id, bool draft, const json& archive = nullptr) {
    return invoke("ns1_export", {{"id", id}, {"draft", draft}, {"archive", archive}});
  }
  std::int64_t exports() { return scalar("SELECT COUNT(*) FROM ns1_exports"); }

  // Built from `app_` of the base class. `answers` holds the paths to choose, `asked` records each
  // dialog shown, and with no answer set the dialog counts as cancelled.
  test_dialogs::ScriptedSaveDialogs dialogs_{app_, "ns1-export-"};
};

TEST_F(Ns1Commands, UnknownActionsOfBothCommands) {
  // Action names are matched with their case: `search` works in `saved_request`, `Search` is
  // unknown.
  EXPECT_EQ(invoke("ns1_read", {{"action", "Search"}, {"data", json::object()}}).refusal(),
            "Validation: Lecture inconnue");
  EXPECT_EQ(change("publier", json::object()).refusal(), "Validation: Action inconnue");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_events WHERE action LIKE 'ns1_%'"), 0);
}

TEST_F(Ns1Commands, ExportsArchiveBeforeTheDialogAndKeepTheArchiveWhateverTheCopy) {
  const std::string id = saved_request();
  EXPECT_EQ(invoke("ns1_read", {{"action", "requests"}, {"data", json::object()}}).value[0]["id"], id);

  // Cancelled: the archive stays and the answer carries it.
  const auto cancelled = export_pdf(id, true);
  ASSERT_FALSE(cancelled.failed) << cancelled.refusal();
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].file_name, "Demande_NS1.pdf");
  EXPECT_EQ(dialogs_.asked[0].filter_name, "PDF");
  EXPECT_EQ(dialogs_.asked[0].extensions, std::vector<std::string>{"pdf"});
  const std::string archive = cancelled.value["id"];
  std::string pdf;
  // The reply carries the PDF as a JSON array of byte values, so it is rebuilt one char at a time
  // before its header can be checked.
  for (const json& byte : cancelled.value["bytes"]) pdf += static_cast<char>(byte.get<int>());
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  EXPECT_EQ(exports(), 1);

  // Chosen with the extension in capitals: the copy holds the archive's bytes.
  const std::filesystem::path copy = dialogs_.folder / "Demande.PDF";
  // The destination already exists with other content, so the comparison below also proves that
  // the copy replaces it.
  std::ofstream(copy) << "ancien";
  dialogs_.answers = {copy.string()};
  const auto final_copy = export_pdf(id, false);
  ASSERT_FALSE(final_copy.failed) << final_copy.refusal();
  std::string final_pdf;
  for (const json& byte : final_copy.value["bytes"]) final_pdf += static_cast<char>(byte.get<int>());
  EXPECT_EQ(test_files::contents<std::string>(copy), final_pdf);
  // One save, one draft export and one final export leave a single revision: exporting does not
  // add any.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ns1_request_revisions"), 1);

  // Refused copies: the archive is made all the same.
  const std::vector<std::pair<std::string, std::string>> refusals{
      {(dialogs_.folder / "Demande.txt").string(), "Validation: Extension PDF requise"},
      {(dialogs_.folder / "Demande").string(), "Validation: Extension PDF requise"},
      {"Demande.pdf", "Validation: Destination locale requise"},
      {(dialogs_.folder / "absent" / "Demande.pdf").string(),
       "Storage: Export archivé mais copie impossible. Réessayez depuis les archives."},
  };
  for (const auto& [chosen, refusal] : refusals) {
    // Counted afresh in each round, as every refused copy still adds one archive: 2 before the
    // loop, 6 after it.
    const std::int64_t before = exports();
    dialogs_.answers = {chosen};
    EXPECT_EQ(export_pdf(id, true).refusal(), refusal) << chosen;
    EXPECT_EQ(exports(), before + 1) << chosen;
  }
  EXPECT_EQ(test_files::contents<std::string>(copy), final_pdf);

  // Read back: `id` and `draft` are not used, the answer names the archive.
  const auto back = export_pdf("q-none", false, archive);
  ASSERT_FALSE(back.failed) << back.refusal();
  EXPECT_EQ(back.value["id"], archive);
  EXPECT_EQ(back.value["bytes"], cancelled.value["bytes"]);
  // The row is altered in a temporary table and put back with its other columns unchanged. `||`
  // yields text in SQLite, hence the cast back to BLOB. The PDF is then one byte longer than the
  // one its stored digest was made from, and reading it back is refused.
  execute("CREATE TEMP TABLE altered AS SELECT * FROM ns1_exports WHERE id='" + archive + "'");
  execute("UPDATE altered SET pdf=CAST(pdf||'x' AS BLOB)");
  execute("DELETE FROM ns1_exports WHERE id='" + archive + "'");
  execute("INSERT INTO ns1_exports SELECT * FROM altered");
  EXPECT_EQ(export_pdf(id, false, archive).refusal(), "Validation: Empreinte de l’archive PDF invalide");
  // Without an archive id the request id does count, and an unknown one ends in the general
  // storage message.
  EXPECT_EQ(export_pdf("q-none", true).refusal(), "Storage: Impossible d’effectuer cette opération. Réessayez.");
}

}  // namespace ns1_commands_test
