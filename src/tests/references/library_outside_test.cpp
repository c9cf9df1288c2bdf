// The program's side of outside/check_library.py, skipped unless the script
// names a folder in CORVANTILE_LIBRARY_OUTSIDE_DIR: a library database
// "library.sqlite" with documents and editions whose order is easy to get
// wrong, objects stored in "reference-objects" beside one refused write, and
// the library view written as "view.json".
#include "references/library.hpp"
#include "references/object_store.hpp"

#include "startup/database.hpp"
#include "tests/references/fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace library_outside_test {

namespace fs = std::filesystem;

// Copies the characters without a terminating null, so the checksum and the stored object cover
// exactly the bytes of the text.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(LibraryOutside, WritesTheStoreAndTheView) {
  const char* folder_text = std::getenv("CORVANTILE_LIBRARY_OUTSIDE_DIR");
  if (folder_text == nullptr) GTEST_SKIP() << "run by check_library.py";
  const fs::path folder = folder_text;
  sqlite::Connection db = startup::open_database((folder / "library.sqlite").string());
  db.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
             "VALUES ('admin','Alice','Martin','admin','x','admin','t')");
  const fs::path objects = folder / "reference-objects";
  int n = 0;
  // Mixed case, an accent and numbers of several digits: plain byte order would put "B 10" before
  // "b 2" and leave "É 1" last. The ids d1 to d6 follow this list, so they give yet another order.
  for (const char* number : {"b 2", "B 10", "É 1", "A 9", "a 1", "IN 1.0"}) {
    const std::string id = "d" + std::to_string(++n);
    db.execute("INSERT INTO reference_documents (id,number,title,created_by,created_at,updated_at) "
               "VALUES (?1,?2,'Titre','admin','t','t')",
               id, std::string(number));
    // Inserted out of order on purpose of the comparison: as text these sort "1.0", "10", "2",
    // "9", which is not their numeric order.
    for (const char* label : {"10", "1.0", "9", "2"}) {
      const std::string edition = id + "-" + label;
      db.execute("INSERT INTO reference_editions (id,document_id,label,created_by,created_at,updated_at) "
                 "VALUES (?1,?2,?3,'admin','t','t')",
                 edition, id, std::string(label));
      // The edition id is part of the bytes, so the 6 × 4 = 24 objects have different contents and
      // none shares a checksum with another.
      const std::vector<std::uint8_t> pdf = bytes_of("%PDF-1.7 " + edition);
      references::store_object(objects, references::checksum(pdf), pdf);
      db.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
                 "original_name,notes,created_by,created_at) VALUES (?1,?2,'T',?3,'','document','',1,?4,'n.pdf','',"
                 "'admin','t')",
                 "f-" + edition, std::string(number), std::string(label), references::checksum(pdf));
      db.execute("INSERT INTO reference_edition_files VALUES (?1,?2)", edition, "f-" + edition);
    }
  }
  // The digest has the right length, 64 hexadecimal characters, but does not match the bytes, so
  // the refusal comes from checking the copy. The expectation is not fatal: the view below is
  // written even if the message differs.
  EXPECT_EQ(references_testing::refusal_of([&] {
              references::store_object(objects, std::string(64, 'f'), bytes_of("%PDF-1.7 pas son empreinte"));
            }).second,
            "Échec de vérification de la copie.");
  const domain::User admin{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  // The temporary stream is closed at the end of this statement, so the view is complete on disk
  // before the test returns.
  std::ofstream(folder / "view.json") << references::catalog::library(db, objects, admin, 0).dump();
}

}  // namespace library_outside_test
