// What the builders of records resting on stored files share: reading back
// journal ids, and journalling a file's missing chunks one behind the other.
//
//   std::optional<common::Uuid> current = <the project's newest unsent record>;
//   journal_chunks(db, project_id, file, bytes, OnPresent::keep, current);
//   enqueue_after(db, project_id, record_id, record, current);  // the record last
#pragma once

#include "journal/business_sync.hpp"

#include "sync_protocol/geo.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace journal {

/// A stored identifier that may be missing; `invalid()` when it is no UUID.
std::optional<common::Uuid> optional_uuid(const std::optional<std::string>& text);

/// The first operation id that `sql` (one or two text parameters) answers,
/// if any; its statement is kept on the connection.
std::optional<common::Uuid> newest_operation_of(const sqlite::Connection& db, std::string_view sql,
                                                std::string_view parameter,
                                                std::optional<std::string_view> second = std::nullopt);

/// The entity's newest operation of `kind` that is neither accepted nor
/// superseded, the one a new operation of it depends on.
std::optional<common::Uuid> newest_unsettled(const sqlite::Connection& db, std::string_view entity_id,
                                             std::string_view kind);

/// The operation just appended (no other writer can come between: the
/// caller holds the store).
std::optional<common::Uuid> last_appended(const sqlite::Connection& db);

std::string_view blob_text(const sqlite::Blob& bytes);

/// What a chunk the journal or the accepted states already hold leaves for
/// what follows: the current dependency as it was, or the chunk's own
/// unsettled operation when it has one.
enum class OnPresent : std::uint8_t { keep, follow_unsettled };

/// Journals the chunks of `bytes` not yet present, in index order, each
/// after `current`, which then becomes the chunk's own operation.
void journal_chunks(sqlite::Connection& db, std::string_view project_id, const sync_protocol::geo::SourceFile& file,
                    const sqlite::Blob& bytes, OnPresent on_present, std::optional<common::Uuid>& current);

}  // namespace journal
