// Filling detached images from an image store, and the catalogue summary.
#include "reference_protocol/procedure_assets.hpp"

#include "procedure_image_fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace procedure_assets_test {

using namespace reference_protocol;
using procedures::Answer;
using procedures::Document;
using procedures::ImageAsset;
using procedure_assets::Bytes;

// Builds documents whose images carry a digest but no data, lets `hydrate` fill them through a
// `Store`, then reads the data back. The store records each request, so the tests can check which
// lookups were made and in what order, not just the result. The last test is separate and checks
// which identity fields reach the catalogue summary.
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A store keyed by digest text, remembering what was asked of it.
struct Store {
  // The transparent `std::less<>` lets `find` take a `string_view` without building a string.
  std::map<std::string, Bytes, std::less<>> images;
  // In order of asking, with repeats, and including requests that were refused.
  std::vector<std::string> asked;

  // The returned function holds a pointer to this store, so the store must outlive it and must not
  // be moved meanwhile.
  procedure_assets::Lookup lookup() {
    return [this](std::string_view sha256) -> Answer<Bytes> {
      asked.emplace_back(sha256);
      const auto found = images.find(sha256);
      if (found == images.end()) return Answer<Bytes>::refused("Image absente");
      return {found->second, {}};
    };
  }
  // Files the bytes under their true digest. Tests that need a mismatch write to `images`
  // directly.
  void add(std::string_view bytes) { images[common::sha256_hex(bytes)] = bytes_of(bytes); }
};

// Clears the data only after `image_of` has described the bytes, so the digest still belongs to
// them.
ImageAsset detached(std::string_view bytes, std::string name) {
  ImageAsset image = procedure_test::image_of(bytes);
  image.data.clear();
  image.name = std::move(name);
  return image;
}

// Sections of blocks holding `images` in document order: the first block
// its own image and a rich cell's, the next blocks one image each.
Document with_images(std::vector<ImageAsset> images) {
  Document document;
  document.sections.push_back({"s1", "S", {}});
  for (std::size_t i = 0; i < images.size(); ++i) {
    procedures::Block block;
    block.id = "b" + std::to_string(i);
    // The second image goes into a cell of the block already pushed for the first, so `back()` is
    // valid here. Three images thus give two blocks: "b0" with its own image and the cell's, and
    // "b2" with the third.
    if (i == 1) {
      procedures::TableRich cell;
      cell.image = images[i];
      document.sections[0].blocks.back().table_rich.push_back(cell);
      continue;
    }
    block.image = images[i];
    document.sections[0].blocks.push_back(block);
  }
  return document;
}

// Reads through `procedure_assets::images`, so the results follow that function's order and
// include images whose data is still empty.
std::vector<std::string> data_of(const Document& document) {
  std::vector<std::string> data;
  for (const ImageAsset& image : procedure_assets::images(document)) data.push_back(image.data);
  return data;
}

// `hydrate` answers with a refusal or nothing, so an empty optional means success.
std::string outcome(const std::optional<std::string_view>& refusal) { return refusal ? std::string(*refusal) : "filled"; }

TEST(ProcedureHydration, FillsDetachedImagesInDocumentOrder) {
  const std::string one = "a", two = "ab", three = "abc";
  Store store;
  // The empty string is stored too: its image must be found and verified like the others, although
  // its data stays empty afterwards.
  for (const std::string& bytes : {one, two, three, std::string()}) store.add(bytes);
  // The block image and the cell image share a digest: both are looked up.
  Document document = with_images({detached(one, "i1"), detached(one, "i2"), detached(two, "i3"), detached(three, "i4"),
                                   detached("", "i5")});
  EXPECT_EQ(outcome(procedure_assets::hydrate(document, store.lookup())), "filled");
  const std::string sha_one = common::sha256_hex(one);
  EXPECT_EQ(store.asked, (std::vector<std::string>{sha_one, sha_one, common::sha256_hex(two), common::sha256_hex(three),
                                                   common::sha256_hex("")}));
  // Standard Base64 with its padding; empty bytes leave the data empty.
  EXPECT_EQ(data_of(document), (std::vector<std::string>{"YQ==", "YQ==", "YWI=", "YWJj", ""}));
}

TEST(ProcedureHydration, LeavesImagesWithDataAlone) {
  Store store;
  ImageAsset carried = detached("x", "carried");
  // Its digest is not in the store either, so any lookup would be refused. Success with no request
  // shows that carried data is neither replaced nor compared with the digest.
  carried.data = "bm90IHRoZSBieXRlcw==";  // not the bytes of its digest
  Document document = with_images({carried});
  const Document before = document;
  EXPECT_EQ(outcome(procedure_assets::hydrate(document, store.lookup())), "filled");
  EXPECT_TRUE(store.asked.empty());
  EXPECT_EQ(document, before);

  // A block without an image must be passed over without a lookup.
  Document without_images;
  without_images.sections.push_back({"s1", "S", {procedures::Block{}}});
  EXPECT_EQ(outcome(procedure_assets::hydrate(without_images, store.lookup())), "filled");
  EXPECT_TRUE(store.asked.empty());
}

TEST(ProcedureHydration, StopsAtTheFirstRefusal) {
  Store store;
  store.add("one");
  store.add("three");
  Document document = with_images({detached("one", "i1"), detached("two", "i2"), detached("three", "i3")});
  EXPECT_EQ(outcome(procedure_assets::hydrate(document, store.lookup())), "Image absente");
  // Images are filled in place and a refusal undoes nothing: the first keeps its data. The third
  // stays empty although the store has its bytes, because the work ends at the second.
  EXPECT_EQ(data_of(document), (std::vector<std::string>{"b25l", "", ""}));

  // Bytes under the right key with one byte changed.
  Store altered;
  // The lookup succeeds here, so the refusal can only come from hashing the returned bytes and
  // comparing them with the image's digest.
  altered.images[common::sha256_hex("one")] = bytes_of("onf");
  Document changed = with_images({detached("one", "i1")});
  EXPECT_EQ(outcome(procedure_assets::hydrate(changed, altered.lookup())), "Empreinte image invalide");

  // A digest in capitals never matches the bytes the store gives for it.
  ImageAsset upper = detached("one", "i1");
  // The cast to `unsigned char` is needed because `std::toupper` is undefined for negative values
  // other than EOF.
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Store under_upper;
  // Stored under the capital key so that the lookup finds it. The refusal then comes from the
  // digest comparison, which is case-sensitive, and not from a missing image.
  under_upper.images[upper.sha256] = bytes_of("one");
  Document shouting = with_images({upper});
  EXPECT_EQ(outcome(procedure_assets::hydrate(shouting, under_upper.lookup())), "Empreinte image invalide");
  EXPECT_EQ(data_of(shouting), (std::vector<std::string>{""}));
}

TEST(ProcedureMetadata, SummarisesTheIdentityWithoutContent) {
  Document document;
  document.publication_mode = "editorial";
  // Differs on purpose from the expected "schemaVersion":1, which is the summary's own version and
  // not the document's. The section added below likewise has to come out as an empty list.
  document.schema_version = 2;
  document.procedure_id = "proc-1";
  document.revision_id = "rev-2";
  document.reference = "MO 1";
  document.title = "Titre";
  document.version = "B";
  document.owner = "Maintenance";
  document.distribution = "local_test";
  document.family = "Relais";
  document.source = procedures::Source{std::string(64, 'a'), 3, "a.pdf"};
  document.sections.push_back({"s1", "S", {procedures::Block{}}});
  const nlohmann::json summary = procedure_assets::metadata(document);
  EXPECT_EQ(common::write_json(summary),
            R"({"effectiveAt":null,"family":"Relais","procedureId":"proc-1","reference":"MO 1","revisionId":"rev-2",)"
            R"("schemaVersion":1,"sections":[],"title":"Titre","version":"B"})");
  // Compared as the download compares it: 1 and 1.0 differ.
  EXPECT_FALSE(common::json_equal(summary, common::parse_json(
      R"({"effectiveAt":null,"family":"Relais","procedureId":"proc-1","reference":"MO 1","revisionId":"rev-2",)"
      R"("schemaVersion":1.0,"sections":[],"title":"Titre","version":"B"})")));

  // Owner, distribution, source, sections and publication mode are all changed or removed, and the
  // summary must stay equal: none of them reaches it.
  Document other = document;
  other.owner = "Autre";
  other.distribution = "global";
  other.source.reset();
  other.sections.clear();
  other.publication_mode.reset();
  EXPECT_TRUE(common::json_equal(procedure_assets::metadata(other), summary));
  // An unset date is written as null, as in the text above; a set one appears as the same string.
  other.effective_at = "2024-01-01T00:00:00Z";
  EXPECT_EQ(procedure_assets::metadata(other)["effectiveAt"], "2024-01-01T00:00:00Z");
}

}  // namespace procedure_assets_test
