// The central service's per-project access decisions: the request a bound
// workstation posts (only written), the page that answers it and the
// decisions inside it (only read).
//
//   for (const ProjectAccessRequest& r : project_access_requests(organization, projects))
//     post(common::to_text(r));  // one request per chunk of at most 1000 projects
//   ProjectAccessPage page = common::from_text<ProjectAccessPage>(body);
//
// The readers check no bound and no relation between fields: a page's
// acceptance belongs to the project access rules.
#pragma once

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sync_protocol {

struct ProjectAccessRequest {
  common::Uuid organization_id;
  std::vector<common::Uuid> projects;  // always written, [] when empty
  bool with_roles = false;             // written only when true
  static const common::Record<ProjectAccessRequest>& record();
};

struct ProjectAccessDecision {
  common::Uuid project_id;
  bool allowed = false;
  std::optional<std::string> role;  // "responsable" or "agent" once accepted
  static const common::Record<ProjectAccessDecision>& record();
  friend bool operator==(const ProjectAccessDecision& a, const ProjectAccessDecision& b) {
    return common::record_equal(a, b);
  }
};

struct ProjectAccessPage {
  common::Uuid organization_id;
  common::Uuid account_id;
  std::int64_t authorization_revision = 0;
  std::int64_t issued_at = 0;   // Unix seconds
  std::int64_t expires_at = 0;  // Unix seconds
  bool can_create_projects = false;
  std::vector<ProjectAccessDecision> decisions;
  static const common::Record<ProjectAccessPage>& record();
  friend bool operator==(const ProjectAccessPage& a, const ProjectAccessPage& b) { return common::record_equal(a, b); }
};

/// The most projects one request asks about.
inline constexpr std::size_t project_access_chunk = 1000;

/// The requests for `projects`, in their order, `withRoles` set, at most
/// project_access_chunk projects each; one request with no project when
/// `projects` is empty.
std::vector<ProjectAccessRequest> project_access_requests(const common::Uuid& organization,
                                                          std::span<const common::Uuid> projects);

}  // namespace sync_protocol
