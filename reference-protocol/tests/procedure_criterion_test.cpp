// Measurement criteria: their JSON form, exact decimal reading, the
// coherence and approval rules, and the judgement of measured values.
#include "reference_protocol/procedures/criterion.hpp"

#include "../../sync-protocol/tests/roads.hpp"
#include "procedure_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace procedure_criterion_test {

using namespace reference_protocol::procedures;

// Puts an exact reading or its refusal into one text, so a table column can hold either. The tests
// reach results of 38 digits, which no 64-bit integer holds, so the digits are taken off one at a
// time with the remainder by ten and each is inserted in front of the last.
std::string outcome(const Answer<Decimal>& answer) {
  if (!answer) return std::string(answer.refusal);
  Decimal value = *answer.value;
  // The sign comes off first because the remainder of a negative number is negative or zero in
  // C++: -7 % 10 is -7, which would give a character below '0'.
  const bool negative = value < 0;
  if (negative) value = -value;
  std::string digits;
  // The body runs once before the test, so a value of zero gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return negative ? "-" + digits : digits;
}

// Keeps three results apart: within the bounds, outside them, or no judgement at all. A refusal
// carries its own message and must not be read as "non conforme".
std::string outcome(const Answer<bool>& answer) {
  if (!answer) return std::string(answer.refusal);
  return *answer.value ? "conforme" : "non conforme";
}

// The object form may leave out the two bounds, yet both are written back, as null when absent.
// The third text of a case is given where a parsed value reads differently from the raw text, as
// with a repeated key.
TEST(ProcedureCriterion, ReadsOneFormAndWritesBothBounds) {
  constexpr std::string_view written =
      R"({"unit":"V","precision":1,"lower":null,"upper":null,"lowerInclusive":true,"upperInclusive":false,)"
      R"("approved":false,"provenance":"","ruleVersion":""})";
  // Array elements are read in the order in which the keys are written. The array of seven
  // therefore fails on its third element, where `true` stands in the place of `lower`, before its
  // length can matter. The array of eight has sound elements and fails for want of `ruleVersion`.
  const roads::Case cases[] = {
      {R"({"ruleVersion":"","provenance":"","approved":false,"upperInclusive":false,"lowerInclusive":true,
           "precision":1,"unit":"V"})", written},
      {R"(["V",1,null,null,true,false,false,"",""])", written},
      {R"(["V",1,"2,5","10",true,false,false,"p","r"])",
       R"({"unit":"V","precision":1,"lower":"2,5","upper":"10","lowerInclusive":true,"upperInclusive":false,)"
       R"("approved":false,"provenance":"p","ruleVersion":"r"})"},
      {R"(["V",1,null,null,true,false,false,""])", "error: invalid length 8, expected struct Criterion with 9 elements"},
      {R"(["V",1,true,false,false,"",""])", "error: invalid type: boolean `true`, expected a string"},
      {R"({"unit":"V","precision":-1})", "error: invalid value: integer `-1`, expected u32"},
      {R"({"unit":"V","precision":0.5})", "error: invalid type: floating point `0.5`, expected u32"},
      {R"({"unit":"V","precision":1,"lowerInclusive":true})", "error: missing field `upperInclusive`"},
      {R"({"unit":"V","Unit":"V"})",
       "error: unknown field `Unit`, expected one of `unit`, `precision`, `lower`, `upper`, `lowerInclusive`, "
       "`upperInclusive`, `approved`, `provenance`, `ruleVersion`"},
      {R"({"unit":"V","unit":"V","precision":1,"lowerInclusive":true,"upperInclusive":false,"approved":false,
           "provenance":"","ruleVersion":""})", "error: duplicate field `unit`", written},
      {"12", "error: invalid type: integer `12`, expected struct Criterion"},
  };
  EXPECT_ROADS(Criterion, cases);
  procedure_test::expect_too_long<Criterion>(R"(["V",1,null,null,true,false,false,"","",1])", 10, 9);
}

// A reading is the number times ten to the power of the precision: "12,5" at precision 2 gives
// 1250. Comma and point both separate decimals, but only one may appear. Surplus decimals are
// refused even when they are zeros, so "3.0" fails at precision 0.
TEST(ProcedureDecimal, ReadsExactlyOrRefuses) {
  // Thirty nines fill the size limit exactly. At precision 8 they give a result of 38 digits,
  // which is accepted; at precision 9 the result would need 39 digits and is refused as too large,
  // although the text itself is short enough.
  const std::string thirty_nines(30, '9');
  const struct {
    std::string text;
    std::uint32_t precision;
    std::string expected;
  } cases[] = {
      {"12,5", 2, "1250"},
      {"-0.07", 2, "-7"},
      {" 3 ", 2, "300"},
      {"\u00a03\u3000", 2, "300"},  // Unicode white space
      {"007", 2, "700"},
      {"-0", 2, "0"},
      {"3", 0, "3"},
      {"1,5", 9, "1500000000"},
      {"2.50", 1, "Précision excessive : aucun arrondi automatique"},
      {"3.0", 0, "Précision excessive : aucun arrondi automatique"},
      {"1.2.3", 2, "Nombre décimal invalide"},
      {"1,2.3", 2, "Nombre décimal invalide"},
      {".5", 2, "Nombre décimal invalide"},
      {"5.", 2, "Nombre décimal invalide"},
      {"+5", 2, "Nombre décimal invalide"},
      {"1e3", 2, "Nombre décimal invalide"},
      {"", 2, "Nombre décimal invalide"},
      {"-", 2, "Nombre décimal invalide"},
      {"--5", 2, "Nombre décimal invalide"},
      {"1 000", 2, "Nombre décimal invalide"},
      {"٣", 2, "Nombre décimal invalide"},  // digits are ASCII only
      {"1.x5", 1, "Nombre décimal invalide"},  // the fraction's form before its length
      {"5", 10, "Précision ou taille excessive"},
      {"5", 4294967295, "Précision ou taille excessive"},
      // 30 bytes at most, counted before trimming.
      {std::string(29, ' ') + "5", 2, "500"},
      {std::string(30, ' ') + "5", 2, "Précision ou taille excessive"},
      {thirty_nines, 8, thirty_nines + "00000000"},
      {"-" + std::string(29, '9'), 9, "-" + std::string(29, '9') + "000000000"},
      {thirty_nines, 9, "Nombre trop grand"},
      {std::string(20, '9') + ".999999999", 9, "99999999999999999999999999999"},
  };
  // The precision is printed beside the text because the same text, such as "5", occurs with
  // several precisions.
  for (const auto& c : cases) EXPECT_EQ(outcome(decimal(c.text, c.precision)), c.expected) << c.text << " @" << c.precision;
}

// Builds a criterion that meets the publication rules as long as at least one bound is given and
// the bounds agree. The values follow the field order of the aggregate, so the two adjacent
// inclusive flags could be swapped without any compile error. Precision defaults to 0, which is
// why a bound of "5.0" is refused below.
Criterion approved(std::optional<std::string> lower, std::optional<std::string> upper, bool lower_inclusive = true,
                   bool upper_inclusive = true, std::uint32_t precision = 0) {
  return {"V", precision, std::move(lower), std::move(upper), lower_inclusive, upper_inclusive, true, "IN 1234 §3", "v1"};
}

// Each criterion is checked twice, as a draft and for publication. Equal bounds hold a value only
// if both are inclusive: 10 to 10 with one side open is contradictory. A criterion with no bound
// is coherent as a draft but cannot be published.
TEST(ProcedureCriterion, ChecksCoherenceThenApproval) {
  // Starts from a criterion that passes and applies a change to a fresh copy, so a refusal comes
  // from that change alone and no case affects the next.
  const auto with = [](auto change) {
    Criterion criterion = approved("1", "2");
    change(criterion);
    return criterion;
  };
  const struct {
    Criterion criterion;
    std::string without_publication;
    std::string with_publication;
  } cases[] = {
      {approved("1", "2"), "", ""},
      {approved("10", "10"), "", ""},
      {approved("10", "10", true, false), "Bornes contradictoires", "Bornes contradictoires"},
      {approved("10", "10", false, true), "Bornes contradictoires", "Bornes contradictoires"},
      {approved("3", "2"), "Bornes contradictoires", "Bornes contradictoires"},
      {approved("-1", "-2"), "Bornes contradictoires", "Bornes contradictoires"},
      {approved("5.0", std::nullopt), "Précision excessive : aucun arrondi automatique",
       "Précision excessive : aucun arrondi automatique"},
      {approved("1", "x"), "Nombre décimal invalide", "Nombre décimal invalide"},
      {approved(std::nullopt, std::nullopt), "", "Critère technique non approuvé"},
      {approved(std::nullopt, "2"), "", ""},
      {with([](Criterion& c) { c.unit = " \t"; }), "Unité ou précision invalide", "Unité ou précision invalide"},
      {with([](Criterion& c) { c.precision = 10; }), "Unité ou précision invalide", "Unité ou précision invalide"},
      {with([](Criterion& c) { c.approved = false; }), "", "Critère technique non approuvé"},
      {with([](Criterion& c) { c.provenance = "\u00a0"; }), "", "Critère technique non approuvé"},
      {with([](Criterion& c) { c.rule_version = ""; }), "", "Critère technique non approuvé"},
      // Coherence before approval.
      {with([](Criterion& c) { c.approved = false, c.upper = "0"; }), "Bornes contradictoires", "Bornes contradictoires"},
  };
  // No refusal comes back as an empty optional, which is turned into "" to match the table.
  for (const auto& c : cases) {
    EXPECT_EQ(validate_criterion(c.criterion, false).value_or(""), c.without_publication) << common::to_text(c.criterion);
    EXPECT_EQ(validate_criterion(c.criterion, true).value_or(""), c.with_publication) << common::to_text(c.criterion);
  }
}

TEST(ProcedureCriterion, EvaluatesMeasuredValuesExactly) {
  // The lower bound is open and the upper one closed. At precision 1 they become 100 and 200, so
  // 10.1 (101) passes while 10 (100) and 20.1 (201) do not. 20.05 would need a second decimal and
  // gets a refusal, not a rounded verdict.
  const Criterion ten_to_twenty = approved("10", "20", false, true, 1);
  const Criterion only_ten = approved("10", "10");
  // The bound is written with a comma and the measured values with a point. At precision 2 the
  // bound is -50, so -0.51 (-51) falls below it.
  const Criterion at_least = approved("-0,5", std::nullopt, true, false, 2);
  const Criterion below_2_53_plus_1 = approved(std::nullopt, "9007199254740993", true, false);
  // The two values tried against this bound differ by 1e-9, less than the step between
  // neighbouring doubles at this size, about 1.9e-9. Only exact arithmetic tells them apart
  // reliably.
  const Criterion fine = approved("12345678.123456789", std::nullopt, true, true, 9);
  const struct {
    // A reference avoids copying the named criteria. The temporaries built in the last rows live
    // as long as the array, because brace initialisation of an aggregate extends the life of what
    // its reference members bind to.
    const Criterion& criterion;
    std::string value;
    std::string unit;
    std::string expected;
  } cases[] = {
      {ten_to_twenty, "10", "V", "non conforme"},
      {ten_to_twenty, "10.0", "V", "non conforme"},
      {ten_to_twenty, "10.1", "V", "conforme"},
      {ten_to_twenty, "20", "V", "conforme"},
      {ten_to_twenty, "20,0", "V", "conforme"},
      {ten_to_twenty, "20.1", "V", "non conforme"},
      {ten_to_twenty, "20.05", "V", "Précision excessive : aucun arrondi automatique"},
      {ten_to_twenty, "-15", "V", "non conforme"},
      {ten_to_twenty, "quinze", "V", "Nombre décimal invalide"},
      {ten_to_twenty, "15", "mV", "Unité incompatible"},
      {ten_to_twenty, "15", "V ", "Unité incompatible"},
      {ten_to_twenty, "15", "v", "Unité incompatible"},
      {only_ten, "10", "V", "conforme"},
      {only_ten, "9", "V", "non conforme"},
      {only_ten, "11", "V", "non conforme"},
      {at_least, "-0.5", "V", "conforme"},
      {at_least, "-0.51", "V", "non conforme"},
      {at_least, "99999999999999999999999999", "V", "conforme"},
      // Values a binary float would take as equal to the bound.
      {below_2_53_plus_1, "9007199254740992", "V", "conforme"},
      {below_2_53_plus_1, "9007199254740993", "V", "non conforme"},
      {fine, "12345678.123456788", "V", "non conforme"},
      {fine, "12345678.123456789", "V", "conforme"},
      {approved(std::nullopt, std::nullopt), "1", "V", "Critère technique non approuvé"},
      {approved("10", "10", true, false), "10", "V", "Bornes contradictoires"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(evaluate(c.criterion, c.value, c.unit)), c.expected) << c.value << " " << common::to_text(c.criterion);
}

}  // namespace procedure_criterion_test
