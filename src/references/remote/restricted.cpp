#include "references/remote/restricted.hpp"

namespace references::remote::restricted {

void clear_cache(sqlite::Connection&, const std::filesystem::path&) {}

}  // namespace references::remote::restricted
