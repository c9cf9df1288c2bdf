// The push side of the journal: an operation (one local change of one record,
// sent to the central service), the push body, an accepted state (one
// accepted version of one record) and the receipt that answers an operation.
//
// Written compact in declared order, every member present (absent optionals
// as null); the same record always gives the same bytes, which the journal
// uses as a key. Operation refuses unknown members; State and Receipt skip
// them.
#pragma once

#include "sync_protocol/payload.hpp"

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sync_protocol {

struct Operation {
  /// The largest JSON text of an operation the journal takes (room for the
  /// largest photo with its envelope).
  static constexpr std::size_t max_text_bytes = 1'047'552;

  std::uint32_t schema = 1;
  common::Uuid operation_id;
  common::Uuid organization_id;
  common::Uuid project_id;
  common::Uuid entity_id;
  std::int64_t base_revision = 0;           // 0: a creation
  std::optional<common::Uuid> dependency;   // to be accepted first
  std::optional<common::Uuid> resolves;     // the conflict this settles
  Payload payload;

  /// Whether the journal may take the operation: its text within
  /// `max_text_bytes` and its payload passing the payload check.
  bool journalable() const;

  static const common::Record<Operation>& record();
  friend bool operator==(const Operation& a, const Operation& b) { return common::record_equal(a, b); }
};

/// The body of one push; only written.
struct Push {
  std::vector<Operation> operations;
  static const common::Record<Push>& record();
};

struct State {
  common::Uuid entity_id;
  common::Uuid project_id;
  std::int64_t revision = 0;
  Payload payload;
  common::Uuid author_id;
  std::string author_name;
  common::Uuid device_id;
  common::Uuid operation_id;
  std::string accepted_at;  // as the central service writes it; not parsed
  static const common::Record<State>& record();
  friend bool operator==(const State& a, const State& b) { return common::record_equal(a, b); }
};

/// The statuses a receipt may carry for the applying of receipts; the reader
/// takes any text.
inline constexpr std::string_view receipt_accepted = "accepted";
inline constexpr std::string_view receipt_conflict = "conflict";
inline constexpr std::string_view receipt_blocked = "blocked";
inline constexpr std::string_view receipt_quarantined = "quarantined";
inline constexpr std::string_view receipt_rejected = "rejected";

struct Receipt {
  common::Uuid operation_id;
  std::string status;
  std::optional<std::string> code;  // a snake_case reason
  std::optional<State> state;
  static const common::Record<Receipt>& record();
  friend bool operator==(const Receipt& a, const Receipt& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol
