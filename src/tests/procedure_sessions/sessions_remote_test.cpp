// The two procedure commands that reach the documentary double, signed in to
// the central double: the proof export of a synchronised session (one
// request, the answer's checks, the save dialog's answers, a profile that
// moves while the dialog is open) and the remote search (the query sent and
// checked byte for byte, nothing stored).
#include "cloud/access.hpp"
#include "cloud/account.hpp"
#include "account/guard.hpp"
#include "cloud/native/login.hpp"
#include "commands/all.hpp"
#include "references/remote/documentary_key.hpp"
#include "shell/registry.hpp"
#include "procedure_cache/store.hpp"
#include "tests/cloud/doubles_fixture.hpp"
#include "tests/procedure_sessions/session_documents.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <common/json.hpp>
#include <reference_protocol/builtin_keys.hpp>
#include <reference_protocol/fields.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

namespace procedure_sessions_remote_test {

using central_doubles_testing::DoublesWorkstation;
using nlohmann::json;

// These ids are the ones the constructor seeds and the request bodies are compared with, so a
// change here moves both sides together.
const std::string organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
const std::string project = "0b0c4e2a-5d7f-4a8b-9c1d-2e3f4a5b6c7d";
const std::string session = "5e4d3c2b-1a09-4f8e-9d7c-6b5a49382716";
// This and the next text are in the "code: message" form that call() returns, so they compare
// directly with its result.
constexpr const char* invalid = "Validation: Paquet de modes opératoires invalide. Cache précédent conservé.";
constexpr const char* integrity = "Validation: Intégrité du PDF non vérifiée.";

// Each test starts signed in, with one granted project and one session whose local row is at
// revision 1 while its accepted central base is at revision 6. The two numbers differ on purpose:
// callers pass 1, and the request must carry 6. The documentary double stands behind the HTTP
// calls, and queued answers stand in for the user at the save dialog.
class ProcedureSessionsRemote : public DoublesWorkstation {
 protected:
  // Runs `work` on the profile's connection inside with_store and hands back its result, so tests
  // seed and change rows through the same store the commands use.
  template <class Work>
  auto with_db(Work&& work) {
    return app().states().find<shell::AppState>()->with_store(
        "", [&](shell::Store& store) { return work(store.connection); });
  }
  // The double gets its rights and its proof revision first, and only then does the login run. The
  // documentary key is set to the double's own key before a command is called, because the answers
  // are checked against it.
  ProcedureSessionsRemote() {
    doubles_->control({{"op", "set"},
                       {"principal",
                        {{"libraryRights", {{"procedures", true}, {"ns1", true}, {"references", true}, {"knowledge", true}}}}},
                       {"proof_sessions", {{session, 6}}},
                       {"proof_fault", nullptr},
                       {"procedure_search", json::object()}});
    cloud::native::login(app());
    cloud::select_organization(app(), organization);
    references::remote::use_documentary_key(doubles_->procedure_key());
    registry_ = std::make_unique<shell::Registry>(app());
    commands::register_all(*registry_);
    // The answer is taken from the queue under the lock but run after the lock is released,
    // because an answer may itself do work, such as locking the account or writing to the
    // database. Each export that reaches the dialog needs an answer queued beforehand, as front()
    // on an empty deque is undefined.
    app().route_dialogs([this](shell::SaveDialog dialog, std::move_only_function<void(std::optional<std::string>)> done) {
      std::function<std::optional<std::string>()> answer;
      {
        std::lock_guard lock(dialogs_mutex_);
        dialogs_.push_back(dialog);
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
      done(answer());
    });
    // These rows use the real time, not a fixed one: the grant runs from 10 seconds ago to an hour
    // ahead, so it is in force for the length of a test. The session's payload is a bare object,
    // which is enough here because the export works from ids and revisions.
    with_db([&](sqlite::Connection& db) {
      const std::int64_t now = std::time(nullptr);
      db.execute("INSERT OR IGNORE INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                 "VALUES('u','Anne','Martin','preuve-u','x','technician','t')");
      db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                 "VALUES(?1,'Poste','P-1','active','{}','u','t','t')",
                 project);
      db.execute("INSERT OR REPLACE INTO project_access_grants VALUES(?1,1,1,?2,?3,'responsable')", project, now - 10,
                 now + 3600);
      db.execute("INSERT INTO procedure_sessions VALUES(?1,?2,1,'{}','2026-01-01T00:00:00+00:00')", session, project);
      // Without this base row the session would have no accepted central revision, and the export
      // would be refused before a request is made.
      db.execute("INSERT INTO sync_bases VALUES('procedure_session',?1,'{\"revision\":6}')", session);
    });
    // Clears what the double recorded during the setup, so that the request counts in the tests
    // start from zero.
    doubles_->control({{"op", "clear"}});
  }
  // The dialog route captures `this`, so it is removed before the members it uses are destroyed.
  // The documentary key is set through a free function and outlives the fixture, so the built-in
  // one is put back for the tests that follow.
  ~ProcedureSessionsRemote() override {
    app().route_dialogs({});
    references::remote::use_documentary_key(std::string(reference_protocol::default_documentary_service_key));
  }

  /// "" for a success (its JSON in `value`), else "code: message".
  std::string call(const std::string& name, const json& arguments, json* value = nullptr) {
    auto outcome = shell::testing::call(*registry_, name, arguments.dump());
    if (!outcome) return "no answer";
    const json parsed = json::parse(outcome->answer.json);
    if (outcome->answer.form != shell::Answer::Form::Failure) {
      if (value != nullptr) *value = parsed;
      return "";
    }
    return parsed["code"].get<std::string>() + ": " + parsed["message"].get<std::string>();
  }
  // Queues a function that runs at the moment the dialog is answered, which lets a test change the
  // profile while the export is waiting. Returning nullopt is the user cancelling.
  void answer_dialog(std::function<std::optional<std::string>()> answer) {
    std::lock_guard lock(dialogs_mutex_);
    answers_.push_back(std::move(answer));
  }
  // The plain form for a fixed answer: the path is copied into the function, so the caller's
  // string need not outlive the call.
  void answer_dialog(std::optional<std::string> path) {
    answer_dialog([path] { return path; });
  }
  // The default of 1 is the local revision seeded by the constructor, which is what a caller
  // shows, not the central 6.
  std::string export_proof(json* path = nullptr, std::int64_t expected_revision = 1) {
    return call("procedure_session_export", {{"id", session}, {"expectedRevision", expected_revision}}, path);
  }
  /// The files of the export folder.
  std::vector<std::string> saved() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out_)) names.push_back(entry.path().filename());
    // Directory iteration has no specified order, so the names are sorted before they are
    // compared.
    std::ranges::sort(names);
    return names;
  }

  std::unique_ptr<shell::Registry> registry_;
  database_testing::TempFolder folder_out_;
  // Initialised from `folder_out_`, so it must stay declared after it.
  std::filesystem::path out_ = folder_out_.path();
  // Guards `dialogs_` and `answers_`, which the dialog route may touch from another thread. The
  // tests read `dialogs_` without it, after the export has returned.
  std::mutex dialogs_mutex_;
  std::vector<shell::SaveDialog> dialogs_;
  std::deque<std::function<std::optional<std::string>()>> answers_;
};

// Follows one export from end to end: the command sends the request, checks the answer, opens the
// dialog, writes the file and returns the chosen path.
TEST_F(ProcedureSessionsRemote, TheProofIsAskedOnceCheckedAndSavedWhereTheUserChooses) {
  const std::string chosen = (out_ / "preuve.pdf").string();
  answer_dialog(chosen);
  json path;
  ASSERT_EQ(export_proof(&path), "");
  EXPECT_EQ(path, chosen);
  ASSERT_EQ(dialogs_.size(), 1U);
  EXPECT_EQ(dialogs_[0].title, "Exporter le dossier de preuves");
  EXPECT_EQ(dialogs_[0].filter_name, "Document PDF");
  EXPECT_EQ(dialogs_[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(dialogs_[0].file_name, "Dossier-" + session + ".pdf");
  EXPECT_EQ(saved(), std::vector<std::string>{"preuve.pdf"}) << "no temporary file left";

  const auto requests = doubles_->requests("/v1/procedure-sessions/export");
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0]["method"], "POST");
  // The body is compared as text, so member order and spacing count too. It carries revision 6
  // from the base row although the caller passed 1.
  EXPECT_EQ(requests[0]["body"], R"({"expectedRevision":6,"organizationId":")" + organization +
                                     R"(","projectId":")" + project + R"(","sessionId":")" + session + R"("})");
  const json& headers = requests[0]["headers"];
  const auto [token, proof] = cloud::access_token(app());
  EXPECT_EQ(headers["authorization"], "Bearer " + token);
  EXPECT_EQ(headers["accept-encoding"], "identity");
  EXPECT_EQ(headers["content-type"], "application/json");

  std::ifstream in(chosen, std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
}

TEST_F(ProcedureSessionsRemote, TheDialogsAnswersDecideWhatIsWritten) {
  // The cases share one folder and run in order, so x.PDF, written by the second, is still listed
  // after the two refusals. The suffix test ignores case: x.PDF passes and x.txt does not. A
  // cancelled dialog counts as a success whose value is null.
  const struct {
    const char* what;
    std::optional<std::string> path;
    std::string refusal;
    std::vector<std::string> files;
  } cases[] = {
      {"cancelled", std::nullopt, "", {}},
      {"an extension in capitals", (out_ / "x.PDF").string(), "", {"x.PDF"}},
      {"another extension", (out_ / "x.txt").string(), "Validation: Le fichier doit se terminer par .pdf.", {"x.PDF"}},
      {"a relative path", "x.pdf", "Validation: Chemin d’export invalide.", {"x.PDF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answer_dialog(c.path);
    json path;
    EXPECT_EQ(export_proof(&path), c.refusal);
    if (c.refusal.empty()) {
      EXPECT_EQ(path, c.path ? json(*c.path) : json(nullptr));
    }
    EXPECT_EQ(saved(), c.files);
  }
}

TEST_F(ProcedureSessionsRemote, AnAnswerThatFailsItsChecksOrNoAnswerSavesNothingAndIsNotRetried) {
  // A case uses either `fault`, which makes the double spoil its own proof answer, or `rule`,
  // which replaces the HTTP exchange on the export path. The other one is null.
  const struct {
    const char* what;
    json fault;
    json rule;
    std::string refusal;
  } cases[] = {
      {"revision 7 for 6", "revision", nullptr, integrity},
      {"the digest in upper case", "hash_case", nullptr, integrity},
      {"another prefix", "prefix", nullptr, integrity},
      {"no final padding", "padding", nullptr, "Validation: PDF invalide."},
      {"no pdfBase64", "no_pdf", nullptr, integrity},
      {"HTTP 503", nullptr, {{"status", 503}},
       "Validation: Export refusé ou indisponible. Synchronisez le dossier et vérifiez vos droits."},
      {"no answer", nullptr, {{"cut", true}}, "Validation: Export indisponible : une connexion au serveur est nécessaire."},
      {"not JSON", nullptr, {{"status", 200}, {"body", "<html>"}}, "Validation: Réponse d’export invalide."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    doubles_->control({{"op", "clear"}});
    // Set on every pass, also when null, so the fault of the case before does not carry over.
    doubles_->control({{"op", "set"}, {"proof_fault", c.fault}});
    if (!c.rule.is_null()) {
      json rule = c.rule;
      // The rule holds for three requests, so a retry would meet the same failure and show up in
      // the count below instead of succeeding unnoticed.
      rule.update({{"op", "rule"}, {"path", "/v1/procedure-sessions/export"}, {"times", 3}});
      doubles_->control(rule);
    }
    EXPECT_EQ(export_proof(), c.refusal);
    EXPECT_EQ(doubles_->requests("/v1/procedure-sessions/export").size(), 1U);
    // The checks come before the dialog, so the user is not asked where to save a proof that will
    // be refused. No answer is queued here for that reason.
    EXPECT_TRUE(dialogs_.empty());
  }
  EXPECT_EQ(saved(), std::vector<std::string>{});
}

TEST_F(ProcedureSessionsRemote, AChangeWhileTheDialogIsOpenCancelsTheExport) {
  const std::string chosen = (out_ / "preuve.pdf").string();
  // The answer locks the account and still returns a valid path, so the refusal comes from the
  // changed profile and not from a cancelled dialog.
  answer_dialog([&] {
    account::lock();
    return std::optional(chosen);
  });
  EXPECT_EQ(export_proof(), "Validation: Dossier ou profil changé ; export annulé.");
  EXPECT_EQ(saved(), std::vector<std::string>{});
}

TEST_F(ProcedureSessionsRemote, AnAcceptedRevisionThatMovesWhileTheDialogIsOpenCancelsTheExport) {
  const std::string chosen = (out_ / "preuve.pdf").string();
  // The request has already gone out with revision 6 when the base moves to 7. The local row stays
  // at revision 1, so it is the accepted revision alone that cancels the export.
  answer_dialog([&] {
    with_db([](sqlite::Connection& db) { db.execute("UPDATE sync_bases SET state_json='{\"revision\":7}'"); });
    return std::optional(chosen);
  });
  EXPECT_EQ(export_proof(), "Validation: Dossier ou profil changé ; export annulé.");
  EXPECT_EQ(saved(), std::vector<std::string>{});
  EXPECT_EQ(export_proof(nullptr, 2), "Validation: Synchronisez puis rouvrez le dossier avant son export.")
      << "no request for a revision the caller does not show";
  EXPECT_EQ(doubles_->requests("/v1/procedure-sessions/export").size(), 1U);
}

TEST_F(ProcedureSessionsRemote, TheSearchSendsTheQueryAsItCameAndTrustsOnlyItsOwnEcho) {
  // An ordinary query, an empty one and one of exactly 2,000 bytes, the longest accepted, are all
  // sent unchanged.
  for (const std::string& query : {std::string("Tension du relais R12 ?"), std::string(), std::string(2'000, 'a')}) {
    SCOPED_TRACE(query.size());
    doubles_->control({{"op", "clear"}});
    json found;
    ASSERT_EQ(call("procedure_remote_search", {{"query", query}}, &found), "");
    EXPECT_EQ(found, json({{"kind", "corvantile.procedure-search"}, {"query", query}, {"items", json::array()},
                           {"checkedAt", nullptr}}));
    const auto requests = doubles_->requests("/procedures/search");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["body"], common::write_json({{"generate", true}, {"query", query}}));
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
  }
  std::string accented;
  // The limit counts bytes, not characters: 1,001 times the two UTF-8 bytes of "é" gives 2,002,
  // over the 2,000 allowed.
  for (int i = 0; i < 1'001; ++i) accented += "é";
  doubles_->control({{"op", "clear"}});
  EXPECT_EQ(call("procedure_remote_search", {{"query", std::string(2'001, 'a')}}), invalid);
  EXPECT_EQ(call("procedure_remote_search", {{"query", accented}}), invalid) << "1,001 characters of two bytes";
  // Both long queries are refused locally, before a request is made.
  EXPECT_TRUE(doubles_->requests("/procedures/search").empty());

  // The echo must match exactly: a change of case, one trailing space or the kind of another
  // package each makes the answer invalid.
  for (const json& spoiled : {json{{"query", "tension du relais r12 ?"}}, json{{"query", "Tension du relais R12 ? "}},
                              json{{"kind", "corvantile.procedure-manifest"}}}) {
    SCOPED_TRACE(spoiled.dump());
    doubles_->control({{"op", "set"}, {"procedure_search", spoiled}});
    EXPECT_EQ(call("procedure_remote_search", {{"query", "Tension du relais R12 ?"}}), invalid);
  }
  // A 403 gets its own message, so the user learns that a right is missing instead of reading
  // about an invalid package.
  doubles_->control({{"op", "rule"}, {"path", "/procedures/search"}, {"status", 403}, {"times", 1}});
  EXPECT_EQ(call("procedure_remote_search", {{"query", "relais"}}),
            "Validation: Accès aux modes opératoires non autorisé : demandez-le à votre administrateur");
}

// Runs a session from its start to its exported proof and leaves the files in a folder for a
// script to examine. It is skipped unless the environment variable names that folder.
TEST_F(ProcedureSessionsRemote, OutsideCheckRunsASessionToItsProof) {
  using namespace procedure_session_documents;
  const char* named = std::getenv("CORVANTILE_PROCEDURE_OUTSIDE_DIR");
  if (named == nullptr) GTEST_SKIP() << "run by check_procedure_sessions.py";
  const std::filesystem::path folder(named);
  with_db([&](sqlite::Connection& db) {
    // The commands run on the real clock here, so the catalogue is dated a minute ago to pass the
    // 24-hour rule for a start.
    procedure_cache::put_catalog(db, {{"checkedAt", at(std::time(nullptr) - 60)},
                                      {"items", {{{"id", "rev-1"}, {"state", "published"}}}}});
    db.execute("INSERT INTO procedure_document_cache VALUES('rev-1','proc-1',x'00',?1)",
               common::write_json(session_document()));
  });
  json started;
  ASSERT_EQ(call("procedure_session_start",
                 {{"projectId", project}, {"revisionId", "rev-1"}, {"equipment", "Relais R12"}, {"location", "Poste 3"}},
                 &started),
            "");
  const std::string id = started["id"];
  json next = started["session"];
  // The start gives revision 1, this save gives 2, and the submission below, which adds the
  // remaining check, gives 3. Each save continues from the session the last one returned.
  next["results"] = {{"mesure", result("done", "12.5", "V")}};
  json saved;
  ASSERT_EQ(call("procedure_session_save", {{"id", id}, {"expectedRevision", 1}, {"session", next}}, &saved), "");
  next = saved["session"];
  next["results"]["controle"] = result("done");
  next["state"] = "submitted";
  ASSERT_EQ(call("procedure_session_save", {{"id", id}, {"expectedRevision", 2}, {"session", next}}, &saved), "");

  // Stands in for a synchronisation: the export needs every queued operation accepted and a
  // central base, here at the same revision 3 as the row.
  with_db([&](sqlite::Connection& db) {
    db.execute("UPDATE sync_outbox SET status='accepted'");
    db.execute("INSERT INTO sync_bases VALUES('procedure_session',?1,'{\"revision\":3}')", id);
  });
  // The double must know this new session at revision 3, or its answer would not match the
  // revision asked for.
  doubles_->control({{"op", "set"}, {"proof_sessions", {{id, 3}}}});
  answer_dialog((folder / "proof.pdf").string());
  ASSERT_EQ(call("procedure_session_export", {{"id", id}, {"expectedRevision", 3}}), "");
  // VACUUM INTO writes a complete copy of the open database. SQLite refuses a target that already
  // holds data, so the folder must not contain an earlier profile.db.
  with_db([&](sqlite::Connection& db) { db.execute("VACUUM INTO ?1", (folder / "profile.db").string()); });
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next step.
  std::ofstream(folder / "session.json") << json{{"id", id}, {"project", project}}.dump();
  doubles_->control({{"op", "log"}, {"file", (folder / "requests.json").string()}});
}

}  // namespace procedure_sessions_remote_test
