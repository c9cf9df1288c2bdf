// The member records of the catalogue: their exact written form, what their
// strict reading refuses, and their equality.
#include "reference_protocol/catalog_file.hpp"
#include "reference_protocol/classification.hpp"
#include "reference_protocol/document.hpp"
#include "reference_protocol/ns1.hpp"
#include "reference_protocol/purge.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace catalog_records_test {

using namespace reference_protocol;
using reference_protocol_test::read;
using reference_protocol_test::rewrite;
using reference_protocol_test::RewriteCase;
using reference_protocol_test::schema_refusal;

// T appears only in the call to rewrite, so it can't be deduced and the caller must name it. A
// failed case does not stop the loop, and the input is printed with it to tell the cases apart.
template <class T>
void check_rewrites(std::initializer_list<RewriteCase> cases) {
  for (const RewriteCase& c : cases) EXPECT_EQ(rewrite<T>(c.input), c.output) << c.input;
}

// The array form takes its values in the order in which the object form is written: id, then
// displayName. Object keys may arrive in another order and come out in that fixed one. A pair with
// one value or three is refused, as is an unknown, missing or null key.
TEST(AuthorRecord, ReadsObjectOrPairAndNothingElse) {
  check_rewrites<Author>({
      {R"({"displayName":"Anne Roy","id":"a-1"})", R"({"id":"a-1","displayName":"Anne Roy"})"},
      {R"(["a-1","Anne Roy"])", R"({"id":"a-1","displayName":"Anne Roy"})"},
      {R"(["a-1"])", schema_refusal},
      {R"(["a-1","Anne","x"])", schema_refusal},
      {R"({"id":"a-1","displayName":"Anne","role":"x"})", schema_refusal},
      {R"({"id":"a-1"})", schema_refusal},
      {R"({"id":"a-1","displayName":null})", schema_refusal},
      {R"("a-1")", schema_refusal},
  });
  // The names differ only by the case of one letter, so equality must compare the exact text.
  EXPECT_FALSE(read<Author>(R"(["a-1","Anne"])") == read<Author>(R"(["a-1","anne"])"));
}

// The accepted bounds show the two widths: size goes up to 18446744073709551615, the unsigned
// 64-bit maximum, and pages up to 4294967295, the unsigned 32-bit one. One more than either is
// refused, not wrapped. The written form counts too: 1.0 and 1e3 are whole numbers in value, yet
// they are refused.
TEST(FileRecord, TakesOnlyIntegersWithinTheirRanges) {
  // Both arguments are spliced in as raw JSON, so a case can pass a fraction, an exponent or a
  // quoted number. The rest is already in written form, which lets the same string serve as input
  // and expected output.
  auto file = [](const char* size, const char* pages) {
    return std::string(R"({"id":"f1","sha256":"00","size":)") + size + R"(,"pages":)" + pages +
           R"(,"originalName":"a.pdf","kind":"document"})";
  };
  // This value is used on both sides of the line: it fits in size but is one too large for pages.
  const std::string max_u32_plus_one = "4294967296";
  // The c_str() pointers come from temporary strings. Those live until the end of the full
  // expression, which includes the whole call, so they are still valid while the loop runs.
  // Storing such a list in a variable first would leave them dangling.
  check_rewrites<File>({
      {file("0", "1").c_str(), file("0", "1").c_str()},
      {file(max_u32_plus_one.c_str(), "4294967295").c_str(), file(max_u32_plus_one.c_str(), "4294967295").c_str()},
      {file("18446744073709551615", "1").c_str(), file("18446744073709551615", "1").c_str()},
      {file("18446744073709551616", "1").c_str(), schema_refusal},
      {file("1", max_u32_plus_one.c_str()).c_str(), schema_refusal},
      {file("1.0", "1").c_str(), schema_refusal},
      {file("1e3", "1").c_str(), schema_refusal},
      {file("-1", "1").c_str(), schema_refusal},
      {file("1", "-1").c_str(), schema_refusal},
      {file("\"1\"", "1").c_str(), schema_refusal},
      // Any kind reads; the catalogue validation judges it.
      {R"(["f1","00",1,1,"a.pdf","Document"])",
       R"({"id":"f1","sha256":"00","size":1,"pages":1,"originalName":"a.pdf","kind":"Document"})"},
      {R"(["f1","00",1,1,"a.pdf"])", schema_refusal},
  });
  // The two files differ in kind alone.
  EXPECT_FALSE(read<File>(R"(["f1","00",1,1,"a.pdf","document"])") ==
               read<File>(R"(["f1","00",1,1,"a.pdf","rectificatif"])"));
}

// Both revisions are signed 64-bit integers: -2 and 9223372036854775807 are kept, and
// 9223372036854775808 is refused. "Approved" keeps its capital, so reading does not normalise the
// decision. A missing createdAt and a null actor are refused instead of being filled in.
TEST(ValidationRecord, WritesTheActorBetweenScopeAndCreationAndHasNoDefault) {
  check_rewrites<Validation>({
      {R"({"createdAt":"2024-01-01T00:00:00Z","actor":["u1","Ugo"],"scope":"tout","decision":"Approved",
           "documentRevision":-2,"editionRevision":9223372036854775807,"id":"v1"})",
       R"({"id":"v1","editionRevision":9223372036854775807,"documentRevision":-2,"decision":"Approved",)"
       R"("scope":"tout","actor":{"id":"u1","displayName":"Ugo"},"createdAt":"2024-01-01T00:00:00Z"})"},
      {R"({"id":"v1","editionRevision":1,"documentRevision":1,"decision":"approved","scope":"",
           "actor":{"id":"u1","displayName":"Ugo"}})", schema_refusal},
      {R"({"id":"v1","editionRevision":1,"documentRevision":1,"decision":"approved","scope":"","actor":null,
           "createdAt":"x"})", schema_refusal},
      {R"({"id":"v1","editionRevision":9223372036854775808,"documentRevision":1,"decision":"approved",
           "scope":"","actor":["u","U"],"createdAt":"x"})", schema_refusal},
  });
}

// The key order here is that of the written form. The builders below splice it in unchanged, so
// their text can be compared directly with rewritten output.
constexpr const char* author_json = R"({"id":"a1","displayName":"Anne"})";

// Builds an edition in its exact written form. The arguments are raw JSON, so a test can put in a
// wrong type or an unsorted object. They are wrapped in std::string because a string_view can't be
// appended to a string with +.
std::string edition(std::string_view metadata = "{}", std::string_view revision = "1") {
  return std::string(R"({"id":"e1","label":"A","revision":)") + std::string(revision) + R"(,"metadata":)" +
         std::string(metadata) + R"(,"author":)" + author_json + R"(,"updatedAt":"t","files":[],"validations":[]})";
}

// Works as edition() does: with the defaults the result rewrites to itself, and editions must be a
// complete JSON array, brackets included.
std::string document(std::string_view editions = "[]", std::string_view revision = "1") {
  return std::string(R"({"id":"d1","number":"N","title":"T","aliases":[],"revision":)") + std::string(revision) +
         R"(,"author":)" + author_json + R"(,"updatedAt":"t","categoryIds":[],"editions":)" + std::string(editions) +
         "}";
}

TEST(DocumentRecord, WritesEveryFieldInTableOrder) {
  // The expected text for the array-form case. The list "c2","c1" is deliberately unsorted:
  // categoryIds must keep the order in which they were read.
  const std::string full =
      R"({"id":"d1","number":"N","title":"T","aliases":["x","y"],"revision":0,"author":{"id":"a1","displayName":"Anne"},)"
      R"("updatedAt":"t","categoryIds":["c2","c1"],"editions":[)" + edition() + "]}";
  // The last case mixes the forms: the document and its author are arrays while the edition inside
  // is an object. The form is therefore chosen separately at each level, and the output uses
  // objects throughout.
  check_rewrites<Document>({
      {document().c_str(), document().c_str()},
      {R"({"editions":[],"categoryIds":["c2","c1"],"updatedAt":"t","author":{"displayName":"Anne","id":"a1"},
           "revision":0,"aliases":["x","y"],"title":"T","number":"N","id":"d1"})",
       (R"({"id":"d1","number":"N","title":"T","aliases":["x","y"],"revision":0,"author":{"id":"a1","displayName":"Anne"},)"
        R"("updatedAt":"t","categoryIds":["c2","c1"],"editions":[]})")},
      {(R"(["d1","N","T",["x","y"],0,["a1","Anne"],"t",["c2","c1"],[)" + edition() + "]]").c_str(), full.c_str()},
  });
}

// An absent list is not read as an empty one, which is why the case without aliases is refused.
// The array form needs exactly nine values, so eight and ten both fail. The lowest signed 64-bit
// revision, -9223372036854775808, is accepted and written back unchanged. The updated_at case
// breaks two rules at once: the key is unknown and updatedAt is missing.
TEST(DocumentRecord, RefusesWhatTheSchemaDoesNotAllow) {
  check_rewrites<Document>({
      {R"({"id":"d1","number":"N","title":"T","revision":1,"author":{"id":"a1","displayName":"Anne"},
           "updatedAt":"t","categoryIds":[],"editions":[]})", schema_refusal},  // no aliases
      {document("[]", "3.0").c_str(), schema_refusal},
      {document("[]", "\"3\"").c_str(), schema_refusal},
      {document("[]", "9223372036854775808").c_str(), schema_refusal},
      {document("[]", "-9223372036854775808").c_str(), document("[]", "-9223372036854775808").c_str()},
      {R"(["d1","N","T",[],0,["a1","Anne"],"t",[]])", schema_refusal},           // 8 values
      {R"(["d1","N","T",[],0,["a1","Anne"],"t",[],[],1])", schema_refusal},      // 10 values
      {R"({"id":"d1","number":"N","title":"T","aliases":[],"revision":1,"author":null,
           "updatedAt":"t","categoryIds":[],"editions":[]})", schema_refusal},
      {R"({"id":"d1","number":"N","title":"T","aliases":[null],"revision":1,"author":["a","A"],
           "updatedAt":"t","categoryIds":[],"editions":[]})", schema_refusal},
      {R"({"id":"d1","number":"N","title":"T","aliases":[],"revision":1,"author":["a","A"],
           "updated_at":"t","categoryIds":[],"editions":[]})", schema_refusal},
  });
}

// Metadata keys are sorted by their UTF-8 bytes at each depth: "Z" (0x5A) comes before "a" (0x61),
// and "é" (first byte 0xC3) comes last. A repeated key inside metadata is refused as ambiguous
// JSON, just as at the top level, and metadata itself must be an object.
TEST(EditionRecord, KeepsMetadataInByteOrderWithNumberKinds) {
  // Numbers keep their kind: 1 stays an integer and 1.0 a fraction, while 1E2 becomes 100.0.
  // Integers outside the 64-bit ranges turn into doubles, so 18446744073709551616 is written as
  // 1.8446744073709552e+19. 1e400 is too large even for a double, and the whole text is refused.
  check_rewrites<Edition>({
      {edition(R"({"b":1,"a":1.0,"é":[true,null],"Z":{"y":-1,"x":1e400}})").c_str(), "refused: JSON ambigu ou invalide"},
      {edition(R"({"b":1,"a":1.0,"é":[true,null],"Z":{"y":-1,"x":2.5e-7}})").c_str(),
       edition(R"({"Z":{"x":2.5e-7,"y":-1},"a":1.0,"b":1,"é":[true,null]})").c_str()},
      {edition(R"({"n":18446744073709551616,"m":-9223372036854775809,"k":1E2})").c_str(),
       edition(R"({"k":100.0,"m":-9.223372036854776e+18,"n":1.8446744073709552e+19})").c_str()},
      {edition(R"({"a":1,"a":2})").c_str(), "refused: JSON ambigu ou invalide"},
      {edition("[]").c_str(), schema_refusal},
      {edition("null").c_str(), schema_refusal},
      {R"({"id":"e1","label":"A","revision":1,"author":["a","A"],"updatedAt":"t","files":[],"validations":[]})",
       schema_refusal},  // no metadata
      {R"({"id":"e1","label":null,"revision":1,"metadata":{},"author":["a","A"],"updatedAt":"t","files":[],
           "validations":[]})", schema_refusal},
      {R"(["e1","A",1,{},["a1","Anne"],"t",[],[]])", edition().c_str()},
      {R"(["e1","A",1,{},["a1","Anne"],"t",[]])", schema_refusal},
      {R"(["e1","A",1,{},["a1","Anne"],"t",[],[],[]])", schema_refusal},
  });
  // The == of nlohmann::json converts numbers and finds 1 equal to 1.0. Equality of editions must
  // be stricter, because the two are also written differently.
  EXPECT_FALSE(read<Edition>(edition(R"({"a":1})")) == read<Edition>(edition(R"({"a":1.0})")));
  // Key order in a nested object carries no meaning, so these two are equal.
  EXPECT_TRUE(read<Edition>(edition(R"({"a":{"x":1,"y":2}})")) == read<Edition>(edition(R"({"a":{"y":2,"x":1}})")));
}

TEST(DocumentRecord, ComparesEditionsInOrder) {
  // The two editions differ only in revision, which is enough to make their order visible.
  const std::string a = edition(), b = edition("{}", "2");
  EXPECT_FALSE(read<Document>(document("[" + a + "," + b + "]")) == read<Document>(document("[" + b + "," + a + "]")));
  EXPECT_TRUE(read<Document>(document("[" + a + "," + b + "]")) == read<Document>(document("[" + a + "," + b + "]")));
}

// An optional text may be absent or null, and both come out as an explicit null. That applies to
// keys only: the array form has no names to tell the values apart, so the null must hold its place
// and a shorter array is refused. Key names are case-sensitive, as the ParentId case shows.
TEST(ClassificationRecords, WriteAbsentOptionalTextsAsNull) {
  check_rewrites<Category>({
      {R"({"id":"c1","name":"Signalisation","kind":"Domain"})",
       R"({"id":"c1","parentId":null,"name":"Signalisation","kind":"Domain"})"},
      {R"({"kind":"tag","name":"n","parentId":null,"id":"c1"})", R"({"id":"c1","parentId":null,"name":"n","kind":"tag"})"},
      {R"(["c2","c1","n","family"])", R"({"id":"c2","parentId":"c1","name":"n","kind":"family"})"},
      {R"(["c2","n","family"])", schema_refusal},
      {R"({"id":"c1","ParentId":null,"name":"n","kind":"tag"})", schema_refusal},
      {R"({"id":"c1","parentId":5,"name":"n","kind":"tag"})", schema_refusal},
  });
  // Shared expected text for two inputs, one that omits both edition ids and one that gives them
  // as null in the eleven-value array.
  const std::string written =
      R"({"id":"r1","sourceId":"d1","targetId":"d2","editionId":null,"targetEditionId":null,"kind":"replaces",)"
      R"("provenance":"p","qualification":"q","paragraph":"","author":{"id":"a1","displayName":"Anne"},"createdAt":"t"})";
  // An empty paragraph is accepted but an absent one is not: it is a required text, unlike the two
  // edition ids. The last array drops both nulls and so has nine values where eleven are needed.
  check_rewrites<Relation>({
      {R"({"id":"r1","sourceId":"d1","targetId":"d2","kind":"replaces","provenance":"p","qualification":"q",
           "paragraph":"","author":["a1","Anne"],"createdAt":"t"})", written.c_str()},
      {R"(["r1","d1","d2",null,null,"replaces","p","q","",["a1","Anne"],"t"])", written.c_str()},
      {R"({"id":"r1","sourceId":"d1","targetId":"d2","kind":"replaces","provenance":"p","qualification":"q",
           "author":["a1","Anne"],"createdAt":"t"})", schema_refusal},  // no paragraph
      {R"(["r1","d1","d2","replaces","p","q","",["a1","Anne"],"t"])", schema_refusal},
  });
  // The withdrawal time is kept as text: the +02:00 offset is not converted to UTC. The accented
  // letter is written as plain UTF-8, not as an escape.
  check_rewrites<Withdrawal>({
      {R"(["d1","obsolète","2024-05-01T00:00:00+02:00"])",
       R"({"documentId":"d1","reason":"obsolète","withdrawnAt":"2024-05-01T00:00:00+02:00"})"},
      {R"(["d1","r"])", schema_refusal},
      {R"(["d1","r","t","x"])", schema_refusal},
      {R"({"documentId":"d1","reason":"r","withdrawnAt":"t","by":"x"})", schema_refusal},
  });
}

TEST(ClassificationRecords, CompareEveryFieldAndListsInOrder) {
  // Varies just the name inside the nested author, so the comparison must go down into that record
  // to see a difference.
  const auto relation = [](const char* display_name) {
    return read<Relation>(std::string(R"(["r1","d1","d2",null,"e2","amends","p","q","§2",["a1",")") + display_name +
                          R"("],"t"])");
  };
  EXPECT_TRUE(relation("Anne") == relation("Anne"));
  EXPECT_FALSE(relation("Anne") == relation("Anne R."));
  const Category a = read<Category>(R"(["c1",null,"n","tag"])"), b = read<Category>(R"(["c2",null,"n","tag"])");
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
  // the comma in {a, b} would otherwise split the macro's arguments.
  EXPECT_FALSE((std::vector{a, b}) == (std::vector{b, a}));
}

TEST(WithdrawalRecord, HasAJsonValueForm) {
  const Withdrawal withdrawal = read<Withdrawal>(R"(["d1","r","t"])");
  // nlohmann::json turns a list made up of two-element lists that start with a string into an
  // object. The result compares by key, so this checks names and values but not the written order.
  EXPECT_EQ(common::to_value(withdrawal), nlohmann::json({{"documentId", "d1"}, {"reason", "r"}, {"withdrawnAt", "t"}}));
}

// A non-empty material must bring its own trailing comma, as in "m1", with the quotes. An empty
// one drops the materialId key altogether, which lets a test tell an absent key from a null one.
std::string row(std::string_view material = R"("m1",)", std::string_view payload = R"({"key":"k"})") {
  return std::string(R"({"id":"r1",)") + (material.empty() ? "" : R"("materialId":)" + std::string(material)) +
         R"("sourceKey":"k","designation":"d","ns1":"n","marker":"m","code":"c","family":"f","searchText":"s",)"
         R"("payload":)" + std::string(payload) + "}";
}

// The arguments are raw JSON, and the defaults give a version that rewrites to itself. Only the
// second revision can be changed; extractionRevision stays at 1.
std::string version(std::string_view rows = "[]", std::string_view revision = "1", std::string_view payload = "{}") {
  return std::string(R"({"id":"v1","editionId":"e1","fileId":"f1","sourceSha":"00","sourceSnapshot":{},)"
                     R"("extractionRevision":1,"revision":)") + std::string(revision) + R"(,"payload":)" +
         std::string(payload) + R"(,"policy":{},"author":{"id":"a1","displayName":"Anne"},"createdAt":"t","rows":)" +
         std::string(rows) + "}";
}

TEST(Ns1Records, WriteEveryKeyWithAbsentTextsAsNull) {
  // activeVersion may be left out but versions may not. "v9" is accepted beside an empty list, so
  // reading does not check that the active version exists.
  check_rewrites<Ns1Library>({
      {R"({"versions":[]})", R"({"activeVersion":null,"versions":[]})"},
      {R"({"activeVersion":null,"versions":[]})", R"({"activeVersion":null,"versions":[]})"},
      {R"(["v9",[]])", R"({"activeVersion":"v9","versions":[]})"},
      {R"([null])", schema_refusal},
      {R"({"activeVersion":"v1"})", schema_refusal},
      {R"({"activeVersion":"v1","versions":null})", schema_refusal},
      {(R"({"versions":[)" + version() + "]}").c_str(), (R"({"activeVersion":null,"versions":[)" + version() + "]}").c_str()},
  });
  // A row in array form has ten values; nine and eleven are refused. The last case cuts off the
  // closing brace to append one more key, and the unknown name is refused even though the rest is
  // valid.
  check_rewrites<Ns1Row>({
      {row("").c_str(), row("null,").c_str()},
      {row(R"("m1",)", R"({"page":3,"key":"k","cells":["a"]})").c_str(),
       row(R"("m1",)", R"({"cells":["a"],"key":"k","page":3})").c_str()},
      {R"(["r1",null,"k","d","n","m","c","f","s",{"key":"k"}])", row("null,").c_str()},
      {R"(["r1",null,"k","d","n","m","c","f","s"])", schema_refusal},
      {R"(["r1",null,"k","d","n","m","c","f","s",{},1])", schema_refusal},
      {(row().substr(0, row().size() - 1) + R"(,"version_id":"v1"})").c_str(), schema_refusal},
  });
  // Absent and null are one state after reading, so the two rows are equal although their source
  // texts differ.
  EXPECT_TRUE(read<Ns1Row>(row("")) == read<Ns1Row>(row("null,")));
  EXPECT_TRUE(read<Ns1Row>(row(R"("m1",)", R"({"a":1,"b":[2]})")) == read<Ns1Row>(row(R"("m1",)", R"({"b":[2],"a":1})")));
}

// The payload accepts null, arrays and strings as well as objects, whereas an edition's metadata
// must be an object. The key still has to be present for such free values: leaving out policy is
// refused. The revision is a signed 64-bit integer, so -1 passes, and 1.0 and 1e0 fail despite
// their whole value.
TEST(Ns1Records, VersionsTakeAnyFreeValueButOnlyIntegerRevisions) {
  check_rewrites<Ns1Version>({
      {version("[]", "0").c_str(), version("[]", "0").c_str()},
      {version("[]", "-1").c_str(), version("[]", "-1").c_str()},
      {version("[]", "1", "null").c_str(), version("[]", "1", "null").c_str()},
      {version("[]", "1", "[1,\"x\",-0.5]").c_str(), version("[]", "1", "[1,\"x\",-0.5]").c_str()},
      {version("[]", "1", "\"texte\"").c_str(), version("[]", "1", "\"texte\"").c_str()},
      {version("[" + row() + "]").c_str(), version("[" + row() + "]").c_str()},
      {version("[]", "1.0").c_str(), schema_refusal},
      {version("[]", "1e0").c_str(), schema_refusal},
      {version("[]", "\"1\"").c_str(), schema_refusal},
      {version("[]", "9223372036854775808").c_str(), schema_refusal},
      {version("null").c_str(), schema_refusal},
      {R"({"id":"v1","editionId":"e1","fileId":"f1","sourceSha":"00","sourceSnapshot":{},"extractionRevision":1,
           "revision":1,"payload":{},"author":["a1","Anne"],"createdAt":"t","rows":[]})", schema_refusal},  // no policy
      {(version().substr(0, version().size() - 1) + R"(,"status":"published"})").c_str(), schema_refusal},
  });
  // Inside a free value, too, an integer and a fraction of the same size count as different.
  EXPECT_FALSE(read<Ns1Version>(version("[]", "1", R"({"n":1})")) ==
               read<Ns1Version>(version("[]", "1", R"({"n":1.0})")));
}

TEST(PurgeRecords, ReadInBothFormsAndCompareWithoutNormalising) {
  const char* written = R"({"documentId":"d1","files":[],"deletedAt":"2024-01-01T00:00:00Z"})";
  // The files of a purge are records of their own, with an id and a sha256, and may mix both forms
  // within one list. Having no files is valid, but the list itself must be given, and null does
  // not stand in for it.
  check_rewrites<Purge>({
      {R"({"deletedAt":"2024-01-01T00:00:00Z","files":[],"documentId":"d1"})", written},
      {R"(["d1",[],"2024-01-01T00:00:00Z"])", written},
      {R"(["d1",[]])", schema_refusal},
      {R"(["d1",[],"t","x"])", schema_refusal},
      {R"({"documentId":"d1","files":[]})", schema_refusal},
      {R"({"documentId":"d1","files":null,"deletedAt":"t"})", schema_refusal},
      {R"({"documentId":"d1","files":[],"deletedAt":"t","reason":"x"})", schema_refusal},
      {R"(["d1",[["f1","aa"],{"sha256":"bb","id":"f2"}],"t"])",
       R"({"documentId":"d1","files":[{"id":"f1","sha256":"aa"},{"id":"f2","sha256":"bb"}],"deletedAt":"t"})"},
      {R"(["d1",[["f1"]],"t"])", schema_refusal},
  });
  // The same two files in opposite order make two different purges: the list is compared as a
  // sequence, not as a set.
  const Purge in_order = read<Purge>(R"(["d1",[["f1","aa"],["f2","bb"]],"t"])");
  const Purge swapped = read<Purge>(R"(["d1",[["f2","bb"],["f1","aa"]],"t"])");
  EXPECT_FALSE(in_order == swapped);
  // std::ranges::find relies on the record's ==, so a search in a list follows the same strict
  // rule and does not find the swapped purge.
  const std::vector<Purge> orders{in_order};
  EXPECT_NE(std::ranges::find(orders, in_order), orders.end());
  EXPECT_EQ(std::ranges::find(orders, swapped), orders.end());
  // Z and +00:00 name the same instant, but times are compared as text, so the purges differ.
  EXPECT_FALSE(read<Purge>(R"(["d1",[],"2024-01-01T00:00:00Z"])") == read<Purge>(R"(["d1",[],"2024-01-01T00:00:00+00:00"])"));
}

}  // namespace catalog_records_test
