// Who may act in the NS1 library, and request lines resolved to snapshots
// of published catalogue rows, leniently and strictly, on a small catalogue:
// an older and an active published version and a draft.
#include "cloud/authority.hpp"
#include "account/rights.hpp"
#include "account/guard.hpp"
#include "cloud/cloud.hpp"
#include "database/schema.hpp"
#include "ns1/access.hpp"
#include "ns1/uid.hpp"
#include "tests/database/fixture.hpp"
#include "tests/ns1/fixture.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace ns1_access_test {

using domain::ErrorKind;
using test_refusals::refusal_of;

using ns1_testing::passes;
using ns1_testing::validation;
// The expected refusals are written out in full because the tests compare the whole message along
// with the error kind.
constexpr const char* catalogue_moved = "Catalogue modifié : migration explicite de la demande requise";
constexpr const char* unfit = "Ligne non qualifiée, annulée, retirée ou nécessitant une clarification";
constexpr const char* outside_talv =
    "Matériel hors réseau TALV : précisez explicitement le contexte d’interconnexion KEMO/RER.";

domain::User user(std::string id, domain::Role role) {
  domain::User user;
  user.id = std::move(id);
  user.role = role;
  return user;
}

class Ns1Library : public testing::Test {
 protected:
  Ns1Library() : db_(sqlite::Connection::open(":memory:")) {
    database_testing::apply_versions(db_, database::schema_versions().size(), false);
    // The third letter of each id makes its test data: v-active gives 'a', so its hash is 64 times
    // "a" and its number is 97, while v-old gives 'o' and 111. A new version needs an id of at
    // least three characters with another third letter.
    for (const auto& [id, status] : {std::pair("v-old", "published"), {"v-active", "published"}, {"v-draft", "draft"}})
      db_.execute(
          "INSERT INTO ns1_versions VALUES(?1,'ns1','e-1','f-1',?2,?3,?4,?5,1,'{\"rows\":[]}',?6,'u-admin','t')", id,
          std::string(64, id[2]), std::string(R"({"number":"IN 2571","edition":")") + id + "\"}",
          static_cast<std::int64_t>(id[2]), status, R"({"external_forbidden":true})");
    // An update, not an insert: it relies on the catalogue row that applying the schema versions
    // has already put there.
    db_.execute("UPDATE ns1_catalogs SET active_version='v-active'");
    // One installation in each of two projects, so that a request for p-1 has one of its own and
    // one that is foreign to it.
    db_.execute("INSERT INTO installations VALUES('i-here','p-1',NULL,'{}',1,'t','t'),('i-there','p-2',NULL,'{}',1,'t','t')");
  }

  // A catalogue row of `version`, as published.
  void add_row(const std::string& id, const std::string& version, const ns1::Row& row = ns1_testing::row()) {
    // The id is bound once and used for two columns through ?1. The row itself is stored as
    // encoded JSON in the last column, the one the tests fill with broken content when they need
    // it.
    db_.execute("INSERT INTO ns1_rows VALUES(?1,?2,NULL,?1,'d','n','m','c','f','s',?3)", id, version, ns1::encode(row));
  }

  // Gives the kind and message of a refusal, or the value of passes when there is none. The
  // snapshots are dropped, so tests that need their content call ns1::snapshot directly.
  std::pair<ErrorKind, std::string> resolve(const ns1::Request& request, bool strict) {
    return refusal_of([&] { ns1::snapshot(db_, request, strict); });
  }

  sqlite::Connection db_;
};

TEST_F(Ns1Library, SnapshotsCarryThePublishedRowAndItsSource) {
  ns1::Row row = ns1_testing::row();
  row.marks = {"absent_bornage"};
  add_row("r-1", "v-active", row);
  add_row("r-2", "v-old");
  ns1::Request request = ns1_testing::request(2);
  request.lines[1].row_id = "r-2";
  const std::vector<ns1::Snapshot> snapshots = ns1::snapshot(db_, request, false);
  ASSERT_EQ(snapshots.size(), 2u);
  // The comparison is on the encoded text, so key order counts. The source was stored with number
  // before edition and comes back with edition first, because it is parsed and written again with
  // sorted keys.
  EXPECT_EQ(ns1::encode(snapshots[0]),
            R"({"row":)" + ns1::encode(row) + R"(,"source":{"edition":"v-active","number":"IN 2571"},)" +
                R"("version":"v-active","sha":")" + std::string(64, 'a') + R"(","policy":{"external_forbidden":true}})");
  EXPECT_EQ(snapshots[1].version, "v-old");
  EXPECT_EQ(resolve(request, true), validation(catalogue_moved)) << "an older version, strictly";
  // Removes the line on r-2, the row of the older version. What remains is in the active version,
  // so the strict pass now depends only on its mark.
  request.lines.pop_back();
  EXPECT_EQ(resolve(request, true), passes) << "a mark outside the refused ones";
  EXPECT_TRUE(ns1::snapshot(db_, ns1_testing::request(0), true).empty());
}

TEST_F(Ns1Library, InstallationsMustBelongToTheRequestsProject) {
  add_row("r-1", "v-active");
  ns1::Request request = ns1_testing::request(1);
  EXPECT_EQ(resolve(request, false), passes) << "no project, no installation";
  request.lines[0].installation_id = "i-here";
  // i-here exists, but a request without a project has nothing to match it with, so it is refused
  // just like an installation of another project.
  EXPECT_EQ(resolve(request, false), validation("Installation étrangère au chantier de la demande")) << "no project";
  request.project_id = "p-1";
  EXPECT_EQ(resolve(request, true), passes);
  request.lines[0].installation_id = "i-there";
  EXPECT_EQ(resolve(request, false), validation("Installation étrangère au chantier de la demande"));
}

TEST_F(Ns1Library, RowsOutsideAPublishedVersionAreAStorageFault) {
  add_row("r-draft", "v-draft");
  // A row in a draft and a row that does not exist are treated alike, strictly or not: a
  // sqlite::Error is thrown and not a refusal with a message for the user.
  for (const char* row_id : {"r-draft", "r-none"})
    for (const bool strict : {false, true}) {
      const ns1::Request request = ns1_testing::request(1, row_id);
      EXPECT_THROW(ns1::snapshot(db_, request, strict), sqlite::Error) << row_id;
    }
  // Valid JSON that is not a catalogue row. The row is found in a published version, so this time
  // the result is a refusal and not a storage fault.
  db_.execute("INSERT INTO ns1_rows VALUES('r-bad','v-active',NULL,'x','d','n','m','c','f','s','{\"key\":1}')");
  EXPECT_EQ(resolve(ns1_testing::request(1, "r-bad"), false), validation("Données enregistrées illisibles"));
  // The 1001 lines ask for a row that this test never stored. Looking it up would throw
  // sqlite::Error, so getting the validation message proves that the request is checked before the
  // rows.
  EXPECT_EQ(resolve(ns1_testing::request(1001), false),
            validation("Quantité attendue : entier de 1 à 100 000 ; référence d’approvisionnement sourcée"))
      << "the request's own limits first";
}

TEST_F(Ns1Library, StrictResolutionRefusesRowsNotFitToOrder) {
  using Change = void (*)(ns1::Row&);
  // Each case spoils one good row. "annule" is found in second place among the marks, yet "Annule"
  // is let through, so marks are compared exactly; the text "none" stands for that accepted case.
  // The last case has two faults and expects the unfit message, which fixes the order: fitness
  // first, then the network.
  const std::vector<std::tuple<const char*, Change, std::string>> cases{
      {"unqualified", [](ns1::Row& r) { r.qualified = false; }, unfit},
      {"npa", [](ns1::Row& r) { r.marks = {"npa"}; }, unfit},
      {"plus_utilise", [](ns1::Row& r) { r.marks = {"plus_utilise"}; }, unfit},
      {"annule", [](ns1::Row& r) { r.marks = {"x", "annule"}; }, unfit},
      {"an anomaly", [](ns1::Row& r) { r.anomalies = {"Cellule tronquée"}; }, unfit},
      {"an uncertain cell", [](ns1::Row& r) { r.states[4] = "uncertain"; }, unfit},
      {"Annule is not annule", [](ns1::Row& r) { r.marks = {"Annule"}; }, "none"},
      {"hors_talv", [](ns1::Row& r) { r.marks = {"hors_talv"}; }, outside_talv},
      {"hors_talv and unqualified", [](ns1::Row& r) { r.marks = {"hors_talv"}; r.qualified = false; }, unfit},
  };
  int n = 0;
  for (const auto& [name, change, message] : cases) {
    ns1::Row row = ns1_testing::row();
    change(row);
    const std::string id = "r-" + std::to_string(++n);
    add_row(id, "v-active", row);
    // The same spoiled row is stored under the older version too. Strictly, it must give the
    // catalogue message whatever its own fault is.
    add_row(id + "-old", "v-old", row);
    EXPECT_EQ(resolve(ns1_testing::request(1, id), false), passes) << name;
    EXPECT_EQ(resolve(ns1_testing::request(1, id), true), validation(message)) << name;
    EXPECT_EQ(resolve(ns1_testing::request(1, id + "-old"), true), validation(catalogue_moved))
        << name << ": the catalogue check comes first";
  }

  ns1::Row outside = ns1_testing::row();
  outside.marks = {"hors_talv"};
  add_row("r-hors", "v-active", outside);
  // A row marked hors_talv can be ordered only when the request says kemo_rer. The empty context
  // and "unknown" are refused like "talv", so the user has to state it.
  for (const auto& [context, accepted] :
       std::vector<std::pair<std::string, bool>>{{"kemo_rer", true}, {"talv", false}, {"unknown", false}, {"", false}}) {
    ns1::Request request = ns1_testing::request(1, "r-hors");
    request.usage_context = context;
    EXPECT_EQ(resolve(request, true), accepted ? passes : validation(outside_talv)) << context;
  }

  // With no active version, no row can match it and strict resolution refuses even a good one.
  // Lenient resolution needs only a published version and still passes.
  db_.execute("UPDATE ns1_catalogs SET active_version=NULL");
  add_row("r-fine", "v-active");
  EXPECT_EQ(resolve(ns1_testing::request(1, "r-fine"), true), validation(catalogue_moved)) << "no active version";
  EXPECT_EQ(resolve(ns1_testing::request(1, "r-fine"), false), passes);
}

TEST_F(Ns1Library, RequestsBelongToTheirOwnerOrAnAdministrator) {
  db_.execute("INSERT INTO ns1_requests VALUES('q-1','u-tech',NULL,NULL,1,'{}','t')");
  const domain::User reader = user("u-reader", domain::Role::reader);
  const domain::User owner = user("u-tech", domain::Role::technician);
  const domain::User other = user("u-other", domain::Role::technician);
  const domain::User admin = user("u-admin", domain::Role::admin);
  const auto access = [&](const domain::User& who, const char* id) {
    return refusal_of([&] { ns1::access_request(db_, who, id); });
  };
  const auto forbidden = [](const char* message) { return std::pair(ErrorKind::Forbidden, std::string(message)); };
  // The reader is refused before the request is looked at, with the same message for all three
  // ids. The administrator passes even for q-none, which does not exist.
  for (const char* id : {"", "q-1", "q-none"}) {
    EXPECT_EQ(access(reader, id), forbidden("Consultation seule")) << id;
    EXPECT_EQ(access(admin, id), passes) << id;
  }
  EXPECT_EQ(access(owner, ""), passes);
  EXPECT_EQ(access(owner, "q-1"), passes);
  EXPECT_EQ(access(other, "q-1"), forbidden("Demande d’un autre utilisateur"));
  // An unknown request gets the same answer as someone else's, so the caller cannot tell from the
  // message whether it exists.
  EXPECT_EQ(access(owner, "q-none"), forbidden("Demande d’un autre utilisateur"));
}

TEST_F(Ns1Library, CatalogueRightsInLocalMode) {
  cloud::set_up_guard(false);
  // The right is given to the technician and not to the administrator, so the checks below show
  // that it comes from this table and that the administrator role does not bring it.
  db_.execute("INSERT INTO reference_validation_permissions VALUES('u-tech','u-admin','t')");
  const auto forbidden = [](const char* message) { return std::pair(ErrorKind::Forbidden, std::string(message)); };
  EXPECT_EQ(refusal_of([] { ns1::admin(domain::Role::admin); }), passes);
  EXPECT_EQ(refusal_of([] { ns1::admin(domain::Role::technician); }), forbidden("Administration requise"));
  EXPECT_EQ(refusal_of([] { ns1::admin(domain::Role::reader); }), forbidden("Administration requise"));
  constexpr const char* no_right = "Habilitation de qualification documentaire requise, distincte du rôle administrateur";
  EXPECT_EQ(refusal_of([&] { ns1::validator(db_, user("u-admin", domain::Role::admin)); }), forbidden(no_right));
  EXPECT_EQ(refusal_of([&] { ns1::validator(db_, user("u-tech", domain::Role::technician)); }), passes);
}

TEST_F(Ns1Library, CentralRefusalsComeBeforeTheRoleAndTheRight) {
  db_.execute("INSERT INTO reference_validation_permissions VALUES('u-tech','u-admin','t')");
  // The guard is not tied to the test's database and would outlast it. The three refusals are
  // therefore collected first and the guard is lowered before anything is compared, so later tests
  // start in local mode.
  cloud::set_up_guard(true);
  const auto central = refusal_of([] { account::require_editor_permission("references.edit"); });
  // Without the guard this call would be refused for the role, and the next one would pass, since
  // u-tech holds the right. Both must now give the central answer, whatever the local one would
  // be.
  const auto admin = refusal_of([] { ns1::admin(domain::Role::technician); });
  const auto validator = refusal_of([&] { ns1::validator(db_, user("u-tech", domain::Role::technician)); });
  cloud::set_up_guard(false);
  // Makes the two comparisons below mean something: if the guard refused nothing, equal results
  // would not show that a central refusal came first.
  EXPECT_NE(central, passes);
  EXPECT_EQ(admin, central) << "the central refusal, not the role's";
  EXPECT_EQ(validator, central) << "the central refusal, not the right's";
}

TEST(Ns1Stamps, IdentifiersAreFreshVersion4AndTimesEndInPlusZero) {
  const std::string a = ns1::uid();
  const std::string b = ns1::uid();
  EXPECT_NE(a, b);
  // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant.
  // regex_match covers the whole string, so extra characters or capitals fail.
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << a;
  const std::string now = ns1::now();
  // The fraction may be missing or have 3, 6 or 9 digits, as clocks differ in precision. The
  // offset must be written +00:00; a final Z would fail.
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << now;
}

}  // namespace ns1_access_test
