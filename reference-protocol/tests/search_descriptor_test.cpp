// Search index descriptors in edition metadata: what they must hold, the
// file of their edition they must match, and the order of the list.
#include "reference_protocol/search/descriptor.hpp"
#include "sample_catalog.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace search_descriptor_test {

using namespace reference_protocol;
using reference_protocol::search::search_descriptors;
using reference_protocol_test::sample_catalog;
using reference_protocol_test::sample_file;
using reference_protocol_test::sha_blob;
using reference_protocol_test::sha_f1;
using reference_protocol_test::sha_f2;

nlohmann::json descriptor(std::string file_id = "f-1", std::string source_sha = sha_f1) {
  return {{"fileId", file_id}, {"sourceSha", source_sha}, {"sha256", sha_blob},   {"size", 100},
          {"pipeline", "search-2"}, {"pages", {1, 12}},   {"totalPages", 12}};
}

// The sample catalogue (protocol 5) with this entry in its first edition.
Catalog with_entry(nlohmann::json entry) {
  Catalog catalog = sample_catalog();
  catalog.documents[0].editions[0].metadata["searchIndexes"] = std::move(entry);
  return catalog;
}

Catalog with_list(const nlohmann::json& list) { return with_entry(list.dump()); }

std::string_view outcome_of(const Catalog& catalog) { return reference_protocol_test::outcome(search_descriptors(catalog)); }

TEST(SearchDescriptors, RefusesEachBrokenRuleWithItsMessage) {
  const auto changed = [](const char* key, nlohmann::json value) {
    nlohmann::json d = descriptor();
    d[key] = std::move(value);
    return with_list(nlohmann::json::array({d}));
  };
  const struct {
    const char* what;
    Catalog catalog;
    std::string_view outcome;
  } cases[] = {
      {"the sample", sample_catalog(), "accepted"},
      {"an empty list", with_list(nlohmann::json::array()), "accepted"},
      {"not a string", with_entry(nlohmann::json::array({descriptor()})), "Index invalide"},
      {"null", with_entry(nullptr), "Index invalide"},
      {"not JSON", with_entry("[{"), "Index invalide"},
      {"an object, not a list", with_entry(descriptor().dump()), "Index invalide"},
      {"a descriptor without totalPages", with_entry(R"([{"fileId":"f-1"}])"), "Index invalide"},
      {"a descriptor with a further key",
       [&] {
         nlohmann::json d = descriptor();
         d["schema"] = 1;
         return with_list(nlohmann::json::array({d}));
       }(),
       "Index invalide"},
      {"a repeated key", with_entry(R"([{"fileId":"f-1","fileId":"f-1"}])"), "Index invalide"},
      {"a negative size", changed("size", -1), "Index invalide"},
      {"more descriptors than files", with_list(nlohmann::json::array({descriptor(), descriptor("f-2")})), "Trop d’index"},
      {"the same file twice",
       [] {
         Catalog c = with_list(nlohmann::json::array({descriptor(), descriptor()}));
         c.documents[0].editions[0].files.push_back(sample_file("f-3", sha_f2));
         return c;
       }(),
       "Descripteur d’index invalide"},
      {"blob hash in capitals", changed("sha256", std::string(64, 'C')), "Descripteur d’index invalide"},
      {"size 0", changed("size", 0), "Descripteur d’index invalide"},
      {"size 8 MiB", changed("size", 8388608), "accepted"},
      {"size 8 MiB + 1", changed("size", 8388609), "Descripteur d’index invalide"},
      {"unknown pipeline", changed("pipeline", "search-3"), "Descripteur d’index invalide"},
      {"2,001 total pages", changed("totalPages", 2001), "Descripteur d’index invalide"},
      {"no page", changed("pages", nlohmann::json::array()), "Descripteur d’index invalide"},
      {"2,001 pages", changed("pages", std::vector<int>(2001, 1)), "Descripteur d’index invalide"},
      {"2,000 pages, repeated and unordered",
       [&] {
         std::vector<int> pages(2000, 3);
         pages[0] = 12;
         return changed("pages", pages);
       }(),
       "accepted"},
      {"page 0", changed("pages", {0}), "Descripteur d’index invalide"},
      {"page past the total", changed("pages", {13}), "Descripteur d’index invalide"},
      {"other source hash", with_list(nlohmann::json::array({descriptor("f-1", sha_f2)})), "Index d’une autre version PDF"},
      {"other page count",
       [] {
         nlohmann::json d = descriptor();
         d["totalPages"] = 11;
         d["pages"] = {1, 11};
         return with_list(nlohmann::json::array({d}));
       }(),
       "Index d’une autre version PDF"},
      {"a file of another edition", with_list(nlohmann::json::array({descriptor("f-2", sha_f2)})), "Index d’une autre version PDF"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_of(c.catalog), c.outcome) << c.what;
}

TEST(SearchDescriptors, BelowProtocol4AnyEntryIsRefused) {
  Catalog catalog = with_entry(nullptr);
  catalog.schema_version = 3;
  EXPECT_EQ(outcome_of(catalog), "Index serveur exige le protocole 4");
  catalog.documents[0].editions[0].metadata.erase("searchIndexes");
  const auto none = search_descriptors(catalog);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(SearchDescriptors, ListsDocumentsThenEditionsThenEachList) {
  Catalog catalog = sample_catalog();
  Edition& first = catalog.documents[0].editions[0];
  first.files.push_back(sample_file("f-3", sha_f2));
  first.metadata["searchIndexes"] = nlohmann::json::array({descriptor("f-3", sha_f2), descriptor()}).dump();
  Edition later = first;  // a second edition of the first document, with its own list
  later.id = "e-3";
  later.metadata["searchIndexes"] = nlohmann::json::array({descriptor("f-3", sha_f2)}).dump();
  catalog.documents[0].editions.push_back(later);
  catalog.documents[1].editions[0].metadata["searchIndexes"] =
      nlohmann::json::array({descriptor("f-2", sha_f2)}).dump();

  const auto descriptors = search_descriptors(catalog);
  ASSERT_TRUE(descriptors);
  std::vector<std::string> files;
  for (const auto& d : *descriptors) files.push_back(d.file_id);
  EXPECT_EQ(files, (std::vector<std::string>{"f-3", "f-1", "f-3", "f-2"}));
  EXPECT_EQ((*descriptors)[1].pages, (std::vector<std::uint32_t>{1, 12}));
  EXPECT_EQ((*descriptors)[1].pipeline, "search-2");
}

TEST(SearchDescriptors, TheValidationReturnsTheirRefusalUnchanged) {
  EXPECT_EQ(reference_protocol_test::outcome(with_list(nlohmann::json::array({descriptor("f-1", sha_f2)})).validate()),
            "Index d’une autre version PDF");
  Catalog catalog = with_entry(std::string(200001, ' '));  // too long for the metadata rule, but not JSON first
  EXPECT_EQ(reference_protocol_test::outcome(catalog.validate()), "Index invalide");
  catalog = with_entry(nlohmann::json::array().dump() + std::string(199999, ' '));
  EXPECT_EQ(reference_protocol_test::outcome(catalog.validate()), "Texte invalide");
}

}  // namespace search_descriptor_test

namespace search_descriptor_test {

TEST(ActiveSearchDescriptors, DropTheWithdrawnDocumentsFromAllTheirEditions) {
  Catalog catalog = sample_catalog();  // withdraws d-1
  Edition later = catalog.documents[0].editions[0];
  later.id = "e-3";
  later.files = {sample_file("f-3", sha_f2)};
  later.metadata["searchIndexes"] = nlohmann::json::array({descriptor("f-3", sha_f2)}).dump();
  catalog.documents[0].editions.push_back(later);
  catalog.documents[1].editions[0].metadata["searchIndexes"] =
      nlohmann::json::array({descriptor("f-2", sha_f2)}).dump();

  const auto all = search_descriptors(catalog);
  const auto active = search::active_search_descriptors(catalog);
  ASSERT_TRUE(all && active);
  EXPECT_EQ(all->size(), 3u);
  ASSERT_EQ(active->size(), 1u);
  EXPECT_EQ((*active)[0].file_id, "f-2");

  catalog.withdrawals.clear();
  const auto kept = search::active_search_descriptors(catalog);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, *all);

  catalog.documents[1].editions[0].metadata["searchIndexes"] = 12;  // a refusal passes through
  EXPECT_EQ(reference_protocol_test::outcome(search::active_search_descriptors(catalog)), "Index invalide");
}

}  // namespace search_descriptor_test
