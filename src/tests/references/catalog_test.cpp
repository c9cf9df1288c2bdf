// The recovery of the reference object store: leftovers of interrupted
// writes and objects no row names are removed, everything else stays.
#include "references/catalog.hpp"

#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "tests/database/fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace catalog_test {

namespace fs = std::filesystem;

// Sixty-four lower-case hex digits, the shape of a SHA-256 digest. Each of the three strings
// repeats a different digit, so each gives an object file of its own.
const std::string filed(64, 'a');   // named by a reference_files row
const std::string pinned(64, 'b');  // named by a pin
const std::string unnamed(64, 'c');

class ObjectRecovery : public ::testing::Test {
 protected:
  ObjectRecovery() : db_(startup::open_database(":memory:")), objects_(folder_.path() / "reference-objects") {
    db_.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
                "VALUES ('u','A','B','ab','x','admin','2024-01-01T00:00:00+00:00')");
    // The row gives the user 'u' as its creator, so that user is inserted first.
    db_.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
                "original_name,notes,created_by,created_at) "
                "VALUES ('f','N','T','1','2024-01-01','document','c',1,?1,'n.pdf','','u','t')",
                filed);
    db_.execute("INSERT INTO reference_object_pins (sha256,size,pages,pinned_at) VALUES (?1,1,1,'t')", pinned);
    fs::create_directories(objects_);
  }

  void file(const fs::path& name) { std::ofstream(objects_ / name) << "%PDF"; }

  // Members are initialised in the order they are declared, and objects_ is built from
  // folder_.path(), so folder_ has to stay above it.
  database_testing::TempFolder folder_;
  sqlite::Connection db_;
  fs::path objects_;
};

TEST_F(ObjectRecovery, RemovesTemporaryFilesAndUnnamedObjectsOnly) {
  // Sixty-four capital A are hex digits too, so this counts as an object name. It differs from the
  // lower-case digest in the row, so the file is expected to go.
  const std::string upper(64, 'A');
  // The length is right but 'g' is no hex digit, so this is not an object name and the file stays.
  const std::string not_hex = std::string(63, 'a') + "g";
  for (const std::string& name : {filed + ".pdf", pinned + ".pdf", unnamed + ".pdf", upper + ".pdf", not_hex + ".pdf",
                                  std::string("notes.pdf"), std::string("0c1d.tmp"), std::string("readme")})
    file(name);
  // A .tmp file one level down survives, which shows that the recovery does not descend into
  // folders.
  fs::create_directories(objects_ / "sub");
  std::ofstream(objects_ / "sub" / "left.tmp") << "x";
  // Both links have names that would be removed if they were regular files: an unnamed digest and
  // a .tmp name. They are expected to stay.
  fs::create_symlink(objects_ / "notes.pdf", objects_ / (unnamed.substr(0, 63) + "d.pdf"));
  fs::create_symlink(objects_ / "notes.pdf", objects_ / "link.tmp");

  references::catalog::recover(db_, objects_);

  // Directory iteration has no fixed order, so the names are gathered in a set before they are
  // compared.
  std::set<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(objects_))
    left.insert(entry.path().lexically_relative(objects_).string());
  EXPECT_EQ(left, (std::set<std::string>{filed + ".pdf", pinned + ".pdf", not_hex + ".pdf", "notes.pdf", "readme",
                                         "sub", "sub/left.tmp", unnamed.substr(0, 63) + "d.pdf", "link.tmp"}));
}

TEST_F(ObjectRecovery, AMissingFolderIsNothingToDo) {
  fs::remove_all(objects_);
  EXPECT_NO_THROW(references::catalog::recover(db_, objects_));
  EXPECT_FALSE(fs::exists(objects_));
}

TEST_F(ObjectRecovery, AFailedQueryStopsWithTheStorageError) {
  file(unnamed + ".pdf");
  db_.execute("DROP TABLE reference_object_pins");
  try {
    references::catalog::recover(db_, objects_);
    ADD_FAILURE() << "no refusal";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error, domain::AppError::storage("Impossible d’effectuer cette opération. Réessayez."));
  }
  // With one of the naming tables gone the recovery cannot tell which objects are still named, so
  // it has to stop before it removes even this unnamed one.
  EXPECT_TRUE(fs::exists(objects_ / (unnamed + ".pdf")));
}

}  // namespace catalog_test
