// The collaboration acts of a notebook as the database holds them.
//
//   const auto list = commands::cahier_collaboration::acts(db, cahier_id);
//   const auto current = sync_protocol::cahier_collaboration::project(notebook, list);
#pragma once

#include "sqlite/sqlite.hpp"

#include "sync_protocol/cahier_collaboration/event.hpp"

#include <string_view>
#include <vector>

namespace commands::cahier_collaboration {

inline constexpr std::string_view unreadable_acts_message = "Journal VT illisible : vos données sont conservées.";

/// The acts that count: the notebook's rows of cahier_vt_acts without a
/// journal operation of theirs rejected, quarantined or superseded, in the
/// byte order of their ids. Validation `unreadable_acts_message` when one
/// does not read; writes nothing.
std::vector<sync_protocol::cahier_collaboration::Received> acts(const sqlite::Connection& db,
                                                                std::string_view cahier_id);

}  // namespace commands::cahier_collaboration
