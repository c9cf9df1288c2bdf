// The collaboration acts of a notebook as the database holds them.
//
//   const auto list = cahier_vt::acts(db, cahier_id);
//   const auto current = sync_protocol::cahier_collaboration::project(notebook, list);
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include "sync_protocol/cahier_collaboration/action.hpp"
#include "sync_protocol/cahier_collaboration/event.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cahier_vt {

inline constexpr std::string_view unreadable_acts_message = "Journal VT illisible : vos données sont conservées.";

/// The acts that count: the notebook's rows of cahier_vt_acts without a
/// journal operation of theirs rejected, quarantined or superseded, in the
/// byte order of their ids. Validation `unreadable_acts_message` when one
/// does not read; writes nothing.
std::vector<sync_protocol::cahier_collaboration::Received> acts(const sqlite::Connection& db,
                                                                std::string_view cahier_id);

/// The row of an act in cahier_vt_acts.
struct ActRow {
  std::int64_t rowid = 0;
  std::string id;
  bool unsent = false;    // received=0
  bool received = false;  // received=1
};
/// `acts`, with the row of each act at the same place.
struct CountedActs {
  std::vector<sync_protocol::cahier_collaboration::Received> acts;
  std::vector<ActRow> rows;
};
CountedActs counted_acts(const sqlite::Connection& db, std::string_view cahier_id);

/// The French refusal of an authorisation code ("vt_..."), matched exactly,
/// followed by " Votre saisie reste à l’écran."; Validation.
domain::AppError act_error(std::string_view code);

/// The collaboration view of the notebook, keys in byte order: activated,
/// assignments, enabled, events, exportPoints, issues, pending, points,
/// projected, rejectedEvents, reserveConflicts, targets; its JSON text as
/// nlohmann's dump writes it. Reads only.
std::string response(const sqlite::Connection& db, std::string_view id, std::int64_t now);

/// Records one act of `user` on a notebook whose activation the server
/// confirmed, once checked and authorised, with its journal operation in one
/// transaction; answers the view's text after it. A refusal writes nothing.
std::string record_act(sqlite::Connection& db, const domain::User& user, bool administrator, std::string_view id,
                          sync_protocol::cahier_collaboration::Action action, std::int64_t now);

}  // namespace cahier_vt
