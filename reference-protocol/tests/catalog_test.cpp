// The catalogue root: its exact written form, the reading of its optional
// keys and of its array form, equality, and the two file enumerations.
#include "reference_protocol/catalog.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace catalog_test {

using reference_protocol::Catalog;
using reference_protocol_test::read;
using reference_protocol_test::rewrite;
using reference_protocol_test::schema_refusal;

// The required keys in their written order, without the outer braces, so that catalog() can append
// the optional ones.
constexpr const char* head =
    R"("schemaVersion":5,"libraryId":"com.corvantile.studio.references","libraryVersion":7,)"
    R"("publishedAt":"2024-03-01T08:00:00Z","expiresAt":"2024-04-01T08:00:00Z",)"
    R"("documents":[],"categories":[],"relations":[],"withdrawals":[])";

// A tail must begin with a comma, since it directly follows the last key of head.
std::string catalog(std::string_view tail = "") { return "{" + std::string(head) + std::string(tail) + "}"; }

// The three optional keys behave differently. Empty purges and an absent ns1 leave no trace in the
// output, while restoresVersion is written as null. On reading, null is accepted for
// restoresVersion and ns1 but refused for purges, which may only be absent or a list.
TEST(CatalogRecord, LeavesOutEmptyPurgesAndAbsentNs1ButAlwaysWritesRestoresVersion) {
  const std::string bare = catalog(R"(,"restoresVersion":null)");
  const std::string purge = R"({"documentId":"d0","files":[],"deletedAt":"t"})";
  // The struct owns its strings because most of the texts are built at run time. Expected outputs
  // place purges before restoresVersion and ns1 after it, whatever order the input used.
  const struct {
    std::string input, output;
  } cases[] = {
      {catalog(), bare},
      {catalog(R"(,"purges":[],"restoresVersion":null,"ns1":null)"), bare},
      {catalog(R"(,"restoresVersion":3)"), catalog(R"(,"restoresVersion":3)")},
      {catalog(R"(,"purges":[)" + purge + "]"), catalog(R"(,"purges":[)" + purge + R"(],"restoresVersion":null)")},
      {catalog(R"(,"ns1":{"versions":[]})"), catalog(R"(,"restoresVersion":null,"ns1":{"activeVersion":null,"versions":[]})")},
      {R"({"withdrawals":[],"ns1":null,"relations":[],"restoresVersion":null,"categories":[],"documents":[],
          "expiresAt":"2024-04-01T08:00:00Z","publishedAt":"2024-03-01T08:00:00Z","libraryVersion":7,
          "libraryId":"com.corvantile.studio.references","schemaVersion":5})", bare},
      {catalog(R"(,"purges":null)"), schema_refusal},
      {catalog(R"(,"signature":"x")"), schema_refusal},
      {catalog(R"(,"restoresVersion":"3")"), schema_refusal},
      {catalog(R"(,"ns1":[])"), schema_refusal},
      {R"({"schemaVersion":5,"libraryId":"x","libraryVersion":7,"publishedAt":"p","expiresAt":"e",
          "documents":[],"categories":[],"relations":[]})", schema_refusal},  // no withdrawals
      {"[]", schema_refusal},
      {"null", schema_refusal},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite<Catalog>(c.input), c.output) << c.input;
}

// schemaVersion is an unsigned 32-bit number and libraryVersion an unsigned 64-bit one. Reading
// checks the range alone: schema 7 is accepted here although the other catalogues use 5.
TEST(CatalogRecord, TakesOnlyIntegersWithinTheirRanges) {
  auto with = [](std::string_view schema, std::string_view version) {
    return "{\"schemaVersion\":" + std::string(schema) + R"(,"libraryId":"x","libraryVersion":)" + std::string(version) +
           R"(,"publishedAt":"p","expiresAt":"e","documents":[],"categories":[],"relations":[],"withdrawals":[]})";
  };
  EXPECT_EQ(rewrite<Catalog>(with("4294967296", "1")), schema_refusal);
  EXPECT_EQ(rewrite<Catalog>(with("5", "-1")), schema_refusal);
  EXPECT_EQ(rewrite<Catalog>(with("5", "2.0")), schema_refusal);
  EXPECT_EQ(rewrite<Catalog>(with("5", "18446744073709551616")), schema_refusal);
  // These two check the field itself at its maximum, which shows that the value arrives whole and
  // not truncated.
  EXPECT_EQ(read<Catalog>(with("7", "18446744073709551615")).library_version, 18446744073709551615u);
  EXPECT_EQ(read<Catalog>(with("4294967295", "0")).schema_version, 4294967295u);
}

TEST(CatalogRecord, ArrayFormMayLeaveOffOnlyTheNs1Library) {
  // The nine required values. Purges, restoresVersion and ns1 follow as the tenth to twelfth.
  const std::string values = R"(5,"com.corvantile.studio.references",7,"2024-03-01T08:00:00Z","2024-04-01T08:00:00Z",)"
                             R"([],[],[],[])";
  // With twelve values the catalogue is complete. Eleven also pass, leaving ns1 absent, but ten or
  // nine do not, because purges and restoresVersion must be given by position even when empty.
  // Thirteen are too many.
  EXPECT_EQ(rewrite<Catalog>("[" + values + R"(,[],null,{"versions":[]}])"),
            catalog(R"(,"restoresVersion":null,"ns1":{"activeVersion":null,"versions":[]})"));
  EXPECT_EQ(rewrite<Catalog>("[" + values + ",[],2]"), catalog(R"(,"restoresVersion":2)"));
  EXPECT_EQ(rewrite<Catalog>("[" + values + ",[]]"), schema_refusal);
  EXPECT_EQ(rewrite<Catalog>("[" + values + "]"), schema_refusal);
  // The count is right here, but null stands in the place of purges, which must be a list.
  EXPECT_EQ(rewrite<Catalog>("[" + values + ",null,null]"), schema_refusal);
  EXPECT_EQ(rewrite<Catalog>("[" + values + ",[],null,null,1]"), schema_refusal);
}

TEST(CatalogRecord, RefusesRepeatedKeysAndOversizedTextBeforeTheSchema) {
  const std::string text = catalog(R"(,"restoresVersion":null)");
  // The limit is inclusive: a text of exactly the allowed size is decoded, and lowering the limit
  // by one byte refuses it.
  EXPECT_EQ(reference_protocol_test::outcome(reference_protocol::decode<Catalog>(text, text.size())), "accepted");
  EXPECT_EQ(reference_protocol_test::outcome(reference_protocol::decode<Catalog>(text, text.size() - 1)),
            "JSON trop volumineux");
  // Repeating a key is refused even when both values are the same, and with the message for
  // ambiguous JSON instead of the schema one.
  EXPECT_EQ(rewrite<Catalog>(catalog(R"(,"restoresVersion":null,"restoresVersion":null)")),
            "refused: JSON ambigu ou invalide");
  EXPECT_EQ(rewrite<Catalog>(catalog(R"(,"categories":[])")), "refused: JSON ambigu ou invalide");
}

// Two documents: d1 with editions e1 {f1, f2} and e2 {f2, f3}, d2 with e3 {f4}.
std::string two_documents(std::string_view withdrawals = "[]") {
  // The hash is derived from the id, so f3 gets "hf3" and a test can search by hash for a known
  // file.
  const auto file = [](const char* id) {
    return std::string(R"({"id":")") + id + R"(","sha256":"h)" + id + R"(","size":10,"pages":1,"originalName":"a.pdf","kind":"document"})";
  };
  const auto edition = [](const char* id, const std::string& files) {
    return std::string(R"({"id":")") + id +
           R"(","label":"A","revision":1,"metadata":{},"author":["a","A"],"updatedAt":"t","files":[)" + files +
           R"(],"validations":[]})";
  };
  const auto document = [](const char* id, const std::string& editions) {
    return std::string(R"({"id":")") + id +
           R"(","number":"N","title":"T","aliases":[],"revision":1,"author":["a","A"],"updatedAt":"t","categoryIds":[],)"
           R"("editions":[)" + editions + "]}";
  };
  // f2 is listed under both editions of d1 on purpose: it shows whether an enumeration repeats a
  // file or yields it once.
  const std::string documents = document("d1", edition("e1", file("f1") + "," + file("f2")) + "," +
                                                   edition("e2", file("f2") + "," + file("f3"))) +
                                "," + document("d2", edition("e3", file("f4")));
  return R"({"schemaVersion":5,"libraryId":"x","libraryVersion":1,"publishedAt":"p","expiresAt":"e","documents":[)" +
         documents + R"(],"categories":[],"relations":[],"withdrawals":)" + std::string(withdrawals) + "}";
}

// Copies the ids out, so the result stays valid after a temporary catalogue is gone.
std::vector<std::string> ids(const Catalog& catalog) {
  std::vector<std::string> out;
  for (const reference_protocol::File& file : catalog.files()) out.push_back(file.id);
  return out;
}

// An unordered set has no fixed order, so the ids are sorted before comparison. They are also
// copied into strings, because a string_view does not own its text and the catalogue behind the
// set may be a temporary.
std::vector<std::string> sorted(std::unordered_set<std::string_view> set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::ranges::sort(out);
  return out;
}

// files() repeats f2 and still lists d1's files although d1 is withdrawn: it neither removes
// duplicates nor looks at withdrawals.
TEST(CatalogFiles, YieldsEveryListingInDocumentEditionFileOrder) {
  const Catalog withdrawn = read<Catalog>(two_documents(R"([["d1","r","t"]])"));
  EXPECT_EQ(ids(withdrawn), (std::vector<std::string>{"f1", "f2", "f2", "f3", "f4"}));
  // By reference, into the catalogue.
  const auto files = withdrawn.files();
  // Comparing addresses proves that the range yields the stored files themselves; a copy would
  // have equal content but another address.
  EXPECT_EQ(&*files.begin(), &withdrawn.documents[0].editions[0].files[0]);
  const auto found = std::ranges::find(files, "hf3", &reference_protocol::File::sha256);
  EXPECT_EQ(&*found, &withdrawn.documents[0].editions[1].files[1]);
  EXPECT_TRUE(ids(read<Catalog>(catalog())).empty());
}

// With d1 withdrawn only f4 remains. Withdrawing d2 leaves f1 to f3, and the withdrawal of d9,
// which names no document here, has no effect. f2 appears once although two editions list it.
TEST(CatalogActiveFileIds, SkipsOnlyTheFilesOfWithdrawnDocuments) {
  const std::vector<std::string> all{"f1", "f2", "f3", "f4"};
  EXPECT_EQ(sorted(read<Catalog>(two_documents()).active_file_ids()), all);
  EXPECT_EQ(sorted(read<Catalog>(two_documents(R"([["d1","r","t"]])")).active_file_ids()),
            (std::vector<std::string>{"f4"}));
  EXPECT_EQ(sorted(read<Catalog>(two_documents(R"([["d2","r","t"],["d9","r","t"]])")).active_file_ids()),
            (std::vector<std::string>{"f1", "f2", "f3"}));
  EXPECT_TRUE(read<Catalog>(catalog()).active_file_ids().empty());
}

// A withdrawal removes a document's listings, not the file ids themselves. f1 survives because d2
// lists it as well, while f2 and f3 are listed under d1 alone and drop out. Subtracting the
// withdrawn ids from the full set would wrongly lose f1.
TEST(CatalogActiveFileIds, KeepsAFileListedUnderAWithdrawnAndAnActiveDocument) {
  Catalog catalog = read<Catalog>(two_documents(R"([["d1","r","t"]])"));
  catalog.documents[1].editions[0].files.push_back(catalog.documents[0].editions[0].files[0]);  // f1 under d2 too
  EXPECT_EQ(sorted(catalog.active_file_ids()), (std::vector<std::string>{"f1", "f4"}));
}

TEST(CatalogEquality, ComparesEveryFieldWithListsInOrder) {
  const std::string categories = R"([["c1",null,"a","domain"],["c2",null,"b","domain"]])";
  const std::string swapped = R"([["c2",null,"b","domain"],["c1",null,"a","domain"]])";
  const auto with = [](const std::string& categories_json, std::string_view tail) {
    return read<Catalog>(R"({"schemaVersion":5,"libraryId":"x","libraryVersion":4,"publishedAt":"p","expiresAt":"e",)"
                         R"("documents":[],"categories":)" + categories_json +
                         R"(,"relations":[],"withdrawals":[])" + std::string(tail) + "}");
  };
  // Spelling out the defaults gives the same catalogue as leaving them out.
  EXPECT_TRUE(with(categories, "") == with(categories, R"(,"purges":[],"restoresVersion":null,"ns1":null)"));
  EXPECT_FALSE(with(categories, "") == with(swapped, ""));
  EXPECT_FALSE(with(categories, "") == with(categories, R"(,"restoresVersion":3)"));
  // An ns1 library with no versions is still present, and so differs from an absent one.
  EXPECT_FALSE(with(categories, "") == with(categories, R"(,"ns1":{"versions":[]})"));

  // A copy is equal and independent.
  const Catalog original = read<Catalog>(two_documents());
  Catalog copy = original;
  EXPECT_TRUE(copy == original);
  // Changes f2 under e2, three levels down, to show that the copy shares no nested storage with
  // the original.
  copy.documents[0].editions[1].files[0].kind = "rectificatif";
  EXPECT_FALSE(copy == original);
  EXPECT_EQ(original.documents[0].editions[1].files[0].kind, "document");
}

}  // namespace catalog_test
