// The program's side of two outside checks (outside/check_logos.py and
// outside/check_deletion.py), each skipped unless its script names a folder:
// CORVANTILE_LOGO_FIXTURES_DIR holds PNG files made by python3, each
// imported through the registry, its hash or refusal written to
// results.txt; CORVANTILE_DELETION_DIR receives a seeded database, its copy
// before.sqlite, and the database after the seeded project p-1 was deleted
// by a workstation working alone.
#include "startup/database.hpp"
#include "shell/paths.hpp"
#include "tests/database/fixture.hpp"
#include "tests/projects/fixture.hpp"

#include <cstdlib>
#include <fstream>

namespace outside_fixtures_test {

using nlohmann::json;

std::string folder_of(const char* variable) {
  const char* folder = std::getenv(variable);
  return folder == nullptr ? "" : folder;
}

class LogoFixturesOutside : public projects_testing::Workstation {};

TEST_F(LogoFixturesOutside, ImportsEveryFixture) {
  const std::filesystem::path folder = folder_of("CORVANTILE_LOGO_FIXTURES_DIR");
  if (folder.empty()) GTEST_SKIP() << "run by check_logos.py";
  app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{folder / "data", std::nullopt}));
  std::ofstream results(folder / "results.txt");
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".png") continue;
    const auto reply = invoke("import_company_logo", {{"path", entry.path().string()}});
    results << entry.path().filename().string() << "|"
            << (reply.failed ? reply.value["message"].get<std::string>() : reply.value.get<std::string>()) << "\n";
  }
}

// A file database seeded at the previous schema version and opened at the
// last one, or an empty one in memory when the check does not run.
std::string deletion_database() {
  const std::filesystem::path folder = folder_of("CORVANTILE_DELETION_DIR");
  if (folder.empty()) return ":memory:";
  const std::string seeded = database_testing::database_at(folder, 59);
  startup::open_database(seeded);
  return seeded;
}

class DeletionOutside : public projects_testing::Workstation {
 protected:
  DeletionOutside() : Workstation(deletion_database()) {}
};

TEST_F(DeletionOutside, DeletesTheSeededProject) {
  const std::filesystem::path folder = folder_of("CORVANTILE_DELETION_DIR");
  if (folder.empty()) GTEST_SKIP() << "run by check_deletion.py";
  app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{folder, std::nullopt}));
  execute("DELETE FROM cloud_profile_binding");
  execute("VACUUM INTO '" + (folder / "before.sqlite").string() + "'");
  const auto reply = invoke("delete_project", {{"id", "p-1"}, {"revision", 4}, {"confirmation", "P-001"}});
  ASSERT_FALSE(reply.failed) << reply.refusal();
}

}  // namespace outside_fixtures_test
