// The program's side of outside/check_accepted.py, skipped unless the script
// names a folder in CORVANTILE_ACCEPTED_DIR: a bound workstation's database
// made in accepted.sqlite (its project's id in project.txt); then, once the
// script has written its pages and receipts, each page of pages/ applied in
// name order, the journal operations of operations.json appended as pending
// and each receipt of receipts.json accepted, each page and receipt in its
// own transaction committed only on success, printing how each ended.
#include "tests/business_sync/fixture.hpp"

#include "startup/database.hpp"
#include "sync/accepted/states.hpp"

#include "common/record.hpp"
#include "sync_protocol/pull.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace outside_accepted_test {

using namespace business_sync_testing;
namespace fs = std::filesystem;

std::optional<fs::path> folder() {
  const char* named = std::getenv("CORVANTILE_ACCEPTED_DIR");
  return named == nullptr ? std::nullopt : std::optional<fs::path>(named);
}

std::string database_path() { return folder() ? (*folder() / "accepted.sqlite").string() : ":memory:"; }

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AcceptedOutside : public Journal {
 protected:
  AcceptedOutside() : Journal(database_path()) {}
};

TEST_F(AcceptedOutside, PreparesABoundDatabase) {
  if (!folder()) GTEST_SKIP() << "run by check_accepted.py";
  bind();
  std::ofstream(*folder() / "project.txt") << project_;
}

/// How one call ended: "ok" or the error's diagnostic.
template <class Work>
std::string outcome(sqlite::Connection& db, Work work) {
  const auto error = error_of([&] {
    sqlite::Transaction transaction(db);
    work();
    transaction.commit();
  });
  return error ? error->diagnostic() : "ok";
}

TEST(AcceptedOutsideRun, AppliesThePagesThenTheReceipts) {
  if (!folder()) GTEST_SKIP() << "run by check_accepted.py";
  sqlite::Connection db = startup::open_database(database_path());
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(*folder() / "pages")) pages.push_back(entry.path());
  std::ranges::sort(pages);
  for (const fs::path& path : pages) {
    const auto page = common::from_text<sync_protocol::Page>(read(path));
    std::cout << "page " << path.filename().string() << ": "
              << outcome(db, [&] { business_sync::apply_page(db, page); }) << "\n";
  }
  for (const auto& operation : common::from_text<std::vector<sync_protocol::Operation>>(read(*folder() / "operations.json")))
    db.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?1,?2,?3,?4,?5,'pending','2026-01-01T00:00:00Z')",
        operation.operation_id.to_string(), operation.entity_id.to_string(), operation.project_id.to_string(),
        operation.payload.kind(), common::to_text(operation));
  const auto receipts = common::from_text<std::vector<sync_protocol::Receipt>>(read(*folder() / "receipts.json"));
  for (const auto& receipt : receipts)
    std::cout << "receipt " << receipt.operation_id.to_string() << ": "
              << outcome(db, [&] { business_sync::accept_receipt(db, receipt); }) << "\n";
}

}  // namespace outside_accepted_test
