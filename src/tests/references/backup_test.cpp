// The library's backup folder: the database copy, one verified copy per
// stored digest, the manifest, and nothing left behind by a refusal.
#include "references/backup.hpp"

#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"
#include "references/object_store.hpp"
#include "tests/file_contents.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/fixture.hpp"
#include "tests/references/pdf_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

namespace backup_test {

namespace fs = std::filesystem;
using domain::ErrorKind;
using references_testing::refusal_of;
using Refusal = std::pair<ErrorKind, std::string>;

class LibraryBackup : public testing::Test, protected references_testing::Library {
 protected:
  LibraryBackup() : objects_(scratch_.path() / "reference-objects"), destination_(scratch_.path() / "cle") {
    fs::create_directory(destination_);
  }

  /// A stored PDF; its digest.
  std::string stored(const std::string& bytes) {
    const storage_test::Bytes pdf = storage_test::bytes_of(bytes);
    const std::string digest = references::checksum(pdf);
    references::store_object(objects_, digest, pdf);
    return digest;
  }
  fs::path backup(const domain::User* by = nullptr) {
    return references::catalog::backup(db, objects_, by ? *by : admin_, destination_);
  }
  std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  const domain::User admin_{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  storage_test::ScratchDir scratch_;
  fs::path objects_;
  fs::path destination_;
};

TEST_F(LibraryBackup, AnEmptyLibraryGivesTheDatabaseAnEmptyObjectFolderAndTheManifest) {
  const fs::path folder = backup();
  EXPECT_EQ(folder.parent_path(), destination_);
  EXPECT_TRUE(std::regex_match(folder.filename().string(),
                               std::regex("corvantile-backup-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")));
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"corvantile.sqlite", "manifest.json", "reference-objects"}));
  EXPECT_TRUE(listing(folder / "reference-objects").empty());
  std::ifstream manifest(folder / "manifest.json");
  const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\{"clock":"local-unverified","createdAt":"[^"]+",)"
                                                R"("database":"corvantile.sqlite","format":"corvantile-backup",)"
                                                R"("objects":"reference-objects","version":1\})")))
      << text;
  EXPECT_EQ(db.query_int("SELECT count(*) FROM audit_events WHERE action='reference_backup_created' AND "
                         "entity_type='reference' AND entity_id IS NULL AND user_id='admin'"),
            1);
}

TEST_F(LibraryBackup, CopiesEachDigestOnceAndTheWholeDatabase) {
  const std::string shared = stored(references_testing::pdf(2, 1));
  const std::string alone = stored(references_testing::pdf(2, 2));
  document("doc", "IN 1");
  edition("ed", "doc", "1");
  file("f1", shared, "ed");
  file("f2", shared, std::nullopt, false, "N2");
  file("f3", alone, "ed", false, "N3");
  // An official file never downloaded here is left out; it is fetched again on demand.
  file("official-far", std::string(64, 'c'), std::nullopt, true);
  const fs::path folder = backup();
  EXPECT_EQ(listing(folder / "reference-objects"),
            (std::vector<std::string>{std::min(shared, alone) + ".pdf", std::max(shared, alone) + ".pdf"}));
  for (const std::string& digest : {shared, alone})
    EXPECT_EQ(references::checksum(test_files::contents(folder / "reference-objects" / (digest + ".pdf"))),
              digest);
  sqlite::Connection copy = sqlite::Connection::open((folder / "corvantile.sqlite").string());
  EXPECT_EQ(copy.query_int("SELECT count(*) FROM reference_files"), 4);
  EXPECT_EQ(copy.query_int("SELECT count(*) FROM users"), 1);
  EXPECT_EQ(copy.query_optional_text("PRAGMA integrity_check"), "ok");
}

TEST_F(LibraryBackup, InsideAProfileTheCopiesAreSealedAndTheManifestPlain) {
  local_storage::register_directory(objects_, storage_test::make_context());
  const std::string pdf = references_testing::pdf(2, 5);
  const std::string digest = stored(pdf);
  file("f", digest);
  const fs::path folder = backup();
  const fs::path copy = folder / "reference-objects" / (digest + ".pdf");
  EXPECT_NE(test_files::contents<std::string>(copy), pdf);
  EXPECT_EQ(local_storage::read(copy, references::max_object_bytes), storage_test::bytes_of(pdf));
  EXPECT_THROW(sqlite::Connection::open((folder / "corvantile.sqlite").string()).query_int("SELECT count(*) FROM users"),
               sqlite::Error);
  EXPECT_EQ(nlohmann::json::parse(test_files::contents<std::string>(folder / "manifest.json"))["version"], 1);
}

TEST_F(LibraryBackup, RefusalsLeaveNoFolderBehind) {
  const std::string digest = stored(references_testing::pdf(2, 3));
  file("f", digest);
  const std::string missing = std::string(64, 'd');

  file("gone", missing);  // a local row whose object is missing
  EXPECT_EQ(refusal_of([&] { backup(); }).first, ErrorKind::Storage);
  EXPECT_TRUE(listing(destination_).empty());
  db.execute("DELETE FROM reference_files WHERE id='gone'");

  // The right bytes, reached by a link that leads out of the object folder.
  const std::string outside = references_testing::pdf(2, 4);
  const std::string linked = references::checksum(storage_test::bytes_of(outside));
  std::ofstream(scratch_.path() / "dehors.pdf", std::ios::binary) << outside;
  fs::create_symlink(scratch_.path() / "dehors.pdf", objects_ / (linked + ".pdf"));
  file("linked", linked);
  EXPECT_EQ(refusal_of([&] { backup(); }),
            Refusal(ErrorKind::Validation, "Intégrité du document non vérifiée. Ouverture refusée."));
  EXPECT_TRUE(listing(destination_).empty());
  db.execute("DELETE FROM reference_files WHERE id='linked'");

  std::ofstream(objects_ / (digest + ".pdf"), std::ios::binary | std::ios::app) << "altered";
  EXPECT_EQ(refusal_of([&] { backup(); }),
            Refusal(ErrorKind::Validation, "Intégrité du document non vérifiée. Ouverture refusée."));
  EXPECT_TRUE(listing(destination_).empty());
  EXPECT_EQ(db.query_int("SELECT count(*) FROM audit_events"), 0);

  const domain::User tech{"tech", "Paul", "Durand", "tech", domain::Role::technician, std::nullopt};
  EXPECT_EQ(refusal_of([&] { backup(&tech); }),
            Refusal(ErrorKind::Forbidden, "Gestion documentaire réservée aux administrateurs."));
  destination_ = scratch_.path() / "absente";
  EXPECT_EQ(refusal_of([&] { backup(); }),
            Refusal(ErrorKind::Storage, "Impossible de lire ou conserver le fichier local. Vérifiez son accès."));
  EXPECT_FALSE(fs::exists(destination_));
}

}  // namespace backup_test
