// The program's side of outside/check_builders.py: a bound workstation's
// database made in a file (one journalled project with its grant, one
// project never journalled), then, once the script has filled its record
// tables, two push rounds of the four back-fills, each in its transaction,
// printing what each handed over. Skipped unless the script names the file.
#include "tests/business_sync/fixture.hpp"

#include "startup/database.hpp"
#include "sync/backfill.hpp"

#include <cstdlib>
#include <iostream>

namespace outside_builders_test {

using namespace business_sync_testing;

const char* builders_database() { return std::getenv("CORVANTILE_BUILDERS_DB"); }

class BuildersOutside : public Journal {
 protected:
  BuildersOutside() : Journal(builders_database() == nullptr ? ":memory:" : builders_database()) {}
};

TEST_F(BuildersOutside, PreparesABoundDatabase) {
  if (builders_database() == nullptr) GTEST_SKIP() << "run by check_builders.py";
  bind();
  add_base(journal::project_payload(db_, project_), project_, 1);
  grant(project_);
  add_project();
}

TEST(BuildersOutsideRounds, RunsBackFillRounds) {
  if (builders_database() == nullptr) GTEST_SKIP() << "run by check_builders.py";
  sqlite::Connection db = startup::open_database(builders_database());
  for (int round = 1; round <= 2; ++round) {
    sqlite::Transaction transaction(db);
    const std::size_t maintenance = business_sync::enqueue_unsent_maintenance(db);
    const std::size_t battery = business_sync::enqueue_unsent_battery_tests(db);
    const std::size_t cables = business_sync::enqueue_unsent_cables(db);
    const std::size_t work = business_sync::enqueue_unsent_fiches_travail(db);
    transaction.commit();
    std::cout << "backfill round " << round << ": " << maintenance << " " << battery << " " << cables << " " << work
              << "\n";
  }
}

}  // namespace outside_builders_test
