// The access rule asked once per project for one read of the journal.
#pragma once

#include "doors/project_access.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace journal {

class VisibleProjects {
 public:
  explicit VisibleProjects(const sqlite::Connection& db) : db_(db), now_(project_access::now()) {}

  /// Whether the signed-in account may use the project.
  bool allowed(const std::string& project) {
    const auto known = answers_.find(project);
    if (known != answers_.end()) return known->second;
    const bool answer = project_access::allowed(db_, project, now_);
    answers_.emplace(project, answer);
    return answer;
  }

 private:
  const sqlite::Connection& db_;
  std::int64_t now_;
  std::map<std::string, bool> answers_;
};

}  // namespace journal
