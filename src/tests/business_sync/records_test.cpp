// The builders of sheet, cable and mission records: the entity each travels
// under, which earlier operations they retire, the open conflicts a
// deletion clears, the work sheet's scan journalled as chunks before it, and
// what an unbound workstation and every fault leave behind.
#include "tests/business_sync/fixture.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

namespace records_test {

using namespace business_sync_testing;
using nlohmann::json;
using sync_protocol::Operation;

sync_protocol::mission::MissionSaisie entry() {
  return common::from_text<sync_protocol::mission::MissionSaisie>(
      R"({"missionId":"0f8fad5b-d9cb-469f-a165-70867728950e","cahierId":"9a4e2f6c-0000-4000-8000-000000000001",)"
      R"("author":"22222222-2222-4222-8222-222222222222","authorName":"Alice",)"
      R"("fiche":{"id":"F1","kind":"unit","template":1,"templateTitle":"T","identification":"I"},)"
      R"("updatedAt":"2025-03-04T09:00:00Z"})");
}

const std::string entry_entity = "4e5f6a7b-8c9d-4e0f-a1b2-c3d4e5f6a7b8";

class RecordBuilders : public Journal {
 protected:
  // An earlier operation of `payload` under `entity` left in `status`.
  Operation earlier(sync_protocol::Payload payload, const std::string& entity, const std::string& status) {
    return append_raw(operation_of(std::move(payload), *common::Uuid::parse(entity)), status);
  }
  std::int64_t count(const std::string& where) {
    return scalar("SELECT count(*) FROM sync_outbox WHERE " + where);
  }
};

TEST_F(RecordBuilders, AMissionEntryRetiresItsRejectedOperationsEvenUnbound) {
  const Operation rejected = earlier(entry(), entry_entity, "rejected");
  const Operation conflict = earlier(entry(), entry_entity, "conflict");
  const Operation other_kind = earlier(sheet(), entry_entity, "rejected");
  business_sync::mission_saisie(db_, project_, entry_entity, entry());
  EXPECT_EQ(status_of(rejected), "superseded");
  EXPECT_EQ(count("1"), 3) << "not bound: nothing journalled";

  set_status(rejected, "rejected");
  bind();
  business_sync::mission_saisie(db_, project_, entry_entity, entry());
  EXPECT_EQ(status_of(rejected), "superseded");
  EXPECT_EQ(status_of(conflict), "conflict") << "an entry has no deletion";
  EXPECT_EQ(status_of(other_kind), "rejected");
  const Operation journalled = operations().back();
  EXPECT_EQ(journalled.payload, sync_protocol::Payload(entry()));
  EXPECT_EQ(journalled.entity_id.to_string(), entry_entity);
  EXPECT_EQ(journalled.dependency, conflict.operation_id) << "the default rule: its own unsettled operation";
}

TEST_F(RecordBuilders, AMissionEntryTheCheckRefusesWritesNothing) {
  bind();
  auto bad = entry();
  bad.author = "Alice";
  sqlite::Transaction transaction(db_);
  EXPECT_EQ(error_of([&] { business_sync::mission_saisie(db_, project_, entry_entity, bad); }), invalid_error());
  EXPECT_EQ(error_of([&] { business_sync::mission_saisie(db_, project_, "entry-1", entry()); }), invalid_error());
  EXPECT_EQ(count("1"), 0);
}

}  // namespace records_test
