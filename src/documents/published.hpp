// Published ITE documents: immutable rows of document_artifacts holding a
// PDF, the data it was drawn from, the template's identity and fingerprint
// and the PDF's SHA-256.
//
//   documents::Artifact published = documents::publish_document(state, sheet_id, revision);
//   store held:  const std::string pdf = documents::archived(store.connection, published.id, now);
//
// publish_document takes and releases the store itself: the calculation is
// redone and the PDF drawn without it, then the user, the project and the
// sheet's revision are checked again, the revision inside the transaction
// that inserts the row, freezes the sheet's reference usages beside it and
// writes the audit event. A sheet revision already published in this
// template version answers its stored document and writes nothing.
// archived hashes the stored PDF before any byte of it leaves.
#pragma once

#include "common/record.hpp"
#include "documents/renderer.hpp"
#include "shell/app_state.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace documents {

/// One published document, as listed and as publication answers it.
struct Artifact {
  std::string id;
  std::int64_t revision = 0;
  std::int64_t source_revision = 0;
  std::string document_number;
  std::string template_version;
  std::string sha256;
  std::string created_at;
  static const common::Record<Artifact>& record();
  friend bool operator==(const Artifact& a, const Artifact& b) { return common::record_equal(a, b); }
};

/// The columns `artifact` reads, in its order.
inline constexpr std::string_view artifact_columns =
    "id,revision,source_revision,document_number,template_version,sha256,created_at";

/// The entry of a row whose columns 0 to 6 are artifact_columns; a column of
/// another type is a database error.
Artifact artifact(const sqlite::Statement& row);

/// The SHA-256 of `bytes`, 64 lowercase hexadecimal characters.
std::string digest(std::string_view bytes);

/// The SHA-256 of the PDF writer's page template, field layout and font
/// width table, one after the other.
std::string template_hash();

/// The stored PDF of document `id` after the project access check, when
/// its SHA-256 is still the stored one; otherwise the document failure
/// ("Archive integrity mismatch") and no bytes. The store held.
std::string archived(const sqlite::Connection& db, std::string_view id, std::int64_t now);

/// Publishes the sheet at `revision` (the revision the user looks at).
Artifact publish_document(shell::AppState& state, std::string_view sheet_id, std::int64_t revision,
                          const DocumentRenderer& renderer = IteRenderer());

/// The project deletion's erasure of the project's rows: its published
/// documents, after their frozen usages, inside the caller's transaction, after
/// the tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace documents
