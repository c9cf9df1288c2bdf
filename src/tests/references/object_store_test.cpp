// The object store on small files: one write per digest, exclusive
// temporary files that never outlive the call, and the verified readers'
// refusals of links, escapes, altered and oversized objects.
#include "references/object_store.hpp"

#include "local_storage/registry.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/fixture.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace object_store_test {

namespace fs = std::filesystem;
using domain::ErrorKind;
using references_testing::refusal_of;
using storage_test::Bytes;
using storage_test::bytes_of;
using storage_test::listing;

// Expected wherever a file stands under the recorded digest but cannot be trusted as that object:
// its bytes were replaced, it is a link leading outside the folder, or its name is the digest in
// upper case.
const std::pair<ErrorKind, std::string> altered{ErrorKind::Validation,
                                                "Intégrité du document non vérifiée. Ouverture refusée."};
// Expected both when the recorded object is absent and when the object folder cannot be created.
const std::pair<ErrorKind, std::string> file_error{
    ErrorKind::Storage, "Impossible de lire ou conserver le fichier local. Vérifiez son accès."};

class ObjectStore : public testing::Test, protected references_testing::Library {
 protected:
  // The folder is only named here, not created, so the first store_object of a test also has to
  // make it.
  ObjectStore() : objects_(scratch_ / "reference-objects") {}

  // Calling this twice with the same bytes is how the tests reach the path where the object
  // already exists.
  std::string stored(const Bytes& bytes) {
    const std::string digest = references::checksum(bytes);
    references::store_object(objects_, digest, bytes);
    return digest;
  }
  // Builds the path without checking the name, which lets a test plant files that store_object
  // itself would refuse.
  fs::path object(const std::string& digest) const { return objects_ / (digest + ".pdf"); }

  // Must stay declared before objects_, whose initialiser reads it: members are built in
  // declaration order.
  storage_test::ScratchDir scratch_;
  fs::path objects_;
  const Bytes pdf_ = bytes_of("%PDF-1.7 une notice");
};

TEST_F(ObjectStore, WritesEachDigestOnceUnderItsFinalNameOnly) {
  const std::string digest = stored(pdf_);
  struct stat first {};
  ASSERT_EQ(::stat(object(digest).c_str(), &first), 0);
  stored(pdf_);
  struct stat second {};
  ASSERT_EQ(::stat(object(digest).c_str(), &second), 0);
  // A replacement file written while the first one still existed would have another inode, so
  // equal numbers show that the second call kept the file.
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_nlink, 1u);  // the temporary name is gone
  EXPECT_EQ(listing(objects_), std::vector<std::string>{digest + ".pdf"});
  EXPECT_EQ(storage_test::file_bytes(object(digest)), pdf_);
}

TEST_F(ObjectStore, RefusesBytesThatAreNotTheirDigestAndLeavesNothing) {
  const std::string digest = references::checksum(pdf_);
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // One name is a well-formed digest of other bytes, the other is the right digest in upper case.
  // The second shows that names are compared exactly, not as hexadecimal values.
  for (const std::string& name : {references::checksum(bytes_of("autre")), upper}) {
    EXPECT_EQ(refusal_of([&] { references::store_object(objects_, name, pdf_); }),
              std::pair(ErrorKind::Validation, std::string("Échec de vérification de la copie.")))
        << name;
    EXPECT_TRUE(listing(objects_).empty()) << name;
  }
}

TEST_F(ObjectStore, KeepsAnAlteredObjectAndRefusesItEverywhere) {
  const std::string digest = stored(pdf_);
  file("f", digest);
  // The file keeps its name while its content changes, so name and digest no longer agree.
  storage_test::put_file(object(digest), bytes_of("%PDF-1.7 une autre notice"));
  EXPECT_EQ(refusal_of([&] { references::store_object(objects_, digest, pdf_); }),
            std::pair(ErrorKind::Validation, std::string("Une copie conservée est corrompue. Import interrompu.")));
  // The call above held the right bytes, yet it must not repair the file: the altered copy stays
  // as found.
  EXPECT_EQ(storage_test::file_bytes(object(digest)), bytes_of("%PDF-1.7 une autre notice"));
  EXPECT_EQ(refusal_of([&] { references::verified_path(db, objects_, "f"); }), altered);
  EXPECT_EQ(listing(objects_), std::vector<std::string>{digest + ".pdf"});
}

// More objects than a batch keeps open, so it also finishes by itself.
TEST_F(ObjectStore, ABatchStoresEveryObjectOnceAndLeavesNoTemporaryFile) {
  std::vector<std::string> names;
  {
    references::ObjectBatch batch(objects_);
    // Going 20 past max_pending makes the batch finish a full load during add, leaving the rest to
    // the explicit finish.
    for (std::size_t i = 0; i < references::ObjectBatch::max_pending + 20; ++i) {
      const Bytes bytes = bytes_of("%PDF-1.7 notice " + std::to_string(i));
      batch.add(references::checksum(bytes), bytes);
      // At i = 0, 50, 100 and so on the same digest comes twice in a row, while names receives it
      // once. A second file for it would make the listing differ.
      if (i % 50 == 0) batch.add(references::checksum(bytes), bytes);  // the same bytes twice
      names.push_back(references::checksum(bytes) + ".pdf");
    }
    batch.finish();
  }
  // Digests come in no useful order, so the names are sorted before the comparison with the
  // listing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listing(objects_), names);
  // Hashes each file again from disk, so an object stored under another one's name would be caught
  // even though the listing matches.
  for (const std::string& name : names)
    EXPECT_EQ(references::checksum(storage_test::file_bytes(objects_ / name)) + ".pdf", name);
}

// Its temporary files stay open only while written: a batch holds more of them than the process may open.
TEST_F(ObjectStore, ABatchOutgrowsTheOpenFileLimit) {
  // Lowers the process limit for one scope and restores it in the destructor, so later tests in
  // the same process are not affected, even if the batch throws.
  struct LowFileLimit {
    rlimit saved{};
    LowFileLimit() {
      ::getrlimit(RLIMIT_NOFILE, &saved);
      // Copying the saved limits keeps the hard limit unchanged. Lowering that too would stop an
      // unprivileged process from raising the soft limit again.
      rlimit low = saved;
      low.rlim_cur = 64;
      ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~LowFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
  };
  std::vector<std::string> names;
  {
    const LowFileLimit limit;
    // The pair with "none" is what refusal_of gives when nothing is thrown, so this expects the
    // whole batch to succeed.
    EXPECT_EQ(refusal_of([&] {
                references::ObjectBatch batch(objects_);
                // With 200 objects against 64 descriptors, a batch that kept one open for each
                // pending file would run out.
                for (int i = 0; i < 200; ++i) {
                  const Bytes bytes = bytes_of("%PDF-1.7 notice " + std::to_string(i));
                  batch.add(references::checksum(bytes), bytes);
                  names.push_back(references::checksum(bytes) + ".pdf");
                }
                batch.finish();
              }),
              std::pair(ErrorKind::Validation, std::string("none")));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listing(objects_), names);
}

// The files are read back on two threads; whichever reads the wrong one, the batch is refused whole.
TEST_F(ObjectStore, ABatchIsRefusedWhicheverFileReadsBackWrong) {
  // Puts the wrong file first, second and last of the five, so the result cannot depend on which
  // thread meets it.
  for (const std::size_t wrong : {0u, 1u, 4u}) {
    // A new folder for each position, so the listing below shows what this batch alone left.
    const storage_test::ScratchDir scratch;
    const fs::path objects = scratch.path() / "reference-objects";
    EXPECT_EQ(refusal_of([&] {
                references::ObjectBatch batch(objects);
                for (std::size_t i = 0; i < 5; ++i) {
                  const Bytes bytes = bytes_of("%PDF-1.7 notice " + std::to_string(i));
                  // The wrong entry is announced under the digest of pdf_ but carries the bytes of
                  // its own notice; the other four agree.
                  batch.add(references::checksum(i == wrong ? pdf_ : bytes), bytes);
                }
                batch.finish();
              }),
              std::pair(ErrorKind::Validation, std::string("Échec de vérification de la copie.")))
        << wrong;
    // The four correct files must not be kept either.
    EXPECT_TRUE(listing(objects).empty()) << wrong;
  }
}

TEST_F(ObjectStore, ABatchThatFailsLeavesOnlyTheObjectsItHadFinished) {
  const std::string kept = stored(pdf_);
  // Prepares the failure: the batch will later be given this digest and find a corrupt copy under
  // it.
  storage_test::put_file(object(kept), bytes_of("%PDF-1.7 altérée"));
  std::vector<std::string> finished;
  EXPECT_EQ(refusal_of([&] {
              references::ObjectBatch batch(objects_);
              // A full batch finishes when one more comes; the 6 after it are pending.
              const std::size_t full = references::ObjectBatch::max_pending;
              for (std::size_t i = 0; i < full + 6; ++i) {
                const Bytes bytes = bytes_of("%PDF-1.7 notice " + std::to_string(i));
                batch.add(references::checksum(bytes), bytes);
                // Indexes 0 to full - 1 are finished when index full arrives. Indexes full to full
                // + 5 are still pending when the next add throws, so they are not expected on
                // disk.
                if (i < full) finished.push_back(references::checksum(bytes) + ".pdf");
              }
              batch.add(kept, pdf_);
            }),
            std::pair(ErrorKind::Validation, std::string("Une copie conservée est corrompue. Import interrompu.")));
  // The corrupt copy is refused but not deleted, so it still belongs to the expected listing.
  finished.push_back(kept + ".pdf");
  std::sort(finished.begin(), finished.end());
  EXPECT_EQ(listing(objects_), finished) << "the 6 pending files are gone, no object of theirs";

  const Bytes other = bytes_of("%PDF-1.7 autre");
  EXPECT_EQ(refusal_of([&] {
              references::ObjectBatch batch(objects_);
              batch.add(references::checksum(bytes_of("pas ces octets")), other);
              batch.finish();
            }),
            std::pair(ErrorKind::Validation, std::string("Échec de vérification de la copie.")));
  // The mismatched entry adds nothing, neither under the announced digest nor under that of its
  // real bytes.
  EXPECT_EQ(listing(objects_), finished);
}

TEST_F(ObjectStore, VerifiedReadersAnswerTheCanonicalObjectAndItsBytes) {
  const std::string digest = stored(pdf_);
  file("f", digest);
  // A link to the object folder itself is accepted and resolved to the real path, unlike a link
  // inside the folder that leads out of it.
  fs::create_directory_symlink(objects_, scratch_ / "linked-folder");
  EXPECT_EQ(references::verified_path(db, scratch_ / "linked-folder", "f"), fs::canonical(object(digest)));
  EXPECT_EQ(references::verified_pdf_bytes(db, objects_, "f"), pdf_);
}

// Each row names its object in its own way; the object store holds `pdf_`.
TEST_F(ObjectStore, VerifiedPathRefusals) {
  const std::string digest = stored(pdf_);
  const Bytes outside_copy = bytes_of("%PDF-1.7 hors du dossier");
  const std::string outside_digest = references::checksum(outside_copy);
  storage_test::put_file(scratch_ / "outside.pdf", outside_copy);
  // The name matches the digest of the bytes behind the link, so the place it leads to is the one
  // ground for refusal.
  fs::create_symlink(scratch_ / "outside.pdf", object(outside_digest));
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  storage_test::put_file(object(upper), pdf_);  // the right bytes under a name no row may record
  std::string escape;
  // Twenty times three characters plus "pass" gives 64, the length of a real digest, so a length
  // check alone would let this path through.
  for (int i = 0; i < 20; ++i) escape += "../";
  escape += "pass";
  ASSERT_EQ(escape.size(), 64u);
  // Sixty-four hexadecimal characters form a valid digest, so this row gets past the format check
  // and reaches the size check.
  const std::string oversized(64, 'e');
  storage_test::put_file(object(oversized), bytes_of("%PDF"));
  // Extends the file to one byte over the limit without writing that much data from the test.
  fs::resize_file(object(oversized), references::max_object_bytes + 1);

  const std::vector<std::tuple<std::string, std::string, std::pair<ErrorKind, std::string>>> cases = {
      {"link-outside", outside_digest, altered},
      {"upper-case", upper, altered},
      {"escape", escape, {ErrorKind::Validation, "Empreinte enregistrée invalide."}},
      {"not-hex", std::string(63, 'a') + "g", {ErrorKind::Validation, "Empreinte enregistrée invalide."}},
      {"never-stored", std::string(64, 'd'), file_error},
      {"oversized", oversized,
       {ErrorKind::Storage, "Stockage chiffré inaccessible ou altéré. Données conservées ; récupération requise."}},
  };
  // Both readers must give the same refusal for each row, so neither can become more lenient than
  // the other.
  for (const auto& [id, sha256, expected] : cases) {
    file(id, sha256, {}, false, id);
    EXPECT_EQ(refusal_of([&] { references::verified_path(db, objects_, id); }), expected) << id;
    EXPECT_EQ(refusal_of([&] { references::verified_pdf_bytes(db, objects_, id); }), expected) << id;
  }
  EXPECT_EQ(refusal_of([&] { references::verified_path(db, objects_, "absent"); }),
            std::pair(ErrorKind::Validation, std::string("Document introuvable.")));
}

TEST_F(ObjectStore, SealsObjectsInsideARegisteredProfileFolder) {
  // Has to come before the first store: in the tests that register nothing, the object on disk
  // equals the plain bytes.
  local_storage::register_directory(scratch_.path(), storage_test::make_context());
  const std::string digest = stored(pdf_);
  file("f", digest);
  // The file on disk is sealed, but its name is still the digest of the plain bytes, which is what
  // the row records.
  EXPECT_NE(storage_test::file_bytes(object(digest)), pdf_);
  EXPECT_EQ(references::verified_pdf_bytes(db, objects_, "f"), pdf_);
  stored(pdf_);  // the sealed object is recognised, not rewritten
  EXPECT_EQ(listing(objects_), std::vector<std::string>{digest + ".pdf"});
}

TEST_F(ObjectStore, AFolderThatCannotBeMadeIsAFileError) {
  // A regular file stands where a parent folder is needed, so creating the folder below it must
  // fail.
  storage_test::put_file(scratch_ / "not-a-folder", bytes_of("x"));
  EXPECT_EQ(refusal_of([&] { references::store_object(scratch_ / "not-a-folder" / "objects", references::checksum(pdf_), pdf_); }),
            file_error);
}

}  // namespace object_store_test
