// The planning commands through the registry: saving under the record's
// rules on a workstation alone and on a bound one (manager, agent, reader),
// the mission's one event, the changed flags of the listing, and the export
// saved where the user chooses; every refusal leaves the tables as they were.
#include "planning/planning.hpp"
#include "doors/project_access.hpp"
#include "tests/projects/fixture.hpp"

#include "common/json_codec.hpp"
#include "tests/file_contents.hpp"
#include "tests/scripted_dialogs.hpp"

#include <filesystem>
#include <fstream>
#include <map>

namespace planning_commands_test {
namespace {

using nlohmann::json;
using projects_testing::Reply;

// The account that is not the user's own: it is the assignee of the sample event and the author of
// changes made elsewhere.
constexpr std::string_view other_account = "22222222-2222-4222-8222-222222222222";

// A valid event of four hours. The created members are left empty because a creation stamps them
// itself.
json event(std::string title = "Essais de signalisation", std::string start = "2026-12-14T08:00",
           std::string end = "2026-12-14T12:00") {
  return {{"kind", "intervention"},
          {"title", std::move(title)},
          {"start", std::move(start)},
          {"end", std::move(end)},
          {"assignees", json::array({{{"account", other_account}, {"name", "Paul Durand"}}})},
          {"createdBy", ""},
          {"createdAt", ""}};
}

// Runs the planning commands as the signed-in technician on one seeded project. Tests either go
// through the commands or use store_row to plant a row the commands did not write, and compare
// dumps from tables to prove that a refusal wrote nothing.
class Planning : public projects_testing::Workstation {
 protected:
  Planning() : project_(seed_project()) { sign_in(technician_); }

  // Without an id the argument is JSON null and, with revision 0, the save is a creation.
  // missionId is added only when given, so ordinary saves leave the member out.
  Reply save(const json& argument, std::optional<std::string> id = std::nullopt, std::int64_t revision = 0,
             std::optional<std::string> mission = std::nullopt) {
    json arguments = {{"projectId", project_}, {"id", id ? json(*id) : json()}, {"expectedRevision", revision},
                      {"event", argument}};
    if (mission) arguments["missionId"] = *mission;
    return invoke("planning_save", arguments);
  }
  // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a method that
  // returns one. After a failure the test therefore goes on with whatever value the reply holds.
  json created(const json& argument = event()) {
    const Reply reply = save(argument);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  // An empty project stands for the fixture's own.
  Reply list(const std::string& project = {}) {
    return invoke("planning_list", {{"projectId", project.empty() ? project_ : project}});
  }
  // Joins events, outbox and audit into one text, so a single comparison also catches a refusal
  // that left just an audit line or a journal operation. The fixed orders make two dumps
  // comparable.
  std::string tables() {
    return state_->with_store("", [](shell::Store& store) {
      std::string dump;
      for (const char* sql : {"SELECT id||revision||payload||updated_at FROM planning_events ORDER BY id",
                              "SELECT operation_id||status FROM sync_outbox ORDER BY sequence",
                              "SELECT action||entity_id FROM audit_events ORDER BY created_at,id"}) {
        sqlite::Statement rows = store.connection.prepare(sql);
        while (rows.step()) dump += rows.column_text(0) + "\n";
      }
      return dump;
    });
  }
  // An event row as a received version leaves it.
  void store_row(const std::string& id, const json& payload, std::int64_t revision = 1) {
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO planning_events(id,project_id,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5)", id,
          project_, revision, payload.dump(), "2026-01-01T00:00:00+00:00");
    });
  }

  std::string project_;
};

TEST_F(Planning, SaveStampsAuditsAndListsOnAWorkstationAlone) {
  json argument = event();
  // The author and date sent with a creation must not be believed; the checks below expect the
  // local user and a fresh time in their place.
  argument["createdBy"] = other_account;
  argument["createdAt"] = "2020-01-01T00:00:00+00:00";
  const json saved = created(argument);
  const std::string id = saved.at("id");
  // The round trip gives back the same text only if the id is already in the canonical form of a
  // UUID.
  EXPECT_EQ(common::Uuid::parse(id)->to_string(), id);
  EXPECT_EQ(saved.at("revision"), 1);
  // The reply to a save says pending even on a workstation alone, where no outbox row is written.
  // The listing takes its status from the journal instead and so gives null further down.
  EXPECT_EQ(saved.at("sync"), "pending");
  EXPECT_EQ(saved.at("changed"), false);
  const json& stored = saved.at("event");
  EXPECT_EQ(stored.at("createdBy"), technician_);  // the actor of a workstation alone: the local user
  EXPECT_EQ(stored.at("updatedBy"), technician_);
  EXPECT_EQ(stored.at("createdAt"), stored.at("updatedAt"));
  EXPECT_TRUE(std::string(stored.at("createdAt")).ends_with("+00:00"));
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='planning.save' AND entity_type='planning_event'"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);

  json moved = stored;
  moved["end"] = "2026-12-14T13:00";
  // The stored event is sent back with its stamps intact and the revision it was read at, 1. The
  // save raises it to 2 and keeps the original creation time.
  const Reply second = save(moved, id, 1);
  ASSERT_FALSE(second.failed) << second.refusal();
  EXPECT_EQ(second.value.at("revision"), 2);
  EXPECT_EQ(second.value.at("event").at("createdAt"), stored.at("createdAt"));

  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  EXPECT_EQ(listed.value.at("canManage"), true);
  EXPECT_EQ(listed.value.at("role"), "responsable");
  EXPECT_EQ(listed.value.at("me"), technician_);
  // planning_seen has not been called yet, so there is no last look to report.
  EXPECT_TRUE(listed.value.at("seenAt").is_null());
  ASSERT_EQ(listed.value.at("items").size(), 1u);
  const json& item = listed.value.at("items")[0];
  EXPECT_EQ(item.at("id"), id);
  EXPECT_EQ(item.at("revision"), 2);
  EXPECT_TRUE(item.at("sync").is_null());
  EXPECT_EQ(item.at("event").at("end"), "2026-12-14T13:00");
}

TEST_F(Planning, RefusalsLeaveEveryTableAsItWas) {
  const json saved = created();
  const std::string id = saved.at("id");
  // Taken after the one accepted save; every refusal below is measured against it.
  const std::string before = tables();
  // An update must repeat the stored creation stamps. Changing createdAt alone is enough to be
  // refused as inconsistent.
  json changed_identity = saved.at("event");
  changed_identity["createdAt"] = "2020-01-01T00:00:00+00:00";
  json backwards = saved.at("event");
  backwards["end"] = "2026-12-14T07:00";
  json long_title = event(std::string(301, 'x'));
  struct Case {
    json argument;
    std::optional<std::string> id;
    std::int64_t revision;
    std::optional<std::string> mission;
    std::string refusal;
  };
  // The stored event is at revision 1, so expecting 7 is a conflict, while an unknown id is
  // refused as not found even with a plausible revision. In the other cases the id and revision
  // are in order, so the refusal comes from the content or the mission id.
  const std::vector<Case> cases = {
      {saved.at("event"), id, 7, {}, "Validation: Le planning a changé entre-temps : rechargez-le avant de continuer."},
      {saved.at("event"), "5d2a5f52-0d7e-4c4e-9d8e-000000000000", 1, {}, "Validation: Événement introuvable."},
      {changed_identity, id, 1, {}, "Validation: Événement incohérent : rechargez le planning."},
      {backwards, id, 1, {}, "Validation: Événement incomplet : la fin doit suivre le début."},
      {long_title, {}, 0, {}, "Validation: Événement incomplet : intitulé manquant ou trop long."},
      {event(), {}, 0, "mission-7", "Validation: Mission invalide."},
  };
  for (const Case& tried : cases) {
    EXPECT_EQ(save(tried.argument, tried.id, tried.revision, tried.mission).refusal(), tried.refusal)
        << tried.argument.dump();
    EXPECT_EQ(tables(), before);
  }

  // The dump does not include projects, so seeding a second one leaves the comparison with before
  // valid. The id and revision sent are right; the project alone is wrong.
  const std::string elsewhere = seed_project("active", "P-2");
  const Reply other = invoke("planning_save", {{"projectId", elsewhere},
                                               {"id", id},
                                               {"expectedRevision", 1},
                                               {"event", saved.at("event")}});
  EXPECT_EQ(other.refusal(), "Validation: Événement d’un autre chantier.");

  sign_in(reader_);  // refused before any project check
  EXPECT_EQ(invoke("planning_save", {{"projectId", "absent"}, {"id", nullptr}, {"expectedRevision", 0},
                                     {"event", event()}})
                .refusal(),
            "Forbidden: Le compte lecteur est en consultation seule.");
  EXPECT_EQ(list().value.at("canManage"), false);
  // Covers the attempt through the other project and the reader's attempt as well as the table of
  // cases.
  EXPECT_EQ(tables(), before);
}

TEST_F(Planning, AMissionHasOneEventAndARemovedEventStaysRemoved) {
  const std::string mission = "6F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0";
  // The event id is derived from the mission id: letters are lowered and the version digit, the
  // first of the third group, becomes 8, so 4968 turns into 8968. The rest stays, and the same
  // mission gives the same event id on each call.
  EXPECT_EQ(planning::mission_event_id(mission), "6f1e2d3c-4b5a-8968-8776-a5b4c3d2e1f0");
  // The first group alone is not a UUID, so there is no id to derive.
  EXPECT_EQ(planning::mission_event_id("6f1e2d3c"), std::nullopt);
  const Reply first = save(event("Mission n° 4"), std::nullopt, 0, mission);
  ASSERT_FALSE(first.failed) << first.refusal();
  EXPECT_EQ(first.value.at("id"), "6f1e2d3c-4b5a-8968-8776-a5b4c3d2e1f0");
  // The second creation derives the same id as the first and finds it taken, which is how a
  // mission is held to one event.
  EXPECT_EQ(save(event("Mission n° 4"), std::nullopt, 0, mission).refusal(),
            "Validation: Cette mission est déjà au planning : rechargez-le.");
  // With the id of the event the mission id is ignored, whatever it is.
  json removed = first.value.at("event");
  // Removal is an ordinary save with deleted set. It raises the revision to 2 and takes the event
  // out of the listing.
  removed["deleted"] = true;
  const Reply deletion = save(removed, first.value.at("id").get<std::string>(), 1, "pas une mission");
  ASSERT_FALSE(deletion.failed) << deletion.refusal();
  EXPECT_TRUE(list().value.at("items").empty());
  // Revision 2 is the current one, so the refusal comes from the removal and not from a conflict.
  EXPECT_EQ(save(removed, first.value.at("id").get<std::string>(), 2).refusal(),
            "Validation: Cet événement a été retiré du planning.");
}

TEST_F(Planning, ChangedMeansChangedByAnotherAccountSinceTheLastLook) {
  json theirs = event("Réunion de chantier");
  theirs["createdBy"] = other_account;
  theirs["createdAt"] = "2026-01-01T00:00:00+00:00";
  theirs["updatedBy"] = other_account;
  // Half a second after the look recorded further down: if the fraction were dropped, the two
  // times would be equal and the change would be missed.
  theirs["updatedAt"] = "2026-06-01T08:00:00.5+00:00";
  store_row("a0000000-0000-4000-8000-000000000001", theirs);
  // The second row differs from the first only in who updated it, which isolates the rule that
  // one's own changes are not flagged.
  json mine = theirs;
  mine["updatedBy"] = technician_;
  store_row("a0000000-0000-4000-8000-000000000002", mine);
  const auto changed = [&] {
    std::map<std::string, bool> flags;
    const Reply listed = list();
    EXPECT_FALSE(listed.failed) << listed.refusal();
    for (const json& item : listed.value.at("items")) flags[item.at("id")] = item.at("changed");
    return flags;
  };
  EXPECT_EQ(changed().at("a0000000-0000-4000-8000-000000000001"), false);  // never looked: nothing is new
  // Plants a look at 08:00:00, before both updates at 08:00:00.5. The other account's event
  // becomes changed; the technician's own does not.
  execute("INSERT INTO planning_seen(user_id,project_id,seen_at) VALUES('id-tech','" + project_ +
          "','2026-06-01T08:00:00+00:00')");
  EXPECT_EQ(changed(), (std::map<std::string, bool>{{"a0000000-0000-4000-8000-000000000001", true},
                                                    {"a0000000-0000-4000-8000-000000000002", false}}));
  const Reply seen = invoke("planning_seen", {{"projectId", project_}});
  ASSERT_FALSE(seen.failed) << seen.refusal();
  EXPECT_FALSE(list().value.at("seenAt").is_null());
  EXPECT_EQ(changed().at("a0000000-0000-4000-8000-000000000001"), false);
  // The second look replaced the planted row for this user and project instead of adding another.
  EXPECT_EQ(scalar("SELECT count(*) FROM planning_seen"), 1);

  // One unreadable event refuses the whole listing; it is not skipped. This has to come last,
  // since the list fails from here on.
  store_row("a0000000-0000-4000-8000-000000000003", json{{"kind", "essai"}});
  EXPECT_EQ(list().refusal(), "Validation: Événement local illisible.");
}

TEST_F(Planning, ACompletedProjectIsReadAndLookedAtButNotWritten) {
  const std::string completed = seed_project("completed", "P-9");
  // The wording of this refusal is left open; what counts is that there is one and that no event
  // is stored.
  EXPECT_NE(invoke("planning_save", {{"projectId", completed}, {"id", nullptr}, {"expectedRevision", 0},
                                     {"event", event()}})
                .refusal(),
            "");
  EXPECT_FALSE(list(completed).failed);
  EXPECT_FALSE(invoke("planning_seen", {{"projectId", completed}}).failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM planning_events"), 0);
}

// The same fixture on a bound workstation, where rights come from the standing granted on the
// project. It starts as manager; a test calls standing again to change the role.
class BoundPlanning : public Planning {
 protected:
  BoundPlanning() {
    bind();
    standing("responsable");
  }
  // The grant runs from now for 86 400 seconds, one day, so it cannot run out during a test.
  void standing(const std::string& role) { grant(project_, true, role, now(), now() + 86'400); }
};

TEST_F(BoundPlanning, TheManagerJournalsAndTheAgentOnlyReads) {
  const json saved = created();
  // On a bound workstation the author is the account, where a workstation alone records the local
  // user.
  EXPECT_EQ(saved.at("event").at("createdBy"), projects_testing::account);
  // Being bound also makes the save write an operation to the outbox, and the listing shows that
  // operation's status.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='planning_event' AND status='pending'"), 1);
  EXPECT_EQ(list().value.at("items")[0].at("sync"), "pending");

  standing("agent");
  const std::string before = tables();
  // The two refusals show the order of the checks for an agent: an empty title is reported before
  // the role is considered, and a valid event then meets the role.
  EXPECT_EQ(save(event()).refusal(),
            "Forbidden: Le planning est tenu par le responsable VT du chantier ; les agents le consultent.");
  EXPECT_EQ(save(event("")).refusal(), "Validation: Événement incomplet : intitulé manquant ou trop long.");
  EXPECT_EQ(tables(), before);
  const Reply listed = list();
  EXPECT_EQ(listed.value.at("role"), "agent");
  EXPECT_EQ(listed.value.at("canManage"), false);
  EXPECT_FALSE(invoke("planning_seen", {{"projectId", project_}}).failed);

  // Role and period stay valid and just the access flag is turned off. That is enough to refuse
  // even reading and marking as seen.
  grant(project_, false, "responsable", now(), now() + 86'400);
  const std::string refusal = "Forbidden: " + std::string(project_access::refusal_message);
  EXPECT_EQ(list().refusal(), refusal);
  EXPECT_EQ(invoke("planning_seen", {{"projectId", project_}}).refusal(), refusal);
}

// Each event lists the status of its own newest planning operation: not an
// older one, not an operation of another kind on the same id, and none for an
// event the journal does not name.
TEST_F(BoundPlanning, EachEventListsItsNewestOperationsStatus) {
  const std::string journalled = created().at("id");
  // This event is stored directly, so the journal holds no planning operation for it.
  const std::string quiet = common::Uuid::v4().to_string();
  store_row(quiet, event());
  // The appended rows share the same created_at text, so the newest among them can only be told by
  // the order of insertion.
  const auto append = [&](const std::string& kind, const std::string& entity, const std::string& status) {
    execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
            "VALUES('" + common::Uuid::v4().to_string() + "','" + entity + "','" + project_ + "','" + kind +
            "','{}','" + status + "','t')");
  };
  // The journalled event now has pending from its creation, then accepted, then rejected. The
  // later mission operation on the same id must be passed over, leaving rejected.
  append("planning_event", journalled, "accepted");
  append("planning_event", journalled, "rejected");
  append("mission", journalled, "quarantined");
  append("mission", quiet, "pending");
  std::map<std::string, json> sync;
  const Reply listed = list();
  ASSERT_FALSE(listed.failed) << listed.refusal();
  for (const json& item : listed.value.at("items")) sync[item.at("id")] = item.at("sync");
  // Checked with ASSERT first, because at throws when an id is absent from the map.
  ASSERT_EQ(sync.size(), 2U) << listed.value.dump();
  EXPECT_EQ(sync.at(journalled), "rejected");
  EXPECT_TRUE(sync.at(quiet).is_null());
}

// Exports bytes through planning_save_file, with scripted dialogs in place of real ones. They
// record what was asked in asked and take the chosen paths from answers.
class PlanningExport : public Planning {
 protected:
  Reply save_file(const std::string& bytes, const std::string& name) {
    return invoke("planning_save_file", {{"projectId", project_},
                                         {"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())},
                                         {"fileName", name}});
  }
  test_dialogs::ScriptedSaveDialogs dialogs_{app_, "planning-export-"};
};

TEST_F(PlanningExport, TheKindComesFromTheNameAndTheBytesMustFitIt) {
  const std::string calendar = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
  struct Case {
    std::string bytes;
    std::string name;
    std::string filter;     // "" when refused
    std::string proposed;
  };
  // The extension is matched without regard to case, and slash, colon and backslash each become a
  // hyphen, so a/b:c\d.pdf is proposed as a-b-c-d.pdf. Among the refusals, two contents are one
  // character short of the required beginning. The last replaces five characters by five, so it
  // begins correctly and is wrong by its size alone, one over the limit.
  const std::vector<Case> cases = {
      {calendar, "Planning P-1 équipe.ICS", "Agenda iCal", "Planning P-1 équipe.ICS"},
      {"%PDF-1.4", "Planning P-1 semaine 51.pdf", "Document PDF", "Planning P-1 semaine 51.pdf"},
      {"%PDF-1.4", "a/b:c\\d.pdf", "Document PDF", "a-b-c-d.pdf"},
      {"%PDF-1.4", "Planning.ics", "", ""},
      {calendar, "Planning.pdf", "", ""},
      {"BEGIN:VCALENDA", "Planning.ics", "", ""},
      {"%PDF", "Planning.pdf", "", ""},
      {std::string(planning::export_limit + 1, '%').replace(0, 5, "%PDF-"), "Planning.pdf", "", ""},
  };
  for (const Case& tried : cases) {
    // Cleared so that the number of dialogs asked below belongs to this case alone.
    dialogs_.asked.clear();
    const Reply reply = save_file(tried.bytes, tried.name);
    // A refused export must not open a dialog: name and bytes are checked before the user is
    // asked.
    if (tried.filter.empty()) {
      EXPECT_EQ(reply.refusal(), "Validation: Export du planning invalide.") << tried.name;
      EXPECT_TRUE(dialogs_.asked.empty());
      continue;
    }
    ASSERT_FALSE(reply.failed) << reply.refusal();
    EXPECT_TRUE(reply.value.is_null());  // cancelled
    ASSERT_EQ(dialogs_.asked.size(), 1u);
    EXPECT_EQ(dialogs_.asked[0].title, "Enregistrer le planning");
    EXPECT_EQ(dialogs_.asked[0].filter_name, tried.filter);
    EXPECT_EQ(dialogs_.asked[0].file_name, tried.proposed);
  }
  // Names are cut to 150. In the second one the accented letter comes after 160 others, so it
  // falls beyond the cut.
  EXPECT_EQ(planning::proposed_file_name(std::string(200, 'e')), std::string(150, 'e'));
  EXPECT_EQ(planning::proposed_file_name(std::string(160, 'x') + "é"), std::string(150, 'x'));
}

TEST_F(PlanningExport, WritesTheChosenFileWholeOrLeavesItAsItWas) {
  const std::filesystem::path target = dialogs_.folder / "planning.ics";
  // The old content has 46 characters and the new one 17, so writing over it without truncating
  // would leave a visible tail. The temporary stream closes at the end of the statement, so the
  // file is complete before the command runs.
  std::ofstream(target) << "ancien agenda plus long que le nouveau fichier";
  dialogs_.answers = {target.string()};
  sign_in(reader_);  // a reader may export
  const Reply reply = save_file("BEGIN:VCALENDAR\r\n", "Planning P-1 équipe.ics");
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value, target.string());
  EXPECT_EQ(test_files::contents<std::string>(target), "BEGIN:VCALENDAR\r\n");
  // The target is the sole entry of the folder, so no working file was left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dialogs_.folder), {}), 1);

  // One answer for each of the next two saves: a relative path is refused as invalid, and an
  // absolute path in a folder that does not exist fails at writing.
  dialogs_.answers = {"relatif.ics", (dialogs_.folder / "absent" / "x.ics").string()};
  EXPECT_EQ(save_file("BEGIN:VCALENDAR\r\n", "p.ics").refusal(), "Validation: Chemin invalide.");
  EXPECT_EQ(save_file("BEGIN:VCALENDAR\r\n", "p.ics").refusal(), "Validation: Écriture du fichier impossible.");
  EXPECT_EQ(test_files::contents<std::string>(target), "BEGIN:VCALENDAR\r\n");

  // Done last, because ending the session makes the commands that follow answer with the locked
  // session error.
  state_->with_store("", [](shell::Store& store) { store.session.reset(); });
  EXPECT_EQ(save_file("BEGIN:VCALENDAR\r\n", "p.ics").refusal(),
            "Session: Session verrouillée. Connectez-vous pour continuer.");
}

}  // namespace
}  // namespace planning_commands_test
