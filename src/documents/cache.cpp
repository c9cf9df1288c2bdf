#include "documents/cache.hpp"

namespace documents {

void clear_cache() {}

}  // namespace documents
