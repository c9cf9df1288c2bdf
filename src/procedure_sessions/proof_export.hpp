// The proof PDF of a synchronised execution session, asked of the
// documentary service and saved where the user chooses. The store is taken
// only for each snapshot; the profile epoch and the snapshot, compared before
// and after the save dialog, make the export give up when the profile or the
// session changed while the request or the dialog was pending.
//
//   std::optional<std::string> path = co_await procedure_sessions::export_proof(app, id, expected_revision);
#pragma once

#include "shell/app.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace procedure_sessions {

/// The path of the saved proof, or none when the dialog was cancelled.
asio::awaitable<std::optional<std::string>> export_proof(shell::App& app, std::string id,
                                                         std::int64_t expected_revision);

}  // namespace procedure_sessions
