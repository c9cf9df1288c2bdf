// A bound workstation's database for the outbox tests: the migrated schema in
// memory (or in a file, for the sqlite3 check), one project, the binding row,
// and ways to seed stored files, accepted states and journal rows.
#pragma once

#include "journal/business_sync.hpp"
#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"
#include "tests/domain/app_error_print.hpp"
#include "tests/projects/fixture.hpp"

#include "sync_protocol/envelope.hpp"
#include "sync_protocol/geo.hpp"
#include "sync_protocol/project_document.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace business_sync_testing {

inline constexpr const char* organization = "0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01";

using projects_testing::error_of;

inline domain::AppError invalid_error() { return journal::invalid(); }
inline domain::AppError storage_error() {
  return domain::AppError::storage("Impossible d’effectuer cette opération. Réessayez.");
}

/// `count` bytes that differ from one position to the next.
std::vector<std::uint8_t> file_bytes(std::size_t count, std::uint8_t seed = 7);

/// A sheet whose result is the text `filler`, and a battery test (a large
/// kind) whose document holds it: records that grow byte by byte.
sync_protocol::Payload sheet_with(const std::string& filler);
sync_protocol::Payload battery_with(const std::string& filler);

/// The SHA-256 of `bytes` in lower-case hexadecimal.
std::string sha256_of(const std::vector<std::uint8_t>& bytes);

/// A sheet payload, valid unless `title` is blank.
sync_protocol::Payload sheet(const std::string& title = "Fiche");

/// A version citing the stored file `bytes` under `source`, and its text
/// extract `text` under `text_source` when given.
sync_protocol::project_document::DocumentVersion version_of(
    const std::string& id, const std::string& source, const std::vector<std::uint8_t>& bytes,
    std::optional<std::string> text_source = std::nullopt, const std::vector<std::uint8_t>& text = {});

/// A live document of section 101 with `versions`.
sync_protocol::project_document::ProjectDocument document_of(
    std::vector<sync_protocol::project_document::DocumentVersion> versions);

/// Documents and records of the sheet and cable kinds that pass their check.
/// A work sheet's scan, when given, names `source` with `sha256`.
nlohmann::json work_sheet_document(std::optional<std::string> source = std::nullopt, const std::string& sha256 = "");
nlohmann::json battery_document();
nlohmann::json maintenance_document(const std::string& created_by = "u-1");
sync_protocol::fiche_vie_cable::FicheVieCable cable_sheet(const std::string& name = "CAB-12",
                                                          const std::string& created_by = "u1");
sync_protocol::fiche_vie_cable::CableType cable_type_of(const std::string& id);
sync_protocol::fiche_maintenance::MaintenanceSettings maintenance_settings_of();
sync_protocol::fiche_vie_cable::CableSettings cable_settings_of();

/// The virtual-machine steps of every statement `work` runs on `db`: a
/// measure of the rows a statement reads that does not depend on time. An
/// index search takes the same steps however large the journal is.
std::int64_t vm_steps(const sqlite::Connection& db, const std::function<void()>& work);

class Journal : public testing::Test {
 protected:
  explicit Journal(const std::string& database = ":memory:");

  void bind();
  /// A project row; answers its id.
  std::string add_project(const std::string& status = "active");
  /// The central grant of the project to the bound account, valid now.
  void grant(const std::string& project, std::optional<std::string> role = std::nullopt);
  /// A stored file of the project; answers its id.
  std::string add_source(const std::vector<std::uint8_t>& bytes, const std::string& name = "plan.pdf",
                         const std::string& kind = "pdf", std::optional<std::string> project = std::nullopt);
  /// An accepted state of the entity, as an applied page leaves it.
  void add_base(const sync_protocol::Payload& payload, const std::string& entity, std::int64_t revision,
                std::optional<std::string> project = std::nullopt);

  /// An operation of the journal's organisation and project.
  sync_protocol::Operation operation_of(sync_protocol::Payload payload,
                                        std::optional<common::Uuid> entity = std::nullopt);
  /// An operation whose request is exactly `bytes` long, grown through
  /// `make`'s filler.
  sync_protocol::Operation sized(sync_protocol::Payload (*make)(const std::string&), std::size_t bytes);
  /// Appends `operation` as the lightening or a repair leaves rows, without
  /// any check; answers it.
  sync_protocol::Operation append_raw(const sync_protocol::Operation& operation, const std::string& status = "pending");

  /// The journal's rows in sequence order, decoded.
  std::vector<sync_protocol::Operation> operations();
  std::string status_of(const sync_protocol::Operation& operation);
  void set_status(const sync_protocol::Operation& operation, const std::string& status,
                  const std::optional<std::string>& receipt = std::nullopt);
  std::int64_t scalar(const std::string& sql) { return db_.query_int(sql); }

  sqlite::Connection db_;
  std::string project_;
};

}  // namespace business_sync_testing
