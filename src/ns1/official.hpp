// The NS1 versions of the signed reference catalogue written into the NS1
// tables; references/remote reads and checks the catalogue and calls these.
// Every identifier is the catalogue's, written with the prefix "official-".
//
//   ns1::official::insert_version(db, {.id = "v2", ...});
//   ns1::official::insert_rows(db, materials, rows);  // memory_rows of 1 and 11 columns
//   ns1::official::set_active(db, "v2");
#pragma once

#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ns1::official {

/// A catalogue version with its JSON members already written compact.
struct Version {
  std::string_view id;
  std::string_view edition_id;
  std::string_view file_id;
  std::string_view source_sha;
  std::string_view source_snapshot;
  std::int64_t extraction_revision = 0;
  std::int64_t revision = 0;
  std::string_view payload;
  std::string_view policy;
  std::string_view created_at;
};

/// Whether the version "official-`id`" is installed.
bool installed(const sqlite::Connection& db, std::string_view id);

/// The version inserted as published, without an author of this workstation.
void insert_version(sqlite::Connection& db, const Version& version);

/// `materials` (the material id) inserted unless present, then `rows` (id,
/// version id as stored, with its prefix, material id, source key, designation, ns1, marker,
/// code, family, search text, payload), each in one statement.
void insert_rows(sqlite::Connection& db, const sqlite::Rows& materials, const sqlite::Rows& rows);

/// The catalogue's active version "official-`id`", or none.
void set_active(sqlite::Connection& db, const std::optional<std::string>& id);

}  // namespace ns1::official
