// The procedure document and its parts on the three reading roads (text,
// parsed value, buffered content): what each accepts, how it is written back
// compactly, what it refuses and why, and the records' equality.
#include "reference_protocol/procedure_assets.hpp"
#include "reference_protocol/procedures/document.hpp"

#include "../../sync-protocol/tests/roads.hpp"
#include "procedure_test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace procedure_records_test {

using namespace reference_protocol::procedures;
using procedure_test::block;
using procedure_test::block_written;
using procedure_test::document;
using procedure_test::read;
using procedure_test::section;

// Marks an expected text as a refusal, in the form that the road cases compare.
std::string err(std::string_view message) { return "error: " + std::string(message); }

// The tail of the message for an unknown key. Its order is the field order, which is also the
// order of the elements in the array form and of the keys when written.
const std::string document_keys =
    "expected one of `publicationMode`, `schemaVersion`, `procedureId`, `revisionId`, `reference`, `title`, "
    "`version`, `owner`, `rightsVerified`, `distribution`, `family`, `effectiveAt`, `source`, `sections`";

// The nineteen keys in field order. Counting from 0 gives the position in the array form: `id` is
// 7, `review` is 10 and `measurement` is 15, the numbers that the length refusals for blocks
// quote.
const std::string block_keys =
    "expected one of `layout`, `rowHeights`, `columnWidths`, `tableRich`, `format`, `condition`, `image`, `id`, "
    "`kind`, `text`, `review`, `source`, `issue`, `rows`, `spans`, `measurement`, `choices`, `annotations`, `rich`";

// Cases whose texts are built at run time; the road cases view them.
class Cases {
 public:
  // Takes the texts over, so a case may be put together from temporaries. `value` is given where
  // reading from a parsed value ends differently from reading the text, in practice for repeated
  // keys. Returning the object lets the calls be chained.
  Cases& add(std::string input, std::string expected, std::string value = {}) {
    texts_.push_back({std::move(input), std::move(expected), std::move(value)});
    return *this;
  }
  // Builds the views afresh on each call, so a second call does not double the cases. Call it
  // after the last `add`: growing `texts_` may move the strings, and short strings keep their
  // characters inside the object, so older views would dangle. The object must also outlive the
  // use of the result.
  const std::vector<roads::Case>& cases() {
    cases_.clear();
    for (const auto& [input, expected, value] : texts_) cases_.push_back({input, expected, value});
    return cases_;
  }

 private:
  // One row for each case: the input, the expected text, and the expectation for parsed values,
  // empty when it does not differ.
  std::vector<std::array<std::string, 3>> texts_;
  std::vector<roads::Case> cases_;
};

// Covers key order, spacing, absent and null members, the array form, and refusals for type, range
// and unknown or missing keys. Nearly every input is cut and joined from a few base texts, so a
// change to the shape of `document()` affects the offsets used here.
TEST(ProcedureDocument, ReadsOnEveryRoadAndWritesTheKeysInOrder) {
  // The helper's text is already in the written form. It serves both as input, to show that
  // reading and writing change nothing, and as the result expected from other forms.
  const std::string written = document();
  // The same members in another order and with white space between them. It must give the same
  // compact text, so neither order nor spacing is kept.
  const std::string spaced =
      R"({ "sections" : [ ], "source":null, "family":"Essais", "distribution":"global", "rightsVerified":true,
          "owner":"Maintenance", "version":"A", "title":"Titre", "reference":"MO 0001", "revisionId":"rev-1",
          "procedureId":"proc-1", "schemaVersion":1, "effectiveAt":"2024-01-01T00:00:00Z" })";
  const std::string without_optionals =
      R"({"schemaVersion":1,"procedureId":"p","revisionId":"r","reference":"R","title":"T","version":"V",)"
      R"("owner":"O","rightsVerified":false,"distribution":"d","family":"f","sections":[]})";
  // Absent optionals are not all written alike: `effectiveAt` and `source` come back as null,
  // while an absent `publicationMode` leaves no key at all.
  const std::string without_optionals_written =
      R"({"schemaVersion":1,"procedureId":"p","revisionId":"r","reference":"R","title":"T","version":"V",)"
      R"("owner":"O","rightsVerified":false,"distribution":"d","family":"f","effectiveAt":null,"source":null,"sections":[]})";
  // The leading null stands for `publicationMode`. An array cannot skip a field in the middle, so
  // a null holds its place.
  const std::string positional =
      R"([null,1,"proc-1","rev-1","MO 0001","Titre","A","Maintenance",true,"global","Essais","2024-01-01T00:00:00Z",null,[]])";
  // Stops just before `sections`, the fourteenth field, which has no default. Everything before it
  // is acceptable, so the length is the sole ground for refusal.
  const std::string positional_13 = R"([null,1,"p","r","R","T","V","O",true,"g","f",null,null])";
  // Swaps the version for any JSON text. The opening `{"schemaVersion":1` is 18 characters long,
  // so `substr(18)` resumes at the comma that follows the number. The same cut is used on the
  // written form for version 2.
  const auto with_version = [&](std::string_view version) {
    return R"({"schemaVersion":)" + std::string(version) + without_optionals.substr(18);
  };
  // `substr(1)` drops the opening brace so that another member can be placed in front. An empty
  // mode is present, so unlike null it is written back.
  const std::string with_mode = R"({"publicationMode":"",)" + written.substr(1);
  // The title occurs first as "Premier" and again as "Titre". The text road refuses the
  // repetition, while the parsed value holds just the second and so reads as the base document.
  const std::string twice = R"({"title":"Premier",)" + written.substr(1);
  Cases c;
  // Reading checks types and ranges, not meaning: version 2 is accepted, while "1", 1.0 and -1 are
  // not. When several members are lacking, the first in field order is named. A wrong type or an
  // unknown key is reported before missing members are looked for. The last case cuts 14
  // characters, the length of `"sections":[]}`, to put null in the place of the list.
  c.add(written, written)
      .add(spaced, written)
      .add(without_optionals, without_optionals_written)
      .add(R"({"publicationMode":null,)" + without_optionals.substr(1), without_optionals_written)
      .add(with_mode, with_mode)  // an empty mode reads and is written back
      .add(positional, written)
      .add(positional_13, err("invalid length 13, expected struct Document with 14 elements"))
      .add(R"("document")", err(R"(invalid type: string "document", expected struct Document)"))
      .add(R"({"Title":"T",)" + written.substr(1), err("unknown field `Title`, " + document_keys))
      .add(R"({"extension":1,)" + written.substr(1), err("unknown field `extension`, " + document_keys))
      // A tree keeps the last of a repeated key: the document reads with it.
      .add(twice, err("duplicate field `title`"), written)
      .add(R"({"family":"f","title":"T"})", err("missing field `schemaVersion`"))
      .add(document("", R"("publicationMode":7,)"), err("invalid type: integer `7`, expected a string"))
      .add(with_version("2"), R"({"schemaVersion":2)" + without_optionals_written.substr(18))
      .add(with_version(R"("1")"), err(R"(invalid type: string "1", expected u32)"))
      .add(with_version(R"(1.0)"), err("invalid type: floating point `1.0`, expected u32"))
      .add(with_version(R"(-1)"), err("invalid value: integer `-1`, expected u32"))
      .add(with_version(R"(4294967296)"),
           err("invalid value: integer `4294967296`, expected u32"))
      .add(R"({"rightsVerified":1,"schemaVersion":1})", err("invalid type: integer `1`, expected a boolean"))
      .add(R"({"rightsVerified":"true","schemaVersion":1})", err(R"(invalid type: string "true", expected a boolean)"))
      .add(R"({"family":null,"schemaVersion":1})", err("invalid type: null, expected a string"))
      .add(document("", "").substr(0, document().size() - 14) + R"("sections":null})",
           err("invalid type: null, expected a sequence"));
  EXPECT_ROADS(Document, c.cases());
}

// Fixes the written bytes as well as the content, then shows that both the text form and the value
// form read back to an equal document.
TEST(ProcedureDocument, WritesByteStableTextAndValueForms) {
  // The input mixes whole and fractional numbers with a quote, a backslash, two control characters
  // and a slash, because these are the places where a writer could choose another spelling. The
  // raw literal leaves the escapes for the JSON reader to decode.
  const std::string full = document(
      section("s1", block("b1", R"(,"layout":{"leftPt":0,"widthPt":400.5,"spaceBeforePt":6})") + "," +
                        block("b2", R"(,"rich":[[{"text":"é\"\\\u0001\u007f/","bold":true,"italic":false,"underline":false}]])")),
      R"("publicationMode":"editorial",)");
  const Document first = read<Document>(full);
  // The text starts with a bracket to show that the writer appends. Were it to replace the
  // content, `substr(1)` would cut the document's own opening brace and the comparison would fail.
  std::string out = "[";
  append_compact(out, first);
  const std::string text = out.substr(1);
  // Layout numbers are floating point, so 0 and 6 come back as 0.0 and 6.0. Empty `rows` and null
  // `source`, `issue` and `measurement` are written, while other absent members leave no key.
  // U+0001 stays escaped, but U+007F is written as its raw byte. That is why the last piece is an
  // ordinary literal: a raw one could not spell the byte as `\x7f`.
  EXPECT_EQ(text,
            R"({"publicationMode":"editorial","schemaVersion":1,"procedureId":"proc-1","revisionId":"rev-1",)"
            R"("reference":"MO 0001","title":"Titre","version":"A","owner":"Maintenance","rightsVerified":true,)"
            R"("distribution":"global","family":"Essais","effectiveAt":"2024-01-01T00:00:00Z","source":null,)"
            R"("sections":[{"id":"s1","title":"Section","blocks":[{"layout":{"leftPt":0.0,"widthPt":400.5,)"
            R"("spaceBeforePt":6.0},"id":"b1","kind":"check","text":"Vérifier","review":"verifie","source":null,)"
            R"("issue":null,"rows":[],"measurement":null},{"id":"b2","kind":"check","text":"Vérifier",)"
            R"("review":"verifie","source":null,"issue":null,"rows":[],"measurement":null,)"
            "\"rich\":[[{\"text\":\"é\\\"\\\\\\u0001\x7f/\",\"bold\":true,\"italic\":false,\"underline\":false}]]}]}]}");
  // Reading the output and writing it again must give the same bytes, which makes the compact text
  // a fixed point.
  const Document again = read<Document>(text);
  EXPECT_EQ(again, first);
  EXPECT_EQ(common::to_text(again), text);
  // The value form: the same members, held in byte order of their names.
  const auto value = common::to_value(first);
  // Forty characters reach exactly to the opening quote of the `effectiveAt` value. That is enough
  // to tell the two orders apart, since the direct text of this document begins with
  // `publicationMode`.
  EXPECT_EQ(common::write_json(value).substr(0, 40), R"({"distribution":"global","effectiveAt":")");
  // Reading goes by key, so the changed order of the members does not affect equality.
  EXPECT_EQ(common::from_value<Document>(value), first);
}

// Equality covers the order of sections, exact text and whether an optional is present, but
// compares numbers by value.
TEST(ProcedureDocument, ComparesEveryFieldExactly) {
  const std::string two = section("s1", block("b1")) + "," + section("s2", block("b2"));
  // The same two sections in the other order. Lists are compared position by position, so this is
  // a different document.
  const std::string swapped = section("s2", block("b2")) + "," + section("s1", block("b1"));
  const Document base = read<Document>(document(two));
  EXPECT_EQ(base, read<Document>(document(two)));
  EXPECT_NE(base, read<Document>(document(swapped)));
  Document trailing = base;
  // One trailing space is enough to make the titles differ; nothing is trimmed before comparing.
  trailing.title += " ";
  EXPECT_NE(base, trailing);
  Document editorial = base;
  // An empty mode and an absent one are different states, just as they are written differently.
  editorial.publication_mode = "";
  EXPECT_NE(base, editorial);
  // Numbers by value: -0 equals 0.
  const auto layout = [](std::string_view left) {
    // The number is inserted as JSON text, so that spellings such as `-0.0` reach the reader
    // unchanged.
    return document(section("s1", block("b1", R"(,"layout":{"leftPt":)" + std::string(left) + R"(,"widthPt":1,"spaceBeforePt":0})")));
  };
  // Zero and negative zero have different bit patterns but compare equal as floating-point
  // numbers. A bytewise comparison of the records would break this.
  EXPECT_EQ(read<Document>(layout("0")), read<Document>(layout("-0.0")));
  EXPECT_NE(read<Document>(layout("0")), read<Document>(layout("0.5")));
}

// Both records have only required fields, so every short array or absent key tried here is
// refused.
TEST(ProcedureSections, ReadSourcesAndSectionsStrictly) {
  const std::string source_keys = "expected one of `sha256`, `pages`, `name`";
  Cases sources;
  // The digest "AB" and a count of 0 pages are read as they stand, since reading checks types and
  // not content. 4294967296 is one more than a u32 can hold and is refused rather than wrapped to
  // 0.
  sources.add(R"({"name":"a.pdf","pages":0,"sha256":"AB"})", R"({"sha256":"AB","pages":0,"name":"a.pdf"})")
      .add(R"(["ab",3,"a.pdf"])", R"({"sha256":"ab","pages":3,"name":"a.pdf"})")
      .add(R"(["ab",3])", err("invalid length 2, expected struct Source with 3 elements"))
      .add(R"({"sha256":"ab","pages":-1,"name":"a"})", err("invalid value: integer `-1`, expected u32"))
      .add(R"({"sha256":"ab","pages":4294967296,"name":"a"})", err("invalid value: integer `4294967296`, expected u32"))
      .add(R"({"sha256":"ab","pages":"3","name":"a"})", err(R"(invalid type: string "3", expected u32)"))
      .add(R"({"sha256":"ab","pages":1,"name":"a","size":1})", err("unknown field `size`, " + source_keys));
  EXPECT_ROADS(Source, sources.cases());

  Cases sections;
  // The repeated `id` shows the two roads again: the text is refused, and the parsed value keeps
  // "t", the later one.
  sections.add(R"({"blocks":[],"title":"T","id":"s"})", R"({"id":"s","title":"T","blocks":[]})")
      .add(R"(["s","T",[]])", R"({"id":"s","title":"T","blocks":[]})")
      .add(R"({"id":"s","title":"T"})", err("missing field `blocks`"))
      .add(R"({"id":"s","title":null,"blocks":[]})", err("invalid type: null, expected a string"))
      .add(R"("s")", err(R"(invalid type: string "s", expected struct Section)"))
      .add(R"({"id":"s","id":"t","title":"T","blocks":[]})", err("duplicate field `id`"),
           R"({"id":"t","title":"T","blocks":[]})");
  EXPECT_ROADS(Section, sections.cases());

  // Written through a value, the members come in byte order.
  EXPECT_EQ(common::write_json(common::to_value(read<Source>(R"(["ab",3,"a.pdf"])"))),
            R"({"name":"a.pdf","pages":3,"sha256":"ab"})");
  // Digests are compared as text, so upper and lower case make two different sources.
  EXPECT_NE(read<Source>(R"(["ab",3,"a"])"), read<Source>(R"(["AB",3,"a"])"));
}

// The two numbers are the length given and the length allowed. The arrays for whole records hold a
// fitting element for each field and then one more, so only the surplus can cause the refusal.
// Adding a field to a record means lengthening its array and raising both numbers.
TEST(ProcedureRecords, RefuseArraysThatGoOnPastTheirLastField) {
  using procedure_test::expect_too_long;
  expect_too_long<Document>(R"([null,1,"p","r","R","T","V","O",true,"g","f",null,null,[],1])", 15, 14);
  expect_too_long<Source>(R"(["ab",3,"a.pdf",1])", 4, 3);
  expect_too_long<Block>(R"([null,[],[],[],null,null,null,"b","check","x","verifie",null,null,[],[],null,[],[],null,1])", 20, 19);
  expect_too_long<Provenance>(R"([3,"t",null,null,null])", 5, 4);
  // The surplus can also sit in a fixed-size array inside an object: `bounds` takes exactly four
  // numbers, so five are refused even though every key of the object is known.
  expect_too_long<Provenance>(R"({"page":1,"text":"","bounds":[0,0,1,1,1]})", 5, 4);
  expect_too_long<Condition>(R"(["b","c","d"])", 3, 2);
  expect_too_long<CellSpan>(R"([0,0,1,1,1])", 5, 4);
  expect_too_long<BlockLayout>(R"([1,1,1,1,1,1])", 6, 5);
  expect_too_long<TextFormat>(R"([1,"","",1,1])", 5, 4);
  expect_too_long<Annotation>(R"(["a",0,0,"",1])", 5, 4);
  // The name is qualified because the body of a test is a member of a class derived from
  // `testing::Test`, which has a member function called `Run`. Lookup would find that one before
  // the record.
  expect_too_long<reference_protocol::procedures::Run>(R"([null,null,null,null,null,"a",true,true,true,1])", 10, 9);
  expect_too_long<TableRich>(R"([null,null,null,0,0,[],null,1])", 8, 7);
  // The object also lacks `mime`, `name` and `provenance`, but the bad length of `pagePosition` is
  // met while the members are being read, before absent ones are considered.
  expect_too_long<ImageAsset>(R"({"pagePosition":[1,2,3],"sha256":"s"})", 3, 2);
  expect_too_long<ImageAsset>(R"([null,null,null,null,"s","m","","n","p",1])", 10, 9);
}

// Separates three states that are easy to confuse: a member that is absent, one that is null, and
// one that is an empty list.
TEST(ProcedureBlock, ReadsItsNineteenFieldsStrictly) {
  const std::string minimal = block();
  const std::string written = block_written();
  // Covers the fields up to `measurement`. The three after it, `choices`, `annotations` and
  // `rich`, may be left off the end of an array.
  const std::string positional_16 = R"([null,[],[],[],null,null,null,"b1","check","Vérifier","verifie",null,null,[],[],null])";
  Cases c;
  // Single optional members take null, whereas lists such as `spans` and `choices` refuse it. A
  // length refusal quotes the index of the first required field not reached, not the number of
  // elements given: with five elements, `condition` and `image` may still be left out, so the
  // reader stops at `id` and reports 7. In an array `measurement` must be present, at index 15,
  // although an object may omit it. Row heights are written first, so their case joins them in
  // front of the base text.
  c.add(minimal, written)
      .add(block("b1", R"(,"issue":null,"source":null,"measurement":null,"layout":null,"rich":null,"image":null)"), written)
      .add(block("b1", R"(,"choices":[],"spans":[],"rowHeights":[],"annotations":[])"), written)
      .add(positional_16, written)
      .add(R"([null,[],[],[],null,null,null,"b1","check","Vérifier","verifie",null,null,[],[]])",
           err("invalid length 15, expected struct Block with 19 elements"))
      .add(R"([null,[],[],[],null])", err("invalid length 7, expected struct Block with 19 elements"))
      .add(R"([null,[],[],[],null,null,null,"b1","check","x"])", err("invalid length 10, expected struct Block with 19 elements"))
      .add(R"({"id":"b1","kind":"check","text":"T","review":"verifie"})", err("missing field `rows`"))
      .add(R"({"id":"b1","text":"T","review":"verifie"})", err("missing field `kind`"))
      .add(R"({"id":"b1","kind":"check","text":"T","review":"verifie","rows":null})", err("invalid type: null, expected a sequence"))
      .add(block("b1", R"(,"spans":null)"), err("invalid type: null, expected a sequence"))
      .add(block("b1", R"(,"choices":null)"), err("invalid type: null, expected a sequence"))
      .add(block("b1", R"(,"rowHeights":[12,14.5])"),
           R"({"rowHeights":[12.0,14.5],)" + written.substr(1))
      .add(block("b1", R"(,"rowHeights":["12",14.5])"), err(R"(invalid type: string "12", expected f64)"))
      .add(R"({"id":"b1","kind":"check","text":"T","review":"verifie","rows":[["a",1]]})",
           err("invalid type: integer `1`, expected a string"))
      .add(R"({"id":"b1","kind":"check","text":"T","review":"verifie","rows":[null]})",
           err("invalid type: null, expected a sequence"))
      .add(R"({"id":"b1","kind":"check","Text":"T"})", err("unknown field `Text`, " + block_keys))
      .add(R"({"id":"b1","kind":"check","text":"T","text":"T","review":"verifie","rows":[]})",
           err("duplicate field `text`"), block_written("b1", "check", "T"))
      .add(R"({"id":null,"kind":"check","text":"T","review":"verifie","rows":[]})",
           err("invalid type: null, expected a string"))
      .add(R"(7)", err("invalid type: integer `7`, expected struct Block"))
      // An empty `rich` is present with no paragraph, unlike an absent one.
      .add(block("b1", R"(,"rich":[])"), written.substr(0, written.size() - 1) + R"(,"rich":[]})");
  EXPECT_ROADS(Block, c.cases());
  // The two differ in equality as they do in writing, so code that handles blocks must not replace
  // an empty `rich` by an absent one.
  EXPECT_NE(read<Block>(block("b1", R"(,"rich":[])")), read<Block>(block()));
}

// An enumeration reads from its name or from an object whose single key is that name with null as
// its value. Both are written back as the plain name.
TEST(ProcedureKinds, ReadSpellingsAndTheSingleNullMemberForm) {
  // The argument is JSON text with its own quotes, so that numbers and objects can be tried in
  // place of a string.
  const auto kind_block = [](std::string_view kind) {
    return R"({"id":"b","kind":)" + std::string(kind) + R"(,"text":"","review":"verifie","rows":[]})";
  };
  const auto review_block = [](std::string_view review) {
    return R"({"id":"b","kind":"check","text":"","review":)" + std::string(review) + R"(,"rows":[]})";
  };
  const std::string kinds =
      "expected one of `rich_text`, `technical_step`, `safety_notice`, `prerequisite`, `image`, `annotated_figure`, "
      "`diagram`, `structured_table`, `measurement`, `check`, `branch`, `calculation`, `document_reference`, "
      "`observation`, `evidence_requirement`, `final_review`";
  const std::string reviews = "expected one of `non_verifie`, `verifie`, `ambigu`";
  Cases c;
  // Names must match exactly: a capital or a leading space makes an unknown variant. In the object
  // form the value must be null, so 1 is refused, and an empty object fails for the same reason as
  // one with two keys. All of these stop the reading of the whole block.
  c.add(kind_block(R"({"branch":null})"), block_written("b", "branch", ""))
      .add(kind_block(R"("final_review")"), block_written("b", "final_review", ""))
      .add(kind_block("10"), err("invalid type: integer `10`, expected enum Kind"))
      .add(kind_block(R"("Branch")"), err("unknown variant `Branch`, " + kinds))
      .add(review_block(R"({"verifie":null})"), block_written("b", "check", ""))
      .add(review_block(R"("Verifie")"), err("unknown variant `Verifie`, " + reviews))
      .add(review_block(R"(" verifie")"), err("unknown variant ` verifie`, " + reviews))
      .add(review_block(R"({"verifie":1})"), err("invalid type: integer `1`, expected unit"))
      .add(review_block(R"({"verifie":null,"ambigu":null})"), err("invalid value: map, expected map with a single key"))
      .add(review_block(R"({})"), err("invalid value: map, expected map with a single key"))
      .add(review_block("null"), err("invalid type: null, expected enum Review"));
  EXPECT_ROADS(Block, c.cases());
}

// `page` and `text` are required; `bounds` and `method` are optional and leave no key when absent,
// unlike the `source` of a document, which is written as null.
TEST(ProcedureProvenance, ReadsObjectsAndArraysAndWritesWhatIsPresent) {
  const std::string keys = "expected one of `page`, `text`, `bounds`, `method`";
  Cases c;
  // Page 0 and an empty text are read, and 4294967295 is the largest page that fits. 3.0 is
  // refused although it is whole, because a number with a fraction part is a floating-point number
  // here. A null counts as an occurrence, so `bounds` given as null and then as a list is a
  // repetition. An array may stop after `text`, but not after `page`.
  c.add(R"({"text":"Passage","page":3})", R"({"page":3,"text":"Passage"})")
      .add(R"({"page":3,"text":"Passage","bounds":null,"method":null})", R"({"page":3,"text":"Passage"})")
      .add(R"({"page":0,"text":""})", R"({"page":0,"text":""})")
      .add(R"({"page":4294967295,"text":"t","bounds":[0,0,1,1],"method":"ocr"})",
           R"({"page":4294967295,"text":"t","bounds":[0.0,0.0,1.0,1.0],"method":"ocr"})")
      .add(R"({"page":4294967296,"text":""})", err("invalid value: integer `4294967296`, expected u32"))
      .add(R"({"page":-1,"text":""})", err("invalid value: integer `-1`, expected u32"))
      .add(R"({"page":3.0,"text":""})", err("invalid type: floating point `3.0`, expected u32"))
      .add(R"({"page":"3","text":""})", err(R"(invalid type: string "3", expected u32)"))
      .add(R"({"page":1,"text":"","bounds":[0,0,1]})", err("invalid length 3, expected an array of 4 elements"))
      .add(R"({"page":1,"text":"","bounds":[0,0,null,1]})", err("invalid type: null, expected f64"))
      .add(R"({"page":1,"page":2,"text":""})", err("duplicate field `page`"), R"({"page":2,"text":""})")
      .add(R"({"page":1,"bounds":null,"bounds":[0,0,1,1],"text":""})", err("duplicate field `bounds`"),
           R"({"page":1,"text":"","bounds":[0.0,0.0,1.0,1.0]})")
      .add(R"({"Page":1,"text":""})", err("unknown field `Page`, " + keys))
      .add(R"([3,"t"])", R"({"page":3,"text":"t"})")
      .add(R"([3,"t",null])", R"({"page":3,"text":"t"})")
      .add(R"([3])", err("invalid length 1, expected struct Provenance with 4 elements"))
      .add(R"("page 3")", err(R"(invalid type: string "page 3", expected struct Provenance)"));
  EXPECT_ROADS(Provenance, c.cases());

  Cases conditions;
  // Both members are required, but they may be empty. With just two known keys, the refusal of an
  // unknown one says "`blockId` or `choice`" and not "one of".
  conditions.add(R"({"choice":"oui","blockId":"b"})", R"({"blockId":"b","choice":"oui"})")
      .add(R"(["",""])", R"({"blockId":"","choice":""})")
      .add(R"({"blockId":"b"})", err("missing field `choice`"))
      .add(R"({"blockId":"b","choice":"c","note":""})", err("unknown field `note`, expected `blockId` or `choice`"))
      .add(R"(["b"])", err("invalid length 1, expected struct Condition with 2 elements"));
  EXPECT_ROADS(Condition, conditions.cases());
}

// Four small records, each with its own number types: floating point for positions, u8 and u32 for
// formats, u64 for merged cells.
TEST(ProcedureLayout, ReadsLayoutsFormatsMergesAndAnnotations) {
  Cases layouts;
  // `topPt` comes first in an array though it is optional, so `[5,1,2,3]` sets the top to 5 and
  // the left to 1. `lineHeightPt` is last and may be left off. `[1,2,3]` ends before
  // `spaceBeforePt`, at index 3. Null is accepted for the two optional numbers only.
  layouts.add(R"({"leftPt":12,"widthPt":100,"spaceBeforePt":0})", R"({"leftPt":12.0,"widthPt":100.0,"spaceBeforePt":0.0})")
      .add(R"({"topPt":null,"leftPt":1,"widthPt":1,"spaceBeforePt":1,"lineHeightPt":14.25})",
           R"({"leftPt":1.0,"widthPt":1.0,"spaceBeforePt":1.0,"lineHeightPt":14.25})")
      .add(R"({"leftPt":null,"widthPt":1,"spaceBeforePt":1})", err("invalid type: null, expected f64"))
      .add(R"([5,1,2,3])", R"({"topPt":5.0,"leftPt":1.0,"widthPt":2.0,"spaceBeforePt":3.0})")
      .add(R"([null,1,2,3,4])", R"({"leftPt":1.0,"widthPt":2.0,"spaceBeforePt":3.0,"lineHeightPt":4.0})")
      .add(R"([1,2,3])", err("invalid length 3, expected struct BlockLayout with 5 elements"))
      .add(R"({"TopPt":1,"leftPt":1,"widthPt":1,"spaceBeforePt":1})",
           err("unknown field `TopPt`, expected one of `topPt`, `leftPt`, `widthPt`, `spaceBeforePt`, `lineHeightPt`"))
      .add(R"("top")", err(R"(invalid type: string "top", expected struct BlockLayout)"));
  EXPECT_ROADS(BlockLayout, layouts.cases());

  Cases formats;
  // Level 7 and a list called "x" are read, so the reader does not limit the levels or names to a
  // known set. The limits it keeps are those of the types: 256 is the first level too large for a
  // u8, and 4294967295 the last start that fits a u32.
  formats.add(R"({"level":7,"align":"","list":"x"})", R"({"level":7,"align":"","list":"x"})")
      .add(R"({"level":1,"align":"left","list":"ordered","start":4294967295})",
           R"({"level":1,"align":"left","list":"ordered","start":4294967295})")
      .add(R"({"level":256,"align":"","list":""})", err("invalid value: integer `256`, expected u8"))
      .add(R"({"level":-1,"align":"","list":""})", err("invalid value: integer `-1`, expected u8"))
      .add(R"({"level":1.0,"align":"","list":""})", err("invalid type: floating point `1.0`, expected u8"))
      .add(R"({"level":1,"align":"","list":"","start":4294967296})", err("invalid value: integer `4294967296`, expected u32"))
      .add(R"({"level":1,"align":""})", err("missing field `list`"))
      .add(R"([0,"center","none"])", R"({"level":0,"align":"center","list":"none"})")
      .add(R"([0,"center"])", err("invalid length 2, expected struct TextFormat with 4 elements"));
  EXPECT_ROADS(TextFormat, formats.cases());

  Cases spans;
  // The largest u64 must come back digit for digit, which a double on the way would not allow. One
  // more no longer fits an integer and is parsed as a floating-point number, so the refusal speaks
  // of the type and not of the range. Spans of zero rows are read as given.
  spans.add(R"({"columns":1,"rows":0,"column":0,"row":18446744073709551615})",
            R"({"row":18446744073709551615,"column":0,"rows":0,"columns":1})")
      .add(R"({"row":18446744073709551616,"column":0,"rows":1,"columns":1})",
           err("invalid type: floating point `1.8446744073709552e+19`, expected u64"))
      .add(R"({"row":0,"column":0,"rows":1})", err("missing field `columns`"))
      .add(R"({"row":0,"row":1,"column":0,"rows":1,"columns":1})", err("duplicate field `row`"),
           R"({"row":1,"column":0,"rows":1,"columns":1})")
      .add(R"([0,0,1])", err("invalid length 3, expected struct CellSpan with 4 elements"));
  EXPECT_ROADS(CellSpan, spans.cases());

  Cases annotations;
  // Coordinates may be negative or above 1; whole numbers are written back with a decimal part.
  annotations.add(R"({"id":"a1","x":2,"y":-1,"text":"Relais"})", R"({"id":"a1","x":2.0,"y":-1.0,"text":"Relais"})")
      .add(R"(["a1",0.5,0.25,"t"])", R"({"id":"a1","x":0.5,"y":0.25,"text":"t"})")
      .add(R"({"id":"a1","x":0,"y":0})", err("missing field `text`"))
      .add(R"({"id":"a1","x":0,"y":0,"text":"","z":0})",
           err("unknown field `z`, expected one of `id`, `x`, `y`, `text`"))
      .add(R"(["a1",0.5,0.25])", err("invalid length 3, expected struct Annotation with 4 elements"));
  EXPECT_ROADS(Annotation, annotations.cases());
}

// Runs, images and table cells nest in one another, so the cell cases also show how a refusal from
// an inner record comes out.
TEST(ProcedureRichContent, ReadsRunsCellsAndImages) {
  const std::string run_keys =
      "expected one of `href`, `fontFamily`, `fontSize`, `color`, `highlight`, `text`, `bold`, `italic`, `underline`";
  Cases runs;
  // With both `text` and `bold` absent, the refusal names `text`, which comes first in field
  // order. Keys must match exactly, including case and trailing spaces, and an empty key is simply
  // unknown. A key repeated with the same value is still refused as text. Null is allowed for
  // styling such as `href`, but not for the three flags `bold`, `italic` and `underline`.
  runs.add(R"({"underline":false,"italic":true,"bold":false,"text":"a"})",
           R"({"text":"a","bold":false,"italic":true,"underline":false})")
      .add(R"({"href":null,"fontSize":12,"text":"a","bold":false,"italic":false,"underline":false})",
           R"({"fontSize":12.0,"text":"a","bold":false,"italic":false,"underline":false})")
      .add(R"({"fontSize":"12","text":"a","bold":false,"italic":false,"underline":false})",
           err(R"(invalid type: string "12", expected f64)"))
      .add(R"({"text":"a","italic":false,"underline":false})", err("missing field `bold`"))
      .add(R"({"italic":false,"underline":false})", err("missing field `text`"))
      .add(R"({"text":"a","bold":1,"italic":false,"underline":false})", err("invalid type: integer `1`, expected a boolean"))
      .add(R"({"text":"a","bold":null,"italic":false,"underline":false})", err("invalid type: null, expected a boolean"))
      .add(R"({"Href":"h","text":"a"})", err("unknown field `Href`, " + run_keys))
      .add(R"({"fontfamily":"Arial","text":"a"})", err("unknown field `fontfamily`, " + run_keys))
      .add(R"({"text ":"a"})", err("unknown field `text `, " + run_keys))
      .add(R"({"":"a"})", err("unknown field ``, " + run_keys))
      .add(R"({"text":"a","text":"a","bold":false,"italic":false,"underline":false})", err("duplicate field `text`"),
           R"({"text":"a","bold":false,"italic":false,"underline":false})")
      .add(R"(["h","Arial",10,"#000000","#ffffff","a",true,true,true])",
           R"({"href":"h","fontFamily":"Arial","fontSize":10.0,"color":"#000000","highlight":"#ffffff","text":"a","bold":true,"italic":true,"underline":true})")
      .add(R"([null,null,null,null,null,"a",true,true])", err("invalid length 8, expected struct Run with 9 elements"));
  EXPECT_ROADS(reference_protocol::procedures::Run, runs.cases());

  // Has the four required members and nothing else. It is already in the written form, and later
  // serves as the image of a table cell.
  const std::string image = R"({"sha256":"s","mime":"image/png","name":"n","provenance":"p"})";
  const std::string image_keys =
      "expected one of `behindText`, `pagePosition`, `widthPt`, `heightPt`, `sha256`, `mime`, `data`, `name`, `provenance`";
  Cases images;
  // `data` is a text with an empty default: absent and empty are written alike, without the key,
  // and null is refused. Its content is kept as it is, even when it is not Base64, so decoding has
  // to be checked elsewhere. `pagePosition` may be null or an array of exactly two numbers; one
  // number or an object with `x` and `y` is refused.
  images.add(image, image)
      .add(R"({"data":"","provenance":"p","name":"n","mime":"image/png","sha256":"s","widthPt":null})", image)
      .add(R"({"data":"not base64 at all!","sha256":"s","mime":"m","name":"n","provenance":"p"})",
           R"({"sha256":"s","mime":"m","data":"not base64 at all!","name":"n","provenance":"p"})")
      .add(R"({"data":null,"sha256":"s","mime":"m","name":"n","provenance":"p"})", err("invalid type: null, expected a string"))
      .add(R"({"behindText":false,"pagePosition":[0,2400],"sha256":"s","mime":"m","name":"n","provenance":"p"})",
           R"({"behindText":false,"pagePosition":[0.0,2400.0],"sha256":"s","mime":"m","name":"n","provenance":"p"})")
      .add(R"({"pagePosition":null,"sha256":"s","mime":"m","name":"n","provenance":"p"})",
           R"({"sha256":"s","mime":"m","name":"n","provenance":"p"})")
      .add(R"({"pagePosition":[1],"sha256":"s"})", err("invalid length 1, expected an array of 2 elements"))
      .add(R"({"pagePosition":{"x":1,"y":2},"sha256":"s"})", err("invalid type: map, expected an array of 2 elements"))
      .add(R"({"sha256":"s","mime":"m","name":"n","provenance":{"page":1,"text":""}})", err("invalid type: map, expected a string"))
      .add(R"({"sha256":"s","mime":"m","provenance":"p"})", err("missing field `name`"))
      .add(R"({"Sha256":"s"})", err("unknown field `Sha256`, " + image_keys))
      .add(R"([null,null,null,null,"s","m","d","n","p"])", R"({"sha256":"s","mime":"m","data":"d","name":"n","provenance":"p"})")
      .add(R"([null,null,null,null,"s","m","d","n"])", err("invalid length 8, expected struct ImageAsset with 9 elements"));
  EXPECT_ROADS(ImageAsset, images.cases());

  Cases cells;
  // `rich` is required here and is written even when empty, unlike an absent `rich` in a block.
  // Nested records may use the array form as well, as the run inside the third case does. `1e0` is
  // refused as 1.0, since an exponent makes the number floating point. An unknown key inside the
  // image is reported with the image's list of keys, not the cell's.
  cells.add(R"({"rich":[],"column":2,"row":1})", R"({"row":1,"column":2,"rich":[]})")
      .add(R"({"row":1,"column":2,"rich":[[]],"image":null,"header":false,"align":null})",
           R"({"header":false,"row":1,"column":2,"rich":[[]]})")
      .add(R"([true,"left","#ffffff",0,0,[[["h",null,null,null,null,"a",false,false,false]]]])",
           R"({"header":true,"align":"left","background":"#ffffff","row":0,"column":0,"rich":[[{"href":"h","text":"a","bold":false,"italic":false,"underline":false}]]})")
      .add(R"([null,null,null,0,0,[],)" + image + "]",
           R"({"row":0,"column":0,"rich":[],"image":)" + image + "}")
      .add(R"([null,null,null,0,0])", err("invalid length 5, expected struct TableRich with 7 elements"))
      .add(R"({"row":-1,"column":0,"rich":[]})", err("invalid value: integer `-1`, expected u64"))
      .add(R"({"row":1.0,"column":0,"rich":[]})", err("invalid type: floating point `1.0`, expected u64"))
      .add(R"({"row":1e0,"column":0,"rich":[]})", err("invalid type: floating point `1.0`, expected u64"))
      .add(R"({"column":0,"rich":[]})", err("missing field `row`"))
      .add(R"({"row":0,"column":0})", err("missing field `rich`"))
      .add(R"({"row":0,"column":0,"rich":[],"image":{"sha256":"s","mime":"m","name":"n","provenance":"p","Data":""}})",
           err("unknown field `Data`, " + image_keys))
      .add(R"("cell")", err(R"(invalid type: string "cell", expected struct TableRich)"));
  EXPECT_ROADS(TableRich, cells.cases());
}

// Shows which differences count for equality: the grouping of runs into paragraphs, the presence
// of an optional member, and the order of coordinates. The spelling of a number does not.
TEST(ProcedureRichContent, ComparesRunListsAndImagesFieldByField) {
  const auto rich = [](std::string_view paragraphs) { return read<RichText>(paragraphs); };
  const std::string a = R"({"text":"a","bold":false,"italic":false,"underline":false})";
  const std::string a_sized = R"({"fontSize":12,"text":"a","bold":false,"italic":false,"underline":false})";
  const std::string a_sized_float = R"({"fontSize":12.0,"text":"a","bold":false,"italic":false,"underline":false})";
  EXPECT_EQ(rich("[[" + a + "]]"), rich("[[" + a + "]]"));
  // 12 and 12.0 become the same floating-point size, so the two spellings give equal text.
  EXPECT_EQ(rich("[[" + a_sized + "]]"), rich("[[" + a_sized_float + "]]"));
  EXPECT_NE(rich("[[" + a + "]]"), rich("[[" + a_sized + "]]"));
  // Two runs in one paragraph are not the same as one run in each of two paragraphs, although the
  // words and their order agree.
  EXPECT_NE(rich("[[" + a + "," + a + "]]"), rich("[[" + a + "],[" + a + "]]"));
  // An empty paragraph at the end counts and is not dropped.
  EXPECT_NE(rich("[[" + a + "]]"), rich("[[" + a + "],[]]"));
  EXPECT_NE(rich("[[" + a + "]]"), rich(R"([[{"text":"a","bold":true,"italic":false,"underline":false}]])"));

  // `extra` must bring its own leading comma, since it is placed straight after the last member
  // and before the closing brace.
  const auto image = [](std::string_view extra) {
    return read<ImageAsset>(R"({"sha256":"s","mime":"m","name":"n","provenance":"p")" + std::string(extra) + "}");
  };
  EXPECT_EQ(image(R"(,"pagePosition":[1,2])"), image(R"(,"pagePosition":[1.0,2.0])"));
  EXPECT_NE(image(R"(,"pagePosition":[1,2])"), image(R"(,"pagePosition":[2,1])"));
  EXPECT_NE(image(R"(,"pagePosition":[1,2])"), image(""));
  // An explicit false is not the same as no value, so the flag has three states.
  EXPECT_NE(image(R"(,"behindText":false)"), image(""));
  EXPECT_NE(image(R"(,"data":"AA==")"), image(""));
  EXPECT_EQ(image(R"(,"widthPt":-0.0)"), image(R"(,"widthPt":0)"));
}

// The order of the list matters to callers that use positions in it. Names serve as markers, the
// other members being the same for every image.
TEST(ProcedureAssets, ListsImagesInDocumentOrder) {
  const auto image = [](std::string_view name) {
    return R"({"sha256":"s","mime":"m","name":")" + std::string(name) + R"(","provenance":"p"})";
  };
  // An empty name gives a cell without an image, so that a gap can be placed between two cells
  // that have one.
  const auto cell = [&](int row, std::string_view name) {
    return R"({"row":)" + std::to_string(row) + R"(,"column":0,"rich":[])" +
           (name.empty() ? std::string() : R"(,"image":)" + image(name)) + "}";
  };
  // The cells stand before the block's image in this text, yet the list must give b1 before c1 and
  // c2. The order therefore comes from the walk through the block and not from the position of the
  // keys.
  const std::string first = block("b1", R"(,"tableRich":[)" + cell(0, "c1") + "," + cell(1, "") + "," + cell(2, "c2") +
                                            R"(],"image":)" + image("b1"));
  const std::string second = block("b2", R"(,"image":)" + image("b2"));
  const std::string third = block("b3", R"(,"tableRich":[)" + cell(0, "c3") + "]");
  // Left non-const because an image is changed through the list further down. The block without an
  // image and the section without blocks must add no entry and must not stop the walk.
  Document doc = read<Document>(document(section("s1", first + "," + block("plain")) + "," +
                                         section("s2", "") + "," + section("s3", second + "," + third)));
  std::vector<std::string> names;
  // `std::as_const` selects the call for a constant document, so both the reading and the writing
  // use of the function are exercised.
  for (const ImageAsset& found : reference_protocol::procedure_assets::images(std::as_const(doc)))
    names.push_back(found.name);
  // Within each block its own image comes first, then those of its cells in order; blocks and
  // sections follow the document.
  EXPECT_EQ(names, (std::vector<std::string>{"b1", "c1", "c2", "b2", "c3"}));
  // The references point into the document.
  reference_protocol::procedure_assets::images(doc)[3].get().data = "filled";
  // Entry 3 of the list, counting from 0, is b2, which belongs to the first block of the third
  // section. The change shows there only if the list refers to the document's images and does not
  // hold copies.
  EXPECT_EQ(doc.sections[2].blocks[0].image->data, "filled");
  // The list is used up within this expression, while the temporary document still exists. Kept
  // any longer, its references would point into a destroyed document.
  EXPECT_TRUE(reference_protocol::procedure_assets::images(read<Document>(document())).empty());
}

}  // namespace procedure_records_test
