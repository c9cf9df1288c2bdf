// The anomaly sheet commands: fa_save creates or changes one sheet, fa_list
// (fiches_anomalie/listing.cpp) first records the sheets taken over from
// newly lifted notebook reserves and then answers everything the project's
// sheet screen shows, fa_settings_save stores the MOE recipients and the
// order number in the project's details. Each holds the store from the write
// gate to its end; the central administrator check runs before, on its own
// hold of the store.
#include "fiches_anomalie/fiches_anomalie.hpp"

#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::fiches_anomalie {
namespace {

::fiches_anomalie::View save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                          std::int64_t expected_revision, ::fiches_anomalie::FicheAnomalie fa) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const ::fiches_anomalie::Writer writer{security::current(store), administrator, store.clock().unix_seconds()};
    return ::fiches_anomalie::save(store.connection, writer, project_id, id, expected_revision, std::move(fa));
  });
}

void save_settings(shell::AppState& state, std::string project_id, std::string typed_recipients,
                   std::string typed_order_number) {
  const std::string addresses = ::fiches_anomalie::recipients(typed_recipients);
  const bool administrator = projects::signed_in_administrator(state);
  doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    ::fiches_anomalie::save_settings(store.connection, project_id, administrator, store.clock().unix_seconds(),
                                   addresses, typed_order_number);
  });
}

}  // namespace
}  // namespace commands::fiches_anomalie

namespace commands {

void register_fiches_anomalie(shell::Registry& registry) {
  registry.serve("fa_save", &fiches_anomalie::save);
  registry.serve("fa_list", &::fiches_anomalie::list);
  registry.serve("fa_settings_save", &fiches_anomalie::save_settings);
}

}  // namespace commands
