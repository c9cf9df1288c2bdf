// A bound workstation signed in and activated against the central service
// double, with one project granted as "responsable": its store, events,
// command calls and the business paths the double received, for the pull
// and the synchronisation run.
#pragma once

#include "account/guard.hpp"
#include "cloud/account.hpp"
#include "cloud/business.hpp"
#include "sync/business_pull.hpp"
#include "cloud/native/login.hpp"
#include "doubles_fixture.hpp"
#include "shell/invoke.hpp"
#include "shell/registry.hpp"
#include "commands/all.hpp"
#include "doors/project_access.hpp"
#include "tests/cahier_vt/fixture.hpp"
#include "tests/missions/fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"
#include "sync_protocol/pull.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace pull_test {

using central_doubles_testing::DoublesWorkstation;
using nlohmann::json;
namespace sp = sync_protocol;

const std::string organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
const std::string project = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string interrupted =
    "Session: Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.";
const std::string changed = "Session: Profil changé ; réponse ignorée.";

inline json rule(const std::string& path, json fields, int times = 1) {
  fields["op"] = "rule";
  fields["path"] = path;
  fields["times"] = times;
  return fields;
}

inline sp::Payload maintenance_sheet(int number) {
  sp::fiche_maintenance::FicheMaintenance sheet;
  sheet.sheet = json::parse(R"({"typeId":"batterie-scp","posteId":"poste-1",
      "createdAt":"2024-03-01T08:00:00Z","createdBy":"u-1","items":[],"releves":[{"date":"2024-03-01"}],
      "identification":{},"logoHash":null,"updatedBy":null})");
  sheet.sheet["repere"] = "Batterie " + std::to_string(number);
  return sheet;
}

inline json calendar_event(const std::string& title) {
  return {{"kind", "intervention"}, {"title", title},       {"start", "2026-12-14T08:00"},
          {"end", "2026-12-14T12:00"}, {"createdBy", ""}, {"createdAt", ""}};
}

inline json accepted(sp::Payload payload, std::int64_t revision = 1) {
  sp::State state;
  state.entity_id = common::Uuid::v4();
  state.project_id = *common::Uuid::parse(project);
  state.revision = revision;
  state.payload = std::move(payload);
  state.author_id = *common::Uuid::parse("0c9e6679-7425-40de-944b-e07fc1f90ae8");
  state.author_name = "Bruno";
  state.device_id = common::Uuid::v4();
  state.operation_id = common::Uuid::v4();
  state.accepted_at = "2026-03-01T08:00:00Z";
  return json::parse(common::to_text(state));
}

class CentralPull : public DoublesWorkstation {
 protected:
  shell::AppState& state() { return *app().states().find<shell::AppState>(); }
  template <class Work>
  auto on_db(Work&& work) {
    return state().with_store("", [&](shell::Store& store) { return work(store.connection); });
  }
  CentralPull() : registry_(app()) {
    cloud::native::login(app());
    EXPECT_TRUE(cloud::select_organization(app(), organization)["user"].is_object());
    doubles_->control({{"op", "forget"}});
    doubles_->control({{"op", "clear"}});
    commands::register_all(registry_);
    // Activation opened the local session of the central account.
    account_ = state().with_store("", [](shell::Store& store) { return store.session->user.id; });
    on_db([&](sqlite::Connection& db) {
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-1','active','{}',?2,'t','t')",
          project, account_);
      db.execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", project);
      grant(db, project);
    });
    app().route(
        [this](std::string_view event, std::string_view payload) {
          if (undeliverable_) throw std::runtime_error("window gone");
          std::lock_guard lock(events_mutex_);
          events_.push_back(std::string(event) + " " + std::string(payload));
        },
        [](int) {});
  }

  static void grant(sqlite::Connection& db, const std::string& id, const std::string& role = "responsable") {
    const std::int64_t now = project_access::now();
    db.execute("INSERT OR REPLACE INTO project_access_grants VALUES(?1,1,3,?2,?3,?4)", id, now - 10, now + 3600,
               role);
  }
  std::int64_t count(const std::string& sql) {
    return on_db([&](sqlite::Connection& db) { return db.query_int(sql); });
  }
  std::optional<std::string> text(const std::string& sql) {
    return on_db([&](sqlite::Connection& db) { return db.query_optional_text(sql); });
  }

  /// "" once the awaitable is done, "Kind: message" for its refusal.
  template <class T>
  std::string outcome(asio::awaitable<T> work, T* value = nullptr) {
    try {
      if constexpr (std::is_void_v<T>) {
        asio::co_spawn(app().runtime().tasks(), std::move(work), asio::use_future).get();
      } else {
        T got = asio::co_spawn(app().runtime().tasks(), std::move(work), asio::use_future).get();
        if (value != nullptr) *value = got;
      }
    } catch (const domain::AppError& error) {
      return std::string(domain::kind_name(error.kind())) + ": " + error.message();
    }
    return "";
  }
  std::string pull(bool* complete = nullptr) {
    return outcome(business_sync::pull_pages(app(), account::session_epoch()), complete);
  }
  std::string command(const std::string& name, const json& arguments) {
    auto answer = shell::testing::call(registry_, name, arguments.dump());
    if (!answer) return "no answer";
    if (answer->answer.form != shell::Answer::Form::Failure) return "";
    const json refused = json::parse(answer->answer.json);
    return refused["code"].get<std::string>() + ": " + refused["message"].get<std::string>();
  }

  void place(const std::vector<json>& states) { doubles_->control({{"op", "place"}, {"states", states}}); }
  void place_sheets(int count) {
    std::vector<json> states;
    for (int i = 0; i < count; ++i) states.push_back(accepted(maintenance_sheet(i)));
    place(states);
  }
  /// The business paths the central service received, in order (the
  /// principal read before each token use left out).
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const json& request : doubles_->requests())
      if (request["server"] == "central" && request["path"] != "/v1/session") out.push_back(request["path"]);
    return out;
  }
  json bodies(const std::string& path) {
    json out = json::array();
    for (const json& request : doubles_->requests(path)) out.push_back(json::parse(request["body"].get<std::string>()));
    return out;
  }
  std::int64_t stored_sequence() {
    const auto cursor = text("SELECT cursor_json FROM sync_cursor WHERE id=1");
    return cursor ? json::parse(*cursor)["sequence"].get<std::int64_t>() : -1;
  }
  std::int64_t sheets() { return count("SELECT count(*) FROM maintenance_sheets"); }
  /// `count` more projects known to the workstation, with ids spread over the
  /// whole range; answers every known project id, in identifier order.
  std::vector<std::string> seed_base_projects(int count) {
    std::vector<std::string> known;
    on_db([&](sqlite::Connection& db) {
      for (int i = 0; i < count; ++i) {
        char id[37];
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", 0x10000000 + i * 7919);
        db.execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", id);
      }
      sqlite::Statement rows = db.prepare("SELECT entity_id FROM sync_bases WHERE kind='project'");
      while (rows.step()) known.push_back(rows.column_text(0));
    });
    std::sort(known.begin(), known.end());
    return known;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  shell::Registry registry_;
  std::string account_;
  std::mutex events_mutex_;
  std::vector<std::string> events_;
  std::atomic<bool> undeliverable_ = false;
};

}  // namespace pull_test
