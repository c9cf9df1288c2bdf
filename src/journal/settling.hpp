// What the synchronisation writes into the journal as it applies pulled
// states and receipts: the bases, the settled operations with their receipt
// history, the conflicts. Each runs inside the caller's transaction.
#pragma once

#include "sqlite/sqlite.hpp"

#include <optional>
#include <string_view>

namespace journal {

/// The entity's base becomes `state_json`.
void replace_base(sqlite::Connection& db, std::string_view kind, std::string_view entity_id,
                  std::string_view state_json);

/// The entity's operations of the kind neither accepted nor superseded
/// become superseded.
void supersede_unsent(sqlite::Connection& db, std::string_view kind, std::string_view entity_id);

/// One operation superseded, whatever its status.
void supersede(sqlite::Connection& db, std::string_view operation_id);

/// A receipt: it settles its operation while pending or blocked, and is kept
/// in the receipt history once.
void record_receipt(sqlite::Connection& db, std::string_view operation_id, std::string_view status,
                    std::string_view receipt_json);

/// A conflict of an operation, kept once.
void record_conflict(sqlite::Connection& db, std::string_view operation_id, std::string_view entity_id,
                     const std::optional<std::string>& base_json, std::string_view local_json,
                     const std::optional<std::string>& remote_json, std::string_view reason);

/// The entity's open conflicts resolved by the operation.
void resolve_conflicts(sqlite::Connection& db, std::string_view entity_id, std::string_view resolving_operation_id);

/// Every accepted operation pending again: the reconciliation with a
/// restored service sends the whole journal again.
void send_accepted_again(sqlite::Connection& db);

}  // namespace journal
