/*
 * Builds a complete workstation for each test and drives it the way the interface would, by
 * command name and JSON arguments. The constructor opens the database, registers the commands,
 * adds one account per role and signs in the administrator. Commands go through the registry,
 * while the seeding helpers write straight to the tables through with_store on the same state, so
 * a command sees their rows at once. The clock belongs to the state, and the fixture keeps only a
 * pointer to it.
 */
#include "tests/projects/fixture.hpp"

#include "account/guard.hpp"
#include "cloud/cloud.hpp"
#include "commands/all.hpp"
#include "startup/database.hpp"
#include "domain/user.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include "common/uuid.hpp"

namespace projects_testing {
namespace {

// Ownership goes to the caller through the result, while observer keeps a plain pointer that is
// valid only as long as the new owner keeps the clock.
std::unique_ptr<ManualClock> fresh_clock(ManualClock*& observer) {
  auto clock = std::make_unique<ManualClock>();
  observer = clock.get();
  return clock;
}

}  // namespace

// A field missing from the error reads as an empty string. A success always gives "", so comparing
// with "" is how tests assert that nothing was refused.
std::string Reply::refusal() const {
  if (!failed) return "";
  return value.value("code", std::string()) + ": " + value.value("message", std::string());
}

// clock_ is filled while state_ is being initialised. It must stay declared before state_ in the
// class, otherwise its own nullptr initialiser would run afterwards and wipe the pointer.
Workstation::Workstation(const std::string& database)
    : state_(std::make_shared<shell::AppState>(startup::open_database(database), fresh_clock(clock_))),
      app_(1, 1),
      registry_(app_) {
  // The same call is repeated at teardown, so a test that changes the guard does not pass its
  // setting on to the next.
  cloud::set_up_guard(false);
  app_.states().manage(state_);
  commands::register_all(registry_);
  admin_ = add_user("admin", "admin");
  technician_ = add_user("tech", "technician");
  reader_ = add_user("lecteur", "reader");
  sign_in(admin_);
}

Workstation::~Workstation() { cloud::set_up_guard(false); }

Reply Workstation::invoke(const std::string& name, const nlohmann::json& arguments) {
  return invoke_text(name, arguments.dump());
}

Reply Workstation::invoke_text(const std::string& name, std::string arguments) {
  auto outcome = shell::testing::call(registry_, name, std::move(arguments));
  // A call without an answer fails the test but returns an empty Reply with failed false, so its
  // refusal() reads as a success. The recorded failure is the signal to look for.
  if (!outcome) {
    ADD_FAILURE() << name << " not answered";
    return {};
  }
  Reply reply;
  reply.failed = outcome->answer.form == shell::Answer::Form::Failure;
  // An answer without JSON text becomes null, because parsing an empty string would throw.
  reply.value = outcome->answer.json.empty() ? nlohmann::json() : nlohmann::json::parse(outcome->answer.json);
  reply.bytes = std::move(outcome->answer.bytes);
  return reply;
}

std::string Workstation::add_user(const std::string& username, const std::string& role) {
  // The id is predictable, so tests can write "id-tech2" without keeping the returned value.
  const std::string id = "id-" + username;
  state_->with_store("", [&](shell::Store& store) {
    store.connection.execute(
        "INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
        "VALUES (?1,'Anne','Martin',?2,'cloud-login-disabled',?3,'2024-01-01T00:00:00+00:00')",
        id, username, role);
  });
  return id;
}

// Puts a session directly into the store, with no password involved, and replaces the current one.
// The role comes from the account's row, so the account must exist first; an unknown id throws.
void Workstation::sign_in(const std::string& user_id) {
  state_->with_store("", [&](shell::Store& store) {
    sqlite::Statement row = store.connection.prepare("SELECT username,role FROM users WHERE id=?1");
    row.bind(1, user_id);
    if (!row.step()) throw std::logic_error("no such user");
    domain::User user;
    user.id = user_id;
    user.first_name = "Anne";
    user.last_name = "Martin";
    user.username = row.column_text(0);
    user.role = domain::role_from_column(row.column_text(1));
    store.session = shell::Session{user, store.clock().monotonic()};
  });
}

void Workstation::bind() {
  state_->with_store("", [&](shell::Store& store) {
    store.connection.execute(
        "INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,device_id) "
        "VALUES(1,'production','https://auth.example','subject',?1,?2,'device')",
        account, organization);
  });
}

// The row always has id 1, so a later call replaces the earlier state.
void Workstation::allow_creation(bool can_create, std::int64_t issued_at, std::int64_t expires_at) {
  state_->with_store("", [&](shell::Store& store) {
    store.connection.execute(
        "INSERT OR REPLACE INTO project_access_state(id,authorization_revision,issued_at,expires_at,can_create) "
        "VALUES(1,1,?1,?2,?3)",
        issued_at, expires_at, can_create ? 1 : 0);
  });
}

// Granting the same project again replaces its grant, which lets a test close a window by passing
// an expiry already past, such as now() - 1.
void Workstation::grant(const std::string& project, bool allowed, std::optional<std::string> role,
                        std::int64_t issued_at, std::int64_t expires_at) {
  state_->with_store("", [&](shell::Store& store) {
    store.connection.execute(
        "INSERT OR REPLACE INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
        "expires_at,role) VALUES(?1,?2,1,?3,?4,?5)",
        project, allowed ? 1 : 0, issued_at, expires_at, role);
  });
}

// Each call makes a new id, so several projects can be seeded in one test. The administrator is
// recorded as creator whoever is signed in.
std::string Workstation::seed_project(const std::string& status, const std::string& number) {
  const std::string id = common::Uuid::v4().to_string();
  state_->with_store("", [&](shell::Store& store) {
    store.connection.execute(
        "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
        "VALUES(?1,'Chantier',?2,?3,'{}',?4,'2024-01-01T00:00:00Z','2024-01-01T00:00:00Z')",
        id, number, status, admin_);
  });
  return id;
}

std::int64_t Workstation::scalar(const std::string& sql) {
  return state_->with_store("", [&](shell::Store& store) { return store.connection.query_int(sql); });
}

// Runs the text as it stands, with no bound values, so callers put quotes around the ids they
// splice in.
void Workstation::execute(const std::string& sql) {
  state_->with_store("", [&](shell::Store& store) { store.connection.execute_batch(sql); });
}

}  // namespace projects_testing
