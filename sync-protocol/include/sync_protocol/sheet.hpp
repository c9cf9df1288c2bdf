// The calculation sheet payload (kind "sheet"): an ITE sheet's title, entered
// values, last result, completion time, deletion mark and the frozen version
// a change recorded.
#pragma once

#include "sync_protocol/project.hpp"

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace sync_protocol {

struct FrozenVersion {
  common::Uuid id;
  std::string created_at;  // RFC 3339, as written where it was frozen
  static const common::Record<FrozenVersion>& record();
  friend bool operator==(const FrozenVersion& a, const FrozenVersion& b) { return common::record_equal(a, b); }
};

struct Sheet {
  bool deleted = false;
  std::string title;
  TextMap inputs;
  nlohmann::json result;  // opaque; null is a value
  std::optional<std::string> completed_at;
  std::optional<FrozenVersion> version;
  static const common::Record<Sheet>& record();
  friend bool operator==(const Sheet& a, const Sheet& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol
