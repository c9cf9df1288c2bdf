// Execution sessions of procedures: the payload kind "procedure_session". Placeholder
// until the area declares its record (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::procedure {

struct ProcedureSession : Unmodelled {
  static constexpr std::string_view json_name = "ProcedureSession";
};

}  // namespace sync_protocol::procedure
