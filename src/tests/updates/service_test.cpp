// The update service as start-up brings it up, and its stand-in when the
// journal cannot be used.
#include "updates/service.hpp"

#include "tests/database/fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace service_test {

namespace fs = std::filesystem;

TEST(UpdateService, StartsFromTheJournalOrAFreshOne) {
  database_testing::TempFolder folder;
  const auto fresh = updates::init(folder.path());
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ((*fresh)->dir, folder.path() / "updates");
  EXPECT_TRUE(fs::is_directory(folder.path() / "updates"));
  EXPECT_FALSE((*fresh)->disabled);
  EXPECT_FALSE(fs::exists(folder.path() / "updates" / "state.json")) << "start-up writes no journal";

  struct Case {
    const char* what;
    std::function<void(const fs::path& journal)> make;
    bool usable;
  };
  const auto write = [](std::string text) { return [text](const fs::path& journal) { std::ofstream(journal) << text; }; };
  const Case cases[] = {
      {"an object", write(R"({"phase":"idle"})"), true},
      {"a link to an object", [](const fs::path& journal) {
         std::ofstream(journal.parent_path() / "real.json") << "{}";
         fs::create_symlink(journal.parent_path() / "real.json", journal);
       }, true},
      {"an array", write("[]"), false},
      {"no JSON", write("{\"phase\":"), false},
      {"empty", write(""), false},
      {"a folder", [](const fs::path& journal) { fs::create_directory(journal); }, false},
      {"too large", write("{\"notes\":\"" + std::string(262'144, 'n') + "\"}"), false},
  };
  for (const Case& c : cases) {
    database_testing::TempFolder data;
    fs::create_directories(data.path() / "updates");
    c.make(data.path() / "updates" / "state.json");
    const auto service = updates::init(data.path());
    EXPECT_EQ(service.has_value(), c.usable) << c.what;
    if (!service) {
      EXPECT_EQ(service.error(), "Journal de mise à jour invalide") << c.what;
    }
  }
}

TEST(UpdateService, TheUnavailableServiceSaysWhyAndHasNoFolder) {
  const auto service = updates::unavailable();
  EXPECT_TRUE(service->disabled);
  EXPECT_TRUE(service->dir.empty());
  EXPECT_EQ(service->message, "Mises à jour indisponibles : journal local inaccessible ou invalide. Vos données "
                              "restent accessibles ; aucun journal n’a été remplacé.");
}

}  // namespace service_test
