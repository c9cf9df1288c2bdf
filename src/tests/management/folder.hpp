// A workstation with one project and a scratch folder of files to import
// into its management folder, and the small files that show each check.
#pragma once

#include "tests/projects/fixture.hpp"

#include "common/uuid.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace management_testing {

inline std::vector<std::uint8_t> pdf_bytes(const std::string& body = "1.4 corps") {
  std::vector<std::uint8_t> bytes = {'%', 'P', 'D', 'F', '-'};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

inline std::vector<std::uint8_t> png_bytes() {
  return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
}

inline std::vector<std::uint8_t> jpeg_bytes() { return {0xFF, 0xD8, 0xFF, 0xE0, 1, 2}; }

class ManagementFolder : public projects_testing::Workstation {
 protected:
  ManagementFolder()
      : project_(seed_project()),
        folder_(std::filesystem::temp_directory_path() / ("management-" + common::Uuid::v4().to_string())) {
    std::filesystem::create_directories(folder_);
  }
  ~ManagementFolder() override { std::filesystem::remove_all(folder_); }

  /// A file of the scratch folder holding `bytes`.
  std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  /// management_import of `path` into `section` with the other arguments of `more`.
  projects_testing::Reply import(const std::string& section, const std::string& path,
                                 nlohmann::json more = nlohmann::json::object()) {
    more["projectId"] = more.value("projectId", project_);
    more["sectionCode"] = section;
    more["path"] = path;
    return invoke("management_import", more);
  }

  /// A successful import's view.
  nlohmann::json imported(const std::string& section, const std::string& path,
                          nlohmann::json more = nlohmann::json::object()) {
    const projects_testing::Reply reply = import(section, path, std::move(more));
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }

  /// An installation of the project named `name`; answers its id.
  std::string poste(const std::string& name) {
    const std::string id = common::Uuid::v4().to_string();
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) VALUES(?1,?2,?3,'t','t')", id,
          project_, nlohmann::json({{"name", name}}).dump());
    });
    return id;
  }

  nlohmann::json list() {
    const projects_testing::Reply reply = invoke("management_list", {{"projectId", project_}});
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }

  std::string project_;
  std::filesystem::path folder_;
};

}  // namespace management_testing
