// Geo plan objects matched against search texts, with what their proofs cite.
#include "knowledge/geo.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace geo_test {

using nlohmann::json;

// Stands for the hash of the plan's source, with the 64 characters of a SHA-256 in hexadecimal. It
// goes into the hashes carried by a match, so another value gives other identifiers.
const std::string sha_a(64, 'a');
const std::string budget = "Budget dépassé";

// A plan that passes the readability check for project p1 and identifier plan-1. Tests spoil one
// member at a time, and its name, revision and update date reappear in the matches.
json plan_of(json objects) {
  return {{"schema", 1}, {"id", "plan-1"}, {"projectId", "p1"}, {"name", "Plan du poste"}, {"revision", 4},
          {"updatedAt", "2026-12-20T01:00:00Z"}, {"deleted", false}, {"objects", std::move(objects)}};
}

// The texts of the matches, then "+" when truncated; or the error's text.
std::string texts_found(const json& plan, std::string_view search, std::string_view sha = sha_a) {
  // Matches and errors both become one string, so a table can expect either. An empty string means
  // that the search was accepted and found nothing.
  const auto found = knowledge::geo::matches(plan, "p1", "plan-1", sha, search);
  if (!found) return std::string(found.error().text());
  std::string texts;
  for (const json& match : found->matches) texts += "[" + match.at("text").get<std::string>() + "]";
  return texts + (found->truncated ? "+" : "");
}

TEST(GeoMatches, WordsSelectAndCodesMustOccurWhole) {
  // An object's text joins label, axis and pk with " · ". A label that is not a string is left
  // out, so o2 is just "12+300", while an empty label keeps its place and gives " · signal".
  // Entries that are not objects are passed over without an error.
  const json plan = plan_of(json::array({
      {{"id", "o1"}, {"label", "Signal C12"}, {"pk", "12+300"}},
      {{"id", "o2"}, {"label", 42}, {"pk", "12+300"}},
      {{"id", "o3"}, {"label", "Zone"}, {"axis", "V1"}, {"pk", "12+400"}},
      {{"id", "o4"}, {"label", ""}, {"axis", "signal"}},
      {{"id", "o5"}, {"label", "C-12"}},
      "signal C12",
      nullptr,
  }));
  const struct {
    std::string search;
    std::string found;
  } cases[] = {
      {"signal", "[Signal C12 · 12+300][ · signal]"},
      {"c12", "[Signal C12 · 12+300]"},
      {"signal C14", ""},  // the word is there, the code is not
      {"12+300", "[Signal C12 · 12+300][12+300]"},
      {"zone v1", "[Zone · V1 · 12+400]"},
      {"c12 zone", "[Signal C12 · 12+300]"},  // one term is enough, every code is needed
      {"C-12", "[C-12]"},
      {"  SIGNAL  ", "[Signal C12 · 12+300][ · signal]"},
      {"???", budget},
      {std::string(201, 'a'), "recherche invalide"},
  };
  for (const auto& c : cases) EXPECT_EQ(texts_found(plan, c.search), c.found) << c.search;
}

TEST(GeoMatches, AMatchCarriesThePlanTheObjectAndItsLocator) {
  // The entry "x" does not match but still takes an index, so the signal is at /objects/3 and the
  // second Voie at /objects/2. Locators follow the position in the plan, not the rank among the
  // matches.
  const json plan = plan_of(json::array({{{"label", "Voie 1"}}, "x", {{"label", "Voie 2"}}, {{"id", 7}, {"label", "Signal S3"}, {"decision", "accepted"}}}));
  const auto found = knowledge::geo::matches(plan, "p1", "plan-1", sha_a, "s3");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->matches.size(), 1u);
  // The whole object is compared, so an added member also fails the test. The numeric id 7 stays a
  // number, and the match's own id is a hash of project, plan, source hash and locator.
  EXPECT_EQ(found->matches[0],
            json({{"createdAt", "2026-12-20T01:00:00Z"},
                  {"decision", "accepted"},
                  {"documentNumber", "Plan du poste"},
                  {"extractionSha", common::sha256_hex("geo-documentary-fields-1:" + sha_a)},
                  {"geoObjectId", 7},
                  {"geoPlanId", "plan-1"},
                  {"id", common::sha256_hex("p1:plan-1:" + sha_a + ":/objects/3")},
                  {"locator", "/objects/3"},
                  {"revision", 4},
                  {"sourceKind", "geoPlan"},
                  {"sourceSha", sha_a},
                  {"text", "Signal S3"}}));

  const auto voie = knowledge::geo::matches(plan, "p1", "plan-1", sha_a, "voie");
  ASSERT_TRUE(voie);
  ASSERT_EQ(voie->matches.size(), 2u);
  // The first Voie has neither an id nor a decision, and both come out as null.
  EXPECT_EQ(voie->matches[0]["geoObjectId"], nullptr);
  EXPECT_EQ(voie->matches[0]["decision"], nullptr);
  EXPECT_EQ(voie->matches[1]["locator"], "/objects/2");

  // A plan without a name or an update date is still searched; the members taken from them become
  // null.
  json bare = plan;
  bare.erase("name");
  bare.erase("updatedAt");
  const auto other_sha = knowledge::geo::matches(bare, "p1", "plan-1", std::string(64, 'b'), "voie");
  ASSERT_TRUE(other_sha);
  // Same object and same locator under another source hash: both derived hashes change, so matches
  // from two versions of a source stay apart.
  EXPECT_NE(other_sha->matches[0]["id"], voie->matches[0]["id"]);
  EXPECT_NE(other_sha->matches[0]["extractionSha"], voie->matches[0]["extractionSha"]);
  EXPECT_EQ(other_sha->matches[0]["documentNumber"], nullptr);
  EXPECT_EQ(other_sha->matches[0]["createdAt"], nullptr);
}

TEST(GeoMatches, StopsAtTheTwentyFirstMatch) {
  // Each text has the form "S0 · signal", so every object matches the search.
  const auto signals = [](std::size_t count) {
    json objects = json::array();
    for (std::size_t i = 0; i < count; ++i) objects.push_back({{"label", "S" + std::to_string(i)}, {"axis", "signal"}});
    return objects;
  };
  const auto count_of = [](const json& plan) {
    const auto found = knowledge::geo::matches(plan, "p1", "plan-1", sha_a, "signal");
    return found ? std::to_string(found->matches.size()) + (found->truncated ? "+" : "") : std::string(found.error().text());
  };
  // At most 20 matches are returned, and one more only sets the truncated mark. Exactly 20 must
  // therefore come without the plus sign.
  EXPECT_EQ(count_of(plan_of(signals(25))), "20+");
  EXPECT_EQ(count_of(plan_of(signals(20))), "20");
  json after_the_stop = signals(21);
  // If it were read, this label of 8'001 bytes would turn the whole answer into a budget error.
  // Getting "20+" shows that the scan ends at the twenty-first match.
  after_the_stop.push_back({{"label", std::string(8001, 'a')}});  // never read
  EXPECT_EQ(count_of(plan_of(after_the_stop)), "20+");
}

TEST(GeoMatches, RefusesPlansOutsideTheSearchAndOversizedContent) {
  // 7'995 bytes, 4 for the separator and 1 for the axis make exactly 8'000, which is accepted. The
  // next plan has one byte more.
  json long_text = json::array({{{"label", "signal"}}, {{"label", std::string(8000 - 5, 'a')}, {"axis", "b"}}});  // " · " takes 4 bytes
  json too_long = json::array({{{"label", "signal"}}, {{"label", std::string(8000 - 4, 'a')}, {"axis", "b"}}});
  json missing = plan_of({});
  missing.erase("objects");
  json ten_thousand = json::array();
  for (int i = 0; i < 10'000; ++i) ten_thousand.push_back(json::object());
  json ten_thousand_and_one = ten_thousand;
  // Empty objects have no text and can match nothing, so the refusal comes from their number
  // alone.
  ten_thousand_and_one.push_back(json::object());

  const struct {
    const char* name;
    json plan;
    std::string found;
  } cases[] = {
      {"an 8000-byte text", plan_of(long_text), "[signal]"},
      {"an 8001-byte text after a match", plan_of(too_long), budget},
      {"objects missing", missing, budget},
      {"objects not an array", plan_of(json::object()), budget},
      {"10000 objects", plan_of(ten_thousand), ""},
      {"10001 objects that would match nothing", plan_of(ten_thousand_and_one), budget},
  };
  // The long texts do not contain the word signal, yet their size is checked. The error also
  // replaces the match already found in the first object.
  for (const auto& c : cases) EXPECT_EQ(texts_found(c.plan, "signal"), c.found) << c.name;

  // The same plan gives the budget error for a valid search, so this error shows that the blank
  // search is refused first.
  EXPECT_EQ(texts_found(plan_of(ten_thousand_and_one), " "), "recherche invalide") << "the query before the objects";
  EXPECT_EQ(texts_found(json::array(), "signal"), "plan hors périmètre") << "the plan before the query";
}

TEST(GeoReadable, OnlyALivePlanOfThatProjectAndIdentifier) {
  const auto with = [](const char* member, json value) {
    json plan = plan_of(json::array());
    // Replaces a member of the plan, or adds it, as with archived, which plan_of does not set.
    plan[member] = std::move(value);
    return plan;
  };
  json without_schema = plan_of(json::array());
  without_schema.erase("schema");
  // The schema must be the integer 1; neither 1.0 nor "1" will do. The deleted and archived marks
  // hide a plan only when they are the boolean true, so "yes", 1 and null leave it readable.
  const struct {
    const char* name;
    json plan;
    bool readable;
  } cases[] = {
      {"live", plan_of(json::array()), true},
      {"schema 1.0", with("schema", 1.0), false},
      {"schema \"1\"", with("schema", "1"), false},
      {"schema 2", with("schema", 2), false},
      {"no schema", without_schema, false},
      {"deleted", with("deleted", true), false},
      {"deleted \"yes\"", with("deleted", "yes"), true},
      {"deleted null", with("deleted", nullptr), true},
      {"archived", with("archived", true), false},
      {"archived 1", with("archived", 1), true},
      {"another project", with("projectId", "p2"), false},
      {"a project differing in case", with("projectId", "P1"), false},
      {"a numeric project", with("projectId", 1), false},
      {"another identifier", with("id", "plan-2"), false},
      {"not an object", json::array({1}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(knowledge::geo::readable(c.plan, "p1", "plan-1"), c.readable) << c.name;
    // The search must refuse the same plans with its scope error, so the two functions cannot
    // drift apart on these cases.
    if (!c.readable) {
      EXPECT_EQ(texts_found(c.plan, "signal"), "plan hors périmètre") << c.name;
    }
  }
}

}  // namespace geo_test
