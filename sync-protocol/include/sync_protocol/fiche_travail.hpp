// Work sheets (payload kind "fiche_travail"): a dated work sheet of readings
// ("fiche") or the project's table of setting instructions ("consignes"),
// with the scan of the signed paper sheet. The record wraps the free
// document the front end composes; a deleted sheet holds null.
#pragma once

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace sync_protocol::fiche_travail {

/// Most bytes of a work sheet document's compact JSON text.
inline constexpr std::size_t max_document_bytes = 921'600;
/// Largest scan file, in bytes (30 MiB).
inline constexpr std::uint64_t max_scan_bytes = 31'457'280;

struct FicheTravail {
  nlohmann::json doc;
  bool deleted = false;  // always written

  /// A tombstone holds null; a live sheet an object within its bounds, with
  /// its kind, date, authors, logo and scan in their forms.
  bool valid() const;
  /// The document's `docType` when it is a string, else empty.
  std::string_view doc_type() const;

  static const common::Record<FicheTravail>& record();
  friend bool operator==(const FicheTravail& a, const FicheTravail& b) { return common::record_equal(a, b); }
};

/// The value under a `scan` key (none when the key is missing): none, null,
/// or an object describing a stored scan file.
bool scan_ok(const nlohmann::json* scan);

/// The source that holds the scan of a work sheet document: its
/// `scan.sourceId` when that is a string holding a UUID.
std::optional<common::Uuid> scan_source(const nlohmann::json& doc);

}  // namespace sync_protocol::fiche_travail
