// Geo plans through the registry: saves as revisions, replays, the write
// guard, deletion, listing, the journal of shared plans, and refusals that
// leave every table they could touch byte for byte as it was.
#include "geo/lifecycle.hpp"
#include "geo/plans.hpp"
#include "doors/project_access.hpp"
#include "projects/management.hpp"

#include "tests/projects/fixture.hpp"

#include "common/json.hpp"
#include "common/record.hpp"
#include "common/uuid.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace geo_plan_commands_test {

using nlohmann::json;
using projects_testing::Reply;

// Saves, deletes and lists plans through their commands, then inspects the tables underneath. A
// save carries the revision it starts from, 0 for a new plan, and stores the next one; an
// operation id makes a repeated call answer what was stored before. Refusal tests take a text
// snapshot of the tables, make the call and compare a second snapshot. Other tests put texts
// directly into geo_plans and compare the geo functions with SQLite's JSON functions or with
// nlohmann's reading, because those functions may work on the stored text without parsing it.
constexpr const char* plan_id = "7d1c6a8e-3b2f-4c5d-9e8f-0a1b2c3d4e5f";
// Shared by the stored source, the evidence of the plan's object and the version made by
// input_document, which needs it to be a valid UUID.
constexpr const char* source_id = "5e6f7a8b-9c0d-4e1f-8a2b-3c4d5e6f7a8b";
// The SHA-256 of the stored source's bytes "%PDF".
constexpr const char* pdf_sha256 = "315d429b7714cedb6ad04ac31240145257692630457f3c88253c5beceac76027";

// Starts each test with one project and one source, and no plan.
class GeoPlans : public projects_testing::Workstation {
 protected:
  // The four bytes 25 50 44 46 are "%PDF". plan() repeats their size and digest in its list of
  // sources, so the three places have to change together.
  GeoPlans() {
    project_ = seed_project();
    execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES('" + std::string(source_id) +
            "','" + project_ + "','plan.pdf','" + pdf_sha256 + "','pdf',x'25504446')");
  }

  // A plan the synchronisation record also accepts once shared.
  json plan(std::int64_t revision = 0) const {
    // One track whose evidence points at page 1 of the seeded source. That reference is what makes
    // a save check the source, so tests that move the plan to another project empty it first.
    json track{{"id", "t1"},     {"kind", "track"}, {"decision", "accepted"}, {"label", "V1"},
               {"axis", ""},     {"pk", ""},        {"pkMetres", nullptr},    {"hidden", false},
               {"x", 0},         {"y", 0},          {"x2", 1200},             {"y2", 0},
               {"dx", 0},        {"dy", 0},         {"warnings", json::array()},
               {"evidence", json::array({{{"sourceId", source_id}, {"page", 1}}})}};
    json source{{"id", source_id}, {"name", "plan.pdf"}, {"kind", "pdf"}, {"size", 4}, {"hash", pdf_sha256}};
    // `revision` is the one the sender knows: plan(0) is a new plan, plan(1) an edit of revision
    // 1. Callers alter the returned copy.
    return {{"schema", 1},           {"id", plan_id},       {"name", "Situation « Nord »"},
            {"projectId", project_}, {"shared", false},     {"archived", false},
            {"revision", revision},  {"centre", ""},        {"objects", json::array({track})},
            {"sources", json::array({source})},             {"layers", json::array({"zone", "track"})},
            {"locked", json::array()}, {"warnings", json::array()}, {"coverage", json::array()}};
  }
  // The operation id identifies the request, not the plan: sending the same one again counts as a
  // retry.
  Reply save(const json& document, const std::string& operation) {
    return invoke("geo_save", {{"plan", document}, {"operationId", operation}});
  }
  // Sends the revision and the name the user had in view; both must still match the stored plan
  // for the deletion to go through.
  Reply erase(std::int64_t revision, const std::string& name, const std::string& operation,
              const std::string& id = plan_id) {
    return invoke("geo_delete", {{"projectId", project_},
                                 {"id", id},
                                 {"expectedRevision", revision},
                                 {"expectedName", name},
                                 {"operationId", operation}});
  }
  // Every row a save or deletion may write, packed history included.
  std::string dump() {
    // Turns the tables into one text that can be compared with ==. Bytes 01, 02 and 03 stand for a
    // null, the end of a column and the end of a table, so a null differs from an empty text and
    // values cannot run into each other.
    return state_->with_store("", [](shell::Store& store) {
      std::string text;
      for (const char* table : {"geo_plans", "geo_plan_history_packed", "audit_events", "sync_outbox"}) {
        // A fixed order is needed for two snapshots of unchanged tables to be equal.
        sqlite::Statement rows = store.connection.prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        while (rows.step()) {
          for (int column = 0; column < rows.column_count(); ++column)
            text += (rows.is_null(column) ? std::string("\x01") : rows.column_text(column)) + '\x02';
          text += '\n';
        }
        text += '\x03';
      }
      return text;
    });
  }
  // First column of the first row as text, or "(none)" when there is nothing to read.
  std::string stored(const std::string& sql) {
    return state_->with_store("", [&](shell::Store& store) { return store.connection.query_optional_text(sql).value_or("(none)"); });
  }

  std::string project_;
};

// Checks that the answer, the plan's row and its history row agree after a save, then that a
// second save adds to the history and a stale third changes nothing.
TEST_F(GeoPlans, SavesBecomeRevisionsStoredCompactAndStamped) {
  const Reply first = save(plan(0), "op-1");
  ASSERT_FALSE(first.failed) << first.refusal();
  EXPECT_EQ(first.value["revision"], 1);
  // The plan carries the person's name, while the history row checked below carries the account
  // id.
  EXPECT_EQ(first.value["author"], "Anne Martin");
  // Accepts a time without a fraction or with 3, 6 or 9 digits, and requires the offset to be
  // written +00:00 and not Z.
  EXPECT_TRUE(std::regex_match(first.value["updatedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << first.value["updatedAt"];
  EXPECT_EQ(first.value["layers"], plan()["layers"]) << "members the rules do not read are kept";

  const std::string text = stored("SELECT document_json FROM geo_plans");
  // The stored text is the compact writing of the answer, to the byte.
  EXPECT_EQ(text, common::write_json(first.value));
  // Names are written in byte order: "archived" and "author" first differ at their second letter,
  // and r comes before u.
  EXPECT_LT(text.find("\"archived\""), text.find("\"author\""));
  EXPECT_EQ(stored("SELECT document_json FROM geo_plan_history WHERE operation_id='op-1'"), text);
  EXPECT_EQ(stored("SELECT updated_at FROM geo_plans"), first.value["updatedAt"]);
  EXPECT_EQ(scalar("SELECT revision FROM geo_plans"), 1);
  EXPECT_EQ(scalar("SELECT revision FROM geo_plan_history WHERE operation_id='op-1'"), 1);
  EXPECT_EQ(stored("SELECT actor FROM geo_plan_history"), admin_);

  // plan(1) starts from the stored revision, so it is accepted and becomes revision 2.
  const Reply second = save(plan(1), "op-2");
  ASSERT_FALSE(second.failed) << second.refusal();
  EXPECT_EQ(second.value["revision"], 2);
  EXPECT_EQ(scalar("SELECT revision FROM geo_plans"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_plan_history_packed"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='geo_plan_saved' AND entity_type='geo_plan' AND "
                   "entity_id='" + std::string(plan_id) + "'"),
            2);

  // Revision 2 is now stored, and another plan(1) under a new operation id is a conflict, not a
  // retry.
  const std::string before = dump();
  EXPECT_EQ(save(plan(1), "op-3").refusal(),
            "Validation: Conflit de révision : conservez votre brouillon et rechargez le plan.");
  EXPECT_EQ(dump(), before);
}

TEST_F(GeoPlans, ARetriedOperationAnswersWhatItFirstStored) {
  const Reply first = save(plan(0), "op-1");
  ASSERT_FALSE(first.failed) << first.refusal();
  const std::string before = dump();
  // The retry differs from the first request on purpose. The answer keeps the first name, which
  // shows that the operation id decides and the new content is not looked at for a change.
  json changed = plan(0);
  changed["name"] = "Autre nom";
  const Reply again = save(changed, "op-1");
  ASSERT_FALSE(again.failed) << again.refusal();
  EXPECT_EQ(again.value, first.value);
  EXPECT_EQ(dump(), before) << "no second revision, history row or audit event";

  // An operation id is tied to the plan it was used for; with another plan id it is refused
  // instead of being answered with the wrong plan.
  json other = plan(0);
  other["id"] = "plan-2";
  EXPECT_EQ(save(other, "op-1").refusal(), "Validation: Opération déjà utilisée.");
  EXPECT_EQ(dump(), before);
}

TEST_F(GeoPlans, RefusedSavesWriteNothing) {
  // Leaves revision 1 stored, which the cases below build on.
  ASSERT_FALSE(save(plan(0), "op-0").failed);
  const std::string other_project = seed_project("active", "P-2");
  struct Case {
    const char* what;
    // Alters a fresh plan(0) before it is sent.
    std::function<void(json&)> change;
    std::string operation;
    std::string refusal;
  };
  // An unaltered plan(0) would be refused because the plan exists, so a case expecting another
  // message either sets revision 1 or shows that its check comes earlier. The two large revisions
  // differ: 2^63 does not fit a signed 64-bit integer and counts as missing, while 2^63 - 1 fits
  // but has no successor.
  const std::vector<Case> cases{
      {"operation id of 101 bytes", [](json& p) { p["revision"] = 1; }, std::string(101, 'o'),
       "Validation: Opération invalide."},
      {"empty operation id", [](json& p) { p["revision"] = 1; }, "", "Validation: Opération invalide."},
      {"revision missing", [](json& p) { p.erase("revision"); }, "op-a", "Validation: Révision absente."},
      {"revision negative", [](json& p) { p["revision"] = -1; }, "op-a", "Validation: Révision absente."},
      {"revision not whole", [](json& p) { p["revision"] = 1.0; }, "op-a", "Validation: Révision absente."},
      {"revision 2^63", [](json& p) { p["revision"] = std::uint64_t{1} << 63; }, "op-a",
       "Validation: Révision absente."},
      {"revision 2^63 - 1, with no next one", [](json& p) { p["revision"] = std::numeric_limits<std::int64_t>::max(); },
       "op-a", "Validation: Révision hors limites."},
      {"new plan over a stored one", [](json&) {}, "op-a", "Validation: Ce plan existe déjà. Rechargez-le."},
      {"new plan whose id another project holds", [&](json& p) { p["projectId"] = other_project; }, "op-a",
       "Validation: Source d’un autre chantier ou indisponible."},
      {"new plan whose id another project holds, no evidence",
       [&](json& p) {
         // With its evidence the plan is refused for a source of another project, as in the case
         // before. Without it the save gets as far as the id, which is already taken whichever
         // project asks.
         p["projectId"] = other_project;
         p["objects"][0]["evidence"] = json::array();
       },
       "op-a", "Validation: Ce plan existe déjà. Rechargez-le."},
      {"stale revision", [](json& p) { p["revision"] = 5; }, "op-a",
       "Validation: Conflit de révision : conservez votre brouillon et rechargez le plan."},
      {"shared without a binding",
       [](json& p) {
         // The revision is the right one, so what stands in the way is the sharing, in a profile
         // that was not bound.
         p["revision"] = 1;
         p["shared"] = true;
         p["schema"] = 2;
       },
       "op-a", "Validation: Le partage nécessite un profil Corvantile Cloud. Le plan reste local."},
      {"flagged deleted", [](json& p) { p["deleted"] = true; }, "op-a",
       "Validation: Utilisez l’action Supprimer pour retirer cette situation."},
      {"not an object", [](json& p) { p = json::array(); }, "op-a", "Validation: Identité du plan absente."},
      {"id not text", [](json& p) { p["id"] = 7; }, "op-a", "Validation: Identité du plan absente."},
      {"project not text", [](json& p) { p.erase("projectId"); }, "op-a", "Validation: Chantier absent."},
      {"over 8,000,000 bytes",
       [](json& p) {
         // The notes alone take 8,000,000 bytes, so the rest of the plan puts the text over the
         // limit.
         p["revision"] = 1;
         p["notes"] = std::string(8'000'000, 'n');
       },
       "op-a", "Validation: Plan trop volumineux."},
  };
  const std::string before = dump();
  for (const Case& c : cases) {
    // Each case starts from a new copy, and the snapshot is compared inside the loop so that a
    // write is reported with the case that caused it.
    json document = plan(0);
    c.change(document);
    EXPECT_EQ(save(document, c.operation).refusal(), c.refusal) << c.what;
    EXPECT_EQ(dump(), before) << c.what;
  }
  sign_in(reader_);
  // The administrator could save this plan, as shown below, so the refusal is due to the reader's
  // role.
  EXPECT_EQ(save(plan(1), "op-a").refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  EXPECT_EQ(dump(), before);

  sign_in(admin_);
  // Revision 1 is still the current one after all the refusals. The notes leave 1,000 bytes for
  // the rest of the plan.
  json large = plan(1);
  large["notes"] = std::string(7'999'000, 'n');
  EXPECT_FALSE(save(large, std::string(100, 'o')).failed) << "an id of 100 bytes and a text under the cap";
}

TEST(GeoPlanText, CapIsEightMillionBytes) {
  json document{{"notes", ""}};
  // The frame is {"notes":""}, 12 bytes, so 7,999,988 letters fill the text to exactly 8,000,000.
  // Another letter makes 8,000,001.
  const std::size_t frame = common::write_json(document).size();
  document["notes"] = std::string(geo::max_document_bytes - frame, 'n');
  EXPECT_EQ(geo::stored_text(document, "trop").size(), 8'000'000U);
  document["notes"] = document["notes"].get<std::string>() + "n";
  // The second argument of stored_text is the message of the refusal, so callers can word it for
  // their own case.
  const auto refusal = projects_testing::error_of([&] { geo::stored_text(document, "trop"); });
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->message(), "trop");
}

TEST_F(GeoPlans, TheWriteGuardKeepsDeletedAndSharedPlans) {
  // Sharing needs a bound profile and a grant for the project that covers the present time; this
  // one runs from ten seconds ago to an hour ahead.
  bind();
  grant(project_, true, "responsable", now() - 10, now() + 3600);
  json shared = plan(0);
  shared["shared"] = true;
  ASSERT_FALSE(save(shared, "op-1").failed);
  const std::string before = dump();
  // Starts from the right revision but with "shared" false.
  json private_again = plan(1);
  EXPECT_EQ(save(private_again, "op-2").refusal(),
            "Validation: Une situation déjà partagée ne peut pas être rendue privée par une sauvegarde locale.");
  // Leaving the flag out counts as making the plan private too.
  private_again.erase("shared");
  EXPECT_EQ(save(private_again, "op-2").refusal(),
            "Validation: Une situation déjà partagée ne peut pas être rendue privée par une sauvegarde locale.");
  EXPECT_EQ(dump(), before);
  shared["revision"] = 1;
  // A plan that stays shared can still be saved, which gives revision 2.
  ASSERT_FALSE(save(shared, "op-2").failed);

  ASSERT_FALSE(erase(2, "Situation « Nord »", "op-3").failed);
  const std::string deleted = dump();
  // The deletion stored revision 3. The stale revision 2 and the current 3 get the same message,
  // so being up to date does not bring a deleted plan back.
  shared["revision"] = 2;
  EXPECT_EQ(save(shared, "op-4").refusal(),
            "Validation: Cette situation a été supprimée. Rechargez la liste ; une ancienne copie ne peut pas la "
            "rétablir.");
  shared["revision"] = 3;
  EXPECT_EQ(save(shared, "op-4").refusal(),
            "Validation: Cette situation a été supprimée. Rechargez la liste ; une ancienne copie ne peut pas la "
            "rétablir.");
  EXPECT_EQ(dump(), deleted);

  // With a stored text that cannot be parsed the flags are unknown, and the save is refused.
  execute("UPDATE geo_plans SET document_json='{'");
  EXPECT_EQ(save(shared, "op-4").refusal(), "Validation: Plan enregistré illisible.");
}

// The guard reads a stored plan's flags from its text when that is in the
// written form, else through the database's JSON functions; either way its
// verdict is the one those functions give.
TEST_F(GeoPlans, TheWriteGuardReadsStoredFlagsAsTheDatabaseDoes) {
  const std::vector<std::string> stored{
      R"({"deleted":true,"id":"p"})",
      R"({"deleted":false,"shared":true})",
      R"({"deleted":false,"shared":false,"x":[180.5,-12.25]})",
      R"({"deleted":1,"shared":"true"})",
      R"({"a":{"deleted":true,"shared":true}})",
      R"({"deleted":true,"x":0.00001})",
      R"({"shared":true,"x":1e-05})",
      R"({ "deleted" : true })",
      R"({"deleted":false,"deleted":true})",
      R"({"deleted":true,"deleted":false})",
      R"({"\u0064eleted":true})",
      R"({"deleted":true,"s":"\ud800"})",
      R"([{"deleted":true}])",
      R"({"deleted":true)",
      R"({"deleted":true} x)",
  };
  // One row is enough: the loop replaces its text for each case.
  execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES('p','" + project_ +
          "',1,'{}','t')");
  // The guard is given just the plan's id and project, so its verdict can come from nothing but
  // the stored row.
  const json sent{{"id", "p"}, {"projectId", project_}};
  // What the database's JSON functions make of the text, worded as the guard's refusals.
  const auto database_verdict = [](sqlite::Connection& db) -> std::string {
    // json_type raises an error on malformed JSON, hence the CASE: such a text gives nulls and is
    // recognised by json_valid alone.
    sqlite::Statement flags = db.prepare(
        "SELECT json_valid(document_json),"
        "CASE WHEN json_valid(document_json) THEN json_type(document_json,'$.deleted') END,"
        "CASE WHEN json_valid(document_json) THEN json_type(document_json,'$.shared') END FROM geo_plans");
    flags.step();
    // The order matters when several apply: unreadable comes first, then deleted, then shared.
    // json_type says "true" for the JSON value true alone; 1 is "integer" and "true" in quotes is
    // "text", so neither sets a flag here.
    if (flags.column_int(0) != 1) return "Plan enregistré illisible.";
    if (flags.column_optional_text(1) == "true") return "supprimée";
    if (flags.column_optional_text(2) == "true") return "partagée";
    return "";
  };
  for (const std::string& text : stored) {
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute("UPDATE geo_plans SET document_json=?1", text);
      const std::string expected = database_verdict(store.connection);
      const auto refusal =
          projects_testing::error_of([&] { geo::ensure_writable(store.connection, sent); });
      const std::string got = refusal ? refusal->message() : "";
      // An empty verdict or the unreadable message must match exactly. For the two flags the
      // verdict is just a word that the guard's longer message has to contain.
      if (expected.empty() || expected == "Plan enregistré illisible.")
        EXPECT_EQ(got, expected) << text;
      else
        EXPECT_NE(got.find(expected), std::string::npos) << text << ": " << got;
    });
  }
}

// The listing writes each live plan as dump writes its reading, from the
// stored text itself where that is the same.
TEST_F(GeoPlans, ListedPlansAreTheDumpOfTheirReading) {
  const std::vector<std::string> stored{
      R"({"id":"a","name":"\"é\"\n\u0001","x":[180.5,-12.25,7]})",
      R"({"id":"b","x":0.00001})",
      R"({"id":"c","x":1000000000000000.0})",
      R"({"id":"d","x":1e-05})",
      R"({"name":"e","id":"e"})",
      R"({"id": "f"})",
      R"({"id":"g","s":"\u00e9\/"})",
      R"({"deleted":true,"id":"h"})",
      R"({"deleted":1,"id":"i"})",
      R"({"deleted":1.0,"id":"j"})",
      R"({"deleted":false,"id":"k"})",
      R"({"deleted":"1","id":"l"})",
      R"({"deleted":0,"id":"m"})",
      R"({"deleted":{"x":true},"id":"n"})",
      R"({ "deleted":true,"id":"o"})",
      R"(["deleted",true])",
  };
  std::string expected = "[";
  for (std::size_t k = 0; k < stored.size(); ++k) {
    // Listed last saved first: the first row is the newest.
    execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES('r" + std::to_string(k) +
            "','" + project_ + "',1,'" + stored[k] + "','2026-12-" + std::to_string(30 - k) + "T00:00:00+00:00')");
    const json document = common::parse_json(stored[k]);
    const auto deleted = document.is_object() ? document.find("deleted") : document.end();
    // Left out when true or when equal to 1, which includes 1.0. nlohmann does not hold true and 1
    // equal, so the number needs its own test; "1" in quotes, 0, false and an object stay in the
    // list.
    if (deleted != document.end() && (*deleted == true || (deleted->is_number() && *deleted == 1))) continue;
    // The text starts as "[", so a length above 1 means a plan has already been added and a comma
    // is due.
    expected += (expected.size() > 1 ? "," : "") + document.dump();
  }
  expected += "]";
  // Called directly because the text itself is compared, down to escapes and number spelling.
  const std::string listed = state_->with_store(
      "", [&](shell::Store& store) { return geo::live_plans(store.connection, project_, now()); });
  EXPECT_EQ(listed, expected);
}

TEST_F(GeoPlans, ASharedPlanIsJournalledWithItsSourcesAPrivateOneIsNot) {
  bind();
  grant(project_, true, "responsable", now() - 10, now() + 3600);
  // Binding and grant are in place, so nothing but the plan's own flag keeps it out of the outbox.
  ASSERT_FALSE(save(plan(0), "op-1").failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);

  json shared = plan(1);
  shared["shared"] = true;
  const Reply saved = save(shared, "op-2");
  ASSERT_FALSE(saved.failed) << saved.refusal();
  // The inner query sorts before the kinds are joined. The source comes ahead of the plan that
  // cites it.
  EXPECT_EQ(stored("SELECT group_concat(kind,',') FROM (SELECT kind FROM sync_outbox ORDER BY sequence)"),
            "geo_source,geo_plan");
  EXPECT_EQ(stored("SELECT entity_id FROM sync_outbox WHERE kind='geo_plan'"), plan_id);

  // Saved again with the same source: the plan is queued a second time and the source is not.
  shared["revision"] = 2;
  ASSERT_FALSE(save(shared, "op-3").failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='geo_source'"), 1) << "a chunk is queued once";
  ASSERT_FALSE(erase(3, "Situation « Nord »", "op-4").failed);
  // The shared saves op-2 and op-3 and the deletion op-4 make three; the private save op-1 left
  // none.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='geo_plan'"), 3) << "the deletion travels too";
}

TEST_F(GeoPlans, ListingShowsLivePlansLastSavedFirst) {
  // Archiving does not hide a plan from the listing, unlike deletion.
  json archived = plan(0);
  archived["archived"] = true;
  ASSERT_FALSE(save(archived, "op-1").failed);
  json second = plan(0);
  second["id"] = "plan-2";
  second["name"] = "Deuxième";
  ASSERT_FALSE(save(second, "op-2").failed);
  json third = plan(0);
  third["id"] = "plan-3";
  third["name"] = "Troisième";
  ASSERT_FALSE(save(third, "op-3").failed);
  // The plan saved last so far is the one deleted, so the order checked below does not rest on it.
  ASSERT_FALSE(erase(1, "Troisième", "op-4", "plan-3").failed);
  archived["revision"] = 1;
  // Saving the oldest plan again moves it ahead of "plan-2": the order follows the last save, not
  // the creation.
  ASSERT_FALSE(save(archived, "op-5").failed);

  sign_in(reader_);
  const Reply listed = invoke("geo_list", {{"projectId", project_}});
  ASSERT_FALSE(listed.failed) << listed.refusal();
  ASSERT_EQ(listed.value.size(), 2U);
  EXPECT_EQ(listed.value[0]["id"], plan_id);
  EXPECT_EQ(listed.value[0]["revision"], 2);
  EXPECT_EQ(listed.value[1]["id"], "plan-2");

  EXPECT_EQ(invoke("geo_list", {{"projectId", "9a9a9a9a-0000-4000-8000-000000000000"}}).refusal(),
            "Validation: Chantier inaccessible dans ce profil.");
  // One unreadable plan makes the whole listing fail; it is not skipped silently.
  execute("UPDATE geo_plans SET document_json='{\"id\":' WHERE id='plan-2'");
  EXPECT_EQ(invoke("geo_list", {{"projectId", project_}}).refusal(), "Validation: Plan illisible.");
}

TEST_F(GeoPlans, ListingLeavesOutWhatTheDatabaseReadsAsDeleted) {
  // `deleted` as SQLite's JSON extraction compares it with 1.
  const std::vector<std::pair<json, bool>> cases{{true, false}, {1, false},   {1.0, false}, {false, true},
                                                 {0, true},    {"1", true},  {nullptr, true}};
  std::vector<std::string> expected;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    json sent = plan(0);
    sent["id"] = "plan-deleted-" + std::to_string(k);
    // A save flagged true is refused, so that plan is saved without the flag and receives it by
    // SQL. The other values pass through the command.
    const bool boolean_true = cases[k].first == true;
    if (!boolean_true) sent["deleted"] = cases[k].first;
    ASSERT_FALSE(save(sent, "op-" + std::to_string(k)).failed) << k;
    if (boolean_true) execute("UPDATE geo_plans SET document_json=json_set(document_json,'$.deleted',json('true')) "
                              "WHERE id='" + sent["id"].get<std::string>() + "'");
    // Inserted at the front because the newest comes first: the expected ids end in 6, 5, 4, 3.
    if (cases[k].second) expected.insert(expected.begin(), sent["id"]);
  }
  const Reply listed = invoke("geo_list", {{"projectId", project_}});
  ASSERT_FALSE(listed.failed) << listed.refusal();
  std::vector<std::string> ids;
  for (const json& listed_plan : listed.value) ids.push_back(listed_plan["id"]);
  EXPECT_EQ(ids, expected);
}

// A deletion keeps the row and writes one more revision over it, so the three saves are followed
// by revision 4.
TEST_F(GeoPlans, DeletionWritesALastRevisionOnce) {
  ASSERT_FALSE(save(plan(0), "op-1").failed);
  ASSERT_FALSE(save(plan(1), "op-2").failed);
  ASSERT_FALSE(save(plan(2), "op-3").failed);
  // A technician deletes what the administrator saved; the stamps and the audit event must name
  // the technician.
  sign_in(technician_);
  const Reply deleted = erase(3, "Situation « Nord »", "op-del");
  ASSERT_FALSE(deleted.failed) << deleted.refusal();
  EXPECT_EQ(deleted.value["revision"], 4);
  EXPECT_EQ(deleted.value["deleted"], true);
  EXPECT_EQ(deleted.value["archived"], true);
  // One moment is used for both members.
  EXPECT_EQ(deleted.value["deletedAt"], deleted.value["updatedAt"]);
  EXPECT_EQ(deleted.value["deletedBy"], technician_);
  // Members the rules do not read survive a deletion as they do a save.
  EXPECT_EQ(deleted.value["layers"], plan()["layers"]);
  EXPECT_EQ(stored("SELECT document_json FROM geo_plans"), common::write_json(deleted.value));
  EXPECT_EQ(scalar("SELECT revision FROM geo_plans"), 4);
  EXPECT_EQ(scalar("SELECT revision FROM geo_plan_history WHERE operation_id='op-del'"), 4);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='geo_plan_deleted' AND user_id='" + technician_ +
                   "'"),
            1);
  EXPECT_TRUE(invoke("geo_list", {{"projectId", project_}}).value.empty());

  const std::string after = dump();
  // The same operation is answered from what it stored. A new operation starting from revision 3,
  // the one the deletion was made on, gets that same answer and writes nothing.
  EXPECT_EQ(erase(3, "Situation « Nord »", "op-del").value, deleted.value);
  EXPECT_EQ(erase(3, "Situation « Nord »", "op-again").value, deleted.value);
  // Revision 5 was never stored, so this is not a repeat of the deletion and is refused.
  EXPECT_EQ(erase(5, "Situation « Nord »", "op-again").refusal(),
            "Validation: La situation a changé depuis son ouverture. Rechargez-la avant de la supprimer.");
  EXPECT_EQ(dump(), after);
}

TEST_F(GeoPlans, RefusedDeletionsWriteNothing) {
  ASSERT_FALSE(save(plan(0), "op-1").failed);
  // Leaves revision 2 stored and both operation ids used.
  ASSERT_FALSE(save(plan(1), "op-2").failed);
  const std::string name = "Situation « Nord »";
  const std::string changed = "Validation: La situation a changé depuis son ouverture. Rechargez-la avant de la "
                              "supprimer.";
  struct Case {
    std::int64_t revision;
    std::string name;
    std::string operation;
    std::string id;
    std::string refusal;
  };
  // The request 2, name, "op-d", plan_id would succeed, and each case changes one part of it.
  // Names are compared exactly, a trailing space included. In the last case "op-2" belongs to a
  // save, whose stored plan must not be given as the answer to a deletion.
  const std::vector<Case> cases{
      {2, name + " ", "op-d", plan_id,
       "Validation: Le nom de la situation a changé. Rechargez-la et confirmez à nouveau."},
      {2, "   ", "op-d", plan_id, "Validation: Demande de suppression invalide."},
      {2, std::string(201, 'n'), "op-d", plan_id, "Validation: Demande de suppression invalide."},
      {0, name, "op-d", plan_id, "Validation: Demande de suppression invalide."},
      {2, name, "", plan_id, "Validation: Demande de suppression invalide."},
      {2, name, std::string(101, 'o'), plan_id, "Validation: Demande de suppression invalide."},
      {2, name, "op-d", std::string(81, 'i'), "Validation: Demande de suppression invalide."},
      {2, name, "op-d", "plan-ailleurs", "Validation: Situation introuvable dans ce chantier."},
      {1, name, "op-d", plan_id, changed},
      {3, name, "op-d", plan_id, changed},
      {2, name, "op-2", plan_id,
       "Validation: Cet identifiant d’opération a déjà été utilisé pour une autre demande."},
  };
  // Gives another project a plan of its own, so that its id exists and is still not found from
  // this one. The evidence is emptied because the source belongs to the first project.
  const std::string other_project = seed_project("active", "P-2");
  json elsewhere = plan(0);
  elsewhere["id"] = "plan-ailleurs";
  elsewhere["projectId"] = other_project;
  elsewhere["objects"][0]["evidence"] = json::array();
  ASSERT_FALSE(save(elsewhere, "op-3").failed);
  // Taken once the other project's plan is stored, so that save is not mistaken for a change.
  const std::string before = dump();
  for (const Case& c : cases) {
    EXPECT_EQ(erase(c.revision, c.name, c.operation, c.id).refusal(), c.refusal) << c.name << " " << c.revision;
    EXPECT_EQ(dump(), before) << c.name << " " << c.revision;
  }
  sign_in(reader_);
  // All three arguments are invalid, yet the role is what is refused: it is checked before the
  // request itself.
  EXPECT_EQ(erase(0, "", "").refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  sign_in(admin_);
  // The same empty request shows that the project's status, too, comes before the arguments.
  execute("UPDATE projects SET status='completed' WHERE id='" + project_ + "'");
  EXPECT_EQ(erase(0, "", "").refusal(), "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  execute("UPDATE projects SET status='active' WHERE id='" + project_ + "'");
  // Sets the highest 64-bit revision in the column and then in the document, so the two agree and
  // the request matches them. What remains is that no next revision can be written.
  execute("UPDATE geo_plans SET revision=9223372036854775807 WHERE id='" + std::string(plan_id) + "'");
  execute("UPDATE geo_plans SET document_json=json_set(document_json,'$.revision',9223372036854775807)");
  EXPECT_EQ(erase(9223372036854775807, name, "op-d").refusal(), "Validation: Révision hors limites.");
  execute("UPDATE geo_plans SET document_json='[' WHERE id='" + std::string(plan_id) + "'");
  // The column still holds the highest revision, so 2 would be a mismatch; the unreadable text is
  // reported first.
  EXPECT_EQ(erase(2, name, "op-d").refusal(), "Validation: Situation illisible.");
}

// A management document of the input sections with one version.
std::string input_document(const std::string& section, bool deleted) {
  sync_protocol::project_document::DocumentVersion version;
  version.id = "v1";
  // Dereferenced without a test, which holds as long as source_id is a valid UUID.
  version.source_id = *common::Uuid::parse(source_id);
  version.hash = std::string(64, 'a');
  version.name = "plan.pdf";
  version.kind = "pdf";
  version.size = 4;
  sync_protocol::project_document::ProjectDocument document;
  document.section = section;
  document.title = "Plan de voies";
  document.created_by = "id-admin";
  document.created_at = "2025-01-01T00:00:00+00:00";
  document.versions.push_back(version);
  document.deleted = deleted;
  return common::to_text(document);
}

TEST_F(GeoPlans, InputVersionsComeFromLiveInputDocumentsOfTheProject) {
  const std::string other_project = seed_project("active", "P-2");
  // The revision is fixed at 3, the value the load at the end of the test expects. The payload
  // goes between single quotes, so it may hold no apostrophe.
  const auto add = [&](const std::string& id, const std::string& project, const std::string& section, bool deleted) {
    execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES('" + id + "','" +
            project + "',3,'" + input_document(section, deleted) + "','t')");
  };
  // The first document is acceptable. The other three differ from it in one respect each: the
  // project, the deletion flag, or a section outside the input ones.
  add("d-input", project_, "200.PT", false);
  add("d-other", other_project, "200.PT", false);
  add("d-deleted", project_, "200.PT", true);
  add("d-folder", project_, "105.00", false);
  // Gives the refusal's message, or an empty text on success; in that case the name of the version
  // found has been checked as well.
  const auto version = [&](const std::string& document, const std::string& id) -> std::string {
    const auto refusal = projects_testing::error_of([&] {
      state_->with_store("", [&](shell::Store& s) {
        EXPECT_EQ(geo::input_version(s.connection, project_, document, id, now()).name, "plan.pdf");
      });
    });
    return refusal ? refusal->message() : "";
  };
  EXPECT_EQ(version("d-input", "v1"), "");
  EXPECT_EQ(version("d-input", "v2"), "Version introuvable.");
  // These documents exist, and the three reasons share one message. An id that exists nowhere gets
  // a different one below.
  for (const char* refused : {"d-other", "d-deleted", "d-folder"})
    EXPECT_EQ(version(refused, "v1"), "Document absent des Données d’entrée de ce chantier.") << refused;
  EXPECT_EQ(version("d-none", "v1"), "Document introuvable.");
  state_->with_store("", [&](shell::Store& s) {
    // load takes an id without a project and reports the project the document belongs to, so
    // comparing projects is left to its caller.
    const auto loaded = projects::management::load(s.connection, "d-input", now());
    EXPECT_EQ(loaded.project_id, project_);
    EXPECT_EQ(loaded.revision, 3);
    EXPECT_EQ(loaded.document.title, "Plan de voies");
  });
  bind();  // bound without a grant: the project is no longer allowed
  // The same document and version were accepted at the start of the checks; the missing grant is
  // all that has changed.
  EXPECT_EQ(version("d-input", "v1"), project_access::refusal_message);
}

}  // namespace geo_plan_commands_test
