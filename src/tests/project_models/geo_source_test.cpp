// project_knowledge_geo: the objects of the project's active plans searched
// newest plan first within the plan and result limits, and a found plan
// opened again only while it is unchanged and still readable.
#include "tests/cahier_vt/documentary_desk.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace project_geo_source_test {

using documentary_testing::project;
using nlohmann::json;

// Exercises the geo knowledge tool through answer_text, against rows written straight into
// geo_plans so that a test chooses the exact stored bytes and their age. A search returns items
// carrying a plan id and the digest of the stored text, and the plan action takes both back to
// open that plan. The tests therefore store first, search next and open last, changing the row in
// between to see the opening refused. A refusal comes back as plain text, which search() turns
// into a JSON string that compares directly with this constant.
constexpr const char* invalid = "Validation: Plan modifié ou inaccessible : relancez la recherche.";

// The smallest plan these tests treat as readable; a test spoils one member at a time through
// with(), so a refusal points to that member.
json plan_of(const std::string& id, json objects) {
  return {{"schema", 1}, {"id", id}, {"projectId", project}, {"deleted", false}, {"objects", std::move(objects)}};
}
// Takes the value by copy, so the caller's plan stays usable, and replaces or adds top-level
// members without merging nested ones.
json with(json value, const json& members) {
  value.update(members);
  return value;
}
json signals(int count, const std::string& prefix = "o") {
  json objects = json::array();
  for (int index = 0; index < count; ++index)
    objects.push_back({{"id", prefix + std::to_string(index)}, {"label", "Signal C" + std::to_string(index)}});
  return objects;
}

class GeoSource : public documentary_testing::DocumentaryDesk {
 protected:
  // Stored as given; `order` sets updated_at, the larger the newer.
  void store_plan(const std::string& id, const std::string& document, int order) {
    state().with_store("", [&](shell::Store& store) {
      char stamp[32];
      // Minutes and seconds come from the order: 100 gives 10:01:40. Zero padding keeps text order
      // equal to time order, which holds for orders from 0 to 3599.
      std::snprintf(stamp, sizeof stamp, "2026-12-20T10:%02d:%02dZ", order / 60, order % 60);
      store.connection.execute("INSERT OR REPLACE INTO geo_plans(id,project_id,revision,document_json,updated_at) "
                               "VALUES(?1,?2,1,?3,?4)",
                               id, project, document, std::string(stamp));
    });
  }
  // Here the row id is the document's own id; the overload above can store a document under a
  // different one.
  void store_plan(const json& plan, int order) { store_plan(plan["id"], common::write_json(plan), order); }
  std::string geo(json arguments) {
    arguments["projectId"] = project;
    return answer_text("project_knowledge_geo", arguments);
  }
  json search(const std::string& query) {
    const std::string answer = geo({{"action", "search"}, {"query", query}});
    // Reading front() requires a non-empty answer. Anything not starting with a brace is kept as a
    // JSON string instead of being parsed.
    return answer.front() == '{' ? json::parse(answer) : json(answer);
  }
};

TEST_F(GeoSource, AProjectWithoutActivePlanAnswersEmptyWithItsLimitations) {
  store_plan(with(plan_of("archived", signals(1)), {{"archived", true}}), 1);
  const json found = search("signal");
  EXPECT_EQ(found["items"], json::array());
  EXPECT_EQ(found["totalArchives"], 0);
  EXPECT_EQ(found["indexedArchives"], 0);
  EXPECT_EQ(found["partial"], false);
  EXPECT_EQ(found["pipeline"], "geo-documentary-fields-1");
  EXPECT_EQ(found["limitations"].size(), 2u);
}

TEST_F(GeoSource, AFoundObjectOpensItsPlanOnlyWhileTheStoredDocumentIsUnchanged) {
  const json plan = plan_of("plan-1", signals(2));
  store_plan(plan, 1);
  const json found = search("signal C1");
  ASSERT_EQ(found["items"].size(), 1u) << found.dump();
  const json item = found["items"][0];
  EXPECT_EQ(item["geoObjectId"], "o1");
  // The digest covers the stored text, which store_plan wrote with the same write_json call.
  EXPECT_EQ(item["sourceSha"], common::sha256_hex(common::write_json(plan)));
  const json open = {{"action", "plan"}, {"planId", item["geoPlanId"]}, {"expectedSha", item["sourceSha"]}};
  EXPECT_EQ(json::parse(geo(open)), plan);

  // The same document with another layout is another document.
  store_plan("plan-1", plan.dump(1), 2);
  EXPECT_EQ(geo(open), invalid);
  store_plan(with(plan, {{"archived", true}}), 3);
  json archived = open;
  // This digest matches the archived text now stored, so a stale digest cannot be what causes the
  // refusal.
  archived["expectedSha"] = common::sha256_hex(common::write_json(with(plan, {{"archived", true}})));
  EXPECT_EQ(geo(archived), invalid) << "an archived plan is not opened";
}

TEST_F(GeoSource, OnlyTheHundredNewestPlansAreSearched) {
  // Orders 0 to 100 make 101 plans, one above the search limit, and leave plan-0 as the oldest.
  for (int index = 0; index < 101; ++index)
    store_plan(plan_of("plan-" + std::to_string(index), json::array({{{"id", "o"}, {"label", "Signal"}}})), index);
  const json found = search("signal");
  EXPECT_EQ(found["totalArchives"], 101);
  EXPECT_EQ(found["indexedArchives"], 100);
  EXPECT_EQ(found["partial"], true);
  EXPECT_EQ(found["items"].size(), 20u);
  EXPECT_EQ(found["items"][0]["geoPlanId"], "plan-100") << "most recently updated first";
}

TEST_F(GeoSource, PlansAfterTwentyResultsAreStillSearchedAndCounted) {
  // The newer plan fills all twenty result places by itself, so plan-b is counted as indexed only
  // if the search goes on after the limit is reached.
  store_plan(plan_of("plan-a", signals(20)), 2);
  store_plan(plan_of("plan-b", json::array()), 1);
  json found = search("signal");
  EXPECT_EQ(found["items"].size(), 20u);
  EXPECT_EQ(found["indexedArchives"], 2);
  EXPECT_EQ(found["partial"], false) << "every result fitted";
  // Replacing plan-b with one matching object makes a twenty-first match, and partial turns true
  // although both plans were searched.
  store_plan(plan_of("plan-b", signals(1, "b")), 1);
  found = search("signal");
  EXPECT_EQ(found["indexedArchives"], 2);
  EXPECT_EQ(found["partial"], true);
}

TEST_F(GeoSource, OneUnreadableActivePlanFailsEverySearch) {
  store_plan(plan_of("plan-ok", signals(1)), 1);
  // In order: another schema number, a schema written as a float, objects that are not a list,
  // 10,001 objects, an id differing from the row's, and truncated JSON.
  const std::string cases[] = {
      common::write_json(with(plan_of("plan-x", signals(1)), {{"schema", 2}})),
      R"({"schema":1.0,"id":"plan-x","projectId":")" + std::string(project) + R"(","objects":[]})",
      common::write_json(plan_of("plan-x", {{"label", "pas une liste"}})),
      common::write_json(plan_of("plan-x", signals(10'001))),
      common::write_json(plan_of("autre-id", signals(1))),
      "{\"schema\":1,",
  };
  for (const std::string& document : cases) {
    // Each document replaces the previous plan-x row, so one bad plan at a time stands beside the
    // readable plan-ok.
    store_plan("plan-x", document, 2);
    EXPECT_EQ(search("signal"), json(invalid)) << document.substr(0, 80);
  }
}

TEST_F(GeoSource, RefusedActionsArgumentsAndQueries) {
  const json cases[] = {
      {{"action", "geo_search"}, {"query", "signal"}},
      {{"action", "search"}},
      {{"action", "search"}, {"query", "   "}},
      {{"action", "search"}, {"query", std::string(201, 'a')}},
      {{"action", "plan"}, {"planId", "plan-1"}},
      {{"action", "plan"}, {"planId", "inconnu"}, {"expectedSha", std::string(64, 'a')}},
  };
  for (const json& arguments : cases) EXPECT_EQ(geo(arguments), invalid) << arguments.dump();
  // Calls answer_text directly because geo() would overwrite projectId with the allowed project.
  EXPECT_EQ(answer_text("project_knowledge_geo", {{"projectId", "autre-chantier"}, {"action", "search"},
                                                  {"query", "signal"}}),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications "
            "en attente sont conservées.");
}

}  // namespace project_geo_source_test
