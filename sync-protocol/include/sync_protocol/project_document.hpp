// Management documents of a project: the payload kind "project_document". Placeholder
// until the area declares its record (see sync_protocol/unmodelled.hpp).
#pragma once

#include "sync_protocol/unmodelled.hpp"

#include <string_view>

namespace sync_protocol::project_document {

struct ProjectDocument : Unmodelled {
  static constexpr std::string_view json_name = "ProjectDocument";
};

}  // namespace sync_protocol::project_document
