// Declarations of the calculation sheet payload and its frozen version.
#include "sync_protocol/sheet.hpp"

namespace sync_protocol {

// Binds the calculation sheet and its frozen version to their JSON names, each through a static
// record built on the first call.
const common::Record<FrozenVersion>& FrozenVersion::record() {
  static const common::Record<FrozenVersion> record{"FrozenVersion", {
      common::required("id", &FrozenVersion::id),
      common::required("createdAt", &FrozenVersion::created_at),
  }};
  return record;
}

// The completion time and version are optional, but keep their places in the array form. The
// deleted flag is left out when empty.
const common::Record<Sheet>& Sheet::record() {
  static const common::Record<Sheet> record{"Sheet", {
      common::defaulted("deleted", &Sheet::deleted).omit_when_empty(),
      common::required("title", &Sheet::title),
      common::required("inputs", &Sheet::inputs),
      common::required("result", &Sheet::result),
      common::optional("completedAt", &Sheet::completed_at).required_in_array(),
      common::optional("version", &Sheet::version).required_in_array(),
  }};
  return record;
}

}  // namespace sync_protocol
