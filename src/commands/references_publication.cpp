// The publication of the local reference drafts: reference_remote_prepare
// (the catalogue to publish stored as a draft, with its review summary),
// reference_remote_review (that summary again), reference_remote_submit
// (the draft and its missing objects sent for validation) and
// reference_remote_publish (sent, committed and installed; served to the
// door only, the screens never call it).
#include "references/remote/held_store.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/publication.hpp"
#include "shell/registry.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace commands::references {
namespace {

namespace remote = ::references::remote;
using domain::AppError;
using ::references::remote::app_state;

asio::awaitable<nlohmann::json> reference_remote_prepare(shell::App& app,
                                                         std::optional<std::vector<std::string>> document_ids) {
  remote::user(app_state(app), true);
  const remote::Running slot = remote::Running::start("Préparation du différentiel");
  remote::set_progress("Préparation du différentiel", 0, 0);
  co_return co_await remote::prepare(app, std::move(document_ids));
}

nlohmann::json reference_remote_review(shell::App& app, std::string operation_id) {
  remote::user(app_state(app), true);
  return remote::review(app, operation_id);
}

// Submission and publication: the same road, the label and the flag aside.
asio::awaitable<void> run_publication(shell::App& app, std::string operation_id, bool submit) {
  const domain::User user = remote::user(app_state(app), true);
  const std::string_view label = submit ? "Envoi pour validation" : "Publication de la bibliothèque";
  const remote::Running slot = remote::Running::start(label);
  remote::set_progress(label, 0, 0);
  std::optional<AppError> failure;
  try {
    co_await remote::publish(app, user.id, std::move(operation_id), submit);
    co_return;
  } catch (const AppError& error) {
    failure = error;
  }
  remote::set_progress(failure->message(), 0, 0);
  throw *failure;
}

asio::awaitable<void> reference_remote_submit(shell::App& app, std::string operation_id) {
  co_await run_publication(app, std::move(operation_id), true);
}

asio::awaitable<void> reference_remote_publish(shell::App& app, std::string operation_id) {
  co_await run_publication(app, std::move(operation_id), false);
}

}  // namespace
}  // namespace commands::references

namespace commands {

void register_references_publication(shell::Registry& registry) {
  registry.serve("reference_remote_prepare", &references::reference_remote_prepare);
  registry.serve("reference_remote_review", &references::reference_remote_review);
  registry.serve("reference_remote_submit", &references::reference_remote_submit);
  registry.serve("reference_remote_publish", &references::reference_remote_publish);
}

}  // namespace commands
