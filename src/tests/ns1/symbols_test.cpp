// The manual NS1 symbols against the documentary service double: reads and
// changes, the cache row of each user, the refusal of every status, the
// bounded answer, the retry of a refused change with publication rights and
// a session ended while the exchange runs.
#include "cloud/activation.hpp"
#include "account/guard.hpp"
#include "account/guard_state.hpp"
#include "ns1/symbols.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

namespace symbols_test {

using nlohmann::json;

constexpr const char* path = "/ns1-symbols";
// The note member is not part of an entry or of the revision. It is there because the document
// must be returned and cached whole: an answer rebuilt from known members would lose it and fail
// the comparisons.
const json published = {{"entries", {{{"version", "v1"}, {"rowId", "r1"}, {"symbol", "1.234.5678"}}}},
                        {"revision", "4"},
                        {"note", "tenu tel que reçu"}};

// previousSymbol is fixed to the symbol in published, so a change fits the service's initial
// document when base is "4". A different base makes it a change on another revision.
json change_of(const std::string& base, const std::string& symbol) {
  return {{"baseRevision", base}, {"version", "v1"}, {"rowId", "r1"}, {"symbol", symbol}, {"previousSymbol", "1.234.5678"}};
}

// Drives the ns1_symbols_request command from both ends. The service double is given its document
// and its answers and reports the requests it received; the settings table shows what the command
// cached. Tests start as a technician, and become_administrator must be called before a change
// that is meant to reach the service.
class Symbols : public documentary_testing::DocumentaryDesk {
 protected:
  Symbols() { doubles_->control({{"op", "set"}, {"ns1_symbols", published}}); }

  // The signed-in user made an administrator holding references.publish,
  // with a recent strong authentication for a publication token.
  void become_administrator() {
    const json principal = {{"role", "PLATFORM_ADMIN"}, {"permissions", {"references.publish"}}};
    // The service has to know the new principal and claims before the token is renewed, since the
    // renewed token takes its claims from here.
    doubles_->control({{"op", "set"},
                       {"principal", principal},
                       {"access_claims", json{{"acr", "2"}, {"amr", {"pwd", "otp"}}, {"auth_time", account::wall_now()}}}});
    // The rights are added to a copy of the vault in memory, and activate installs that copy under
    // the current account epoch.
    cloud::Vault vault = *in_memory();
    vault.principal.update(principal);
    cloud::activate(app(), config(), vault, account::EPOCH.load(), true);
    // The vault is shared with the running commands, so its expiry is written under its mutex,
    // held until the method returns.
    std::lock_guard lock(cloud_->vault().mutex);
    cloud_->vault().vault->access_expires = account::wall_now() + 30;  // renewed with the new claims
  }

  // A null change is a read. cached is left out of the arguments altogether unless a test gives
  // it, so the default call also covers the missing argument. A refusal comes back as text of the
  // form "Validation: message".
  std::string request(const json& change, const json& cached = nullptr) {
    json arguments = {{"change", change}};
    if (!cached.is_null()) arguments["cached"] = cached;
    return answer_text("ns1_symbols_request", arguments);
  }
  // Dereferences the session unchecked, so the store must hold one.
  std::string user_id() {
    return state().with_store("", [](shell::Store& store) { return store.session->user.id; });
  }
  // Gives nullopt when the user has no cache row. The key is computed before with_store is
  // entered, so the two store accesses follow one another instead of nesting.
  std::optional<std::string> cache_row() {
    const std::string key = "ns1-symbols:" + user_id();
    return state().with_store("", [&](shell::Store& store) {
      return store.connection.query_optional_text("SELECT value FROM settings WHERE key=?1", key);
    });
  }
  // Writes the text as given, without parsing it, which lets a test plant a broken cache.
  void put_cache(const std::string& text) {
    const std::string key = "ns1-symbols:" + user_id();
    state().with_store("", [&](shell::Store& store) {
      store.connection.execute("INSERT OR REPLACE INTO settings(key,value) VALUES(?1,?2)", key, text);
    });
  }
  json sent() { return doubles_->requests(path); }
  // Prepares the next answers on the symbols path, as many as times says. The members of answer
  // are merged last, so they win over the defaults of the same name.
  void next_answers(const json& answer, int times = 1) {
    json rule = {{"op", "rule"}, {"path", path}, {"times", times}};
    rule.update(answer);
    doubles_->control(rule);
  }
};

TEST_F(Symbols, AReadIsCachedPerUserAndTheCachedReadNeverLeaves) {
  // With no cache row a cached read answers an empty document at revision "0" instead of an error.
  EXPECT_EQ(json::parse(request(nullptr, true)), json({{"entries", json::array()}, {"revision", "0"}}));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(cache_row(), std::nullopt) << "a cached read writes nothing";

  EXPECT_EQ(json::parse(request(nullptr)), published);
  EXPECT_EQ(cache_row(), published.dump()) << "stored as received, compact";
  EXPECT_EQ(json::parse(request(nullptr, true)), published);
  const json seen = sent();
  // Three reads have been made by now, two of them cached; the one request seen belongs to the
  // other.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["length"], 0);
  EXPECT_TRUE(seen[0]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
  EXPECT_FALSE(seen[0]["headers"]["x-corvantile-device-proof"].get<std::string>().empty());

  // A cache that does not parse is reported; it is not treated like a missing one, which would
  // give the empty document.
  put_cache("{\"entries\": [");
  EXPECT_EQ(request(nullptr, true), "Validation: Cache invalide");
}

// The fixture's user has no administration rights, and the refusal comes before any exchange,
// whether or not cached is set.
TEST_F(Symbols, ATechnicianChangesNothingAndNothingLeaves) {
  EXPECT_EQ(request(change_of("4", "2.000.0001")), "Validation: Administration requise");
  EXPECT_EQ(request(change_of("4", "2.000.0001"), true), "Validation: Administration requise");
  EXPECT_TRUE(sent().empty());
}

// The change is based on revision "4", the one the service holds, so it is accepted and answered
// with "5". The answer is the whole new document, which is why it can replace the cache.
TEST_F(Symbols, AnAdministratorsChangeIsSentUnchangedAndTheAnswerReplacesTheCache) {
  become_administrator();
  const json change = change_of("4", "2.000.0001");
  // cached true does not stop a change.
  const json answered = json::parse(request(change, true));
  EXPECT_EQ(answered["revision"], "5");
  EXPECT_EQ(answered["entries"], json::array({{{"version", "v1"}, {"rowId", "r1"}, {"symbol", "2.000.0001"}}}));
  EXPECT_EQ(cache_row(), answered.dump());
  const json seen = sent();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  // Compared after parsing, so the order of members and the spacing of the body do not matter.
  EXPECT_EQ(json::parse(seen[0]["body"].get<std::string>()), change);
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");

  // A change made on the older document: the service's 409, the cache kept.
  EXPECT_EQ(request(change), "Validation: Les symboles ont changé. Actualisez puis reprenez votre saisie.");
  EXPECT_EQ(cache_row(), answered.dump());
}

// The cache is filled first so that a refusal that cleared or overwrote it would be noticed.
TEST_F(Symbols, EachRefusingStatusHasItsMessageAndKeepsTheCache) {
  put_cache(published.dump());
  const std::vector<std::pair<int, std::string>> statuses = {
      {400, "Symbole invalide, matériel absent ou catalogue obsolète."},
      {422, "Symbole invalide, matériel absent ou catalogue obsolète."},
      {401, "La session centrale n’est plus valide. Reconnectez-vous ; votre saisie est conservée."},
      {403, "Catalogue NS1 non autorisé : demandez-le à votre administrateur"},
      {409, "Les symboles ont changé. Actualisez puis reprenez votre saisie."},
      {302, "Le catalogue NS1 central est indisponible."},
      {500, "Le catalogue NS1 central est indisponible."},
  };
  for (const auto& [status, message] : statuses) {
    // Start from a cleared double, so that the single request expected below is the one made for
    // this status.
    doubles_->control({{"op", "clear"}});
    // The Location header matters for 302: the redirect ends in the unavailable message instead of
    // being followed.
    next_answers({{"status", status}, {"body", "{}"}, {"headers", {{"Location", "https://example.test/"}}}});
    EXPECT_EQ(request(nullptr), "Validation: " + message) << status;
    EXPECT_EQ(sent().size(), 1u) << "a read is never retried: " << status;
    EXPECT_EQ(cache_row(), published.dump()) << status;
  }
}

TEST_F(Symbols, TheAnswerIsBoundedReadWholeAndParsedBeforeItIsKept) {
  put_cache(published.dump());
  const std::string small = R"({"entries":[],"revision":"9"})";
  struct Case {
    json rule;
    std::string outcome;
  };
  // The limit is 4 x 1024 x 1024 = 4 194 304; the first case exceeds it by one. The others are a
  // text that does not parse, an answer broken off midway and a connection cut without an answer.
  const std::vector<Case> cases = {
      {{{"status", 200}, {"body", small}, {"stream", 4'194'305}}, "Validation: Catalogue NS1 trop volumineux"},
      {{{"status", 200}, {"body", "{\"entries\": ["}}, "Validation: Catalogue NS1 invalide"},
      {{{"status", 200}, {"body", small}, {"broken", 400}}, "Validation: Réponse interrompue"},
      {{{"cut", true}}, "Validation: Catalogue NS1 central indisponible. Réessayez avec une connexion."},
  };
  // A rule serves one answer and a read makes one request, so no rule is left over to disturb the
  // next case.
  for (const Case& one : cases) {
    next_answers(one.rule);
    EXPECT_EQ(request(nullptr), one.outcome) << one.rule;
    EXPECT_EQ(cache_row(), published.dump()) << one.rule;
  }
  // Exactly the limit is taken.
  next_answers({{"status", 200}, {"body", small}, {"stream", 4'194'304}});
  EXPECT_EQ(json::parse(request(nullptr)), json::parse(small));
  // small is already compact with its members in alphabetical order, the form in which the JSON
  // library writes an object, so the cached text can be compared with it directly.
  EXPECT_EQ(cache_row(), small);
}

TEST_F(Symbols, ARefusedChangeIsRetriedOnceWithPublicationRights) {
  become_administrator();
  // Two 403 answers are needed: one for the first attempt and one for the retry. With one, the
  // retry would succeed and the message would never appear.
  next_answers({{"status", 403}, {"body", "{}"}}, 2);
  EXPECT_EQ(request(change_of("4", "2.000.0001")),
            "Validation: Catalogue NS1 non autorisé : demandez-le à votre administrateur");
  json seen = sent();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1]["body"], seen[0]["body"]) << "the same body again";
  // No answer has succeeded in this test yet, so there is no row at all.
  EXPECT_EQ(cache_row(), std::nullopt);

  doubles_->control({{"op", "clear"}});
  // A single 401 is used up by the first attempt, and the retry reaches the double's ordinary
  // handling. Base "4" still fits because the refused attempts changed nothing there, hence
  // revision "5".
  next_answers({{"status", 401}, {"body", "{}"}});
  EXPECT_EQ(json::parse(request(change_of("4", "2.000.0001")))["revision"], "5");
  EXPECT_EQ(sent().size(), 2u);
}

// The answer takes 1500 ms and the lock falls at 500 ms, after the request has begun and about a
// second before it ends. The command must therefore check the session again after the exchange,
// before it writes the cache.
TEST_F(Symbols, ASessionEndedDuringTheExchangeCachesNothing) {
  next_answers({{"delay_ms", 1500}});
  auto pending = std::async(std::launch::async, [&] { return request(nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  account::lock();
  EXPECT_EQ(pending.get(), "Validation: Session modifiée");
  EXPECT_EQ(cache_row(), std::nullopt);
}

}  // namespace symbols_test
