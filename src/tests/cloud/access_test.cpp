// Central access after sign-in, against the doubles: the organisation
// chosen (renewal, principal, permit, activation), the renewal's states of
// refresh_uncertain as a table of what the identity provider does, one
// renewal for concurrent callers, the keychain vault after each step, the
// revocation on 401/403, the periodic check, the restore at the next start,
// and the session list, photo and password page commands.
#include "cloud/access.hpp"
#include "cloud/account.hpp"
#include "cloud/authority.hpp"
#include "cloud/business.hpp"
#include "account/guard_state.hpp"
#include "cloud/native/login.hpp"
#include "doubles_fixture.hpp"
#include "platform/opener.hpp"

#include "common/base64.hpp"

#include <future>

namespace access_test {

using central_doubles_testing::DoublesWorkstation;
using central_doubles_testing::refusal_of;
using domain::ErrorKind;
using nlohmann::json;

// The doubles' one organisation.
const std::string organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
// The rules and request() lookups below key on this path, so a renewal is counted by looking for
// POSTs made here, whoever made them.
const std::string token_path = "/realms/corvantile/protocol/openid-connect/token";

// Builds the doubles' control message on a copy of the fields, so a table row passed in stays as
// written. For example {"cut":true} with token_path becomes cut, op "rule", that path and times 1.
json rule(const std::string& path, json fields, int times = 1) {
  fields["op"] = "rule";
  fields["path"] = path;
  fields["times"] = times;
  return fields;
}

// The permit payload of a stored vault.
json permit_payload(const cloud::Vault& vault) {
  // The permit is read without a check, so callers pass a vault known to hold one.
  const auto bytes = common::base64_decode(vault.permit->payload);
  return json::parse(std::string(bytes->begin(), bytes->end()));
}

// The clock is handed over as a plain function, which cannot capture, so the time it returns lives
// at namespace scope where a test can set it first.
std::atomic<std::int64_t> frozen_wall{0};
std::int64_t frozen() { return frozen_wall.load(); }

// Tests compare two copies of the vault: stored() reads the one in the keychain, in_memory() the
// one the running application uses. They can differ, since due() changes only the second.
class CentralAccess : public DoublesWorkstation {
 protected:
  // Signed in and activated on the organisation, the doubles' requests forgotten.
  void signed_in() {
    cloud::native::login(app());
    // Selecting the organisation is what brings a permit and opens the write guard; the login
    // alone leaves no active organisation. ASSERT_TRUE returns from this helper, not from the test
    // that called it.
    const json view = cloud::select_organization(app(), organization);
    ASSERT_TRUE(view["user"].is_object());
    // Clearing here lets the tests use absolute counts: renewals() equal to 1 means one renewal
    // since this point, without the sign-in's own traffic.
    doubles_->control({{"op", "clear"}});
  }
  // The token due for renewal (in memory, as time passing would make it).
  void due() {
    // The vault must exist, so this is called after a login. The mutex guards the in-memory vault
    // against calls running on other threads.
    std::lock_guard lock(cloud_->vault().mutex);
    // 30 seconds left is inside the renewal margin, so the next call needing a token renews it;
    // the tests below use 40 and 60 seconds for a token that is still current.
    cloud_->vault().vault->access_expires = account::wall_now() + 30;
  }
  std::size_t renewals() { return doubles_->requests(token_path).size(); }
  // Resets the clocks even when an ASSERT leaves a test early, so a frozen clock cannot leak into
  // the next test.
  ~CentralAccess() override { account::testing::set_clocks(nullptr, nullptr); }
};

// Uses login() rather than signed_in(), which would already have chosen the organisation, and
// makes the token due so that the choice has to renew it.
TEST_F(CentralAccess, ChoosingTheOrganisationRenewsReadsThePrincipalFetchesThePermitAndActivates) {
  cloud::native::login(app());
  due();
  doubles_->control({{"op", "clear"}});
  const json view = cloud::select_organization(app(), organization);
  EXPECT_EQ(view["offline"], false);
  EXPECT_EQ(view["organization"], organization);
  EXPECT_TRUE(view["expiresAt"].is_number());
  ASSERT_TRUE(view["user"].is_object());
  EXPECT_EQ(view["user"]["firstName"], "Anne");
  EXPECT_EQ(renewals(), 1u);
  const auto form = doubles_->requests(token_path)[0]["body"].get<std::string>();
  EXPECT_TRUE(form.starts_with("grant_type=refresh_token&client_id=corvantile-desktop&refresh_token=rt-")) << form;
  // The renewal carries no device proof header, unlike the business calls checked in the last
  // test.
  EXPECT_EQ(doubles_->requests(token_path)[0]["headers"].count("x-corvantile-device-proof"), 0u);
  const auto permits = doubles_->requests("/v1/offline-permit");
  ASSERT_EQ(permits.size(), 1u);
  // The body is compared as text, so key order and the absence of spaces are part of what is
  // checked.
  EXPECT_EQ(permits[0]["body"], R"({"documentaryRights":true,"organizationId":")" + organization + "\"}");
  const auto vault = stored();
  ASSERT_TRUE(vault && vault->permit);
  EXPECT_EQ(vault->organization, organization);
  EXPECT_FALSE(vault->refresh_uncertain);
  // This keychain item names the vault account to reopen; restore() reads it at the next start and
  // refuses a malformed value.
  EXPECT_EQ(item("active:" + config().keychain_namespace()), vault_account());
  // guard() throws while writes are locked, so its silence shows that the permit was activated and
  // not merely stored.
  EXPECT_NO_THROW(account::guard());
}

// The rows fall into three groups. A connection cut after sending keeps the permit and the guard
// open; an answer outside 200-299 drops the permit and locks; a 200 with an unreadable body keeps
// the permit. The uncertain flag stays set in each, because the refresh token may have been used
// up.
TEST_F(CentralAccess, TheRenewalsOutcomeDecidesWhatIsKeptAndWhetherTheNextCallRenews) {
  struct Row {
    const char* what;
    json rule;
    std::string message;
    bool uncertain_after;  // refresh_uncertain in the keychain
    bool permit_after;     // the keychain vault keeps its permit
    bool locked_after;     // the write guard refuses
    // In the rows that lock, "locked" is only a filler: the loop moves on before this field is
    // read.
    std::string next;      // the next due call's refusal ("" when it renews)
  };
  const std::string interrupted = "Renouvellement interrompu : reconnectez-vous en ligne.";
  const std::string again = "Réauthentification requise après un renouvellement interrompu. Vos données sont conservées.";
  const std::string refused = "La session centrale doit être réauthentifiée.";
  const std::vector<Row> rows{
      {"the connection dropped once the request was read", {{"cut", true}}, interrupted, true, true, false, again},
      // Any answer outside 200-299 reached the provider, which may have used the refresh token.
      {"a server error", {{"status", 500}, {"body", "{}"}}, refused, true, false, true, "locked"},
      {"unavailable", {{"status", 503}, {"body", ""}}, refused, true, false, true, "locked"},
      {"a malformed request", {{"status", 400}, {"body", R"({"error":"invalid_request"})"}}, refused, true, false,
       true, "locked"},
      {"the grant refused", {{"status", 400}, {"body", R"({"error":"invalid_grant"})"}}, refused, true, false, true,
       "locked"},
      {"401", {{"status", 401}, {"body", R"({"error":"invalid_client"})"}}, refused, true, false, true, "locked"},
      {"403", {{"status", 403}, {"body", ""}}, refused, true, false, true, "locked"},
      {"a redirection", {{"status", 302}, {"body", ""}}, refused, true, false, true, "locked"},
      {"a body that is no token record", {{"status", 200}, {"body", "{\"access_token\": 1}"}},
       std::string(account::io_error_message), true, true, false, again},
      {"a body that is no JSON", {{"status", 200}, {"body", "<html>"}}, std::string(account::io_error_message), true,
       true, false, again},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row needs a fresh start, since the flag, the missing permit or the lock left by the row
    // before would decide the outcome instead of the rule.
    restart_fresh();
    signed_in();
    due();
    // Set after signed_in(), so the failing answer is met by the renewal under test and not by the
    // sign-in.
    doubles_->control(rule(token_path, row.rule));
    EXPECT_EQ(refusal_of([&] { cloud::access_token(app()); }).second, row.message);
    const auto vault = stored();
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->refresh_uncertain, row.uncertain_after);
    EXPECT_EQ(vault->permit.has_value(), row.permit_after);
    // When the guard lets the write through, refusal_of still returns a kind, Validation, with the
    // text "none". Any other kind therefore counts as locked.
    EXPECT_EQ(refusal_of([] { account::guard(); }).first != ErrorKind::Validation, row.locked_after);
    if (row.locked_after) continue;
    // Counted after the failed call, whose own request was sent. The token is still due, so an
    // unchanged count shows that the flag stopped the second renewal before the network.
    const std::size_t before = renewals();
    const auto next = refusal_of([&] { cloud::access_token(app()); });
    if (row.next.empty()) {
      EXPECT_EQ(next.second, "none");
      EXPECT_EQ(renewals(), before + 1);
    } else {
      EXPECT_EQ(next.second, row.next);
      EXPECT_EQ(renewals(), before) << "nothing sent";
    }
  }
}

// The flag blocks renewals, not the use of a token that is still valid. The test first makes a
// renewal time out, then gives the same token more time.
TEST_F(CentralAccess, ALateAnswerLeavesTheRenewalUncertainAndACurrentTokenStillWorks) {
  signed_in();
  due();
  // 16 seconds is longer than the client waits, so the request is sent but its outcome stays
  // unknown, which gives the same message as a cut connection.
  doubles_->control(rule(token_path, {{"delay_ms", 16000}}));
  EXPECT_EQ(refusal_of([&] { cloud::access_token(app()); }).second,
            "Renouvellement interrompu : reconnectez-vous en ligne.");
  EXPECT_TRUE(stored()->refresh_uncertain);
  {
    std::lock_guard lock(cloud_->vault().mutex);
    // 60 seconds left is beyond the 30-second margin, so no renewal is attempted and the flag is
    // not an obstacle. The inner braces release the mutex before access_token() works on the same
    // vault.
    cloud_->vault().vault->access_expires = account::wall_now() + 60;
  }
  const auto [token, proof] = cloud::access_token(app());
  EXPECT_FALSE(token.empty()) << "a current token is used while the flag is set";
}

TEST_F(CentralAccess, AnUnreachableProviderClearsTheFlagAndATokenForAnotherSubjectIsRefused) {
  signed_in();
  // refresh() is called directly on a copy, so its effects show in this local vault and in the
  // keychain, while the application's own vault is left alone.
  auto vault = *in_memory();
  // An expiry of 0 is long past, so both refresh() calls below find the token due.
  vault.access_expires = 0;
  cloud::Config nowhere = config();
  // Nothing is expected to listen on this local port, so the connection fails before anything is
  // sent. The refresh token cannot have been used, which is why the flag may be cleared here and
  // not after a cut.
  nowhere.issuer = "https://127.0.0.1:9/realms/corvantile";
  EXPECT_EQ(refusal_of([&] { cloud::refresh(vault_account(), nowhere, vault); }).second,
            "Serveur d’identité injoignable : nouvel essai automatique. Vos données sont conservées.");
  EXPECT_FALSE(vault.refresh_uncertain);
  EXPECT_FALSE(stored()->refresh_uncertain);

  // This half relies on the flag having been cleared above; with it set, the call would be refused
  // before reaching the provider. The answer is now a well-formed token whose subject is not the
  // account's.
  doubles_->control({{"op", "set"}, {"access_claims", {{"sub", "sub-2"}}}});
  const auto before = vault.tokens;
  EXPECT_EQ(refusal_of([&] { cloud::refresh(vault_account(), config(), vault); }).second,
            "Identité de renouvellement incohérente");
  // The foreign tokens are not adopted, yet the flag stays set because the provider did answer and
  // may have used up the old refresh token.
  EXPECT_EQ(vault.tokens, before);
  EXPECT_TRUE(stored()->refresh_uncertain);
  // Beyond the 30-second margin nothing is sent, even with the flag set.
  vault.access_expires = account::wall_now() + 40;
  const std::size_t sent = renewals();
  cloud::refresh(vault_account(), config(), vault);
  EXPECT_EQ(renewals(), sent);
}

TEST_F(CentralAccess, ConcurrentCallersMakeOneRenewalAndGetTheSameToken) {
  signed_in();
  due();
  std::vector<std::future<std::pair<std::string, std::string>>> calls;
  // std::launch::async forces real threads. With the default policy the calls could be deferred to
  // get() and run one after the other, which would test nothing.
  for (int i = 0; i < 6; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return cloud::access_token(app()); }));
  std::set<std::string> tokens;
  // get() rethrows what a call threw, so a refused caller fails the test here rather than being
  // lost.
  for (auto& call : calls) tokens.insert(call.get().first);
  EXPECT_EQ(tokens.size(), 1u);
  // The first caller renews and the others find the token current once it is done; six renewals
  // would each spend a refresh token.
  EXPECT_EQ(renewals(), 1u);
  EXPECT_EQ(doubles_->requests("/v1/session").size(), 6u) << "each call confirms the session";
}

TEST_F(CentralAccess, TheKeychainVaultHoldsThePermitExceptWhileTheSessionRequestIsInFlight) {
  signed_in();
  doubles_->control(rule("/v1/session", {{"delay_ms", 1500}}));
  auto call = std::async(std::launch::async, [&] { return cloud::access_token(app()); });
  // 700 ms falls inside the 1500 ms delay: late enough for the checkpoint to be saved, early
  // enough that the answer is still about 800 ms away.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(stored()->permit) << "the checkpoint while the request is in flight";
  // Waits for the call to finish, so the keychain is read after the vault has been written back.
  call.get();
  const auto after = stored();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->permit) << "written back once the authority is known unchanged";
  EXPECT_EQ(after->principal, in_memory()->principal);
  // A 500 or a cut connection writes the full vault back as well.
  for (const json& failing : {json{{"status", 500}, {"body", "{}"}}, json{{"cut", true}}}) {
    doubles_->control(rule("/v1/session", failing));
    EXPECT_EQ(refusal_of([&] { cloud::access_token(app()); }).second,
              "Serveur indisponible : copies locales accessibles selon votre autorisation hors ligne");
    EXPECT_TRUE(stored()->permit);
  }
}

TEST_F(CentralAccess, EachCallBringsThePrincipalsNamesToTheSignedInUserAndItsRow) {
  signed_in();
  struct Case {
    json names;
    const char* first;
    const char* last;
  };
  // A name missing from a row keeps the doubles' own value, Anne or Martin. Surrounding blanks are
  // trimmed, and a last name that is not a string, such as 7, becomes empty.
  const Case cases[] = {
      {{{"firstName", "Anna"}}, "Anna", "Martin"},
      {{{"firstName", "Anna"}, {"lastName", "Morin"}}, "Anna", "Morin"},
      {{{"firstName", " Anna\t"}, {"lastName", "Morin"}}, "Anna", "Morin"},
      {{{"firstName", "Anna"}, {"lastName", 7}}, "Anna", ""},
      {json::object(), "Anne", "Martin"},
  };
  for (const Case& c : cases) {
    // Each set replaces the earlier overrides instead of adding to them: after the row with
    // lastName 7, the empty object brings Martin back.
    doubles_->control({{"op", "set"}, {"principal", c.names}});
    cloud::access_token(app());
    // The session's user and its database row are read in one with_store() call, and returned as
    // copies because signed_in refers to data inside the store.
    const auto [user, row] = app().states().find<shell::AppState>()->with_store("x", [](shell::Store& store) {
      const domain::User& signed_in = store.session->user;
      sqlite::Statement names = store.connection.prepare("SELECT first_name,last_name FROM users WHERE id=?1");
      names.bind_all(signed_in.id);
      names.step();
      return std::pair(std::pair(signed_in.first_name, signed_in.last_name),
                       std::pair(names.column_text(0), names.column_text(1)));
    });
    const std::pair<std::string, std::string> expected(c.first, c.last);
    EXPECT_EQ(user, expected) << c.names.dump();
    EXPECT_EQ(row, expected) << c.names.dump();
  }
}

TEST_F(CentralAccess, ASessionRefusedWith401Or403IsARevocation) {
  for (const int status : {401, 403}) {
    SCOPED_TRACE(status);
    restart_fresh();
    signed_in();
    doubles_->control(rule("/v1/session", {{"status", status}, {"body", "{}"}}));
    EXPECT_EQ(refusal_of([&] { cloud::access_token(app()); }).second,
              "Accès révoqué ou session refusée par la plateforme.");
    // The refusal leaves a lasting mark: this keychain item is what makes restore() refuse the
    // device at a later start. The permit goes from both copies of the vault, so no offline access
    // remains.
    EXPECT_EQ(item("denied:" + vault_account()), "revoked");
    EXPECT_FALSE(stored()->permit);
    EXPECT_FALSE(in_memory()->permit);
    EXPECT_EQ(refusal_of([] { account::guard(); }).first, ErrorKind::Session);
  }
}

TEST_F(CentralAccess, AChangedAuthorityIsReconciledWithAFreshPermitOrSuspendsProjectAccess) {
  signed_in();
  // A revision that differs from the one seen at sign-in is what marks the authority as changed.
  // The call then fetches the project access and a new permit, once each.
  doubles_->control({{"op", "set"}, {"principal", {{"revision", 4}}}});
  cloud::access_token(app());
  EXPECT_EQ(doubles_->requests("/v1/sync/project-access").size(), 1u);
  EXPECT_EQ(doubles_->requests("/v1/offline-permit").size(), 1u);
  EXPECT_EQ(permit_payload(*stored())["authorizationRevision"], 4);
  // Counts the projects whose access is still open; suspending access sets expires_at to 0, which
  // takes them out of the count.
  const auto in_window = [&] {
    return app().states().find<shell::AppState>()->with_store("x", [](shell::Store& store) {
      return store.connection.query_int("SELECT COUNT(*) FROM project_access_state WHERE expires_at<>0");
    });
  };
  ASSERT_EQ(in_window(), 1);

  // Revision 4 is now the known one, so a further change is needed for the call to reconcile again
  // and meet the failing answer.
  doubles_->control({{"op", "set"}, {"principal", {{"revision", 5}}}});
  doubles_->control(rule("/v1/sync/project-access", {{"status", 500}, {"body", "{}"}}));
  EXPECT_EQ(refusal_of([&] { cloud::access_token(app()); }).second,
            "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.");
  EXPECT_EQ(in_window(), 0) << "a failed reconciliation suspends project access";

  // A 401 revokes the device: the suspension is refused by the write guard,
  // whose error is returned, and nothing is expired.
  restart_fresh();
  signed_in();
  doubles_->control({{"op", "set"}, {"principal", {{"revision", 4}}}});
  cloud::access_token(app());
  ASSERT_EQ(in_window(), 1);
  doubles_->control({{"op", "set"}, {"principal", {{"revision", 5}}}});
  doubles_->control(rule("/v1/sync/project-access", {{"status", 401}, {"body", "{}"}}));
  const auto revoked = refusal_of([&] { cloud::access_token(app()); });
  // Compares kind and message together with what the guard itself throws, so the caller sees the
  // revocation and not a synchronisation error.
  EXPECT_EQ(revoked, refusal_of([] { account::guard(); }));
  EXPECT_EQ(revoked.first, ErrorKind::Session);
  EXPECT_EQ(in_window(), 1);
}

TEST_F(CentralAccess, ThePeriodicCheckRenewsAPermitWithLessThanADayLeft) {
  struct Row {
    std::int64_t left;
    bool renewed;
  };
  // The wall clock held still, so that the time left is exactly what the row says.
  frozen_wall = account::wall_now();
  account::testing::set_clocks(&frozen, nullptr);
  // The limit is strict: 86400 seconds is one day, so 86399 left renews and exactly 86400 does
  // not.
  for (const Row& row : {Row{86399, true}, Row{86400, false}}) {
    SCOPED_TRACE(row.left);
    restart_fresh();
    // Set before signed_in(), so the permit fetched there already has the row's time left. The
    // override is dropped afterwards, so a renewed permit gets the doubles' usual expiry.
    doubles_->control({{"op", "set"}, {"permit", {{"expiresAt", frozen_wall.load() + row.left}}}});
    signed_in();
    doubles_->control({{"op", "set"}, {"permit", json::object()}});
    const json view = cloud::check(app());
    EXPECT_EQ(view["offline"], false);
    EXPECT_TRUE(view["user"].is_object());
    EXPECT_EQ(doubles_->requests("/v1/offline-permit").size(), row.renewed ? 1u : 0u);
  }
  // Real time returns here, and the offline part goes on with the session and permit left by the
  // last row.
  account::testing::set_clocks(nullptr, nullptr);
  // Offline: the central service gives no session; the stored permit still sets the guard's expiry.
  doubles_->control(rule("/v1/session", {{"status", 503}, {"body", ""}}));
  const json view = cloud::check(app());
  EXPECT_EQ(view["offline"], true);
  EXPECT_FALSE(view.contains("user"));
  const auto until = account::GUARD.read([](const account::Guard& g) { return g.access_until; });
  EXPECT_EQ(until, permit_payload(*stored())["expiresAt"].get<std::int64_t>());
}

TEST_F(CentralAccess, TheNextStartRestoresOnlineOfflineOrAsksForASignIn) {
  // Nothing has been signed in yet, so there is no active profile to reopen.
  EXPECT_EQ(refusal_of([&] { cloud::restore(app()); }).second,
            "Une première connexion en ligne est requise pour initialiser l’accès sécurisé sur cet appareil");
  signed_in();
  // restart() keeps the keychain, which is all the next start has to work from; restart_fresh() is
  // used where a test wants to begin again.
  restart();
  json view = cloud::restore(app());
  EXPECT_EQ(view["offline"], false);
  EXPECT_TRUE(view["user"].is_object());
  EXPECT_EQ(doubles_->requests("/v1/offline-permit").size(), 1u);

  // The central service does not answer: offline under the stored permit.
  restart();
  doubles_->control(rule("/v1/session", {{"cut", true}}));
  view = cloud::restore(app());
  EXPECT_EQ(view["offline"], true);
  EXPECT_TRUE(view["user"].is_object());
  EXPECT_NO_THROW(account::guard());

  // Nothing to trust offline: no permit left in the keychain.
  restart();
  auto vault = *stored();
  vault.permit.reset();
  // Only the keychain copy is changed, after the restart, so restore() is the first to read the
  // vault without its permit.
  cloud::save_vault(vault_account(), vault);
  doubles_->control(rule("/v1/session", {{"cut", true}}));
  view = cloud::restore(app());
  EXPECT_EQ(view["loginRequired"], true);
  EXPECT_EQ(view["offline"], true);
  EXPECT_FALSE(in_memory()) << "nothing installed";

  // The organisation no longer listed: a bare view, and neither organisation nor permit kept.
  restart();
  // The service answers this time, so the loss of the organisation is a known fact, and the stored
  // choice and permit are removed rather than kept for offline use.
  doubles_->control({{"op", "set"}, {"principal", {{"organizations", json::array()}}}});
  view = cloud::restore(app());
  EXPECT_FALSE(view.contains("user"));
  EXPECT_FALSE(stored()->organization);
  EXPECT_FALSE(stored()->permit);

  // Dropping the first character gives an account name of the wrong form, which is refused instead
  // of being looked up.
  put("active:" + config().keychain_namespace(), vault_account().substr(1));
  EXPECT_EQ(refusal_of([&] { cloud::restore(app()); }).second, "Profil actif invalide");
}

TEST_F(CentralAccess, TheSessionListRevokesAnotherSessionOnly) {
  signed_in();
  // Without an id the call lists the sessions; with one it revokes that session.
  const json listed = cloud::sessions(app(), std::nullopt);
  const std::string current = listed["current"];
  EXPECT_TRUE(current.starts_with(in_memory()->device + ":sid-"));
  EXPECT_TRUE(listed["sessions"].is_array()) << "the server's JSON passed through";
  EXPECT_TRUE(listed["devices"].is_array());
  // The trailing slash leaves out the listing request itself, so only a revocation would be found.
  EXPECT_TRUE(doubles_->requests("/v1/sessions/").empty());
  doubles_->control({{"op", "clear"}});
  EXPECT_EQ(refusal_of([&] { cloud::sessions(app(), current); }).second,
            "Utilisez Verrouiller pour fermer la session actuelle.");
  EXPECT_TRUE(doubles_->requests("/v1/sessions").empty());
  // The id holds a space and a slash, which must be sent as %20 and %2F; a bare slash would split
  // it into two path segments.
  cloud::sessions(app(), std::string("dev 2/sid"));
  const auto revoked = doubles_->requests("/v1/sessions/");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(revoked[0]["path"], "/v1/sessions/dev%202%2Fsid/revoke");
  doubles_->control(rule("/v1/sessions/", {{"status", 409}, {"body", "{}"}}));
  EXPECT_EQ(refusal_of([&] { cloud::sessions(app(), std::string("other")); }).second,
            "La plateforme n’a pas autorisé la déconnexion. Actualisez la liste puis réessayez.");
  // Only the device request fails, yet the whole list is refused: sessions without their devices
  // are not returned.
  doubles_->control(rule("/v1/devices", {{"status", 500}, {"body", "{}"}}));
  EXPECT_EQ(refusal_of([&] { cloud::sessions(app(), std::nullopt); }).second,
            "Impossible de consulter les sessions. Reconnectez-vous au compte central.");
}

TEST_F(CentralAccess, ThePhotoIsBoundedAndOnlyTheSignedInAccountsOwn) {
  signed_in();
  const std::string own = in_memory()->principal["id"];
  // 350000 characters is the largest photo accepted, as the call below shows; one more is refused.
  EXPECT_EQ(refusal_of([&] { cloud::save_photo(app(), own, std::string(350001, 'x')); }).second,
            "Photo trop volumineuse");
  EXPECT_TRUE(doubles_->requests("/v1/").empty()) << "refused before any request";
  // The empty photo passes the size limit, so the account id is the only reason for this refusal.
  EXPECT_EQ(refusal_of([&] { cloud::save_photo(app(), "00000000-0000-4000-8000-000000000000", ""); }).first,
            ErrorKind::Forbidden);
  EXPECT_TRUE(doubles_->requests("/v1/account/photo").empty());
  cloud::save_photo(app(), own, std::string(350000, 'x'));
  const auto sent = doubles_->requests("/v1/account/photo");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0]["body"].get<std::string>())["accountId"], own);
  doubles_->control(rule("/v1/account/photo", {{"status", 500}, {"body", ""}}));
  EXPECT_EQ(refusal_of([&] { cloud::save_photo(app(), own, ""); }).second,
            "Photo non transmise au serveur. Vérifiez votre connexion et réessayez.");
}

TEST_F(CentralAccess, ThePasswordPageOpensTheProvidersAccountSecurity) {
  std::vector<std::string> opened;
  platform::opener::install([&](const std::string& address) { opened.push_back(address); });
  EXPECT_EQ(refusal_of([&] { cloud::password_settings(app()); }).second, "Connectez-vous à votre compte central");
  cloud::native::login(app());
  cloud::password_settings(app());
  // The handler holds a reference to the local vector, so it is removed before the assertions, one
  // of which can leave the test early.
  platform::opener::install({});
  // A single address also shows that the refused call before the login opened nothing.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], config().issuer + "/account/#/security/signingin");
}

TEST_F(CentralAccess, PublicationNeedsThePermissionAndARecentStrongAuthentication) {
  signed_in();
  EXPECT_EQ(refusal_of([&] { cloud::publication_access_token(app()); }).first, ErrorKind::Forbidden)
      << "a technician holds no references.publish";
  // The one window is that of the sign-in; a missing permission is refused without asking the user
  // to authenticate again.
  EXPECT_EQ(windows_->requests().size(), 1u);

  doubles_->control({{"op", "set"},
                     {"principal", {{"role", "PLATFORM_ADMIN"}, {"permissions", {"references.publish"}}}}});
  // Claims are fixed when a token is issued. Making the token due forces a renewal, so the next
  // one carries the claims set below; otherwise the sign-in's token would still be used.
  due();
  doubles_->control({{"op", "set"},
                     {"access_claims", {{"acr", "2"}, {"amr", {"pwd", "otp"}}, {"auth_time", account::wall_now() - 10}}}});
  const auto [token, proof] = cloud::publication_access_token(app());
  EXPECT_EQ(token, in_memory()->tokens.access_token);
  EXPECT_EQ(windows_->requests().size(), 1u) << "a recent authentication opens no window";

  // An old authentication: a publication sign-in, which the provider answers without a strong one.
  due();
  doubles_->control({{"op", "set"}, {"access_claims", {{"acr", "1"}}}});
  EXPECT_EQ(refusal_of([&] { cloud::publication_access_token(app()); }).second,
            "Une authentification multifacteur récente est nécessaire pour publier. Le brouillon est conservé.");
  ASSERT_EQ(windows_->requests().size(), 2u);
  const std::string address = windows_->requests().back().address;
  // prompt=login and max_age=0 ask the provider to authenticate the user again instead of reusing
  // its session, and acr_values=2 asks for the stronger level.
  EXPECT_TRUE(address.ends_with("&prompt=login&max_age=0&acr_values=2")) << address;
  // Without an active organisation no window opens.
  {
    std::lock_guard lock(cloud_->vault().mutex);
    cloud_->vault().vault->organization.reset();
  }
  EXPECT_EQ(refusal_of([&] { cloud::publication_access_token(app()); }).second, "Organisation active requise");
  EXPECT_EQ(windows_->requests().size(), 2u);
}

TEST_F(CentralAccess, ARestoreRefusesARevokedDeviceAndAConcurrentSignIn) {
  signed_in();
  restart();
  put("denied:" + vault_account(), "revoked");
  // The mark is enough by itself: it was written straight into the keychain, while the stored
  // vault still holds its permit.
  EXPECT_EQ(refusal_of([&] { cloud::restore(app()); }).second, "Appareil révoqué. Les données restent conservées.");
  EXPECT_EQ(refusal_of([] { account::guard(); }).first, ErrorKind::Session);
  restart();
  // With the revocation mark gone, the sign-in slot taken on the next line is the only reason left
  // to refuse.
  keychain_->remove(service(), "denied:" + vault_account());
  ASSERT_TRUE(cloud_->sign_in().try_acquire());
  EXPECT_EQ(refusal_of([&] { cloud::restore(app()); }).second, "Connexion déjà en cours");
  // Gives the slot back, as a finished sign-in would.
  cloud_->sign_in().release();
}

TEST_F(CentralAccess, APrincipalOfAnotherAccountIsRefusedBeforeAnyReconciliation) {
  signed_in();
  doubles_->control({{"op", "set"}, {"principal", {{"id", "00000000-0000-4000-8000-0000000000aa"}}}});
  EXPECT_EQ(refusal_of([&] { cloud::access_token(app()); }).second, "Identité centrale différente du profil actif");
  // No project access is requested, so rights belonging to another account never reach the local
  // store.
  EXPECT_TRUE(doubles_->requests("/v1/sync/project-access").empty());
}

TEST_F(CentralAccess, ABusinessCallTakesItsTokenFromTheSignedInVault) {
  signed_in();
  due();
  const json answer = cloud::business::send<json>(app(), "/v1/projects/delete", "{}");
  EXPECT_EQ(answer, json::object());
  EXPECT_EQ(renewals(), 1u) << "the due token renewed first";
  const auto sent = doubles_->requests("/v1/projects/delete");
  ASSERT_EQ(sent.size(), 1u);
  // in_memory() is read after the call, so this shows that the renewed token was sent and not the
  // one that was due.
  EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer " + in_memory()->tokens.access_token);
  EXPECT_EQ(sent[0]["headers"]["x-corvantile-device-proof"], in_memory()->device_proof);
  // The rule names only the start of the path and still applies to /v1/sync/push.
  doubles_->control(rule("/v1/sync/", {{"status", 401}, {"body", "{}"}}));
  EXPECT_EQ(refusal_of([&] { cloud::business::send<json>(app(), "/v1/sync/push", "{}"); }).second,
            "Accès central refusé ; opérations conservées sur cet appareil.");
  EXPECT_EQ(refusal_of([] { account::guard(); }).first, ErrorKind::Session) << "a 401 locks the session";
}

}  // namespace access_test
