#include "database/neighbours.hpp"

namespace sync_light {

std::int64_t lighten(sqlite::Connection&) { return 0; }

}  // namespace sync_light
