// Proofs: the strict reader, the exact writer and fingerprint, the check and
// the collections.
#include "knowledge_fixtures.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace proof_test {

using namespace knowledge_fixtures;

// Fixes the JSON text of a proof byte by byte, because the fingerprint is the SHA-256 of that
// text. This constant is the reference: tests read it, write it back, hash it, and alter it to see
// what the reader refuses. It mixes the delicate cases: a negative zero, an exponent, escaped
// control characters, and a delete byte, slash and accent left as they are. Later tests take
// proofs from the fixtures and try the limits of validate(), the sensitivity of the fingerprint
// and the collections keyed by identifier.
const std::string compact_proof =
    R"({"id":"p1","scope":{"kind":"library"},"fileId":"f","sourceSha":")" + std::string(64, 'a') +
    R"(","documentRevision":1,"editionId":"e","editionRevision":2,"extractionRevision":"x","page":1,)"
    R"("bounds":[0.5,-0.0,612.0,1e+16],"text":"a\"\\\b\t\n\f\r\u001f)" "\x7f" R"(/é","method":"native"})";

// Inserts before the last character, which must be the closing brace of an object that already has
// a member; the added comma would be invalid after an opening brace.
std::string with_member(std::string json, const std::string& member) {
  json.insert(json.size() - 1, "," + member);
  return json;
}

TEST(ProofJson, ReadsAndWritesBackTheSameBytes) {
  const Proof proof = common::from_text<Proof>(compact_proof);
  EXPECT_EQ(proof.text, "a\"\\\b\t\n\f\r\x1f\x7f/é");
  // -0.0 equals 0.0 in a comparison, so only the sign bit shows that the reader kept it. Losing it
  // would change the written text and the fingerprint.
  EXPECT_TRUE(std::signbit(proof.bounds[1]));
  EXPECT_FALSE(proof.record.has_value());
  EXPECT_EQ(common::to_text(proof), compact_proof);
  EXPECT_EQ(proof.fingerprint(), common::sha256_hex(compact_proof));
  // "record": null is the same proof, with the same fingerprint.
  const Proof with_null = common::from_text<Proof>(with_member(compact_proof, R"("record":null)"));
  // An absent record and a null one both read as no record, and the writer then leaves the member
  // out, so both spellings lead to the same hash.
  EXPECT_EQ(with_null, proof);
  EXPECT_EQ(with_null.fingerprint(), proof.fingerprint());
}

// The number layout is part of the fingerprint, so another formatter that printed 612 or 1e-05
// would change the hash of an unchanged proof.
TEST(ProofJson, WritesNumbersInTheShortestLayout) {
  struct Case {
    double value;
    const char* written;
  };
  // Whole numbers keep ".0". Plain notation is used at 1e15 and at 1e-5, which gives 0.00001; 2e16
  // and 1e-6 take an exponent, with a plus sign when positive and no leading zero.
  const Case cases[] = {{0.0, "0.0"},       {-0.0, "-0.0"},       {612, "612.0"},      {120, "120.0"},
                        {1e15, "1000000000000000.0"},              {12.5, "12.5"},      {0.5, "0.5"},
                        {0.00125, "0.00125"}, {1e-5, "0.00001"},  {1.5e-7, "1.5e-7"},  {1e-6, "1e-6"},
                        {2e16, "2e+16"},    {1.2345e20, "1.2345e+20"}, {0.1, "0.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Proof proof = library_proof("p");
    proof.bounds = {c.value, 0, 0, 0};
    const std::string text = common::to_text(proof);
    // The search includes the bracket before the value and the comma after it, so a longer number
    // that merely begins with the expected digits does not match.
    EXPECT_NE(text.find(std::string(R"("bounds":[)") + c.written + ",0.0,0.0,0.0]"), std::string::npos) << text;
  }
}

// Text and generic value order members differently: the text follows the fixed table that the
// fingerprint depends on, while nlohmann::json sorts its keys. Hashing a dump of the generic value
// would therefore give another result.
TEST(ProofJson, MembersInTableOrderAndGenericValueSortedByKey) {
  Proof proof = record_proof("p");
  const std::string text = common::to_text(proof);
  EXPECT_TRUE(text.starts_with(R"({"id":"p","scope":{"kind":"project","organization":"o1","project":"p1"},"fileId")"));
  EXPECT_TRUE(text.ends_with(R"("method":"record","record":{"versionId":"version-1","field":"/a/b","part":0,"archivedAt":0}})"));
  const nlohmann::json value = common::to_value(proof);
  EXPECT_EQ(value.begin().key(), "bounds");
  // Twelve members plus the record. A proof without a record has no such key at all, as the
  // library proof below shows.
  EXPECT_EQ(value.size(), 13U);
  EXPECT_EQ(common::from_value<Proof>(value), proof);
  EXPECT_FALSE(common::to_value(library_proof("p")).contains("record"));
  // Reordered input gives the same proof and fingerprint.
  nlohmann::json reordered = nlohmann::json::parse(compact_proof);
  // Parsing into nlohmann::json already does the reordering, since it sorts keys: "bounds" now
  // comes before "id". The reader goes by name, and the writer restores the table order before
  // hashing.
  EXPECT_EQ(common::from_value<Proof>(reordered).fingerprint(), common::sha256_hex(compact_proof));
}

TEST(ProofJson, RefusesWhatBreaksTheForm) {
  // Returns the reader's message, or "read" on success. Only ReadError is caught, so another
  // exception type fails the test.
  const auto refusal = [](const std::string& json) -> std::string {
    try {
      (void)common::from_text<Proof>(json);
    } catch (const common::ReadError& error) {
      return error.what();
    }
    return "read";
  };
  // With several members missing, the first in table order is named: "scope" when only "id" is
  // present, and "id" when "page" and "method" are.
  EXPECT_NE(refusal(R"({"id":"p"})").find("missing field `scope`"), std::string::npos);
  EXPECT_NE(refusal(R"({"page":1,"method":"x"})").find("missing field `id`"), std::string::npos);
  EXPECT_NE(refusal(with_member(compact_proof, R"("extra":1)")).find("unknown field `extra`"), std::string::npos);
  EXPECT_NE(refusal(with_member(compact_proof, R"("id":"p2")")).find("duplicate field `id`"), std::string::npos);
  // An array is an accepted form, so an empty one is refused for its length and not for its type;
  // a string is refused as a type.
  EXPECT_NE(refusal("[]").find("struct Proof with 13 elements"), std::string::npos);
  EXPECT_NE(refusal(R"("p")").find("struct Proof"), std::string::npos);
  const auto changed = [](std::string_view from, std::string_view to) { return replaced(compact_proof, from, to); };
  // Each text alters one spot. 4294967296 is 2^32 and 9223372036854775808 is 2^63, one past the
  // ranges of page and edition revision. 1e0 equals 1 but is not written as an integer, so it is
  // refused like 1.5. Bounds need exactly four numbers.
  for (const std::string& bad : {
           changed(R"("page":1)", R"("page":-1)"), changed(R"("page":1)", R"("page":4294967296)"),
           changed(R"("documentRevision":1)", R"("documentRevision":1.5)"),
           changed(R"("documentRevision":1)", R"("documentRevision":1e0)"),
           changed(R"("editionRevision":2)", R"("editionRevision":9223372036854775808)"),
           changed(R"([0.5,-0.0,612.0,1e+16])", "[0.5,1,2]"), changed(R"([0.5,-0.0,612.0,1e+16])", "[1,2,3,4,5]"),
           changed(R"("method":"native")", R"("method":null)"), changed(R"("text":)", R"("text":1,"x":)")}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(refusal(bad), "read");
  }
}

// The array form has no names, so position decides the meaning of a value. The order must stay
// that of the written text.
TEST(ProofJson, ArrayFormOfTwelveOrThirteenValues) {
  const nlohmann::json object = nlohmann::json::parse(compact_proof);
  nlohmann::json array = nlohmann::json::array();
  for (const char* key : {"id", "scope", "fileId", "sourceSha", "documentRevision", "editionId", "editionRevision",
                          "extractionRevision", "page", "bounds", "text", "method"})
    array.push_back(object.at(key));
  const Proof expected = common::from_text<Proof>(compact_proof);
  EXPECT_EQ(common::from_text<Proof>(array.dump()), expected);
  nlohmann::json thirteen = array;
  // A thirteenth value of null means no record, just as leaving it out does.
  thirteen.push_back(nullptr);
  EXPECT_EQ(common::from_text<Proof>(thirteen.dump()), expected);
  // Pairs that start with a string make nlohmann::json build an object here, so the record keeps
  // its named form inside the array.
  thirteen.back() = {{"versionId", "v"}, {"field", "/f"}, {"part", 1}, {"archivedAt", 2}};
  EXPECT_EQ(common::from_text<Proof>(thirteen.dump()).record, (RecordLocator{"v", "/f", 1, 2}));
  nlohmann::json eleven = array;
  eleven.erase(eleven.end() - 1);
  EXPECT_THROW(common::from_text<Proof>(eleven.dump()), common::ReadError);
  // This adds a fourteenth value to the array of thirteen. Eleven values and fourteen are both
  // refused, so nothing is filled in or dropped silently.
  thirteen.push_back(nullptr);
  EXPECT_THROW(common::from_text<Proof>(thirteen.dump()), common::ReadError);
}

// Two kinds of proof share one check. A document proof needs a page of at least 1 and no locator;
// a record proof needs a project scope, page 0, zero bounds, the method "record" and a locator.
TEST(ProofValidate, EachRuleAtAndPastItsEdge) {
  struct Case {
    const char* what;
    // A function pointer again, so the lambdas cannot capture; the long texts below are static for
    // this reason and can be used without capture.
    Proof (*make)();
    bool valid;
  };
  // Each "é" takes two bytes in UTF-8, so 4000 letters and one "t" give 8001 bytes. The refusal of
  // that text shows that the limit counts bytes.
  const auto accented = [](int letters) {
    std::string text;
    for (int i = 0; i < letters; ++i) text += "é";
    return text;
  };
  static const std::string text_8000(8000, 't');
  static const std::string text_4001_accents = accented(4000) + "t";  // 8001 bytes, 4001 characters
  // Corners may coincide but not cross, so {10, 20, 10, 20} passes as a point. Negative zero
  // passes, because it compares equal to zero, even for a record whose bounds must be zero.
  // Methods match exactly: "OCR" and "ocr " are refused. A field starts with a slash, contains no
  // "#" and holds at most 300 bytes with the slash included; parts run up to 4095.
  const Case cases[] = {
      {"plain proof", [] { return library_proof("p"); }, true},
      {"page 0 without locator", [] { Proof p = library_proof("p"); p.page = 0; return p; }, false},
      {"upper-case sha", [] { Proof p = library_proof("p"); p.source_sha = std::string(64, 'F'); return p; }, true},
      {"sha of 63", [] { Proof p = library_proof("p"); p.source_sha = std::string(63, 'a'); return p; }, false},
      {"sha of 65", [] { Proof p = library_proof("p"); p.source_sha = std::string(65, 'a'); return p; }, false},
      {"sha with g", [] { Proof p = library_proof("p"); p.source_sha = "g" + std::string(63, 'a'); return p; }, false},
      {"empty id", [] { Proof p = library_proof(""); return p; }, false},
      {"empty file", [] { Proof p = library_proof("p"); p.file_id.clear(); return p; }, false},
      {"empty edition", [] { Proof p = library_proof("p"); p.edition_id.clear(); return p; }, false},
      {"empty extraction", [] { Proof p = library_proof("p"); p.extraction_revision.clear(); return p; }, false},
      {"document revision 0", [] { Proof p = library_proof("p"); p.document_revision = 0; return p; }, false},
      {"edition revision 0", [] { Proof p = library_proof("p"); p.edition_revision = 0; return p; }, false},
      {"text of 8000 bytes", [] { Proof p = library_proof("p"); p.text = text_8000; return p; }, true},
      {"text of 8001 bytes", [] { Proof p = library_proof("p"); p.text = text_8000 + "t"; return p; }, false},
      {"8001 bytes in 4001 characters", [] { Proof p = library_proof("p"); p.text = text_4001_accents; return p; }, false},
      {"empty text", [] { Proof p = library_proof("p"); p.text.clear(); return p; }, true},
      {"a point", [] { Proof p = library_proof("p"); p.bounds = {10, 20, 10, 20}; return p; }, true},
      {"corners crossed", [] { Proof p = library_proof("p"); p.bounds = {10, 20, 5, 30}; return p; }, false},
      {"negative zero", [] { Proof p = library_proof("p"); p.bounds = {-0.0, 0, 1, 1}; return p; }, true},
      {"negative bound", [] { Proof p = library_proof("p"); p.bounds = {-1, 0, 1, 1}; return p; }, false},
      {"infinite bound", [] { Proof p = library_proof("p"); p.bounds = {0, 0, 1, std::numeric_limits<double>::infinity()}; return p; }, false},
      {"NaN bound", [] { Proof p = library_proof("p"); p.bounds = {std::nan(""), 0, 1, 1}; return p; }, false},
      {"method OCR", [] { Proof p = library_proof("p"); p.method = "OCR"; return p; }, false},
      {"method with a space", [] { Proof p = library_proof("p"); p.method = "ocr "; return p; }, false},
      {"record method without locator", [] { Proof p = library_proof("p"); p.method = "record"; return p; }, false},
      {"record proof", [] { return record_proof("p"); }, true},
      {"record proof, library", [] { Proof p = record_proof("p"); p.scope = Scope::library(); return p; }, false},
      {"record proof, page 1", [] { Proof p = record_proof("p"); p.page = 1; return p; }, false},
      {"record proof, bound 0.5", [] { Proof p = record_proof("p"); p.bounds[2] = 0.5; return p; }, false},
      {"record proof, -0.0 bounds", [] { Proof p = record_proof("p"); p.bounds = {-0.0, -0.0, -0.0, -0.0}; return p; }, true},
      {"record proof, other method", [] { Proof p = record_proof("p"); p.method = "native"; return p; }, false},
      {"record proof, other version", [] { Proof p = record_proof("p"); p.record->version_id = "v2"; return p; }, false},
      {"record proof, file of 129", [] {
         Proof p = record_proof("p");
         // Both identifiers get the same value because they must be equal in a record proof.
         // Changing only one would be refused for the mismatch, and the length limit would go
         // untested.
         p.file_id = p.record->version_id = std::string(129, 'v');
         return p;
       }, false},
      {"record proof, file of 128", [] {
         Proof p = record_proof("p");
         // 128 bytes is the longest file identifier accepted here.
         p.file_id = p.record->version_id = std::string(128, 'v');
         return p;
       }, true},
      {"record proof, empty field", [] { Proof p = record_proof("p"); p.record->field.clear(); return p; }, false},
      {"record proof, field without slash", [] { Proof p = record_proof("p"); p.record->field = "a/b"; return p; }, false},
      {"record proof, field with #", [] { Proof p = record_proof("p"); p.record->field = "/a#part=1"; return p; }, false},
      {"record proof, field of 300", [] { Proof p = record_proof("p"); p.record->field = "/" + std::string(299, 'f'); return p; }, true},
      {"record proof, field of 301", [] { Proof p = record_proof("p"); p.record->field = "/" + std::string(300, 'f'); return p; }, false},
      {"record proof, part 4095", [] { Proof p = record_proof("p"); p.record->part = 4095; return p; }, true},
      {"record proof, part 4096", [] { Proof p = record_proof("p"); p.record->part = 4096; return p; }, false},
      {"record proof, archived -1", [] { Proof p = record_proof("p"); p.record->archived_at = -1; return p; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const knowledge::Checked checked = c.make().validate();
    EXPECT_EQ(checked.has_value(), c.valid);
    // The message does not say which rule failed, so the trace with the row's name is the only
    // clue.
    if (!checked) {
      EXPECT_EQ(checked.error().text(), "preuve invalide");
    }
  }
}

TEST(ProofFingerprint, ChangesWithAnyMember) {
  const Proof base = library_proof("p");
  const std::string fingerprint = base.fingerprint();
  EXPECT_TRUE(common::is_sha256_hex(fingerprint));
  Proof moved = base;
  moved.bounds[0] = 1.5;
  Proof moved_back = moved;
  // The two copies differ only in this bound, 1.5 against 1.0, so different hashes show that the
  // geometry counts.
  moved_back.bounds[0] = 1.0;
  EXPECT_NE(moved.fingerprint(), moved_back.fingerprint());
  Proof one_byte = base;
  // back() needs a non-empty text. A single changed byte is enough to give another fingerprint.
  one_byte.text.back() = '!';
  EXPECT_NE(one_byte.fingerprint(), fingerprint);
  Proof other_scope = base;
  other_scope.scope = Scope::of_project("o", "p");
  EXPECT_NE(other_scope.fingerprint(), fingerprint);
}

TEST(ProofCollections, LastOfAnIdentifierWinsAndGatheringKeepsTheList) {
  // Keys and proof ids differ on purpose, which shows which entry survived: "b" is given twice, so
  // P1 is replaced by P3.
  const ProofMap proofs = proof_map({{"b", library_proof("P1")}, {"a", library_proof("P2")}, {"b", library_proof("P3")}});
  ASSERT_EQ(proofs.size(), 2U);
  // The map is ordered by key and not by insertion, so "a" comes first although "b" was given
  // first. The JSON text keeps that order.
  EXPECT_EQ(proofs.begin()->second.id, "P2");
  EXPECT_EQ(proofs.at("b").id, "P3");
  EXPECT_EQ(common::to_text(proofs).substr(0, 6), R"({"a":{)");
  // The result follows the requested list, repeats included: b, a, b gives P3, P2, P3.
  const std::vector<std::string> ids = {"b", "a", "b"};
  const auto gathered = gather_proofs(proofs, ids);
  ASSERT_TRUE(gathered.has_value());
  ASSERT_EQ(gathered->size(), 3U);
  EXPECT_EQ((*gathered)[0].id, "P3");
  EXPECT_EQ((*gathered)[1].id, "P2");
  // One unknown identifier empties the whole result; "a" alone is not returned, so a caller cannot
  // take a partial list for a complete one.
  const std::vector<std::string> missing = {"a", "c"};
  EXPECT_FALSE(gather_proofs(proofs, missing).has_value());
}

}  // namespace proof_test
