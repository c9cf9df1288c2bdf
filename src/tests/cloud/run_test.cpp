// The synchronisation run of a bound workstation against the central service
// double: the order of its exchanges, the push rounds and their receipts,
// the faults that leave the batch pending, the restoration refusal, the
// permit, a management document's changes queued behind its import, and the
// mission notices after each pull.
#include "sync/run/mission_notices.hpp"
#include "account/guard.hpp"
#include "sync/run/run.hpp"
#include "platform/notifications.hpp"
#include "tests/cloud/central_pull_fixture.hpp"

#include "common/hash.hpp"
#include "sync_protocol/planning.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>

namespace sync_run_test {
namespace {

using namespace pull_test;


class SyncRun : public CentralPull {
 protected:
  SyncRun() {
    platform::notifications::install([this](const std::string& title, const std::string& body) {
      std::lock_guard lock(events_mutex_);
      shown_.push_back(title + " | " + body);
    });
  }
  ~SyncRun() override { platform::notifications::install(nullptr); }

  /// The event's id once saved through planning_save.
  std::string save_event(const std::string& title, std::optional<std::string> id = std::nullopt,
                         std::int64_t revision = 0) {
    auto answer = shell::testing::call(registry_, "planning_save",
                                       json{{"projectId", project},
                                            {"id", id ? json(*id) : json()},
                                            {"expectedRevision", revision},
                                            {"event", id ? edited_event(*id, title) : calendar_event(title)}}
                                           .dump());
    EXPECT_TRUE(answer && answer->answer.form != shell::Answer::Form::Failure) << (answer ? answer->answer.json : "");
    if (!answer || answer->answer.form == shell::Answer::Form::Failure) return "";
    return json::parse(answer->answer.json)["id"].get<std::string>();
  }
  /// The stored event `id` with another title.
  json edited_event(const std::string& id, const std::string& title) {
    json event = json::parse(*text("SELECT payload FROM planning_events WHERE id='" + id + "'"));
    event["title"] = title;
    return event;
  }
  std::string run(json* status = nullptr) {
    json got;
    const std::string refused = outcome(business_sync::run(app()), &got);
    if (status != nullptr) *status = got;
    return refused;
  }
  std::int64_t with_status(const std::string& status) {
    return count("SELECT count(*) FROM sync_outbox WHERE status='" + status + "'");
  }
  json double_entities() { return doubles_->control({{"op", "entities"}}); }
  std::vector<std::string> shown() {
    std::lock_guard lock(events_mutex_);
    return shown_;
  }
  std::vector<std::string> shown_;
};

TEST_F(SyncRun, NothingToSendPullsTwicePushesNothingAndAnswersTheStatus) {
  json status;
  ASSERT_EQ(run(&status), "");
  EXPECT_EQ(status["pullIncomplete"], false);
  EXPECT_EQ(status["operations"], json::array());
  EXPECT_EQ(status["reconciliationRequired"], 0);
  const auto called = paths();
  EXPECT_EQ(std::count(called.begin(), called.end(), "/v1/sync/pull"), 2);
  EXPECT_EQ(std::count(called.begin(), called.end(), "/v1/sync/push"), 0);
}

TEST_F(SyncRun, SavedEventsArePushedAcceptedAndTheSecondPullBringsThemBack) {
  const std::string first = save_event("Essai de relais");
  save_event("Visite de poste");
  ASSERT_EQ(with_status("pending"), 2);
  json status;
  ASSERT_EQ(run(&status), "");
  EXPECT_EQ(status["pullIncomplete"], false);
  EXPECT_EQ(status["operations"], json::array()) << status.dump();
  EXPECT_EQ(with_status("accepted"), 2);
  const json pushed = bodies("/v1/sync/push");
  ASSERT_EQ(pushed.size(), 1u) << "the second round finds nothing to send";
  EXPECT_EQ(pushed[0]["operations"].size(), 2u);
  const json entities = double_entities()["entities"];
  EXPECT_EQ(entities["planning_event " + first]["revision"], 1);
  EXPECT_EQ(count("SELECT revision FROM planning_events WHERE id='" + first + "'"), 1);

  // Order of the exchanges: pull, push, pull.
  const auto called = paths();
  const auto push = std::find(called.begin(), called.end(), "/v1/sync/push");
  ASSERT_NE(push, called.end());
  EXPECT_NE(std::find(called.begin(), push, "/v1/sync/pull"), push);
  EXPECT_NE(std::find(push, called.end(), "/v1/sync/pull"), called.end());

  // An edit after acceptance carries the accepted revision as its base.
  save_event("Essai de relais (reporté)", first, count("SELECT revision FROM planning_events WHERE id='" + first + "'"));
  ASSERT_EQ(run(), "");
  EXPECT_EQ(bodies("/v1/sync/push").back()["operations"][0]["baseRevision"], 1);
  EXPECT_EQ(double_entities()["entities"]["planning_event " + first]["revision"], 2);
  EXPECT_EQ(with_status("pending"), 0);
}

// Faults of the push answer: each leaves the batch pending and the next run,
// faults off, settles it with each operation accepted exactly once.
TEST_F(SyncRun, AFaultyPushAnswerLeavesTheBatchPendingAndTheNextRunSettlesItOnce) {
  struct Case {
    std::string what;
    json rule;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"server error", rule("/v1/sync/push", {{"status", 503}, {"body", "{}"}}), interrupted},
      {"applied, answer dropped", rule("/v1/sync/push", {{"spoil", "drop"}}), interrupted},
      {"applied, receipts reordered", rule("/v1/sync/push", {{"spoil", "reorder"}}), interrupted},
      {"applied, a receipt missing", rule("/v1/sync/push", {{"spoil", "missing"}}), interrupted},
      {"applied, body cut", rule("/v1/sync/push", {{"spoil", "cut"}}), interrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles_->control({{"op", "clear"}});
    const std::string a = save_event("A " + c.what);
    const std::string b = save_event("B " + c.what);
    doubles_->control(c.rule);
    EXPECT_EQ(run(), c.answer);
    EXPECT_EQ(with_status("pending"), 2) << "no receipt of the refused answer is written";
    EXPECT_EQ(count("SELECT count(*) FROM sync_receipt_history"), with_status("accepted"));
    json status;
    ASSERT_EQ(run(&status), "");
    EXPECT_EQ(with_status("pending"), 0);
    const json known = double_entities();
    for (const std::string& id : {a, b}) EXPECT_EQ(known["entities"]["planning_event " + id]["revision"], 1);
    for (const auto& [operation, times] : known["accepted"].items()) EXPECT_EQ(times, 1) << operation;
  }
}

TEST_F(SyncRun, RejectedAndConflictingOperationsAreSettledAsTheDoubleAnswers) {
  const std::string rejected = save_event("Refusée");
  const std::string conflicting = save_event("En conflit");
  doubles_->control({{"op", "set"}, {"reject_codes", {{rejected, "cable_deleted"}}}});
  // Another workstation made revision 1 of the second event first.
  sp::planning::PlanningEvent elsewhere;
  elsewhere.kind = "intervention";
  elsewhere.title = "Ailleurs";
  elsewhere.start = "2026-12-14T08:00";
  elsewhere.end = "2026-12-14T12:00";
  json state = accepted(elsewhere);
  state["entityId"] = conflicting;
  doubles_->control({{"op", "place"}, {"states", {state}}});
  json status;
  ASSERT_EQ(run(&status), "");
  doubles_->control({{"op", "set"}, {"reject_codes", json::object()}});
  std::map<std::string, std::string> by_entity;
  for (const json& operation : status["operations"]) by_entity[operation["entityId"]] = operation["status"];
  EXPECT_EQ(by_entity, (std::map<std::string, std::string>{{rejected, "rejected"}, {conflicting, "conflict"}}))
      << status.dump();
  EXPECT_EQ(status["conflicts"].size(), 1u);

  EXPECT_EQ(doubles_->requests("/v1/sync/push").size(), 1u) << "nothing left to push: one round";
}

TEST_F(SyncRun, ARefusedOrIncompleteStepPushesNothing) {
  save_event("En attente");
  // The first pull stops at its 64th page: no round runs.
  place_sheets(64 * 32 + 1);
  json status;
  ASSERT_EQ(run(&status), "");
  EXPECT_EQ(status["pullIncomplete"], true);
  EXPECT_EQ(doubles_->requests("/v1/sync/push").size(), 0u);
  EXPECT_EQ(with_status("pending"), 1);

  ASSERT_EQ(run(&status), "") << "the rest of the pages";
  EXPECT_EQ(with_status("accepted"), 1);

  // The server restored from a snapshot taken before the event was pushed:
  // every run fails after its first pull until the reconciliation command ran.
  doubles_->control({{"op", "forget"}});
  doubles_->control({{"op", "snapshot"}});
  const std::string event = save_event("Avant la restauration");
  ASSERT_EQ(run(), "");
  doubles_->control({{"op", "restore"}});
  doubles_->control({{"op", "clear"}});
  const std::string restored =
      "Session: Le serveur a été restauré. Comparez puis lancez la réconciliation ; toutes les branches locales "
      "restent conservées.";
  EXPECT_EQ(run(), restored);
  EXPECT_EQ(run(), restored);
  // The page saying so makes the first run read the journal again from its
  // beginning; the second reads on from there.
  const json pulls = bodies("/v1/sync/pull");
  ASSERT_EQ(pulls.size(), 3u);
  EXPECT_FALSE(pulls[0]["cursor"].is_null());
  EXPECT_TRUE(pulls[1]["cursor"].is_null());
  EXPECT_FALSE(pulls[2]["cursor"].is_null());
  EXPECT_EQ(doubles_->requests("/v1/sync/push").size(), 0u);
  EXPECT_EQ(double_entities()["entities"].count("planning_event " + event), 0u);
  EXPECT_EQ(command("business_sync_reconcile", json::object()), "");
  ASSERT_EQ(run(&status), "");
  EXPECT_EQ(status["reconciliationRequired"], 0);
  EXPECT_EQ(with_status("pending"), 0);
  EXPECT_EQ(double_entities()["entities"]["planning_event " + event]["revision"], 1) << "pushed again";
}

TEST_F(SyncRun, ARunWhileThePermitIsTakenIsRefusedAtOnce) {
  {
    const cloud::business::SinglePermit held;
    EXPECT_EQ(run(), "Session: Synchronisation déjà en cours");
    EXPECT_EQ(paths(), std::vector<std::string>{});
  }
  EXPECT_EQ(run(), "") << "the permit came back";
  // A failed run gives the permit back too.
  doubles_->control(rule("/v1/sync/pull", {{"status", 503}, {"body", "{}"}}));
  EXPECT_NE(run(), "");
  EXPECT_EQ(run(), "");
}

TEST_F(SyncRun, ANewSignInDuringThePushDropsItsReceiptsAndTheNextRunGetsTheFirstOnesAgain) {
  save_event("Pendant la connexion");
  doubles_->control(rule("/v1/sync/push", {{"delay_ms", 800}}));
  std::thread switcher([this] {
    while (doubles_->requests("/v1/sync/push").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    account::EPOCH.fetch_add(1);  // a new sign-in while the push is on its way: the guard still passes
  });
  const std::string refused = run();
  switcher.join();
  EXPECT_EQ(refused, changed);
  EXPECT_EQ(with_status("pending"), 1) << "the double accepted it, the workstation dropped the receipt";
  ASSERT_EQ(run(), "");
  EXPECT_EQ(with_status("accepted"), 1);
  for (const auto& [operation, times] : double_entities()["accepted"].items()) EXPECT_EQ(times, 1) << operation;
}

// A management document changed after its import, before the import
// reached the service: each change of the table follows the document's own
// operation, so the service takes both in order and answers no conflict.
TEST_F(SyncRun, AManagementDocumentChangedBeforeItsImportIsSentIsAcceptedInOrder) {
  const std::filesystem::path folder = data_dir() / "imports";
  std::filesystem::create_directories(folder);
  const auto pdf = [&](const std::string& name, const std::string& body) {
    std::ofstream(folder / name, std::ios::binary) << "%PDF-1.4 " << body;
    return (folder / name).string();
  };
  const auto answer = [&](const std::string& name, const json& arguments) -> json {
    auto reply = shell::testing::call(registry_, name, arguments.dump());
    EXPECT_TRUE(reply && reply->answer.form != shell::Answer::Form::Failure) << (reply ? reply->answer.json : "");
    return reply ? json::parse(reply->answer.json) : json();
  };
  const auto import = [&](json arguments) {
    arguments["projectId"] = project;
    arguments["sectionCode"] = "105.02";
    return answer("management_import", arguments);
  };
  // management_save of the stored document as `edit` changes it.
  const auto save = [&](const std::string& id, const std::function<void(json&)>& edit) {
    const json listed = answer("management_list", {{"projectId", project}});
    for (const json& item : listed["items"]) {
      if (item["id"] != id) continue;
      json document = item["document"];
      edit(document);
      answer("management_save", {{"id", id}, {"expectedRevision", item["revision"]}, {"document", document}});
    }
  };
  // The text extract the OCR reading stores beside the file.
  const auto extract = [&](const std::string& text) {
    const std::string source = common::Uuid::v4().to_string();
    const std::string sha256 = common::sha256_hex(text);
    on_db([&](sqlite::Connection& db) {
      db.execute("INSERT INTO geo_sources VALUES(?1,?2,'NOG.md',?3,'md',?4)", source, project, sha256,
                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    });
    return std::pair{source, sha256};
  };

  struct Case {
    std::string what;
    std::function<void(const std::string& id)> change;
  };
  const std::vector<Case> cases = {
      {"a correction in the dialog",
       [&](const std::string& id) { save(id, [](json& document) { document["title"] = "NOG corrigée"; }); }},
      {"the text read from its file",
       [&](const std::string& id) {
         const auto [source, sha256] = extract("# Notice d'organisation générale");
         save(id, [&](json& document) {
           document["versions"][0]["textSourceId"] = source;
           document["versions"][0]["textHash"] = sha256;
         });
       }},
      {"a new version imported",
       [&](const std::string& id) { import({{"documentId", id}, {"path", pdf("NOG-b.pdf", "indice b")}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = import({{"path", pdf("NOG.pdf", c.what)}})["id"];
    c.change(id);
    c.change(id);
    const std::string own = "SELECT count(*) FROM sync_outbox WHERE kind='project_document' AND entity_id='" + id + "'";
    ASSERT_EQ(count(own), 3);
    json status;
    ASSERT_EQ(run(&status), "");
    EXPECT_EQ(status["conflicts"].size(), 0u);
    EXPECT_EQ(count(own + " AND status='accepted'"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status<>'accepted'"), 0);
    EXPECT_EQ(double_entities()["entities"]["project_document " + id]["revision"], 3);
  }
}

// Missions handed to this account on the central service: the pull that
// brings them tells the front end every notice, and the desktop one by one
// under four, in one summing notification from four.
TEST_F(SyncRun, MissionsReceivedByAPullAreAnnouncedToTheFrontEndAndTheDesktop) {
  doubles_->control({{"op", "set"}, {"decisions", {{project, {{"allowed", true}, {"role", "agent"}}}}}});
  const auto place_missions = [&](int count, int first_number) {
    std::vector<json> states;
    for (int k = 0; k < count; ++k) {
      sp::mission::Mission handed = missions_testing::assigned({missions_testing::target("F" + std::to_string(k))},
                                                               account_);
      handed.number = first_number + k;
      states.push_back(accepted(handed));
    }
    place(states);
  };
  const auto notices_event = [&] {
    std::vector<json> found;
    for (const std::string& event : events())
      if (event.starts_with("mission-notices ")) found.push_back(json::parse(event.substr(16)));
    return found;
  };
  place_missions(3, 1);
  ASSERT_EQ(run(), "");
  ASSERT_EQ(notices_event().size(), 1u) << "one event for the first pull, none for the second";
  EXPECT_EQ(notices_event()[0].size(), 3u);
  EXPECT_EQ(notices_event()[0][0][0], "Nouvelle mission n° 1");
  ASSERT_EQ(shown().size(), 3u);
  EXPECT_TRUE(shown()[2].starts_with("Nouvelle mission n° 3 | ")) << shown()[2];

  place_missions(4, 4);
  ASSERT_EQ(run(), "");
  ASSERT_EQ(notices_event().size(), 2u);
  EXPECT_EQ(notices_event()[1].size(), 4u) << "the event carries all four";
  ASSERT_EQ(shown().size(), 4u);
  EXPECT_EQ(shown()[3], "Missions | 4 nouveautés dans vos missions.");

  // A delivery that fails is ignored: the run answers as usual.
  platform::notifications::install(
      [](const std::string&, const std::string&) { throw platform::notifications::Failure("no service"); });
  app().route(
      [](std::string_view event, std::string_view) {
        if (event == "mission-notices") throw std::runtime_error("window gone");
      },
      [](int) {});
  place_missions(1, 8);
  EXPECT_EQ(run(), "");
  EXPECT_EQ(count("SELECT count(*) FROM missions"), 8);
}

}  // namespace
}  // namespace sync_run_test
