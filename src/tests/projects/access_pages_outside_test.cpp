// The program's side of the outside check of access pages (see
// outside/check_access_pages.py): the folder named by
// CORVANTILE_ACCESS_PAGES_DIR holds the binding and the batches; each batch
// is applied in one transaction, as the callers of the rules do, and its
// outcome written to results.txt. Skipped without the folder.
#include "startup/database.hpp"
#include "doors/project_access.hpp"

#include "common/record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace access_pages_outside_test {

nlohmann::json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

TEST(AccessPagesOutside, AppliesTheBatchesOfTheFolder) {
  const char* folder_text = std::getenv("CORVANTILE_ACCESS_PAGES_DIR");
  if (folder_text == nullptr) GTEST_SKIP() << "run by check_access_pages.py";
  const std::filesystem::path folder(folder_text);
  auto db = startup::open_database((folder / "corvantile.sqlite").string());
  const auto binding = read_json(folder / "binding.json");
  db.execute(
      "INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,device_id) "
      "VALUES(1,'production','https://auth.example','subject',?1,?2,'device')",
      binding["account"].get<std::string>(), binding["organization"].get<std::string>());
  std::ofstream results(folder / "results.txt");
  for (int index = 0; std::filesystem::exists(folder / ("batch-" + std::to_string(index) + ".json")); ++index) {
    const auto batch = read_json(folder / ("batch-" + std::to_string(index) + ".json"));
    try {
      sqlite::Transaction transaction(db);
      for (std::size_t p = 0; p < batch["pages"].size(); ++p) {
        const auto page = common::from_text<sync_protocol::ProjectAccessPage>(batch["pages"][p].dump());
        const auto requested = common::from_text<std::vector<common::Uuid>>(batch["requested"][p].dump());
        project_access::apply(db, page, requested, project_access::now());
      }
      transaction.commit();
      results << "accepted\n";
    } catch (const domain::AppError& error) {
      EXPECT_EQ(error, project_access::denied());
      results << "refused\n";
    }
  }
}

}  // namespace access_pages_outside_test
