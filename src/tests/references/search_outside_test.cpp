// The program's side of outside/check_search.py, skipped unless the script
// names a folder in CORVANTILE_SEARCH_OUTSIDE_DIR. First run: creates the
// local-mode database "corvantile.sqlite" at the current schema, which the
// script fills with sqlite3. Second run (once "queries.json" exists): each
// query through reference_search_text, the answers written as "answers.json".
#include "tests/references/remote_fixture.hpp"

#include "startup/database.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace search_outside_test {

namespace fs = std::filesystem;

fs::path outside_folder() {
  const char* folder = std::getenv("CORVANTILE_SEARCH_OUTSIDE_DIR");
  return folder == nullptr ? fs::path() : fs::path(folder);
}

TEST(SearchOutside, CreatesTheDatabase) {
  const fs::path folder = outside_folder();
  if (folder.empty() || fs::exists(folder / "queries.json")) GTEST_SKIP() << "run by check_search.py";
  startup::open_database((folder / "corvantile.sqlite").string());
}

class SearchOutsideRun : public references_testing::RemoteCommandsFixture {
 protected:
  SearchOutsideRun() : RemoteCommandsFixture(outside_folder(), database_path()) {}

  static std::string database_path() {
    const fs::path folder = outside_folder();
    return folder.empty() ? ":memory:" : (folder / "corvantile.sqlite").string();
  }
};

TEST_F(SearchOutsideRun, AnswersTheQueries) {
  const fs::path folder = outside_folder();
  if (folder.empty() || !fs::exists(folder / "queries.json")) GTEST_SKIP() << "run by check_search.py";
  sign_in(domain::Role::admin);
  nlohmann::json answers = nlohmann::json::array();
  for (const nlohmann::json& query : nlohmann::json::parse(std::ifstream(folder / "queries.json")))
    answers.push_back(invoke("reference_search_text", {{"query", query}}));
  std::ofstream(folder / "answers.json") << answers.dump();
}

}  // namespace search_outside_test
