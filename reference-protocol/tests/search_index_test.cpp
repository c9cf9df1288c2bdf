// Index blobs checked against their descriptor: the digest before anything
// is parsed, then the JSON, the schema, the match with the descriptor, the
// blocks and the page structures, each rule with its own message.
#include "reference_protocol/fields.hpp"
#include "reference_protocol/search/index.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace search_index_test {

using reference_protocol::search::SearchDescriptor;
using reference_protocol::search::SearchIndex;
using reference_protocol::search::validate_search;
using Json = nlohmann::json;

const std::string source_sha(64, 'a');

Json block(std::uint32_t page, std::string text = "Signal C12") {
  return {{"page", page}, {"text", text}, {"bounds", {10, 20, 100, 40}}, {"width", 595},
          {"height", 842}, {"method", "native"}, {"confidence", 98.5}};
}

Json structure(std::uint32_t page) {
  return {{"page", page},
          {"width", 1000},
          {"height", 1400},
          {"pipeline", "layout-3"},
          {"blocks", {{{"kind", "title"}, {"text", "Poste 2"}, {"bounds", {0, 0, 1001, 1401}}, {"ambiguous", false}}}},
          {"lines", {{0, 0, 1000, 1400}}},
          {"complete", true},
          {"warnings", {"colonne coupée"}}};
}

Json index() {
  return {{"schema", 2},   {"fileId", "f-1"},  {"sourceSha", source_sha},
          {"pipeline", "search-2"}, {"pages", {1, 2}},
          {"totalPages", 12}, {"blocks", {block(1), block(2, "Carré violet")}}, {"structures", {structure(1)}}};
}

// The descriptor that announces exactly `blob`, its other members from `index`.
SearchDescriptor descriptor_of(const std::string& blob, const Json& index) {
  return {index.value("fileId", ""), index.value("sourceSha", ""), reference_protocol::hash(blob), blob.size(),
          index.value("pipeline", ""), index.value("pages", std::vector<std::uint32_t>{}),
          index.value("totalPages", 0u)};
}

std::string_view outcome_of(const Json& changed, const std::function<void(SearchDescriptor&)>& announce = {}) {
  const std::string blob = changed.dump();
  SearchDescriptor descriptor = descriptor_of(blob, changed.contains("fileId") ? changed : index());
  if (announce) announce(descriptor);
  return reference_protocol_test::outcome(validate_search(blob, descriptor));
}

Json with(const std::function<void(Json&)>& change) {
  Json changed = index();
  change(changed);
  return changed;
}

TEST(SearchIndexCheck, EachRuleRefusesWithItsMessage) {
  std::string two_byte_letters;
  for (int i = 0; i < 1001; ++i) two_byte_letters += "é";
  const struct {
    const char* what;
    Json index;
    std::string_view outcome;
  } cases[] = {
      {"the sample", index(), "accepted"},
      {"schema 2 without structures", with([](Json& i) { i.erase("structures"); }), "accepted"},
      {"schema 1 without structures",
       with([](Json& i) { i["schema"] = 1, i["pipeline"] = "search-1", i.erase("structures"); }), "accepted"},
      {"schema 1 with search-2", with([](Json& i) { i["schema"] = 1, i.erase("structures"); }), "Index incompatible"},
      {"schema 1 with a structure", with([](Json& i) { i["schema"] = 1, i["pipeline"] = "search-1"; }),
       "Index incompatible"},
      {"schema 3", with([](Json& i) { i["schema"] = 3; }), "Index incompatible"},
      {"a block without method", with([](Json& i) { i["blocks"][0].erase("method"); }), "Schéma JSON invalide"},
      {"a block without confidence", with([](Json& i) { i["blocks"][0].erase("confidence"); }), "accepted"},
      {"a block with a null confidence", with([](Json& i) { i["blocks"][0]["confidence"] = nullptr; }), "accepted"},
      {"a further member", with([](Json& i) { i["title"] = "x"; }), "Schéma JSON invalide"},
      {"a box of three", with([](Json& i) { i["blocks"][0]["bounds"] = {1, 2, 3}; }), "Schéma JSON invalide"},
      {"a page past u32", with([](Json& i) { i["blocks"][0]["page"] = 4294967296; }), "Schéma JSON invalide"},
      {"a block off the pages", with([](Json& i) { i["blocks"][0]["page"] = 3; }), "Bloc d’index invalide"},
      {"method in capitals", with([](Json& i) { i["blocks"][0]["method"] = "OCR"; }), "Bloc d’index invalide"},
      {"method ocr", with([](Json& i) { i["blocks"][0]["method"] = "ocr"; }), "accepted"},
      {"2,002 bytes of text", with([&](Json& i) { i["blocks"][0]["text"] = two_byte_letters; }),
       "Bloc d’index invalide"},
      {"2,000 bytes of text", with([&](Json& i) { i["blocks"][0]["text"] = std::string(2000, 'x'); }), "accepted"},
      {"right before left", with([](Json& i) { i["blocks"][0]["bounds"] = {100, 20, 10, 40}; }),
       "Bloc d’index invalide"},
      {"bottom at height + 1.5", with([](Json& i) { i["blocks"][0]["bounds"] = {10, 20, 100, 843.5}; }),
       "Bloc d’index invalide"},
      {"bottom at height + 1", with([](Json& i) { i["blocks"][0]["bounds"] = {10, 20, 100, 843}; }), "accepted"},
      {"bottom above top", with([](Json& i) { i["blocks"][0]["bounds"] = {10, 40, 100, 20}; }),
       "Bloc d’index invalide"},
      {"a negative bound", with([](Json& i) { i["blocks"][0]["bounds"] = {-0.5, 20, 100, 40}; }),
       "Bloc d’index invalide"},
      {"a negative zero bound", with([](Json& i) { i["blocks"][0]["bounds"] = {-0.0, 20, 100, 40}; }), "accepted"},
      {"a zero width", with([](Json& i) { i["blocks"][0]["width"] = 0; }), "Bloc d’index invalide"},
      {"confidence 100.5", with([](Json& i) { i["blocks"][0]["confidence"] = 100.5; }), "Bloc d’index invalide"},
      {"confidence -0.1", with([](Json& i) { i["blocks"][0]["confidence"] = -0.1; }), "Bloc d’index invalide"},
      {"confidence 0 and 100",
       with([](Json& i) { i["blocks"][0]["confidence"] = 0, i["blocks"][1]["confidence"] = 100; }), "accepted"},
      {"two structures for one page", with([](Json& i) { i["structures"].push_back(structure(1)); }),
       "Structure trop volumineuse ou invalide"},
      {"a structure off the pages", with([](Json& i) { i["structures"][0]["page"] = 5; }),
       "Structure trop volumineuse ou invalide"},
      {"11 warnings", with([](Json& i) { i["structures"][0]["warnings"] = std::vector<std::string>(11, "w"); }),
       "Structure trop volumineuse ou invalide"},
      {"a warning of 501 bytes",
       with([](Json& i) { i["structures"][0]["warnings"] = {std::string(501, 'w')}; }),
       "Structure trop volumineuse ou invalide"},
      {"a pipeline of 81 bytes", with([](Json& i) { i["structures"][0]["pipeline"] = std::string(81, 'p'); }),
       "Structure trop volumineuse ou invalide"},
      {"5,001 segments", with([](Json& i) { i["structures"][0]["lines"] = std::vector<Json>(5001, {1, 1, 2, 2}); }),
       "Structure trop volumineuse ou invalide"},
      {"a segment right to left, bottom to top",
       with([](Json& i) { i["structures"][0]["lines"] = {{1000, 1400, 0, 0}}; }), "accepted"},
      {"a segment end at width + 2", with([](Json& i) { i["structures"][0]["lines"] = {{0, 0, 1002, 10}}; }),
       "Segment hors page"},
      {"a kind of 41 bytes", with([](Json& i) { i["structures"][0]["blocks"][0]["kind"] = std::string(41, 'k'); }),
       "Structure textuelle invalide"},
      {"a layout block upside down",
       with([](Json& i) { i["structures"][0]["blocks"][0]["bounds"] = {0, 50, 10, 40}; }),
       "Structure textuelle invalide"},
      // The rules in order: a block fault comes before a structure fault.
      {"a bad block and a bad structure",
       with([](Json& i) { i["blocks"][1]["method"] = "x", i["structures"][0]["page"] = 9; }),
       "Bloc d’index invalide"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_of(c.index), c.outcome) << c.what;
}

TEST(SearchIndexCheck, TheStructureTotalsRunOverTheWholeIndex) {
  // Five structures of 4,500 segments: each within its own limit, 22,500 in all.
  Json many = index();
  many["pages"] = {1, 2, 3, 4, 5};
  many["structures"] = Json::array();
  for (std::uint32_t page = 1; page <= 5; ++page) {
    Json s = structure(page);
    s["lines"] = std::vector<Json>(4500, {1, 1, 2, 2});
    many["structures"].push_back(s);
  }
  EXPECT_EQ(outcome_of(many), "Structure trop volumineuse ou invalide");
  many["structures"].erase(4);  // 18,000
  EXPECT_EQ(outcome_of(many), "accepted");
}

TEST(SearchIndexCheck, TheIndexMustBeTheOneItsDescriptorAnnounces) {
  const struct {
    const char* what;
    std::function<void(SearchDescriptor&)> announce;
    std::string_view outcome;
  } cases[] = {
      {"one byte longer than announced", [](SearchDescriptor& d) { d.size -= 1; }, "Hash d’index invalide"},
      {"another digest", [](SearchDescriptor& d) { d.sha256[10] = d.sha256[10] == '0' ? '1' : '0'; },
       "Hash d’index invalide"},
      {"pages in another order", [](SearchDescriptor& d) { d.pages = {2, 1}; }, "Index incompatible"},
      {"another file", [](SearchDescriptor& d) { d.file_id = "f-2"; }, "Index incompatible"},
      {"another source", [](SearchDescriptor& d) { d.source_sha = std::string(64, 'b'); }, "Index incompatible"},
      {"another page count", [](SearchDescriptor& d) { d.total_pages = 13; }, "Index incompatible"},
      {"another pipeline", [](SearchDescriptor& d) { d.pipeline = "search-1"; }, "Index incompatible"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_of(index(), c.announce), c.outcome) << c.what;
}

TEST(SearchIndexCheck, BytesAreMatchedBeforeTheyAreRead) {
  const auto check = [](const std::string& blob) {
    SearchDescriptor descriptor = descriptor_of(blob, index());
    return std::string(reference_protocol_test::outcome(validate_search(blob, descriptor)));
  };
  // A repeated key inside a block is ambiguous, not a schema fault.
  std::string repeated = index().dump();
  repeated.replace(repeated.find("\"method\":\"native\""), 17, R"("method":"native","method":"ocr")");
  EXPECT_EQ(check(repeated), "JSON ambigu ou invalide");
  EXPECT_EQ(check(index().dump() + " x"), "JSON ambigu ou invalide");
  EXPECT_EQ(check(index().dump() + " \n"), "accepted");
  // Past the cap: refused by size whatever it holds (the digest matches).
  EXPECT_EQ(check(std::string(reference_protocol::search::max_index_bytes + 1, '[')), "JSON trop volumineux");
  // Bytes that differ from the descriptor are refused before any JSON is read.
  const std::string blob = index().dump();
  SearchDescriptor descriptor = descriptor_of(blob, index());
  EXPECT_EQ(reference_protocol_test::outcome(validate_search(std::string(blob.size(), '{'), descriptor)),
            "Hash d’index invalide");
}

TEST(SearchIndexCheck, HoldsAHundredThousandBlocksAndNoMore) {
  Json big = index();
  big.erase("structures");
  // Small blocks, so that 100,001 of them stay within the blob cap.
  const Json small = {{"page", 1}, {"text", ""}, {"bounds", {0, 0, 0, 0}}, {"width", 1}, {"height", 1}, {"method", "ocr"}};
  big["blocks"] = std::vector<Json>(100'000, small);
  EXPECT_EQ(outcome_of(big), "accepted");
  big["blocks"].push_back(small);
  EXPECT_EQ(outcome_of(big), "Index incompatible");
}

TEST(SearchIndexCheck, WritesBackWhatItReadWithNullScoresAndWithoutEmptyStructures) {
  Json read = index();
  read["blocks"][0].erase("confidence");
  read.erase("structures");
  const std::string blob = read.dump();
  const auto checked = validate_search(blob, descriptor_of(blob, read));
  ASSERT_TRUE(checked);
  EXPECT_FALSE(checked->blocks[0].confidence);
  const Json written = Json::parse(common::to_text(*checked));
  read["blocks"][0]["confidence"] = nullptr;
  EXPECT_EQ(written, read);
  EXPECT_FALSE(written.contains("structures"));
  // Keys in the order of the format.
  EXPECT_TRUE(common::to_text(*checked).starts_with(R"({"schema":2,"fileId":"f-1","sourceSha":")"));
  EXPECT_TRUE(common::to_text(checked->blocks[0]).starts_with(R"({"page":1,"text":"Signal C12","bounds":[)"));

  const Json full = index();
  const std::string full_blob = full.dump();
  const auto again = validate_search(full_blob, descriptor_of(full_blob, full));
  ASSERT_TRUE(again);
  EXPECT_EQ(Json::parse(common::to_text(*again)), full);
}

}  // namespace search_index_test
