// The restricted library: what clear_cache removes of the official content
// and keeps of the local one, and the library view cut down to the NS1
// sources.
#include "references/remote/restricted.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace restricted_test {

using namespace references_testing;
namespace restricted = references::remote::restricted;
using Texts = std::vector<std::string>;

// Hashes made of one repeated letter: what counts is the match between file names and rows, as put
// writes the same content into each file.
const std::string official_sha(64, 'a');
const std::string shared_sha(64, 'b');  // a local file and an official one
const std::string local_sha(64, 'c');

// A library with one official and one local document, their index rows, and the two cache folders
// on disk. The members are initialised in the order they are declared, so db must follow library,
// and the folders must follow scratch and root.
struct RestrictedCache : testing::Test {
  Library library;
  sqlite::Connection& db = library.db;
  // A folder of its own: the cases run in parallel processes.
  storage_test::ScratchDir scratch;
  std::filesystem::path root = scratch.path();
  std::filesystem::path objects = root / "reference-objects";
  std::filesystem::path staging = root / "reference-staging";

  // shared_sha belongs to both official-g and local-f, so its object must survive the removal of
  // official content. The last two inserts are leftovers: a page of text whose file has no active
  // entry, and a blob that no entry names.
  void SetUp() override {
    std::filesystem::create_directories(objects);
    std::filesystem::create_directories(staging);
    library.document("official-d", "N 1", true);
    library.edition("official-e", "official-d", "A", true);
    library.file("official-f", official_sha, "official-e", true);
    library.file("official-g", shared_sha, "official-e", true, "N", "2");
    library.document("local-d", "L 1");
    library.edition("local-e", "local-d", "A");
    library.file("local-f", shared_sha, "local-e", false, "L 1");
    library.file("local-g", local_sha, "local-e", false, "L 1", "2");
    index("official-f", std::string(64, '1'));
    index("local-f", std::string(64, '2'));
    db.execute("INSERT INTO reference_search_fts VALUES('gone',1,0,'page sans entrée')");
    db.execute("INSERT INTO reference_search_blobs VALUES(?1,CAST('{}' AS BLOB))", std::string(64, '3'));
  }
  // One indexed file takes three rows: the blob, the active entry that ties the file to it, and a
  // page of text.
  void index(const std::string& file_id, const std::string& blob_sha) {
    db.execute("INSERT INTO reference_search_blobs VALUES(?1,CAST('{}' AS BLOB))", blob_sha);
    db.execute("INSERT INTO reference_search_active(file_id,sha256,descriptor) VALUES(?1,?2,'{}')", file_id, blob_sha);
    db.execute("INSERT INTO reference_search_fts VALUES(?1,1,0,'texte')", file_id);
  }
  void put(const std::filesystem::path& path) { std::ofstream(path) << "x"; }
  // Sorted because a directory iterator gives no order. Comparison is by bytes, so capitals come
  // before small letters. Links are listed even when their target is gone.
  Texts names(const std::filesystem::path& folder) {
    Texts found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().filename());
    std::ranges::sort(found);
    return found;
  }
  // Rows come back in the order of the query, so a query that can return several needs its own
  // ORDER BY.
  Texts column(const std::string& sql) {
    Texts values;
    for (sqlite::Statement row = db.prepare(sql); row.step();) values.push_back(row.column_text(0));
    return values;
  }
};

// Fills both folders with entries to remove and near misses, clears once, then compares the
// complete listings, so an entry lost by mistake shows as well as one left over.
TEST_F(RestrictedCache, OfficialContentGoesAndLocalContentStays) {
  for (const std::string& sha : {official_sha, shared_sha, local_sha}) put(objects / (sha + ".pdf"));
  const std::string upper(64, 'A');
  // Looks like an object but for its capital letters, so it is not taken for one and stays.
  put(objects / (upper + ".pdf"));
  put(objects / "import-3f2a.tmp");
  std::filesystem::create_directories(objects / (std::string(64, 'd') + ".pdf"));
  // The target is removed as an official object while the link itself stays, now pointing at
  // nothing.
  std::filesystem::create_symlink(objects / (official_sha + ".pdf"), objects / (std::string(64, 'e') + ".pdf"));
  put(staging / (official_sha + ".part"));
  put(staging / (local_sha + ".part"));
  put(staging / "sync.lock");
  // Only cached content goes: the rows describing the official files must be the same afterwards.
  const Texts files_before = column("SELECT id FROM reference_files ORDER BY id");

  restricted::clear_cache(db, root);

  EXPECT_EQ(names(objects), (Texts{upper + ".pdf", shared_sha + ".pdf", local_sha + ".pdf",
                                   std::string(64, 'd') + ".pdf", std::string(64, 'e') + ".pdf", "import-3f2a.tmp"}));
  // Partial downloads go whatever their hash, even that of a local file; the lock file stays.
  EXPECT_EQ(names(staging), Texts{"sync.lock"});
  EXPECT_EQ(column("SELECT file_id FROM reference_search_active"), Texts{"local-f"});
  // The page of "gone" disappears with the official ones, and the check on the blobs below expects
  // the same of the one nobody names.
  EXPECT_EQ(column("SELECT file_id FROM reference_search_fts"), Texts{"local-f"});
  EXPECT_EQ(column("SELECT sha256 FROM reference_search_blobs"), Texts{std::string(64, '2')});
  EXPECT_EQ(column("SELECT id FROM reference_files ORDER BY id"), files_before);
}

// The first call runs without folders, the second with an object it may not remove.
TEST_F(RestrictedCache, MissingFoldersAreSkippedAndAnUnremovableObjectIsStorage) {
  std::filesystem::remove_all(root);
  EXPECT_NO_THROW(restricted::clear_cache(db, root));
  // The index is cleared even though there was no folder to go through.
  EXPECT_EQ(column("SELECT file_id FROM reference_search_active"), Texts{"local-f"});

  std::filesystem::create_directories(objects);
  put(objects / (official_sha + ".pdf"));
  // The folder can still be listed and entered, but removing an entry needs write permission on
  // the folder, so the deletion is what fails. The object is still recognised as official because
  // the first call kept its row.
  std::filesystem::permissions(objects, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root is not bound by these permissions, so the removal would succeed and there would be no
  // refusal to check.
  if (::geteuid() != 0) {
    EXPECT_EQ(refusal_of([&] { restricted::clear_cache(db, root); }),
              std::pair(domain::ErrorKind::Storage,
                        std::string("Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.")));
  }
  // Given back so that the scratch folder can be deleted afterwards.
  std::filesystem::permissions(objects, std::filesystem::perms::owner_all);
}

// Builds a view with accepted and refused numbers, then checks that the cut keeps the accepted
// documents in their order and adds no member that the view did not have.
TEST(RestrictedLibrary, OnlyTheNs1SourcesStayAndTheRestIsEmptiedWhereItIsPresent) {
  struct Number {
    nlohmann::json number;
    bool kept;
  };
  // Blanks are dropped wherever they stand, including the no-break and em spaces, and ASCII case
  // is ignored: " mt 024 38 " reads as MT02438. The number is accepted with or without that zero.
  // Full-width letters and digits are not converted, a suffix such as "-A" is refused, and null or
  // the integer 2438 is passed over without an error.
  const std::vector<Number> numbers = {
      {" mt 024 38 ", true},  {"Mt2438", true},          {"IG33302", true},           {"MT 2438-A", false},
      {"MT0\u00a02438", true}, {"MT\u20032438\t", true}, {"IG3330\uff12", false},     {"ＩG33302", false},
      {nullptr, false},        {2438, false},            {"MT 2439", false},
  };
  nlohmann::json view = {{"documents", nlohmann::json::array()}, {"relations", {1}}, {"usages", {2}},
                         {"canPublish", true}, {"other", "same"}};
  for (const Number& n : numbers) view["documents"].push_back({{"number", n.number}});
  // A document with no number at all must be dropped like the others, not throw.
  view["documents"].push_back({{"title", "sans numéro"}});

  const nlohmann::json cut = restricted::ns1_library(view);
  nlohmann::json kept = nlohmann::json::array();
  for (const Number& n : numbers)
    if (n.kept) kept.push_back({{"number", n.number}});
  EXPECT_EQ(cut["documents"], kept);
  EXPECT_EQ(cut["relations"], nlohmann::json::array());
  EXPECT_EQ(cut["usages"], nlohmann::json::array());
  EXPECT_EQ(cut["canPublish"], false);
  EXPECT_EQ(cut["other"], "same");
  // Some of these would be emptied or switched off if present; when absent they must not be
  // created.
  for (const char* absent : {"history", "publishedUsages", "canManage", "canValidate"})
    EXPECT_FALSE(cut.contains(absent)) << absent;
}

}  // namespace restricted_test
