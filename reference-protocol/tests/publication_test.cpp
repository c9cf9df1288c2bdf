// The publication draft and the documentary service's answers: their strict
// reading, the draft's written form and its size cap.
#include "reference_protocol/publication.hpp"
#include "sample_catalog.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace publication_test {

using namespace reference_protocol;
using reference_protocol_test::outcome;
using reference_protocol_test::sample_catalog;

// Holds only hex digits and hyphens, so the tests can paste it between JSON quotes without
// escaping.
constexpr const char* operation_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Each call builds a fresh value, so a test may change its copy without touching the others.
Prepare draft() { return {operation_id, 6, sample_catalog()}; }

TEST(PrepareRecord, WritesItsThreeKeysInOrderAndReadsBack) {
  const std::string catalog = common::to_text(sample_catalog());
  const std::string text = common::to_text(draft());
  // The catalog is spliced in as its own writer gives it, so this pins the outer keys, their order
  // and the lack of spaces, not the catalog's form.
  EXPECT_EQ(text, std::string(R"({"operationId":")") + operation_id + R"(","baseVersion":6,"catalog":)" + catalog + "}");
  const auto read = decode<Prepare>(text, prepare_cap);
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == draft());

  // Reading is looser than writing: keys may come in any order, or the record may be an array of
  // values in written order. Both must come back out as the same object text.
  const std::string reordered = R"({"catalog":)" + catalog + R"(,"baseVersion":6,"operationId":")" + operation_id + "\"}";
  EXPECT_EQ(common::to_text(*decode<Prepare>(reordered, prepare_cap)), text);
  EXPECT_EQ(common::to_text(*decode<Prepare>(std::string("[\"") + operation_id + "\",6," + catalog + "]", prepare_cap)),
            text);
}

TEST(PrepareRecord, RefusesAnythingButItsSchema) {
  const std::string catalog = common::to_text(sample_catalog());
  const std::string id = std::string("\"") + operation_id + "\"";
  // Each text breaks one rule: a key left out, an unknown key, a null, a negative or fractional
  // version, or an array one item short or long. 6.0 is refused though it equals 6, and
  // 18446744073709551616 is 2^64, one past the unsigned 64-bit range.
  for (const std::string& text : {
           R"({"operationId":)" + id + R"(,"catalog":)" + catalog + "}",
           R"({"operationId":)" + id + R"(,"baseVersion":6,"catalog":)" + catalog + R"(,"note":""})",
           R"({"operationId":)" + id + R"(,"baseVersion":6,"catalog":null})",
           R"({"operationId":)" + id + R"(,"baseVersion":-1,"catalog":)" + catalog + "}",
           R"({"operationId":)" + id + R"(,"baseVersion":6.0,"catalog":)" + catalog + "}",
           R"({"operationId":)" + id + R"(,"baseVersion":18446744073709551616,"catalog":)" + catalog + "}",
           R"({"operationId":null,"baseVersion":6,"catalog":)" + catalog + "}",
           "[" + id + ",6]",
           "[" + id + ",6," + catalog + ",1]",
       })
    EXPECT_EQ(outcome(decode<Prepare>(text, prepare_cap)), "Schéma JSON invalide") << text;
  // 2^64 - 1 still reads, so the refusal above comes from the range and not from the twenty
  // digits.
  EXPECT_EQ(outcome(decode<Prepare>(R"({"operationId":)" + id + R"(,"baseVersion":18446744073709551615,"catalog":)" +
                                        catalog + "}",
                                    prepare_cap)),
            "accepted");
}

TEST(PrepareRecord, ReadsADraftOfExactlyTheCap) {
  Prepare padded = draft();
  const std::size_t size = common::to_text(padded).size();
  // An x takes one byte in JSON, so a draft 500 bytes short of the cap gets 500 of them and lands
  // exactly on it. The sample must start no larger than the cap, or the unsigned subtraction
  // wraps.
  padded.catalog.documents[0].title += std::string(prepare_cap - size, 'x');
  const std::string text = common::to_text(padded);
  ASSERT_EQ(text.size(), prepare_cap);
  EXPECT_EQ(outcome(decode<Prepare>(text, prepare_cap)), "accepted");
  // One more byte crosses the limit, which shows that the cap itself is still allowed.
  padded.catalog.documents[0].title += "x";
  EXPECT_EQ(outcome(decode<Prepare>(common::to_text(padded), prepare_cap)), "JSON trop volumineux");
}

TEST(OperationRecord, ReadsTheAnswersOfTheDocumentaryService) {
  const auto read = [](std::string_view text) { return decode<Operation>(text, operation_cap); };
  const auto committed = read(R"({"operationId":"op","state":"committed","version":7,"missing":[]})");
  ASSERT_TRUE(committed);
  EXPECT_EQ(committed->version, 7u);
  // A version that is absent, null by name or null by position reads as no value.
  for (const char* text : {R"({"operationId":"op","state":"prepared","missing":["a"]})",
                           R"({"missing":["a"],"version":null,"state":"prepared","operationId":"op"})",
                           R"(["op","prepared",null,["a"]])"}) {
    const auto answer = read(text);
    ASSERT_TRUE(answer) << text;
    EXPECT_EQ(answer->version, std::nullopt);
    EXPECT_EQ(answer->missing, std::vector<std::string>{"a"});
  }
  // Unlike the version, the missing list is required, even when empty. The last text shows that an
  // array cannot skip the version: its place must hold null.
  for (const char* text : {R"({"operationId":"op","state":"committed","version":7})",
                           R"({"operationId":"op","state":"committed","version":7,"missing":null})",
                           R"({"operationId":"op","state":"committed","version":7,"missing":[1]})",
                           R"({"operationId":"op","state":null,"version":7,"missing":[]})",
                           R"({"operationId":"op","state":"committed","version":-7,"missing":[]})",
                           R"({"operationId":"op","state":"committed","version":7,"missing":[],"message":"ok"})",
                           R"(["op","committed",["a"]])"})
    EXPECT_EQ(outcome(read(text)), "Schéma JSON invalide") << text;
  // Repeating a key is refused even with equal values, under a message of its own. The absent
  // version is allowed, so the repeat is the only cause.
  EXPECT_EQ(outcome(read(R"({"operationId":"op","operationId":"op","state":"s","missing":[]})")),
            "JSON ambigu ou invalide");
  // Spaces alone hold no JSON value, yet the answer names the size: the cap takes precedence over
  // the syntax.
  EXPECT_EQ(outcome(read(std::string(operation_cap + 1, ' '))), "JSON trop volumineux");
}

}  // namespace publication_test
