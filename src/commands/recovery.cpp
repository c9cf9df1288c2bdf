// The recovery drafts of open forms, the exit confirmation and the export
// and restore of the profile’s recovery key.
#include "cloud/key_recovery/key_recovery.hpp"
#include "cloud/recovery.hpp"
#include "shell/registry.hpp"

namespace commands {

void register_recovery(shell::Registry& registry) {
  registry.serve("cloud_recovery_begin", &cloud::recovery::begin);
  // The entries of a draft are counted while the call is read, before the map is built.
  registry.serve("cloud_recovery_write", &cloud::recovery::write,
                 {shell::Cap{"inputs", cloud::recovery::max_inputs, cloud::recovery::oversized_draft()}});
  registry.serve("cloud_recovery_list", &cloud::recovery::list);
  registry.serve("cloud_recovery_delete", &cloud::recovery::remove);
  registry.serve("cloud_recovery_confirm_exit", &cloud::recovery::confirm_exit);
  registry.serve("cloud_key_export", &cloud::key_recovery::export_key);
  registry.serve("cloud_key_restore", &cloud::key_recovery::restore_key);
}

}  // namespace commands
