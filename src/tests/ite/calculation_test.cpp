// ite::calculate on the embedded rule set: the reference zone in full, each
// step's issues and their order, the table choice, the lengths and bands
// this edition carries and the ones it refuses, the grading of measurements
// and the statuses; rule sets with defects; the JSON form both ways.
#include "common/json.hpp"
#include "common/record.hpp"
#include "domain/app_error.hpp"
#include "ite/calculation.hpp"
#include "ite/rule_set.hpp"
#include "tests/domain/app_error_print.hpp"
#include "tests/ite/reference_zone.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace calculation_test {

using ite::Calculation;
using ite::Inputs;
using nlohmann::json;

// The expected citation for a zone on the table "Birail RE=10". The first clause carries the annex
// and page of that table and the last one its name, so both change with the table chosen; the
// combination and annex tests check those two parts for other zones.
const std::string reference_source =
    "IN03630 · version 02 du 07/08/2009 · annexe 19 · page 54 ; stabilisation : annexe 17 §1 ; CIT : annexe 17 §2–3 ; "
    "fréquences : §6.3 et §10.1 ; classeur : Birail RE=10";

// Returned by value, so a test can alter its copy without touching what the next test starts from.
Inputs reference() { return ite_testing::reference_zone(); }

// A 1.5 kV monorail zone, which every band of its table computes.
Inputs monorail(std::string length) {
  // The length stays text because inputs arrive as typed: a caller can pass "50,001" with a comma.
  // No kilometre points are given, so the length comes from this entry alone, and both resistances
  // lie inside their permitted ranges. Without them each band would report issues of its own.
  return {{"line", "L"},           {"post", "P"},          {"zone", "Z"},
          {"electrification", "1,5KV"}, {"mounting", "Poste"}, {"technology", "Monorail"},
          {"termination", "TV-TH1"}, {"monoEmitter", "Individuel"}, {"betType", "N.S1-BET-24-CC-4F"},
          {"frequency", "F4"},     {"length", std::move(length)}, {"resistanceEmission", "3"},
          {"resistanceReception", "0"}, {"shunt", "oui"}};
}

// Takes the map by value and returns the changed copy, so calls can be nested around a shared
// zone. A key already present is overwritten and a new one is added; if a key is repeated in the
// changes, the last text wins.
Inputs with(Inputs inputs, const std::vector<std::pair<std::string, std::string>>& changes) {
  // operator[] is needed rather than insert, which would leave the text of an existing key as it
  // was.
  for (const auto& [key, text] : changes) inputs[key] = text;
  return inputs;
}

// Removes the entry itself, which tests an absent field; a field that is present but blank is
// tested by setting it to spaces. Erasing a key the map does not hold does nothing.
Inputs without(Inputs inputs, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) inputs.erase(key);
  return inputs;
}

// Reduces the issues to plain pairs that GoogleTest can compare and print. Comparing whole vectors
// checks the number of issues and their order as well as their text, so one extra issue fails a
// test.
std::vector<std::pair<std::string, std::string>> issues_of(const Calculation& result) {
  std::vector<std::pair<std::string, std::string>> issues;
  for (const ite::Issue& issue : result.issues) issues.emplace_back(issue.field, issue.message);
  return issues;
}

// Turns the map into one JSON object so that a test can compare all values at once. nlohmann
// compares numbers by value across types: a computed 800.0 equals the literal 800, so a test that
// cares about the type must ask for it separately.
json values_of(const Calculation& result) { return json(result.values); }

// The embedded document changed by `edit`, written back as text.
std::string edited(const std::function<void(json&)>& edit) {
  // The embedded text is parsed again on each call, so an edit made for one case cannot leak into
  // another.
  json rules = common::parse_json(ite::rule_set_document());
  edit(rules);
  // Written back as text because calculate takes the rule set as a document, so an edited set goes
  // through the same reading as the embedded one.
  return common::write_json(rules);
}

// Gives the application error, or nullopt when the calculation returns, whatever issues its result
// lists: bad input reported as an issue is not an error in this sense. Another type of exception
// is not caught and fails the calling test.
std::optional<domain::AppError> error_of(const Inputs& inputs, std::string_view document) {
  try {
    ite::calculate(inputs, document);
  } catch (const domain::AppError& error) {
    return error;
  }
  return std::nullopt;
}

// Used for lengths, resistances and measurements alike; the field beside it in the issue tells
// them apart.
const std::string number_invalid = "Nombre invalide : utilisez une virgule ou un point, sans unité.";
// Reported both for an absent field and for one holding only white space.
const std::string missing = "Champ nécessaire au calcul.";
// Kilometre points have their own syntax and message. "1e3" is a valid number, for example, but
// not a valid kilometre point.
const std::string kilometre_point_invalid = "Point kilométrique invalide : écrivez-le 192+350 ou 192,350.";

TEST(IteCalculation, TheReferenceZoneInFull) {
  const Calculation result = ite::calculate(reference());
  // nlohmann reads a braced list as an object when each element is itself a pair starting with a
  // string, as in the outer list and in "measurements"; the lists of three or four plain strings
  // become arrays. The expected cadence bounds lie one either side of 189, and the measured 70
  // falls within 65 to 108.
  const json expected_values = {
      {"calculatedLength", 800},
      {"retainedLength", 800},
      {"maxLength", 2000},
      {"tableLength", 800},
      {"interval", "750 < L ≤ 800"},
      {"emissionTurns", 32},
      {"receptionTurns", 40},
      {"receiverBridge", 3},
      {"uvePlusMin", 65},
      {"uvePlusMax", 108},
      {"uveMinusMin", 13},
      {"uveMinusMax", 24},
      {"uvrPlusMin", 20},
      {"uvrPlusMax", 46},
      {"uvrMinusMin", 5},
      {"uvrMinusMax", 12},
      {"u1Min", 8},
      {"u1Max", 18},
      {"u2Min", 19},
      {"u2Max", 41},
      {"stabilisationOhm", 10},
      {"stabilisationBridges", {"C+ à 5", "2 à 6", "3 à 5", "/"}},
      {"emissionConnections", {"I", "K", "Néant"}},
      {"receptionConnections", {"L", "M", "Néant"}},
      {"rutaFrequencyBridge", "F à F2"},
      {"betFrequencyBridge", "X à P1"},
      {"cadence", 189},
      {"cadenceMin", 188},
      {"cadenceMax", 190},
      {"measurements", {{"uvePlus", {{"max", 108}, {"min", 65}, {"status", "CONFORME"}, {"value", 70}}}}},
  };
  // The version and the hash identify the rule set used, so a change of embedded rule set must be
  // carried over to these two expectations.
  EXPECT_EQ(result.rule_version, "ite-excel-2026.1");
  EXPECT_EQ(result.workbook_hash, "ccce5100be3a7cc1e061cedf40f0d70e222e6296cd33b9d6a68658de455eb411");
  // Only one of the seven measurements is present, and it conforms. That is enough to avoid a
  // failing status but not to reach "VÉRIFIÉ".
  EXPECT_EQ(result.status, "À VÉRIFIER");
  EXPECT_TRUE(result.issues.empty());
  EXPECT_EQ(result.table, "Birail RE=10");
  EXPECT_EQ(result.source, reference_source);
  // Compares the complete object, so a value that is added, dropped or renamed fails as surely as
  // a wrong number.
  EXPECT_EQ(values_of(result), expected_values);
  // Cells are copied as the rule set writes them: integers stay integers.
  EXPECT_TRUE(result.values.at("receptionTurns").is_number_integer());
  // Lengths are computed in floating point, unlike cells. The object comparison above cannot see
  // this difference, since it takes 800 and 800.0 as equal.
  EXPECT_TRUE(result.values.at("calculatedLength").is_number_float());

  // The order of keys can only be checked on the text, because a parsed object would no longer
  // show how it was written.
  const std::string text = common::to_text(result);
  const std::vector<std::string> keys{"\"ruleVersion\"", "\"workbookHash\"", "\"status\"", "\"issues\"",
                                      "\"table\"",       "\"source\"",       "\"values\""};
  // Each search starts where the last key was found, so a key written too early is not found.
  // "status" also occurs inside the measurements, but the search meets the top-level one first
  // because the values are written last.
  std::size_t at = 0;
  for (const std::string& key : keys) {
    const std::size_t found = text.find(key, at);
    // Must stop the test on failure: going on with npos as the starting position would make the
    // remaining searches fail for no reason of their own.
    ASSERT_NE(found, std::string::npos) << key << " in order in " << text;
    at = found;
  }
}

// "termination" appears twice in the list: first as a missing field, then as the field that
// carries the refusal of the combination. Nothing follows about resistances or the frequency row,
// since no table was found to continue with.
TEST(IteCalculation, AnEmptyMapListsEveryMissingFieldThenTheLengthAndTheCombination) {
  // No second argument is given, so the calculation uses the embedded rule set.
  const Calculation result = ite::calculate({});
  EXPECT_EQ(result.status, "INCOMPLET");
  EXPECT_EQ(issues_of(result), (std::vector<std::pair<std::string, std::string>>{
                                   {"line", missing},
                                   {"post", missing},
                                   {"zone", missing},
                                   {"electrification", missing},
                                   {"mounting", missing},
                                   {"technology", missing},
                                   {"frequency", missing},
                                   {"termination", missing},
                                   {"betType", missing},
                                   {"length", "Renseignez la longueur CDV ou les deux points kilométriques."},
                                   {"termination", "Combinaison de montage, électrification et matériel non couverte."},
                               }));
  // Without a table there is nothing to cite, so the source is absent too and no value is filled
  // in.
  EXPECT_EQ(result.table, std::nullopt);
  EXPECT_EQ(result.source, std::nullopt);
  EXPECT_TRUE(result.values.empty());
  // Absent table and source are written as null rather than left out, so a reader of the JSON
  // finds the same keys for each result.
  EXPECT_NE(common::to_text(result).find(R"("table":null,"source":null,"values":{}})"), std::string::npos);
}

TEST(IteCalculation, TheInputGuardCountsEveryEntryAndBytesBeforeTrimming) {
  // Builds a map of exactly the requested number of entries: one whose key and value have the
  // requested sizes, then short notes. The large value is made of spaces, which trimming would
  // reduce to nothing, so its refusal shows that the size is taken first. The keys are no known
  // fields, yet they count.
  const auto filled = [](std::size_t entries, std::size_t key_bytes, std::size_t value_bytes) {
    Inputs inputs;
    inputs[std::string(key_bytes, 'k')] = std::string(value_bytes, ' ');
    // Starts at 1 because the sized entry is already in the map: for 91 entries the loop adds
    // note1 to note90.
    for (std::size_t i = 1; i < entries; ++i) inputs["note" + std::to_string(i)] = "x";
    return inputs;
  };
  // One message covers the three limits, so it does not tell the user whether the count, a key or
  // a value was too large.
  const domain::AppError too_large = domain::AppError::validation("Fiche trop volumineuse.");
  // The next three checks each pass one limit by one: 91 entries against 90, a key of 65 bytes
  // against 64, a value of 4001 bytes against 4000.
  EXPECT_EQ(error_of(filled(91, 10, 1), ite::rule_set_document()), too_large);
  EXPECT_EQ(error_of(filled(1, 65, 1), ite::rule_set_document()), too_large);
  EXPECT_EQ(error_of(filled(1, 10, 4001), ite::rule_set_document()), too_large);
  // The guard comes before the rule set is even read.
  EXPECT_EQ(error_of(filled(91, 10, 1), "not json"), too_large);
  // All three limits are reached at once and accepted, so they are inclusive. The result still has
  // issues, since the real fields are missing, but that raises no error.
  EXPECT_EQ(error_of(filled(90, 64, 4000), ite::rule_set_document()), std::nullopt);

  Inputs padded = reference();
  // The no-break space takes two bytes in UTF-8, so each value becomes 2 + size + (4000 - size -
  // 2) = 4000 bytes, the largest size allowed. Leaving out the 2 would go over the limit and raise
  // the error instead. The subtraction is unsigned and needs texts of at most 3998 bytes.
  for (auto& [key, text] : padded) text = "\u00a0" + text + std::string(4000 - text.size() - 2, ' ');
  EXPECT_EQ(values_of(ite::calculate(padded)), values_of(ite::calculate(reference())))
      << "values are trimmed of Unicode white space";
}

TEST(IteCalculation, NumbersTakeACommaOrAPointAndRefuseUnitsAndHugeValues) {
  // An absent value in the second column means the text is refused. A magnitude of 1e9 is still
  // accepted and 2e9 is not. A number too small for a double, 1e-400, reads as 0, while the
  // overflowing 1e400 is refused. Blanks are accepted around a number but not inside it, and only
  // one separator may appear, so thousands cannot be grouped. Hexadecimal and digits outside ASCII
  // are refused.
  const struct {
    const char* text;
    std::optional<double> read;
  } cases[] = {
      {"12,5", 12.5},       {"12.5", 12.5},        {" -3,25 ", -3.25},     {"+7", 7},
      {"1e3", 1000},        {"1E-2", 0.01},        {".5", 0.5},            {"5.", 5},
      {"1000000000", 1e9},  {"-1000000000", -1e9}, {"1e-400", 0},          {"12 m", std::nullopt},
      {"2000000000", std::nullopt}, {"1e400", std::nullopt}, {"inf", std::nullopt}, {"-infinity", std::nullopt},
      {"NaN", std::nullopt}, {"1 000", std::nullopt}, {"1,000,5", std::nullopt}, {"0x10", std::nullopt},
      {"+-1", std::nullopt}, {"--1", std::nullopt},  {"+", std::nullopt},    {"1e", std::nullopt},
      {"١٢", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new result for each text, because number adds its issue to the result it is given and
    // issues would otherwise pile up from case to case.
    Calculation result;
    // Exact comparison of doubles works because the text and the literal both denote the same
    // decimal number, for example "1E-2" and 0.01.
    EXPECT_EQ(ite::number({{"length", c.text}}, "length", result), c.read);
    if (c.read)
      EXPECT_TRUE(result.issues.empty());
    else
      EXPECT_EQ(issues_of(result), (std::vector<std::pair<std::string, std::string>>{{"length", number_invalid}}));
  }
  // One result serves both calls below, so the final check covers them together.
  Calculation result;
  // A tab counts as white space, so the text is blank once trimmed. The caller gets nullopt
  // without an issue and must decide itself whether the field was required.
  EXPECT_EQ(ite::number({{"length", " \t "}}, "length", result), std::nullopt);
  EXPECT_EQ(ite::number({}, "length", result), std::nullopt);
  EXPECT_TRUE(result.issues.empty()) << "blank and absent are not invalid";
}

TEST(IteCalculation, LengthsFromKilometrePointsLengthAndAntennas) {
  // The points are removed so that each case states its whole source of length; left in, they
  // would still produce a calculated length of 800.
  const Inputs zone = without(reference(), {"kmStart", "kmEnd"});
  const std::string out_of_table = "Longueur retenue hors table : 23 m exclus à 2000 m inclus.";
  // Points give a distance in metres: 193+126 less 192+350 is 776. An entered length replaces it
  // in the retained length only, then the antennas are added: 750 + 30.5 = 780.5 while 1000 stays
  // as calculated. A negative antenna length is reported but still applied, 800 - 10 = 790. The
  // lengths meant to pass all lie between 750 and 800, a band the rule set carries, so no issue
  // about tables mixes in.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> inputs;
    std::optional<double> calculated;
    std::optional<double> retained;
    std::vector<std::pair<std::string, std::string>> issues;
  } cases[] = {
      {"short kilometre point", {{"kmStart", "12,000"}, {"kmEnd", "12,8"}}, 800, 800, {}},
      {"reversed points", {{"kmStart", "12.8"}, {"kmEnd", "12.0"}}, 800, 800, {}},
      {"points as the sheet prints them", {{"kmStart", "192+350"}, {"kmEnd", "193+126"}}, 776, 776, {}},
      {"PK and km around the points", {{"kmStart", "PK 192+350"}, {"kmEnd", "193,15 km"}}, 800, 800, {}},
      {"metres after a plus, a kilometre's fraction after a comma",
       {{"kmStart", "192+030"}, {"kmEnd", "192,8"}},
       770,
       770,
       {}},
      {"the entered length wins",
       {{"kmStart", "12"}, {"kmEnd", "13"}, {"length", "750"}, {"antennas", "30,5"}},
       1000,
       780.5,
       {}},
      {"one point is not enough", {{"kmStart", "12"}, {"length", "790"}}, std::nullopt, 790, {}},
      {"equal points", {{"kmStart", "12"}, {"kmEnd", "12"}}, 0, 0, {{"length", out_of_table}}},
      {"zero length",
       {{"length", "0"}},
       std::nullopt,
       0,
       {{"length", "La longueur CDV doit être strictement positive."}, {"length", out_of_table}}},
      {"negative antennas",
       {{"length", "800"}, {"antennas", "-10"}},
       std::nullopt,
       790,
       {{"antennas", "La longueur des antennes doit être positive ou nulle."}}},
      {"a point beyond the metre",
       {{"kmStart", "12,1234567"}, {"kmEnd", "12,9"}},
       std::nullopt,
       std::nullopt,
       {{"kmStart", kilometre_point_invalid}, {"length", "Renseignez la longueur CDV ou les deux points kilométriques."}}},
      {"blanks around the plus, a sign, an exponent",
       {{"kmStart", "192 + 350"}, {"kmEnd", "-1"}, {"length", "790"}},
       std::nullopt,
       790,
       {{"kmStart", kilometre_point_invalid}, {"kmEnd", kilometre_point_invalid}}},
      {"more than six digits of kilometres", {{"kmStart", "1000000+000"}, {"kmEnd", "1e3"}, {"length", "790"}},
       std::nullopt,
       790,
       {{"kmStart", kilometre_point_invalid}, {"kmEnd", kilometre_point_invalid}}},
      {"unreadable length",
       {{"length", "12 m"}},
       std::nullopt,
       std::nullopt,
       {{"length", number_invalid},
        {"length", "Renseignez la longueur CDV ou les deux points kilométriques."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Calculation result = ite::calculate(with(zone, c.inputs));
    // Keeps an absent value apart from zero, which matters here: equal points must yield a
    // calculated 0, a single point no calculated length at all.
    const auto number_at = [&](const char* key) -> std::optional<double> {
      const auto found = result.values.find(key);
      if (found == result.values.end()) return std::nullopt;
      // Reads integers and floating-point numbers alike, so the check does not depend on how the
      // value is stored.
      return found->second.get<double>();
    };
    EXPECT_EQ(number_at("calculatedLength"), c.calculated);
    EXPECT_EQ(number_at("retainedLength"), c.retained);
    // The strictly positive rule is reported for an entered length of 0 but not for equal points,
    // which only fall outside the table. An unreadable length is reported twice, as invalid and
    // then as not given.
    EXPECT_EQ(issues_of(result), c.issues);
  }
}

TEST(IteCalculation, TheCombinationChoosesTheTableOrSaysWhyNone) {
  // The last column holds a table name or the expected refusal. The more telling refusals name the
  // choice to change; a combination that fits none of them gets the general sentence. Folding
  // covers case and blanks only: "1,5 kV" is recognised, whereas "1.5 kV" with a point is not and
  // ends in the general sentence.
  const struct {
    const char* electrification;
    const char* technology;
    const char* mounting;
    const char* termination;
    const char* emitter;
    const char* table;  // or the message
  } cases[] = {
      {"1,5KV", "Monorail", "Poste", "TV-TH1", "Individuel", "1k5 Monorail"},
      {"1,5KV", "Birail", "Ligne", "CIT 1400CT1", "", "Birail RE=10"},
      {"1,5KV", "Birail", "Ligne", "CIT 1000CT3", "Commun", "1k5 CIT1000 ligne"},
      {"1,5KV", "Birail", "Poste", "CIT 1400CT1", "", "Birail RE 20"},
      {"1,5KV", "Birail", "Poste", "CIT 1000CT3", "", "1k5 CIT1000 poste"},
      {"25KV", "Birail", "Ligne", "CIT 180AT", "", "25kV Birail ligne"},
      {"25KV", "Birail", "Ligne", " CIT 430AT ", "", "25kV Birail ligne"},
      {"25KV", "Birail", "Poste", "CIT 180AT", "", "25kV Birail poste"},
      {"25KV", "Birail", "Poste", "CIT 430AT", "", "25kV Birail poste"},
      {"25KV", "Monorail", "Poste", "TV-THD2", "Commun", "Mono poste commun"},
      {"25KV", "Monorail", "Poste", "TV-TH1", "Individuel", "Mono poste ind"},
      {"25KV", "Birail", "Ligne", "CIT 1400CT1", "",
       "Le CIT 1400CT1 ne s’utilise qu’en 1,5 kV : en 25 kV birail, choisissez un CIT 180AT ou un CIT 430AT (IN 3630 "
       "§ 7.6)."},
      {"1,5KV", "Birail", "Poste", " CIT 430AT", "",
       "Le CIT 430AT ne s’utilise qu’en 25 kV : en 1,5 kV birail, choisissez un CIT 1000CT3 ou un CIT 1400CT1 (IN 3630 "
       "§ 7.6)."},
      {"Sans", "Birail", "Ligne", "TV-TH1", "", "En birail, la terminaison est un CIT (TV-TH1 et TV-THD2 : monorail)."},
      {"1,5KV", "Monorail", "Poste", "CIT 1400CT1", "Individuel",
       "En monorail, la terminaison est un transformateur TV-TH1 (ou TV-THD2 en 25 kV à émetteur commun)."},
      {"25KV", "Monorail", "Ligne", "TV-TH1", "Individuel",
       "Le CdV monorail se monte seulement en « type poste » (IN 3630 § 7.6)."},
      {"1,5KV", "Monorail", "Poste", "TV-TH1", "Commun",
       "En 1,5 kV, le CdV monorail utilise un TV-TH1 à émetteur individuel."},
      {"25KV", "Monorail", "Poste", "TV-THD2", "Individuel", "Le TV-THD2 s’utilise avec un émetteur commun."},
      {"25KV", "Monorail", "Poste", "TV-TH1", "Commun", "Le TV-TH1 s’utilise avec un émetteur individuel."},
      {"Sans", "Birail", "Ligne", "CIT 1400CT1", "", "Combinaison de montage, électrification et matériel non couverte."},
      // Case and blanks are folded into the table's own spelling.
      {"1,5 kV", "birail", "ligne", "CIT 1400 CT1", "", "Birail RE=10"},
      {"25KV", "Birail", "Ligne", "cit 180at", "", "25kV Birail ligne"},
      {" 25 kv ", "MONORAIL", "poste", "tv-thd2", "commun", "Mono poste commun"},
      {"25\u00a0kV", "Birail", "Ligne", "CIT\u202f1400CT1", "",
       "Le CIT 1400CT1 ne s’utilise qu’en 1,5 kV : en 25 kV birail, choisissez un CIT 180AT ou un CIT 430AT (IN 3630 "
       "§ 7.6)."},
      {"1,5kv", "Monorail", "Poste", "tv-th1", "commun", "En 1,5 kV, le CdV monorail utilise un TV-TH1 à émetteur individuel."},
      {"1.5 kV", "Birail", "Ligne", "CIT 1400CT1", "", "Combinaison de montage, électrification et matériel non couverte."},
      {"25KV", "Birail", "Ligne", "cit 999", "", "Combinaison de montage, électrification et matériel non couverte."},
      {"25KV", "Birail", "Ligne", "TV TH1", "", "En birail, la terminaison est un CIT (TV-TH1 et TV-THD2 : monorail)."},
      {"25KV", "Monorail", "", "TV-TH1", "Individuel",
       "Combinaison de montage, électrification et matériel non couverte."},
      {"1,5KV", "Trirail", "Ligne", "CIT 1400CT1", "", "Combinaison de montage, électrification et matériel non couverte."},
  };
  for (const auto& c : cases) {
    // The trace leaves out the emitter, so two cases that differ only by it print the same four
    // words.
    SCOPED_TRACE(std::string(c.electrification) + " " + c.technology + " " + c.mounting + " " + c.termination);
    // The other fields stay those of the reference, including its 800 m. That is too long for the
    // monorail table ending at 400 m, but the table is still named, because it is chosen before
    // the length is looked up. For this reason the cases with a table do not check the issues.
    const Calculation result = ite::calculate(with(reference(), {{"electrification", c.electrification},
                                                                 {"technology", c.technology},
                                                                 {"mounting", c.mounting},
                                                                 {"termination", c.termination},
                                                                 {"monoEmitter", c.emitter}}));
    const std::string wanted = c.table;
    // The full stop is what separates the two kinds of expectation, so a new message without one
    // would be compared as a table name.
    if (!wanted.ends_with(".")) {  // a table name; the messages are sentences
      EXPECT_EQ(result.table, wanted);
      // Stops the test before the source is dereferenced.
      ASSERT_TRUE(result.source.has_value());
      EXPECT_TRUE(result.source->ends_with("classeur : " + wanted)) << *result.source;
    } else {
      EXPECT_EQ(result.table, std::nullopt);
      EXPECT_EQ(result.source, std::nullopt);
      // back() on an empty vector is undefined, so this must end the test first.
      ASSERT_FALSE(result.issues.empty());
      // Only the last issue is compared. An empty mounting, for example, is also a missing field,
      // and that is reported before the combination.
      EXPECT_EQ(issues_of(result).back(), std::make_pair(std::string("termination"), wanted));
      // Without a table the sheet cannot be calculated, so even the conforming measurement of the
      // reference does not lift the status.
      EXPECT_EQ(result.status, "INCOMPLET");
    }
  }
}

// The kilometre points are also rewritten, as 12+000 and PK 12+800, and must give the same 800 m.
TEST(IteCalculation, AZoneTypedWithOtherCaseAndBlanksComputesAsTheReference) {
  // The mounting decides the emission limit and the stabilisation table, the
  // electrification the CIT table: both read the folded spelling too.
  const Calculation typed = ite::calculate(with(reference(), {{"electrification", "1,5 kV"},
                                                              {"technology", "birail"},
                                                              {"mounting", " LIGNE "},
                                                              {"termination", "CIT 1400 CT1"},
                                                              {"kmStart", "12+000"},
                                                              {"kmEnd", "PK 12+800"}}));
  // Compares whole results, so table, source, values and issues must all match, not just the
  // status.
  EXPECT_EQ(typed, ite::calculate(reference()));
  // 15 Ω tells the two mountings apart: the limit is 10.5 Ω on the line and 21 Ω in a post. Were
  // the lower-case "ligne" not recognised as the line, the value could pass.
  EXPECT_EQ(issues_of(ite::calculate(with(reference(), {{"mounting", "ligne"}, {"resistanceEmission", "15"}}))),
            (std::vector<std::pair<std::string, std::string>>{
                {"resistanceEmission", "Résistance requise : 0 Ω exclus à 10,5 Ω inclus."}}));
  // Called directly to show the text handed on: the spelling of the tables, not the one typed.
  EXPECT_EQ(ite::choice({{"termination", " cit 430at "}}, "termination"), "CIT 430AT");
  // A termination that matches no known one is returned as typed, so it can still be refused later
  // as not covered.
  EXPECT_EQ(ite::choice({{"termination", "CIT 999"}}, "termination"), "CIT 999");
  // A field without a list of choices is only trimmed. Its case and inner blank survive, since
  // folding them would alter a name the user gave.
  EXPECT_EQ(ite::choice({{"line", " l 1 "}}, "line"), "l 1");
}

TEST(IteCalculation, TheSourceCitesEachTablesAnnexAndPage) {
  // The first case changes nothing and so checks the reference itself. The others alter just the
  // fields that lead to another table; the 800 m may not fit that table, but the citation depends
  // on the table alone.
  const struct {
    std::vector<std::pair<std::string, std::string>> zone;
    const char* annex_page;
  } cases[] = {
      {{}, "annexe 19 · page 54"},
      {{{"mounting", "Poste"}, {"termination", "CIT 1000CT3"}}, "annexe 19 · page 55"},
      {{{"electrification", "25KV"}, {"termination", "CIT 180AT"}}, "annexe 18 · page 49"},
      {{{"electrification", "25KV"}, {"mounting", "Poste"}, {"termination", "CIT 180AT"}}, "annexe 18 · page 50"},
      {{{"technology", "Monorail"}, {"mounting", "Poste"}, {"termination", "TV-TH1"}, {"monoEmitter", "Individuel"}},
       "annexe 19 · page 57"},
  };
  for (const auto& c : cases) {
    const Calculation result = ite::calculate(with(reference(), c.zone));
    ASSERT_TRUE(result.source.has_value());
    // The separators are part of the text searched for. Without the closing one, a page number
    // that merely begins with the expected digits would also match.
    EXPECT_NE(result.source->find(std::string("· ") + c.annex_page + " ;"), std::string::npos) << *result.source;
  }
}

TEST(IteCalculation, RetainedLengthsAtTheEdgesOfTheTable) {
  // A row covers lengths above the previous bound up to and including its own: 50 takes row 50 and
  // 50.001 takes row 100. The first row starts above 23, so 23 itself is out and 23.000001 is in.
  const struct {
    const char* length;
    std::optional<int> row;  // the bound of the row taken, or out of table
  } cases[] = {
      {"23", std::nullopt}, {"23,000001", 50}, {"50", 50},  {"50,001", 100},
      {"399,9", 400},       {"400", 400},      {"400,5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // The monorail table is used because it carries each of its bands; a length inside it can then
    // only fail at the outer edges.
    const Calculation result = ite::calculate(monorail(c.length));
    if (c.row) {
      EXPECT_EQ(result.status, "À VÉRIFIER");
      EXPECT_EQ(result.values.at("tableLength"), *c.row);
    } else {
      // The upper figure in the message is the last bound of the chosen table, 400 here and 2000
      // for the reference zone below.
      EXPECT_EQ(issues_of(result), (std::vector<std::pair<std::string, std::string>>{
                                       {"length", "Longueur retenue hors table : 23 m exclus à 400 m inclus."}}));
      EXPECT_EQ(result.values.count("tableLength"), 0u);
    }
  }
  // The entered length takes precedence over the kilometre points still in the reference, so
  // 2000.5 is retained rather than 800.
  const Calculation beyond = ite::calculate(with(reference(), {{"length", "2000,5"}}));
  EXPECT_EQ(issues_of(beyond), (std::vector<std::pair<std::string, std::string>>{
                                   {"length", "Longueur retenue hors table : 23 m exclus à 2000 m inclus."}}));
}

TEST(IteCalculation, MonorailZonesComputeInEveryBand) {
  // The bounds run from 50 to 400 in steps of 50, one pass for each row of the table.
  for (int bound = 50; bound <= 400; bound += 50) {
    SCOPED_TRACE(bound);
    // Ten metres below the bound stays inside the band in each pass. For the first, 40 lies above
    // the excluded 23 and below 50.
    const Calculation result = ite::calculate(monorail(std::to_string(bound - 10)));
    EXPECT_EQ(result.status, "À VÉRIFIER");
    EXPECT_EQ(result.values.at("tableLength"), bound);
    // Monorail connections do not vary with the length, so the same expectation holds in each
    // band.
    EXPECT_EQ(result.values.at("emissionConnections"), json({"/", "/", "A - B"}));
    EXPECT_EQ(result.values.at("receptionConnections"), json({"/", "/", "A - C"}));
    // 20 Ω goes with mounting in a post; the reference zone, on the line, has 10 Ω.
    EXPECT_EQ(result.values.at("stabilisationOhm"), 20);
    EXPECT_EQ(result.values.at("stabilisationBridges"), json({"C+ à 5", "/", "/", "/"}));
    // The bridge and the cadence bounds below follow from frequency F4, not from the table or the
    // length.
    EXPECT_EQ(result.values.at("betFrequencyBridge"), "X à P1 et X à P2");
    EXPECT_EQ(result.values.at("cadenceMin"), 217);
    EXPECT_EQ(result.values.at("cadenceMax"), 219);
  }
  // With a common emitter the emission resistance is removed and yet no issue prevents the status
  // checked below. The stabilisation is then a fixed 80 Ω with its own bridges instead of a row
  // found by resistance.
  const Calculation common_emitter = ite::calculate(without(
      with(monorail("90"), {{"electrification", "25KV"}, {"termination", "TV-THD2"}, {"monoEmitter", "Commun"}}),
      {"resistanceEmission"}));
  EXPECT_EQ(common_emitter.status, "À VÉRIFIER");
  EXPECT_EQ(common_emitter.values.at("stabilisationOhm"), 80);
  EXPECT_EQ(common_emitter.values.at("stabilisationBridges"), json({"C+ à 1", "/", "/", "/"}));
  EXPECT_EQ(common_emitter.values.at("emissionConnections"), json({"/", "/", "A - C VA/ VC"}));
  // Not all cells are integers; converting bounds to whole numbers would lose the half volt of
  // this one.
  EXPECT_EQ(common_emitter.values.at("uvrMinusMin"), 1.5);
}

TEST(IteCalculation, BandsAndTurnsThisEditionDoesNotCarryAreRefused) {
  // Builds the refusal for a length whose row is not carried. It is attached to the length, since
  // that is what selects the row.
  const auto band = [](const char* interval, const char* table) {
    return std::make_pair(std::string("length"), std::string("Tables ITE incomplètes dans cette version : la ligne ") +
                                                     interval + " de « " + table +
                                                     " » n’est pas fournie ; calcul impossible.");
  };
  // Builds the other refusal: the row was found, but its number of turns has no entry in the table
  // of connections. It is attached to the termination, and names the table of connections rather
  // than the table of lengths.
  const auto turns = [](const char* count, const char* table) {
    return std::make_pair(std::string("termination"), std::string("Tables ITE incomplètes dans cette version : ") +
                                                          count + " spires absentes de la table « " + table +
                                                          " » ; liaisons non calculées.");
  };
  // Two look-ups can fail in turn. A length of 800.001 already belongs to the next band, which is
  // not carried. A length of 1900 with 60 m of antennas makes 1960 and reaches the last row, which
  // is carried, but its 131 turns have no connections. Zones at 1.5 kV look up "CIT 1400CT1" even
  // with a CIT 1000CT3, and those at 25 kV look up "CIT 180-430".
  const struct {
    std::vector<std::pair<std::string, std::string>> zone;
    std::pair<std::string, std::string> refusal;
  } cases[] = {
      {{{"length", "100"}}, band("50 < L ≤ 100", "Birail RE=10")},
      {{{"length", "750"}}, band("700 < L ≤ 750", "Birail RE=10")},
      {{{"length", "800,001"}}, band("800 < L ≤ 850", "Birail RE=10")},
      {{{"length", "1400"}}, band("1350 < L ≤ 1400", "Birail RE=10")},
      {{{"length", "1950,5"}}, turns("131", "CIT 1400CT1")},  // the last row, given in full
      {{{"length", "1900"}, {"antennas", "60"}}, turns("131", "CIT 1400CT1")},
      {{{"length", "50"}}, turns("14", "CIT 1400CT1")},
      {{{"length", "60"}, {"mounting", "Poste"}}, band("50 < L ≤ 100", "Birail RE 20")},
      {{{"length", "1500"}, {"mounting", "Poste"}}, turns("131", "CIT 1400CT1")},
      {{{"length", "40"}, {"termination", "CIT 1000CT3"}}, turns("35", "CIT 1400CT1")},
      {{{"length", "40"}, {"electrification", "25KV"}, {"termination", "CIT 180AT"}}, turns("71", "CIT 180-430")},
      {{{"length", "1000"}, {"electrification", "25KV"}, {"termination", "CIT 430AT"}, {"mounting", "Poste"}},
       band("950 < L ≤ 1000", "25kV Birail poste")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal.second);
    // The kilometre points go first, then the case's own changes are applied, so the length under
    // test is the only one given.
    const Calculation result = ite::calculate(with(without(reference(), {"kmStart", "kmEnd"}), c.zone));
    EXPECT_EQ(result.status, "INCOMPLET");
    // Exactly one issue is expected: a failed look-up ends the calculation and does not cause
    // further messages.
    EXPECT_EQ(issues_of(result), (std::vector<std::pair<std::string, std::string>>{c.refusal}));
    // A refusal leaves no partial connections that could be taken for a complete answer.
    EXPECT_EQ(result.values.count("emissionConnections"), 0u);
    // The reference has a measured value, but it is not graded, so no verdict appears on a sheet
    // that could not be calculated.
    EXPECT_EQ(result.values.count("measurements"), 0u);
  }
  // The band of the given 800 m row computes from its lower bound on.
  EXPECT_EQ(issues_of(ite::calculate(
                with(without(reference(), {"kmStart", "kmEnd"}), {{"length", "700"}, {"antennas", "50,001"}}))),
            (std::vector<std::pair<std::string, std::string>>{}));
  // One millimetre below the bound still selects the band that ends at 750, which is refused,
  // while 750.001 in the check above is computed.
  EXPECT_EQ(issues_of(ite::calculate(with(without(reference(), {"kmStart", "kmEnd"}), {{"length", "749,999"}}))),
            (std::vector<std::pair<std::string, std::string>>{band("700 < L ≤ 750", "Birail RE=10")}));
}

TEST(IteCalculation, ResistancesAndTheirLimits) {
  // The emission limit depends on the mounting: 10.5 Ω on the line and 21 Ω in a post. Zero is
  // excluded in both.
  const std::string line = "Résistance requise : 0 Ω exclus à 10,5 Ω inclus.";
  const std::string post = "Résistance requise : 0 Ω exclus à 21 Ω inclus.";
  // Unlike emission, the reception resistance may be 0, and its limit is the same for both
  // mountings in these cases.
  const std::string reception = "Résistance requise : de 0 à 60 Ω inclus.";
  // An absent resistance gets the range message alone, while an unreadable one gets the number
  // message and then the range. The value 10.6 passes in a post although 10.51 is refused on the
  // line. With both resistances out of range both are reported, emission first.
  const struct {
    bool post;  // the monorail zone, else the reference zone on the line
    std::vector<std::pair<std::string, std::string>> zone;
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, std::string>> issues;
  } cases[] = {
      {false, {{"resistanceEmission", "10,5"}, {"resistanceReception", "0"}}, {}, {}},
      {false, {{"resistanceReception", "60"}}, {}, {}},
      {false, {{"resistanceEmission", "10,51"}}, {}, {{"resistanceEmission", line}}},
      {false, {{"resistanceEmission", "0"}}, {}, {{"resistanceEmission", line}}},
      {false, {}, {"resistanceEmission"}, {{"resistanceEmission", line}}},
      {false, {{"resistanceEmission", "4 Ω"}}, {}, {{"resistanceEmission", number_invalid}, {"resistanceEmission", line}}},
      {false, {{"resistanceReception", "-0,1"}}, {}, {{"resistanceReception", reception}}},
      {false, {{"resistanceReception", "60,01"}}, {}, {{"resistanceReception", reception}}},
      {false, {}, {"resistanceReception"}, {{"resistanceReception", reception}}},
      {false,
       {{"resistanceEmission", "11"}, {"resistanceReception", "61"}},
       {},
       {{"resistanceEmission", line}, {"resistanceReception", reception}}},
      {true, {{"resistanceEmission", "21"}}, {}, {}},
      {true, {{"resistanceEmission", "10,6"}}, {}, {}},
      {true, {{"resistanceEmission", "21,01"}}, {}, {{"resistanceEmission", post}}},
      {true, {{"resistanceEmission", "-1"}}, {}, {{"resistanceEmission", post}}},
  };
  // The cases have no names, so the index is what identifies a failing one in the trace.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    // Changes are applied before removals, so a field listed in both would end up absent.
    const Calculation result = ite::calculate(without(with(c.post ? monorail("100") : reference(), c.zone), c.removed));
    EXPECT_EQ(issues_of(result), c.issues);
    // For resistances, one issue is enough to make the sheet incomplete.
    EXPECT_EQ(result.status, c.issues.empty() ? "À VÉRIFIER" : "INCOMPLET");
  }
}

TEST(IteCalculation, StabilisationBridgesByMountingAndResistance) {
  // Each row of the table includes its upper bound: 0.5 Ω still takes the first row and 0.51 Ω the
  // next. Some expected cells read " /" with a leading blank, because cells are copied unchanged;
  // trimming either side would break the comparison.
  const struct {
    bool post;  // the monorail zone, else the reference zone on the line
    const char* resistance;
    json bridges;
  } cases[] = {
      {false, "0,1", {"C+ à 4", "2 à 3", "/", "/"}},   {false, "0,5", {"C+ à 4", "2 à 3", "/", "/"}},
      {false, "0,51", {"C+ à 6", "3 à 5", "/", "/"}},  {false, "5", {"C+ à 2", " /", " /", "/"}},
      {false, "10,5", {"C+ à 1", " /", " /", " /"}},   {true, "2", {"C+ à 6", "/", "/", "/"}},
      {true, "16,5", {"C+ à 6", "1 à 2", "3 à 5", "/"}}, {true, "21", {"C+ à 1", "/", "/", "/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resistance);
    const Calculation result =
        ite::calculate(with(c.post ? monorail("100") : reference(), {{"resistanceEmission", c.resistance}}));
    // The stabilisation resistance follows the mounting alone; the resistance entered selects only
    // the bridges.
    EXPECT_EQ(result.values.at("stabilisationOhm"), c.post ? 20 : 10);
    EXPECT_EQ(result.values.at("stabilisationBridges"), c.bridges);
  }
}

TEST(IteCalculation, FrequencyIsOneOfTheFourRows) {
  // The same message answers an unknown, a misspelt and an absent frequency.
  const std::string select = "Sélectionnez F1, F2, F3 ou F4.";
  EXPECT_EQ(issues_of(ite::calculate(with(reference(), {{"frequency", "F5"}}))),
            (std::vector<std::pair<std::string, std::string>>{{"frequency", select}}));
  // Case is not folded for the frequency, unlike for the mounting or the termination: "f2" is
  // refused.
  EXPECT_EQ(issues_of(ite::calculate(with(reference(), {{"frequency", "f2"}}))),
            (std::vector<std::pair<std::string, std::string>>{{"frequency", select}}));
  // An absent frequency is reported twice, once among the required fields and once when its row is
  // looked for.
  EXPECT_EQ(issues_of(ite::calculate(without(reference(), {"frequency"}))),
            (std::vector<std::pair<std::string, std::string>>{{"frequency", missing}, {"frequency", select}}));
  // Surrounding blanks are still removed, so " F1 " finds its row.
  const Calculation f1 = ite::calculate(with(reference(), {{"frequency", " F1 "}}));
  EXPECT_EQ(f1.values.at("rutaFrequencyBridge"), "F à F1");
  // The slash is the text of the cell for F1 and means a value was found; it is not the sign of a
  // failed look-up.
  EXPECT_EQ(f1.values.at("betFrequencyBridge"), "/");
  EXPECT_EQ(f1.values.at("cadence"), 177);
}

TEST(IteCalculation, RequiredFieldsAndTheBetTypeStopBeforeTheLookUps) {
  // The ideographic space U+3000 counts as white space, so the zone is treated as missing. The BET
  // type is filled in but not covered, which gives a different message from an empty one.
  const Calculation result =
      ite::calculate(with(without(reference(), {"post"}), {{"zone", " \u3000"}, {"betType", "N.S1-BET-24-CC-2F"}}));
  EXPECT_EQ(issues_of(result), (std::vector<std::pair<std::string, std::string>>{
                                   {"post", missing},
                                   {"zone", missing},
                                   {"betType", "Type BET non couvert par ce classeur."}}));
  EXPECT_EQ(result.status, "INCOMPLET");
  // The table is chosen despite these issues, because the combination itself is complete.
  EXPECT_EQ(result.table, "Birail RE=10");
  // No row is looked up once such an issue exists, although the 800 m of the reference would have
  // one.
  EXPECT_EQ(result.values.count("tableLength"), 0u);
  // The greatest length belongs to the table rather than to a row, so it is given even when the
  // calculation stops early.
  EXPECT_EQ(result.values.at("maxLength"), 2000);
}

TEST(IteCalculation, MeasurementsAndTheStatus) {
  // Most of these values sit exactly on a bound, 108 being the maximum of uvePlus and 13 the
  // minimum of uveMinus, for example. Their acceptance shows that the bounds are inclusive at both
  // ends.
  const std::vector<std::pair<std::string, std::string>> inside{
      {"measured_uvePlus", "108"}, {"measured_uveMinus", "13"}, {"measured_uvrPlus", "20,0"},
      {"measured_uvrMinus", "12"}, {"measured_u1", "8"},        {"measured_u2", "41"},
      {"measured_cadence", "189"}};
  // Starts from a sheet that reaches "VÉRIFIÉ", so each case below can take away or alter one
  // thing and show its effect.
  const Inputs complete = with(with(reference(), inside), {{"technicalVisa", "Validé par agent qualifié"},
                                                           {"visaAgent", "J. Martin"},
                                                           {"visaDate", "2026-12-17"}});
  // Verification needs all seven measurements, the date and the exact wording of the visa. A blank
  // shunt adds an issue but leaves "À VÉRIFIER". When one measurement is unreadable and another
  // out of range, the later of the two decides: u1 out then cadence unreadable gives "INCOMPLET",
  // the reverse "NON CONFORME".
  const struct {
    const char* name;
    Inputs inputs;
    const char* status;
    std::vector<std::pair<std::string, std::string>> issues;
  } cases[] = {
      {"verified", complete, "VÉRIFIÉ", {}},
      {"without the date", without(complete, {"visaDate"}), "À VÉRIFIER", {}},
      {"another visa", with(complete, {{"technicalVisa", "Validé"}}), "À VÉRIFIER", {}},
      {"a measurement missing", without(complete, {"measured_u2"}), "À VÉRIFIER", {}},
      {"blank shunt",
       with(complete, {{"shunt", "  "}}),
       "À VÉRIFIER",
       {{"shunt", "Shunt à renseigner pour compléter la fiche."}}},
      {"u1 out then cadence unreadable",
       with(complete, {{"measured_u1", "18,5"}, {"measured_cadence", "abc"}}),
       "INCOMPLET",
       {{"measured_cadence", number_invalid}}},
      {"u1 unreadable then cadence out",
       with(complete, {{"measured_u1", "abc"}, {"measured_cadence", "191"}}),
       "NON CONFORME",
       {{"measured_u1", number_invalid}}},
      {"below the range", with(complete, {{"measured_uvePlus", "64,9"}}), "NON CONFORME", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Calculation result = ite::calculate(c.inputs);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(issues_of(result), c.issues);
  }

  // Index 5 is the case with u1 out of range and the cadence unreadable. Inserting a case before
  // it would make these checks read another zone.
  const Calculation hidden = ite::calculate(cases[5].inputs);
  // A reference into the result, which must therefore be kept in a variable as long as it is used.
  const json& measured = hidden.values.at("measurements");
  // 18.5 exceeds the maximum of 18.
  EXPECT_EQ(measured.at("u1"), json({{"max", 18}, {"min", 8}, {"status", "NON CONFORME"}, {"value", 18.5}}))
      << "the faulty measurement stays graded when an unreadable one decides the status";
  // An unreadable measurement has no value to grade, so it gets no entry; its issue is the only
  // trace of it.
  EXPECT_FALSE(measured.contains("cadence"));
  EXPECT_EQ(measured.at("uvrPlus").at("status"), "CONFORME");
  // One entry for each of the seven measurements entered.
  EXPECT_EQ(ite::calculate(cases[0].inputs).values.at("measurements").size(), 7u);
}

TEST(IteCalculation, ATurnsValueWithoutFeasibleConnectionsIsNotConforming) {
  // The reference zone's reception turns moved onto a row the termination cannot produce.
  const std::string document = edited([](json& rules) { rules["tables"]["Birail RE=10"]["rows"][1][3] = 175; });
  // The zone is unchanged and still finds the row for 800 m; only the reception turns in that row
  // differ, 175 instead of 40.
  const Calculation result = ite::calculate(reference(), document);
  // A connection that cannot be made is a failure of the installation, not a gap in the sheet, so
  // the status is not "INCOMPLET".
  EXPECT_EQ(result.status, "NON CONFORME");
  // This message differs from the one for turns absent from the table: 175 has a row, and that row
  // says the connection is not feasible.
  EXPECT_EQ(issues_of(result), (std::vector<std::pair<std::string, std::string>>{
                                   {"termination", "Nombre de spires non réalisable avec les liaisons de la table."}}));
  EXPECT_EQ(result.values.at("receptionConnections"), json({"NON RÉALISABLE", "NON RÉALISABLE", "NON RÉALISABLE"}));
  // Emission is looked up on its own, so it keeps its normal connections, and the measurements are
  // still graded.
  EXPECT_EQ(result.values.at("emissionConnections"), json({"I", "K", "Néant"}));
  EXPECT_EQ(result.values.at("measurements").at("uvePlus").at("status"), "CONFORME");

  // 25 kV zones look up the other CIT table.
  const std::string twenty_five = edited([](json& rules) {
    // Column 2 holds the emission turns and column 3 the reception turns. The first row as carried
    // needs 71 turns, which have no entry in the 25 kV connections, so both are set to numbers
    // that do.
    rules["tables"]["25kV Birail ligne"]["rows"][0][2] = 5;
    rules["tables"]["25kV Birail ligne"]["rows"][0][3] = 149;
  });
  // 50 m is the bound of the first row, the one edited, and is still included in it.
  const Calculation other = ite::calculate(
      with(without(reference(), {"kmStart", "kmEnd"}),
           {{"electrification", "25KV"}, {"termination", "CIT 180AT"}, {"length", "50"}, {"measured_uvePlus", "70"}}),
      twenty_five);
  EXPECT_EQ(other.status, "À VÉRIFIER");
  // The third cell differs between the two sides because each number of turns, 5 and 149, selects
  // its own row.
  EXPECT_EQ(other.values.at("emissionConnections"), json({"E", "M", "F à L"}));
  EXPECT_EQ(other.values.at("receptionConnections"), json({"A", "M", "D à E et H à I"}));
}

TEST(IteCalculation, RuleSetDefectsAreStorageErrors) {
  // One message stands for all defects of the rule set, so the user is not shown which cell or key
  // was at fault.
  const domain::AppError unavailable = ite::data_error();
  EXPECT_EQ(unavailable, domain::AppError::storage("Tables ITE indisponibles. Réinstallez l’application."));
  // u2 is added because the bounds of a measurement are read only when it is entered; without it
  // the text placed in the u2 column would go unnoticed.
  const Inputs all_measured = with(reference(), {{"measured_u2", "20"}});
  // Column 16 of the 800 m row is the maximum of u2. The value is the right one but has the wrong
  // type, so text must not be converted to a number silently.
  const std::string bound_as_text = edited([](json& rules) { rules["tables"]["Birail RE=10"]["rows"][1][16] = "41"; });
  // The cases follow the calculation from reading the document to grading. A repeated key is
  // refused rather than letting the last one win. A stabilisation table whose only row does not
  // match the resistance is a defect too, not an issue for the user. Erasing element 5 of the
  // second frequency row removes a cadence bound for the frequency of the reference.
  const struct {
    const char* name;
    std::string document;
  } cases[] = {
      {"not JSON", "{\"tables\": "},
      {"a repeated key", R"({"tables": {}, "tables": {}})"},
      {"no tables", edited([](json& rules) { rules.erase("tables"); })},
      {"rows not an array", edited([](json& rules) { rules["tables"]["Birail RE=10"]["rows"] = json::object(); })},
      {"rows empty", edited([](json& rules) { rules["tables"]["Birail RE=10"]["rows"] = json::array(); })},
      {"last bound not a number",
       edited([](json& rules) { rules["tables"]["Birail RE=10"]["rows"][2][0] = "2000"; })},
      {"no annex", edited([](json& rules) { rules["tables"]["Birail RE=10"].erase("annex"); })},
      {"frequencies not an array", edited([](json& rules) { rules["Fréquence"] = "F1"; })},
      {"stabilisation not an array", edited([](json& rules) { rules.erase("Stabilisation R Em"); })},
      {"no stabilisation row",
       edited([](json& rules) { rules["Stabilisation R Em"] = json::array({json::array({1, "0 à 1"})}); })},
      {"CIT table not an array", edited([](json& rules) { rules["CIT 1400CT1"] = nullptr; })},
      {"turns not a number", edited([](json& rules) { rules["tables"]["Birail RE=10"]["rows"][1][2] = "32"; })},
      {"a bound not a number", bound_as_text},
      {"a cadence bound missing", edited([](json& rules) { rules["Fréquence"][1].erase(5); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cadence is entered in each case so that its bounds are read as well; otherwise the last
    // defect would not be reached.
    EXPECT_EQ(error_of(with(all_measured, {{"measured_cadence", "189"}}), c.document), unavailable);
  }
  // A measurement that is not entered does not read its bounds.
  EXPECT_EQ(error_of(reference(), bound_as_text), std::nullopt);
}

TEST(IteCalculation, TheJsonFormReadsBackInAnyOrder) {
  const Calculation result = ite::calculate(reference());
  // Equality covers each part of the result, so nothing may be lost or change value between
  // writing and reading.
  EXPECT_EQ(common::from_text<Calculation>(common::to_text(result)), result);

  // The keys come in another order than the one written. Unknown keys, at the top level and inside
  // an issue, are ignored. The table is null and the source is left out, and both read as absent.
  const Calculation read = common::from_text<Calculation>(R"({
      "values": {"maxLength": 2000.0, "retainedLength": 800},
      "issues": [{"message": "Champ nécessaire au calcul.", "field": "zone", "note": 1}],
      "status": "INCOMPLET", "workbookHash": "h", "extra": [1, 2], "ruleVersion": "v", "table": null})");
  EXPECT_EQ(read.rule_version, "v");
  EXPECT_EQ(read.table, std::nullopt);
  EXPECT_EQ(read.source, std::nullopt);
  EXPECT_EQ(issues_of(read), (std::vector<std::pair<std::string, std::string>>{{"zone", missing}}));
  // Read as a double because the text says 2000.0 and the check is on the amount, not on the
  // stored type.
  EXPECT_EQ(read.values.at("maxLength").get<double>(), 2000);

  // Only the table and the source may be left out, as the case above shows; absent values or
  // status are refused by name. A repeated key is refused even when the two values differ, and an
  // array cannot stand for the values.
  const struct {
    const char* name;
    const char* text;
    const char* refusal;
  } refused[] = {
      {"repeated key", R"({"ruleVersion":"v","ruleVersion":"w","workbookHash":"h","status":"s","issues":[],"values":{}})",
       "duplicate field `ruleVersion`"},
      {"no values", R"({"ruleVersion":"v","workbookHash":"h","status":"s","issues":[]})", "missing field `values`"},
      {"no status", R"({"ruleVersion":"v","workbookHash":"h","issues":[],"values":{}})", "missing field `status`"},
      {"issue without message",
       R"({"ruleVersion":"v","workbookHash":"h","status":"s","issues":[{"field":"zone"}],"values":{}})",
       "missing field `message`"},
      {"values not an object", R"({"ruleVersion":"v","workbookHash":"h","status":"s","issues":[],"values":[]})",
       "invalid type"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      common::from_text<Calculation>(c.text);
      // Reached only if the text was accepted. Without it a case that throws nothing would pass
      // unnoticed. It does not end the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const common::ReadError& error) {
      // Looks for the refusal inside the message, so the message may carry further detail around
      // it.
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
    }
  }
}

}  // namespace calculation_test
