// The restricted documents of the documentary service, as far as profile
// activation needs them: the cache of what an account without the
// references right may no longer read. The restricted documents are not
// installed by this program yet, so there is nothing cached to remove.
#pragma once

#include "sqlite/sqlite.hpp"

#include <filesystem>

namespace references::remote::restricted {

/// Removes the cached content of restricted documents of the profile in
/// `folder`; throws AppError on failure.
void clear_cache(sqlite::Connection& db, const std::filesystem::path& folder);

}  // namespace references::remote::restricted
