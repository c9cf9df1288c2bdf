// The actions of the change command, each run inside the change's open
// transaction on its working values (see change.hpp). Internal to the
// catalogue: only change.cpp dispatches to them.
#pragma once

#include "references/catalog_rows.hpp"
#include "references/change.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace references::catalog {

struct ChangeRun {
  sqlite::Connection& db;
  const std::filesystem::path& objects;
  const domain::User& user;
  const Change& change;
  std::int64_t now_seconds;                // decides project access
  SheetCited sheet_cited;                  // called on the sheet whose usages change
  std::string id;                          // `id`, or a new identifier for the row created
  // The journal entry's states as compact JSON: before, null unless the
  // action reads a row; after, the payload unless the action sets it.
  std::string before = "null";
  std::optional<std::string> after;
  std::optional<std::string> document_id;  // the document the journal entry is filed under

  const nlohmann::json& data() const { return change.data; }
};

/// The row `table` holds under the entity identifier, its revision checked
/// against the change's.
nlohmann::json read_checked(ChangeRun& run, std::string_view table);
/// The same row written, for a row read only to be journalled.
WrittenRow read_checked_written(ChangeRun& run, std::string_view table);

/// The payload member when it is a non-empty string.
std::optional<std::string> given_text(const nlohmann::json& data, std::string_view key);

/// The edition `edition_id` read, refused with `message` unless it belongs
/// to `document_id`.
void require_edition_of(const sqlite::Connection& db, std::string_view edition_id, std::string_view document_id,
                        const char* message);

// Documents and editions.
void change_document(ChangeRun& run);
void change_edition(ChangeRun& run);
void archive_document(ChangeRun& run);
void delete_document(ChangeRun& run);
void delete_edition(ChangeRun& run);
void import_pdf(ChangeRun& run);
void declare_associated(ChangeRun& run);
/// Runs whole, its own transaction and journal entry included; the draft's
/// identifier.
std::string prepare_official_update(sqlite::Connection& db, const domain::User& user, const Change& change);

// Relations and classification.
void add_relation(ChangeRun& run);
void unlink_relation(ChangeRun& run);
void change_category(ChangeRun& run);
void delete_category(ChangeRun& run);
void classify_document(ChangeRun& run);

// Usages, decisions and the validation permission.
void declare_usage(ChangeRun& run);
void remove_usage(ChangeRun& run);
void declare_rule_usage(ChangeRun& run);
void validate_edition(ChangeRun& run);
void grant_validation(ChangeRun& run);

}  // namespace references::catalog
