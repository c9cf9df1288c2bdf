// procedure_catalog and procedure_search through the registry: the
// documentary right, the query bound checked before the store, and the
// answers over a cached document.
#include "commands/all.hpp"
#include "procedure_cache/store.hpp"
#include "shell/app_state.hpp"
#include "tests/accounts/fixture.hpp"
#include "tests/procedure_cache/signed_packages.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include "startup/database.hpp"

#include <common/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace procedure_commands_test {

using domain::Role;
using identity_protocol::DocumentaryRights;
using namespace procedure_packages;

// Commands are called by name through the registry, as the shell would, over an in-memory database
// holding one published revision. No one is signed in until a test calls sign_in.
class ProcedureCommands : public testing::Test {
 protected:
  // The state is handed to the app before the commands are registered, and the catalogue and
  // document rows are written straight into the store, which needs no session. The fake clock
  // fixes the time.
  ProcedureCommands() : app_(1, 1), registry_(app_) {
    auto clock = std::make_unique<accounts_testing::FakeClock>();
    clock->set_unix(1'750'000'000);
    state_ = std::make_shared<shell::AppState>(startup::open_database(":memory:"), std::move(clock));
    app_.states().manage(state_);
    commands::register_all(registry_);
    state_->with_store("", [&](shell::Store& store) {
      const json text = document("proc-1", "rev-1", json::array({block("b1", "Serrer la borne du relais")}));
      procedure_cache::put_catalog(store.connection, {{"checkedAt", "2025-03-01T08:15:00Z"},
                                                      {"items", {{{"id", "rev-1"}, {"state", "published"},
                                                                  {"document", {{"procedureId", "proc-1"}}}}}}});
      store.connection.execute("INSERT INTO procedure_document_cache VALUES('rev-1','proc-1',x'00',?1)",
                               common::write_json(text));
    });
  }

  // Places the session directly in the store instead of logging in, stamped with the store's own
  // monotonic clock so that it counts as just started.
  void sign_in(Role role, std::optional<DocumentaryRights> rights = std::nullopt) {
    state_->with_store("", [&](shell::Store& store) {
      store.session = shell::Session{domain::User{"u", "Anne", "Martin", "amartin", role, rights},
                                     store.clock().monotonic()};
    });
  }

  /// The answer as JSON, a refusal as {"code", "message"}.
  json invoke(const std::string& name, const json& arguments = json::object()) {
    // A command that gives no outcome is recorded as a failure and becomes a null JSON, so the
    // caller's comparison fails too instead of reading an empty optional.
    auto outcome = shell::testing::call(registry_, name, arguments.dump());
    EXPECT_TRUE(outcome.has_value()) << name;
    return outcome ? json::parse(outcome->answer.json) : json();
  }

  shell::App app_;
  shell::Registry registry_;
  std::shared_ptr<shell::AppState> state_;
};

// The session is checked before the right: without one both commands answer Session, and with one
// lacking the right they answer Forbidden.
TEST_F(ProcedureCommands, BothNeedTheProceduresRight) {
  const json locked = {{"code", "Session"}, {"message", "Session verrouillée. Connectez-vous pour continuer."}};
  EXPECT_EQ(invoke("procedure_catalog"), locked);
  EXPECT_EQ(invoke("procedure_search", {{"query", "relais"}}), locked);
  // Positional flags in the order procedures, ns1, references, knowledge: just the first is
  // withheld, so the other rights do not stand in for it.
  sign_in(Role::technician, DocumentaryRights{false, true, true, true});
  const json forbidden = {{"code", "Forbidden"},
                          {"message", "Accès aux modes opératoires non autorisé : demandez-le à votre administrateur"}};
  EXPECT_EQ(invoke("procedure_catalog"), forbidden);
  EXPECT_EQ(invoke("procedure_search", {{"query", "relais"}}), forbidden);
}

TEST_F(ProcedureCommands, ListAndSearchTheCache) {
  // A reader with no explicit rights passes, so an absent set of rights is not a refusal.
  sign_in(Role::reader);
  const json listed = invoke("procedure_catalog");
  EXPECT_EQ(listed["items"][0]["available"], true);
  EXPECT_EQ(listed["items"][0]["pinned"], false);
  // The block reads "Serrer la borne du relais": the words match in another order and whatever
  // their case.
  const json found = invoke("procedure_search", {{"query", "Relais borne"}});
  EXPECT_EQ(found["checkedAt"], "2025-03-01T08:15:00Z");
  ASSERT_EQ(found["items"].size(), 1U);
  EXPECT_EQ(found["items"][0]["blockId"], "b1");
}

// The limit is inclusive and comes before the session check: 2,001 bytes give Validation without a
// session, while 2,000 pass the limit and then meet the Session refusal.
TEST_F(ProcedureCommands, AQueryOverTwoThousandBytesIsRefusedBeforeTheStore) {
  const json refused = {{"code", "Validation"}, {"message", "Paquet de modes opératoires invalide. Cache précédent conservé."}};
  EXPECT_EQ(invoke("procedure_search", {{"query", std::string(2'001, 'a')}}), refused) << "no session needed to refuse it";
  EXPECT_EQ(invoke("procedure_search", {{"query", std::string(2'000, 'a')}})["code"], "Session");
  // "é" takes two bytes in UTF-8, so 1,001 of them stay under 2,000 as characters but exceed it as
  // bytes.
  std::string accented;
  for (int i = 0; i < 1'001; ++i) accented += "é";
  EXPECT_EQ(invoke("procedure_search", {{"query", accented}}), refused) << "1,001 characters are 2,002 bytes";
}

}  // namespace procedure_commands_test
