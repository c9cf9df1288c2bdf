// Open conflicts and their settlement: the three versions listed, every
// refusal made before the first write, a resolution superseding the
// entity's unsettled operations behind one resolving operation that what
// waited follows, the repair of identical conflicts, and the acknowledgement
// of a server restoration.
#include "tests/business_sync/accepted_fixture.hpp"
#include "tests/business_sync/fixture.hpp"

#include "sync/accepted/conflicts.hpp"

#include "common/json.hpp"
#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace conflicts_test {

using namespace business_sync_testing;
using sync_protocol::Operation;
using sync_protocol::Payload;
using sync_protocol::State;

// Id of the user row, and the author expected on a sheet that a resolution has written.
constexpr const char* account = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
constexpr const char* device = "3b241101-e2bb-4255-8caf-4136c566a962";

// A sheet whose result can be set freely, so that two payloads may share a title and differ in
// their JSON alone.
Payload sheet_result(const std::string& title, const nlohmann::json& result) {
  sync_protocol::Sheet record;
  record.title = title;
  record.result = result;
  return record;
}

// Builds the expected error from a message constant. The tests compare whole AppError values, so
// the kind counts as well as the text.
domain::AppError refused(std::string_view message) { return domain::AppError::validation(std::string(message)); }

class Conflicts : public Journal {
 protected:
  // bind() has to come before the UPDATE, which changes only existing binding rows. Access is
  // granted for project_ alone, and the hidden-project case below depends on that.
  Conflicts() {
    bind();
    grant(project_);
    db_.execute("UPDATE cloud_profile_binding SET device_id=?1", device);
    db_.execute(
        "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
        "VALUES(?1,'Camille','Roux',?1,'cloud-login-disabled','technician','2024-01-01T00:00:00+00:00')",
        account);
  }

  /// The conflicted operation of a new entity: its row `conflict`, its
  /// conflict row, and the remote version as the entity's base when given.
  Operation conflict(const Payload& local, const std::optional<Payload>& remote, std::int64_t revision = 4,
                     std::optional<common::Uuid> entity = std::nullopt) {
    const Operation operation = append_raw(operation_of(local, entity), "conflict");
    // Without a remote version no base row is written, and such a conflict then lists a null
    // remote.
    if (remote) add_base(*remote, operation.entity_id.to_string(), revision);
    // base_json and remote_json are stored as NULL, so a remote version shown in the list must
    // come from the entity's base.
    db_.execute(
        "INSERT INTO sync_conflicts(operation_id,entity_id,base_json,local_json,remote_json,reason) "
        "VALUES(?1,?2,NULL,?3,NULL,'revision_conflict')",
        operation.operation_id.to_string(), operation.entity_id.to_string(), common::to_text(operation));
    return operation;
  }

  /// A conflict the service answered without a state for an operation
  /// built on one: no base, the entity absent there.
  Operation absent(const Payload& local) {
    // The reason is the one difference from a plain conflict without a base. It decides the
    // outcome: with it, revision 0 can be resolved; without it, the same call is refused as
    // invalid.
    const Operation operation = conflict(local, std::nullopt);
    db_.execute("UPDATE sync_conflicts SET reason=?1 WHERE operation_id=?2", std::string(business_sync::remote_absent),
                operation.operation_id.to_string());
    return operation;
  }

  // The payload goes to an entity other than the conflicted one. The dependency is set before
  // append_raw so that it is part of the stored operation.
  Operation follower(const Payload& payload, const common::Uuid& dependency, const std::string& status = "pending") {
    Operation operation = operation_of(payload);
    operation.dependency = dependency;
    return append_raw(operation, status);
  }

  /// Every row of the tables a resolution or a reconciliation may write.
  std::string journal_rows() {
    // One line per row, sorted on the first column, so equal texts mean that these tables hold the
    // same values. The tables of the anomaly, maintenance and battery sheets are not among them.
    std::string out;
    for (const char* table : {"sync_outbox", "sync_conflicts", "sync_bases", "sync_reconciliation",
                              "sync_receipt_history", "ite_sheets", "ite_versions", "users"}) {
      sqlite::Statement rows = db_.prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1");
      while (rows.step()) {
        out += table;
        for (int column = 0; column < rows.column_count(); ++column)
          out += "|" + rows.column_optional_text(column).value_or("NULL");
        out += "\n";
      }
    }
    return out;
  }

  std::optional<domain::AppError> resolve(const Operation& conflicted, const std::string& choice,
                                          std::int64_t revision = 4) {
    // Calls the function directly on the connection and opens no transaction around it. What was
    // written before a late failure therefore stays, and tests compare snapshots only for refusals
    // made before the first write. Success comes back as nullopt.
    return error_of([&] { business_sync::resolve(db_, conflicted.operation_id.to_string(), choice, revision); });
  }

  /// The operations appended after `count` rows, in journal order.
  std::vector<Operation> appended_after(std::size_t count) {
    // A resolution marks old rows and does not remove them, so positions stay valid: with 6 rows
    // before and 9 after, the last three are the new ones. The count must not exceed the present
    // number of rows.
    const auto all = operations();
    return {all.begin() + static_cast<std::ptrdiff_t>(count), all.end()};
  }

  std::optional<std::string> base_of(const Operation& operation) {
    // Reads the state frozen in the outbox row itself, which is separate from the entity's current
    // base in sync_bases.
    return db_.query_optional_text("SELECT base_json FROM sync_outbox WHERE operation_id=?1",
                                   operation.operation_id.to_string());
  }
};

// Two conflicts are listed: one with a newer local operation and a base, one with neither.
TEST_F(Conflicts, TheListShowsTheNewestLocalOperationAndTheCurrentBase) {
  const Operation conflicted = conflict(sheet("Locale"), sheet("Distante"), 4);
  // Same entity as the conflict but a later operation. The entry must keep the conflicted
  // operation's id while its local version is this one.
  Operation newer = operation_of(sheet("Locale, reprise"), conflicted.entity_id);
  newer.dependency = conflicted.operation_id;
  append_raw(newer, "pending");
  const Operation alone = conflict(sheet("Sans base"), std::nullopt);

  const nlohmann::json list = business_sync::conflicts(db_);
  ASSERT_EQ(list.size(), 2u);
  // Entries come sorted by operation id, not by time of insertion, so the loop recognises each by
  // its id instead of its position.
  for (const nlohmann::json& entry : list) {
    // The five members are operationId, reason, base, local and remote.
    EXPECT_EQ(entry.size(), 5u);
    EXPECT_EQ(entry["reason"], "revision_conflict");
    EXPECT_TRUE(entry["base"].is_null());
    if (entry["operationId"] == conflicted.operation_id.to_string()) {
      EXPECT_EQ(entry["local"]["operationId"], newer.operation_id.to_string());
      EXPECT_EQ(entry["local"]["payload"]["data"]["title"], "Locale, reprise");
      EXPECT_EQ(entry["remote"]["revision"], 4);
      EXPECT_EQ(entry["remote"]["payload"]["data"]["title"], "Distante");
    } else {
      EXPECT_EQ(entry["operationId"], alone.operation_id.to_string());
      EXPECT_TRUE(entry["remote"].is_null());
    }
  }
  EXPECT_LT(list[0]["operationId"].get<std::string>(), list[1]["operationId"].get<std::string>());

  // A project the account may no longer use hides its conflicts.
  db_.execute("UPDATE project_access_grants SET allowed=0");
  // The conflict rows are still in the table; the withdrawn grant alone empties the list, which is
  // then an empty array and not null.
  EXPECT_EQ(business_sync::conflicts(db_), nlohmann::json::array());
}

TEST_F(Conflicts, AStoredTextThatDoesNotReadFailsTheWholeList) {
  // This conflict reads perfectly well, which shows that one unreadable neighbour is enough to
  // lose the whole list.
  conflict(sheet("Locale"), sheet("Distante"));
  const Operation broken = conflict(sheet("Autre"), std::nullopt);
  // The text stops after the colon, so it cannot be parsed. The error is raised even though this
  // entity has no base.
  db_.execute("UPDATE sync_conflicts SET remote_json='{\"revision\":' WHERE operation_id=?1",
              broken.operation_id.to_string());
  EXPECT_EQ(error_of([&] { business_sync::conflicts(db_); }), invalid_error());
}

TEST_F(Conflicts, EveryRefusalComesBeforeAnyWrite) {
  // Same plan id on both sides; the deletion flag is the difference that makes keeping the local
  // plan a refusal.
  nlohmann::json deleted_plan = {{"id", "p"}, {"deleted", true}};
  nlohmann::json live_plan = {{"id", "p"}};
  sync_protocol::procedure::ProcedureSession validated;
  validated.state = "validated";
  validated.equipment = "Central";
  // Copied from the validated session and then changed in equipment and state, so the two contents
  // are really different.
  sync_protocol::procedure::ProcedureSession local_session = validated;
  local_session.equipment = "Local";
  local_session.state = "draft";
  const std::string other_project = add_project();

  struct Case {
    const char* what;
    Payload local;
    std::optional<Payload> remote;
    std::string choice;
    std::int64_t revision;
    domain::AppError expected;
  };
  // The cases also fix the order of the checks. The choice "mine" with revision 3 gives the stale
  // error, and with revision 4 the invalid one, so the revision is compared first. Revision 5
  // against a stored 4 is stale too: the match must be exact, not merely recent enough.
  const std::vector<Case> cases = {
      {"an unknown choice", sheet("L"), sheet("R"), "mine", 4, invalid_error()},
      {"a stale revision, even with an unknown choice", sheet("L"), sheet("R"), "mine", 3, refused(business_sync::stale_remote)},
      {"a stale revision for a valid choice", sheet("L"), sheet("R"), "remote", 5, refused(business_sync::stale_remote)},
      {"identical for versions that differ", sheet("L"), sheet("R"), "identical", 4,
       refused(business_sync::versions_differ)},
      {"no remote version at all", sheet("L"), std::nullopt, "remote", 4, invalid_error()},
      {"a plan deleted centrally kept locally", Payload(sync_protocol::geo::GeoPlan{live_plan}),
       Payload(sync_protocol::geo::GeoPlan{deleted_plan}), "local", 4, refused(business_sync::deleted_plan_kept)},
      {"a validated session overwritten locally", Payload(local_session), Payload(validated), "local", 4,
       refused(business_sync::submitted_session_kept)},
  };
  for (const Case& c : cases) {
    const Operation conflicted = conflict(c.local, c.remote);
    // Gives the resolution a dependent operation to move. A check made after the superseding had
    // begun would show up as a changed row.
    follower(sheet("Suite"), conflicted.operation_id);
    // Conflicts of earlier cases stay in the tables, so each case takes its own snapshot.
    const std::string before = journal_rows();
    EXPECT_EQ(resolve(conflicted, c.choice, c.revision), c.expected) << c.what;
    EXPECT_EQ(journal_rows(), before) << c.what;
  }

  const std::string before = journal_rows();
  // A well-formed id for which no conflict exists.
  EXPECT_EQ(error_of([&] { business_sync::resolve(db_, common::Uuid::v4().to_string(), "remote", 4); }),
            invalid_error());
  // A conflict of a project the account may not use is not open to it.
  const Operation hidden = append_raw([&] {
    // The project has to be changed before the row is appended, hence the lambda around the
    // operation.
    Operation operation = operation_of(sheet("Ailleurs"));
    operation.project_id = *common::Uuid::parse(other_project);
    return operation;
  }(), "conflict");
  db_.execute(
      "INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES(?1,?2,?3,'revision_conflict')",
      hidden.operation_id.to_string(), hidden.entity_id.to_string(), common::to_text(hidden));
  // A base at revision 4 makes everything else about this conflict resolvable, which leaves the
  // lack of access as the reason for the refusal.
  add_base(sheet("R"), hidden.entity_id.to_string(), 4, other_project);
  const std::string with_hidden = journal_rows();
  // Same error as for an unknown operation id, so the answer does not tell the two situations
  // apart.
  EXPECT_EQ(resolve(hidden, "remote"), invalid_error());
  EXPECT_EQ(journal_rows(), with_hidden);
  // Confirms that the hidden rows do appear in a snapshot, without which the equality above would
  // prove little.
  EXPECT_NE(before, with_hidden);
}

TEST_F(Conflicts, ChoosingRemoteSupersedesTheEntityAndMovesItsWholeChainBehindTheResolution) {
  // The chain is conflicted, then newer on the same entity, then A, then B, each depending on the
  // one before. A is blocked and B pending, so the move has to cover both statuses.
  const Operation conflicted = conflict(sheet("Locale"), sheet("Distante"), 4);
  Operation newer = operation_of(sheet("Locale, reprise"), conflicted.entity_id);
  newer.dependency = conflicted.operation_id;
  append_raw(newer, "pending");
  const Operation a = follower(sheet("A"), newer.operation_id, "blocked");
  const Operation b = follower(sheet("B"), a.operation_id);
  // Depends on an id that belongs to no operation here, so it lies outside the chain and must stay
  // untouched.
  const Operation unrelated = follower(sheet("C"), common::Uuid::v4());
  // A second open conflict row of the same entity.
  const Operation earlier = append_raw(operation_of(sheet("Plus ancienne"), conflicted.entity_id), "rejected");
  db_.execute(
      "INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES(?1,?2,?3,'revision_conflict')",
      earlier.operation_id.to_string(), earlier.entity_id.to_string(), common::to_text(earlier));
  // Six rows exist at this point: conflicted, newer, A, B, the unrelated one and the earlier one.
  // What the resolution appends starts at the seventh.
  const std::size_t rows = operations().size();

  ASSERT_EQ(resolve(conflicted, "remote"), std::nullopt);

  for (const Operation& gone : {conflicted, newer, earlier, a, b}) EXPECT_EQ(status_of(gone), "superseded");
  EXPECT_EQ(status_of(unrelated), "pending");
  const auto added = appended_after(rows);
  // One resolving operation plus the copies of A and B. The newer operation of the conflicted
  // entity gets no copy, since the resolution takes its place.
  ASSERT_EQ(added.size(), 3u);
  const Operation& resolving = added[0];
  EXPECT_EQ(status_of(resolving), "pending");
  EXPECT_EQ(resolving.resolves, conflicted.operation_id);
  // It waits for nothing, so the rest of the chain can hang from it.
  EXPECT_EQ(resolving.dependency, std::nullopt);
  // The revision the caller confirmed becomes the revision the new operation builds on.
  EXPECT_EQ(resolving.base_revision, 4);
  EXPECT_EQ(resolving.entity_id, conflicted.entity_id);
  const auto* chosen = resolving.payload.get_if<sync_protocol::Sheet>();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->title, "Distante");
  ASSERT_TRUE(chosen->version.has_value());
  // The remote state is frozen into the new row as its base, at the same revision 4.
  EXPECT_EQ(common::from_text<State>(*base_of(resolving)).revision, 4);
  // A's copy follows the resolution, B's copy follows A's copy.
  EXPECT_EQ(added[1].payload.get_if<sync_protocol::Sheet>()->title, "A");
  EXPECT_EQ(added[1].dependency, resolving.operation_id);
  EXPECT_EQ(added[2].payload.get_if<sync_protocol::Sheet>()->title, "B");
  EXPECT_EQ(added[2].dependency, added[1].operation_id);
  // Both open rows of the entity, the one named in the call and the earlier one, are closed by the
  // same operation.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_conflicts WHERE resolved_by='" +
                   resolving.operation_id.to_string() + "'"),
            2);
  // The chosen version is shown at once, authored by the bound account.
  sqlite::Statement shown = db_.prepare("SELECT title,updated_by FROM ite_sheets WHERE id=?1");
  shown.bind(1, conflicted.entity_id.to_string());
  ASSERT_TRUE(shown.step());
  EXPECT_EQ(shown.column_text(0), "Distante");
  EXPECT_EQ(shown.column_text(1), account);
  EXPECT_EQ(scalar("SELECT count(*) FROM ite_versions WHERE sheet_id='" + conflicted.entity_id.to_string() + "'"), 1);
  EXPECT_EQ(business_sync::conflicts(db_), nlohmann::json::array());
}

TEST_F(Conflicts, ChoosingLocalSendsTheNewestLocalPayloadWithANewFrozenVersion) {
  // A version with a known id and date, so that sending it again unchanged can be detected.
  sync_protocol::Sheet frozen;
  frozen.title = "Locale, reprise";
  frozen.version = sync_protocol::FrozenVersion{common::Uuid::v4(), "2020-01-01T00:00:00Z"};
  // Revision 9 instead of the helper's default 4, so a value that was not taken from this base
  // would be noticed.
  const Operation conflicted = conflict(sheet("Locale"), sheet("Distante"), 9);
  // No dependency is set here: the newest local operation is found through the entity, not by
  // following a chain.
  append_raw(operation_of(frozen, conflicted.entity_id), "pending");
  const std::size_t rows = operations().size();

  ASSERT_EQ(resolve(conflicted, "local", 9), std::nullopt);
  // at(0) throws when nothing was appended, where an index would read past the end.
  const Operation resolving = appended_after(rows).at(0);
  const auto* chosen = resolving.payload.get_if<sync_protocol::Sheet>();
  // The title is that of the later operation, not the "Locale" of the conflicted one.
  EXPECT_EQ(chosen->title, "Locale, reprise");
  ASSERT_TRUE(chosen->version.has_value());
  EXPECT_NE(chosen->version->id, frozen.version->id);
  EXPECT_NE(chosen->version->created_at, frozen.version->created_at);
  EXPECT_EQ(resolving.base_revision, 9);
}

TEST_F(Conflicts, KeepingALocalPlanOrSessionDependsOnTheCentralState) {
  // A session back in review centrally may be kept whatever its content;
  // a validated one only when both are equal. (The local session does not
  // pass the payload check, so a kept one stops at the append.)
  sync_protocol::procedure::ProcedureSession central;
  central.state = "review_required";
  central.equipment = "Central";
  // Copied while the central state is still review_required, so at first the two differ in
  // equipment alone.
  sync_protocol::procedure::ProcedureSession local = central;
  local.equipment = "Local";
  // The generic error shows that the session rule let this through and the append stopped it. A
  // refusal by the rule itself would carry submitted_session_kept, as in the last session case.
  EXPECT_EQ(resolve(conflict(local, central), "local"), invalid_error());
  // Changes the central copy alone; the local session keeps review_required and its own equipment.
  central.state = "validated";
  EXPECT_EQ(resolve(conflict(central, central), "local"), invalid_error());
  EXPECT_EQ(resolve(conflict(local, central), "local"), refused(business_sync::submitted_session_kept));

  const nlohmann::json deleted = {{"id", "p"}, {"deleted", true}};
  // Both sides are deleted, so the rule against keeping a centrally deleted plan does not apply,
  // and the error again comes from the append.
  EXPECT_EQ(resolve(conflict(sync_protocol::geo::GeoPlan{deleted}, sync_protocol::geo::GeoPlan{deleted}), "local"),
            invalid_error());
}

TEST_F(Conflicts, IdenticalPayloadsIgnoreMemberOrderOnly) {
  struct Case {
    const char* local;
    const char* remote;
    bool identical;
  };
  // Member order is ignored, array order is not. The integer 1 and the float 1.0 differ although
  // nlohmann::json's own == finds them equal, so plain equality would fail the third case. 1.5 and
  // 15e-1 parse to the same number. A null member is not the same as no member.
  const std::vector<Case> cases = {
      {R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},
      {R"({"a":[1,2]})", R"({"a":[2,1]})", false},
      {R"({"a":1})", R"({"a":1.0})", false},
      {R"({"a":1.5})", R"({"a":15e-1})", true},
      {R"({"a":"x"})", R"({"a":"x","b":null})", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(business_sync::identical_payloads(sheet_result("F", common::parse_json(c.local)),
                                                sheet_result("F", common::parse_json(c.remote))),
              c.identical)
        << c.local << " / " << c.remote;
  // The payload as a whole is compared: here the results do not differ, the titles do.
  EXPECT_FALSE(business_sync::identical_payloads(sheet("F"), sheet("G")));
}

TEST_F(Conflicts, TheIdenticalRepairSettlesOneConflictPerEntityAndKindAndLeavesTheRest) {
  const Payload same = sheet_result("Même", common::parse_json(R"({"x":1,"y":2})"));
  const Payload reordered = sheet_result("Même", common::parse_json(R"({"y":2,"x":1})"));
  // Same content with its members in another order, at revision 6, so the repair has to recognise
  // it and carry that revision over.
  const Operation first = conflict(same, reordered, 6);
  // Another open conflict of the same entity and kind.
  const Operation second = append_raw(operation_of(same, first.entity_id), "conflict");
  db_.execute(
      "INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES(?1,?2,?3,'revision_conflict')",
      second.operation_id.to_string(), second.entity_id.to_string(), common::to_text(second));
  // These two must survive the repair: one has different versions, the other has nothing to be
  // compared with.
  const Operation differing = conflict(sheet("L"), sheet("R"));
  const Operation without_remote = conflict(sheet("Seule"), std::nullopt);
  const std::size_t rows = operations().size();

  ASSERT_EQ(error_of([&] { business_sync::resolve_identical(db_); }), std::nullopt);
  const auto added = appended_after(rows);
  // Two conflicts share one entity and kind, so a single resolving operation closes both.
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].entity_id, first.entity_id);
  EXPECT_EQ(added[0].base_revision, 6);
  EXPECT_EQ(status_of(first), "superseded");
  EXPECT_EQ(status_of(second), "superseded");
  EXPECT_EQ(status_of(differing), "conflict");
  EXPECT_EQ(status_of(without_remote), "conflict");
  // The differing conflict and the one without a remote version are still open.
  EXPECT_EQ(business_sync::conflicts(db_).size(), 2u);

  // A conflict row whose local text does not read stops the repair.
  db_.execute("UPDATE sync_conflicts SET local_json='[]' WHERE operation_id=?1", differing.operation_id.to_string());
  // '[]' is valid JSON but not an operation. The row belongs to a conflict that the first run
  // passed over, so even conflicts it would not settle have to be readable.
  EXPECT_EQ(error_of([&] { business_sync::resolve_identical(db_); }), invalid_error());
}

TEST_F(Conflicts, ALightenedRemoteChunkCannotBeCopiedNorCalledIdentical) {
  // The source is registered and its hash computed from the same 40 bytes, so the chunk cut from
  // them matches its file and the emptied copy is the sole odd part.
  const auto bytes = file_bytes(40);
  const std::string source = add_source(bytes);
  sync_protocol::geo::SourceFile file{*common::Uuid::parse(source), "plan.pdf", sha256_of(bytes), "pdf"};
  auto chunk = *sync_protocol::geo::cut_chunk(file, bytes, 0);
  auto lightened = chunk;
  lightened.data.clear();
  // Uses the chunk's own entity id and revision 2, which both calls below repeat.
  const Operation conflicted = conflict(chunk, lightened, 2, chunk.entity());
  const std::string before = journal_rows();
  // Without its data the remote chunk does not equal the local one. This is decided before any
  // write, so the snapshot still matches.
  EXPECT_EQ(resolve(conflicted, "identical", 2), refused(business_sync::versions_differ));
  EXPECT_EQ(journal_rows(), before);
  // The copy fails its own check once the entity's rows are superseded:
  // only the caller's rollback restores them.
  EXPECT_EQ(resolve(conflicted, "remote", 2), invalid_error());
}

TEST_F(Conflicts, AReconciliationReplaysTheAcceptedOperationsOnceForEveryWaitingRestoration) {
  // One operation of each settled status, to show which of them a reconciliation sends again.
  const Operation accepted = append_raw(operation_of(sheet("A")), "accepted");
  const Operation superseded = append_raw(operation_of(sheet("S")), "superseded");
  const Operation rejected = append_raw(operation_of(sheet("R")), "rejected");
  const std::string before = journal_rows();
  // Refused while no restoration is waiting, with the tables left as they were.
  EXPECT_EQ(error_of([&] { business_sync::reconcile(db_); }), invalid_error());
  EXPECT_EQ(journal_rows(), before);

  // Three rows but a count of 2: a cursor_reset row does not count as a waiting restoration.
  for (const char* reason : {"server_restored", "server_restored", "cursor_reset"})
    db_.execute(
        "INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at) VALUES(?1,NULL,'{}','t')", reason);
  EXPECT_EQ(business_sync::waiting_restorations(db_), 2);
  ASSERT_EQ(error_of([&] { business_sync::reconcile(db_); }), std::nullopt);
  // Of the three, just the accepted operation goes back to pending.
  EXPECT_EQ(status_of(accepted), "pending");
  EXPECT_EQ(status_of(superseded), "superseded");
  EXPECT_EQ(status_of(rejected), "rejected");
  EXPECT_EQ(operations().size(), 3u);
  // The replay reuses the existing row: no operation is added, and its content, id included, is
  // unchanged.
  EXPECT_EQ(operations()[0], accepted);
  EXPECT_EQ(business_sync::waiting_restorations(db_), 0);
  // The two restorations are acknowledged; the cursor_reset row is not.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_reconciliation WHERE acknowledged_at IS NOT NULL"), 2);
  EXPECT_EQ(error_of([&] { business_sync::reconcile(db_); }), invalid_error());
}

// The status check is left out for the update alone: the connection's own
// setting comes back, and a status the table refuses is still refused.
TEST_F(Conflicts, AReconciliationLeavesTheConnectionsChecksAsItFoundThem) {
  const Operation accepted = append_raw(operation_of(sheet("A")), "accepted");
  // Runs once with the checks enforced and once with them already ignored, since a reconciliation
  // that simply switched them back on would pass the first round and fail the second.
  for (const bool left_out_before : {false, true}) {
    db_.execute(left_out_before ? "PRAGMA ignore_check_constraints=ON" : "PRAGMA ignore_check_constraints=OFF");
    // The previous round left the operation pending, so it is made accepted again for this one.
    set_status(accepted, "accepted");
    // Each round needs a new restoration, because the last one was acknowledged and a
    // reconciliation with none waiting is refused.
    db_.execute("INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at) "
                "VALUES('server_restored',NULL,'{}','t')");
    ASSERT_EQ(error_of([&] { business_sync::reconcile(db_); }), std::nullopt);
    EXPECT_EQ(status_of(accepted), "pending");
    EXPECT_EQ(scalar("PRAGMA ignore_check_constraints"), left_out_before ? 1 : 0);
  }
  // The loop ends with the checks ignored. Left that way, SQLite would accept the status tried
  // below.
  db_.execute("PRAGMA ignore_check_constraints=OFF");
  EXPECT_THROW(db_.execute("UPDATE sync_outbox SET status='sent' WHERE operation_id=?1",
                           accepted.operation_id.to_string()),
               sqlite::Error);
  // The refused UPDATE left the row at the status given by the last reconciliation.
  EXPECT_EQ(status_of(accepted), "pending");
}

Payload anomaly_sheet(const std::string& subject) { return anomaly(subject); }

// Type, post and label are those of the maintenance_sheets row stored by the erasing case below.
Payload maintenance_sheet() {
  sync_protocol::fiche_maintenance::FicheMaintenance sheet;
  sheet.sheet = nlohmann::json::parse(R"({"typeId":"batterie-scp","posteId":"poste-1","repere":"Batterie 1",
      "createdAt":"2024-03-01T08:00:00Z","createdBy":"u-1","items":[],"releves":[],"identification":{},
      "logoHash":null,"updatedBy":null})");
  return sheet;
}

// An entity the service holds no version of is compared with revision 0:
// "identical" never holds, a kind whose records cannot leave without a
// deletion cannot be kept absent, and a conflict without a state for an
// entity never synchronised is still left for a later run. Nothing is
// written.
TEST_F(Conflicts, AnAbsentEntityRefusesBeforeAnyWrite) {
  // marked_absent selects the helper: absent() sets the special reason, conflict() without a
  // remote leaves the ordinary one.
  struct Case {
    const char* what;
    bool marked_absent;
    Payload local;
    const char* choice;
    std::int64_t revision;
    domain::AppError expected;
  };
  // Read against revision 0, each case has one thing wrong. The last one uses an allowed choice
  // and revision 0 and is still refused, because its conflict does not carry the absence reason.
  const Case cases[] = {
      {"a revision other than 0", true, anomaly_sheet("L"), "local", 2, refused(business_sync::stale_remote)},
      {"identical", true, anomaly_sheet("L"), "identical", 0, refused(business_sync::versions_differ)},
      {"an ITE sheet erased", true, sheet("L"), "remote", 0, refused(business_sync::absent_kept_only)},
      {"an unknown choice", true, anomaly_sheet("L"), "mine", 0, invalid_error()},
      {"no state for a sheet never synchronised", false, anomaly_sheet("L"), "local", 0, invalid_error()},
  };
  for (const Case& c : cases) {
    const Operation conflicted = c.marked_absent ? absent(c.local) : conflict(c.local, std::nullopt);
    // Taken after the conflict is planted, so any difference would come from the call itself.
    const std::string before = journal_rows();
    EXPECT_EQ(resolve(conflicted, c.choice, c.revision), c.expected) << c.what;
    EXPECT_EQ(journal_rows(), before) << c.what;
  }
}

// Keeping the local version sends it whole on revision 0, with no base;
// keeping the absence erases the local row and journals nothing, for the
// sheet kinds too: a deletion sent would erase the version another
// workstation sends again, and no purge marker may hide that version.
// Either way nothing of the entity is left open.
TEST_F(Conflicts, AnAbsentEntityIsSentAgainWholeOrErased) {
  // Each case brings its own INSERT, run with the entity as ?1 and the project as ?2, so the same
  // loop serves tables with different columns.
  struct Case {
    const char* what;
    Payload local;
    const char* choice;
    const char* table;   // of the local row
    const char* stored;  // that row, before
  };
  const Case cases[] = {
      {"an anomaly sheet kept", anomaly_sheet("Locale"), "local", "fiches_anomalie",
       "INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES(?1,?2,1,3,'{}','t')"},
      {"an anomaly sheet erased", anomaly_sheet("Locale"), "remote", "fiches_anomalie",
       "INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES(?1,?2,1,3,'{}','t')"},
      {"a maintenance sheet erased", maintenance_sheet(), "remote", "maintenance_sheets",
       "INSERT INTO maintenance_sheets(id,project_id,poste_id,type_id,repere,revision,payload,updated_at) "
       "VALUES(?1,?2,'poste-1','batterie-scp','Batterie 1',3,'{}','t')"},
      {"a battery test erased", battery_with("Essai"), "remote", "battery_tests",
       "INSERT INTO battery_tests(id,project_id,test_date,revision,payload,updated_at) "
       "VALUES(?1,?2,'2024-03-01',3,'{}','t')"},
  };
  for (const Case& c : cases) {
    const Operation conflicted = absent(c.local);
    const std::string entity = conflicted.entity_id.to_string();
    // Same payload, but an entity of its own, so it must outlive the erasure of the conflicted
    // one.
    const Operation waiting = follower(c.local, conflicted.operation_id);
    db_.execute(c.stored, entity, project_);
    // Compared as text: == between two const char* would compare addresses.
    const bool kept = std::string_view(c.choice) == "local";
    // Marks the end of the journal before the resolution. Rows of earlier cases lie below it and
    // are left out when the new operations are gathered.
    const std::int64_t last = scalar("SELECT max(sequence) FROM sync_outbox");
    ASSERT_EQ(resolve(conflicted, c.choice, 0), std::nullopt) << c.what;
    EXPECT_EQ(status_of(conflicted), "superseded") << c.what;
    EXPECT_EQ(scalar("SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL AND entity_id='" + entity + "'"),
              0)
        << c.what;
    std::vector<Operation> added;
    // Keeps the operations whose sequence is above the mark, in the order operations() gives them,
    // so a resolving operation comes before the follower's copy.
    for (const Operation& operation : operations())
      if (scalar("SELECT sequence FROM sync_outbox WHERE operation_id='" + operation.operation_id.to_string() + "'") >
          last)
        added.push_back(operation);
    // The follower is another entity's operation: it moves behind the
    // resolution, or behind nothing when nothing is sent.
    EXPECT_EQ(status_of(waiting), "superseded") << c.what;
    // Keeping appends the resolution and the follower's copy, 2 rows. Erasing appends the copy
    // alone, 1 row, as no deletion is sent.
    ASSERT_EQ(added.size(), kept ? 2u : 1u) << c.what;
    if (kept) {
      const Operation& resolving = added[0];
      EXPECT_EQ(resolving.base_revision, 0) << c.what;
      EXPECT_EQ(resolving.resolves, conflicted.operation_id) << c.what;
      EXPECT_EQ(base_of(resolving), std::nullopt) << c.what;
      // The payload goes out as it was, in full, because there is no central version to build on.
      EXPECT_EQ(resolving.payload, c.local) << c.what;
      EXPECT_EQ(added[1].dependency, resolving.operation_id) << c.what;
    } else {
      EXPECT_EQ(added[0].payload, waiting.payload) << c.what;
      // Nothing was sent that the copy could wait for, so its dependency is cleared.
      EXPECT_EQ(added[0].dependency, std::nullopt) << c.what;
    }
    // The local row stays when the version is kept and is gone when the absence is.
    EXPECT_EQ(db_.query_int(std::string("SELECT count(*) FROM ") + c.table + " WHERE id=?1", entity), kept ? 1 : 0)
        << c.what;
    // Both marker tables are checked for each kind, so a marker written to the wrong table would
    // be found as well.
    for (const char* marker : {"maintenance_sheet_purges", "battery_test_purges"})
      EXPECT_EQ(db_.query_int(std::string("SELECT count(*) FROM ") + marker + " WHERE id=?1", entity), 0) << c.what;
  }
}

}  // namespace conflicts_test
