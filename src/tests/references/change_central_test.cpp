// The change command on a workstation bound to the central account: edits
// need the central permission "references.edit", an imported PDF gets no
// local decision, and the validation permission is granted centrally only.
#include "cloud/activation.hpp"
#include "account/guard.hpp"
#include "ite/sheets.hpp"
#include "references/attach.hpp"
#include "references/change.hpp"
#include "tests/cloud/central_fixture.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace change_central_test {

using domain::ErrorKind;
using nlohmann::json;
using references::catalog::Change;
using references_testing::refusal_of;

// A test calls activate with its central permissions before apply. The local account is an
// administrator in every test, so a refusal here comes from the central side and not from the
// local role.
class CentralChange : public central_testing::CentralWorkstation, protected references_testing::Library {
 protected:
  void activate(const json& permissions) {
    // The central role is fixed and the permissions alone vary, which shows that the role does not
    // stand in for a missing permission.
    cloud::Vault vault = central_testing::vault();
    vault.principal["role"] = "PLATFORM_ADMIN";
    vault.principal["permissions"] = permissions;
    cloud::activate(app_, central_testing::config(), vault, account::EPOCH.load(), true);
  }
  json apply(const std::string& action, json data) {
    return references::catalog::change(db, scratch_.path() / "reference-objects", admin_,
                                       Change{action, std::nullopt, std::nullopt, std::move(data)}, 0,
                                       ite::sheets::raise_revision);
  }

  const domain::User admin_{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  storage_test::ScratchDir scratch_;
};

TEST_F(CentralChange, AnAdministratorWithoutTheCentralPermissionEditsNothing) {
  // The account does hold a documentary permission, but not the one for editing, so the payload
  // below, well formed as it is, gets refused.
  activate(json::array({"references.publish"}));
  EXPECT_EQ(refusal_of([&] { apply("document", {{"number", "IN 1"}, {"title", "T"}, {"aliases", json::array()}}); }),
            std::pair(ErrorKind::Forbidden,
                      std::string("Permission centrale documentaire requise. Reconnectez-vous en ligne avec un "
                                  "compte autorisé.")));
  // An empty journal shows that the refusal came before anything was recorded.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_history"), 0);
}

TEST_F(CentralChange, ImportsRecordNoLocalDecisionAndGrantsAreCentral) {
  activate(json::array({"references.edit"}));
  const auto pdf = scratch_.path() / "notice.pdf";
  std::ofstream(pdf, std::ios::binary) << references_testing::one_page_pdf();
  apply("importPdf", {{"number", "IN 1"}, {"title", "Notice"}, {"path", pdf.string()}});
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_validations"), 0);
  // json_type gives the text 'false' for a JSON false and SQL NULL for a missing member, so this
  // proves that the member is there and is false.
  EXPECT_EQ(db.query_optional_text("SELECT json_type(after_json,'$.approvedByAdmin') FROM reference_history"), "false");
  // The same session has just imported a PDF, so "references.edit" is in force. Granting is
  // refused on a central workstation all the same.
  EXPECT_EQ(refusal_of([&] { apply("grantValidation", {{"userId", "admin"}, {"enabled", true}}); }),
            std::pair(ErrorKind::Forbidden,
                      std::string("Attribuez les habilitations depuis la gestion centrale des administrateurs.")));
  // The one entry is the import; the refused grant added none.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_history"), 1);
}

TEST_F(CentralChange, AttachmentsRecordEverythingButTheLocalDecision) {
  activate(json::array({"references.edit"}));
  document("doc", "IN 1");
  edition("ed", "doc", "1");
  const auto pdf = scratch_.path() / "notice.pdf";
  std::ofstream(pdf, std::ios::binary) << references_testing::one_page_pdf();
  // The 1 is the edition's revision as the fixture creates it, and the attachment raises it.
  references::catalog::attach(db, scratch_.path() / "reference-objects", admin_, "ed", 1, pdf, true);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_validations"), 0);
  // The sum is one file, one link to the edition, the edition's revision 2 and one journal entry:
  // 1 + 1 + 2 + 1 = 5.
  EXPECT_EQ(db.query_int("SELECT (SELECT count(*) FROM reference_files)+(SELECT count(*) FROM reference_edition_files)+"
                         "(SELECT revision FROM reference_editions)+(SELECT count(*) FROM reference_history)"),
            5);
}

}  // namespace change_central_test
