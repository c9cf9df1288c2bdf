// business_sync_run: one synchronisation run of the bound workstation,
// answered with the synchronisation status and "pullIncomplete".
#include "sync/run/run.hpp"
#include "shell/registry.hpp"

namespace commands {

void register_business_sync_run(shell::Registry& registry) {
  registry.serve("business_sync_run", &business_sync::run);
}

}  // namespace commands
