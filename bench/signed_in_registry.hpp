// The command registry over an in-memory store with one active project and a
// signed-in technician, for the benchmarks that call commands as the page
// does.
#pragma once

#include "commands/all.hpp"
#include "startup/database.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/registry.hpp"

#include "common/uuid.hpp"

#include <future>
#include <memory>
#include <stdexcept>
#include <string>

/// One call through `registry` from the main window; a failure throws its JSON.
inline shell::Answer invoke_from_main(shell::Registry& registry, std::string command, shell::JsonText payload) {
  std::promise<shell::Answer> answered;
  auto answer = answered.get_future();
  registry.invoke({std::move(command), std::move(payload), {"main", "main", shell::Origin::Local, nullptr}},
                  [&answered](shell::Answer reply) { answered.set_value(std::move(reply)); });
  shell::Answer reply = answer.get();
  if (reply.form == shell::Answer::Form::Failure) throw std::runtime_error(reply.json);
  return reply;
}

struct SignedInRegistry {
  std::shared_ptr<shell::AppState> state = std::make_shared<shell::AppState>(startup::open_database(":memory:"));
  shell::App app{1, 1};
  shell::Registry registry{app};
  std::string project = common::Uuid::v4().to_string();

  SignedInRegistry() {
    app.states().manage(state);
    commands::register_all(registry);
    state->with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','Anne','Martin','u','x','technician','2024-01-01T00:00:00Z')");
      store.connection.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-1','active','{}','u','t','t')",
          project);
      domain::User user;
      user.id = "u";
      user.first_name = "Anne";
      user.last_name = "Martin";
      user.role = domain::Role::technician;
      store.session = shell::Session{user, store.clock().monotonic()};
    });
  }

  /// One call through the registry from the main window; a failure throws its JSON.
  shell::Answer send(std::string command, shell::JsonText payload) {
    return invoke_from_main(registry, std::move(command), std::move(payload));
  }
};
