// The project access rules on a real database: which projects are allowed in
// each mode, the creation right, the standing, and the pages that may or may
// not be stored.
#include "cloud/authority.hpp"
#include "account/rights.hpp"
#include "account/guard.hpp"
#include "cloud/cloud.hpp"
#include "doors/project_access.hpp"
#include "tests/projects/fixture.hpp"

#include "common/record.hpp"

#include <functional>
#include <mutex>

namespace access_rules_test {

using projects_testing::error_of;
using projects_testing::Workstation;
namespace access = project_access;

// Fixed clock that the grant and page windows are written around, so their edges can be hit to the
// second. The rules take the time as an argument, so no test has to wait.
constexpr std::int64_t t = 1'750'000'000;

class AccessRules : public Workstation {
 protected:
  // Passing a later `now` shows a window running out without touching the stored rows.
  bool allowed(const std::string& project, std::int64_t now = t) {
    return state_->with_store("", [&](shell::Store& s) { return access::allowed(s.connection, project, now); });
  }
  // `require_create` answers by throwing, so an empty result here means that creation is
  // permitted.
  std::optional<domain::AppError> create_refusal(std::int64_t now = t) {
    return error_of([&] { state_->with_store("", [&](shell::Store& s) { access::require_create(s.connection, now); }); });
  }
  // Throws when the project itself is not allowed. Callers expecting that wrap the call in
  // `error_of`.
  access::Standing authority(const std::string& project, bool administrator) {
    return state_->with_store("", [&](shell::Store& s) {
      return access::authority(s.connection, project, administrator, t);
    });
  }
  // An operation of the journal for `project`.
  void journal(const std::string& project, const std::string& status, std::int64_t base_revision,
               const std::string& kind = "project") {
    state_->with_store("", [&](shell::Store& s) {
      // Each entry gets a fresh operation id, so one project can have several side by side. The
      // base revision is stored only inside the request JSON, so a rule that depends on it has to
      // read it from there.
      s.connection.execute(
          "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
          "VALUES(?1,?2,?2,?3,?4,?5,'2024-01-01T00:00:00Z')",
          common::Uuid::v4().to_string(), project, kind,
          "{\"schema\":1,\"baseRevision\":" + std::to_string(base_revision) + "}", status);
    });
  }
  void tombstone(const std::string& project) {
    state_->with_store("", [&](shell::Store& s) {
      s.connection.execute("INSERT INTO project_tombstones(project_id) VALUES(?1)", project);
    });
  }
};

// The order matters: nothing here removes a tombstone, so the open checks come first. Binding and
// then granting show that neither step lifts it.
TEST_F(AccessRules, LocalModeAllowsEveryProjectButTombstonedOnes) {
  const std::string unknown = "c1d2e3f4-0000-4000-8000-000000000001";
  EXPECT_TRUE(allowed(unknown));
  EXPECT_FALSE(create_refusal());
  // With no binding there is no grant to take a role from, so the administrator flag alone decides
  // between manager and admin.
  EXPECT_EQ(authority(unknown, false), access::manager);
  EXPECT_EQ(authority(unknown, true), access::admin);
  tombstone(unknown);
  EXPECT_FALSE(allowed(unknown));
  bind();
  EXPECT_FALSE(allowed(unknown)) << "a tombstone refuses in bound mode too, even with a grant";
  // This grant is valid at `t` and would open the project by itself, so the refusal that follows
  // can only come from the tombstone.
  grant(unknown, true, "responsable", t, t + 100);
  EXPECT_FALSE(allowed(unknown));
}

// A grant counts while `issued_at <= now + 60` and `expires_at >= now`. With `now` at `t`, an
// issue time of t+60 passes and t+61 fails, while an expiry of t passes and t-1 fails. A refusing
// flag stays a refusal inside a good window.
TEST_F(AccessRules, GrantWindowsAreInclusiveWithSixtySecondsOfIssueMargin) {
  bind();
  const std::string project = "c1d2e3f4-0000-4000-8000-000000000002";
  struct Case {
    bool allowed_flag;
    std::int64_t issued_at, expires_at;
    bool allowed;
  };
  const Case cases[] = {
      {true, t + 60, t + 1000, true},  {true, t + 61, t + 1000, false}, {true, t - 100, t, true},
      {true, t - 100, t - 1, false},   {false, t - 100, t + 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.allowed_flag << " " << c.issued_at - t << " " << c.expires_at - t);
    // The cases share one project, so each relies on `grant` putting its row in place of the
    // previous one.
    grant(project, c.allowed_flag, std::nullopt, c.issued_at, c.expires_at);
    EXPECT_EQ(allowed(project), c.allowed);
  }
  EXPECT_FALSE(allowed("c1d2e3f4-0000-4000-8000-0000000000ff")) << "no grant, no pending creation";
}

// The steps build on each other: journal entries stay in place, and each later step changes one
// condition so that its outcome has a single cause.
TEST_F(AccessRules, AnUnacknowledgedCreationIsAllowedWhileTheCreationRightHolds) {
  bind();
  const std::string project = "c1d2e3f4-0000-4000-8000-000000000003";
  allow_creation(true, t - 10, t + 100);
  // The creation right alone opens nothing; the project also needs its own creation entry in the
  // journal.
  EXPECT_FALSE(allowed(project));
  journal(project, "accepted", 0);
  // The two entries together hold a base revision of 0 and a pending status, but in different
  // rows. The refusal shows that one row must meet both conditions.
  journal(project, "pending", 1);
  EXPECT_FALSE(allowed(project)) << "only a pending or blocked creation with base revision 0 counts";
  journal(project, "blocked", 0);
  EXPECT_TRUE(allowed(project));
  EXPECT_FALSE(allowed(project, t + 101)) << "the creation right expired";
  allow_creation(false, t - 10, t + 100);
  EXPECT_FALSE(allowed(project));
  // The right is restored first, so that the next refusal comes from the `sync_bases` row and not
  // from the missing right.
  allow_creation(true, t - 10, t + 100);
  execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project','" + project + "','{}')");
  EXPECT_FALSE(allowed(project)) << "acknowledged by the server";
  // Without the base row the pending creation would open the project again, which leaves the
  // refusing grant as the only reason for the last refusal.
  execute("DELETE FROM sync_bases");
  grant(project, false, std::nullopt, t, t + 100);
  EXPECT_FALSE(allowed(project)) << "a refusing grant wins over the pending creation";
}

TEST_F(AccessRules, CreationRightMessages) {
  EXPECT_FALSE(create_refusal()) << "local mode";
  bind();
  const std::string sync(access::creation_sync_message);
  const std::string refused(access::creation_refused_message);
  struct Case {
    std::optional<bool> can_create;  // none: no state row
    std::int64_t issued_at, expires_at;
    std::string message;  // empty: allowed
  };
  // The window is judged before the flag: a refusal that expired at t-1 gives the sync message,
  // not the refused one, because an outdated answer is no answer. The 60-second issue margin
  // applies here too, so t+61 also asks for a sync.
  const Case cases[] = {
      {std::nullopt, 0, 0, sync},       {true, t - 10, t + 10, ""},      {true, t - 10, t - 1, sync},
      {true, t + 61, t + 100, sync},    {false, t - 10, t + 10, refused}, {false, t - 10, t - 1, sync},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Clearing the row makes the case without a value truly run without one, and keeps a case from
    // seeing its predecessor's state.
    execute("DELETE FROM project_access_state");
    if (c.can_create) allow_creation(*c.can_create, c.issued_at, c.expires_at);
    const auto refusal = create_refusal();
    if (c.message.empty()) {
      EXPECT_FALSE(refusal);
    } else {
      ASSERT_TRUE(refusal);
      EXPECT_EQ(*refusal, domain::AppError::forbidden(c.message));
    }
  }
}

// A grant without a role counts as manager, so only an explicit "agent" lowers the standing. The
// administrator flag gives admin even over an agent role.
TEST_F(AccessRules, StandingFollowsTheAllowedGrantsRoleAndAnAdministratorWins) {
  bind();
  const std::string project = "c1d2e3f4-0000-4000-8000-000000000004";
  struct Case {
    std::optional<std::string> role;
    bool administrator;
    access::Standing standing;
  };
  const Case cases[] = {
      {"agent", false, access::agent},       {"responsable", false, access::manager},
      {std::nullopt, false, access::manager}, {"agent", true, access::admin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role.value_or("NULL"));
    grant(project, true, c.role, t, t + 100);
    EXPECT_EQ(authority(project, c.administrator), c.standing);
  }
  // The project is allowed here, so the refusal carries the manager message and not the general
  // denial.
  grant(project, true, "agent", t, t + 100);
  const auto manager_refusal = error_of([&] {
    state_->with_store("", [&](shell::Store& s) { access::require_manager(s.connection, project, false, t); });
  });
  EXPECT_EQ(manager_refusal, domain::AppError::forbidden(std::string(access::manager_message)));
  // The allowed flag comes before role and administrator: with "responsable" and the administrator
  // flag both in favour, a refusing grant still ends in `denied()`.
  grant(project, false, "responsable", t, t + 100);
  EXPECT_EQ(error_of([&] { authority(project, true); }), access::denied());
  EXPECT_EQ(error_of([&] {
              state_->with_store("", [&](shell::Store& s) { access::require_manager(s.connection, project, true, t); });
            }),
            access::denied());
}

TEST_F(AccessRules, AdministratorNeedsThePermissionOnlyWhileTheCentralAccountIsInUse) {
  domain::User admin;
  admin.role = domain::Role::admin;
  domain::User technician;
  technician.role = domain::Role::technician;
  EXPECT_TRUE(access::administrator(admin)) << "local mode";
  EXPECT_FALSE(access::administrator(technician));
  // From here the admin role is no longer enough on its own; the answer also depends on the
  // account's permission check.
  cloud::set_up_guard(true);
  {
    // The braces release the lock before `access::administrator` runs, so the check is free to
    // take it itself.
    std::unique_lock names(account::EDITOR_PERMISSIONS.mutex);
    account::EDITOR_PERMISSIONS.names = {"organizations.manage"};
  }
  EXPECT_FALSE(access::administrator(admin)) << "no activated session: the check's refusal means no";
  {
    // The permission names live outside the fixture, so they are emptied here to keep them from
    // reaching later tests.
    std::unique_lock names(account::EDITOR_PERMISSIONS.mutex);
    account::EDITOR_PERMISSIONS.names.clear();
  }
}

// Pages against the bound workstation: each refused one leaves both tables
// exactly as the accepted first page left them.
class AccessPages : public AccessRules {
 protected:
  const std::string p1 = "11111111-1111-4111-8111-111111111111";
  const std::string p2 = "22222222-2222-4222-8222-222222222222";

  // Builds a page that fits the binding and lasts one hour from its issue time, so a test can
  // spoil one property at a time. Moving `issued_at` moves the expiry as well: t-7200 gives an
  // expiry of t-3600, already past at `t`.
  sync_protocol::ProjectAccessPage page(std::int64_t revision, std::int64_t issued_at,
                                        std::vector<sync_protocol::ProjectAccessDecision> decisions) {
    sync_protocol::ProjectAccessPage out;
    out.organization_id = *common::Uuid::parse(projects_testing::organization);
    out.account_id = *common::Uuid::parse(projects_testing::account);
    out.authorization_revision = revision;
    out.issued_at = issued_at;
    out.expires_at = issued_at + 3600;
    out.can_create_projects = true;
    out.decisions = std::move(decisions);
    return out;
  }
  // The role is passed on unchecked, which lets tests send names the rules must refuse.
  sync_protocol::ProjectAccessDecision decision(const std::string& id, bool allowed,
                                                std::optional<std::string> role = std::nullopt) {
    return {*common::Uuid::parse(id), allowed, std::move(role)};
  }
  std::vector<common::Uuid> both() { return {*common::Uuid::parse(p1), *common::Uuid::parse(p2)}; }

  // Applies one page in its own transaction, and returns nothing when it was accepted. A refusal
  // is thrown before `commit`, so whatever the page had already written is rolled back.
  std::optional<domain::AppError> apply(const sync_protocol::ProjectAccessPage& p, std::vector<common::Uuid> asked) {
    return error_of([&] {
      state_->with_store("", [&](shell::Store& s) {
        sqlite::Transaction transaction(s.connection);
        access::apply(s.connection, p, asked, t);
        transaction.commit();
      });
    });
  }
  // Text snapshot of both tables for comparing before and after. The columns differ by row: the
  // state row ends in expiry and creation flag, a grant row in issue time and role. Sorting by the
  // first column keeps the text stable, with "state" after the project ids.
  std::string tables() {
    return state_->with_store("", [](shell::Store& s) {
      std::string out;
      sqlite::Statement rows = s.connection.prepare(
          "SELECT 'state',authorization_revision,issued_at,expires_at,can_create FROM project_access_state UNION ALL "
          "SELECT project_id,allowed,authorization_revision,issued_at,coalesce(role,'NULL') FROM "
          "project_access_grants ORDER BY 1");
      while (rows.step())
        for (int c = 0; c < 5; ++c) out += rows.column_text(c) + (c == 4 ? "\n" : "|");
      return out;
    });
  }
};

TEST_F(AccessPages, AcceptedPagesReplaceTheStateAndTheGrantsTheyName) {
  bind();
  EXPECT_FALSE(apply(page(5, t, {}), {})) << "an empty request answered by an empty page";
  EXPECT_EQ(tables(), "state|5|" + std::to_string(t) + "|" + std::to_string(t + 3600) + "|1\n");
  // Repeating the stored revision and issue time is accepted. The decisions come in the reverse
  // order of the request, so the two need only name the same projects.
  ASSERT_FALSE(apply(page(5, t, {decision(p2, true, "agent"), decision(p1, false)}), both()));
  EXPECT_FALSE(allowed(p1));
  EXPECT_TRUE(allowed(p2));
  EXPECT_EQ(authority(p2, false), access::agent);
  // The issue time is 10 seconds ahead of the clock, which the 60-second margin covers.
  ASSERT_FALSE(apply(page(6, t + 10, {decision(p1, true, "responsable")}), {*common::Uuid::parse(p1)}));
  EXPECT_TRUE(allowed(p1));
  EXPECT_TRUE(allowed(p2)) << "a grant the page does not name stays";
  // Upper-case UUIDs read and still match the binding stored in lower case.
  const auto upper = common::from_text<sync_protocol::ProjectAccessPage>(
      R"({"organizationId":"0B7A4C3E-2F10-4D6A-9C1E-5F2A7B8C9D01","accountId":"6F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0",)"
      R"("authorizationRevision":6,"issuedAt":)" + std::to_string(t + 10) +
      R"(,"expiresAt":)" + std::to_string(t + 20) + R"(,"canCreateProjects":false,"decisions":[]})");
  EXPECT_FALSE(apply(upper, {})) << "same revision and issue time as the stored page";
}

// The stored page has revision 5 and issue time `t`, and the cases are measured against it. All
// refusals give the same `denied()`, so the error does not tell which rule failed.
TEST_F(AccessPages, ARefusedPageChangesNothing) {
  bind();
  ASSERT_FALSE(apply(page(5, t, {decision(p1, true), decision(p2, true)}), both()));
  const std::string before = tables();
  auto other_account = page(5, t, {decision(p1, true), decision(p2, true)});
  other_account.account_id = common::Uuid::v4();
  auto other_organization = other_account;
  // The copy came from the page with the wrong account, so the right one is put back; otherwise
  // the organisation would not be the only mismatch.
  other_organization.account_id = *common::Uuid::parse(projects_testing::account);
  other_organization.organization_id = common::Uuid::v4();
  auto window_too_long = page(5, t, {decision(p1, true), decision(p2, true)});
  // 30 days are 30 × 86,400 = 2,592,000 seconds, so this window is one second over.
  window_too_long.expires_at = t + 2'592'001;
  auto expired = page(5, t - 7200, {decision(p1, true), decision(p2, true)});
  const auto stranger = decision("33333333-3333-4333-8333-333333333333", true);
  struct Case {
    const char* what;
    sync_protocol::ProjectAccessPage page;
  };
  // The page with a project not asked and the one with a project twice both hold two decisions, as
  // many as were requested, so a count alone would let them through. Revision and issue time are
  // each checked alone: a later issue does not make up for a lower revision, nor the reverse. Role
  // names must match exactly, including case.
  const Case cases[] = {
      {"other account", other_account},
      {"other organisation", other_organization},
      {"window of 30 days and one second", window_too_long},
      {"expired", expired},
      {"issued 61 s ahead", page(5, t + 61, {decision(p1, true), decision(p2, true)})},
      {"lower revision, later issue", page(4, t + 10, {decision(p1, true), decision(p2, true)})},
      {"earlier issue, higher revision", page(6, t - 1, {decision(p1, true), decision(p2, true)})},
      {"one decision too few", page(6, t, {decision(p1, true)})},
      {"one decision too many", page(6, t, {decision(p1, true), decision(p2, true), stranger})},
      {"a project not asked", page(6, t, {decision(p1, true), stranger})},
      {"a project twice", page(6, t, {decision(p1, true), decision(p1, false)})},
      {"role Agent, after a grant was written", page(6, t, {decision(p1, false), decision(p2, true, "Agent")})},
      {"role manager", page(6, t, {decision(p1, true, "manager"), decision(p2, true)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(apply(c.page, both()), access::denied());
    EXPECT_EQ(tables(), before);
  }
  // A batch: the first page is accepted, the second refused; the caller's
  // rollback takes the first with it.
  const auto batch = error_of([&] {
    state_->with_store("", [&](shell::Store& s) {
      sqlite::Transaction transaction(s.connection);
      // Calls the rule directly, because the fixture's `apply` would commit each page separately.
      // The first page turns p1 to refused, a change the snapshot would show if it survived.
      access::apply(s.connection, page(7, t, {decision(p1, false)}), std::vector{*common::Uuid::parse(p1)}, t);
      access::apply(s.connection, page(7, t, {decision(p2, true, "chef")}), std::vector{*common::Uuid::parse(p2)},
                    t);
      transaction.commit();
    });
  });
  EXPECT_EQ(batch, access::denied());
  EXPECT_EQ(tables(), before);
}

// Without a binding there is nothing to compare the page with. That surfaces as a storage error,
// which callers can tell apart from a refused page.
TEST_F(AccessPages, ApplyWithoutBindingIsADatabaseError) {
  const auto refusal = apply(page(1, t, {}), {});
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->kind(), domain::ErrorKind::Storage);
}

TEST_F(AccessPages, RequestsAskAboutKnownProjectsInChunksOfAThousand) {
  bind();
  // p2 is known both from its project base and from its grant below, yet must appear once in the
  // request.
  execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project','" + p2 + "','{}'),('sheet','" + p1 +
          "','{}')");
  grant(p1, true, std::nullopt, t, t + 10);
  grant(p2, true, std::nullopt, t, t + 10);
  auto requests = state_->with_store("", [](shell::Store& s) { return access::requests(s.connection); });
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(common::to_text(requests[0]), std::string(R"({"organizationId":")") + projects_testing::organization +
                                              R"(","projects":[")" + p1 + R"(",")" + p2 + R"("],"withRoles":true})");
  // One more than a chunk holds: the first request takes 1000 ids and the second only the last, so
  // the order of the input is kept.
  std::vector<common::Uuid> many(1001);
  for (auto& id : many) id = common::Uuid::v4();
  const auto chunks = sync_protocol::project_access_requests(common::Uuid::v4(), many);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].projects.size(), 1000u);
  EXPECT_EQ(chunks[1].projects, std::vector{many.back()});
  // No projects still gives one request with an empty list, not zero requests. Its empty answer is
  // what can bring the creation right to a workstation without projects.
  const auto none = sync_protocol::project_access_requests(common::Uuid::v4(), {});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].projects.empty());
  auto without_roles = none[0];
  // When false, the field is left out of the JSON altogether instead of being written as false.
  without_roles.with_roles = false;
  EXPECT_EQ(common::to_text(without_roles).find("withRoles"), std::string::npos);
}

}  // namespace access_rules_test
