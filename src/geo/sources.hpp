// src/geo/: the project's geo sources, the files plans are read from, served
// by commands/geo_sources.cpp. A source is kept whole in geo_sources, once per
// (project, SHA-256, kind), and every read re-hashes the stored bytes:
//
//   Source imported = geo::import_file(db, project_id, "/home/me/PLAN.PDF");  // kind "pdf"
//   std::vector<std::uint8_t> bytes = geo::source(db, project_id, imported.id, imported.hash, now);
//
// The imports expect the store held by a writer whose project passed the
// project guard; `source` checks the project's access itself. Every refusal
// is Validation unless said otherwise, and writes nothing.
#pragma once

#include "sqlite/sqlite.hpp"

#include "common/record.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace geo {

/// The most bytes a source holds.
inline constexpr std::size_t max_source_bytes = 100'000'000;

/// The management document version a source was imported from; members in
/// sorted key order.
struct SourceDocument {
  std::string date;
  std::string id;
  std::string indice;
  std::optional<std::string> poste;  // the document's group, null without one
  std::string section;
  std::string title;
  std::string version_id;
  static const common::Record<SourceDocument>& record();
};

/// The reply of an import: the stored row's id, the name given, the
/// digest, the kind and the size; `document` only for a document version.
struct Source {
  std::string id;
  std::string name;
  std::string hash;
  std::string kind;
  std::uint64_t size = 0;
  std::optional<SourceDocument> document;
  static const common::Record<Source>& record();
};

/// Whether `bytes` begin with the signature of `kind` ("pdf", "png", "jpg",
/// "jpeg" or "xlsx"); false for any other kind.
bool has_signature(std::span<const std::uint8_t> bytes, std::string_view kind);

/// A new row of the project's sources under `id`, whatever rows hold the
/// same bytes.
void insert_source(sqlite::Connection& db, std::string_view id, std::string_view project_id, std::string_view name,
                   std::string_view digest, std::string_view kind, std::span<const std::uint8_t> bytes);

/// insert_source for a large file: the row with room for the bytes, then
/// the bytes written into it piece by piece, never bound as one parameter.
void insert_large_source(sqlite::Connection& db, std::string_view id, std::string_view project_id,
                         std::string_view name, std::string_view digest, std::string_view kind,
                         std::span<const std::uint8_t> bytes);

/// Deletes the surplus copies of each group of identical sources (same
/// project, hash and kind): the copies that a plan, plan history entry,
/// project document, chunk, sync base or outbox entry cites stay, or the
/// lowest id when none is cited. Runs in the caller's transaction; the
/// opening's one-time task (database::maintenance::run_once).
void purge_duplicate_sources(sqlite::Connection& db);

/// The project's source `source_id` erased with its received chunks.
void erase_source(sqlite::Connection& db, std::string_view project_id, std::string_view source_id);

/// The id of the project's row holding (digest, kind): the first such row,
/// its name and bytes kept; otherwise a new row with a fresh UUID.
std::string stored_source(sqlite::Connection& db, std::string_view project_id, std::string_view name,
                          std::string_view digest, std::string_view kind, std::span<const std::uint8_t> bytes);

/// The verified bytes of the project's source `source_id`: Forbidden when
/// the project is not allowed; "Source inaccessible dans ce chantier." without
/// its row; "L’intégrité de la source ne peut pas être confirmée." when
/// `expected` (compared exactly) or the bytes' own digest differ from the
/// stored one.
std::vector<std::uint8_t> source(const sqlite::Connection& db, std::string_view project_id,
                                 std::string_view source_id, const std::optional<std::string>& expected,
                                 std::int64_t now);
/// The same checks, then `use` lent the verified bytes as the row holds
/// them, not copied.
void lend_source(const sqlite::Connection& db, std::string_view project_id, std::string_view source_id,
                 const std::optional<std::string>& expected, std::int64_t now,
                 const std::function<void(std::span<const std::uint8_t>)>& use);

/// The file at `path` as a source of the project: the lower-cased extension
/// as kind, at most max_source_bytes read (one more and it is refused
/// unread), the kind's signature, then stored_source under the file's name
/// ("Source" without one).
Source import_file(sqlite::Connection& db, std::string_view project_id, const std::filesystem::path& path);

/// The file of version `version_id` of the project's input document
/// `document_id`, found in geo_sources by its hash, re-checked, stored under
/// the version's kind and name (its first 255 characters).
Source import_document(sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                       std::string_view version_id, std::int64_t now);

/// The official reference PDF `id` as a new source row of the project (a
/// new row at every call), named "Référentiel <id>.pdf"; `pdf` is its bytes
/// verified against the reference library.
Source add_reference(sqlite::Connection& db, std::string_view project_id, std::string_view id,
                     std::span<const std::uint8_t> pdf);

// ---- What the synchronisation writes (received.cpp), inside its transaction

/// One received chunk of a source, kept once.
void materialize_chunk(sqlite::Connection& db, std::string_view project_id, std::string_view source_id,
                       std::int64_t index, std::string_view payload);

/// A source assembled from its received chunks.
struct ReceivedSource {
  std::string_view id;
  std::string_view project_id;
  std::string_view name;
  std::string_view sha256;
  std::string_view kind;
  std::span<const std::uint8_t> bytes;
};
/// The source, kept once.
void materialize_source(sqlite::Connection& db, const ReceivedSource& source);

/// The project deletion's erasure of the project's rows: its sources, chunks,
/// analyses, plans and their history, inside the caller's transaction, after
/// the tombstone that lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace geo
