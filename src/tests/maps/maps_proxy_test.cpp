// The maps proxy commands through the registry against the documentary
// double: what the proxy receives, each answer it may give, the region rule,
// and the embed key kept per signed-in central account.
#include "cloud/access.hpp"
#include "cloud/native/login.hpp"
#include "cloud/vault.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace maps_proxy_test {

using nlohmann::json;

// Expected both for a 503 from the proxy and for an embed key answer that holds no usable key.
const std::string not_configured = "Validation: Google Maps n’est pas encore configuré sur la plateforme.";

class MapsProxy : public documentary_testing::DocumentaryDesk {
 protected:
  // A discarded region leaves the member out of the arguments, while a null region is sent as
  // null, so both forms can be tested.
  std::string suggest(const json& region) {
    json arguments = {{"input", "  rue de Rivoli "}, {"sessionToken", "jeton-1"}};
    if (!region.is_discarded()) arguments["region"] = region;
    return answer_text("maps_autocomplete", arguments);
  }
  std::string place() { return answer_text("maps_place", {{"placeId", "place-1"}, {"sessionToken", "jeton-1"}}); }
  std::string embed_key() { return answer_text("maps_embed_key", json::object()); }
  json requests(const std::string& path) { return doubles_->requests(path); }
  // Changes the next answer on one path only: with times at 1, the request after it gets the
  // double's usual answer again. The rule is taken by value, so the caller's case is not altered.
  void rule(json rule, const std::string& path) {
    rule["op"] = "rule";
    rule["path"] = path;
    rule["times"] = 1;
    doubles_->control(rule);
  }
  // Empties the vault under its own mutex and leaves the store's session in place, so this is a
  // different state from the locked session that other tests make with std::exchange.
  void sign_out() {
    cloud::VaultSlot& slot = cloud::central(app()).vault();
    const std::lock_guard lock(slot.mutex);
    slot.vault.reset();
  }
  // A key held from an earlier test of this process is forgotten.
  void forget_held_key() {
    // The key is asked for while signed out and must be refused, then the account signs in again.
    // The message streamed after EXPECT_EQ is evaluated only on failure, so it adds no call to a
    // passing run.
    sign_out();
    EXPECT_EQ(embed_key().rfind("Session: ", 0), 0u) << embed_key();
    cloud::native::login(app());
    // Clearing comes after the login so that request counts in the test start from zero.
    doubles_->control({{"op", "clear"}});
  }
};

TEST_F(MapsProxy, SuggestionsAndPlacesCarryTheCredentialsAndComeBackUnchanged) {
  struct Case {
    json region;  // discarded: the member left out
    json sent;    // the region the proxy receives; null: no member
  };
  // Exactly two ASCII letters are accepted and sent in lower case. "FRA" is too long, "F1" has a
  // digit, and "é" takes two bytes in UTF-8 but is not two letters, so a check on byte length
  // alone would let it through.
  const std::vector<Case> cases = {{"FR", "fr"}, {"fr", "fr"}, {"dE", "de"}, {"FRA", nullptr}, {"F1", nullptr},
                                   {"", nullptr}, {nullptr, nullptr}, {"é", nullptr}, {json(json::value_t::discarded), nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region.dump());
    // Clears the request log for each case, so that exactly one request is expected below.
    doubles_->control({{"op", "clear"}});
    const json answer = json::parse(suggest(c.region));
    EXPECT_EQ(answer["items"][0]["text"], "  rue de Rivoli , France");
    const json seen = requests("/v1/maps/autocomplete");
    ASSERT_EQ(seen.size(), 1u);
    const json body = json::parse(seen[0]["body"].get<std::string>());
    // Input and token as received, nothing trimmed.
    json expected = {{"input", "  rue de Rivoli "}, {"sessionToken", "jeton-1"}};
    // A region that is not accepted must be missing from the body, not sent as null, and the
    // comparison of whole objects would show the difference.
    if (!c.sent.is_null()) expected["region"] = c.sent;
    EXPECT_EQ(body, expected);
  }
  EXPECT_EQ(json::parse(place()), json({{"placeId", "place-1"},
                                        {"address", "1 rue de Rivoli, 75001 Paris"},
                                        {"lat", 48.8606},
                                        {"lng", 2.3376}}));
  const json seen = requests("/v1/maps/place");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(json::parse(seen[0]["body"].get<std::string>()), json({{"placeId", "place-1"}, {"sessionToken", "jeton-1"}}));
  const json& headers = seen[0]["headers"];
  // The token and the proof vary from run to run, so only the prefix of one and the presence of
  // the other are checked.
  EXPECT_TRUE(headers["authorization"].get<std::string>().starts_with("Bearer ")) << headers;
  EXPECT_FALSE(headers["x-corvantile-device-proof"].get<std::string>().empty());
  EXPECT_EQ(headers["accept-encoding"], "identity");
  EXPECT_EQ(headers["content-type"], "application/json");
  EXPECT_EQ(headers["user-agent"], "Corvantile-Studio-References/2");
}

TEST_F(MapsProxy, EachAnswerOfTheProxyHasItsOutcome) {
  const std::string no_answer = "Validation: Google Maps n’a pas répondu. Réessayez ou saisissez l’adresse à la main.";
  // The two quotes bring this to 262144 bytes, the largest body accepted. One trailing space makes
  // 262145 and is refused, although the JSON is still valid.
  const std::string at_cap = "\"" + std::string(262142, 'x') + "\"";
  struct Case {
    json rule;
    std::string outcome;
  };
  // The first case shows that the answer is parsed and written again: "d" before "c" comes back
  // sorted. The 200 nested arrays are well formed yet refused as invalid, so depth is limited too.
  // Only status 200 counts as success, since a 201 with a valid body gets the same message as a
  // 500.
  const std::vector<Case> cases = {
      {{{"status", 200}, {"body", R"({"b":[1,{"d":2,"c":1}]})"}}, R"({"b":[1,{"c":1,"d":2}]})"},
      {{{"status", 200}, {"body", "\"texte\""}}, "\"texte\""},
      {{{"status", 200}, {"body", "42"}}, "42"},
      {{{"status", 200}, {"body", at_cap}}, at_cap},
      {{{"status", 200}, {"body", at_cap + " "}}, "Validation: Réponse trop volumineuse."},
      {{{"stream", 262145}}, "Validation: Réponse trop volumineuse."},
      {{{"status", 200}, {"body", "<html>Portail</html>"}}, "Validation: Réponse Google Maps invalide."},
      {{{"status", 200}, {"body", std::string(200, '[') + std::string(200, ']')}},
       "Validation: Réponse Google Maps invalide."},
      {{{"broken", 1000}}, "Validation: Connexion interrompue."},
      {{{"status", 401}}, "Validation: Google Maps : session expirée, reconnectez votre compte."},
      {{{"status", 404}}, "Validation: Google Maps : la plateforme n’est pas encore à jour."},
      {{{"status", 503}}, not_configured},
      {{{"status", 201}, {"body", "{}"}}, no_answer},
      {{{"status", 204}}, no_answer},
      {{{"status", 500}}, no_answer},
      {{{"cut", true}}, "Validation: Google Maps indisponible : une connexion est nécessaire."},
  };
  for (const Case& c : cases) {
    // The trace is cut to 80 characters to keep the quarter-megabyte bodies out of it.
    SCOPED_TRACE(c.rule.dump().substr(0, 80));
    rule(c.rule, "/v1/maps/place");
    EXPECT_EQ(place(), c.outcome);
  }
  // A 401 leaves the local session open.
  EXPECT_EQ(json::parse(place())["placeId"], "place-1");
}

TEST_F(MapsProxy, TheGateAndTheSessionComeBeforeAnyRequest) {
  // std::exchange takes the session out of the store and keeps it for the restore below; the
  // central account stays signed in.
  const auto session = state().with_store("", [](shell::Store& store) { return std::exchange(store.session, {}); });
  EXPECT_EQ(place().rfind("Session: ", 0), 0u) << place();
  EXPECT_EQ(suggest("FR").rfind("Session: ", 0), 0u);
  EXPECT_EQ(embed_key().rfind("Session: ", 0), 0u);
  state().with_store("", [&](shell::Store& store) { store.session = session; });
  // Counts everything under the maps prefix, so one request from any of the three refused commands
  // would fail here.
  EXPECT_EQ(requests("/v1/maps/").size(), 0u);
}

TEST_F(MapsProxy, TheEmbedKeyIsAskedUntilOneComesThenKeptForTheAccount) {
  // A held key outlives the test that obtained it, and would be answered here without the requests
  // counted below.
  forget_held_key();
  // No usable key: refused, nothing kept, the next call asks again.
  for (const json& key : {json(""), json(7), json(nullptr)}) {
    SCOPED_TRACE(key.dump());
    doubles_->control({{"op", "set"}, {"maps_key", key}});
    EXPECT_EQ(embed_key(), not_configured);
  }
  // Valid JSON with status 200, but an array around the key instead of a string, so it is refused
  // like an empty key.
  rule({{"status", 200}, {"body", "[\"cle\"]"}}, "/v1/maps/embed-key");
  EXPECT_EQ(embed_key(), not_configured);
  // Three unusable keys and one array make four requests, which proves that no refusal was
  // remembered.
  EXPECT_EQ(requests("/v1/maps/embed-key").size(), 4u);

  doubles_->control({{"op", "set"}, {"maps_key", "cle-1"}});
  EXPECT_EQ(embed_key(), "\"cle-1\"");
  // Index 4 is the fifth request, the first to bring a usable key.
  EXPECT_EQ(requests("/v1/maps/embed-key")[4]["body"], "{}");
  // Kept: no request, even with the service unreachable.
  rule({{"cut", true}}, "/v1/maps/embed-key");
  EXPECT_EQ(embed_key(), "\"cle-1\"");
  // Still five: the held key was answered without using up the cut rule.
  EXPECT_EQ(requests("/v1/maps/embed-key").size(), 5u);
  // Also drops that unused cut rule, which would otherwise break the request made after the next
  // login.
  doubles_->control({{"op", "clear"}});

  // Never answered to a locked session.
  const auto session = state().with_store("", [](shell::Store& store) { return std::exchange(store.session, {}); });
  EXPECT_EQ(embed_key().rfind("Session: ", 0), 0u);
  state().with_store("", [&](shell::Store& store) { store.session = session; });

  // Signing out forgets it: the next signed-in session asks again.
  sign_out();
  EXPECT_EQ(embed_key().rfind("Session: ", 0), 0u) << embed_key();
  // The key set next differs from the first, so an old key still held would show in the answer.
  cloud::native::login(app());
  doubles_->control({{"op", "set"}, {"maps_key", "cle-2"}});
  EXPECT_EQ(embed_key(), "\"cle-2\"");
  // One request since the clear: the refused calls made none, and the new session made its own.
  EXPECT_EQ(requests("/v1/maps/embed-key").size(), 1u);
}

}  // namespace maps_proxy_test
