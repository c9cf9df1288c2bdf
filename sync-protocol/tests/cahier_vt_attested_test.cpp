// Reserve citations and the attested set's keys: which texts cite a reserve,
// and which changes to a signed pointing or row make it unrecognisable.
#include "sync_protocol/cahier_vt/attested.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace cahier_vt_attested_test {

namespace cv = sync_protocol::cahier_vt;

// Trimming covers the no-break space and the tab as well as plain spaces, but a space inside, as
// in "R 12", spoils the citation. Leading zeros are dropped, so "R012" is 12. 4294967295 is the
// largest 32-bit value; one more gives no number instead of wrapping round to 0.
TEST(ReserveReference, ReadsTrimmedRFollowedByDigitsFitting32Bits) {
  const struct {
    const char* text;
    // Empty means that the text cites no reserve, which keeps it apart from "R0", a citation of
    // number 0.
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"R12", 12u},          {"r12", 12u},          {" R12 ", 12u},     {"R012", 12u},      {"\u00a0r07\t", 7u},
      {"R0", 0u},            {"R4294967295", 4294967295u}, {"R4294967296", std::nullopt},
      {"R99999999999999999999", std::nullopt}, {"R", std::nullopt}, {"R-1", std::nullopt},
      {"R+12", std::nullopt}, {"R 12", std::nullopt}, {"RX", std::nullopt}, {"R?", std::nullopt},
      {"R12a", std::nullopt}, {"C", std::nullopt},   {"", std::nullopt}, {"12", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::reserve_reference(c.text), c.number) << '"' << c.text << '"';
}

// All citations collapse to "R", so a later change of number leaves the value as it was. A text
// that is not a citation comes back untouched, even untrimmed: " NA" keeps its space.
TEST(Attested, ValueIsRForACitationAndTheTextOtherwise) {
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {" r07 ", "R"}, {"R3", "R"}, {"R", "R"}, {"R12a", "R12a"}, {"R-1", "R-1"}, {"R4294967296", "R4294967296"},
      {"C", "C"},     {"", ""},    {" NA", " NA"},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::Attested::value(c.text), c.value) << '"' << c.text << '"';
}

TEST(Attested, KeysAreCompactTextsWithCitationsAndLabelNormalised) {
  cv::Record pointing{"R9001", "DUPONT", "2024-03-05", "JDU", "12 V", "u1", "Jean DUPONT", "2024-03-05T10:00:00.000Z"};
  EXPECT_EQ(cv::Attested::record_key(pointing),
            R"({"value":"R","name":"DUPONT","date":"2024-03-05","visa":"JDU","measure":"12 V","signedBy":"u1","signedName":"Jean DUPONT","signedAt":"2024-03-05T10:00:00.000Z"})");
  // The cells come out in id order whatever the order they were given in, and "r4" is written as
  // "R".
  cv::Installation row;
  row.id = "i1";
  row.label = "Poste A";
  row.cells = {{"o2", "r4"}, {"o1", "C"}};
  row.signed_by = "u1";
  row.lifted = {{"o3", 2}};
  EXPECT_EQ(cv::Attested::installation_key(row),
            R"({"id":"i1","label":"","cells":{"o1":"C","o2":"R"},"name":"","date":"","visa":"","signedBy":"u1","lifted":{"o3":2}})");
  EXPECT_EQ(row.label, "Poste A") << "the key works on a copy";
}

TEST(Attested, RecognisesOnlyTheSignedItemUnderItsFicheAndOperation) {
  const cv::Record signed_in_field{"R9001", "DUPONT", "2024-03-05", "JDU", "", "u1", "Jean DUPONT", "t1"};
  cv::Installation row;
  row.id = "i1";
  row.label = "Poste A";
  row.cells = {{"o1", "R9002"}};
  row.signed_by = "u1";

  cv::Attested attested;
  EXPECT_TRUE(attested.empty());
  EXPECT_FALSE(attested.record("f1", "o1", signed_in_field));
  EXPECT_FALSE(attested.installation("f1", row));
  // A pointing is filed under its fiche and operation, a row under its fiche alone, since the row
  // carries its own id.
  attested.add_record("f1", "o1", signed_in_field);
  attested.add_installation("f1", row);
  EXPECT_FALSE(attested.empty());

  // R9001 and R14 both reduce to "R", so the key stays equal; the new signing time or the value
  // "C" below changes it.
  cv::Record renumbered = signed_in_field;
  renumbered.value = "R14";  // the reserve got its notebook number
  EXPECT_TRUE(attested.record("f1", "o1", renumbered));
  EXPECT_FALSE(attested.record("f2", "o1", renumbered));
  EXPECT_FALSE(attested.record("f1", "o2", renumbered));
  cv::Record restamped = renumbered;
  restamped.signed_at = "t2";
  EXPECT_FALSE(attested.record("f1", "o1", restamped));
  cv::Record settled = renumbered;
  settled.value = "C";
  EXPECT_FALSE(attested.record("f1", "o1", settled));

  // The label and the cited number may change, but the set of cells may not: adding o2 gives
  // another key.
  cv::Installation relabelled = row;
  relabelled.label = "Poste B";
  relabelled.cells["o1"] = "R14";
  EXPECT_TRUE(attested.installation("f1", relabelled));
  EXPECT_FALSE(attested.installation("f2", relabelled));
  cv::Installation one_more_cell = relabelled;
  one_more_cell.cells["o2"] = "C";
  EXPECT_FALSE(attested.installation("f1", one_more_cell));
}

}  // namespace cahier_vt_attested_test
