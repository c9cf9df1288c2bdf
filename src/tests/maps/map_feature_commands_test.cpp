// The project map's features through the registry: creation stamped by the
// actor whatever the page sent, updates under the revision check, withdrawal
// and what follows it, the change rule's refusals in French, the listing's
// standing and synchronisation status, on a workstation alone and on a
// bound one; every refusal leaves the features, the journal and the audit
// trail as they were.
#include "maps/project_map.hpp"
#include "doors/project_access.hpp"
#include "tests/projects/fixture.hpp"

#include "common/uuid.hpp"

#include <map>
#include <string>
#include <vector>

namespace map_feature_commands_test {
namespace {

using nlohmann::json;
using projects_testing::Reply;

// A well-formed id other than the signed-in actor's, so a stamp taken from the page instead of the
// session would show.
constexpr std::string_view someone_else = "33333333-3333-4333-8333-333333333333";

// A valid feature to send: a zone gets three points that enclose a surface, every other kind a
// single point. The four stamps are empty because creation fills them in.
json feature(std::string title = "Poste 2", std::string kind = "poste") {
  json coordinates = kind == "zone" ? json::array({{2.0, 48.0}, {2.1, 48.0}, {2.1, 48.1}}) : json::array({{2.44, 48.62}});
  return {{"kind", std::move(kind)}, {"title", std::move(title)}, {"notes", ""}, {"coordinates", coordinates},
          {"deleted", false},        {"createdBy", ""},           {"createdAt", ""}, {"updatedBy", ""},
          {"updatedAt", ""}};
}

class MapFeatures : public projects_testing::Workstation {
 protected:
  MapFeatures() : project_(seed_project()) { sign_in(technician_); }

  // Without an id the command receives null and creates; with one it updates. An empty project
  // stands for the fixture's own.
  Reply save(const json& event, std::optional<std::string> id = std::nullopt, std::int64_t revision = 0,
             const std::string& project = {}) {
    return invoke("map_feature_save", {{"projectId", project.empty() ? project_ : project},
                                       {"id", id ? json(*id) : json()},
                                       {"expectedRevision", revision},
                                       {"event", event}});
  }
  // Creates a feature and returns the whole reply value, with id, revision, sync and event. The
  // check is an EXPECT because a fatal assertion cannot be used in a function that returns a
  // value.
  json created(const json& event = feature()) {
    const Reply reply = save(event);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  Reply list(const std::string& project = {}) {
    return invoke("map_features_list", {{"projectId", project.empty() ? project_ : project}});
  }
  // Writes the features, the outbox and the audit trail as one text, so that comparing two
  // snapshots reveals any row added, removed or altered in the columns read. Each query is
  // ordered, so the same content gives the same text. The feature part includes updated_at, which
  // catches a row rewritten with nothing but a new time.
  std::string tables() {
    return state_->with_store("", [](shell::Store& store) {
      std::string dump;
      for (const char* sql : {"SELECT id||revision||payload||updated_at FROM map_features ORDER BY id",
                              "SELECT operation_id||status FROM sync_outbox ORDER BY sequence",
                              "SELECT action||entity_id FROM audit_events ORDER BY created_at,id"}) {
        sqlite::Statement rows = store.connection.prepare(sql);
        while (rows.step()) dump += rows.column_text(0) + "\n";
      }
      return dump;
    });
  }

  std::string project_;
};

TEST_F(MapFeatures, CreationIsStampedByTheActorAndAnUpdateKeepsTheCreation) {
  json sent = feature();
  sent["createdBy"] = someone_else;
  sent["createdAt"] = "2020-01-01T00:00:00+00:00";
  sent["updatedBy"] = someone_else;
  const Reply first = save(sent, std::nullopt, 41);  // the revision is ignored at creation
  ASSERT_FALSE(first.failed) << first.refusal();
  // A reference into first, as is stored below, so first has to stay alive and unchanged to the
  // end of the test.
  const json& saved = first.value;
  const std::string id = saved.at("id");
  // Parsing and writing the id again must give the same text, which holds only if it was stored in
  // the canonical spelling.
  EXPECT_EQ(common::Uuid::parse(id)->to_string(), id);
  EXPECT_EQ(saved.at("revision"), 1);
  // The save reply says pending even with an empty outbox, whereas the list gives null for the
  // same feature at the end of this test. The two must not be taken for the same reading.
  EXPECT_EQ(saved.at("sync"), "pending");  // nothing was queued: the workstation works alone
  EXPECT_EQ(saved.at("changed"), false);
  const json& stored = saved.at("event");
  EXPECT_EQ(stored.at("createdBy"), technician_);
  EXPECT_EQ(stored.at("updatedBy"), technician_);
  // A creation takes its time once: two separate clock readings could differ.
  EXPECT_EQ(stored.at("createdAt"), stored.at("updatedAt"));
  EXPECT_TRUE(std::string(stored.at("createdAt")).ends_with("+00:00"));
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='map.save' AND entity_type='map_feature' AND "
                   "entity_id='" + id + "' AND user_id='" + technician_ + "'"),
            1);
  // The row's updated_at column repeats the payload's updatedAt, and the two have to stay equal.
  EXPECT_EQ(scalar("SELECT count(*) FROM map_features WHERE id='" + id + "' AND project_id='" + project_ +
                   "' AND json_extract(payload,'$.title')='Poste 2' AND updated_at=json_extract(payload,'$.updatedAt')"),
            1);

  // The update starts from the stored record, not from what was first sent, because the creator
  // and the creation time must come back unchanged or the save is refused as inconsistent.
  json moved = stored;
  moved["coordinates"] = json::array({{2.45, 48.63}});
  const Reply second = save(moved, id, 1);
  ASSERT_FALSE(second.failed) << second.refusal();
  EXPECT_EQ(second.value.at("revision"), 2);
  EXPECT_EQ(second.value.at("event").at("createdAt"), stored.at("createdAt"));
  // Counted over every feature: one audit row for the creation and one for the move.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='map.save'"), 2);

  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  EXPECT_EQ(listed.value.at("me"), technician_);
  EXPECT_EQ(listed.value.at("role"), "responsable");
  EXPECT_EQ(listed.value.at("canManage"), true);
  // Asserted, because the next line reads the first item.
  ASSERT_EQ(listed.value.at("items").size(), 1u);
  const json& item = listed.value.at("items")[0];
  EXPECT_EQ(item.at("id"), id);
  EXPECT_EQ(item.at("revision"), 2);
  EXPECT_TRUE(item.at("sync").is_null());  // never queued
  EXPECT_EQ(item.at("event"), second.value.at("event"));
}

TEST_F(MapFeatures, RefusalsLeaveEveryTableAsItWas) {
  const json saved = created();
  const std::string id = saved.at("id");
  // Taken after one successful creation, so the snapshot holds a real row that a refused save
  // could damage.
  const std::string before = tables();
  json changed_creator = saved.at("event");
  changed_creator["createdBy"] = someone_else;
  json changed_creation = saved.at("event");
  changed_creation["createdAt"] = "2020-01-01T00:00:00+00:00";
  json withdrawn_at_creation = feature();
  withdrawn_at_creation["deleted"] = true;
  // The three points lie on one line: from the first, the others are at (0.1, 0.1) and (0.2, 0.2),
  // and 0.1 × 0.2 − 0.1 × 0.2 is 0. There are enough points for a zone, so only the surface check
  // can refuse it.
  json flat_zone = feature("Zone de travaux", "zone");
  flat_zone["coordinates"] = json::array({{2.0, 48.0}, {2.1, 48.1}, {2.2, 48.2}});
  json far_away = feature();
  far_away["coordinates"] = json::array({{200.0, 48.0}});
  struct Case {
    json event;
    std::optional<std::string> id;
    std::int64_t revision;
    std::string refusal;
  };
  // The stored revision is 1, so 0 is behind and 2 is ahead, and both are refused: the check is
  // for equality, not for being at least as recent. An unknown id with a plausible revision is not
  // found, rather than created under that id. Each of the other cases breaks one rule, so its
  // message tells which check answered.
  const std::vector<Case> cases = {
      {saved.at("event"), id, 0, "Validation: La carte a changé entre-temps : rechargez-la avant de continuer."},
      {saved.at("event"), id, 2, "Validation: La carte a changé entre-temps : rechargez-la avant de continuer."},
      {saved.at("event"), "5d2a5f52-0d7e-4c4e-9d8e-000000000000", 1, "Validation: Repère introuvable."},
      {changed_creator, id, 1, "Validation: Repère incohérent : rechargez la carte."},
      {changed_creation, id, 1, "Validation: Repère incohérent : rechargez la carte."},
      {withdrawn_at_creation, {}, 0, "Validation: Repère incohérent : rechargez la carte."},
      {feature("   "), {}, 0, "Validation: Repère incomplet : nom ou notes invalides."},
      {feature("Poste", "gare"), {}, 0, "Validation: Repère incomplet : type inconnu."},
      {far_away, {}, 0, "Validation: Repère incomplet : coordonnées invalides."},
      {flat_zone, {}, 0, "Validation: Repère incomplet : zone sans surface."},
  };
  for (const Case& tried : cases) {
    EXPECT_EQ(save(tried.event, tried.id, tried.revision).refusal(), tried.refusal) << tried.event.dump();
    // Compared after each attempt rather than once at the end, so a failure points at the attempt
    // that wrote something.
    EXPECT_EQ(tables(), before);
  }

  // Unknown members are refused by the registry before the command runs.
  json extra = feature();
  extra["colour"] = "red";
  // Only the failure is checked, as the wording belongs to the registry and not to the map.
  EXPECT_TRUE(save(extra).failed);

  // Seeding further projects touches none of the three tables in the snapshot, so before still
  // holds at the comparisons below.
  const std::string elsewhere = seed_project("active", "P-2");
  // The id, the revision and the record are all right; only the project differs, so nothing else
  // can explain the refusal.
  EXPECT_EQ(save(saved.at("event"), id, 1, elsewhere).refusal(), "Validation: Repère d’un autre chantier.");
  const std::string completed = seed_project("completed", "P-3");
  EXPECT_EQ(save(feature(), std::nullopt, 0, completed).refusal(),
            "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  EXPECT_FALSE(list(completed).failed);  // a completed project is still listed
  EXPECT_EQ(tables(), before);

  sign_in(reader_);  // refused before the project guard
  // The project does not exist, so a guard that ran ahead of the account check would have answered
  // with another message.
  EXPECT_EQ(save(feature(), std::nullopt, 0, "absent").refusal(),
            "Forbidden: Le compte lecteur est en consultation seule.");
  const Reply as_reader = list();
  ASSERT_FALSE(as_reader.failed) << as_reader.refusal();
  EXPECT_EQ(as_reader.value.at("canManage"), false);
  // The role is the standing in the project and stays the same for a reader; canManage is what
  // carries the account's own limit.
  EXPECT_EQ(as_reader.value.at("role"), "responsable");
  EXPECT_EQ(as_reader.value.at("items").size(), 1u);
  // Covers the listings too: reading the map leaves no audit row.
  EXPECT_EQ(tables(), before);
}

TEST_F(MapFeatures, AWithdrawnFeatureLeavesTheListAndStaysWithdrawn) {
  const json saved = created();
  const std::string id = saved.at("id");
  const json other = created(feature("Accès nord", "acces"));
  json withdrawn = saved.at("event");
  // There is no separate command for withdrawing: it is an ordinary save with deleted set, under
  // the same revision check, and it takes the next revision.
  withdrawn["deleted"] = true;
  const Reply withdrawal = save(withdrawn, id, 1);
  ASSERT_FALSE(withdrawal.failed) << withdrawal.refusal();
  EXPECT_EQ(withdrawal.value.at("revision"), 2);
  EXPECT_EQ(withdrawal.value.at("event").at("deleted"), true);
  EXPECT_EQ(scalar("SELECT revision FROM map_features WHERE id='" + id + "'"), 2);  // the row stays

  // Copied out of the reply, which is a temporary and gone at the end of this line.
  const json items = list().value.at("items");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("id"), other.at("id"));

  const std::string before = tables();
  // Saving the withdrawn record again always stamps a new updatedAt.
  EXPECT_EQ(save(withdrawal.value.at("event"), id, 2).refusal(), "Validation: Ce repère a été retiré de la carte.");
  // Sent with the current revision 2, so the refusal comes from the withdrawal and not from the
  // revision check. Withdrawal is final: a save can neither repeat it nor undo it.
  json revived = withdrawal.value.at("event");
  revived["deleted"] = false;
  EXPECT_EQ(save(revived, id, 2).refusal(), "Validation: Ce repère a été retiré de la carte.");
  EXPECT_EQ(tables(), before);
}

TEST_F(MapFeatures, OneUnreadableRowFailsTheListAndTheSaveOverIt) {
  // A project without features gives an empty list, not a refusal.
  EXPECT_TRUE(list().value.at("items").empty());
  const json saved = created();
  // Written straight into the table because the command would not store it: the payload is valid
  // JSON but has only its kind.
  execute("INSERT INTO map_features(id,project_id,revision,payload,updated_at) VALUES("
          "'a0000000-0000-4000-8000-000000000001','" + project_ + "',1,'{\"kind\":\"poste\"}','2026-01-01T00:00:00+00:00')");
  // The readable feature created above is not listed either: the list refuses as a whole rather
  // than leave the bad row out silently.
  EXPECT_EQ(list().refusal(), "Validation: Repère local illisible.");
  // The revision matches the row's, so the save gets as far as the stored payload, and it refuses
  // instead of writing a good record over one it cannot read.
  EXPECT_EQ(save(feature(), "a0000000-0000-4000-8000-000000000001", 1).refusal(),
            "Validation: Repère local illisible.");
}

// The list's text against the record's own writing of what it decodes,
// whatever form each stored payload has: the list may carry a payload as
// it stands only where that is the writing.
TEST_F(MapFeatures, TheListIsTheRecordsWritingOfEachStoredPayload) {
  // The common end of the payloads, so that the cases differ only in what comes before it. Its
  // first comma follows "deleted":false, so the withdrawn cases cut there and put "deleted":true
  // in front of the rest, from createdBy on.
  const std::string tail =
      R"("deleted":false,"createdBy":"u","createdAt":"2026-01-01T00:00:00+00:00","updatedBy":"u",)"
      R"("updatedAt":"2026-01-01T00:00:00+00:00"})";
  // The first row is withdrawn, so the first item listed is not the first row read, which would
  // show up a separator written per row. Several payloads decode to a plain record but are spelled
  // otherwise: [[2.50,4.85e1]] is the point 2.5, 48.5, so copying its stored text would not give
  // the record's own writing.
  const std::vector<std::pair<std::string, std::string>> payloads{
      {"withdrawn before any listed",
       R"({"kind":"poste","title":"B","notes":"","coordinates":[[2.5,48.5]],"deleted":true,)" +
           tail.substr(tail.find(',') + 1)},
      {"as written", R"({"kind":"poste","title":"Poste 2","notes":"","coordinates":[[2.44,48.62]],)" + tail},
      {"escapes the writer writes",
       R"({"kind":"poste","title":"\"Nord\"\\\n\u0001","notes":"é","coordinates":[[-0.0,0.30000000000000004]],)" + tail},
      {"integral coordinates", R"({"kind":"poste","title":"A","notes":"","coordinates":[[2,48]],)" + tail},
      {"a raw-written character escaped", R"({"kind":"poste","title":"\u00e9","notes":"","coordinates":[[2.5,48.5]],)" + tail},
      {"a solidus escaped", R"({"kind":"poste","title":"a\/b","notes":"","coordinates":[[2.5,48.5]],)" + tail},
      {"a longer spelling", R"({"kind":"poste","title":"A","notes":"","coordinates":[[2.50,4.85e1]],)" + tail},
      {"a small value", R"({"kind":"poste","title":"A","notes":"","coordinates":[[1e-05,48.5]],)" + tail},
      {"members in another order", R"({"title":"A","kind":"poste","notes":"","coordinates":[[2.5,48.5]],)" + tail},
      {"a defaulted member left out", R"({"kind":"poste","title":"A","coordinates":[[2.5,48.5]],)" + tail},
      {"white space", R"({"kind": "poste","title":"A","notes":"","coordinates":[[2.5,48.5]],)" + tail},
      {"white space after the record", R"({"kind":"poste","title":"A","notes":"","coordinates":[[2.5,48.5]],)" + tail + "\n"},
      {"a name escaped", R"({"\u006bind":"poste","title":"A","notes":"","coordinates":[[2.5,48.5]],)" + tail},
      {"withdrawn", R"({"kind":"poste","title":"A","notes":"","coordinates":[[2.5,48.5]],"deleted":true,)" +
                        tail.substr(tail.find(',') + 1)},
  };
  maps::FeatureList expected;
  for (std::size_t k = 0; k < payloads.size(); ++k) {
    // The digits are swapped on purpose or not, but they matter: k = 1 ends in 10 and k = 10 ends
    // in 01, so the order by id is not the order of insertion. The expected items are in insertion
    // order, so a list sorted by id would fail. Two digits keep the ids well formed and distinct
    // up to k = 99.
    const std::string id = "a0000000-0000-4000-8000-0000000000" + std::to_string(k % 10) + std::to_string(k / 10);
    // The payload goes into the SQL between single quotes, so none may contain one. Backslashes
    // need no care, since SQLite gives them no meaning in a string.
    execute("INSERT INTO map_features(id,project_id,revision,payload,updated_at) VALUES('" + id + "','" + project_ +
            "'," + std::to_string(k + 1) + ",'" + payloads[k].second + "','2026-01-01T00:00:00+00:00')");
    const auto event = maps::decode(payloads[k].second);
    // Each expected item is built from the decoded payload, never from its text. The two withdrawn
    // rows are left out, which makes 12 items of 14 rows.
    if (!event.deleted) expected.items.push_back({.id = id, .revision = static_cast<std::int64_t>(k + 1), .event = event});
  }
  // Row 0 is withdrawn, so items[1] is row 2. One item with a status among others without covers
  // both forms of the sync member.
  execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES("
          "'op-1','" + expected.items[1].id + "','" + project_ + "','map_feature','{}','accepted','t')");
  expected.items[1].sync = "accepted";
  domain::User user;
  user.id = technician_;
  user.role = domain::Role::technician;
  // The list is called directly, below the registry, because the test needs the text exactly as
  // written: a parsed reply would have lost the spelling under test.
  const std::string listed = state_->with_store("", [&](shell::Store& store) {
    expected.me = maps::actor(store.connection, user);
    return maps::list(store.connection, user, false, project_, now());
  });
  const json read = json::parse(listed);
  // The role and the right to manage are taken from the answer itself: they are not what is tested
  // here, and the comparison is left to turn on the items and the writing.
  expected.role = read.at("role");
  expected.can_manage = read.at("canManage");
  EXPECT_EQ(listed, common::to_text(expected));
}

// Many features, their operations in another order than theirs: each gets
// the newest of its own map_feature operations of this project, and none
// for a feature without one.
TEST_F(MapFeatures, AmongManyFeaturesEachFindsTheNewestOfItsOwnOperations) {
  const std::string payload =
      R"({"kind":"poste","title":"P","notes":"","coordinates":[[2.5,48.5]],"deleted":false,"createdBy":"u",)"
      R"("createdAt":"2026-01-01T00:00:00+00:00","updatedBy":"u","updatedAt":"2026-01-01T00:00:00+00:00"})";
  constexpr int count = 300;
  std::vector<std::string> ids;
  for (int k = 0; k < count; ++k) {
    // Random ids, so their order says nothing about the order in which the rows were inserted.
    ids.push_back(common::Uuid::v4().to_string());
    execute("INSERT INTO map_features(id,project_id,revision,payload,updated_at) VALUES('" + ids.back() + "','" +
            project_ + "',1,'" + payload + "','2026-01-01T00:00:00+00:00')");
  }
  // Every operation gets the same created_at and a random operation id, so only the outbox
  // sequence can tell which one is the newest.
  const auto operation = [&](const std::string& id, std::string_view status, std::string_view kind = "map_feature",
                             const std::string& project = {}) {
    execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES('" +
            common::Uuid::v4().to_string() + "','" + id + "','" + (project.empty() ? project_ : project) + "','" +
            std::string(kind) + "','{}','" + std::string(status) + "','t')");
  };
  std::map<std::string, json> expected;
  // Walks backwards, so operations are queued in the reverse order of the features. By the
  // remainder of k by 3: 0 has no operation, 1 has one pending, 2 has a pending one followed by a
  // newer one. For example 299 leaves 2 and is odd, so conflict; 298 leaves 1, so pending; 2
  // leaves 2 and is even, so accepted; 3 has none and expects null.
  for (int k = count - 1; k >= 0; --k) {
    const std::string& id = ids[static_cast<std::size_t>(k)];
    expected[id] = nullptr;
    if (k % 3 == 0) continue;
    operation(id, "pending");
    expected[id] = "pending";
    if (k % 3 == 2) {
      operation(id, k % 2 == 0 ? "accepted" : "conflict");
      expected[id] = k % 2 == 0 ? "accepted" : "conflict";
    }
  }
  // Later operations that are not this project's, or not of a map feature.
  operation(ids[1], "rejected", "cahier_vt");
  operation(ids[2], "blocked", "map_feature", seed_project("active", "P-2"));
  operation(ids[3], "superseded", "cahier_vt");

  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  std::map<std::string, json> statuses;
  for (const json& item : listed.value.at("items")) statuses[item.at("id")] = item.at("sync");
  // Comparing whole maps also catches a feature that is absent from the list or listed without
  // being expected.
  EXPECT_EQ(statuses, expected);
}

class BoundMapFeatures : public MapFeatures {
 protected:
  // The workstation is bound before the role is granted, and each test starts as the project's
  // manager. A test changes the role by calling standing() again.
  BoundMapFeatures() {
    bind();
    standing("responsable");
  }
  void standing(const std::string& role) { grant(project_, true, role, now(), now() + 86'400); }
};

TEST_F(BoundMapFeatures, TheManagerJournalsEachChangeAfterTheLastAndTheAgentOnlyReads) {
  const json saved = created();
  const std::string id = saved.at("id");
  // On a bound workstation the actor is the account, not the local technician's id that stamps
  // features on an unbound one.
  EXPECT_EQ(saved.at("event").at("createdBy"), projects_testing::account);
  json renamed = saved.at("event");
  renamed["title"] = "Poste 2 bis";
  ASSERT_FALSE(save(renamed, id, 1).failed);
  EXPECT_EQ(list().value.at("items")[0].at("sync"), "pending");
  // One chain per feature: the second operation waits for the first.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='map_feature' AND entity_id='" + id + "'"), 2);
  // Joins each operation to the one its request names as dependency. Exactly one pair, in
  // ascending sequence, means that the rename points back to the creation and the creation to
  // nothing of this feature.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox a JOIN sync_outbox b "
                   "ON json_extract(b.request_json,'$.dependency')=a.operation_id "
                   "WHERE a.entity_id='" + id + "' AND b.entity_id='" + id + "' AND a.sequence<b.sequence"),
            1);
  // The queued request carries the record as it was at that save: the new title is in the second
  // operation only.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='map_feature' AND "
                   "json_extract(request_json,'$.payload.data.title')='Poste 2 bis'"),
            1);
  // Just one feature has been saved, so the highest sequence in the outbox is its rename. The
  // creation stays pending, and the list must still say accepted.
  execute("UPDATE sync_outbox SET status='accepted' WHERE sequence=(SELECT max(sequence) FROM sync_outbox)");
  EXPECT_EQ(list().value.at("items")[0].at("sync"), "accepted");

  standing("agent");
  const std::string before = tables();
  EXPECT_EQ(save(feature()).refusal(),
            "Forbidden: La carte est gérée par le responsable VT du chantier ; les agents la consultent.");
  // The same agent with an empty title is told about the title, not about the role, so the content
  // is checked before the right to manage.
  EXPECT_EQ(save(feature("")).refusal(), "Validation: Repère incomplet : nom ou notes invalides.");
  EXPECT_EQ(tables(), before);
  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  EXPECT_EQ(listed.value.at("role"), "agent");
  EXPECT_EQ(listed.value.at("canManage"), false);
  EXPECT_EQ(listed.value.at("me"), projects_testing::account);

  // Access itself is withdrawn while the role named is the manager's: without access the role
  // counts for nothing, and even reading is refused.
  grant(project_, false, "responsable", now(), now() + 86'400);
  EXPECT_EQ(list().refusal(), "Forbidden: " + std::string(project_access::refusal_message));
}

TEST_F(BoundMapFeatures, EachListedFeatureCarriesTheStatusOfItsOwnNewestOperation) {
  const json first = created();
  const json second = created(feature("Accès nord", "acces"));
  const json third = created(feature("Zone de travaux", "zone"));
  // The first and third features get a second operation each, the second keeps its one, so the
  // newest differs from the oldest for some and not for others.
  json moved = first.at("event");
  moved["coordinates"] = json::array({{2.45, 48.63}});
  ASSERT_FALSE(save(moved, first.at("id"), 1).failed);
  json withdrawn = third.at("event");
  withdrawn["deleted"] = true;
  ASSERT_FALSE(save(withdrawn, third.at("id"), 1).failed);
  // Sets the status of one operation of a feature: min picks its oldest, max its newest. With a
  // single operation both pick the same.
  const auto mark = [&](const json& saved, const std::string& status, const char* which) {
    execute("UPDATE sync_outbox SET status='" + status + "' WHERE sequence=(SELECT " + which +
            "(sequence) FROM sync_outbox WHERE entity_id='" + saved.at("id").get<std::string>() + "')");
  };
  mark(first, "accepted", "min");
  // The older operation is accepted and the newer one in conflict, so the list must say conflict;
  // reading the oldest would give accepted.
  mark(first, "conflict", "max");
  mark(second, "accepted", "max");
  // The third feature is withdrawn, so neither its rejected creation nor its pending withdrawal
  // may appear in the list.
  mark(third, "rejected", "min");

  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  std::map<std::string, json> statuses;
  for (const json& item : listed.value.at("items")) statuses[item.at("id")] = item.at("sync");
  EXPECT_EQ(statuses, (std::map<std::string, json>{{first.at("id"), "conflict"}, {second.at("id"), "accepted"}}));
}

}  // namespace
}  // namespace map_feature_commands_test
