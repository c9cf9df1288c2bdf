// The program's opening of its database: database::open with the steps of
// the areas that every opening runs, the journal's retirement of unused
// notebook starts inside the migration, then in the start-up maintenance the
// journal lightening (and a compaction when it freed rows) and the procedure
// cache upkeep.
//
//   sqlite::Connection db = startup::open_database(data_dir / "corvantile.sqlite");  // or ":memory:"
#pragma once

#include "sqlite/sqlite.hpp"

#include <string>

namespace startup {

/// database::open of `path` with the program's steps; its failures as they are.
sqlite::Connection open_database(const std::string& path);

}  // namespace startup
