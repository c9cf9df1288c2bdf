// The shared companies directory of a bound workstation: its synchronisation
// with the central service, its conflicts and their resolution, and the
// one-off import from the legacy local database.
#include "cloud/companies/sync.hpp"
#include "shell/registry.hpp"

namespace commands {

void register_company_sync(shell::Registry& registry) {
  registry.serve("cloud_sync_companies", &cloud::companies::cloud_sync_companies);
  registry.serve("cloud_company_conflicts", &cloud::companies::cloud_company_conflicts);
  registry.serve("cloud_company_resolve", &cloud::companies::cloud_company_resolve);
  registry.serve("cloud_recover_companies", &cloud::companies::cloud_recover_companies);
}

}  // namespace commands
