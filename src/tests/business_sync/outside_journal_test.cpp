// The program's side of outside/check_journal.py: a bound workstation's
// journal written to a file through the real builders (two saves of a
// project, the second on an accepted base; a shared plan over two files; a
// document over a file and its text), skipped unless the script names a
// folder.
#include "tests/business_sync/fixture.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

namespace outside_journal_test {

using namespace business_sync_testing;

std::string journal_database() {
  const char* folder = std::getenv("CORVANTILE_JOURNAL_DIR");
  return folder == nullptr ? ":memory:" : (std::filesystem::path(folder) / "journal.sqlite").string();
}

class JournalOutside : public Journal {
 protected:
  JournalOutside() : Journal(journal_database()) {}
};

TEST_F(JournalOutside, WritesABoundJournal) {
  if (std::getenv("CORVANTILE_JOURNAL_DIR") == nullptr) GTEST_SKIP() << "run by check_journal.py";
  bind();
  journal::enqueue_project(db_, project_);
  add_base(journal::project_payload(db_, project_), project_, 3);
  journal::enqueue_project(db_, project_);

  const auto big = file_bytes(262'144 * 2 + 17, 1);
  const auto small = file_bytes(1000, 2);
  const std::string big_id = add_source(big, "plan.pdf");
  const std::string small_id = add_source(small, "annexe.png", "png");
  nlohmann::json plan = nlohmann::json::parse(R"({"schema":1,"siteId":null,"centre":"","name":"Situation",
      "revision":0,"archived":false,"shared":true,"objects":[],"coverage":[],"warnings":[],"layers":["track"],
      "locked":[],"author":"A B","updatedAt":"2024-01-01T00:00:00Z","id":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
  plan["projectId"] = project_;
  plan["sources"] = nlohmann::json::array();
  for (const auto& [id, bytes] : {std::pair{big_id, big}, std::pair{small_id, small}})
    plan["sources"].push_back(
        {{"id", id}, {"name", "f"}, {"kind", "pdf"}, {"size", bytes.size()}, {"hash", sha256_of(bytes)}});
  journal::enqueue_geo(db_, plan);

  const auto text = file_bytes(300'000, 3);
  const std::string text_id = add_source(text, "offre.md", "md");
  const auto document = document_of({version_of("v1", big_id, big), version_of("v2", small_id, small, text_id, text)});
  journal::project_document(db_, project_, "5c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f", document);
}

}  // namespace outside_journal_test
