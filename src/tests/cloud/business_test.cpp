// The central request routine against the central service double, signed in
// and activated: the one POST it sends, every refused status as the
// sentence of its path, the 404 of the list endpoints read as empty answers,
// the second token request after a 403, transport failures, the answer cap
// at the byte, and the typed answers it decodes.
#include "cloud/account.hpp"
#include "cloud/business.hpp"
#include "account/guard.hpp"
#include "account/guard_state.hpp"
#include "cloud/native/login.hpp"
#include "doubles_fixture.hpp"
#include "tests/database/fixture.hpp"

#include "common/json.hpp"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>

namespace business_test {

using central_doubles_testing::DoublesWorkstation;
using central_doubles_testing::refusal_of;
using domain::ErrorKind;
using nlohmann::json;

const std::string organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
// The general sentence: for refused statuses with no sentence of their own, answers that cannot be
// read or break off, silence on a path that deletes nothing, and a missing configuration.
const std::string interrupted = "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.";
// Kept for deletions that met silence, where the user must be told that the outcome is unknown.
const std::string unreachable =
    "Serveur injoignable. Vérifiez votre connexion avant de réessayer. La suppression n’est pas confirmée ; les "
    "données locales sont conservées.";

// Builds one command for the service double. fields is a copy, so a case's own rule is left as it
// was. By default a rule serves one request, and rules on the same path are used up in the order
// given.
json rule(const std::string& path, json fields, int times = 1) {
  fields["op"] = "rule";
  fields["path"] = path;
  fields["times"] = times;
  return fields;
}

// Every test starts signed in, with an organisation selected and the double's log empty. Requests
// are then sent through send(), and what reached the service is counted with posts().
class CentralBusiness : public DoublesWorkstation {
 protected:
  CentralBusiness() {
    // The order matters: an organisation can be selected only once signed in, and the log is
    // cleared last because both steps call the double. Their requests would otherwise be counted
    // by the tests.
    cloud::native::login(app());
    const json view = cloud::select_organization(app(), organization);
    EXPECT_TRUE(view["user"].is_object());
    doubles_->control({{"op", "clear"}});
  }
  // The type argument picks the decoder for the answer; json takes any readable document.
  template <class Answer = json>
  Answer send(const std::string& path, const std::string& body = "{}") {
    return cloud::business::send<Answer>(app(), path, body);
  }
  std::size_t posts(const std::string& path) {
    std::size_t count = 0;
    // The path is compared in full, so whatever requests(path) selects, a call to
    // /v1/projects/team/request does not count for /v1/projects/team. Token requests made with GET
    // are left out as well.
    for (const json& request : doubles_->requests(path))
      if (request["method"] == "POST" && request["path"] == path) ++count;
    return count;
  }
};

TEST_F(CentralBusiness, OnePostWithTheTokenTheProofAndTheBodyInNameOrder) {
  const std::string receipt = json{{"operationId", "9b2f8c1e-1d2a-4b3c-8d4e-5f6a7b8c9d0e"},
                                   {"status", "accepted"},
                                   {"code", nullptr},
                                   {"state", nullptr}}
                                  .dump();
  doubles_->answer("/v1/sync/push", 200, "[" + receipt + "]");
  // Members given out of order come out in byte order of their names.
  const std::string body = common::write_json({{"projectId", "p"}, {"organizationId", organization}, {"a", 1}});
  // The null code and state of the receipt must decode too, since the answer is read into typed
  // records.
  const auto receipts = send<std::vector<sync_protocol::Receipt>>("/v1/sync/push", body);
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].status, "accepted");

  // Not filtered by method, so a size of 1 rules out any second request to this path, whatever its
  // verb.
  const json sent = doubles_->requests("/v1/sync/push");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["body"], R"({"a":1,"organizationId":")" + organization + R"(","projectId":"p"})");
  const json& headers = sent[0]["headers"];
  EXPECT_EQ(headers["authorization"], "Bearer " + in_memory()->tokens.access_token);
  EXPECT_EQ(headers["x-corvantile-device-proof"], in_memory()->device_proof);
  EXPECT_EQ(headers["content-type"], "application/json");
  std::vector<std::string> names;
  // The JSON object iterates in name order, hence the alphabetical list expected below. It is the
  // complete list, so an added header fails as much as a missing one.
  for (const auto& [name, value] : headers.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"authorization", "content-length", "content-type", "host",
                                             "x-corvantile-device-proof"}))
      << "no header of libcurl's own beyond what HTTP needs";
}

TEST_F(CentralBusiness, EachRefusedStatusGivesTheSentenceOfItsPath) {
  // One refused status on one path, with the kind and sentence the user gets and whether a warning
  // is logged.
  struct Case {
    std::string path;
    int status;
    ErrorKind kind;
    std::string message;
    bool warned;  // the one warning line of a refusal left undecided
  };
  const std::string purge_later =
      "Le serveur ne peut pas confirmer la suppression actuellement. Le cahier est conservé ; réessayez plus tard.";
  const std::string deletion_later =
      "Le serveur ne peut pas confirmer la suppression actuellement. Les données locales sont conservées. Réessayez "
      "plus tard.";
  // The same status reads differently by path: 409 has its own sentence for purges, teams and
  // projects, a code for companies. A 302 on a purge is a refusal like the rest. The last entry
  // shows that paths are matched whole: /v1/missions/purged must not get the sentence that
  // /v1/missions/purge has for a 500.
  const std::vector<Case> cases = {
      {"/v1/missions/purge", 404, ErrorKind::Session,
       "La plateforme n’est pas encore à jour pour la suppression des missions. Réessayez après sa mise à jour ; rien "
       "n’a été supprimé.",
       false},
      {"/v1/missions/purge", 409, ErrorKind::Session,
       "Cette mission n’est pas annulée sur le serveur : rien n’a été supprimé.", false},
      {"/v1/missions/purge", 500, ErrorKind::Session,
       "Le serveur ne peut pas confirmer la suppression actuellement. La mission est conservée ; réessayez plus tard.",
       false},
      {"/v1/cahier-vt/purge", 422, ErrorKind::Session,
       "Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.", false},
      {"/v1/cahier-vt/purge", 409, ErrorKind::Session,
       "Le cahier a été clôturé entre-temps : il ne peut plus être supprimé.", false},
      {"/v1/cahier-vt/purge", 404, ErrorKind::Session,
       "La plateforme n’est pas encore à jour pour la suppression définitive. Réessayez après sa mise à jour ; rien "
       "n’a été supprimé.",
       false},
      {"/v1/cahier-vt/purge", 302, ErrorKind::Session, purge_later, false},
      {"/v1/projects/team", 422, ErrorKind::Session,
       "Demande incomplète : choisissez un technicien ou saisissez une adresse e-mail valide.", false},
      {"/v1/projects/team/request", 409, ErrorKind::Session, "Une demande est déjà en attente pour cette personne.",
       false},
      {"/v1/projects/team/cancel", 409, ErrorKind::Session, "Cette demande a déjà été traitée. Actualisez l’équipe.",
       false},
      {"/v1/projects/team/candidates", 404, ErrorKind::Session,
       "La plateforme n’est pas encore à jour pour la gestion d’équipe. Réessayez après sa mise à jour.", false},
      {"/v1/projects/team", 500, ErrorKind::Session, interrupted, true},
      {"/v1/projects/delete", 409, ErrorKind::Session,
       "Le chantier a été modifié entre-temps. Synchronisez puis rouvrez la fenêtre de suppression.", false},
      {"/v1/projects/delete", 422, ErrorKind::Session, deletion_later, true},
      {"/v1/projects/delete", 404, ErrorKind::Session, deletion_later, true},
      {"/v1/companies", 422, ErrorKind::Validation, "company:invalid", true},
      {"/v1/companies", 409, ErrorKind::Validation, "company:conflict", true},
      {"/v1/companies", 404, ErrorKind::Session, interrupted, true},
      {"/v1/sync/push", 404, ErrorKind::Session, interrupted, true},
      {"/v1/sync/pull", 503, ErrorKind::Session, interrupted, true},
      {"/v1/missions/purged", 500, ErrorKind::Session, interrupted, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.status));
    doubles_->answer(c.path, c.status, "{}");
    // Has to exist before the call to catch its log lines, and being local to the loop it starts
    // empty for each case.
    const database_testing::LogCapture log("corvantile_studio_lib::cloud");
    EXPECT_EQ(refusal_of([&] { send(c.path); }), std::pair(c.kind, c.message));
    std::vector<std::string> warnings;
    for (const auto& record : log.records())
      if (record.level == spdlog::level::warn) warnings.push_back(record.message);
    // A warning must name the path and status, for instance "/v1/companies" and 422. Statuses with
    // a sentence of their own must log none, so an extra warning also fails.
    if (c.warned)
      EXPECT_EQ(warnings, std::vector<std::string>{"Échange central " + c.path + " refusé : HTTP " +
                                                   std::to_string(c.status)});
    else
      EXPECT_TRUE(warnings.empty());
    // A refusal is not retried: the request is posted once.
    EXPECT_EQ(posts(c.path), 1u);
    // Drops both the rules and the log. The purge paths come up several times, and without this
    // the second case on one of them would count two posts.
    doubles_->control({{"op", "clear"}});
  }
  EXPECT_NO_THROW(account::guard()) << "no refusal but a 401 locks the session";
}

TEST_F(CentralBusiness, NotFoundListsAreEmptyAnswersDecodedAsRealOnes) {
  doubles_->answer("/v1/projects/deleted", 404, "{}");
  EXPECT_TRUE(send<std::vector<std::string>>("/v1/projects/deleted").empty());
  // The body of the 404 is not even JSON, which shows that it is replaced without being read.
  doubles_->answer("/v1/missions/purged", 404, "not json");
  EXPECT_EQ(send("/v1/missions/purged"), json({{"missions", json::array()}}));
  doubles_->answer("/v1/cahier-vt/purged", 404);
  // Each path has its own empty form: here two named lists, above one, and a bare list for deleted
  // projects.
  EXPECT_EQ(send("/v1/cahier-vt/purged"), json({{"cahiers", json::array()}, {"fiches", json::array()}}));
  // The stand-in goes through the caller's decoder: a list of texts is no object.
  doubles_->answer("/v1/missions/purged", 404);
  // An object with a missions list cannot become a list of texts, so the caller gets the general
  // sentence and not an empty result.
  EXPECT_EQ(refusal_of([&] { send<std::vector<std::string>>("/v1/missions/purged"); }).second, interrupted);
}

TEST_F(CentralBusiness, AForbiddenCallAsksTheTokenOnceMoreAndPostsOnce) {
  struct Case {
    std::string path;
    std::string message;
  };
  // Two paths with a sentence of their own, and one that falls back on the general sentence for a
  // forbidden resource.
  const std::vector<Case> cases = {
      {"/v1/cahier-vt/purge",
       "Droits insuffisants ou authentification à renouveler : seuls le responsable VT du chantier et un administrateur "
       "peuvent supprimer définitivement un cahier. Rien n’a été supprimé."},
      {"/v1/projects/delete",
       "Droits insuffisants ou authentification à renouveler. Reconnectez-vous ; seuls le responsable VT du chantier "
       "et un administrateur habilité peuvent le supprimer."},
      {"/v1/sync/pull", "Accès à cette ressource refusé. Les autres chantiers et les données conservées restent inchangés."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    doubles_->answer(c.path, 403, "{}");
    EXPECT_EQ(refusal_of([&] { send(c.path); }), std::pair(ErrorKind::Forbidden, c.message));
    // The 403 leads to a second token request but not to a second post, so a deletion cannot be
    // sent twice.
    EXPECT_EQ(posts(c.path), 1u);
    EXPECT_EQ(doubles_->requests("/v1/session").size(), 2u) << "the token asked twice";
    doubles_->control({{"op", "clear"}});
  }
  // The second request for a token fails: that failure is the answer.
  doubles_->answer("/v1/sync/pull", 403, "{}");
  // Two rules on one path, used in turn. The first carries no status and lets through the token
  // request made before the post; the second gives 401 to the request made after the 403.
  doubles_->control(rule("/v1/session", {{"method", "GET"}}));  // the first passes
  doubles_->control(rule("/v1/session", {{"method", "GET"}, {"status", 401}, {"body", "{}"}}));
  // The kind changes with the sentence: Session from the failed token request, not Forbidden from
  // the post.
  EXPECT_EQ(refusal_of([&] { send("/v1/sync/pull"); }),
            std::pair(ErrorKind::Session, std::string("Accès révoqué ou session refusée par la plateforme.")));
  EXPECT_EQ(posts("/v1/sync/pull"), 1u);
}

TEST_F(CentralBusiness, AnUnauthorisedCallLocksTheSessionWhateverThePath) {
  for (const std::string path : {"/v1/companies", "/v1/missions/purge"}) {
    SCOPED_TRACE(path);
    // The 401 of the previous pass locked the session, so each path needs a new start and a new
    // sign-in before it can send anything.
    restart_fresh();
    cloud::native::login(app());
    cloud::select_organization(app(), organization);
    // Read after the sign-in and the selection, so that a rise can only come from the refused
    // call.
    const std::uint64_t epoch = account::session_epoch();
    doubles_->answer(path, 401, "{}");
    // Both paths have wording of their own for other statuses, yet a 401 gives this one sentence
    // to both.
    EXPECT_EQ(refusal_of([&] { send(path); }),
              std::pair(ErrorKind::Session, std::string("Accès central refusé ; opérations conservées sur cet appareil.")));
    EXPECT_GT(account::session_epoch(), epoch);
    EXPECT_EQ(refusal_of([] { account::guard(); }).first, ErrorKind::Session) << "writes refused until a sign-in";
  }
}

TEST_F(CentralBusiness, NoAnswerIsTheDeletionSentenceOrTheInterruption) {
  struct Case {
    std::string path;
    json rule;
    std::string message;
  };
  // "cut" gives no answer at all, "broken" one that stops partway. For /v1/projects/delete the
  // first gives the unreachable sentence and the second the interruption, while /v1/sync/pull
  // gives the interruption even when cut.
  const std::vector<Case> cases = {
      {"/v1/projects/delete", {{"cut", true}}, unreachable},
      {"/v1/cahier-vt/purge", {{"cut", true}}, unreachable},
      {"/v1/sync/pull", {{"cut", true}}, interrupted},
      // An answer that breaks off once begun is no silence.
      {"/v1/projects/delete", {{"broken", 4096}}, interrupted},
      {"/v1/sync/push", {{"broken", 4096}}, interrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.rule.dump());
    doubles_->control(rule(c.path, c.rule));
    EXPECT_EQ(refusal_of([&] { send(c.path); }), std::pair(ErrorKind::Session, c.message));
  }
  // Unlike a 401, a failed transport leaves the session open for writes.
  EXPECT_NO_THROW(account::guard());
}

TEST_F(CentralBusiness, TheAnswerCapHoldsToTheByte) {
  // 130 MiB exactly, 130 × 1,048,576 bytes.
  constexpr std::size_t cap = 136'314'880;
  // An answer of exactly the cap is accepted and decoded in full. Each rule serves one request, so
  // the next one, a byte longer, applies only to the second call.
  doubles_->control(rule("/v1/projects/deleted", {{"stream", cap}, {"body", R"(["a","b"])"}}));
  EXPECT_EQ(send<std::vector<std::string>>("/v1/projects/deleted"), (std::vector<std::string>{"a", "b"}));
  doubles_->control(rule("/v1/projects/deleted", {{"stream", cap + 1}, {"body", R"(["a","b"])"}}));
  EXPECT_EQ(refusal_of([&] { send<std::vector<std::string>>("/v1/projects/deleted"); }).second, interrupted);
}

TEST_F(CentralBusiness, AnswersThatDoNotReadAreTheInterruption) {
  // Balanced brackets, so the text is valid JSON and only its depth can be the reason for the
  // refusal.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // A repeated name would pass an ordinary parse, which keeps one of the two values; here it must
  // be refused. The trailing "[]" is likewise valid alone and refused only because something
  // precedes it.
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"empty", ""},
      {"not JSON", "<html>"},
      {"a repeated name", R"({"a":1,"a":2})"},
      {"nesting past the bound", deep},
      {"trailing bytes", "[] []"},
  };
  for (const auto& [what, body] : bodies) {
    SCOPED_TRACE(what);
    // The status is 200, so the refusal can come only from reading the body.
    doubles_->answer("/v1/business/knowledge/search", 200, body);
    EXPECT_EQ(refusal_of([&] { send("/v1/business/knowledge/search"); }).second, interrupted);
  }
  // A body that is JSON but not the caller's record.
  doubles_->answer("/v1/sync/project-access", 200, R"({"organizationId":1})");
  EXPECT_EQ(refusal_of([&] { send<sync_protocol::ProjectAccessPage>("/v1/sync/project-access"); }).second,
            interrupted);
  doubles_->answer("/v1/sync/pull", 200, R"({"cursor":null,"events":[],"more":false})");
  EXPECT_EQ(refusal_of([&] { send<sync_protocol::Page>("/v1/sync/pull"); }).second, interrupted);
  doubles_->answer("/v1/companies", 200, R"({"id":"c","name":"N","revision":1,"deleted":false})");
  EXPECT_EQ(refusal_of([&] { send<cloud::companies::SharedCompany>("/v1/companies"); }).second, interrupted)
      << "a company without its owner";
  // The counterpart of the record just refused: with its owner present it decodes, which shows
  // that the missing owner was the cause.
  doubles_->answer("/v1/companies", 200, R"({"id":"c","name":"N","owner":"o","revision":2,"deleted":false,"x":1})");
  const auto company = send<cloud::companies::SharedCompany>("/v1/companies");
  EXPECT_EQ(company.revision, 2);
  EXPECT_FALSE(company.logo_hash) << "absent, and an unknown member skipped";
}

// No call goes out with a token that cloud::access_token would not give:
// its refusal is the answer, on the first ask as on the second after a 403.
TEST_F(CentralBusiness, EveryCallTakesItsTokenFromAccessTokenAndItsRefusalUnchanged) {
  // arrange spoils one thing in a session that was good until then; refusal is the sentence that
  // must come back unaltered.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"an activated profile whose vault is not in memory",
       [&] {
         // The vault is shared state behind a mutex, so it is changed under the lock. The lock
         // ends with the lambda, before the request needs the vault again.
         std::lock_guard lock(cloud_->vault().mutex);
         cloud_->vault().vault.reset();
       },
       "Session centrale requise"},
      {"a due token the provider will not renew",
       [&] {
         {
           std::lock_guard lock(cloud_->vault().mutex);
           // An expiry equal to the present second already counts as due, so the next call must
           // first go to the provider, whose 400 then becomes the answer.
           cloud_->vault().vault->access_expires = account::wall_now();
         }
         doubles_->control(rule("/realms/corvantile/protocol/openid-connect/token", {{"status", 400}, {"body", "{}"}}));
       },
       "La session centrale doit être réauthentifiée."},
      {"a session the central service no longer confirms",
       [&] { doubles_->control(rule("/v1/session", {{"method", "GET"}, {"status", 403}, {"body", "{}"}})); },
       "Accès révoqué ou session refusée par la plateforme."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case leaves the session unusable, so the next begins with a fresh start and sign-in.
    restart_fresh();
    cloud::native::login(app());
    cloud::select_organization(app(), organization);
    doubles_->control({{"op", "clear"}});
    // Must come after the sign-in and the clear: a rule on /v1/session set earlier would be met by
    // the sign-in itself or dropped by the clear.
    c.arrange();
    EXPECT_EQ(refusal_of([&] { send("/v1/sync/pull"); }), std::pair(ErrorKind::Session, c.refusal));
    // The token is obtained before the post, so a refusal there means that nothing reached the
    // path.
    EXPECT_EQ(posts("/v1/sync/pull"), 0u) << "nothing sent";
  }
  // Central mode off (the guard lets writes through) and nobody signed in: nothing to send with.
  {
    std::lock_guard lock(cloud_->vault().mutex);
    cloud_->vault().vault.reset();
  }
  // With the guard letting writes through, only the missing vault can refuse the call.
  account::GUARD.write([](account::Guard& g) { g.enabled = false; });
  doubles_->control({{"op", "clear"}});
  EXPECT_EQ(refusal_of([&] { send("/v1/sync/pull"); }).second, "Session centrale requise");
  // Not even a token request went out: the vault is looked at before the network.
  EXPECT_TRUE(doubles_->requests().empty());
}

TEST_F(CentralBusiness, WithoutACentralConfigurationNothingIsSent) {
  // An App of its own with no central configuration, which is why the fixture's send() cannot be
  // used: it always passes app().
  shell::App bare(1, 1);
  EXPECT_EQ(refusal_of([&] { cloud::business::send<json>(bare, "/v1/sync/pull", "{}"); }),
            std::pair(ErrorKind::Session, interrupted));
  // The log can be expected empty because the fixture cleared it after signing in.
  EXPECT_TRUE(doubles_->requests().empty());
}

}  // namespace business_test

namespace business_test {

// The program's side of outside/check_central_requests.py, skipped unless it
// names a folder in CORVANTILE_CENTRAL_REQUESTS_DIR: each [path, object] of
// its bodies.json posted through the routine with the object written as the
// routine's callers write it, then the double's request log written to
// requests.json and the service's origin to api.txt.
TEST_F(CentralBusiness, CentralRequestsOutside) {
  const char* folder = std::getenv("CORVANTILE_CENTRAL_REQUESTS_DIR");
  // The skip also returns from the test, so the path below is never built from a null pointer.
  if (folder == nullptr) GTEST_SKIP() << "run by check_central_requests.py";
  const std::filesystem::path out(folder);
  std::ifstream input(out / "bodies.json");
  const json bodies = json::parse(input);
  for (const json& entry : bodies) {
    const std::string path = entry[0];
    // Set before each post and good for one answer, so a path that occurs twice in the bodies gets
    // its 200 each time.
    doubles_->answer(path, 200, "{}");
    // A refused call throws and ends the test here, so the two output files are written only when
    // every body went through.
    send(path, common::write_json(entry[1]));
  }
  // The double writes the file itself. Its log was cleared after the sign-in, so it holds these
  // posts and the token requests that went with them.
  doubles_->control({{"op", "log"}, {"file", (out / "requests.json").string()}});
  std::ofstream(out / "api.txt") << config().api;
}

}  // namespace business_test
