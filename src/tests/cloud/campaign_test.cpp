// Two workstations bound to one organisation through the central service
// double, each signed in with its own account, saving calendar events and
// anomaly sheets of one project through their commands while the
// synchronisation runs meet faults: a server error, an answer dropped after
// the push was applied, receipts reordered or missing, a body cut, a pull
// refused, a new journal epoch, a 401 followed by a new sign-in, and a
// restoration followed by the reconciliation command. Then, faults off,
// runs until nothing is pending, every conflict resolved by keeping the
// local side. Nothing answered as stored may be lost: every journal row is
// settled, each accepted operation made exactly one state on the double,
// and both workstations hold the double's latest state of every entity.
//
// CORVANTILE_CAMPAIGN_SAVES sets the number of saves (40 by default),
// CORVANTILE_CAMPAIGN_SEED the seed of its random choices (115);
// CORVANTILE_CAMPAIGN_OUT names a file that receives the double's entities
// and both workstations' records as their list commands answer them, for
// the outside check.
#include "sync/run/run.hpp"
#include "tests/cloud/central_pull_fixture.hpp"

#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

namespace campaign_test {
namespace {

using namespace pull_test;

constexpr int stations = 2;
const std::array<std::string, stations> subjects = {"sub-a", "sub-b"};

int campaign_setting(const char* name, int otherwise) {
  const char* set = std::getenv(name);
  return set != nullptr ? std::atoi(set) : otherwise;
}


json anomaly_sheet(int number, const std::string& subject) {
  return {{"number", number},  {"status", "a_envoyer"},  {"origin", "VT"},  {"poste", "SEI 13"},
          {"installationName", "Rack"}, {"subject", subject}, {"blocking", false},
          {"createdBy", "x"},  {"createdAt", "2020-01-01T00:00:00Z"}};
}

/// A record kind the campaign saves, with its save command and local table.
struct Saved {
  const char* name;     // the journal's kind
  const char* command;  // its save command
  const char* member;   // the record's member in that command's arguments
  const char* table;
  const char* field;    // the text each save writes
  json (*fresh)(int number, const std::string& text);
};
const Saved anomaly_sheets = {"fiche_anomalie", "fa_save", "fa", "fiches_anomalie", "subject", anomaly_sheet};
const Saved calendar_events = {"planning_event", "planning_save", "event", "planning_events", "title",
                               [](int, const std::string& text) { return calendar_event(text); }};

/// Two workstations played one at a time on one central double: each keeps
/// its keychain, folder and store across the starts of the central layer.
class Campaign : public CentralPull {
 protected:
  Campaign() {
    for (auto& keychain : keychains_) keychain = std::make_shared<platform::keychain::MemoryBackend>();
    open(1);
    open(0);
  }

  shell::Registry& registry() { return *registries_[current_]; }

  /// Workstation `station` started afresh on its own store and signed in.
  void open(int station) {
    if (station == current_ && app_) return;
    stop();
    current_ = station;
    run_ = station + 1;
    keychain_ = keychains_[station];
    platform::keychain::install(keychain_);
    cloud::set_up_guard(false);
    app_ = std::make_unique<shell::App>(2, 8);
    cloud_ = cloud::init(data_dir(), false, {.identifier = "com.corvantile.studio", .config = config()});
    app_->states().manage(cloud_);
    const bool first = !stores_[station];
    if (first) stores_[station] = std::make_shared<shell::AppState>(database::open(":memory:"));
    app_->states().manage(stores_[station]);
    app_->states().manage(std::shared_ptr<cloud::native::SignInWindows>(windows_));
    registries_[station] = std::make_unique<shell::Registry>(app());
    commands::register_all(*registries_[station]);
    sign_in();
    if (first) {
      const std::string account = state().with_store("", [](shell::Store& store) { return store.session->user.id; });
      on_db([&](sqlite::Connection& db) {
        db.execute(
            "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
            "VALUES(?1,'Chantier','P-1','active','{}',?2,'t','t')",
            project, account);
        db.execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", project);
      });
    }
    on_db([&](sqlite::Connection& db) { grant(db, project); });
  }
  void sign_in() {
    doubles_->control({{"op", "set"}, {"subject", subjects[current_]}});
    cloud::native::login(app());
    ASSERT_TRUE(cloud::select_organization(app(), organization)["user"].is_object());
  }

  json call(const std::string& name, const json& arguments, std::string* refusal = nullptr) {
    auto answer = shell::testing::call(registry(), name, arguments.dump());
    if (!answer) {
      if (refusal) *refusal = "no answer";
      return nullptr;
    }
    if (answer->answer.form == shell::Answer::Form::Failure) {
      if (refusal) *refusal = answer->answer.json;
      return nullptr;
    }
    return answer->answer.json.empty() ? json() : json::parse(answer->answer.json);
  }
  std::string sync() { return outcome(business_sync::run(app()), &last_answers_[current_]); }

  /// A random save on the current workstation: a new record, or an edit of
  /// one it holds at its local revision. Answers whether it was stored.
  bool save(std::mt19937& random, int number) {
    const Saved& kind = random() % 2 == 0 ? anomaly_sheets : calendar_events;
    std::optional<std::string> id;
    if (random() % 3 != 0) {
      const std::int64_t held = count(std::string("SELECT count(*) FROM ") + kind.table);
      const std::int64_t pick = held > 0 ? static_cast<std::int64_t>(random() % held) : 0;
      // Chosen by the seeded generator, so that a seed replays its saves.
      id = text(std::string("SELECT id FROM ") + kind.table + " ORDER BY rowid LIMIT 1 OFFSET " + std::to_string(pick));
    }
    const std::string written = "Saisie " + std::to_string(number) + " sur le poste " + std::to_string(current_);
    std::string refusal;
    if (id)
      refusal = edit(kind, *id, written);
    else
      call(kind.command, {{"projectId", project}, {"id", nullptr}, {"expectedRevision", 0},
                          {kind.member, kind.fresh(number, written)}}, &refusal);
    return refusal.empty();
  }
  /// Edits the record's text at its local revision, keeping what its
  /// identity rules keep. Answers the refusal, empty when stored.
  std::string edit(const Saved& kind, const std::string& id, const std::string& written) {
    const std::string row = std::string(" FROM ") + kind.table + " WHERE id='" + id + "'";
    json record = json::parse(*text("SELECT payload" + row));
    record[kind.field] = written;
    std::string refusal;
    call(kind.command, {{"projectId", project}, {"id", id}, {"expectedRevision", count("SELECT revision" + row)},
                        {kind.member, record}}, &refusal);
    return refusal;
  }
  std::string local_text(const Saved& kind, const std::string& id) {
    return json::parse(*text(std::string("SELECT payload FROM ") + kind.table + " WHERE id='" + id + "'"))[kind.field];
  }

  /// One run under a random fault, and what the fault needs afterwards.
  void faulty_run(std::mt19937& random) {
    switch (random() % 10) {
      case 0: doubles_->control(rule("/v1/sync/push", {{"status", 503}, {"body", "{}"}})); break;
      case 1: doubles_->control(rule("/v1/sync/push", {{"spoil", "drop"}})); break;
      case 2: doubles_->control(rule("/v1/sync/push", {{"spoil", "reorder"}})); break;
      case 3: doubles_->control(rule("/v1/sync/push", {{"spoil", "missing"}})); break;
      case 4: doubles_->control(rule("/v1/sync/push", {{"spoil", "cut"}})); break;
      case 5: doubles_->control(rule("/v1/sync/pull", {{"status", 502}, {"body", "{}"}})); break;
      case 6: doubles_->control({{"op", "epoch"}}); break;
      case 7: {
        doubles_->control(rule("/v1/sync/push", {{"status", 401}, {"body", "{}"}}));
        sync();
        doubles_->control({{"op", "clear"}});
        sign_in();  // the 401 locked the central session
        return;
      }
      default: break;
    }
    sync();
    doubles_->control({{"op", "clear"}});
  }

  json status() { return call("business_sync_status", json::object()); }

  /// Faults off: runs on both workstations until neither has anything
  /// unsettled; each conflict resolved by keeping the local side.
  void settle_everything() {
    for (int pass = 0; pass < 12; ++pass) {
      bool quiet = true;
      for (int station = 0; station < stations; ++station) {
        open(station);
        if (waiting_restorations() > 0) {
          EXPECT_EQ(call("business_sync_reconcile", json::object()), json());
        }
        EXPECT_EQ(sync(), "") << "station " << station;
        const json seen = status();
        std::set<std::string> resolved;  // one resolution closes every conflict of its entity
        for (const json& conflict : seen["conflicts"]) {
          if (conflict["remote"].is_null()) continue;
          if (!resolved.insert(conflict["local"]["entityId"].get<std::string>()).second) continue;
          std::string refusal;
          call("business_sync_resolve",
               {{"operationId", conflict["operationId"]},
                {"choice", "local"},
                {"remoteRevision", conflict["remote"]["revision"]}},
               &refusal);
          EXPECT_EQ(refusal, "");
        }
        if (!seen["operations"].empty()) quiet = false;
      }
      if (quiet) {
        // One more run each, so that both pulled the other's last states.
        for (int station = 0; station < stations; ++station) {
          open(station);
          EXPECT_EQ(sync(), "");
        }
        return;
      }
    }
    std::string left;
    for (int station = 0; station < stations; ++station) {
      open(station);
      left += "station " + std::to_string(station) + (last_answers_[station].value("pullIncomplete", false)
                                                            ? " (its last pull incomplete)" : "") + ":\n";
      on_db([&](sqlite::Connection& db) {
        // Each unsettled row: its kind, entity and base revision, its
        // dependency, the local base, and the receipts it ever had.
        sqlite::Statement rows = db.prepare(
            "SELECT o.operation_id,o.status,o.kind,o.entity_id,json_extract(o.request_json,'$.baseRevision'),"
            "coalesce(json_extract(o.request_json,'$.dependency'),'-'),coalesce(d.status,'-'),"
            "coalesce((SELECT json_extract(b.state_json,'$.revision') FROM sync_bases b WHERE b.kind=o.kind AND "
            "b.entity_id=o.entity_id),'-'),coalesce((SELECT group_concat(json_extract(h.receipt_json,'$.status')||' r'||"
            "coalesce(json_extract(h.receipt_json,'$.state.revision'),'-'),', ') FROM sync_receipt_history h WHERE "
            "h.operation_id=o.operation_id),'none') "
            "FROM sync_outbox o LEFT JOIN sync_outbox d ON d.operation_id=json_extract(o.request_json,'$.dependency') "
            "WHERE o.status NOT IN('accepted','superseded') ORDER BY o.sequence");
        while (rows.step())
          left += "  " + rows.column_text(0) + " " + rows.column_text(1) + " " + rows.column_text(2) + " " +
                  rows.column_text(3) + " on r" + rows.column_text(4) + " after " + rows.column_text(5) + " (" +
                  rows.column_text(6) + "), local base r" + rows.column_text(7) + ", receipts: " +
                  rows.column_text(8) + "\n";
      });
    }
    ADD_FAILURE() << "the journals never settled\n" << left;
  }
  std::int64_t waiting_restorations() {
    return count("SELECT count(*) FROM sync_reconciliation WHERE reason='server_restored' AND acknowledged_at IS NULL");
  }

  /// What both workstations answer to the list commands, by kind and id.
  json records() {
    json out = json::array();
    for (int station = 0; station < stations; ++station) {
      open(station);
      json lists = {{"planning", call("planning_list", {{"projectId", project}})},
                    {"anomalies", call("fa_list", {{"projectId", project}})}};
      out.push_back(lists);
    }
    return out;
  }

  void check_nothing_lost() {
    const json held = doubles_->control({{"op", "entities"}});
    for (const auto& [operation, times] : held["accepted"].items())
      EXPECT_EQ(times, 1) << "operation " << operation << " made more than one state";
    for (int station = 0; station < stations; ++station) {
      open(station);
      EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE status NOT IN('accepted','superseded')"), 0)
          << "station " << station;
      on_db([&](sqlite::Connection& db) {
        sqlite::Statement rows = db.prepare("SELECT operation_id FROM sync_outbox WHERE status='accepted'");
        while (rows.step())
          EXPECT_TRUE(held["accepted"].contains(rows.column_text(0))) << "accepted here, unknown to the double";
      });
      for (const auto& [key, state] : held["entities"].items()) {
        const std::string kind = key.substr(0, key.find(' '));
        const std::string entity = key.substr(key.find(' ') + 1);
        const std::string table = kind == "planning_event" ? "planning_events" : kind == "fiche_anomalie" ? "fiches_anomalie" : "";
        if (table.empty()) continue;
        const auto local = text("SELECT payload FROM " + table + " WHERE id='" + entity + "'");
        ASSERT_TRUE(local.has_value()) << "station " << station << " lacks " << key;
        const json data = state["payload"]["data"];
        const json mine = json::parse(*local);
        const std::string field = kind == "planning_event" ? "title" : "subject";
        EXPECT_EQ(mine[field], data[field]) << "station " << station << " " << key;
      }
    }
    if (const char* out = std::getenv("CORVANTILE_CAMPAIGN_OUT")) {
      std::ofstream file(out);
      file << json{{"double", held}, {"stations", records()}}.dump();
    }
  }

  std::array<std::shared_ptr<shell::AppState>, stations> stores_;
  std::array<std::shared_ptr<platform::keychain::MemoryBackend>, stations> keychains_;
  std::array<std::unique_ptr<shell::Registry>, stations> registries_;
  int current_ = -1;  // the fixture's own workstation, not one of the two
  std::array<json, stations> last_answers_;  // each workstation's last run answer
};

TEST_F(Campaign, RandomSavesUnderFaultsLoseNothing) {
  std::mt19937 random(campaign_setting("CORVANTILE_CAMPAIGN_SEED", 115));
  const int saves = campaign_setting("CORVANTILE_CAMPAIGN_SAVES", 40);
  const int restoration_at = saves / 3, reconciliation_at = saves / 2;
  int stored = 0;
  for (int number = 1; number <= saves; ++number) {
    open(static_cast<int>(random() % stations));
    if (save(random, number)) ++stored;
    if (number == restoration_at) doubles_->control({{"op", "snapshot"}});
    if (number == reconciliation_at) doubles_->control({{"op", "restore"}});
    if (random() % 3 == 0) {
      if (waiting_restorations() > 0 && random() % 2 == 0) {
        EXPECT_EQ(call("business_sync_reconcile", json::object()), json());
      }
      faulty_run(random);
    }
  }
  EXPECT_GT(stored, saves / 2);
  settle_everything();
  check_nothing_lost();
}

// A push applied by the double whose answer is lost, then an edit of the
// same record by the other workstation: the first one re-sends, gets its
// first receipt again, and ends on the other's newer state, for each kind.
TEST_F(Campaign, ADroppedAnswerThenAnEditElsewhereLeavesBothOnTheNewestState) {
  for (const Saved* kind : {&calendar_events, &anomaly_sheets}) {
    SCOPED_TRACE(kind->name);
    open(0);
    const json created = call(kind->command, {{"projectId", project}, {"id", nullptr}, {"expectedRevision", 0},
                                              {kind->member, kind->fresh(1, "Première")}});
    const std::string id = created["id"];
    ASSERT_EQ(sync(), "");
    open(1);
    ASSERT_EQ(sync(), "");
    open(0);
    ASSERT_EQ(edit(*kind, id, "Deuxième, réponse perdue"), "");
    doubles_->control(rule("/v1/sync/push", {{"spoil", "drop"}}));
    EXPECT_EQ(sync(), interrupted);
    open(1);
    ASSERT_EQ(sync(), "");
    ASSERT_EQ(edit(*kind, id, "Troisième, ailleurs"), "");
    ASSERT_EQ(sync(), "");
    open(0);
    ASSERT_EQ(sync(), "");
    EXPECT_EQ(local_text(*kind, id), "Troisième, ailleurs");
    const std::string base = "SELECT json_extract(state_json,'$.revision') FROM sync_bases WHERE kind='" +
                             std::string(kind->name) + "' AND entity_id='" + id + "'";
    EXPECT_EQ(count(base), 3);
    // The next edit here is built on revision 3 and accepted as revision 4.
    ASSERT_EQ(edit(*kind, id, "Quatrième"), "");
    ASSERT_EQ(sync(), "");
    EXPECT_EQ(doubles_->control({{"op", "entities"}})["entities"][std::string(kind->name) + " " + id]["revision"], 4);
    open(1);
    ASSERT_EQ(sync(), "");
  }
  check_nothing_lost();
}

// The service restored to a snapshot older than this workstation's base:
// the re-sent edit conflicts with what the service holds now, and keeping
// the local side must be built on that state, not on the lost revision,
// or every resolution conflicts again.
TEST_F(Campaign, AResolutionAfterARestorationBelowTheBaseIsAccepted) {
  const json created = call("planning_save", {{"projectId", project}, {"id", nullptr}, {"expectedRevision", 0},
                                              {"event", calendar_event("Première")}});
  const std::string id = created["id"];
  ASSERT_EQ(sync(), "");
  doubles_->control({{"op", "snapshot"}});
  open(1);
  ASSERT_EQ(sync(), "");
  ASSERT_EQ(edit(calendar_events, id, "Deuxième, perdue à la restauration"), "");
  ASSERT_EQ(sync(), "");
  open(0);
  ASSERT_EQ(sync(), "");
  ASSERT_EQ(edit(calendar_events, id, "Troisième, gardée"), "");
  ASSERT_EQ(sync(), "");
  doubles_->control({{"op", "restore"}});
  EXPECT_NE(sync(), "");  // the restoration waits for the reconciliation
  ASSERT_EQ(call("business_sync_reconcile", json::object()), json());
  ASSERT_EQ(sync(), "");
  const json conflicts = status()["conflicts"];
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0]["remote"]["revision"], 1);
  std::string refusal;
  call("business_sync_resolve", {{"operationId", conflicts[0]["operationId"]}, {"choice", "local"},
                                 {"remoteRevision", conflicts[0]["remote"]["revision"]}}, &refusal);
  ASSERT_EQ(refusal, "");
  ASSERT_EQ(sync(), "");
  EXPECT_TRUE(status()["conflicts"].empty());
  const json held = doubles_->control({{"op", "entities"}})["entities"]["planning_event " + id];
  EXPECT_EQ(held["payload"]["data"]["title"], "Troisième, gardée");
  EXPECT_EQ(held["revision"], 2);
  open(1);
  EXPECT_NE(sync(), "");
  ASSERT_EQ(call("business_sync_reconcile", json::object()), json());
  settle_everything();
  check_nothing_lost();
}

}  // namespace
}  // namespace campaign_test
