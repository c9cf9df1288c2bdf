// Procedure sessions as records: the one form of the session, its result
// entries, evidence files and amendments on every road (text, bytes, a parsed
// value, buffered content, and the `data` of a payload met before its
// `kind`), the compact writer and the value form, and equality.
#include "sync_protocol/payload.hpp"
#include "sync_protocol/procedure.hpp"

#include "procedure_session_fixture.hpp"
#include "roads.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace procedure_session_records_test {

using roads::Road;
using sync_protocol::Payload;
using sync_protocol::procedure::Amendment;
using sync_protocol::procedure::Evidence;
using sync_protocol::procedure::ProcedureSession;
using sync_protocol::procedure::ResultEntry;
using namespace procedure_fixture;

// The compact form of a one-block document, as its writer gives it back.
const std::string doc =
    R"({"schemaVersion":1,"procedureId":"proc-1","revisionId":"rev-1","reference":"MO 0001","title":"Titre",)"
    R"("version":"A","owner":"Maintenance","rightsVerified":true,"distribution":"global","family":"Essais",)"
    R"("effectiveAt":"2024-01-01T00:00:00Z","source":null,"sections":[{"id":"s1","title":"Contrôles","blocks":[)"
    R"({"id":"b1","kind":"check","text":"Étape","review":"verifie","source":null,"issue":null,"rows":[],)"
    R"("measurement":null}]}]})";

// The members of a session after `document`, as written.
const std::string tail =
    R"("state":"draft","equipment":"Poste 12","location":"","createdAt":"2024-05-02T08:30:00Z",)"
    R"("updatedAt":"2024-05-02T08:30:00Z","creator":"u-1","results":{},"evidence":[])";

// The canonical text of a session, used as input and as expected output. The empty amendments list
// is left out, whereas an unset reviewer and review time are written as null.
const std::string written = R"({"document":)" + doc + "," + tail + R"(,"reviewer":null,"reviewedAt":null})";

const std::string entry = R"({"status":"done","value":"12.5","unit":"V","observation":"","branch":null})";
// "ab" is far shorter than a SHA-256 digest in hexadecimal, which has 64 digits, and it still
// reads: decoding checks the shape of the record, not the digest against the data.
const std::string file = R"({"id":"e1","blockId":"b1","name":"r.pdf","mime":"application/pdf","sha256":"ab","data":"QQ=="})";
const std::string change = R"({"id":"a1","at":"2024-05-03T09:00:00Z","author":"u-1","reason":"r","text":"t"})";

// Puts the document first and the given members after it. `members` must hold at least one member,
// or the object would end in a comma; a name repeated inside it reaches the reader as a duplicate.
std::string session(std::string_view members) { return R"({"document":)" + doc + "," + std::string(members) + "}"; }

// Gives a message the prefix under which the road helpers report a failed reading, so that a
// refusal can stand in a table beside an expected text.
std::string refusal(std::string_view message) { return "error: " + std::string(message); }

// The session read from the `data` of a payload that precedes its `kind`.
std::string from_payload(std::string_view text) {
  try {
    const Payload payload =
        common::from_text<Payload>(R"({"data":)" + std::string(text) + R"(,"kind":"procedure_session"})");
    // The pointer can be used without a test because the wrapper above fixes the kind, so a
    // payload that reads holds a session.
    return common::to_text(*payload.get_if<ProcedureSession>());
  } catch (const common::ReadError& error) {
    // The position would count from the start of the wrapper, not of `text`. With it removed, the
    // refusal can be compared with the ones from the other roads.
    return roads::without_place("error: " + std::string(error.what()));
  }
}

// Text, bytes, a parsed value, buffered content and the payload's buffered
// `data`; text and content give `expected`, the value `value` when set.
template <class T>
void expect_every_road(const std::vector<Road>& cases) {
  // A case is tried on the shared roads first, then as bytes, then for sessions inside a payload.
  // The byte and payload results are compared with `expected`, since both read from JSON text; the
  // separate `value` result does not apply to them.
  for (const Road& c : cases) {
    SCOPED_TRACE(c.input);
    // The comparison is passed in as a function that also receives the road's name, so a failure
    // says which road gave the wrong answer.
    roads::expect_roads<T>(c, [](const std::string& got, const std::string& want, const char* road) {
      EXPECT_EQ(got, want) << road;
    });
    const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(roads::without_place(roads::from_text<T>(
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))),
              c.expected)
        << "bytes";
    // A session is the one type among these tables that is read as a payload of its own; entries,
    // files and amendments occur inside it.
    if constexpr (std::is_same_v<T, ProcedureSession>) {
      EXPECT_EQ(from_payload(c.input), c.expected) << "payload";
    }
  }
}

// Names in declared order, with `amendments` first although it may be absent. The array form takes
// its elements in this same order.
const std::string twelve_names =
    "expected one of `amendments`, `document`, `state`, `equipment`, `location`, `createdAt`, `updatedAt`, "
    "`creator`, `results`, `evidence`, `reviewer`, `reviewedAt`";

// Members may come in any order, and the output always has the declared one. In object form
// amendments, reviewer and review time may be left out, while `results` and `evidence` must be
// present even when empty.
TEST(ProcedureSessionRead, OneFormOnEveryRoad) {
  // Cutting `tail` just before `"results"` keeps the comma in front of it, so the new `results`
  // member can follow directly. The two entries are given as b1, then a0, to show that the writer
  // sorts them.
  const std::string full = R"({"amendments":[)" + change + R"(],"document":)" + doc + "," + tail.substr(0, tail.find(R"("results")")) +
                           R"("results":{"b1":)" + entry + R"(,"a0":)" + entry + R"(},"evidence":[)" + file +
                           R"(],"reviewer":"chef","reviewedAt":"2024-05-04T10:00:00Z"})";
  const std::string full_written = R"({"amendments":[)" + change + R"(],"document":)" + doc + "," +
                                   tail.substr(0, tail.find(R"("results")")) + R"("results":{"a0":)" + entry +
                                   R"(,"b1":)" + entry + R"(},"evidence":[)" + file +
                                   R"(],"reviewer":"chef","reviewedAt":"2024-05-04T10:00:00Z"})";
  // All twelve elements, starting with an empty amendments list, and still written back without
  // `amendments`: the output does not depend on the form that was read.
  const std::string array = "[[]," + doc +
                            R"(,"draft","Poste 12","","2024-05-02T08:30:00Z","2024-05-02T08:30:00Z","u-1",{},[],null,null])";
  // In array form a leading element cannot be skipped: without its `[]` the document lands in the
  // place of the amendments and is refused as a map. Both `[]` and `[[]]` give length 1, because
  // amendments have a default and the document at position 1 is the first element truly missing.
  // Eleven elements are refused too, although the object form may omit `reviewedAt`. When several
  // members are missing, the first in declared order is named.
  expect_every_road<ProcedureSession>({
      {written, written},
      {full, full_written},  // results in key byte order
      {session(tail), written},
      {R"({"amendments":[],"document":)" + doc + "," + tail + "}", written},
      {session(tail + R"(,"reviewer":null,"reviewedAt":null)"), written},
      {R"({"reviewedAt":null,)" + tail + R"(,"document":)" + doc + "}", written},
      {array, written},
      {"[" + array.substr(1 + 3), refusal("invalid type: map, expected a sequence")},
      // refusals
      {session(tail.substr(0, tail.find(R"(,"results")")) + R"(,"evidence":[])"), refusal("missing field `results`")},
      {session(tail.substr(0, tail.find(R"(,"evidence")"))), refusal("missing field `evidence`")},
      {"{" + tail + "}", refusal("missing field `document`")},
      {"{" + tail.substr(tail.find(R"("equipment")")) + "}", refusal("missing field `document`")},
      {session(tail + R"(,"id":"x")"), refusal("unknown field `id`, " + twelve_names)},
      {session(R"("State":"draft",)" + tail), refusal("unknown field `State`, " + twelve_names)},
      {session(R"("state":null)" + tail.substr(tail.find(','))), refusal("invalid type: null, expected a string")},
      {session(R"("state":"draft",)" + tail), refusal("duplicate field `state`"), written},
      {session(tail + R"(,"reviewer":null,"reviewer":"chef")"), refusal("duplicate field `reviewer`"),
       written.substr(0, written.find(R"("reviewer")")) + R"("reviewer":"chef","reviewedAt":null})"},
      {session(tail + R"(,"results":{"b1":null})"), refusal("duplicate field `results`"),
       refusal("invalid type: null, expected struct ResultEntry")},
      {"[]", refusal("invalid length 1, expected struct ProcedureSession with 12 elements")},
      {"[[]]", refusal("invalid length 1, expected struct ProcedureSession with 12 elements")},
      {array.substr(0, array.rfind(",null")) + "]",
       refusal("invalid length 11, expected struct ProcedureSession with 12 elements")},
      {R"("session")", refusal(R"(invalid type: string "session", expected struct ProcedureSession)")},
      {"12", refusal("invalid type: integer `12`, expected struct ProcedureSession")},
      {"true", refusal("invalid type: boolean `true`, expected struct ProcedureSession")},
      {"null", refusal("invalid type: null, expected struct ProcedureSession")},
      // a document that fails to read ends the session's reading with its error
      {R"({"document":{"schemaVersion":1},)" + tail + "}", refusal("missing field `procedureId`")},
  });
}

// The parts of a session follow the same reading rules as the session. Their contents are not
// judged here: the status "inventé" and a file made of empty strings both read and are written
// back unchanged.
TEST(ProcedureSessionRead, ResultEntriesEvidenceAndAmendmentsOnEveryRoad) {
  // An entry's optional members are always written, as null when unset, so the shortest input and
  // the one with explicit nulls give this same text.
  const std::string bare = R"({"status":"done","value":null,"unit":null,"observation":"","branch":null})";
  const std::string five = "expected one of `status`, `value`, `unit`, `observation`, `branch`";
  // A measured value is text, so the number 12.5 is refused. An empty value stays distinct from
  // null. In array form the optional elements must be present as null: `["done"]` stops at
  // position 1 and is refused with length 1.
  expect_every_road<ResultEntry>({
      {entry, entry},
      {R"({"status":"done","observation":""})", bare},
      {R"({"branch":null,"observation":"","unit":null,"value":null,"status":"done"})", bare},
      {R"(["done",null,null,"",null])", bare},
      {R"({"status":"inventé","observation":"","value":""})",
       R"({"status":"inventé","value":"","unit":null,"observation":"","branch":null})"},
      {"{}", refusal("missing field `status`")},
      {R"({"status":"done"})", refusal("missing field `observation`")},
      {R"({"status":"done","observation":null})", refusal("invalid type: null, expected a string")},
      {R"({"status":"done","observation":"","value":12.5})",
       refusal("invalid type: floating point `12.5`, expected a string")},
      {R"({"Status":"done","observation":""})", refusal("unknown field `Status`, " + five)},
      {R"({"status":"done","observation":"","branch":null,"branch":null})", refusal("duplicate field `branch`"),
       bare},
      {R"(["done",null,null,""])", refusal("invalid length 4, expected struct ResultEntry with 5 elements")},
      {R"(["done"])", refusal("invalid length 1, expected struct ResultEntry with 5 elements")},
      {"[]", refusal("invalid length 0, expected struct ResultEntry with 5 elements")},
      {"null", refusal("invalid type: null, expected struct ResultEntry")},
  });
  const std::string empty_file = R"({"id":"","blockId":"","name":"","mime":"","sha256":"","data":""})";
  const std::string six = "expected one of `id`, `blockId`, `name`, `mime`, `sha256`, `data`";
  // When `id` is given twice, the text road refuses the second name. The parsed value has already
  // merged the two, so its reading goes on and fails on the next required member, `blockId`.
  expect_every_road<Evidence>({
      {file, file},
      {R"({"data":"QQ==","sha256":"ab","mime":"application/pdf","name":"r.pdf","blockId":"b1","id":"e1"})", file},
      {empty_file, empty_file},
      {R"(["e1","b1","r.pdf","application/pdf","ab","QQ=="])", file},
      {"{}", refusal("missing field `id`")},
      {file.substr(0, file.find(R"(,"data")")) + "}", refusal("missing field `data`")},
      {R"({"size":1})", refusal("unknown field `size`, " + six)},
      {R"({"id":null})", refusal("invalid type: null, expected a string")},
      {R"({"id":5})", refusal("invalid type: integer `5`, expected a string")},
      {R"({"id":"e1","id":"e1"})", refusal("duplicate field `id`"), refusal("missing field `blockId`")},
      {R"(["e1","b1","r.pdf","application/pdf","ab"])",
       refusal("invalid length 5, expected struct Evidence with 6 elements")},
      {"[]", refusal("invalid length 0, expected struct Evidence with 6 elements")},
      {"false", refusal("invalid type: boolean `false`, expected struct Evidence")},
  });
  // The third case lacks both `at` and `text`; the answer names `at`, which is declared first.
  expect_every_road<Amendment>({
      {change, change},
      {R"(["a1","2024-05-03T09:00:00Z","u-1","r","t"])", change},
      {R"({"id":"a1","author":"u","reason":"r"})", refusal("missing field `at`")},
      {R"({"size":1})", refusal("unknown field `size`, expected one of `id`, `at`, `author`, `reason`, `text`")},
      {R"(["a1","x","u","r"])", refusal("invalid length 4, expected struct Amendment with 5 elements")},
      {R"([])", refusal("invalid length 0, expected struct Amendment with 5 elements")},
      {R"("a1")", refusal(R"(invalid type: string "a1", expected struct Amendment)")},
  });
}

// The three array-too-long refusals: text sees more where the array should
// close, a parsed value and buffered content count the elements.
TEST(ProcedureSessionRead, ArraysTooLong) {
  // The first argument serves for its type alone and its value is not used. `length` is the number
  // of elements in the text, `taken` the number the record has.
  const auto expect_too_long = [](auto read_as, std::string_view text, std::size_t length, std::size_t taken) {
    using T = decltype(read_as);
    SCOPED_TRACE(std::string(text));
    const std::string counted = "invalid length " + std::to_string(length) + ", expected ";
    // The surplus element follows elements that all read, so the count is the single fault and the
    // roads differ in nothing but the way they report it.
    EXPECT_EQ(roads::without_place(roads::from_text<T>(text)), refusal("trailing characters"));
    EXPECT_EQ(roads::from_value<T>(text), refusal(counted + "fewer elements in array"));
    EXPECT_EQ(roads::from_content<T>(text), refusal(counted + std::to_string(taken) + " elements in sequence"));
  };
  const std::string array = "[[]," + doc +
                            R"(,"draft","Poste 12","","2024-05-02T08:30:00Z","2024-05-02T08:30:00Z","u-1",{},[],null,null,1])";
  expect_too_long(ProcedureSession{}, array, 13, 12);
  // Six elements for a record of five: the value road says "invalid length 6, expected fewer
  // elements in array", the content road "invalid length 6, expected 5 elements in sequence".
  expect_too_long(ResultEntry{}, R"(["done",null,null,"",null,null])", 6, 5);
  expect_too_long(Evidence{}, R"(["","","","","","",""])", 7, 6);
  expect_too_long(Amendment{}, R"(["","","","","",""])", 6, 5);
  // Inside a payload that gives its `data` first, the array has been buffered before the session
  // is read. The refusal is therefore that of buffered content, not the "trailing characters" of
  // direct text.
  EXPECT_EQ(from_payload(array), refusal("invalid length 13, expected 12 elements in sequence"));
}

// A name that reached buffered content as bytes is named with each invalid
// sequence replaced by U+FFFD.
TEST(ProcedureSessionRead, UnknownBufferedNameAsLossyUtf8) {
  common::Content content;
  // The content is built by hand so that the name can hold invalid UTF-8. The literal is split
  // because `\xFFab` would be taken as one longer hexadecimal escape. The four bytes are 0xFF, a,
  // b and 0xC3; the last begins a two-byte sequence that never ends, so two replacement characters
  // are expected.
  content.value = common::Content::Object{{std::string("\xFF" "ab\xC3", 4), common::Content{nullptr}}};
  try {
    common::from_content<ProcedureSession>(content);
    // Reached when no exception is thrown, which would otherwise let the test pass without a
    // comparison.
    FAIL() << "read";
  } catch (const common::ReadError& error) {
    EXPECT_EQ(std::string(error.what()), "unknown field `\uFFFDab\uFFFD`, " + twelve_names);
  }
}

TEST(ProcedureSessionWrite, CompactTextInDeclaredOrderAndValueSortedByName) {
  // A submitted session with an amendment and a reviewer has all twelve members in its output,
  // while the review time stays unset to show its null.
  ProcedureSession s = submitted();
  s.amendments.push_back(amendment("a1"));
  s.reviewer = "chef";
  const std::string text = common::to_text(s);
  EXPECT_TRUE(text.starts_with(R"({"amendments":[{"id":"a1","at":)")) << text;
  // "choix" comes first among the results and "fin" follows it, which is the byte order of the
  // block ids and not the order in which the fixture adds them.
  EXPECT_NE(text.find(R"(,"results":{"choix":{"status":"done","value":null,"unit":null,"observation":"Relais en place",)"
                      R"("branch":"oui"},"fin":)"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(R"(,"reviewer":"chef","reviewedAt":null})")) << text;

  const nlohmann::json value = common::to_value(s);
  std::vector<std::string> names;
  // The JSON object keeps its names sorted, so the value form loses the declared order. Code that
  // needs the declared order has to use the compact writer.
  for (const auto& [name, member] : value.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"amendments", "createdAt", "creator", "document", "equipment", "evidence",
                                             "location", "results", "reviewedAt", "reviewer", "state", "updatedAt"}));
  EXPECT_EQ(value["reviewedAt"], nullptr);
  // Twelve bytes cover the brace, the first name, the colon and an opening quote. `blockId` leads
  // here although `id` is declared first, so the sorting reaches nested records as well.
  EXPECT_EQ(common::write_json(value["evidence"][0]).substr(0, 12), R"({"blockId":")");
  EXPECT_EQ(common::from_value<ProcedureSession>(value), s);
  // Without amendments the member is absent from the value form too, rather than present as an
  // empty list.
  EXPECT_FALSE(common::to_value(fresh()).contains("amendments"));
}

TEST(ProcedureSessionEquality, EveryFieldWithTheDocumentsOwnEquality) {
  const ProcedureSession base = submitted();
  ProcedureSession copy = base;
  EXPECT_EQ(copy, base);
  copy.document.sections[0].blocks[0].text = "Autre";  // a copy shares nothing
  EXPECT_NE(copy, base);
  EXPECT_EQ(base.document.sections[0].blocks[0].text, "Étape");

  // Edits a fresh copy of `base`, so the cases below do not add up, and asks the equality operator
  // itself for the answer.
  const auto differs = [&](auto edit) {
    ProcedureSession other = base;
    edit(other);
    return !(other == base);
  };
  EXPECT_TRUE(differs([](ProcedureSession& s) { s.updated_at = "2024-05-02T08:31:00Z"; }));
  // An unset reviewer and an empty one are different values.
  EXPECT_TRUE(differs([](ProcedureSession& s) { s.reviewer = ""; }));
  // The entry "step" exists in the fixture, so the subscript finds it and adds nothing: the
  // difference comes from the value alone, unset against empty.
  EXPECT_TRUE(differs([](ProcedureSession& s) { s.results["step"].value = ""; }));
  // The stored data is Base64, where case counts. The PDF bytes begin with a percent sign, which
  // encodes to a capital J, so writing a small j changes the text.
  EXPECT_TRUE(differs([](ProcedureSession& s) { s.evidence[0].data[0] = 'j'; }));
  // The same file listed twice is not the same as once: evidence is compared as a list, not as a
  // set.
  EXPECT_TRUE(differs([](ProcedureSession& s) { s.evidence.push_back(s.evidence[0]); }));
  EXPECT_TRUE(differs([](ProcedureSession& s) { s.amendments.push_back(amendment("a1")); }));
  // Two lists of the same files in another order.
  ProcedureSession two = base, swapped = base;
  two.evidence.push_back(evidence("e2", "preuve", "application/pdf", "%PDF-2"));
  swapped.evidence = {two.evidence[1], two.evidence[0]};
  EXPECT_NE(two, swapped);

  // The document compares its numbers as values: -0.0 equals 0.0, a NaN nothing.
  ProcedureSession zero = base, negative = base;
  zero.document.sections[0].blocks[0].row_heights = {0.0};
  negative.document.sections[0].blocks[0].row_heights = {-0.0};
  EXPECT_EQ(zero, negative);
  // Equal sessions need not have equal texts: the sign of the zero is written. Comparing or
  // hashing the text is therefore stricter than comparing the sessions.
  EXPECT_NE(common::to_text(zero), common::to_text(negative));
  ProcedureSession nan = base;
  nan.document.sections[0].blocks[0].row_heights = {std::nan("")};
  // A session that holds a NaN is unequal even to itself, so code that detects changes by equality
  // would see one each time.
  EXPECT_NE(nan, nan);

  // Keys entered in any order are kept in byte order.
  const std::string results_down = R"({"z":)" + entry + R"(,"B":)" + entry + R"(,"a":)" + entry + "}";
  // Byte order puts capitals before small letters: B is 0x42, a is 0x61, z is 0x7A.
  const std::string results_up = R"({"B":)" + entry + R"(,"a":)" + entry + R"(,"z":)" + entry + "}";
  // Replaces the results of the common tail and supplies an empty evidence list, which the cut has
  // removed and which is required.
  const auto read = [&](const std::string& results) {
    return common::from_text<ProcedureSession>(session(tail.substr(0, tail.find(R"("results")")) +
                                                       R"("results":)" + results + R"(,"evidence":[])"));
  };
  EXPECT_EQ(read(results_down), read(results_up));
  EXPECT_EQ(common::to_text(read(results_down)), common::to_text(read(results_up)));
  // A key repeated inside `results` keeps the last value.
  EXPECT_EQ(read(R"({"a":)" + entry + R"(,"a":{"status":"pending","observation":""}})").results.at("a").status,
            "pending");
}

TEST(ProcedureSessionPayload, CheckAnswersValidAndTheKindRoundTrips) {
  const Payload good{submitted()};
  EXPECT_EQ(good.kind(), "procedure_session");
  EXPECT_TRUE(good.validate());
  ProcedureSession broken = submitted();
  // "fin" is the final review block, and an active block of that kind needs a result for the
  // session to be valid. One missing entry is enough to show that the payload's validate passes on
  // the session's own answer.
  broken.results.erase("fin");
  EXPECT_FALSE(Payload{broken}.validate());

  const std::string text = common::to_text(good);
  // `data` begins with `document` because this session has no amendments; one amendment would put
  // that member first.
  EXPECT_TRUE(text.starts_with(R"({"kind":"procedure_session","data":{"document":)")) << text.substr(0, 80);
  EXPECT_EQ(common::from_text<Payload>(text), good);
  EXPECT_EQ(common::from_value<Payload>(common::to_value(good)), good);
}

// The registry decodes the `session` argument as a borrowed JSON value, so the
// reading error it quotes is the value road's.
TEST(ProcedureSessionPayload, CommandArgumentDecodesFromTheValue) {
  const nlohmann::json arguments = nlohmann::json::parse(R"({"id":"s","expectedRevision":1,"session":)" + written + "}");
  // The library's own get<> leads to the session's reader, and it must give the same session as
  // reading the text directly.
  EXPECT_EQ(arguments.at("session").get<ProcedureSession>(), common::from_text<ProcedureSession>(written));
  const nlohmann::json bad = nlohmann::json::parse(R"({"session":{"state":"draft"}})");
  try {
    (void)bad.at("session").get<ProcedureSession>();
    FAIL() << "read";
  } catch (const common::ReadError& error) {
    // The message is compared whole, without removing a place: a parsed value has no line or
    // column to report. Many members are missing here and the first in declared order that is
    // required is named.
    EXPECT_EQ(std::string(error.what()), "missing field `document`");
  }
}

}  // namespace procedure_session_records_test
