// The accepted states: pulled pages, materialisation, receipts
// (sync/accepted/states.cpp).
//
// Each runs inside the caller's transaction, which the caller rolls back on
// any failure: a page or a round of receipts is applied whole or not at all.
// Received data that fails a check is `journal::invalid()`; a database
// fault is the Storage error. Received names stay data (never paths).
#pragma once

#include "sqlite/sqlite.hpp"

#include "sync_protocol/envelope.hpp"
#include "sync_protocol/project.hpp"
#include "sync_protocol/pull.hpp"

#include <span>

namespace business_sync {

/// Applies one pulled page: the cursor must name the bound organisation and
/// account; a reset reason leaves a reconciliation row; each state not of a
/// purged project and newer than its base goes by its kind's own step or
/// the common path (base always; the record only without unsettled local
/// work, an ITE sheet still getting its frozen version); the cursor last.
/// A page saying the service was restored, asked with a cursor, forgets
/// that cursor: the journal is read again from its beginning, and the last
/// page of that whole pull ends the replay. The replay that ends without a
/// state of an entity whose base was kept erases that base, and the record
/// where nothing of this workstation will send it again.
void apply_page(sqlite::Connection& db, const sync_protocol::Page& page);

/// Writes an accepted state into its kind's local table, after making its
/// author a local user who cannot sign in. A geo plan citing a file not
/// stored here is the Storage error (the page comes again once its chunks
/// are in); a chunk contradicting a verified local file is the Validation
/// "Morceau reçu différent du fichier local vérifié.".
void materialize(sqlite::Connection& db, const sync_protocol::State& state);

/// Records `state` as its entity's base unless a newer one is stored.
void store_base(sqlite::Connection& db, const sync_protocol::State& state);

/// Adds the frozen version a `sheet` state carries to its ITE sheet, once.
void import_version(sqlite::Connection& db, const sync_protocol::State& state);

/// Inserts the author's local account unless one with the id exists:
/// user name the id (or id + "@central" when another account already holds
/// that name), password "cloud-login-disabled", technician.
void ensure_author(sqlite::Connection& db, const sync_protocol::State& state);

/// Writes a received project's sites and installations; a node owned by
/// another project, or an invalid tree, is `journal::invalid()`.
void materialize_records(sqlite::Connection& db, const sync_protocol::State& state,
                         const sync_protocol::Project& project);

/// The one-time replay of the journal for the cable kinds: the first time on
/// this database (setting "sync.cables.v1" recorded), the cursor is
/// forgotten so that the next pull reads the journal from its beginning.
void prepare_cable_replay(sqlite::Connection& db);

/// Settles pushed operations from one answer's receipts: each receipt
/// (status only from pending or blocked, history once, base, conflict row
/// once) and its kind's reaction, then once each entity of a kind a user
/// deletes (battery tests, maintenance and work sheets), whatever the order
/// of its receipts. A receipt whose operation the journal no longer holds is
/// logged and skipped. When a receipt settles the entity's last unsettled
/// operation of the kind while a newer base was pulled meanwhile, that base
/// becomes the record; for an entity a restoration lost, the accepted state
/// does.
void accept_receipts(sqlite::Connection& db, std::span<const sync_protocol::Receipt> receipts);

/// accept_receipts of an answer holding one receipt.
void accept_receipt(sqlite::Connection& db, const sync_protocol::Receipt& receipt);

}  // namespace business_sync
