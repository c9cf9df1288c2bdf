// The OCR requests of a collection reading against the documentary double:
// retries of what can be retried, fatal refusals at once, the page-by-page
// reading after a failed batch, incomplete answers, the page values built
// from tiles, the page cache with its stale rows and its batches written
// whole, and the registry of running readings.
#include "collection/reading/reading.hpp"
#include "collection/run.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"
#include "tests/collection/pdfs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace collection_ocr_test {

using namespace collection;
using documentary_testing::organization;
using documentary_testing::project;
using nlohmann::json;

// Fixture around one source of two pages. Page 1 is 595 points wide and gives one tile, page 2 is
// 1700 wide and gives two, so a test can pick the simple or the split case by page number. The
// base class supplies the application and the double that answers the OCR requests.
class CollectionOcr : public documentary_testing::DocumentaryDesk {
 protected:
  CollectionOcr()
      : source_(Source::load(collection_testing::make_pdf({"/MediaBox [0 0 595 842]", "/MediaBox [0 0 1700 842]"}))),
        running_("doc-ocr") {
    // The reading has the same document id as running_, which is what ties its requests to the
    // registry and lets cancel() reach them.
    reading_ = Reading{&app(), organization, project, "dossier.pdf", "doc-ocr", {}};
    // Page numbers start at 1, and so do the keys of this map.
    for (std::uint32_t page = 1; page <= 2; ++page) tiles_[page] = source_.tiles(page, std::nullopt, 842).first;
  }
  // One entry answers one request, in order, and once the list is used up the double answers
  // normally again. A test therefore gives as many faults as the attempts it wants to fail.
  void faults(json list) { doubles_->control({{"op", "set"}, {"collection_faults", std::move(list)}}); }
  std::size_t requests() { return doubles_->requests("/v1/management/ocr").size(); }

  Source source_;
  // This keeps "doc-ocr" registered for the whole test. A document without a registered reading
  // counts as stopped, and a stop ends the retries after the first request.
  Running running_;
  Reading reading_;
  TileMap tiles_;
};

TEST_F(CollectionOcr, RetriesWhatCanBeRetriedAndStopsAtOnceOnAFatalRefusal) {
  // The number of requests is what proves a retry or its absence: four for a failure that may
  // pass, one for a fatal one.
  struct Case {
    std::string name;
    json faults;
    std::size_t requests;
    std::string message;
    bool fatal;
  };
  // Four attempts is the limit, hence four faults in the cases that are retried. In the third case
  // the status 429 alone would be retried, but the code makes the refusal fatal. In the last one
  // the same code sits in a body of more than 5000 characters and is not taken into account, so
  // the status 500 decides and the request is tried again.
  const std::vector<Case> cases = {
      {"429 four times", json::array({{{"status", 429}}, {{"status", 429}}, {{"status", 429}}, {{"status", 429}}}), 4,
       "OCR (HTTP 429) : trop de demandes simultanées.", false},
      {"401 without code", json::array({{{"status", 401}}}), 1, "OCR (HTTP 401) : session expirée : reconnectez votre compte.",
       true},
      {"a code wins over the status", json::array({{{"status", 429}, {"code", "ocr_key_refused"}}}), 1,
       "OCR (HTTP 429) : la clé Mistral de la plateforme est refusée ou désactivée.", true},
      {"a long refusal is read by its status",
       json::array({{{"status", 500}, {"body", {{"code", "ocr_key_refused"}, {"pad", std::string(5000, 'x')}}}},
                    {{"status", 500}}, {{"status", 500}}, {{"status", 500}}}),
       4, "OCR (HTTP 500) : la lecture a échoué.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing also empties the record of requests. Without it the second case would count five
    // requests, its own and the four before.
    doubles_->control({{"op", "clear"}});
    faults(c.faults);
    auto answer = post_retry(reading_, "pages", "dossier.pdf p1", source_.extract_tiles({{1, tiles_[1][0]}}));
    // This has to be an ASSERT, since std::get below throws when the answer holds pages instead of
    // a failure.
    ASSERT_TRUE(std::holds_alternative<Failure>(answer));
    const Failure& failure = std::get<Failure>(answer);
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.fatal, c.fatal);
    EXPECT_EQ(requests(), c.requests);
  }
}

TEST_F(CollectionOcr, AFailedBatchIsReadAgainPageByPage) {
  // Page 2 is 1700 points wide: two tiles, one page value with two elements.
  ASSERT_EQ(tiles_[2].size(), 2u);
  // A status 200 with no pages is an incomplete answer and fails the batch. The fault is then used
  // up, so the reading page by page succeeds: one request for the batch and one for each of the
  // two pages, three in all. The markdown is given per tile, left then right.
  doubles_->control({{"op", "set"},
                     {"collection_faults", json::array({{{"status", 200}, {"body", {{"pages", json::array()}}}}})},
                     {"collection_markdown", {{"dossier.pdf p2", {"gauche", "droite"}}}}});
  const BatchResult done = read_pages(reading_, source_, tiles_, {1, 2});
  EXPECT_EQ(requests(), 3u);
  // The failure of the batch leaves no trace once its pages have been read one by one.
  EXPECT_FALSE(done.last.has_value());
  ASSERT_EQ(done.read.size(), 2u);
  EXPECT_EQ(done.read[1].first, 2u);
  // The texts of the tiles are joined in tile order with an empty line between them.
  EXPECT_EQ(done.read[1].second["markdown"], "gauche\n\ndroite");
  EXPECT_EQ(done.read[1].second["tiles"].size(), 2u);
  EXPECT_EQ(done.read[1].second["tiles"][1]["rect"].size(), 4u);

  // A fatal failure fails every page of the batch with it, at once.
  doubles_->control({{"op", "clear"}});
  faults(json::array({{{"status", 403}}}));
  const BatchResult refused = read_pages(reading_, source_, tiles_, {1, 2});
  // One request means that no page was tried alone: a refusal that is fatal for the batch would be
  // the same for its pages.
  EXPECT_EQ(requests(), 1u);
  EXPECT_TRUE(refused.read.empty());
  ASSERT_EQ(refused.failed.size(), 2u);
  EXPECT_TRUE(refused.last && refused.last->fatal);
}

TEST_F(CollectionOcr, AStopEndsTheRetriesAndTheRegistryRefusesASecondReading) {
  // The stop comes before the request and does not prevent it: one request still goes out. It is
  // the retry after the failure that is given up.
  cancel("doc-ocr");
  EXPECT_TRUE(stopped("doc-ocr"));
  // The second fault is there for a retry that must not happen. It stays unused.
  faults(json::array({{{"status", 429}}, {{"status", 429}}}));
  auto answer = post_retry(reading_, "garde", "dossier.pdf p1", source_.extract_tiles({{1, tiles_[1][0]}}));
  EXPECT_TRUE(std::holds_alternative<Failure>(answer));
  EXPECT_EQ(requests(), 1u);
  // The cancelled reading is still held by running_, and a stop does not free the document, so a
  // second registration must throw. An exception of another type would leave this block and fail
  // the test.
  try {
    const Running again("doc-ocr");
    ADD_FAILURE() << "a second reading of the same document was registered";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error.message(), "La lecture de ce document est déjà en cours.");
  }
  EXPECT_TRUE(stopped("jamais lu"));
  { const Running other("doc-autre"); EXPECT_FALSE(stopped("doc-autre")); }
  // Leaving the block destroyed the registration, so the document counts as stopped again.
  EXPECT_TRUE(stopped("doc-autre"));
}

TEST_F(CollectionOcr, CachedRowsAreKeptOnlyUnderTheEngineOfTheirWeight) {
  keep(app(), project, "doc-ocr", "hash-1", "page",
       {{1, "mistral-ocr-4-1", R"({"markdown":"un"})"},
        {2, "mistral-ocr-4-1", R"({"markdown":"deux"})"},  // page 2 has two tiles now
        {3, "mistral-ocr-4-1/tuiles-1", "pas du JSON"},
        {9, "mistral-ocr-4-1", "{}"}});                     // beyond the page count
  // The same page under another source hash must survive the clearing of the stale rows of hash-1.
  keep(app(), project, "doc-ocr", "hash-2", "page", {{1, "mistral-ocr-4-1", "{}"}});
  // The weight of a page is its number of tiles. Page 2 was stored under the engine name that fits
  // one tile and now weighs 2, so its row is stale. Page 9 has no weight at all.
  const Weights weights = {{1, 1}, {2, 2}, {3, 2}};
  const PageValues values = state().with_store("", [&](shell::Store& store) {
    return cached(store.connection, "doc-ocr", "hash-1", "page", weights, &engine);
  });
  EXPECT_EQ(values, (PageValues{{1, json{{"markdown", "un"}}}}));
  state().with_store("", [&](shell::Store& store) {
    // Four rows were stored under hash-1 and one is left: the others are deleted, not just skipped
    // when reading.
    EXPECT_EQ(store.connection.query_int("SELECT COUNT(*) FROM document_ocr_pages WHERE source_hash='hash-1'"), 1);
    EXPECT_EQ(store.connection.query_int("SELECT COUNT(*) FROM document_ocr_pages WHERE source_hash='hash-2'"), 1);
  });
}

TEST_F(CollectionOcr, ABatchIsCachedWholeOrNotAtAll) {
  // Page 0 breaks the table's check: the row before it goes with it.
  EXPECT_ANY_THROW(keep(app(), project, "doc-ocr", "hash-1", "page",
                        {{1, "mistral-ocr-4-1", R"({"markdown":"un"})"}, {0, "mistral-ocr-4-1", "{}"}}));
  // The good row has to come first in the batch above. With page 0 first nothing would have been
  // written before the failure, and a count of zero would not show that the batch is undone as a
  // whole.
  state().with_store("", [&](shell::Store& store) {
    EXPECT_EQ(store.connection.query_int("SELECT COUNT(*) FROM document_ocr_pages"), 0);
  });
}

}  // namespace collection_ocr_test
