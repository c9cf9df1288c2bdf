// The program's side of outside/check_intake.py, skipped unless the script
// names its folder in CORVANTILE_INTAKE_OUTSIDE_DIR: an administrator imports
// lot/refused.json (a PDF reached through a link out of the folder), then
// lot/catalogue.json, then backs the library up into backups/; results.txt
// gets "refused|message", "imported|report" and "backup|folder".
#include "references/backup.hpp"
#include "references/catalog_import.hpp"

#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "domain/user.hpp"

#include "common/record.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace intake_outside_test {

namespace fs = std::filesystem;

TEST(IntakeOutside, ImportsAndBacksUpTheLibrary) {
  const char* folder_text = std::getenv("CORVANTILE_INTAKE_OUTSIDE_DIR");
  if (folder_text == nullptr) GTEST_SKIP() << "run by check_intake.py";
  const fs::path folder = folder_text;
  sqlite::Connection db = startup::open_database((folder / "library.sqlite").string());
  db.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
             "VALUES ('admin','Alice','Martin','admin','x','admin','t')");
  const domain::User admin{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  const fs::path objects = folder / "reference-objects";
  std::ofstream results(folder / "results.txt");
  try {
    references::import(db, objects, admin, folder / "lot" / "refused.json");
    results << "refused|accepted\n";
  } catch (const domain::AppError& refusal) {
    results << "refused|" << refusal.message() << "\n";
  }
  results << "imported|" << common::to_text(references::import(db, objects, admin, folder / "lot" / "catalogue.json"))
          << "\n";
  fs::create_directory(folder / "backups");
  results << "backup|" << references::catalog::backup(db, objects, admin, folder / "backups").string() << "\n";
}

}  // namespace intake_outside_test
