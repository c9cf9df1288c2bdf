// The render cache of document previews, as far as the central account needs
// it: emptied when a profile is activated or revoked, so that nothing drawn
// for one account is shown to another. The previews join with the published
// documents; until then the cache holds nothing.
#pragma once

namespace documents {

/// Empties the process-wide render cache; never fails.
void clear_cache();

}  // namespace documents
