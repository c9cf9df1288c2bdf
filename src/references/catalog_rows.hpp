// Rows of the reference tables as JSON objects, the editing time stamp and
// the journal, shared by the library view and the change command:
//
//   const nlohmann::json edition = references::catalog::one(db, "reference_editions", id);
//   for (const nlohmann::json& file : references::catalog::rows(db, "SELECT * FROM reference_files WHERE id=?1", {id}))
//     ...
//   references::catalog::history(db, user, document_id, "document", before, after);
//
// A row object has one member per result column, named as the column; a
// column whose name ends in "_json" holds the JSON value its text holds
// (null when it holds none), BLOBs and non-finite numbers are null, text that
// is not UTF-8 is mended with U+FFFD. A written row is the text write_json
// writes of that object, made from the cells without building it, for rows
// read only to be journalled. Nothing here opens a transaction: the writers
// run inside the caller's.
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace references::catalog {

/// The local time with its UTC offset, RFC 3339, the fraction of a second in
/// 3, 6 or 9 digits (left out when zero).
std::string now();

/// Every row of `sql`, the parameters bound as ?1, ?2 …; database failures
/// are AppError::from's.
std::vector<nlohmann::json> rows(const sqlite::Connection& db, std::string_view sql,
                                 const std::vector<std::string>& parameters = {});

/// SELECT * FROM `table` (a constant of the caller) WHERE id=?1; Validation
/// "Notice ou édition introuvable." without a row.
nlohmann::json one(const sqlite::Connection& db, std::string_view table, std::string_view id);

/// A row object as write_json writes it, each member's value kept as its
/// written text.
class WrittenRow {
 public:
  /// The statement's current row.
  explicit WrittenRow(const sqlite::Statement& statement);

  /// The member's value when its cell holds an integer.
  std::optional<std::int64_t> integer(std::string_view name) const;
  /// Member `name` set to the JSON text `written`, in place of one so named.
  void set(std::string_view name, std::string_view written);
  /// The object's text: its members in ascending byte order of their names.
  std::string text() const;

 private:
  struct Member {
    std::string name;
    std::size_t begin = 0;  // of the value in values_
    std::size_t end = 0;
    std::optional<std::int64_t> integer;
  };
  const Member* find(std::string_view name) const;
  std::vector<Member> members_;
  std::string values_;
};

/// one()'s row, written.
WrittenRow written_one(const sqlite::Connection& db, std::string_view table, std::string_view id);

/// The text write_json writes of the array of rows() of `sql`.
std::string written_rows(const sqlite::Connection& db, std::string_view sql,
                         const std::vector<std::string>& parameters = {});

/// rows() of a statement selecting `_project_id`: rows of projects the
/// signed-in user may not see (project_access::allowed at `now_seconds`) are
/// dropped, rows without a project kept, and `_project_id` removed.
std::vector<nlohmann::json> project_rows(const sqlite::Connection& db, std::string_view sql,
                                         std::int64_t now_seconds);

/// {document, edition, files} of the edition: the row objects, the
/// editorial author of an official document or edition when on record
/// (Validation "Provenance éditoriale invalide." when it is not JSON), and
/// {id, sha256, original_name} of its files.
nlohmann::json snapshot(const sqlite::Connection& db, std::string_view edition_id);

/// One reference_history row (the states as compact JSON, `now`) and its
/// audit event, inside the caller's transaction.
void history(sqlite::Connection& db, const domain::User& user, const std::optional<std::string>& document_id,
             std::string_view operation, const nlohmann::json& before, const nlohmann::json& after);
/// The same with the states already written as compact JSON.
void written_history(sqlite::Connection& db, const domain::User& user, const std::optional<std::string>& document_id,
                     std::string_view operation, std::string_view before, std::string_view after);

}  // namespace references::catalog
