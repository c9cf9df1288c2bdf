// The program's side of outside/check_change.py, skipped unless the script
// runs it: a run of changes and refusals on a library file, each listed in
// changes.txt as "action|ok" or "action|refused", with the PDF it imports.
#include "references/change.hpp"

#include "ite/sheets.hpp"
#include "startup/database.hpp"
#include "tests/references/fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace change_outside_test {

namespace fs = std::filesystem;
using nlohmann::json;
using references::catalog::Change;

TEST(ChangeOutside, RunsChangesAndRefusals) {
  const char* folder_text = std::getenv("CORVANTILE_CHANGE_OUTSIDE_DIR");
  // Without the variable there is no folder to work in, so the test stops before it opens or
  // creates a file.
  if (folder_text == nullptr) GTEST_SKIP() << "run by check_change.py";
  const fs::path folder = folder_text;
  sqlite::Connection db = startup::open_database((folder / "library.sqlite").string());
  db.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
             "VALUES ('admin','Alice','Martin','admin','x','admin','t')");
  // The id is that of the row inserted above, since the changes record their actor by id.
  const domain::User admin{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  std::ofstream(folder / "notice.pdf", std::ios::binary) << references_testing::one_page_pdf("dehors");
  std::ofstream log(folder / "changes.txt");
  // A domain refusal is logged and the run goes on. Another kind of exception leaves the lambda
  // and fails the test, with the remaining changes missing from the log.
  const auto run = [&](Change change) {
    try {
      references::catalog::change(db, folder / "reference-objects", admin, change, 0, ite::sheets::raise_revision);
      log << change.action << "|ok\n";
    } catch (const domain::AppError&) {
      log << change.action << "|refused\n";
    }
  };
  // The same payload is sent twice below: first with an id, which asks to edit a notice that does
  // not exist, then without one, which creates it.
  const json notice = {{"number", "IN 1"}, {"title", "Notice"}, {"aliases", json::array()}};
  run({"document", "doc", std::nullopt, notice});                                // refused: no such notice
  run({"document", std::nullopt, std::nullopt, notice});
  run({"importPdf", std::nullopt, std::nullopt,
       {{"number", "IN 2"}, {"title", "Notice PDF"}, {"path", (folder / "notice.pdf").string()}}});
  // The import just before has taken the number IN 2, so the order of these two runs decides which
  // one is refused.
  run({"importPdf", std::nullopt, std::nullopt,
       {{"number", "IN 2"}, {"title", "Doublon"}, {"path", (folder / "notice.pdf").string()}}});  // refused
  // An id asks for an edit of that category, and none exists yet; the next run omits the id and
  // creates it.
  run({"category", "cat", std::nullopt, {{"name", "Signaux"}, {"kind", "domain"}}});            // refused
  run({"category", std::nullopt, std::nullopt, {{"name", "Signaux"}, {"kind", "domain"}}});
  run({"declareAssociated", std::nullopt, std::nullopt,
       {{"sourceId", "absent"}, {"number", "IN 3"}, {"title", "T"}, {"provenance", "p"}}});  // refused
  // No notice has the id "absent", so the empty list, valid in itself, changes nothing.
  run({"classify", "absent", 1, {{"categories", json::array()}}});                           // refused
}

}  // namespace change_outside_test
