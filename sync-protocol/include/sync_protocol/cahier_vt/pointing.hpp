// A pointing: the result recorded against one operation of a unit fiche. Its
// compact text is a comparison key (the attestation of mission entries), so
// equal pointings always write the same bytes.
#pragma once

#include <common/record.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sync_protocol::cahier_vt {

struct Record {
  std::string value;  // "C", "NA", "NC", "R<n>", or empty
  std::string name;
  std::string date;
  std::string visa;
  std::string measure;  // the next four are written only when not empty
  std::string signed_by;
  std::string signed_name;
  std::string signed_at;
  std::optional<std::uint32_t> lifted_reserve;  // written only when present
  static const common::Record<Record>& record();
  friend bool operator==(const Record& a, const Record& b) { return common::record_equal(a, b); }
};

/// The reserve a pointing value or a cell cites: once Unicode white space is
/// trimmed from both ends, "R" or "r" then one or more ASCII digits whose
/// value fits 32 bits ("r07" cites 7); anything else cites none.
std::optional<std::uint32_t> reserve_reference(std::string_view text);

}  // namespace sync_protocol::cahier_vt
