// Declarations of the project access request, page and decision; the
// chunking of requests.
#include "sync_protocol/project_access.hpp"

#include <algorithm>

namespace sync_protocol {

// Declares the request, decision and page exchanged about access to projects, and splits a long
// list of projects into several requests. The split keeps the order of the projects and repeats
// the organization in each request, so every request stands on its own.
const common::Record<ProjectAccessRequest>& ProjectAccessRequest::record() {
  static const common::Record<ProjectAccessRequest> record{"ProjectAccessRequest", {
      common::required("organizationId", &ProjectAccessRequest::organization_id),
      common::required("projects", &ProjectAccessRequest::projects),
      common::defaulted("withRoles", &ProjectAccessRequest::with_roles).omit_when_empty(),
  }};
  return record;
}

const common::Record<ProjectAccessDecision>& ProjectAccessDecision::record() {
  static const common::Record<ProjectAccessDecision> record{"ProjectAccessDecision", {
      common::required("projectId", &ProjectAccessDecision::project_id),
      common::required("allowed", &ProjectAccessDecision::allowed),
      common::optional("role", &ProjectAccessDecision::role),
  }};
  return record;
}

const common::Record<ProjectAccessPage>& ProjectAccessPage::record() {
  static const common::Record<ProjectAccessPage> record{"ProjectAccessPage", {
      common::required("organizationId", &ProjectAccessPage::organization_id),
      common::required("accountId", &ProjectAccessPage::account_id),
      common::required("authorizationRevision", &ProjectAccessPage::authorization_revision),
      common::required("issuedAt", &ProjectAccessPage::issued_at),
      common::required("expiresAt", &ProjectAccessPage::expires_at),
      common::required("canCreateProjects", &ProjectAccessPage::can_create_projects),
      common::required("decisions", &ProjectAccessPage::decisions),
  }};
  return record;
}

// An empty list still gives one request, with no projects, because the body runs before the test.
std::vector<ProjectAccessRequest> project_access_requests(const common::Uuid& organization,
                                                          std::span<const common::Uuid> projects) {
  std::vector<ProjectAccessRequest> requests;
  std::size_t start = 0;
  do {
    // The last chunk is cut to what remains: with a chunk of 100, 250 projects would give 0 to
    // 100, 100 to 200 and 200 to 250, each end excluded. project_access_chunk must be above zero,
    // or `start` would never advance.
    const std::size_t end = std::min(projects.size(), start + project_access_chunk);
    // The braces fill the request by position, so the order of its members matters here.
    requests.push_back({organization, {projects.begin() + static_cast<std::ptrdiff_t>(start),
                                       projects.begin() + static_cast<std::ptrdiff_t>(end)},
                        true});
    start = end;
  } while (start < projects.size());
  return requests;
}

}  // namespace sync_protocol
