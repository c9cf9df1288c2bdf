// The knowledge commands against the documentary service double: the
// download and installation of the release, each fault of the service and of
// the session, and the status and graph queries over the release in force.
#include "knowledge_service/releases.hpp"
#include "references/remote/documentary_key.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"
#include "tests/knowledge_service/release_fixture.hpp"

#include "account/guard.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <thread>

namespace knowledge_commands_test {

using nlohmann::json;
using release_testing::issued;
using release_testing::payload_of;
using release_testing::release;
using release_testing::release_database;
using release_testing::signed_release;
using release_testing::signed_text;

std::int64_t wall_clock() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The fixtures' release, issued a minute ago and valid for a day.
knowledge::bundle::Bundle current_release(std::uint64_t version) {
  knowledge::bundle::Bundle held = release(version);
  // Validity is judged by the real clock, so the fixture's own dates are replaced by a period
  // around now: from 60 seconds back to 86,340 seconds ahead.
  held.issued_at = wall_clock() - 60;
  held.expires_at = held.issued_at + 86'400;
  return held;
}

class KnowledgeCommands : public documentary_testing::DocumentaryDesk {
 protected:
  KnowledgeCommands() { references::remote::use_documentary_key(doubles_->procedure_key()); }
  // The key in force is held outside the fixture and doubles_ is static, so both outlive the test.
  // What the constructor and serve() changed in them is put back here, so that a later test does
  // not inherit it.
  ~KnowledgeCommands() override {
    doubles_->control({{"op", "knowledge"}});
    references::remote::use_documentary_key(std::string(reference_protocol::default_documentary_service_key));
  }

  // Only the payload text is handed over; the double signs it with the key the constructor put in
  // force.
  void serve(const knowledge::bundle::Bundle& held) {
    doubles_->control({{"op", "knowledge"}, {"payload_text", payload_of(held)}});
  }
  std::string sync() { return answer_text("knowledge_sync", json::object()); }
  std::string graph(const std::string& query) { return answer_text("knowledge_graph", {{"query", query}}); }
};

TEST_F(KnowledgeCommands, TheReleaseIsDownloadedInstalledAndQueried) {
  EXPECT_EQ(answer_text("knowledge_status", json::object()),
            "Validation: Synchronisez les connaissances correspondant à cette bibliothèque");
  EXPECT_EQ(graph("signal C123"), "Validation: Synchronisez les connaissances correspondant à cette bibliothèque");

  serve(current_release(4));
  EXPECT_EQ(sync(), R"({"assertions":1,"corpusVersion":1,"models":1,"version":4})");
  const json seen = doubles_->requests("/knowledge.json");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_TRUE(seen[0]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
  EXPECT_FALSE(seen[0]["headers"]["x-corvantile-device-proof"].get<std::string>().empty());

  const json status = json::parse(answer_text("knowledge_status", json::object()));
  EXPECT_EQ(status["version"], 4);
  EXPECT_EQ(status["corpusVersion"], 1);
  EXPECT_EQ(status["stale"], false);
  ASSERT_EQ(status["models"].size(), 1u);
  EXPECT_EQ(status["models"][0]["id"], "m1");

  // C123 has to be recognised inside a whole sentence with accents and a question mark.
  const json walked = json::parse(graph("Qu’est-ce que protège le signal C123 ?"));
  ASSERT_TRUE(walked.contains("graph")) << walked;
  EXPECT_FALSE(walked["graph"].contains("resolutions"));
  EXPECT_EQ(walked["version"], 4);
  EXPECT_EQ(walked["stale"], false);
  ASSERT_EQ(walked["mentionProofs"].size(), 1u) << walked;
  EXPECT_EQ(walked["mentionProofs"]["p1"]["id"], "p1");
  EXPECT_FALSE(walked["graph"]["entities"].empty()) << walked;
}

TEST_F(KnowledgeCommands, EachFaultOfTheServiceInstallsNothing) {
  const std::string envelope = release_testing::signed_release(
      procedure_packages::Signer(3), current_release(2));  // signed by a key that is not the service's
  // rule is what the double does in place of its normal answer; the loop adds the op and the path
  // to it.
  struct Case {
    std::string name;
    json rule;
    std::string expected;
  };
  // Of the four status codes, 403 alone has its own message; the others read as no release
  // available. A "broken" answer is refused as too large with cap + 1 and as unavailable with
  // 4000, so the announced length is judged before the missing rest matters. The last case arrives
  // whole with status 200 and fails at the signature.
  const std::vector<Case> cases = {
      {"403", {{"status", 403}}, "Forbidden: Accès à Z.O.R.V.I.N non autorisé : demandez-le à votre administrateur"},
      {"401", {{"status", 401}}, "Validation: Aucun paquet de connaissances accessible pour le corpus courant"},
      {"404", {{"status", 404}}, "Validation: Aucun paquet de connaissances accessible pour le corpus courant"},
      {"500", {{"status", 500}}, "Validation: Aucun paquet de connaissances accessible pour le corpus courant"},
      {"one byte past the cap", {{"stream", knowledge_service::envelope_cap + 1}},
       "Validation: Paquet trop volumineux"},
      {"announced past the cap", {{"broken", knowledge_service::envelope_cap + 1}},
       "Validation: Paquet trop volumineux"},
      {"broken off", {{"broken", 4000}}, "Validation: Connaissances indisponibles ou incohérentes"},
      {"no answer", {{"cut", true}}, "Validation: Connaissances indisponibles ou incohérentes"},
      {"another signer", {{"status", 200}, {"body", envelope}}, "Validation: Échec de vérification de la signature"},
  };
  for (const Case& c : cases) {
    json rule = c.rule;
    rule["op"] = "rule";
    rule["path"] = "/knowledge.json";
    doubles_->control(rule);
    EXPECT_EQ(sync(), c.expected) << c.name;
    // The rule is removed so that the next case meets its own fault alone.
    doubles_->control({{"op", "clear"}});
  }
  // Nine failed syncs later the status still asks for a first one, so none of them left a release
  // behind.
  EXPECT_EQ(answer_text("knowledge_status", json::object()),
            "Validation: Synchronisez les connaissances correspondant à cette bibliothèque");
}

TEST_F(KnowledgeCommands, ABodyOfExactlyTheCapIsReadWhole) {
  // The envelope followed by spaces up to the cap is still the one JSON document.
  const procedure_packages::Signer signer(1);
  // The body is signed here and not by the double, so the program has to be given this signer's
  // public key. The destructor puts the default back.
  references::remote::use_documentary_key(signer.pem());
  doubles_->control({{"op", "rule"},
                     {"path", "/knowledge.json"},
                     {"stream", knowledge_service::envelope_cap},
                     {"body", signed_release(signer, current_release(5))}});
  // One byte more is refused in the fault table above, so the cap itself is the last accepted
  // size.
  EXPECT_EQ(sync(), R"({"assertions":1,"corpusVersion":1,"models":1,"version":5})");
}

TEST_F(KnowledgeCommands, AChangeOfCentralSessionDuringTheDownloadDropsTheRelease) {
  serve(current_release(6));
  // The delay holds the answer back for 1.5 seconds, which leaves time to change the session while
  // sync() waits for it.
  doubles_->control({{"op", "rule"}, {"path", "/knowledge.json"}, {"delay_ms", 1500}});
  std::thread bump([] {
    // Waits until the double has seen the request, so the change falls after the download has
    // started and before its answer comes. The wait is bounded at 400 pauses of 10 ms, about 4
    // seconds, so join() does not hang when no request arrives.
    for (int i = 0; i < 400 && doubles_->requests("/knowledge.json").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    account::EPOCH.fetch_add(1);
  });
  const std::string answer = sync();
  bump.join();
  EXPECT_EQ(answer, "Validation: Session modifiée");
  EXPECT_EQ(answer_text("knowledge_status", json::object()),
            "Validation: Synchronisez les connaissances correspondant à cette bibliothèque");
}

TEST_F(KnowledgeCommands, TheQuestionIsBoundedBeforeAnySessionCheck) {
  serve(current_release(7));
  ASSERT_EQ(sync(), R"({"assertions":1,"corpusVersion":1,"models":1,"version":7})");
  EXPECT_TRUE(json::parse(graph(std::string(200, 'a'))).contains("graph"));
  EXPECT_EQ(graph(std::string(201, ' ')), "Validation: Recherche limitée à 200 octets");
  // With the session gone, 201 bytes still get the length message and 200 bytes get the session
  // one, which proves the order of the two checks.
  state().with_store("", [](shell::Store& store) { store.session.reset(); });
  EXPECT_EQ(graph(std::string(201, 'a')), "Validation: Recherche limitée à 200 octets");
  EXPECT_EQ(graph(std::string(200, 'a')), "Session: Session verrouillée. Connectez-vous pour continuer.");
}

TEST_F(KnowledgeCommands, AnExpiredReleaseIsServedAsStale) {
  // Installed while it was valid, read once it has expired.
  const std::int64_t now = wall_clock();
  // The offsets also make the versions, 9 and then 15, so the second pass installs a newer release
  // over the first and its scenario id, s-15, is new too. now is read once before the loop, so the
  // second pass has to run its queries within five seconds of it.
  for (const auto& [expires_from_now, stale] : {std::pair{-1, true}, std::pair{5, false}}) {
    knowledge::bundle::Bundle held = release(static_cast<std::uint64_t>(10 + expires_from_now));
    held.issued_at = now - 1000;
    held.expires_at = now + expires_from_now;
    const procedure_packages::Signer signer(4);
    // install() takes its time as an argument: now - 500 lies between the issue at now - 1000 and
    // either expiry, so both releases go in as valid. The commands below read the real clock.
    state().with_store("", [&](shell::Store& store) {
      knowledge_service::install(store.connection, signed_release(signer, held),
                                   *common::public_key(signer.pem()), now - 500);
    });
    references::remote::use_documentary_key(signer.pem());
    const json status = json::parse(answer_text("knowledge_status", json::object()));
    EXPECT_EQ(status["stale"], stale) << status;
    EXPECT_EQ(json::parse(graph("C123"))["stale"], stale);
    // A new analysis needs a release still in force; the history stays readable.
    const json scenario = {{"id", "s-" + std::to_string(held.version)}, {"modelRevision", 1},
                           {"configuration", "configuration-1"}, {"at", 1000},
                           {"observations", json::array()}, {"hypotheses", {{"a", true}}}};
    const std::string analysed = answer_text("knowledge_impact", {{"modelId", "m1"}, {"scenario", scenario}});
    if (stale) {
      EXPECT_EQ(analysed, "Validation: Connaissances expirées : historique consultable, nouvelle analyse à synchroniser");
    } else {
      // A refusal is plain text starting with a word such as "Validation:", which is no JSON, so
      // accept() is enough to tell success from refusal.
      EXPECT_TRUE(json::accept(analysed)) << analysed;
    }
    EXPECT_EQ(json::parse(answer_text("knowledge_history", json::object()))["historical"], true);
  }
}

TEST_F(KnowledgeCommands, AnImpactAnalysisIsEvaluatedOnceAndKeptWithItsProvenance) {
  const json hypothesis = {{"id", "s1"}, {"modelRevision", 1}, {"configuration", "configuration-1"}, {"at", 1000},
                           {"observations", json::array()}, {"hypotheses", {{"a", true}}}};
  json observed = hypothesis;
  observed["observations"] = {{{"fact", "a"}, {"value", true}, {"observedAt", 0}, {"validUntil", 10}, {"proofId", "p1"}}};
  // The observation is refused before any release is read.
  EXPECT_EQ(answer_text("knowledge_impact", {{"modelId", "m1"}, {"scenario", observed}}),
            "Validation: État constaté sans liaison validée : utiliser une hypothèse de scénario");
  // The same request without the observation gets past that check and stops at the missing
  // release, which shows which check comes first.
  EXPECT_EQ(answer_text("knowledge_impact", {{"modelId", "m1"}, {"scenario", hypothesis}}),
            "Validation: Synchronisez les connaissances correspondant à cette bibliothèque");

  serve(current_release(8));
  ASSERT_EQ(sync(), R"({"assertions":1,"corpusVersion":1,"models":1,"version":8})");
  EXPECT_EQ(answer_text("knowledge_impact", {{"modelId", "m9"}, {"scenario", hypothesis}}),
            "Validation: Modèle publié introuvable");
  const std::string first = answer_text("knowledge_impact", {{"modelId", "m1"}, {"scenario", hypothesis}});
  ASSERT_TRUE(json::accept(first)) << first;
  EXPECT_EQ(json::parse(first)["scenarioId"], "s1");
  EXPECT_EQ(answer_text("knowledge_impact", {{"modelId", "m1"}, {"scenario", hypothesis}}), first);

  // Same id, other content: refused, so an id keeps standing for one request.
  json changed = hypothesis;
  changed["hypotheses"]["a"] = false;
  EXPECT_EQ(answer_text("knowledge_impact", {{"modelId", "m1"}, {"scenario", changed}}),
            "Validation: Identifiant de scénario déjà utilisé");

  const json history = json::parse(answer_text("knowledge_history", json::object()));
  // One row after a first run, a repeat and a refused change: only the first was written.
  ASSERT_EQ(history["entries"].size(), 1u) << history;
  const json& entry = history["entries"][0];
  EXPECT_EQ(entry["bundleVersion"], 8);
  EXPECT_EQ(entry["model"], "m1");
  // current_release() is built anew, possibly a second later, but the clock alters only its issue
  // and expiry dates and not its models, so the fingerprint is the same.
  EXPECT_EQ(entry["modelFingerprint"], current_release(8).models[0].fingerprint());
  // The request is read into the Scenario type and written back, so the comparison is with that
  // type's own JSON form and not with the caller's.
  EXPECT_EQ(entry["request"], common::to_value(common::from_value<knowledge::impact::Scenario>(hypothesis)));
  EXPECT_EQ(entry["result"], json::parse(first));
}

}  // namespace knowledge_commands_test
