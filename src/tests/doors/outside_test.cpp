// The program's side of outside/check_drafts.py, skipped unless the script
// names a folder in CORVANTILE_SHEET_FILES_OUTSIDE_DIR holding input.pdf:
// that PDF goes out in a sheet's draft, in a batch of three messages and in
// a maintenance folder export; manifest.json says what was sent where.
#include "tests/cipher/support.hpp"
#include "tests/projects/fixture.hpp"

#include "platform/opener.hpp"
#include "shell/paths.hpp"

#include <cstdlib>
#include <fstream>

namespace sheet_files_outside_test {

using nlohmann::json;
namespace fs = std::filesystem;

// The commands take file content as a JSON array of numbers, one per byte.
json bytes_of(const std::vector<std::uint8_t>& bytes) { return json(bytes); }

class SheetFilesOutside : public projects_testing::Workstation {};

TEST_F(SheetFilesOutside, WritesDraftsAndAnExport) {
  const char* named = std::getenv("CORVANTILE_SHEET_FILES_OUTSIDE_DIR");
  // Without the variable there is no input.pdf to read, so an ordinary run reports a skip and not
  // a failure.
  if (named == nullptr) GTEST_SKIP() << "run by outside/check_drafts.py";
  const fs::path folder(named);
  std::vector<std::uint8_t> pdf = cipher_test::read_file(folder / "input.pdf");

  // Both application paths lie inside the folder the script named.
  app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{folder, folder / "cache"}));
  // Each dialog is answered with the "export" subfolder, which is created further down, before the
  // export needs it.
  app_.route_dialogs([&](shell::SaveDialog, std::move_only_function<void(std::optional<std::string>)> done) {
    done((folder / "export").string());
  });
  // The opener is replaced by one that does nothing, so no draft is opened on the machine. It is
  // installed through a free function, not on the fixture, hence the explicit reset at the end.
  platform::opener::install([](const std::string&) {});
  const std::string project = seed_project("active", "4471");
  // Two recipients with surrounding blanks, an accented display name and a trailing semicolon, so
  // the draft has to split, trim and encode.
  execute("UPDATE projects SET details_json='{\"faRecipients\":\" moe@exemple.fr ; Études <etudes@exemple.fr>;\"}'");
  const json fa = {{"number", 12}, {"status", "a_envoyer"}, {"origin", "VT"}, {"poste", "SEI 13"},
                   {"installationName", "Rack"}, {"subject", "Signal éteint"}, {"blocking", true},
                   {"createdBy", "x"}, {"createdAt", "2020-01-01T00:00:00Z"}};
  // A null id with expected revision 0 saves a new sheet; the id returned is what the draft
  // command needs.
  const std::string id = invoke("fa_save", {{"projectId", project}, {"id", nullptr}, {"expectedRevision", 0},
                                                    {"fa", fa}}).value["id"];
  json manifest;
  // The slash, the accents and the line break in the signer are there to be cleaned or encoded on
  // the way into the draft.
  const auto draft = invoke("fa_mail_draft", {{"id", id}, {"pdf", bytes_of(pdf)}, {"fileName", "FA VT n°12/é.pdf"},
                                                      {"signer", "Anne MARTIN\nRVT"}});
  ASSERT_FALSE(draft.failed) << draft.refusal();
  manifest["draft"] = draft.value;
  // Three sheets of 10 MiB beside the dispatch list: one message each.
  std::vector<std::uint8_t> big = pdf;
  // Padding with blanks after the PDF keeps its signature at the start. Each copy is 10,485,760
  // bytes, so two of them make 20 MiB, over the 18 MiB split.
  big.resize(10 * 1'048'576, ' ');
  fs::create_directories(folder / "export");
  // Kept on disk so that the attachments can be compared with their source.
  cipher_test::write_file(folder / "big.pdf", big);
  const json files = {{{"name", "Bordereau.pdf"}, {"bytes", bytes_of(pdf)}}, {{"name", "FA 1.pdf"}, {"bytes", bytes_of(big)}},
                      {{"name", "FA 2.pdf"}, {"bytes", bytes_of(big)}}, {{"name", "FA 3.pdf"}, {"bytes", bytes_of(big)}}};
  const auto batch = invoke("fa_mail_batch", {{"projectId", project}, {"files", files}, {"subject", "Envoi des FA"},
                                                      {"body", "Bonjour,\nci-joint.\n"}});
  ASSERT_FALSE(batch.failed) << batch.refusal();
  manifest["batch"] = batch.value;
  // Neither name can be used as it stands: the colon is replaced, and "../B" must stay inside the
  // export folder.
  const auto exported = invoke("maintenance_export_pdfs", {{"projectId", project}, {"files", json::array({
      {{"name", "Fiche: A"}, {"bytes", bytes_of(pdf)}}, {{"name", "../B"}, {"bytes", bytes_of(big)}}})}});
  ASSERT_FALSE(exported.failed) << exported.refusal();
  manifest["export"] = exported.value;
  platform::opener::install({});
  // Written last: a failed ASSERT returns before this point, so the manifest is only written once
  // all three commands have succeeded. The temporary stream is flushed and closed at the end of
  // the statement.
  std::ofstream(folder / "manifest.json") << manifest.dump();
}

}  // namespace sheet_files_outside_test
