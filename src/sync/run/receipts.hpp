// The receipts of one push answer, settled whole or not at all.
//
//   if (!business_sync::settle_receipts(db, batch, receipts)) throw cloud::business::failed();
#pragma once

#include "sqlite/sqlite.hpp"
#include "sync_protocol/envelope.hpp"

#include <span>

namespace business_sync {

/// Whether `receipts` answer `batch` one for one, in its order.
bool receipts_match(std::span<const sync_protocol::Operation> batch,
                    std::span<const sync_protocol::Receipt> receipts);

/// False, writing nothing, unless the receipts match the batch; else every
/// receipt applied by accept_receipt in answer order in one transaction of
/// its own (the first refusal rolls them all back and is thrown).
bool settle_receipts(sqlite::Connection& db, std::span<const sync_protocol::Operation> batch,
                     std::span<const sync_protocol::Receipt> receipts);

}  // namespace business_sync
