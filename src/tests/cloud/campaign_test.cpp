// Two workstations bound to one organisation through the central service
// double, each signed in with its own account, saving records of five kinds
// of one project through their commands, and deleting maintenance sheets,
// battery tests and work sheets through theirs, while the synchronisation
// runs meet faults: a server error, an answer dropped after the push was
// applied, receipts reordered or missing, a body cut, a pull refused, a new
// journal epoch, a 401 followed by a new sign-in, and restorations (two in a
// row) followed by the reconciliation command. Then, faults off, runs until
// nothing is pending, every conflict resolved by keeping the local side.
// Nothing answered as stored may be lost: every journal row is settled, each
// accepted operation made exactly one state on the double, both
// workstations hold the double's latest state of every entity, and every
// deletion a user made is final.
//
// CORVANTILE_CAMPAIGN_SAVES sets the number of saves (40 by default),
// CORVANTILE_CAMPAIGN_SEED the seed of its random choices (115);
// CORVANTILE_CAMPAIGN_OUT names a file that receives the double's entities
// and both workstations' records as their list commands answer them, for
// the outside check.
#include "journal/business_sync.hpp"
#include "sync/accepted/conflicts.hpp"
#include "sync/run/run.hpp"
#include "tests/cloud/central_pull_fixture.hpp"

#include <gtest/gtest-spi.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace campaign_test {
namespace {

using namespace pull_test;

constexpr int most_stations = 3;  // the fixed cases use two, the random sequences up to three
const std::array<std::string, most_stations> subjects = {"sub-a", "sub-b", "sub-c"};
const char station_names[] = "ABC";

int campaign_setting(const char* name, int otherwise) {
  const char* set = std::getenv(name);
  return set != nullptr ? std::atoi(set) : otherwise;
}


json anomaly_sheet(int number, const std::string& subject) {
  return {{"number", number},  {"status", "a_envoyer"},  {"origin", "VT"},  {"poste", "SEI 13"},
          {"installationName", "Rack"}, {"subject", subject}, {"blocking", false},
          {"createdBy", "x"},  {"createdAt", "2020-01-01T00:00:00Z"}};
}

/// A record kind the campaign saves, with its commands and local table.
struct Saved {
  const char* name;     // the journal's kind
  const char* command;  // its save command
  const char* list;     // its list command
  const char* member;   // the record's member in that command's arguments
  const char* table;
  const char* field;    // the text each save writes
  json (*fresh)(int number, const std::string& text);
  const char* within = nullptr;  // the member of a state's data holding the record, if not the data itself
  const char* remove = nullptr;  // its delete command, for a kind a user can delete
};
const Saved anomaly_sheets = {"fiche_anomalie", "fa_save", "fa_list", "fa", "fiches_anomalie", "subject",
                              anomaly_sheet};
const Saved calendar_events = {"planning_event", "planning_save", "planning_list", "event", "planning_events", "title",
                               [](int, const std::string& text) { return calendar_event(text); }};
const std::string poste = "0d6f1c2e-3b4a-4c5d-8e9f-a0b1c2d3e4f5";  // the project's one installation
const Saved maintenance_sheets = {
    "fiche_maintenance", "maintenance_save", "maintenance_list", "sheet", "maintenance_sheets", "repere",
    [](int, const std::string& text) {
      return json{{"typeId", "batterie-scp"}, {"posteId", poste}, {"repere", text}, {"items", json::array()},
                  {"releves", json::array()}, {"identification", json::object()}, {"logoHash", nullptr}};
    },
    "sheet", "maintenance_delete"};
const Saved battery_tests = {
    "battery_test", "battery_test_save", "battery_test_list", "doc", "battery_tests", "titre",
    [](int, const std::string& text) {
      return json{{"date", "2026-05-14"}, {"titre", text}, {"enregistrements", json::array()}};
    },
    "doc", "battery_test_delete"};
const Saved work_sheets = {
    "fiche_travail", "work_sheet_save", "work_sheet_list", "doc", "fiches_travail", "titre",
    [](int, const std::string& text) { return json{{"docType", "fiche"}, {"date", "2026-05-14"}, {"titre", text}}; },
    "doc", "work_sheet_delete"};
const std::array<const Saved*, 5> saved_kinds = {&anomaly_sheets, &calendar_events, &maintenance_sheets,
                                                 &battery_tests, &work_sheets};
const Saved cable_sheets = {
    "fiche_vie_cable", "cable_save", "cable_list", "cable", "cable_lives", "name",
    [](int, const std::string& text) {
      return json{{"name", text}, {"posteId", poste}, {"sheetNumber", "4"}, {"lengthM", 250}, {"state", "neuf"},
                  {"laidOn", "2024-03-01"}, {"origin", {{"centre", "Poste 1"}, {"connection", "STI"}}},
                  {"destination", {{"centre", "Centre A"}, {"connection", "ES"}}}};
    },
    nullptr, "cable_delete"};
const Saved map_features = {
    "map_feature", "map_feature_save", "map_features_list", "event", "map_features", "title",
    [](int, const std::string& text) {
      return json{{"kind", "poste"}, {"title", text}, {"notes", ""}, {"coordinates", json::array({{2.44, 48.62}})},
                  {"deleted", false}, {"createdBy", ""}, {"createdAt", ""}, {"updatedBy", ""}, {"updatedAt", ""}};
    }};
// The kinds the random sequences make, edit and delete.
const std::array<const Saved*, 6> sequence_kinds = {&anomaly_sheets, &calendar_events, &maintenance_sheets,
                                                    &battery_tests,  &work_sheets,     &cable_sheets};
// Every kind whose records the checks compare with the service's.
const std::array<const Saved*, 7> synchronised_kinds = {&anomaly_sheets, &calendar_events, &maintenance_sheets,
                                                        &battery_tests,  &work_sheets,     &cable_sheets,
                                                        &map_features};

const Saved* saved_kind(const std::string& name) {
  for (const Saved* kind : synchronised_kinds)
    if (kind->name == name) return kind;
  return nullptr;
}

/// Two workstations (or up to three) played one at a time on one central
/// double: each keeps its keychain, folder and store across the starts of
/// the central layer.
class Campaign : public CentralPull {
 protected:
  explicit Campaign(int stations = 2) : stations_(std::clamp(stations, 2, most_stations)) {
    for (auto& keychain : keychains_) keychain = std::make_shared<platform::keychain::MemoryBackend>();
    for (int station = stations_ - 1; station >= 0; --station) open(station);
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
    if (first) stores_[station] = std::make_shared<shell::AppState>(startup::open_database(":memory:"));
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
        db.execute(
            "INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) "
            "VALUES(?1,?2,'{\"name\":\"Poste 1\"}','t','t')",
            poste, project);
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
  /// one it holds at its local revision, or, one time in six for a kind a
  /// user deletes, its deletion. Answers whether it was stored.
  bool save(std::mt19937& random, int number) {
    const Saved& kind = *saved_kinds[random() % saved_kinds.size()];
    std::optional<std::string> id;
    if (random() % 3 != 0) {
      const std::int64_t held = count(std::string("SELECT count(*) FROM ") + kind.table);
      const std::int64_t pick = held > 0 ? static_cast<std::int64_t>(random() % held) : 0;
      // Chosen by the seeded generator, so that a seed replays its saves.
      id = text(std::string("SELECT id FROM ") + kind.table + " ORDER BY rowid LIMIT 1 OFFSET " + std::to_string(pick));
    }
    const std::string written = "Saisie " + std::to_string(number) + " sur le poste " + std::to_string(current_);
    std::string refusal;
    if (id && kind.remove != nullptr && random() % 6 == 0) {
      refusal = remove(kind, *id);
      // One deletion in four: the service refuses the next push of the
      // record, rejected or quarantined.
      if (refusal.empty() && random() % 4 == 0) {
        if (random() % 2 == 0)
          doubles_->control({{"op", "set"}, {"reject_codes", {{*id, "suppression_refusee"}}}});
        else
          doubles_->control({{"op", "set"}, {"quarantined", {*id}}});
      }
    } else if (id)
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
    // A save of a record whose deletion the service refused withdraws that
    // deletion.
    const std::string key = std::string(kind.name) + " " + id;
    const bool withdrawn = refused_deletions().contains(key);
    std::string refusal;
    call(kind.command, {{"projectId", project}, {"id", id}, {"expectedRevision", count("SELECT revision" + row)},
                        {kind.member, record}}, &refusal);
    if (refusal.empty() && withdrawn) withdrawn_deletions_.insert(key);
    return refusal;
  }
  /// The user deletes the record at its local revision. Answers the
  /// refusal, empty when done.
  std::string remove(const Saved& kind, const std::string& id) {
    std::string refusal;
    call(kind.remove, {{"projectId", project}, {"id", id},
                       {"expectedRevision", count(std::string("SELECT revision FROM ") + kind.table + " WHERE id='" +
                                                  id + "'")}},
         &refusal);
    if (refusal.empty()) deleted_by_users_.insert(std::string(kind.name) + " " + id);
    return refusal;
  }
  /// A new record of `kind` made on the current workstation. Answers its id.
  std::string create(const Saved& kind, const std::string& written) {
    std::string refusal;
    const json created = call(kind.command, {{"projectId", project}, {"id", nullptr}, {"expectedRevision", 0},
                                             {kind.member, kind.fresh(++sequences_, written)}},
                              &refusal);
    EXPECT_EQ(refusal, "");
    return created.is_object() ? created.value("id", std::string()) : std::string();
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
        clear_requests();
        sign_in();  // the 401 locked the central session
        return;
      }
      default: break;
    }
    sync();
    clear_requests();
  }
  /// Forgets the double's rules, refusals and requests, keeping its pushes
  /// for the checks at the end.
  void clear_requests() {
    json logged = doubles_->control({{"op", "requests"}});
    for (json& request : logged["requests"])
      if (request["path"] == "/v1/sync/push") pushes_.push_back(std::move(request));
    doubles_->control({{"op", "clear"}});
    doubles_->control({{"op", "set"}, {"reject_codes", json::object()}, {"quarantined", json::array()}});
  }
  /// The deletions of the current workstation that the service refused,
  /// shown in its status: "kind entity".
  std::set<std::string> refused_deletions() {
    std::set<std::string> out;
    on_db([&](sqlite::Connection& db) {
      sqlite::Statement rows = db.prepare(
          "SELECT kind||' '||entity_id FROM sync_outbox WHERE status IN('rejected','quarantined') AND "
          "json_extract(request_json,'$.payload.data.deleted') IS 1");
      while (rows.step()) out.insert(rows.column_text(0));
    });
    return out;
  }

  json status() { return call("business_sync_status", json::object()); }

  /// The user's answer to every open conflict of the current workstation,
  /// one per entity: the local side where the service holds a version or
  /// where the user deleted the record, `absent_choice` where the service
  /// holds none (compared with revision 0).
  void answer_conflicts(const std::string& absent_choice = "local") {
    std::set<std::string> resolved;  // one resolution closes every conflict of its entity
    const json seen = status();
    for (const json& conflict : seen["conflicts"]) {
      const bool absent = conflict["remote"].is_null() && conflict["reason"] == business_sync::remote_absent;
      if (conflict["remote"].is_null() && !absent) continue;
      if (!resolved.insert(conflict["local"]["entityId"].get<std::string>()).second) continue;
      std::string refusal;
      call("business_sync_resolve",
           {{"operationId", conflict["operationId"]},
            {"choice", absent && !conflict["local"]["payload"]["data"].value("deleted", false) ? absent_choice
                                                                                             : "local"},
            {"remoteRevision", absent ? json(0) : conflict["remote"]["revision"]}},
           &refusal);
      EXPECT_EQ(refusal, "");
    }
  }

  /// A run, after the reconciliation when a restoration waits, or when the
  /// run finds one.
  std::string reconcile_and_sync() {
    if (waiting_restorations() == 0) {
      const std::string answer = sync();
      if (waiting_restorations() == 0) return answer;
    }
    EXPECT_EQ(call("business_sync_reconcile", json::object()), json());
    return sync();
  }

  /// Faults off: runs on both workstations until neither has anything
  /// unsettled; each conflict resolved as answer_conflicts does.
  void settle_everything(const std::string& absent_choice = "local") {
    for (int pass = 0; pass < 12; ++pass) {
      bool quiet = true;
      for (int station = 0; station < stations_; ++station) {
        open(station);
        EXPECT_EQ(reconcile_and_sync(), "") << "station " << station;
        const json seen = status();
        answer_conflicts(absent_choice);
        // A deletion the service refused stays listed until its user acts.
        const std::set<std::string> refused = refused_deletions();
        for (const json& listed : seen["operations"])
          if (!refused.contains(listed["kind"].get<std::string>() + " " + listed["entityId"].get<std::string>()))
            quiet = false;
      }
      if (quiet) {
        // One more run each, so that both pulled the other's last states.
        for (int station = 0; station < stations_; ++station) {
          open(station);
          EXPECT_EQ(sync(), "");
        }
        return;
      }
    }
    std::string left;
    for (int station = 0; station < stations_; ++station) {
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
            "h.operation_id=o.operation_id),'none'),coalesce((SELECT reason||CASE WHEN resolved_by IS NULL THEN ' open' "
            "ELSE ' resolved' END FROM sync_conflicts c WHERE c.operation_id=o.operation_id),'no conflict row') "
            "FROM sync_outbox o LEFT JOIN sync_outbox d ON d.operation_id=json_extract(o.request_json,'$.dependency') "
            "WHERE o.status NOT IN('accepted','superseded') ORDER BY o.sequence");
        while (rows.step())
          left += "  " + rows.column_text(0) + " " + rows.column_text(1) + " " + rows.column_text(2) + " " +
                  rows.column_text(3) + " on r" + rows.column_text(4) + " after " + rows.column_text(5) + " (" +
                  rows.column_text(6) + "), local base r" + rows.column_text(7) + ", receipts: " +
                  rows.column_text(8) + ", " + rows.column_text(9) + "\n";
      });
    }
    ADD_FAILURE() << "the journals never settled\n" << left;
  }
  /// Each station's journal rows of an entity: status, deletion, base
  /// revision, dependency and receipts.
  std::string journals_of(const std::string& entity) {
    std::string out;
    for (int station = 0; station < stations_; ++station) {
      open(station);
      out += "station " + std::to_string(station) + ":\n";
      on_db([&](sqlite::Connection& db) {
        sqlite::Statement rows = db.prepare(
            "SELECT o.operation_id,o.status,coalesce(json_extract(o.request_json,'$.payload.data.deleted'),0),"
            "json_extract(o.request_json,'$.baseRevision'),coalesce(json_extract(o.request_json,'$.dependency'),'-'),"
            "coalesce(json_extract(o.request_json,'$.resolves'),'-'),coalesce((SELECT group_concat("
            "json_extract(h.receipt_json,'$.status')||' r'||coalesce(json_extract(h.receipt_json,'$.state.revision'),"
            "'-'),', ') FROM sync_receipt_history h WHERE h.operation_id=o.operation_id),'none') FROM sync_outbox o "
            "WHERE o.entity_id=?1 ORDER BY o.sequence");
        rows.bind(1, entity);
        while (rows.step())
          out += "  " + rows.column_text(0) + " " + rows.column_text(1) + (rows.column_int(2) ? " deletion" : "") +
                 " on r" + rows.column_text(3) + " after " + rows.column_text(4) + " resolving " +
                 rows.column_text(5) + ", receipts: " + rows.column_text(6) + "\n";
      });
    }
    return out;
  }
  std::int64_t waiting_restorations() {
    return count("SELECT count(*) FROM sync_reconciliation WHERE reason='server_restored' AND acknowledged_at IS NULL");
  }

  /// What both workstations answer to the list commands, by kind and id.
  json records() {
    json out = json::array();
    for (int station = 0; station < stations_; ++station) {
      open(station);
      json lists = {{"journalled", count("SELECT count(*) FROM sync_outbox")}};
      for (const Saved* kind : synchronised_kinds) lists[kind->list] = call(kind->list, {{"projectId", project}});
      out.push_back(lists);
    }
    return out;
  }

  void check_nothing_lost() {
    const json held = doubles_->control({{"op", "entities"}});
    for (const auto& [operation, times] : held["accepted"].items())
      EXPECT_EQ(times, 1) << "operation " << operation << " made more than one state";
    std::set<std::string> refused;  // the deletions a station shows as refused
    for (int station = 0; station < stations_; ++station) {
      open(station);
      const std::set<std::string> own = refused_deletions();
      refused.insert(own.begin(), own.end());
      // Unsettled: only what the service refused of a record whose deletion
      // it refused.
      const std::string unsettled =
          " FROM sync_outbox o WHERE o.status NOT IN('accepted','superseded') AND NOT (o.status IN('rejected',"
          "'quarantined') AND EXISTS(SELECT 1 FROM sync_outbox d WHERE d.kind=o.kind AND d.entity_id=o.entity_id AND "
          "d.status IN('rejected','quarantined') AND json_extract(d.request_json,'$.payload.data.deleted') IS 1))";
      EXPECT_EQ(count("SELECT count(*)" + unsettled), 0)
          << "station " << station << ": "
          << text("SELECT group_concat(o.kind||' '||o.entity_id||' '||o.status||coalesce(' deletion '||"
                  "json_extract(o.request_json,'$.payload.data.deleted'),''),'; ')" + unsettled).value_or("");
      on_db([&](sqlite::Connection& db) {
        sqlite::Statement rows = db.prepare("SELECT operation_id FROM sync_outbox WHERE status='accepted'");
        while (rows.step())
          EXPECT_TRUE(held["accepted"].contains(rows.column_text(0))) << "accepted here, unknown to the double";
      });
      for (const auto& [key, state] : held["entities"].items()) {
        const Saved* kind = saved_kind(key.substr(0, key.find(' ')));
        if (kind == nullptr) continue;
        const std::string entity = key.substr(key.find(' ') + 1);
        const auto local = text(std::string("SELECT payload FROM ") + kind->table + " WHERE id='" + entity + "'");
        const json data = state["payload"]["data"];
        if (data.value("deleted", false)) {
          EXPECT_FALSE(local.has_value()) << "station " << station << " still holds the deleted " << key;
          continue;
        }
        ASSERT_TRUE(local.has_value()) << "station " << station << " lacks " << key << " " << state.dump();
        const json record = kind->within ? data[kind->within] : data;
        EXPECT_EQ(json::parse(*local)[kind->field], record[kind->field]) << "station " << station << " " << key;
      }
      // Nothing the service does not hold either: a record of a kind saved
      // here is the double's, or was never synchronised by anyone.
      for (const Saved* kind : synchronised_kinds)
        on_db([&](sqlite::Connection& db) {
          sqlite::Statement rows = db.prepare(std::string("SELECT id FROM ") + kind->table);
          while (rows.step())
            EXPECT_TRUE(held["entities"].contains(std::string(kind->name) + " " + rows.column_text(0)))
                << "station " << station << " holds " << kind->name << " " << rows.column_text(0)
                << ", which the service does not";
        });
    }
    // Every deletion a user made is final: the service holds no live
    // version of it (none at all for a record never sent), or its station
    // shows it refused.
    for (const std::string& key : standing_deletions()) {
      if (!held["entities"].contains(key) || held["entities"][key]["payload"]["data"].value("deleted", false) ||
          refused.contains(key))
        continue;
      ADD_FAILURE() << "the service holds a live " << key << " that a user deleted\n"
                    << journals_of(key.substr(key.find(' ') + 1));
    }
    // No deletion reached the service that no user asked for.
    json requests = pushes_;
    json logged = doubles_->control({{"op", "requests"}});
    for (json& request : logged["requests"])
      if (request["path"] == "/v1/sync/push") requests.push_back(std::move(request));
    for (const json& request : requests) {
      if (request["path"] != "/v1/sync/push" || request["body"] == "") continue;
      for (const json& operation : json::parse(request["body"].get<std::string>())["operations"]) {
        const std::string key = operation["payload"]["kind"].get<std::string>() + " " +
                                operation["entityId"].get<std::string>();
        if (operation["payload"]["data"].value("deleted", false)) {
          EXPECT_TRUE(deleted_by_users_.contains(key)) << "a deletion of " << key << " that no user asked for";
        }
      }
    }
    if (const char* out = std::getenv("CORVANTILE_CAMPAIGN_OUT")) {
      std::ofstream file(out);
      json written = {{"double", held}, {"stations", records()}, {"requests", requests},
                      {"deletedByUsers", standing_deletions()}, {"askedDeletions", deleted_by_users_}};
      for (int station = 0; station < stations_; ++station) {
        open(station);
        written["stations"][station]["status"] = status();
      }
      if (!lost_whole_.empty()) written["lostWhole"] = lost_whole_;
      file << written.dump();
    }
  }

  /// Two runs more on each workstation: nothing more may be journalled.
  void expect_journals_still() {
    std::array<std::int64_t, most_stations> before{};
    for (int station = 0; station < stations_; ++station) {
      open(station);
      before[station] = count("SELECT count(*) FROM sync_outbox");
    }
    for (int pass = 0; pass < 2; ++pass)
      for (int station = 0; station < stations_; ++station) {
        open(station);
        EXPECT_EQ(sync(), "");
      }
    for (int station = 0; station < stations_; ++station) {
      open(station);
      EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), before[station]) << "station " << station;
    }
  }

  /// The operations journalled by one run of the current workstation.
  std::int64_t journalled_by_a_run() {
    const std::int64_t before = count("SELECT count(*) FROM sync_outbox");
    EXPECT_EQ(reconcile_and_sync(), "");
    return count("SELECT count(*) FROM sync_outbox") - before;
  }

  /// An entity that two restorations to the same snapshot lose whole, with
  /// an answer lost between them: A creates it, B edits it; the service
  /// goes back to before it; both reconcile and settle; A edits it and the
  /// service's answer is lost; the service goes back again (and once more,
  /// when `third`); both reconcile. Answers the entity.
  std::string lose_whole_twice(const Saved& kind, const std::string& absent_choice, bool third) {
    // Texts of their own: a maintenance sheet's is its mark, one per poste.
    const std::string sequence = " (" + std::to_string(++sequences_) + ")";
    doubles_->control({{"op", "snapshot"}});
    open(0);
    std::string refusal;
    const json created = call(kind.command, {{"projectId", project}, {"id", nullptr}, {"expectedRevision", 0},
                                             {kind.member, kind.fresh(sequences_, "Créée sur A" + sequence)}},
                              &refusal);
    EXPECT_EQ(refusal, "");
    if (!created.is_object()) return "";
    const std::string id = created["id"];
    EXPECT_EQ(sync(), "");
    open(1);
    EXPECT_EQ(sync(), "");
    EXPECT_EQ(edit(kind, id, "Reprise sur B" + sequence), "");
    EXPECT_EQ(sync(), "");
    open(0);
    EXPECT_EQ(sync(), "");
    doubles_->control({{"op", "restore"}});
    for (int station : {1, 0}) {
      open(station);
      EXPECT_NE(sync(), "");  // the restoration waits for the reconciliation
      EXPECT_LE(journalled_by_a_run(), 1) << "station " << station;
      answer_conflicts(absent_choice);
      EXPECT_EQ(sync(), "");
    }
    open(1);
    EXPECT_EQ(sync(), "");
    answer_conflicts(absent_choice);
    open(0);
    EXPECT_EQ(sync(), "");
    if (text(std::string("SELECT id FROM ") + kind.table + " WHERE id='" + id + "'")) {
      EXPECT_EQ(edit(kind, id, "Reprise sur A, réponse perdue" + sequence), "");
      doubles_->control(rule("/v1/sync/push", {{"spoil", "drop"}}));
      EXPECT_EQ(sync(), interrupted);
    }
    for (int restoration = 0; restoration < (third ? 2 : 1); ++restoration) {
      doubles_->control({{"op", "restore"}});
      for (int station : {1, 0}) {
        open(station);
        // Refused while the restoration waits, unless the service was
        // already back at the snapshot (an erased record sends nothing).
        const std::string refused = sync();
        EXPECT_TRUE(refused.empty() || waiting_restorations() > 0) << refused;
        // However many push rounds the run makes, it journals at most one
        // operation for the entity lost whole.
        EXPECT_LE(journalled_by_a_run(), 1) << "station " << station;
      }
    }
    return id;
  }

  const int stations_;  // the workstations bound to the double
  std::array<std::shared_ptr<shell::AppState>, most_stations> stores_;
  std::array<std::shared_ptr<platform::keychain::MemoryBackend>, most_stations> keychains_;
  std::array<std::unique_ptr<shell::Registry>, most_stations> registries_;
  int current_ = -1;  // the fixture's own workstation, not one of the stations
  std::array<json, most_stations> last_answers_;  // each workstation's last run answer
  std::string lost_whole_;  // the anomaly sheet a fixed case lost whole, for the outside check
  std::set<std::string> deleted_by_users_;  // "kind entity" of every deletion a user made
  std::set<std::string> withdrawn_deletions_;  // those its user withdrew: an edit after a refusal, "remote" chosen
  /// The deletions users made and did not withdraw.
  std::set<std::string> standing_deletions() const {
    std::set<std::string> out;
    std::ranges::set_difference(deleted_by_users_, withdrawn_deletions_, std::inserter(out, out.end()));
    return out;
  }
  json pushes_ = json::array();              // the pushes the double logged before its last clear
  int sequences_ = 0;        // the records the fixed cases made, which numbers their texts
};

TEST_F(Campaign, RandomSavesUnderFaultsLoseNothing) {
  std::mt19937 random(campaign_setting("CORVANTILE_CAMPAIGN_SEED", 115));
  const int saves = campaign_setting("CORVANTILE_CAMPAIGN_SAVES", 40);
  // Three restorations: two to a snapshot taken a sixth of the saves
  // before, the first of them twice in a row: each station answers it and
  // reconciles, and the service is restored again before anything is sent.
  const std::set<int> snapshots = {saves / 3, 2 * saves / 3}, restorations = {saves / 2, 5 * saves / 6};
  const auto either_choice = [&] { return random() % 2 == 0 ? "local" : "remote"; };
  int stored = 0;
  for (int number = 1; number <= saves; ++number) {
    open(static_cast<int>(random() % stations_));
    if (save(random, number)) ++stored;
    if (snapshots.contains(number)) doubles_->control({{"op", "snapshot"}});
    if (restorations.contains(number)) doubles_->control({{"op", "restore"}});
    if (number == saves / 2) {
      for (int station = 0; station < stations_; ++station) {
        open(station);
        sync();
        if (waiting_restorations() > 0) { EXPECT_EQ(call("business_sync_reconcile", json::object()), json()); }
      }
      doubles_->control({{"op", "restore"}});
    }
    if (random() % 3 == 0) {
      if (waiting_restorations() > 0 && random() % 2 == 0) {
        EXPECT_EQ(call("business_sync_reconcile", json::object()), json());
      }
      faulty_run(random);
      if (random() % 2 == 0) answer_conflicts(either_choice());
    }
  }
  EXPECT_GT(stored, saves / 2);
  settle_everything(either_choice());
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

// Two restorations to the same snapshot with a dropped answer between
// them lose an anomaly sheet whole: both workstations end on the version
// of the one that kept its own, and the service got it on revision 0.
TEST_F(Campaign, AnEntityLostWholeTwiceSynchronisesAgain) {
  lost_whole_ = lose_whole_twice(anomaly_sheets, "local", false);
  settle_everything();
  EXPECT_TRUE(doubles_->control({{"op", "entities"}})["entities"].contains("fiche_anomalie " + lost_whole_));
  check_nothing_lost();
}

// The same sequences for each kind, the user keeping the local version or
// the service's absence, with a third restoration in the middle: every row
// ends with both workstations on the double's latest state, nothing
// unsettled, and journals that more runs leave as they are.
TEST_F(Campaign, EntitiesLostWholeSettleWhateverTheChoice) {
  struct Row {
    const Saved* kind;
    const char* absent_choice;
    bool third;
  };
  const Row rows[] = {
      {&anomaly_sheets, "local", false},     {&maintenance_sheets, "local", false},
      {&calendar_events, "local", false},    {&anomaly_sheets, "remote", false},
      {&maintenance_sheets, "remote", false}, {&calendar_events, "remote", false},
      {&anomaly_sheets, "local", true},      {&maintenance_sheets, "remote", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.kind->name) + " " + row.absent_choice + (row.third ? ", three restorations" : ""));
    lose_whole_twice(*row.kind, row.absent_choice, row.third);
    settle_everything(row.absent_choice);
    check_nothing_lost();
    expect_journals_still();
    if (HasFailure()) return;
  }
}

// Three sequences after which a restoration once left the workstations
// unequal, for each kind (the deletion for the kinds a user deletes), each
// also with another restoration in the middle:
// - the edit of B, lost whole, is answered without a state and B keeps the
//   service's absence: B's record goes, nothing is journalled, and A's
//   creation sent again brings it back everywhere;
// - B's deletion, lost by the restoration, is sent again and accepted;
// - A pulled B's edit before the loss, B keeps the absence, and A's older
//   creation sent again is accepted: A shows what the service holds.
// Every row ends with both workstations on the double's latest state,
// nothing unsettled, no deletion no user asked for, and journals that more
// runs leave as they are.
class Sequences : public Campaign {
 protected:
  void play(const Saved& kind) {
    enum class Sequence { absence_kept, deletion_lost, ahead_of_the_service };
    struct Row {
      Sequence sequence;
      const char* what;
    };
    const Row rows[] = {{Sequence::absence_kept, "the absence kept"},
                        {Sequence::deletion_lost, "a deletion lost"},
                        {Sequence::ahead_of_the_service, "ahead of the service"}};
    // A run after a restoration: refused while it waits for the
    // reconciliation, unless this workstation already pulled the service as
    // it is now; then the reconciliation and a run.
    const auto restored_run = [&](int station) {
      open(station);
      const std::string refused = sync();
      EXPECT_TRUE(refused.empty() || waiting_restorations() > 0) << refused;
      EXPECT_EQ(reconcile_and_sync(), "");
    };
    for (const Row& row : rows)
      for (const bool middle : {false, true}) {
        if (row.sequence == Sequence::deletion_lost && kind.remove == nullptr) continue;
        SCOPED_TRACE(std::string(kind.name) + ", " + row.what + (middle ? ", restored again in the middle" : ""));
        const std::string mark = " (" + std::to_string(sequences_ + 1) + ")";
        std::string id;
        open(0);
        if (row.sequence == Sequence::deletion_lost) {
          id = create(kind, "Créée sur A" + mark);
          ASSERT_EQ(sync(), "");
          open(1);
          ASSERT_EQ(sync(), "");
          doubles_->control({{"op", "snapshot"}});
          ASSERT_EQ(remove(kind, id), "");
          ASSERT_EQ(sync(), "");
          open(0);
          ASSERT_EQ(sync(), "");
          doubles_->control({{"op", "restore"}});
          if (middle) {
            restored_run(0);
            doubles_->control({{"op", "restore"}});
          }
          restored_run(1);
          restored_run(0);
        } else {
          doubles_->control({{"op", "snapshot"}});
          id = create(kind, "Créée sur A" + mark);
          ASSERT_EQ(sync(), "");
          open(1);
          ASSERT_EQ(sync(), "");
          ASSERT_EQ(edit(kind, id, "Reprise sur B" + mark), "");
          ASSERT_EQ(sync(), "");
          if (row.sequence == Sequence::ahead_of_the_service) {
            open(0);
            ASSERT_EQ(sync(), "");
            EXPECT_EQ(local_text(kind, id), "Reprise sur B" + mark);
          }
          doubles_->control({{"op", "restore"}});
          restored_run(1);
          answer_conflicts("remote");
          EXPECT_FALSE(text(std::string("SELECT id FROM ") + kind.table + " WHERE id='" + id + "'").has_value());
          if (middle) doubles_->control({{"op", "restore"}});
          restored_run(0);
          EXPECT_EQ(local_text(kind, id), "Créée sur A" + mark);
        }
        settle_everything("remote");
        check_nothing_lost();
        expect_journals_still();
        const json held = doubles_->control({{"op", "entities"}})["entities"][std::string(kind.name) + " " + id];
        EXPECT_EQ(held["payload"]["data"].value("deleted", false), row.sequence == Sequence::deletion_lost);
        if (HasFailure()) return;
      }
  }
};

TEST_F(Sequences, AnomalySheetsEndEqualToTheService) { play(anomaly_sheets); }
TEST_F(Sequences, CalendarEventsEndEqualToTheService) { play(calendar_events); }
TEST_F(Sequences, MaintenanceSheetsEndEqualToTheService) { play(maintenance_sheets); }
TEST_F(Sequences, BatteryTestsEndEqualToTheService) { play(battery_tests); }
TEST_F(Sequences, WorkSheetsEndEqualToTheService) { play(work_sheets); }



// The exchanges after which a station once reverted its own accepted edit,
// lost a user's deletion or kept an operation it could never settle, each
// beside the control that passed:
// - A's edit, sent again once the service is restored, waits through a
//   second restoration (and a third) before it goes; once accepted, A shows
//   it and builds its next edit on it;
// - A edits and deletes a sheet whose newer version B sent meanwhile: the
//   deletion reaches the service, or its conflict is listed (the control:
//   the deletion alone);
// - A's edit and the deletion chained behind it, both accepted, are lost by
//   a restoration: the deletion sent again is accepted (the control: the
//   edit accepted in a run of its own);
// - A edits and deletes a sheet that B edited and deleted meanwhile, or
//   makes three edits and a deletion behind B's accepted edit: every run of
//   A goes through (the controls: A's deletion alone, two edits);
// - A edits a sheet again behind an edit whose conflict is left open, then
//   deletes it: the deletion reaches the service or its conflict is listed
//   (the control: the deletion right behind the conflicting edit);
// - A's deletion accepted, rejected or quarantined: the accepted one stays
//   journalled; a refused one stays listed with its status while A shows the
//   sheet as the service holds it, B's later edit reaching it;
// - A's creation of a record rejected or quarantined: A keeps the record and
//   lists the refusal until its next edit, which reaches the service (the
//   control: the creation accepted);
// - A's creation rejected alone, its edit sent in the same push: the edit
//   reaches the service (the control: neither rejected);
// - a restoration after which the service replays its journal from its
//   first state, or pages on from the restoration point: the stations keep
//   what it still holds;
// - B's edit of a record the restoration lost whole is answered without a
//   state, the answer lost, and answered so again once A's creation sent
//   again is accepted: B's listing compares with what the service holds,
//   and B keeping it shows it (the controls: the answer not lost, or given
//   again, before A's creation is accepted again);
// - B edits and deletes a sheet, the service refuses the push and its
//   answer is lost, then given again: B shows the sheet as the service
//   holds it and its next edit settles the refusal (the control: the answer
//   not lost).
// Every row ends, where the service took what the user did, with both
// stations on the double's latest state, every user deletion final,
// nothing unsettled and journals that more runs leave as they are.
enum class Exchange {
  restored_twice,
  edit_then_deletion,
  deletion_alone,
  chained_deletion_restored,
  deletion_after_its_own_run,
  deletion_answered,
  paging_after_restoration,
  deletion_behind_edits,
  deletion_behind_open_conflict,
  unsent_deletion_refused,
  absent_then_held_again,
  creation_answered,
  edit_behind_refused_creation,
  deletion_restored_away_then_refused,
  restored_unseen,
  edit_and_deletion_refused,
  saves_refused_then_edited,
};
enum class Answer { accepted, rejected, quarantined };

struct Row {
  const char* name;
  Exchange exchange;
  const Saved* kind;
  int restorations = 0;                 // restored_twice: how many times; deletion_behind_open_conflict: 1 after the deletion
  Answer answer = Answer::accepted;     // *_answered: the service's answer
  bool onward = false;                  // the double pages on from the restoration point
  int edits = 0;                        // deletion_behind_*: A's edits before its deletion
  bool deleted_elsewhere = false;       // deletion_behind_edits: B deletes the sheet after its edit
  bool answer_lost = false;             // absent_then_held_again, *_refused*: the push's answer is lost
  bool answered_again_first = false;    // absent_then_held_again: B runs again before A's creation comes back
  bool page_lost = false;               // restored_unseen: the page after A's accepted edit is rolled back
};

std::vector<Row> rows() {
  std::vector<Row> out;
  const std::pair<const char*, const Saved*> every_kind[] = {
      {"AnomalySheets", &anomaly_sheets},     {"CalendarEvents", &calendar_events},
      {"MaintenanceSheets", &maintenance_sheets}, {"BatteryTests", &battery_tests},
      {"WorkSheets", &work_sheets},           {"CableSheets", &cable_sheets},
      {"MapFeatures", &map_features}};
  // The rows' names live as long as the test program; a deque keeps them in place as it grows.
  static std::deque<std::string> names;
  const auto named = [&](std::string name) { return names.emplace_back(std::move(name)).c_str(); };
  const std::pair<const char*, Answer> answers[] = {
      {"Accepted", Answer::accepted}, {"Rejected", Answer::rejected}, {"Quarantined", Answer::quarantined}};
  for (const auto& [kind_name, kind] : every_kind) {
    for (const int restorations : {2, 3})
      out.push_back({named(std::string(kind_name) + "RestoredTwice" + (restorations == 3 ? "ThenAgain" : "")),
                     Exchange::restored_twice, kind, restorations});
    for (const auto& [answer_name, answer] : answers)
      out.push_back({named(std::string(kind_name) + "Creation" + answer_name), Exchange::creation_answered, kind, 0,
                     answer});
    for (const bool page_lost : {true, false})
      out.push_back({.name = named(std::string(kind_name) + "EditAcceptedThenRestored" +
                                   (page_lost ? "BeforeItsPageWasKept" : "")),
                     .exchange = Exchange::restored_unseen, .kind = kind, .page_lost = page_lost});
    for (const bool answer_lost : {true, false})
      out.push_back({.name = named(std::string(kind_name) + "SavesRejectedThenEdited" +
                                   (answer_lost ? "TheAnswerLost" : "")),
                     .exchange = Exchange::saves_refused_then_edited, .kind = kind, .answer_lost = answer_lost});
  }
  // The kinds whose stores journal their records themselves.
  for (const auto& [kind_name, kind] : {std::pair{"AnomalySheets", &anomaly_sheets},
                                        std::pair{"CalendarEvents", &calendar_events},
                                        std::pair{"MapFeatures", &map_features}})
    for (const Answer answer : {Answer::accepted, Answer::rejected})
      out.push_back({named(std::string(kind_name) + "EditBehindA" +
                           (answer == Answer::rejected ? "Rejected" : "Accepted") + "Creation"),
                     Exchange::edit_behind_refused_creation, kind, 0, answer});
  const std::pair<const char*, const Saved*> deletable[] = {
      {"MaintenanceSheets", &maintenance_sheets}, {"BatteryTests", &battery_tests}, {"WorkSheets", &work_sheets},
      {"CableSheets", &cable_sheets}};
  for (const auto& [kind_name, kind] : deletable) {
    out.push_back({named(std::string(kind_name) + "EditThenDeletion"), Exchange::edit_then_deletion, kind});
    out.push_back({named(std::string(kind_name) + "DeletionAlone"), Exchange::deletion_alone, kind});
    out.push_back({named(std::string(kind_name) + "ChainedDeletionRestored"), Exchange::chained_deletion_restored,
                   kind});
    out.push_back({named(std::string(kind_name) + "DeletionAfterItsOwnRun"), Exchange::deletion_after_its_own_run,
                   kind});
  }
  for (const auto& [kind_name, kind] : deletable) {
    const std::string prefix(kind_name);
    out.push_back({.name = named(prefix + "EditedAndDeletedOnBothSides"), .exchange = Exchange::deletion_behind_edits,
                   .kind = kind, .edits = 1, .deleted_elsewhere = true});
    out.push_back({.name = named(prefix + "DeletedOnBothSides"), .exchange = Exchange::deletion_behind_edits,
                   .kind = kind, .deleted_elsewhere = true});
    for (const int edits : {2, 3})
      out.push_back({.name = named(prefix + (edits == 3 ? "Three" : "Two") + "EditsThenDeletion"),
                     .exchange = Exchange::deletion_behind_edits, .kind = kind, .edits = edits});
    for (const int edits : {0, 1})
      out.push_back({.name = named(prefix + (edits == 1 ? "DeletionBehindABlockedEdit" : "DeletionBehindAConflict")),
                     .exchange = Exchange::deletion_behind_open_conflict, .kind = kind, .edits = edits});
    out.push_back({.name = named(prefix + "DeletionBehindABlockedEditThenRestored"),
                   .exchange = Exchange::deletion_behind_open_conflict, .kind = kind, .restorations = 1,
                   .onward = true, .edits = 1});
    for (const auto& [answer_name, answer] : answers)
      out.push_back({named(prefix + "Deletion" + answer_name), Exchange::deletion_answered, kind, 0, answer});
    out.push_back({named(prefix + "UnsentRecordsDeletionRefused"), Exchange::unsent_deletion_refused, kind, 0,
                   Answer::rejected});
    for (const auto& [answer_name, answer] : answers)
      out.push_back({named(prefix + "DeletionRestoredAwayThen" + answer_name),
                     Exchange::deletion_restored_away_then_refused, kind, 0, answer});
    // The service gives a rejection again, not a quarantine: a quarantined
    // push whose answer is lost is taken once the quarantine ends.
    for (const auto& [name, answer, answer_lost] :
         {std::tuple{"EditAndDeletionRejectedTheAnswerLost", Answer::rejected, true},
          std::tuple{"EditAndDeletionRejected", Answer::rejected, false},
          std::tuple{"EditAndDeletionQuarantined", Answer::quarantined, false}})
      out.push_back({.name = named(prefix + name), .exchange = Exchange::edit_and_deletion_refused, .kind = kind,
                     .answer = answer, .answer_lost = answer_lost});
  }
  const std::pair<const char*, const Saved*> lost_whole[] = {{"CalendarEvents", &calendar_events},
                                                             {"MaintenanceSheets", &maintenance_sheets},
                                                             {"BatteryTests", &battery_tests},
                                                             {"WorkSheets", &work_sheets}};
  for (const auto& [kind_name, kind] : lost_whole)
    for (const bool answer_lost : {true, false})
      out.push_back({.name = named(std::string(kind_name) + (answer_lost ? "AbsenceAnsweredAgainAfterItCameBack"
                                                                         : "AbsenceAnsweredBeforeItCameBack")),
                     .exchange = Exchange::absent_then_held_again, .kind = kind, .answer_lost = answer_lost});
  out.push_back({.name = "CalendarEventsAbsenceAnsweredAgainBeforeItCameBack",
                 .exchange = Exchange::absent_then_held_again, .kind = &calendar_events, .answer_lost = true,
                 .answered_again_first = true});
  out.push_back({.name = "CalendarEventsAbsenceAnsweredAgainAfterItCameBackPagingOn",
                 .exchange = Exchange::absent_then_held_again, .kind = &calendar_events, .onward = true,
                 .answer_lost = true});
  out.push_back({"ReplayFromTheFirstState", Exchange::paging_after_restoration, &anomaly_sheets});
  out.push_back({"PagingOnFromTheRestoration", Exchange::paging_after_restoration, &anomaly_sheets, 0,
                 Answer::accepted, true});
  return out;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class Exchanges : public Campaign, public testing::WithParamInterface<Row> {
 protected:
  explicit Exchanges(int stations = 2) : Campaign(stations) {}
  /// A run after a restoration: refused while it waits for the
  /// reconciliation, unless this station already pulled the service as it
  /// is now; then the reconciliation and a run.
  void restored_run(int station) {
    open(station);
    const std::string refused = run();
    EXPECT_TRUE(refused.empty() || waiting_restorations() > 0) << refused;
    EXPECT_EQ(reconcile_and_sync(), "");
  }
  /// A run, after which the status lists nothing that no command settles.
  std::string run() {
    const std::string answer = sync();
    expect_only_settleable_listed();
    return answer;
  }
  /// A run sends a pending operation, and one blocked behind it or behind
  /// an accepted one; a resolution settles one whose conflict is listed;
  /// a refused one waits for the user's next edit of a record still here.
  void expect_only_settleable_listed() {
    const json seen = status();
    std::set<std::string> in_conflicts;
    for (const json& conflict : seen["conflicts"]) in_conflicts.insert(conflict["operationId"].get<std::string>());
    for (const json& listed : seen["operations"]) {
      std::string operation = listed["operationId"], state = listed["status"];
      for (int step = 0; state == "blocked" && step < 64; ++step) {
        operation = text("SELECT coalesce(json_extract(request_json,'$.dependency'),'') FROM sync_outbox WHERE "
                         "operation_id='" + operation + "'").value_or("");
        state = text("SELECT status FROM sync_outbox WHERE operation_id='" + operation + "'").value_or("gone");
      }
      const Saved* kind = saved_kind(listed["kind"]);
      const bool settles = state == "pending" || state == "accepted" ||
                           (state == "conflict" && in_conflicts.contains(operation)) ||
                           ((state == "rejected" || state == "quarantined") && operation == listed["operationId"] &&
                            (kind == nullptr || holds(*kind, listed["entityId"])));
      EXPECT_TRUE(settles) << "listed " << listed.dump() << ", waiting on " << operation << " (" << state
                           << "), which no command settles";
    }
  }
  void restore() { doubles_->control({{"op", "restore"}}); }
  /// The current station's edit of the record reaches the service, then
  /// `other` once it runs.
  void expect_edit_reaches(const Saved& kind, const std::string& id, const std::string& text, int other) {
    ASSERT_EQ(edit(kind, id, text), "");
    ASSERT_EQ(run(), "");
    EXPECT_EQ(held_text(kind, id), text) << "the edit did not reach the service";
    open(other);
    ASSERT_EQ(run(), "");
    EXPECT_EQ(local_text(kind, id), text);
  }
  /// The service answers every operation of the entity with `answer` (a
  /// rejection with `code`) until `answer_normally`.
  void answer_entity(const std::string& id, Answer answer, const std::string& code = "refus_du_service") {
    if (answer == Answer::rejected) doubles_->control({{"op", "set"}, {"reject_codes", {{id, code}}}});
    if (answer == Answer::quarantined) doubles_->control({{"op", "set"}, {"quarantined", {id}}});
  }
  void answer_normally() {
    doubles_->control({{"op", "set"}, {"reject_codes", json::object()}, {"quarantined", json::array()}});
  }
  json held(const Saved& kind, const std::string& id) {
    return doubles_->control({{"op", "entities"}})["entities"][std::string(kind.name) + " " + id];
  }
  json held_text(const Saved& kind, const std::string& id) {
    const json data = held(kind, id)["payload"]["data"];
    return (kind.within ? data[kind.within] : data)[kind.field];
  }
  bool held_deleted(const Saved& kind, const std::string& id) {
    const json state = held(kind, id);
    return state.is_object() && state["payload"]["data"].value("deleted", false);
  }
  bool holds(const Saved& kind, const std::string& id) {
    return text(std::string("SELECT id FROM ") + kind.table + " WHERE id='" + id + "'").has_value();
  }
  /// The current station's journal rows of the entity with `status`.
  std::int64_t journalled(const std::string& id, const std::string& status) {
    return count("SELECT count(*) FROM sync_outbox WHERE entity_id='" + id + "' AND status='" + status + "'");
  }
  /// A deletion of A that met a conflict: on the service already, or listed
  /// with the deletion as its local side.
  void expect_deletion_sent_or_listed(const Saved& kind, const std::string& id) {
    if (held_deleted(kind, id)) return;
    bool listed = false;
    const json seen = status();
    for (const json& conflict : seen["conflicts"])
      if (conflict["local"]["entityId"] == id && conflict["local"]["payload"]["data"].value("deleted", false))
        listed = true;
    EXPECT_TRUE(listed) << "the deletion is neither on the service nor listed in a conflict: " << seen.dump();
  }
};

TEST_P(Exchanges, EndEqualToTheService) {
  const Row& row = GetParam();
  const Saved& kind = *row.kind;
  const std::string mark = " (" + std::to_string(sequences_ + 1) + ")";
  bool deleted_by_a = false;
  open(0);
  if (row.onward) doubles_->control({{"op", "set"}, {"restored_paging", "onward"}});
  // The service goes back to before the record: it loses it whole.
  if (row.exchange == Exchange::absent_then_held_again) doubles_->control({{"op", "snapshot"}});
  const std::string id = create(kind, "Créée sur A" + mark);
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(run(), "");
  open(1);
  ASSERT_EQ(run(), "");
  open(0);
  // A deletes the record; whatever the receipts of the answer, no run fails
  // for good, and the deletion reaches the service or is listed.
  const auto delete_on_a = [&] {
    ASSERT_EQ(remove(kind, id), "");
    deleted_by_a = true;
    ASSERT_EQ(run(), "");
    ASSERT_EQ(run(), "");
    expect_deletion_sent_or_listed(kind, id);
  };
  switch (row.exchange) {
    case Exchange::restored_twice: {
      doubles_->control({{"op", "snapshot"}});
      ASSERT_EQ(edit(kind, id, "Reprise sur A" + mark), "");
      ASSERT_EQ(run(), "");
      open(1);
      ASSERT_EQ(run(), "");
      open(0);
      // Restored again before A sent anything: each time A's run answers
      // the restoration and A reconciles.
      for (int restoration = 0; restoration < row.restorations; ++restoration) {
        restore();
        EXPECT_NE(run(), "");
        if (restoration == 0) { EXPECT_EQ(local_text(kind, id), "Créée sur A" + mark); }
        ASSERT_EQ(call("business_sync_reconcile", json::object()), json());
      }
      ASSERT_EQ(run(), "");
      EXPECT_EQ(held_text(kind, id), "Reprise sur A" + mark);
      EXPECT_EQ(local_text(kind, id), "Reprise sur A" + mark);
      restored_run(1);
      EXPECT_EQ(local_text(kind, id), "Reprise sur A" + mark);
      // The next edit is built on the record the service holds.
      open(0);
      ASSERT_EQ(edit(kind, id, "Encore sur A" + mark), "");
      ASSERT_EQ(run(), "");
      EXPECT_EQ(held_text(kind, id), "Encore sur A" + mark);
      EXPECT_EQ(held(kind, id)["revision"], 3);
      break;
    }
    case Exchange::edit_then_deletion:
    case Exchange::deletion_alone: {
      open(1);
      ASSERT_EQ(edit(kind, id, "Reprise sur B" + mark), "");
      ASSERT_EQ(run(), "");
      open(0);
      if (row.exchange == Exchange::edit_then_deletion) { ASSERT_EQ(edit(kind, id, "Reprise sur A" + mark), ""); }
      ASSERT_EQ(remove(kind, id), "");
      deleted_by_a = true;
      ASSERT_EQ(run(), "");
      expect_deletion_sent_or_listed(kind, id);
      break;
    }
    case Exchange::chained_deletion_restored:
    case Exchange::deletion_after_its_own_run: {
      doubles_->control({{"op", "snapshot"}});
      ASSERT_EQ(edit(kind, id, "Reprise sur A" + mark), "");
      if (row.exchange == Exchange::deletion_after_its_own_run) { ASSERT_EQ(run(), ""); }
      ASSERT_EQ(remove(kind, id), "");
      deleted_by_a = true;
      ASSERT_EQ(run(), "");
      ASSERT_TRUE(held_deleted(kind, id));
      open(1);
      ASSERT_EQ(run(), "");
      EXPECT_FALSE(holds(kind, id));
      restore();
      restored_run(1);
      restored_run(0);
      EXPECT_TRUE(held_deleted(kind, id)) << "the deletion sent again was not accepted";
      break;
    }
    case Exchange::deletion_restored_away_then_refused: {
      // B's deletion reaches A, then the service is restored to before it:
      // B sends it again and the service answers as the row says.
      doubles_->control({{"op", "snapshot"}});
      open(1);
      ASSERT_EQ(remove(kind, id), "");
      ASSERT_EQ(run(), "");
      open(0);
      ASSERT_EQ(run(), "");
      ASSERT_FALSE(holds(kind, id));
      restore();
      answer_entity(id, row.answer, "suppression_refusee");
      restored_run(1);
      answer_normally();
      restored_run(0);
      ASSERT_EQ(run(), "");
      if (row.answer == Answer::accepted) {
        EXPECT_TRUE(held_deleted(kind, id));
        EXPECT_FALSE(holds(kind, id));
        break;
      }
      EXPECT_FALSE(held_deleted(kind, id));
      EXPECT_TRUE(holds(kind, id)) << "A lacks the sheet the restored service holds";
      // B's next edit of the sheet the service kept settles its refusal and reaches A.
      open(1);
      ASSERT_TRUE(holds(kind, id));
      ASSERT_EQ(edit(kind, id, "Reprise sur B" + mark), "");
      ASSERT_EQ(run(), "");
      open(0);
      ASSERT_EQ(run(), "");
      EXPECT_EQ(local_text(kind, id), "Reprise sur B" + mark);
      break;
    }
    case Exchange::deletion_answered: {
      answer_entity(id, row.answer, "suppression_refusee");
      ASSERT_EQ(remove(kind, id), "");
      ASSERT_EQ(run(), "");
      answer_normally();
      ASSERT_EQ(run(), "");
      if (row.answer == Answer::accepted) {
        EXPECT_TRUE(status()["operations"].empty()) << status().dump();
        // What a reconciliation may have to send again stays: the deletion,
        // and for a purged kind nothing else.
        EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE entity_id='" + id + "' AND status='accepted' AND "
                        "json_extract(request_json,'$.payload.data.deleted') IS 1"),
                  1);
        // Work and cable sheets are purged as their journal says, which keeps it.
        if (&kind != &work_sheets && &kind != &cable_sheets) { EXPECT_EQ(journalled(id, "accepted"), 1); }
        deleted_by_a = true;
        break;
      }
      // The service keeps the sheet: the refused deletion stays listed
      // with its status, and A shows the sheet as the service holds it.
      const json listed = status()["operations"];
      ASSERT_EQ(listed.size(), 1u) << listed.dump();
      EXPECT_EQ(listed[0]["entityId"], id);
      EXPECT_EQ(listed[0]["status"], row.answer == Answer::rejected ? "rejected" : "quarantined");
      ASSERT_TRUE(holds(kind, id));
      EXPECT_EQ(local_text(kind, id), "Créée sur A" + mark);
      EXPECT_FALSE(held_deleted(kind, id));
      open(1);
      ASSERT_EQ(run(), "");
      ASSERT_EQ(edit(kind, id, "Reprise sur B" + mark), "");
      ASSERT_EQ(run(), "");
      open(0);
      ASSERT_EQ(run(), "");
      EXPECT_EQ(local_text(kind, id), "Reprise sur B" + mark) << "B's later edit did not reach A";
      // A's next edit of the sheet the service kept settles the refusal.
      ASSERT_EQ(edit(kind, id, "Reprise sur A" + mark), "");
      ASSERT_EQ(run(), "");
      EXPECT_EQ(held_text(kind, id), "Reprise sur A" + mark);
      break;
    }
    case Exchange::edit_and_deletion_refused: {
      // B edits and deletes the sheet A made; the service refuses the push,
      // its answer lost with `answer_lost`, and gives it again on the next.
      open(1);
      ASSERT_EQ(edit(kind, id, "Reprise sur B" + mark), "");
      ASSERT_EQ(remove(kind, id), "");
      answer_entity(id, row.answer, "suppression_refusee");
      if (row.answer_lost) doubles_->control(rule("/v1/sync/push", {{"spoil", "drop"}}));
      EXPECT_EQ(run(), row.answer_lost ? interrupted : "");
      doubles_->control({{"op", "clear"}});
      answer_normally();
      ASSERT_EQ(run(), "");
      // B shows the sheet as the service holds it, the refusal listed.
      EXPECT_FALSE(held_deleted(kind, id));
      ASSERT_TRUE(holds(kind, id)) << "B lacks the sheet the service holds";
      EXPECT_EQ(local_text(kind, id), "Créée sur A" + mark);
      EXPECT_FALSE(status()["operations"].empty());
      ASSERT_EQ(run(), "");
      // B's next edit settles the refusal and reaches A.
      expect_edit_reaches(kind, id, "Encore sur B" + mark, 0);
      break;
    }
    case Exchange::saves_refused_then_edited: {
      // A makes and edits a record, the service rejects the push (its
      // answer lost with `answer_lost`, then given again) and A edits it
      // again: that edit reaches the service and B.
      const std::string made = create(kind, "Nouvelle sur A" + mark);
      ASSERT_FALSE(made.empty());
      ASSERT_EQ(edit(kind, made, "Reprise sur A" + mark), "");
      answer_entity(made, Answer::rejected);
      if (row.answer_lost) doubles_->control(rule("/v1/sync/push", {{"spoil", "drop"}}));
      EXPECT_EQ(run(), row.answer_lost ? interrupted : "");
      doubles_->control({{"op", "clear"}});
      answer_normally();
      expect_edit_reaches(kind, made, "Encore sur A" + mark, 1);
      break;
    }
    case Exchange::deletion_behind_edits: {
      open(1);
      ASSERT_EQ(edit(kind, id, "Reprise sur B" + mark), "");
      if (row.deleted_elsewhere) { ASSERT_EQ(remove(kind, id), ""); }
      ASSERT_EQ(run(), "");
      open(0);
      for (int made = 1; made <= row.edits; ++made)
        ASSERT_EQ(edit(kind, id, "Reprise " + std::to_string(made) + " sur A" + mark), "");
      delete_on_a();
      break;
    }
    case Exchange::deletion_behind_open_conflict: {
      open(1);
      ASSERT_EQ(edit(kind, id, "Reprise sur B" + mark), "");
      ASSERT_EQ(run(), "");
      open(0);
      ASSERT_EQ(edit(kind, id, "Reprise sur A" + mark), "");
      ASSERT_EQ(run(), "");
      ASSERT_FALSE(status()["conflicts"].empty()) << "the edit met no conflict";
      if (row.edits > 0) {
        ASSERT_EQ(edit(kind, id, "Encore sur A" + mark), "");
        ASSERT_EQ(run(), "");
      }
      if (row.restorations == 0) {
        delete_on_a();
        break;
      }
      // The deletion waits through a restoration: every listing until it
      // goes holds only what a command settles.
      doubles_->control({{"op", "snapshot"}});
      ASSERT_EQ(remove(kind, id), "");
      deleted_by_a = true;
      restore();
      restored_run(0);
      ASSERT_EQ(run(), "");
      expect_deletion_sent_or_listed(kind, id);
      break;
    }
    case Exchange::unsent_deletion_refused: {
      // A record made and deleted before any push, both refused: nothing
      // is left to show, nor waits for good.
      const std::string unsent = create(kind, "Jamais envoyée" + mark);
      ASSERT_EQ(remove(kind, unsent), "");
      doubles_->control({{"op", "set"}, {"reject_codes", {{unsent, "suppression_refusee"}}}});
      ASSERT_EQ(run(), "");
      doubles_->control({{"op", "set"}, {"reject_codes", json::object()}});
      ASSERT_EQ(run(), "");
      EXPECT_TRUE(status()["operations"].empty()) << status().dump();
      EXPECT_FALSE(holds(kind, unsent));
      EXPECT_FALSE(held(kind, unsent).is_object());
      break;
    }
    case Exchange::absent_then_held_again: {
      open(1);
      ASSERT_EQ(edit(kind, id, "Reprise sur B" + mark), "");
      restore();
      EXPECT_NE(run(), "");  // the restoration waits for the reconciliation
      ASSERT_EQ(call("business_sync_reconcile", json::object()), json());
      if (row.answer_lost) doubles_->control(rule("/v1/sync/push", {{"spoil", "drop"}}));
      EXPECT_EQ(run(), row.answer_lost ? interrupted : "");
      if (row.answered_again_first) { ASSERT_EQ(run(), ""); }
      restored_run(0);
      ASSERT_TRUE(held(kind, id).is_object()) << "A's creation sent again was not accepted";
      open(1);
      for (int pull = 0; pull < 2; ++pull) { ASSERT_EQ(run(), ""); }
      // B compares with what the service holds, and keeps it.
      const json conflicts = status()["conflicts"];
      ASSERT_EQ(conflicts.size(), 1u) << conflicts.dump();
      const json& remote = conflicts[0]["remote"];
      EXPECT_TRUE(remote.is_object() && remote["revision"] == held(kind, id)["revision"])
          << "the listing does not offer what the service holds: " << conflicts.dump();
      std::string refusal;
      call("business_sync_resolve",
           {{"operationId", conflicts[0]["operationId"]}, {"choice", "remote"},
            {"remoteRevision", remote.is_object() ? remote["revision"] : json(0)}},
           &refusal);
      ASSERT_EQ(refusal, "");
      ASSERT_TRUE(holds(kind, id)) << "B dropped a record the service holds";
      EXPECT_EQ(local_text(kind, id), "Créée sur A" + mark);
      ASSERT_EQ(run(), "");
      EXPECT_EQ(held_text(kind, id), "Créée sur A" + mark);
      break;
    }
    case Exchange::creation_answered: {
      const std::string made = create(kind, "Nouvelle sur A" + mark);
      ASSERT_FALSE(made.empty());
      answer_entity(made, row.answer);
      ASSERT_EQ(run(), "");
      answer_normally();
      if (row.answer != Answer::accepted) {
        // A keeps what its user made, the refusal listed; the service and B
        // hold nothing of it.
        const json listed = status()["operations"];
        ASSERT_EQ(listed.size(), 1u) << listed.dump();
        EXPECT_EQ(listed[0]["entityId"], made);
        EXPECT_EQ(listed[0]["status"], row.answer == Answer::rejected ? "rejected" : "quarantined");
        EXPECT_EQ(local_text(kind, made), "Nouvelle sur A" + mark);
        EXPECT_FALSE(held(kind, made).is_object());
      }
      // A's next edit settles the refusal and reaches the service.
      ASSERT_EQ(edit(kind, made, "Reprise sur A" + mark), "");
      ASSERT_EQ(run(), "");
      EXPECT_TRUE(status()["operations"].empty()) << status().dump();
      EXPECT_EQ(held_text(kind, made), "Reprise sur A" + mark);
      open(1);
      ASSERT_EQ(run(), "");
      EXPECT_EQ(local_text(kind, made), "Reprise sur A" + mark);
      break;
    }
    case Exchange::edit_behind_refused_creation: {
      const std::string made = create(kind, "Nouvelle sur A" + mark);
      ASSERT_FALSE(made.empty());
      ASSERT_EQ(edit(kind, made, "Reprise sur A" + mark), "");
      const std::string creation =
          text("SELECT operation_id FROM sync_outbox WHERE entity_id='" + made + "' ORDER BY sequence LIMIT 1")
              .value_or("");
      if (row.answer == Answer::rejected)
        doubles_->control({{"op", "set"}, {"reject_codes", {{creation, "refus_du_service"}}}});
      ASSERT_EQ(run(), "");
      answer_normally();
      EXPECT_EQ(held_text(kind, made), "Reprise sur A" + mark) << "the edit behind the creation did not go";
      ASSERT_EQ(edit(kind, made, "Encore sur A" + mark), "");
      ASSERT_EQ(run(), "");
      EXPECT_TRUE(status()["operations"].empty()) << status().dump();
      EXPECT_EQ(held_text(kind, made), "Encore sur A" + mark);
      break;
    }
    case Exchange::restored_unseen: {
      // A's edit is accepted after the snapshot; with `page_lost` the run
      // stops before the pulled page that moves A's cursor past it is
      // committed, as a SIGKILL leaves it, so A's cursor is one the
      // restored service still holds. B pulls first after the restoration.
      doubles_->control({{"op", "snapshot"}});
      ASSERT_EQ(edit(kind, id, "Reprise sur A" + mark), "");
      if (row.page_lost)
        on_db([](sqlite::Connection& db) {
          db.execute("CREATE TEMP TRIGGER page_lost BEFORE INSERT ON sync_cursor BEGIN "
                     "SELECT RAISE(ABORT,'run stopped'); END");
        });
      EXPECT_EQ(sync() != "", row.page_lost);
      on_db([](sqlite::Connection& db) { db.execute("DROP TRIGGER IF EXISTS temp.page_lost"); });
      restore();
      restored_run(1);
      restored_run(0);
      EXPECT_EQ(local_text(kind, id), held_text(kind, id)) << "A shows what the restored service does not hold";
      break;
    }
    case Exchange::paging_after_restoration: {
      doubles_->control({{"op", "snapshot"}});
      restore();
      restored_run(1);
      EXPECT_TRUE(holds(kind, id)) << "B erased a record the service still holds";
      restored_run(0);
      EXPECT_TRUE(holds(kind, id)) << "A erased a record the service still holds";
      break;
    }
  }
  settle_everything();
  check_nothing_lost();
  expect_journals_still();
  if (deleted_by_a) { EXPECT_TRUE(held_deleted(kind, id)) << "the user's deletion is not the sheet's final state"; }
  for (int station = 0; station < stations_; ++station) {
    open(station);
    EXPECT_TRUE(status()["operations"].empty()) << "station " << station;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Exchanges, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });


// ---- Random sequences, shrunk to their shortest
//
// Three stations (two or three) receive random commands, RapidCheck's
// stateful form: records of the six `sequence_kinds` made, edited and deleted
// on a chosen station, a run of a chosen station, the service refusing
// (rejected or quarantined) the next push of an entity, whatever it
// carries, a listed conflict resolved "local" or "remote", a snapshot and a restoration of
// the service (replaying from its first state or paging on), and a run
// abandoned midway: its push's answer lost, or its receipts' or a pulled
// page's transaction rolled back, as a SIGKILL leaves it. A model holds what
// each user did: the entities made and what each station shows, which the
// commands' preconditions read. After every command: no run fails twice in
// a row on the same journal for a cause nobody can act on, the status lists
// nothing no command settles, and no operation made two states. At the end,
// after quiescence rounds: every station lists what the service holds of
// each entity the model made but what it shows as refused or in conflict,
// and every deletion a user kept is on the service or shown. RapidCheck
// shrinks a failing sequence and prints it, one command a line.
//
// CORVANTILE_EXCHANGE_SEED (211), CORVANTILE_EXCHANGE_CASES (40, the
// number of sequences), CORVANTILE_EXCHANGE_STEPS (60, their greatest
// length), CORVANTILE_EXCHANGE_STATIONS (3) and
// CORVANTILE_EXCHANGE_SHRINK_SECONDS (300, the time a failure's shrinking
// may take) set the run.

/// What the users did, as far as it follows from the commands alone.
struct Model {
  struct Made {
    int kind;   // in sequence_kinds
    int maker;  // the station that made it
  };
  int stations = 2;
  std::vector<Made> made;  // every entity a command made, numbered from 0
  std::array<std::set<int>, most_stations> shows;  // what each station shows
  // What each station did since its last run, and what the runs sent.
  std::array<std::set<int>, most_stations> made_unsent, deleted_unsent;
  std::set<int> sent, deleted;
  bool snapshot = false;  // the service holds a state to be restored to

  bool deletable(int entity) const { return sequence_kinds[made[entity].kind]->remove != nullptr; }
  bool shown(int station, int entity) const {
    return station < stations && entity < static_cast<int>(made.size()) && shows[station].contains(entity);
  }
  /// A run of `station`: it sends what it did and shows what the others sent.
  void run(int station) {
    sent.insert(made_unsent[station].begin(), made_unsent[station].end());
    deleted.insert(deleted_unsent[station].begin(), deleted_unsent[station].end());
    made_unsent[station].clear();
    deleted_unsent[station].clear();
    shows[station].insert(sent.begin(), sent.end());
    for (const int gone : deleted) shows[station].erase(gone);
  }
};

class RandomSequence;
using Command = rc::state::Command<Model, RandomSequence>;

/// A command played on the stations, then the checks after every command.
struct Played : Command {
  void run(const Model& before, RandomSequence& stations) const final;
  virtual void play(RandomSequence& stations) const = 0;
};

class RandomSequence : public Exchanges {
 public:
  RandomSequence() : Exchanges(campaign_setting("CORVANTILE_EXCHANGE_STATIONS", most_stations)) {}
  void TestBody() override {}
  /// One case on a fresh set of stations. Shrinking a failure replays
  /// every shorter sequence RapidCheck derives from it, several seconds
  /// each; once it has run past its time, each further candidate passes at
  /// once (RapidCheck's own last replay included: `shortest_failure` keeps
  /// the last failing sequence, the shortest found).
  static void play_case() {
    if (shrinking_since_ && std::chrono::steady_clock::now() - *shrinking_since_ > shrink_time) return;
    RandomSequence sequence;
    sequence.SetUp();
    sequence();
    sequence.TearDown();
  }
  static inline std::chrono::seconds shrink_time{300};
  static inline std::string shortest_failure;  // the commands of the last failing sequence, and its failures
  /// The suite's doubles process around the cases.
  static void start_doubles() { SetUpTestSuite(); }
  static void stop_doubles() { TearDownTestSuite(); }

  static inline int cases_played = 0;  // the sequences played, shrinking included
  static inline int commands_played = 0;

  void operator()();

  /// How a run is abandoned midway.
  enum class Abandon { answer_lost, receipts_rolled_back, page_rolled_back };

  void make(int station, const Saved& kind) {
    open(station);
    ids_.push_back(create(kind, "Créée " + std::to_string(++made_) + " sur " + station_names[station]));
  }
  /// The user works on what the station shows: an entity it no longer
  /// holds (refused, restored away) is left as it is.
  void change(int station, int entity, bool deletion) {
    const Saved& kind = *model_kind(entity);
    const std::string& id = ids_[static_cast<std::size_t>(entity)];
    open(station);
    if (id.empty() || !holds(kind, id)) return;
    if (deletion)
      remove(kind, id);
    else
      edit(kind, id, "Saisie " + std::to_string(++made_) + " sur " + station_names[station]);
  }
  void refuse(int entity, bool quarantined) {
    const std::string& id = ids_[static_cast<std::size_t>(entity)];
    if (!id.empty()) refusal_ = {id, quarantined};
  }
  void resolve(int station, bool remote) {
    open(station);
    const json seen = status();
    for (const json& conflict : seen["conflicts"]) {
      const bool absent = conflict["remote"].is_null();
      if (absent && conflict["reason"] != business_sync::remote_absent) continue;
      std::string refusal;
      call("business_sync_resolve",
           {{"operationId", conflict["operationId"]}, {"choice", remote ? "remote" : "local"},
            {"remoteRevision", absent ? json(0) : conflict["remote"]["revision"]}},
           &refusal);
      // The user took the service's side: a deletion of theirs is withdrawn.
      if (refusal.empty() && remote)
        withdrawn_deletions_.insert(conflict["local"]["payload"]["kind"].get<std::string>() + " " +
                                    conflict["local"]["entityId"].get<std::string>());
      return;
    }
  }
  void snapshot() { doubles_->control({{"op", "snapshot"}}); }
  void restore(bool onward) {
    doubles_->control({{"op", "set"}, {"restored_paging", onward ? "onward" : "replay"}});
    Exchanges::restore();
    fault_armed_ = true;
  }
  /// A run that stops midway: the service applied the push, and the
  /// station never committed the round it was in.
  void abandon_run(int station, Abandon where) {
    open(station);
    fault_armed_ = true;
    if (where == Abandon::answer_lost) {
      doubles_->control(rule("/v1/sync/push", {{"spoil", "drop"}}));
      return station_run(station);
    }
    // The transaction fails at its first receipt, or at the cursor a
    // pulled page ends with, and is rolled back whole.
    on_db([&](sqlite::Connection& db) {
      db.execute(where == Abandon::receipts_rolled_back
                     ? "CREATE TEMP TRIGGER abandoned_run AFTER INSERT ON sync_receipt_history BEGIN "
                       "SELECT RAISE(ABORT,'run abandoned'); END"
                     : "CREATE TEMP TRIGGER abandoned_run BEFORE INSERT ON sync_cursor BEGIN "
                       "SELECT RAISE(ABORT,'run abandoned'); END");
    });
    station_run(station);
    open(station);
    on_db([](sqlite::Connection& db) { db.execute("DROP TRIGGER IF EXISTS temp.abandoned_run"); });
  }

  /// A run, and the reconciliation the user makes when a restoration waits.
  /// A failure with no fault injected since the last run and no restoration
  /// waiting may happen once, never twice in a row on the same journal.
  void station_run(int station) {
    open(station);
    // The refusal waits for the next push of the entity, whatever it carries.
    const bool refusing = refusal_ && count("SELECT count(*) FROM sync_outbox WHERE entity_id='" + refusal_->first +
                                            "' AND status IN('pending','blocked')") > 0;
    if (refusing) {
      if (refusal_->second)
        doubles_->control({{"op", "set"}, {"quarantined", {refusal_->first}}});
      else
        doubles_->control({{"op", "set"}, {"reject_codes", {{refusal_->first, "refus_du_service"}}}});
      refusal_.reset();
      fault_armed_ = true;
    }
    const std::string answer = run();
    const bool excused = fault_armed_ || waiting_restorations() > 0;
    fault_armed_ = false;
    doubles_->control({{"op", "clear"}});  // a lost answer is this run's alone
    if (refusing)
      doubles_->control({{"op", "set"}, {"reject_codes", json::object()}, {"quarantined", json::array()}});
    if (waiting_restorations() > 0) call("business_sync_reconcile", json::object());
    if (answer.empty() || excused) {
      failed_last_[station] = false;
      return;
    }
    EXPECT_FALSE(failed_last_[station]) << "station " << station_names[station] << " failed twice in a row: "
                                        << answer;
    failed_last_[station] = true;
  }

  /// After every command: no operation made two states; a failure ends
  /// the sequence there, for RapidCheck to shrink.
  void after_command(const Model& now, const Command& played) {
    model_ = now;
    std::ostringstream shown;
    played.show(shown);
    played_.push_back(shown.str());
    ++commands_played;
    const json held_all = doubles_->control({{"op", "entities"}});
    for (const auto& [operation, times] : held_all["accepted"].items())
      EXPECT_EQ(times, 1) << "operation " << operation << " made more than one state";
    fail_on(failures());
  }

 private:
  static inline std::optional<std::chrono::steady_clock::time_point> shrinking_since_;  // the first failure
  std::vector<std::string> played_;  // each command played, as RapidCheck shows it
  void fail_on(const std::string& found) {
    if (found.empty()) return;
    if (!shrinking_since_) shrinking_since_ = std::chrono::steady_clock::now();
    shortest_failure = std::to_string(played_.size()) + " commands:\n";
    for (const std::string& command : played_) shortest_failure += "  " + command + "\n";
    shortest_failure += found;
    RC_FAIL(found);
  }
  const Saved* model_kind(int entity) const {
    return sequence_kinds[static_cast<std::size_t>(model_.made[static_cast<std::size_t>(entity)].kind)];
  }
  std::string failures() const {
    std::string found;
    for (int k = 0; k < failures_->size(); ++k)
      if (failures_->GetTestPartResult(k).failed()) found += failures_->GetTestPartResult(k).message() + std::string("\n");
    return found;
  }

  /// Runs on each station until each lists only what it shows as refused;
  /// every listed conflict resolved "local".
  void quiesce() {
    doubles_->control({{"op", "clear"}});
    for (int pass = 0; pass < 6; ++pass) {
      bool quiet = true;
      for (int station = 0; station < stations_; ++station) {
        open(station);
        EXPECT_EQ(reconcile_and_sync(), "") << "station " << station_names[station];
        answer_conflicts();
        const json seen = status();
        for (const json& listed : seen["operations"])
          if (listed["status"] != "rejected" && listed["status"] != "quarantined") quiet = false;
      }
      if (quiet) {
        for (int station = 0; station < stations_; ++station) {
          open(station);
          EXPECT_EQ(sync(), "");
        }
        return;
      }
    }
    std::string unsettled;
    for (const std::string& id : ids_)
      if (!id.empty()) unsettled += journals_of(id);
    ADD_FAILURE() << "the journals never settled\n" << unsettled;
  }

  /// The entities a station shows as unsettled or in conflict.
  std::set<std::string> shown() {
    std::set<std::string> out;
    const json seen = status();
    for (const json& listed : seen["operations"]) out.insert(listed["entityId"].get<std::string>());
    for (const json& conflict : seen["conflicts"]) out.insert(conflict["local"]["entityId"].get<std::string>());
    return out;
  }

  void check_end() {
    json held_all = doubles_->control({{"op", "entities"}});
    std::set<std::string> shown_anywhere;
    for (int station = 0; station < stations_; ++station) {
      open(station);
      const std::set<std::string> own = shown();
      shown_anywhere.insert(own.begin(), own.end());
      for (std::size_t entity = 0; entity < ids_.size(); ++entity) {
        const Saved& kind = *model_kind(static_cast<int>(entity));
        const std::string& id = ids_[entity];
        if (id.empty() || own.contains(id)) continue;
        const std::string name = "station " + std::string(1, station_names[station]) + ", " + kind.name + " #" +
                                 std::to_string(entity) + " " + id;
        const json state = held_all["entities"][std::string(kind.name) + " " + id];
        const bool live = state.is_object() && !state["payload"]["data"].value("deleted", false);
        if (!live && holds(kind, id)) {
          ADD_FAILURE() << name << ": held, and the service does not hold it\n" << journals_of(id);
          open(station);  // the journals were read on every station
          continue;
        }
        if (!live) continue;
        if (!holds(kind, id)) {
          ADD_FAILURE() << name << ": the service holds it, the station lacks it and shows nothing of it\n"
                        << journals_of(id);
          open(station);
          continue;
        }
        const json data = state["payload"]["data"];
        EXPECT_EQ(local_text(kind, id), (kind.within ? data[kind.within] : data)[kind.field]) << name;
      }
    }
    for (const std::string& key : standing_deletions()) {
      const json state = held_all["entities"][key];
      const bool live = state.is_object() && !state["payload"]["data"].value("deleted", false);
      const std::string id = key.substr(key.find(' ') + 1);
      EXPECT_TRUE(!live || shown_anywhere.contains(id))
          << "the service holds a live " << key << " that a user deleted, and no station shows it\n"
          << journals_of(id);
    }
  }

  Model model_;                    // the model after the last command played
  std::vector<std::string> ids_;   // the id of each entity the model made, empty where its save was refused
  testing::TestPartResultArray* failures_ = nullptr;  // the failures of the sequence being played
  std::array<bool, most_stations> failed_last_{};
  bool fault_armed_ = false;  // a fault injected since the last run
  std::optional<std::pair<std::string, bool>> refusal_;  // the entity whose next push the service refuses, quarantined or not
  int made_ = 0;
};

void Played::run(const Model& before, RandomSequence& stations) const {
  play(stations);
  stations.after_command(nextState(before), *this);
}

/// A and B most, the third station less: the faults lie between two.
int any_station(const Model& model) {
  return *rc::gen::weightedElement<int>({{3, 0}, {3, 1}, {model.stations > 2 ? 1 : 0, 2}});
}

/// One of the entities `station` shows (only those a user can delete if
/// `deletion`), the newest most: the faults lie in several commands on one.
int shown_entity(const Model& model, int station, bool deletion) {
  std::vector<int> candidates;
  for (auto entity = model.shows[station].rbegin(); entity != model.shows[station].rend(); ++entity)
    if (!deletion || model.deletable(*entity)) candidates.push_back(*entity);
  RC_PRE(!candidates.empty());
  const auto back = static_cast<std::size_t>(*rc::gen::weightedElement<int>({{6, 0}, {3, 1}, {1, 2}, {1, 3}}));
  return candidates[std::min(back, candidates.size() - 1)];
}

struct Create : Played {
  int station, kind;
  explicit Create(const Model& model)
      : station(any_station(model)), kind(*rc::gen::inRange(0, static_cast<int>(sequence_kinds.size()))) {}
  void checkPreconditions(const Model& model) const override { RC_PRE(station < model.stations); }
  void apply(Model& model) const override {
    const int entity = static_cast<int>(model.made.size());
    model.made.push_back({kind, station});
    model.shows[station].insert(entity);
    model.made_unsent[station].insert(entity);
  }
  void play(RandomSequence& stations) const override { stations.make(station, *sequence_kinds[kind]); }
  void show(std::ostream& out) const override {
    out << "create " << sequence_kinds[kind]->name << " on " << station_names[station];
  }
};

/// An edit, or a deletion, of an entity the station shows.
template <bool deletion>
struct Change : Played {
  int station, entity;
  explicit Change(const Model& model) : station(any_station(model)), entity(shown_entity(model, station, deletion)) {}
  void checkPreconditions(const Model& model) const override {
    const bool valid = model.shown(station, entity) && (!deletion || model.deletable(entity));
    RC_PRE(valid);
  }
  void apply(Model& model) const override {
    if (!deletion) return;
    model.shows[station].erase(entity);
    model.deleted_unsent[station].insert(entity);
  }
  void play(RandomSequence& stations) const override { stations.change(station, entity, deletion); }
  void show(std::ostream& out) const override {
    out << (deletion ? "delete #" : "edit #") << entity << " on " << station_names[station];
  }
};
using Edit = Change<false>;
using Delete = Change<true>;

struct StationRun : Played {
  int station;
  explicit StationRun(const Model& model) : station(any_station(model)) {}
  void checkPreconditions(const Model& model) const override { RC_PRE(station < model.stations); }
  void apply(Model& model) const override { model.run(station); }
  void play(RandomSequence& stations) const override { stations.station_run(station); }
  void show(std::ostream& out) const override { out << "run on " << station_names[station]; }
};

/// The service refuses the next push of the entity, whatever it carries:
/// one a station deleted since its last run, if any.
struct Refuse : Played {
  int entity;
  bool quarantined = *rc::gen::arbitrary<bool>();
  explicit Refuse(const Model& model) : entity(deleted_or_any(model)) { checkPreconditions(model); }
  static int deleted_or_any(const Model& model) {
    std::vector<int> deleted;
    for (int station = 0; station < model.stations; ++station)
      deleted.insert(deleted.end(), model.deleted_unsent[station].begin(), model.deleted_unsent[station].end());
    if (!deleted.empty()) return *rc::gen::elementOf(deleted);
    return *rc::gen::inRange(0, std::max(1, static_cast<int>(model.made.size())));
  }
  void checkPreconditions(const Model& model) const override {
    RC_PRE(entity < static_cast<int>(model.made.size()));
  }
  void play(RandomSequence& stations) const override { stations.refuse(entity, quarantined); }
  void show(std::ostream& out) const override {
    out << "refuse #" << entity << (quarantined ? " quarantined" : " rejected");
  }
};

/// The station's first listed conflict resolved.
struct Resolve : Played {
  int station;
  bool remote = *rc::gen::arbitrary<bool>();
  explicit Resolve(const Model& model) : station(any_station(model)) {}
  void checkPreconditions(const Model& model) const override { RC_PRE(station < model.stations); }
  void play(RandomSequence& stations) const override { stations.resolve(station, remote); }
  void show(std::ostream& out) const override {
    out << "resolve " << (remote ? "remote" : "local") << " on " << station_names[station];
  }
};

struct Snapshot : Played {
  void apply(Model& model) const override { model.snapshot = true; }
  void play(RandomSequence& stations) const override { stations.snapshot(); }
  void show(std::ostream& out) const override { out << "snapshot"; }
};

struct Restore : Played {
  bool onward = *rc::gen::arbitrary<bool>();
  void checkPreconditions(const Model& model) const override { RC_PRE(model.snapshot); }
  void play(RandomSequence& stations) const override { stations.restore(onward); }
  void show(std::ostream& out) const override { out << "restore" << (onward ? " paging on" : " replaying"); }
};

struct AbandonRun : Played {
  int station;
  RandomSequence::Abandon where = *rc::gen::element(RandomSequence::Abandon::answer_lost,
                                                     RandomSequence::Abandon::receipts_rolled_back,
                                                     RandomSequence::Abandon::page_rolled_back);
  explicit AbandonRun(const Model& model) : station(any_station(model)) {}
  void checkPreconditions(const Model& model) const override { RC_PRE(station < model.stations); }
  void play(RandomSequence& stations) const override { stations.abandon_run(station, where); }
  void show(std::ostream& out) const override {
    static constexpr const char* wheres[] = {"its answer lost", "its receipts rolled back", "a page rolled back"};
    out << "run on " << station_names[station] << " abandoned, " << wheres[static_cast<int>(where)];
  }
};

using Commands = rc::state::Commands<Command>;

/// `commands` without those from `from` to `to`, and without each one
/// whose precondition no longer holds once they are gone.
Commands without(const Commands& commands, std::size_t from, std::size_t to, Model state) {
  Commands kept;
  for (std::size_t k = 0; k < commands.size(); ++k) {
    if ((k >= from && k < to) || !rc::state::isValidCommand(*commands[k], state)) continue;
    commands[k]->apply(state);
    kept.push_back(commands[k]);
  }
  return kept;
}

/// Sequences of commands that shrink by removing halves, then quarters, and
/// so on down to single commands, each removal followed by dropping the
/// commands whose preconditions no longer hold. A sequence of n commands
/// has about 2n such shrinks, where RapidCheck's own removes every
/// contiguous range (n(n+1)/2), too many at several seconds a sequence.
template <typename GenerationFunc>
rc::Gen<Commands> halving_commands(const Model& initial, GenerationFunc generation) {
  return rc::Gen<Commands>([=](const rc::Random& random, int size) {
    const Commands generated = rc::state::gen::commands(initial, generation)(random, size).value();
    return rc::shrinkable::shrinkRecur(generated, [initial](const Commands& commands) {
      const std::size_t count = commands.size();
      std::vector<std::size_t> chunks;
      for (std::size_t chunk = count / 2; chunk > 0; chunk /= 2) chunks.push_back(chunk);
      return rc::seq::mapcat(rc::seq::fromContainer(chunks), [=](std::size_t chunk) {
        return rc::seq::map(rc::seq::range<std::size_t>(0, (count + chunk - 1) / chunk), [=](std::size_t at) {
          return without(commands, at * chunk, (at + 1) * chunk, initial);
        });
      });
    });
  });
}

void RandomSequence::operator()() {
  ++cases_played;
  testing::TestPartResultArray failed;
  failures_ = &failed;
  {
    testing::ScopedFakeTestPartResultReporter intercept(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failed);
    // Each command type listed as many times as its weight.
    const Model initial{.stations = stations_};
    const Commands commands = *halving_commands(
        initial, rc::state::gen::execOneOfWithArgs<Create, Create, Edit, Edit, Edit, Edit, Edit, Delete, Delete, Delete,
                                                   StationRun, StationRun, StationRun, StationRun, StationRun,
                                                   StationRun, StationRun, Refuse, Refuse, Resolve, Snapshot, Restore,
                                                   AbandonRun>());
    rc::state::runAll(commands, initial, *this);
    quiesce();
    check_end();
  }
  fail_on(failures());
}

TEST(RandomSequences, StationsSettleWhateverTheCommands) {
  rc::detail::TestParams params;
  params.seed = static_cast<std::uint64_t>(campaign_setting("CORVANTILE_EXCHANGE_SEED", 211));
  params.maxSuccess = campaign_setting("CORVANTILE_EXCHANGE_CASES", 40);
  params.maxSize = campaign_setting("CORVANTILE_EXCHANGE_STEPS", 60);
  RandomSequence::shrink_time = std::chrono::seconds(campaign_setting("CORVANTILE_EXCHANGE_SHRINK_SECONDS", 300));
  rc::detail::TestMetadata metadata;
  metadata.id = metadata.description = "RandomSequences.StationsSettleWhateverTheCommands";
  RandomSequence::start_doubles();
  const auto started = std::chrono::steady_clock::now();
  const auto result =
      rc::detail::checkTestable(&RandomSequence::play_case, metadata, params);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  RandomSequence::stop_doubles();
  std::ostringstream message;
  rc::detail::printResultMessage(result, message);
  if (!RandomSequence::shortest_failure.empty())
    message << "\nthe shortest failing sequence found, " << RandomSequence::shortest_failure;
  std::cout << "seed " << params.seed << ": " << message.str() << "\n"
            << RandomSequence::cases_played << " sequences played, "
            << (RandomSequence::cases_played > 0 ? RandomSequence::commands_played / RandomSequence::cases_played : 0)
            << " commands each on average, in " << took.count() << " s" << std::endl;
  EXPECT_TRUE(result.template is<rc::detail::SuccessResult>()) << "seed " << params.seed << ": " << message.str();
}

}  // namespace
}  // namespace campaign_test
