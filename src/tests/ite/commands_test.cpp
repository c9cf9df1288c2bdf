// calculate_ite as the front end reaches it: through the registry, behind the
// update pause and the session check, answering the calculation's JSON form
// or its refusal.
#include "ite/zip_package.hpp"
#include "tests/ite/reference_zone.hpp"
#include "tests/projects/fixture.hpp"
#include "updates/backup.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace ite_commands_test {

using nlohmann::json;

class IteCommands : public projects_testing::Workstation {
 protected:
  projects_testing::Reply calculate(const ite::Inputs& inputs) { return invoke("calculate_ite", {{"inputs", inputs}}); }
};

TEST_F(IteCommands, AnyRoleCalculatesWithALiveSession) {
  sign_in(reader_);
  const projects_testing::Reply reply = calculate(ite_testing::reference_zone());
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value["status"], "À VÉRIFIER");
  EXPECT_EQ(reply.value["table"], "Birail RE=10");
  EXPECT_EQ(reply.value["values"]["receptionConnections"], json({"L", "M", "Néant"}));

  // Problems of the inputs are inside the answer, never a refusal.
  const projects_testing::Reply empty = calculate({});
  ASSERT_FALSE(empty.failed) << empty.refusal();
  EXPECT_EQ(empty.value["issues"].size(), 11u);
}

TEST_F(IteCommands, RefusedWhilePausedLockedOrOversized) {
  {
    const auto pause = updates::backup::Pause::begin();
    EXPECT_EQ(calculate(ite_testing::reference_zone()).refusal(),
              "UpdatePaused: Mise à jour en préparation. Les écritures sont temporairement suspendues.");
  }
  ite::Inputs oversized;
  for (int i = 0; i < 91; ++i) oversized["note" + std::to_string(i)] = "x";
  EXPECT_EQ(calculate(oversized).refusal(), "Validation: Fiche trop volumineuse.");

  ASSERT_FALSE(invoke("lock_session", json::object()).failed);
  EXPECT_EQ(calculate(ite_testing::reference_zone()).refusal(),
            "Session: Session verrouillée. Connectez-vous pour continuer.");
}

class IteRender : public IteCommands {
 protected:
  void SetUp() override { sign_in(reader_); }
  projects_testing::Reply render(const json& releves, const std::string& format, const json& logo = nullptr) {
    json identification = ite_testing::reference_zone();
    identification.erase("measured_uvePlus");
    return invoke("maintenance_ite_render",
                  {{"identification", identification}, {"releves", releves}, {"format", format}, {"logo", logo}});
  }
};

TEST_F(IteRender, AnswersTheWorkbookOfTheZoneAndItsReadings) {
  const json logo = {{"jpeg", {0xff, 0xd8, 0xff, 0xe0}}, {"width", 600}, {"height", 300}};
  const projects_testing::Reply reply =
      render(json::array({{{"measured_uvePlus", "70"}, {"visaAgent", "AM"}}, {{"visaAgent", "BN"}}}), "xlsx", logo);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  const std::string package(reply.bytes.begin(), reply.bytes.end());
  std::map<std::string, std::string> parts;
  for (ite::zip::Entry& entry : ite::zip::read(package)) parts.emplace(entry.name, std::move(entry.data));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  // The first reading is the zone's own (column L), the next one column M.
  EXPECT_NE(sheet.find(R"(<c r="L65" s="6" t="inlineStr"><is><t xml:space="preserve">AM</t>)"), std::string::npos);
  EXPECT_NE(sheet.find(R"(<c r="L104" s="6" t="inlineStr"><is><t xml:space="preserve">70</t>)"), std::string::npos);
  EXPECT_NE(sheet.find(R"(<c r="M65" s=)"), std::string::npos);
  EXPECT_NE(sheet.find(">BN</t>"), std::string::npos);
  EXPECT_TRUE(parts.contains("xl/media/logo.jpeg"));
}

TEST_F(IteRender, RefusesUnknownFormatsBadLogosAndTooManyReadings) {
  EXPECT_EQ(render(json::array(), "XLSX").refusal(), "Validation: Format d’export inconnu.");
  EXPECT_EQ(render(json::array(), "pdf").refusal(), "Validation: Format d’export inconnu.");
  EXPECT_TRUE(render(json::array(), "xlsx", {{"jpeg", {1, 2, 3}}, {"width", 1}, {"height", 1}}).failed);
  EXPECT_TRUE(render(json::array(), "xlsx", {{"jpeg", "x"}, {"width", 1}, {"height", 1}}).failed);
  EXPECT_TRUE(render(json::array(), "xlsx", {{"jpeg", {255}}, {"width", 1}}).failed);
  EXPECT_EQ(render(json(std::vector<json>(22, json::object())), "xlsx").refusal(),
            "Validation: La fiche ITE compte 21 colonnes de relevés : exportez au plus 20 relevés.");
  ite::Inputs oversized;
  for (int i = 0; i < 91; ++i) oversized["note" + std::to_string(i)] = "x";
  EXPECT_EQ(render(json::array({json::object(), oversized}), "xlsx").refusal(), "Validation: Fiche trop volumineuse.");

  ASSERT_FALSE(invoke("lock_session", json::object()).failed);
  EXPECT_EQ(render(json::array(), "xlsx").refusal(), "Session: Session verrouillée. Connectez-vous pour continuer.");
}

}  // namespace ite_commands_test
