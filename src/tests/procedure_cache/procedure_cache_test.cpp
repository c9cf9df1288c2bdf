// Image hydration through the image cache table of a migrated database, and
// the cached document of a revision opened with its images.
#include "procedure_cache/hydration.hpp"

#include "startup/database.hpp"
#include "domain/app_error.hpp"

#include <common/base64.hpp>
#include <common/hash.hpp>
#include <common/record.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace procedure_cache_test {

namespace procedures = reference_protocol::procedures;

// The explicit length counts the eight signature bytes, and plain text follows. It is no decodable
// picture, and the tests need none, since they compare bytes and digests.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// The digest is taken from the given bytes while data stays empty: the image names its content
// without carrying it, so the bytes have to come from the table.
procedures::ImageAsset detached(std::string_view bytes, std::string_view name) {
  procedures::ImageAsset image;
  image.sha256 = common::sha256_hex(bytes);
  image.mime.assign("image/png");
  image.name.assign(name);
  image.provenance.assign("p");
  return image;
}

// One section holds one block per image, in the order given, so position i in the vector is
// position i in data_of().
procedures::Document with_images(std::vector<procedures::ImageAsset> images) {
  procedures::Document document;
  document.sections.push_back({"s1", "S", {}});
  for (std::size_t i = 0; i < images.size(); ++i) {
    procedures::Block block;
    block.id = std::to_string(i);
    block.image = images[i];
    document.sections[0].blocks.push_back(block);
  }
  return document;
}

// Copies the base64 text of each image in document order. An empty string stands both for an image
// left unfilled and for one of zero bytes, so the tests read it together with outcome().
std::vector<std::string> data_of(const procedures::Document& document) {
  std::vector<std::string> data;
  for (const auto& image : reference_protocol::procedure_assets::images(document)) data.push_back(image.get().data);
  return data;
}

// No refusal means success, which gets a word of its own so that one string comparison covers both
// results.
std::string outcome(const std::optional<std::string_view>& refusal) { return refusal ? std::string(*refusal) : "filled"; }

class ProcedureImageCache : public ::testing::Test {
 protected:
  // The digest is passed apart from the bytes, so a test can store bytes under a digest that is
  // not theirs. Binding a Blob makes the stored value a blob, not text.
  void store(std::string_view sha256, std::string_view bytes) {
    db_.execute("INSERT INTO procedure_image_cache(sha256, bytes) VALUES (?1, ?2)", sha256,
                sqlite::Blob(bytes.begin(), bytes.end()));
  }
  sqlite::Connection db_ = startup::open_database(":memory:");
};

// Two blocks share one digest and both are filled from the single row. The zero-byte image has a
// row too: its data stays empty, yet it counts as found.
TEST_F(ProcedureImageCache, FillsImagesFromTheTable) {
  store(common::sha256_hex(png), png);
  store(common::sha256_hex(""), "");
  procedures::Document document = with_images({detached(png, "a"), detached("", "empty"), detached(png, "b")});
  EXPECT_EQ(outcome(procedure_cache::hydrate(db_, document)), "filled");
  EXPECT_EQ(data_of(document), (std::vector<std::string>{common::base64_encode(png), "", common::base64_encode(png)}));
}

TEST_F(ProcedureImageCache, RefusesWhatIsNotABlobOfTheRightBytes) {
  const std::string text_key = common::sha256_hex("texte"), number_key = common::sha256_hex("42");
  // The keys are the true digests of these contents, so the type of the stored value, text or
  // integer, is the one thing wrong. Such a row counts as absent.
  db_.execute("INSERT INTO procedure_image_cache(sha256, bytes) VALUES (?1, 'texte'), (?2, 42)", text_key, number_key);
  // Here the row is found and is a blob, but its bytes do not hash to the key, which gives the
  // other message.
  store(common::sha256_hex("un"), "deux");
  const struct {
    procedures::ImageAsset image;
    std::string expected;
  } cases[] = {
      {detached("absente", "missing"), "Image absente"},
      {detached("texte", "text"), "Image absente"},
      {detached("42", "number"), "Image absente"},
      {detached("un", "altered"), "Empreinte image invalide"},
  };
  for (const auto& c : cases) {
    procedures::Document document = with_images({c.image});
    EXPECT_EQ(outcome(procedure_cache::hydrate(db_, document)), c.expected) << c.image.name;
    // A refusal leaves the data empty, so the altered bytes "deux" never reach the document.
    EXPECT_EQ(data_of(document), std::vector<std::string>{""});
  }
  // The second of three is missing: the first stays filled, the third empty.
  store(common::sha256_hex(png), png);
  // Filling happens in place and stops at the first refusal. The third image has a row in the
  // table and still stays empty, so after a refusal the document may be partly filled.
  procedures::Document three = with_images({detached(png, "a"), detached("absente", "b"), detached(png, "c")});
  EXPECT_EQ(outcome(procedure_cache::hydrate(db_, three)), "Image absente");
  EXPECT_EQ(data_of(three), (std::vector<std::string>{common::base64_encode(png), "", ""}));
}

TEST_F(ProcedureImageCache, ADatabaseErrorIsAMissingImageAndNothingIsAskedWithoutOne) {
  // With the table gone a query for an image fails. An image that already carries its data still
  // succeeds, which shows that no query is needed for it; a detached one turns the database error
  // into a refusal, not an exception.
  db_.execute_batch("DROP TABLE procedure_image_refs; DROP TABLE procedure_image_cache;");
  procedures::Document carried = with_images({detached(png, "a")});
  carried.sections[0].blocks[0].image->data = common::base64_encode(png);
  EXPECT_EQ(outcome(procedure_cache::hydrate(db_, carried)), "filled");
  procedures::Document detached_one = with_images({detached(png, "a")});
  EXPECT_EQ(outcome(procedure_cache::hydrate(db_, detached_one)), "Image absente");
}

TEST_F(ProcedureImageCache, OpensACachedRevisionWithItsImages) {
  store(common::sha256_hex(png), png);
  // The one-byte envelope just fills its column; rev-1 opens with it. What varies between the
  // revisions is the document text.
  const auto cache = [&](std::string id, std::string procedure, const std::string& document) {
    db_.execute("INSERT INTO procedure_document_cache(id, procedure_id, envelope, document) VALUES (?1, ?2, X'00', ?3)",
                id, procedure, document);
  };
  cache("rev-1", "proc-1", common::to_text(with_images({detached(png, "a")})));
  cache("rev-2", "proc-2", common::to_text(with_images({detached("absente", "a")})));
  cache("rev-3", "proc-3", R"({"schemaVersion":1})");

  const procedures::Document opened = procedure_cache::hydrated(db_, "rev-1");
  EXPECT_EQ(data_of(opened), std::vector<std::string>{common::base64_encode(png)});
  // Three different causes give one and the same error: an image without a row, a document text
  // lacking its members, and a revision that has no row at all.
  for (const char* revision : {"rev-2", "rev-3", "rev-9"}) {
    try {
      procedure_cache::hydrated(db_, revision);
      ADD_FAILURE() << revision << " opened";
    } catch (const domain::AppError& error) {
      EXPECT_EQ(error, domain::AppError::validation("Paquet de mode opératoire invalide. Copie locale conservée."))
          << revision;
    }
  }
}

}  // namespace procedure_cache_test
