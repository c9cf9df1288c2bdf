// The long update operations, each under the service's operation permit:
// the check of the update server, the download and verification of the
// offered package, and the installation. Each records its steps in the
// journal and returns it (the installation announces them instead).
//
//   updates::Journal journal = updates::check(service);
#pragma once

#include "updates/service.hpp"

namespace updates {

/// Asks the update server for a newer release, accepts or refuses it,
/// notifies once per version. Throws the Validation refusal.
Journal check(Updates& service);

/// Downloads the package of the release the last check offered, verifies
/// its signature and signed version, keeps it pending. Throws the refusal.
Journal download(Updates& service);

}  // namespace updates
