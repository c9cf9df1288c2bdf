// The back-fill of records never journalled (sync/backfill.cpp), over the
// journal's builders (journal/business_sync.hpp).
//
// Run in every push round, in this order, inside the round's transaction.
// A record counts as never journalled when neither sync_bases nor any row of
// sync_outbox (superseded included) knows its entity under its kind. Each
// answers how many records it handed to a builder; not bound: 0.
#pragma once

#include "sqlite/sqlite.hpp"

#include <cstddef>

namespace business_sync {

/// Maintenance sheets, then settings, of journalled projects; a sheet's
/// `createdBy` is rewritten to the bound account first (stored back); an
/// invalid sheet or settings stay behind.
std::size_t enqueue_unsent_maintenance(sqlite::Connection& db);
/// Battery tests of journalled projects, but those held back.
std::size_t enqueue_unsent_battery_tests(sqlite::Connection& db);
/// For each synchronised project: its cable life sheets (re-attributed like
/// maintenance sheets), its settings unless the account is an agent there,
/// and the cable types saved on this workstation.
std::size_t enqueue_unsent_cables(sqlite::Connection& db);
/// Work sheets of journalled projects, each after its scan's chunks.
std::size_t enqueue_unsent_fiches_travail(sqlite::Connection& db);

}  // namespace business_sync
