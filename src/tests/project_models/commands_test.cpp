// project_models_sync against the documentary double (the route, its refusals,
// the bounded body, a session changed during the download) and the actions
// of project_models on what it installed.
#include "tests/project_models/release_fixture.hpp"

#include "account/guard.hpp"
#include "project_models/download.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace project_models_commands_test {

using namespace project_models_testing;

constexpr const char* path = "/project-knowledge/bundle";

class ProjectModelCommands : public ReleaseDesk {
 protected:
  void publish(const std::string& envelope) {
    doubles_->control({{"op", "set"},
                       {"project_bundles", {{std::string(organization) + "/" + project, envelope}}}});
  }
  std::string sync() { return answer_text("project_models_sync", {{"projectId", project}}); }
  std::string models(const std::string& action, json more = json::object()) {
    more["projectId"] = project;
    more["action"] = action;
    return answer_text("project_models", more);
  }
  void next_answer(const json& answer) {
    json rule = {{"op", "rule"}, {"path", path}, {"times", 1}};
    rule.update(answer);
    doubles_->control(rule);
  }
};

TEST_F(ProjectModelCommands, ASyncAsksForTheProjectWithItsCredentialsAndInstallsTheRelease) {
  publish(envelope_of(own_bundle(3)));
  EXPECT_EQ(sync(), R"({"bindings":1,"referenceVersion":1,"version":3})");
  const json sent = doubles_->requests(path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "GET");
  EXPECT_EQ(sent[0]["query"], "organization=" + std::string(organization) + "&project=" + project);
  EXPECT_TRUE(sent[0]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
  EXPECT_TRUE(sent[0]["headers"].contains("x-corvantile-device-proof"));
  EXPECT_EQ(sync(), R"({"bindings":1,"referenceVersion":1,"version":3})") << "the same publication again";
  EXPECT_EQ(count("SELECT count(*) FROM project_model_releases"), 1);
}

TEST_F(ProjectModelCommands, RefusedAnswersInstallNothing) {
  publish(envelope_of(own_bundle()));
  const std::string unavailable = "Validation: Connaissances de chantier indisponibles ou incohérentes";
  const std::string none = "Validation: Aucune publication accessible et actuelle pour ce chantier";
  const struct {
    json rule;
    std::string refusal;
  } cases[] = {
      {{{"status", 302}, {"headers", {{"Location", "https://ailleurs.example/"}}}}, none},
      {{{"status", 404}, {"body", "{}"}}, none},
      {{{"status", 500}, {"body", "{}"}}, none},
      {{{"cut", true}}, unavailable},
      {{{"broken", 4000}}, unavailable},
      {{{"stream", project_models::answer_cap + 1}}, "Validation: Paquet trop volumineux"},
      {{{"stream", project_models::answer_cap}}, unavailable},  // read whole, then refused as an envelope
      {{{"status", 200}, {"body", "{\"payloadBase64\":\"e30=\",\"signatureBase64\":\"\"}"}}, unavailable},
  };
  for (const auto& [rule, refusal] : cases) {
    next_answer(rule);
    EXPECT_EQ(sync(), refusal) << rule.dump();
  }
  EXPECT_EQ(count("SELECT count(*) FROM project_model_releases"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM project_model_state"), 0);
}

TEST_F(ProjectModelCommands, ASessionEndedDuringTheDownloadDropsIt) {
  publish(envelope_of(own_bundle()));
  next_answer({{"delay_ms", 600}});
  auto running = std::async(std::launch::async, [&] { return sync(); });
  while (doubles_->requests(path).empty()) std::this_thread::yield();
  account::EPOCH.fetch_add(1);
  EXPECT_EQ(running.get(), "Validation: Session ou autorisation modifiée");
  EXPECT_EQ(count("SELECT count(*) FROM project_model_releases"), 0);
}

TEST_F(ProjectModelCommands, WithoutALibraryReleaseNothingIsFetched) {
  project_models::use_library_source(nullptr);
  publish(envelope_of(own_bundle()));
  EXPECT_EQ(sync(), "Validation: Synchronisez les connaissances correspondant à cette bibliothèque");
  EXPECT_EQ(count("SELECT count(*) FROM project_model_releases"), 0);
}

TEST_F(ProjectModelCommands, AProjectThatMayNotBeUsedIsRefusedBeforeAnythingElse) {
  const std::string forbidden =
      "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
      "attente sont conservées.";
  EXPECT_EQ(answer_text("project_models_sync", {{"projectId", "autre-chantier"}}), forbidden);
  EXPECT_EQ(answer_text("project_models", {{"projectId", "autre-chantier"}, {"action", "history"}}), forbidden);
  EXPECT_TRUE(doubles_->requests(path).empty()) << "nothing is asked for a project that may not be used";
}

TEST_F(ProjectModelCommands, WithoutAnInstalledReleaseOnlyTheHistoryAnswers) {
  EXPECT_EQ(models("history"), R"({"entries":[],"historical":true,"partial":false})");
  for (const char* action : {"status", "run", "inconnue"})
    EXPECT_EQ(models(action), "Validation: Synchronisez les connaissances de ce chantier") << action;
}

TEST_F(ProjectModelCommands, TheStatusShowsTheReleaseItsBindingsAndTheModelsTheyName) {
  publish(envelope_of(own_bundle(2)));
  ASSERT_EQ(sync(), R"({"bindings":1,"referenceVersion":1,"version":2})");
  const json status = json::parse(models("status"));
  EXPECT_EQ(status["version"], 2);
  EXPECT_EQ(status["stale"], false);
  ASSERT_EQ(status["bindings"].size(), 1u);
  EXPECT_EQ(status["bindings"][0]["binding"]["id"], "b1");
  EXPECT_EQ(status["bindings"][0]["binding"]["actor"], "relectrice");
  EXPECT_EQ(status["bindings"][0]["applicable"], false) << "the installation was never accepted";
  EXPECT_EQ(status["models"]["m1"]["facts"], json::array({"a", "b"}));
  for (const char* action : {"Status", "statut"})
    EXPECT_EQ(models(action), "Validation: Action inconnue") << action;
}

TEST_F(ProjectModelCommands, RunRefusesInTheOrderOfItsChecks) {
  publish(envelope_of(own_bundle()));
  ASSERT_EQ(sync(), R"({"bindings":1,"referenceVersion":1,"version":1})");
  EXPECT_EQ(models("run"), "Validation: Liaison publiée introuvable");
  EXPECT_EQ(models("run", {{"bindingId", "b9"}}), "Validation: Liaison publiée introuvable");
  EXPECT_EQ(models("run", {{"bindingId", "b1"}}), "Validation: Scénario requis");
}

TEST_F(ProjectModelCommands, RunEvaluatesTheBindingAndKeepsTheAnalysis) {
  publish(envelope_of(own_bundle()));
  ASSERT_EQ(sync(), R"({"bindings":1,"referenceVersion":1,"version":1})");
  const knowledge::impact::Model& model = release_.models.front();
  const json scenario = {{"id", "s1"},
                         {"modelRevision", model.revision},
                         {"configuration", model.configuration},
                         {"at", project_access::now()},
                         {"observations", json::array()},
                         {"hypotheses", {{"a", true}}}};
  const std::string answer = models("run", {{"bindingId", "b1"}, {"scenario", scenario}});
  ASSERT_EQ(answer.front(), '{') << answer;
  const json run = json::parse(answer);
  EXPECT_EQ(run["historical"], false);
  EXPECT_EQ(run["bundleVersion"], 1);
  EXPECT_EQ(run["result"]["bindingId"], "b1");
  const json history = json::parse(models("history"));
  ASSERT_EQ(history["entries"].size(), 1u);
  EXPECT_EQ(history["entries"][0]["historical"], true);
  EXPECT_EQ(history["entries"][0]["result"], run["result"]);
}

TEST_F(ProjectModelCommands, ABindingAppliesWhileItsInstallationAndEvidenceAreAsAccepted) {
  add_sheet("sheet-a", 1);
  const std::string digest = accept_sheet("sheet-a", "sheet-a-v1");
  const json installation = {{"id", "installation-1"}, {"kind", "installation"}, {"label", "Poste"}};
  accept_project(json::array({installation}));
  kp::Bundle bundle = own_bundle();
  for (auto& [id, proof] : bundle.proofs) {
    proof.file_id = "sheet-a-v1";
    proof.source_sha = digest;
  }
  kp::Binding& binding = bundle.bindings.at("b1");
  binding.installation_fingerprint = common::sha256_hex(common::write_json(installation));
  binding.valid_until = project_access::now() + 86'400;
  project_fixtures::review_binding(binding, project_fixtures::all_proofs(release_, bundle));
  publish(envelope_of(bundle));
  ASSERT_EQ(sync(), R"({"bindings":1,"referenceVersion":1,"version":1})");
  EXPECT_EQ(json::parse(models("status"))["bindings"][0]["applicable"], true);

  const knowledge::impact::Model& model = release_.models.front();
  json scenario = {{"id", "s1"},          {"modelRevision", model.revision}, {"configuration", model.configuration},
                   {"at", project_access::now()}, {"observations", json::array()}, {"hypotheses", json::object()}};
  const json established = json::parse(models("run", {{"bindingId", "b1"}, {"scenario", scenario}}));
  EXPECT_EQ(established["result"]["applicabilityEstablished"], true) << established.dump();

  // The installation changed locally: not applicable, and a run goes without its evidence.
  on_db([&](sqlite::Connection& db) {
    db.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
               "VALUES('op',?1,?1,'project','{}','pending','t')",
               project);
  });
  EXPECT_EQ(json::parse(models("status"))["bindings"][0]["applicable"], false);
  scenario["id"] = "s2";
  const json without = json::parse(models("run", {{"bindingId", "b1"}, {"scenario", scenario}}));
  EXPECT_EQ(without["result"]["applicabilityEstablished"], false) << without.dump();
  EXPECT_EQ(json::parse(models("history"))["entries"].size(), 2u);
}

TEST_F(ProjectModelCommands, AnExpiredReleaseIsStaleAndRunsNoAnalysis) {
  // Installed while it was current: the rows an earlier install left.
  const std::int64_t now = project_access::now();
  kp::Bundle expired = own_bundle();
  expired.expires_at = now - 1;
  const std::string envelope = envelope_of(expired);
  on_db([&](sqlite::Connection& db) {
    sqlite::Statement row = db.prepare("INSERT INTO project_model_releases VALUES(?1,?2,1,?3,?4)");
    row.bind_all(organization, project,
                 std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(envelope.data()), envelope.size()),
                 now - 100);
    row.run();
    db.execute("INSERT INTO project_model_state VALUES(?1,?2,1,?3,1,?4)", organization, project,
               common::sha256_hex(envelope), now - 100);
  });
  const std::string answer = models("status");
  ASSERT_EQ(answer.front(), '{') << answer;
  const json status = json::parse(answer);
  EXPECT_EQ(status["stale"], true);
  EXPECT_EQ(status["bindings"][0]["applicable"], false);
  EXPECT_EQ(models("run", {{"bindingId", "b1"}}),
            "Validation: Connaissances expirées : synchronisez avant une nouvelle analyse");
  EXPECT_EQ(json::parse(models("history"))["entries"], json::array());
}

}  // namespace project_models_commands_test
