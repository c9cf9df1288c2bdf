// The pull side of the journal: the cursor the central service hands out and
// takes back unchanged, the pull request body (only written) and the page of
// accepted states (only read; unknown members are skipped).
#pragma once

#include "sync_protocol/envelope.hpp"

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sync_protocol {

struct Cursor {
  std::string prefix_digest;  // missing: empty
  common::Uuid epoch;
  std::int64_t sequence = 0;
  std::int64_t authorization_revision = 0;
  common::Uuid organization_id;
  common::Uuid account_id;
  static const common::Record<Cursor>& record();
  friend bool operator==(const Cursor& a, const Cursor& b) { return common::record_equal(a, b); }
};

struct Pull {
  bool with_cables = false;  // the flags are written only when set
  bool with_battery_tests = false;
  bool with_fiches_travail = false;
  bool with_missions = false;
  common::Uuid organization_id;
  std::optional<Cursor> cursor;  // none before the first pull
  std::uint64_t limit = 0;
  static const common::Record<Pull>& record();
};

struct Page {
  Cursor cursor;
  std::vector<State> events;
  bool more = false;
  std::optional<std::string> reset_reason;
  static const common::Record<Page>& record();
  friend bool operator==(const Page& a, const Page& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol
