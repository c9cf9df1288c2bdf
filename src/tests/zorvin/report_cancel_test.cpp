// zorvin_report and zorvin_cancel against the documentary service double:
// the bodies sent, the argument checks before anything leaves, the statuses
// and faults of the service, the rights each needs, and a session change
// during a report.
#include "account/guard.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace report_cancel_test {

using nlohmann::json;

constexpr const char* uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

class ReportAndCancel : public documentary_testing::DocumentaryDesk {
 protected:
  // The argument called "description" leaves under another name: the service receives it as
  // "message".
  std::string report(const std::string& operation, const std::string& assertion, const std::string& description) {
    return answer_text("zorvin_report",
                       {{"operationId", operation}, {"assertionId", assertion}, {"description", description}});
  }
  std::string cancel(const std::string& request) { return answer_text("zorvin_cancel", {{"requestId", request}}); }
  // Takes the path as a parameter because both commands share this fixture; the rule serves one
  // request on that path.
  void next_answers(const std::string& path, const json& answer) {
    json rule = {{"op", "rule"}, {"path", path}, {"times", 1}};
    rule.update(answer);
    doubles_->control(rule);
  }
  // Changes one right and keeps the others: the present rights are copied, or default ones taken
  // when there are none, and then stored back. A session must be open, since it is dereferenced
  // here.
  void without_knowledge_right() {
    state().with_store("", [](shell::Store& store) {
      identity_protocol::DocumentaryRights rights = store.session->user.library_rights.value_or(
          identity_protocol::DocumentaryRights{});
      rights.knowledge = false;
      store.session->user.library_rights = rights;
    });
  }
};

TEST_F(ReportAndCancel, TheBodiesAreSentAsGivenAndSuccessIsNull) {
  const std::string description = "  Relation inversée entre le signal et l’aiguille.  ";
  EXPECT_EQ(report("op-1", "a_12", description), "null");
  const json reports = doubles_->requests("/zorvin/report");
  ASSERT_EQ(reports.size(), 1u);
  // The dump sorts its keys, so this also fixes their order in the body, and the blanks around the
  // description must arrive untouched.
  EXPECT_EQ(reports[0]["body"], json({{"assertionId", "a_12"}, {"message", description}, {"operationId", "op-1"}}).dump());
  EXPECT_TRUE(reports[0]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
  EXPECT_FALSE(reports[0]["headers"]["x-corvantile-device-proof"].get<std::string>().empty());
  // Exactly 2000 bytes still pass; the next test refuses 2001.
  EXPECT_EQ(report("op-1", "a_12", std::string(2000, 'x')), "null");

  EXPECT_EQ(cancel(uuid), "null");
  EXPECT_EQ(doubles_->requests("/zorvin/cancel")[0]["body"], json({{"requestId", uuid}}).dump());

  // Any 2xx answer is a success, whatever its body.
  for (const int status : {201, 204, 299}) {
    next_answers("/zorvin/report", {{"status", status}, {"body", "pas du JSON"}});
    EXPECT_EQ(report("op-2", "a_12", "Texte"), "null") << status;
    next_answers("/zorvin/cancel", {{"status", status}, {"body", "pas du JSON"}});
    EXPECT_EQ(cancel(uuid), "null") << status;
  }
}

TEST_F(ReportAndCancel, ArgumentsAreCheckedBeforeAnythingLeaves) {
  const std::string limited = "Validation: Signalement limité à 2 000 octets";
  // One message covers all five refusals, although the last three concern the identifiers: too
  // long, containing a dot, or empty. The hyphen of "op-1" and the underscore of "a_12" are
  // allowed, as the accepted reports show.
  EXPECT_EQ(report("op-1", "a_12", std::string(2001, 'x')), limited);
  EXPECT_EQ(report("op-1", "a_12", " \n\t"), limited);
  EXPECT_EQ(report(std::string(129, 'o'), "a_12", "Texte"), limited);
  EXPECT_EQ(report("op.1", "a_12", "Texte"), limited);
  EXPECT_EQ(report("op-1", "", "Texte"), limited);
  EXPECT_EQ(cancel(""), "Validation: Requête invalide");
  EXPECT_EQ(cancel("requête"), "Validation: Requête invalide");
  // The path is matched as a prefix, so this covers both commands at once.
  EXPECT_TRUE(doubles_->requests("/zorvin/").empty());

  // Only the report needs the right "knowledge".
  without_knowledge_right();
  EXPECT_EQ(report("op-1", "a_12", "Texte"),
            "Forbidden: Accès à Z.O.R.V.I.N non autorisé : demandez-le à votre administrateur");
  // The same user, still without the right, can cancel a request.
  EXPECT_EQ(cancel(uuid), "null");
  // Without a session, the cancellation is refused first.
  state().with_store("", [](shell::Store& store) { store.session.reset(); });
  // The empty identifier would give "Requête invalide" with a session open, so this message proves
  // the order. It is the reverse of zorvin_explain, which checks the question before the session.
  EXPECT_EQ(cancel(""), "Session: Session verrouillée. Connectez-vous pour continuer.");
}

TEST_F(ReportAndCancel, EachStatusAndFaultOfTheServiceHasItsRefusal) {
  // A redirect is never followed (one request each), so it is a refusal like a 4xx or 5xx.
  for (const int status : {301, 302, 307, 400, 403, 404, 500}) {
    // Empties the list of requests, so that the paths compared below belong to this status alone.
    doubles_->control({{"op", "clear"}});
    // The target lies under the same prefix as the two commands, so a redirect that was followed
    // would appear as an extra path in the list.
    const json answer = {{"status", status}, {"headers", {{"Location", "/zorvin/elsewhere"}}}};
    next_answers("/zorvin/report", answer);
    EXPECT_EQ(report("op-1", "a_12", "Texte"),
              "Validation: Signalement refusé ou relation non publiée dans le corpus courant")
        << status;
    next_answers("/zorvin/cancel", answer);
    EXPECT_EQ(cancel(uuid), "Validation: Annulation centrale refusée") << status;
    std::vector<std::string> paths;
    for (const json& request : doubles_->requests("/zorvin/")) paths.push_back(request["path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{"/zorvin/report", "/zorvin/cancel"})) << status;
  }
  // With no status received, the outcome is unknown, so the message says "non confirmé" and not
  // "refusé".
  next_answers("/zorvin/report", {{"cut", true}});
  EXPECT_EQ(report("op-1", "a_12", "Texte"), "Validation: Signalement non confirmé : conserver le texte et réessayer");
  next_answers("/zorvin/cancel", {{"cut", true}});
  EXPECT_EQ(cancel(uuid), "Validation: Annulation centrale non confirmée");
}

TEST_F(ReportAndCancel, ANewSessionDuringAReportEndsItButNotACancellation) {
  // The loop variable is a std::string built from each literal, which lets it be compared by
  // content below; the thread captures its own copy.
  for (const std::string path : {"/zorvin/report", "/zorvin/cancel"}) {
    doubles_->control({{"op", "clear"}});
    next_answers(path, {{"delay_ms", 1500}});
    std::thread bump([this, path] {
      // Waits for the request to reach the double before changing the epoch, for about four
      // seconds at most.
      for (int i = 0; i < 400 && doubles_->requests(path).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      account::EPOCH.fetch_add(1);
    });
    const std::string answer = path == "/zorvin/report" ? report("op-1", "a_12", "Texte") : cancel(uuid);
    bump.join();
    // The service accepts both requests. The report is still dropped because the session is no
    // longer the one that sent it, while the cancellation keeps its success.
    EXPECT_EQ(answer, path == "/zorvin/report" ? "Validation: Session modifiée" : "null") << path;
  }
}

}  // namespace report_cancel_test
