/*
 * Pairs a push answer with its batch by operation identifier, and only on a full match hands the
 * receipts to the journal inside one transaction.
 */
#include "sync/run/receipts.hpp"

#include "journal/business_sync.hpp"
#include "sync/accepted/states.hpp"

#include <algorithm>

namespace business_sync {

bool receipts_match(std::span<const sync_protocol::Operation> batch,
                    std::span<const sync_protocol::Receipt> receipts) {
  // Lengths count too: a batch of 3 answered by 2 receipts does not match, nor do the right
  // identifiers in another order.
  return std::ranges::equal(batch, receipts, [](const sync_protocol::Operation& operation,
                                                const sync_protocol::Receipt& receipt) {
    return operation.operation_id == receipt.operation_id;
  });
}

bool settle_receipts(sqlite::Connection& db, std::span<const sync_protocol::Operation> batch,
                     std::span<const sync_protocol::Receipt> receipts) {
  if (!receipts_match(batch, receipts)) return false;
  sqlite::Transaction transaction(db);
  accept_receipts(db, receipts);
  transaction.commit();
  return true;
}

}  // namespace business_sync
