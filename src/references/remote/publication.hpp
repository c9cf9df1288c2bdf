// Publishing the local reference drafts: a private copy of the tables the
// publication reads, the draft prepared from it and kept unchanged under a
// new operation, its review, and the road that declares the draft to the
// documentary service, uploads the objects the service lacks and either
// leaves the batch for validation (submission) or commits it and installs
// the signed result (publication).
//
//   nlohmann::json review = co_await references::remote::prepare(app, document_ids);
//   co_await references::remote::publish(app, user.id, operation_id, true);
//
// prepare and publish expect the caller to hold the documentary slot.
#pragma once

#include "reference_protocol/catalog.hpp"
#include "references/remote/snapshot_memory.hpp"
#include "shell/app.hpp"
#include "sqlite/sqlite.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace references::remote {

/// The tables the snapshot copies whole: what the scope, the NS1 export and
/// the summary read (with the users' id and names and the installed
/// catalogue beside them).
inline constexpr std::string_view snapshot_tables[] = {
    "reference_documents", "reference_history",      "reference_categories", "reference_classification",
    "reference_editions",  "reference_edition_files", "reference_files",      "reference_validations",
    "reference_relations", "ns1_catalogs",           "ns1_versions",         "ns1_rows"};

/// A private in-memory database and the memory it lives in, given back once
/// the connection has closed (the members end in reverse order).
struct Snapshot {
  SnapshotMemory memory;
  sqlite::Connection connection;
};

/// A new in-memory connection (its temporary data in memory too) holding,
/// copied in one read transaction under the store, the reference and NS1
/// tables, the installed catalogue and the users' names: what the scope and
/// the summary read, nothing else.
Snapshot snapshot(shell::App& app);

/// Builds the catalogue to publish from a snapshot, stores its draft under a
/// new operation identifier and answers the review summary with
/// `operationId`. Validation "Catalogue trop volumineux." past the draft cap.
asio::awaitable<nlohmann::json> prepare(shell::App& app, std::optional<std::vector<std::string>> document_ids);

/// The review summary of a stored draft against the catalogue installed now.
nlohmann::json review(shell::App& app, const std::string& operation_id);

/// Declares the draft, uploads what the service lacks and marks it
/// submitted (`submit`), or commits it, records the confirmed version and
/// runs a library synchronisation. Writes a mark only after the service's
/// answer.
asio::awaitable<void> publish(shell::App& app, std::string user_id, std::string operation_id, bool submit);

}  // namespace references::remote
