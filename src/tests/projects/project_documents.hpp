// A workstation with one seeded project and the commands of one kind of
// project document: "<kind>_save", "<kind>_delete" and "<kind>_list".
#pragma once

#include "tests/projects/fixture.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace projects_testing {

// Derived fixtures pass their kind once; the helpers then build each command name from it and fill
// in the seeded project.
class ProjectDocuments : public Workstation {
 protected:
  explicit ProjectDocuments(std::string kind) : kind_(std::move(kind)), project_(seed_project()) {}

  // An empty project means the seeded one. Without an id the call sends a JSON null, not a missing
  // key.
  Reply save(const nlohmann::json& doc, std::optional<std::string> id = std::nullopt, std::int64_t revision = 0,
             const std::string& project = "") {
    return invoke(kind_ + "_save", {{"projectId", project.empty() ? project_ : project},
                                    {"id", id ? nlohmann::json(*id) : nlohmann::json(nullptr)},
                                    {"expectedRevision", revision},
                                    {"doc", doc}});
  }

  // For saves that must succeed. The check does not stop the test, so after a failure the caller
  // still gets the failed reply.
  Reply saved(const nlohmann::json& doc, std::optional<std::string> id = std::nullopt, std::int64_t revision = 0) {
    const Reply reply = save(doc, std::move(id), revision);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply;
  }

  // Works on the seeded project; unlike save and list it takes no other one.
  Reply remove(const std::string& id, std::int64_t revision) {
    return invoke(kind_ + "_delete", {{"projectId", project_}, {"id", id}, {"expectedRevision", revision}});
  }

  Reply list(const std::string& project = "") {
    return invoke(kind_ + "_list", {{"projectId", project.empty() ? project_ : project}});
  }

 private:
  std::string kind_;

 protected:
  std::string project_;
};

}  // namespace projects_testing
