// The rules a plan document meets before it is stored: each rule's first
// failing case against a small valid plan, with its boundary accepted.
#include "geo/plans.hpp"

#include "tests/projects/fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace geo_plans_test {

using nlohmann::json;
using projects_testing::error_of;

// Checks geo::validate by applying one change at a time to a small valid plan and comparing the
// full refusal text, with "" standing for acceptance. The fixture seeds two projects and one PDF
// source in each, so a plan can point at a source of its own project or of the other one. plan()
// builds a fresh document around the first project, a case edits it in place, and refusal()
// validates it inside the store and turns the error into text. The OnRail suite needs no store,
// since it passes bare objects straight to geo::on_rail.
class PlanRules : public projects_testing::Workstation {
 protected:
  PlanRules() {
    project_ = seed_project();
    other_project_ = seed_project("active", "P-2");
    // The projects are seeded first because their ids go into this text. The two rows differ only
    // in id and project, so a refusal of src-2 can come only from the project it belongs to.
    execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES('src-1','" + project_ +
            "','plan.pdf','00','pdf',x'00'),('src-2','" + other_project_ + "','plan.pdf','00','pdf',x'00')");
  }

  // Fills in all six coordinates and an empty evidence array, so a case can break one member and
  // leave the others valid.
  static json object(const std::string& id, const std::string& kind) {
    return {{"id", id}, {"kind", kind}, {"decision", "pending"}, {"label", ""}, {"x", 0}, {"y", 0},
            {"x2", 0},  {"y2", 0},      {"dx", 0},               {"dy", 0},     {"evidence", json::array()}};
  }
  // The cases rely on this order: objects[0] is the track t1 and objects[1] is the joint attached
  // to it.
  json plan() const {
    json track = object("t1", "track");
    // Only the track cites a source. The joint keeps its empty evidence array, which the valid
    // plan shows is accepted, while the case that erases the member is refused.
    track["evidence"] = json::array({{{"sourceId", "src-1"}}});
    json joint = object("j1", "joint");
    joint["trackId"] = "t1";
    return {{"schema", 1},        {"id", "plan-1"},   {"name", "Situation"}, {"projectId", project_},
            {"shared", false},    {"revision", 0},    {"objects", json::array({track, joint})}};
  }
  // "" when the plan passes, else the refusal's message.
  std::string refusal(const json& document) {
    // Validation reports a refusal by throwing. error_of catches the error here, so one failing
    // case does not stop those after it.
    auto error = error_of([&] {
      state_->with_store("", [&](shell::Store& s) { geo::validate(s.connection, document, now()); });
    });
    return error ? error->message() : "";
  }

  std::string project_, other_project_;
};

// Comparing the whole message also pins which rule answers, so a plan refused for some other
// reason fails its case.
TEST_F(PlanRules, EachRuleRefusesItsFirstBadValueAndAcceptsItsBoundary) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    std::string expected;
  };
  // Limits come in pairs where the table gives both sides: a name of 200 bytes passes and 201 does
  // not, -100000 passes and 100000.5 does not. The schema case uses 1.0, which equals 1 as a
  // number but is stored as floating point, so the rule looks at the type as well as the value.
  const std::vector<Case> cases{
      {"valid plan", [](json&) {}, ""},
      {"schema 1.0", [](json& p) { p["schema"] = 1.0; }, "Nom ou version de plan invalide."},
      {"id of 81 bytes", [](json& p) { p["id"] = std::string(81, 'a'); }, "Nom ou version de plan invalide."},
      {"blank name", [](json& p) { p["name"] = "   "; }, "Nom ou version de plan invalide."},
      {"name of 200 bytes", [](json& p) { p["name"] = std::string(200, 'n'); }, ""},
      {"name of 201 bytes", [](json& p) { p["name"] = std::string(201, 'n'); }, "Nom ou version de plan invalide."},
      {"name not text", [](json& p) { p["name"] = 3; }, "Champ du plan absent."},
      {"objects missing", [](json& p) { p.erase("objects"); }, "Limite de 10 000 objets."},
      {"empty object id", [](json& p) { p["objects"][0]["id"] = ""; }, "Identité manquante."},
      {"object id of 101 bytes", [](json& p) { p["objects"][1]["id"] = std::string(101, 'i'); },
       "Identité manquante."},
      {"repeated id", [](json& p) { p["objects"][1]["id"] = "t1"; }, "Identité dupliquée."},
      {"unknown kind", [](json& p) { p["objects"][0]["kind"] = "Track"; }, "Type ou décision invalide."},
      {"unknown decision", [](json& p) { p["objects"][0]["decision"] = "done"; }, "Type ou décision invalide."},
      {"label of 301 bytes", [](json& p) { p["objects"][0]["label"] = std::string(301, 'l'); }, "Libellé invalide."},
      {"coordinate 100000", [](json& p) { p["objects"][0]["x"] = -100000; }, ""},
      {"coordinate 100000.5", [](json& p) { p["objects"][0]["dy"] = 100000.5; }, "Coordonnée invalide."},
      {"coordinate missing", [](json& p) { p["objects"][0].erase("y2"); }, "Coordonnée invalide."},
      {"coordinate missing beside look-alikes",
       [](json& p) {
         // The JSON object keeps its keys sorted, so x1 and x20 fall directly before and after the
         // place x2 left. A search that settled for a neighbour or a shared prefix would wrongly
         // find a coordinate.
         p["objects"][0].erase("x2");
         p["objects"][0]["x1"] = 0;
         p["objects"][0]["x20"] = 0;
       },
       "Coordonnée invalide."},
      {"unknown members before, between and after those read",
       [](json& p) {
         // Several of these names are near misses of real members, such as trackid for trackId or
         // decisions for decision, and they sort before, between and after them. Reading one as
         // the real member would give it the value "nowhere", which is no object of the plan.
         for (const char* name : {"_", "decisions", "kindOf", "pkmetres", "trackid", "y3", "zz"})
           p["objects"][1][name] = "nowhere";
       },
       ""},
      {"pk agrees",
       [](json& p) {
         // The text and the number agree because 17 × 1000 + 663 = 17663. The prefix "PK " does
         // not prevent the match.
         p["objects"][0]["pk"] = "PK 17+663";
         p["objects"][0]["pkMetres"] = 17663;
       },
       ""},
      {"pk disagrees",
       [](json& p) {
         // Two digits after the plus sign cannot give the 663 metres held in 17663, so the text
         // and the number disagree.
         p["objects"][0]["pk"] = "17+66";
         p["objects"][0]["pkMetres"] = 17663;
       },
       "Le PK normalisé ne correspond pas à sa valeur saisie."},
      {"pk with null metres", [](json& p) { p["objects"][0]["pk"] = "n'importe"; p["objects"][0]["pkMetres"] = nullptr; },
       ""},
      {"metres not whole", [](json& p) { p["objects"][0]["pkMetres"] = 17.5; }, "PK invalide : mètres entiers attendus."},
      {"metres 10^9", [](json& p) { p["objects"][0]["pkMetres"] = 1000000000; }, "PK invalide : mètres entiers attendus."},
      {"link outside the plan", [](json& p) { p["objects"][1]["trackId"] = "nowhere"; }, "Rattachement absent du plan."},
      {"accepted switch without a port",
       [](json& p) {
         // One port is set and the other is null, so a single missing port is enough to refuse an
         // accepted connection.
         json sw = object("s1", "connection");
         sw["decision"] = "accepted";
         sw["from"] = "t1";
         sw["to"] = nullptr;
         p["objects"].push_back(sw);
       },
       "Confirmez les deux ports du raccordement."},
      {"pending switch without a port",
       [](json& p) {
         // Here "from" is absent and "to" is null, yet the plan passes: the port rule depends on
         // the decision, and object() leaves it pending.
         json sw = object("s1", "connection");
         sw["to"] = nullptr;
         p["objects"].push_back(sw);
       },
       ""},
      {"joint on a switch",
       [](json& p) {
         // The switch is appended after the joint that names it, so links have to be resolved
         // against the whole list and not just the objects already read.
         p["objects"].push_back(object("s1", "connection"));
         p["objects"][1]["trackId"] = "s1";
       },
       ""},
      {"track-side signal on a switch",
       [](json& p) {
         // This case and the next differ only in the signal's shape, so the shape alone decides
         // whether a switch may carry the signal.
         p["objects"].push_back(object("s1", "connection"));
         json signal = object("g1", "signal");
         signal["shape"] = "balise-fixe";
         signal["trackId"] = "s1";
         p["objects"].push_back(signal);
       },
       ""},
      {"panel signal on a switch",
       [](json& p) {
         p["objects"].push_back(object("s1", "connection"));
         json signal = object("g1", "signal");
         signal["shape"] = "panneau-signal";
         signal["trackId"] = "s1";
         p["objects"].push_back(signal);
       },
       "Voie de rattachement invalide."},
      {"no evidence", [](json& p) { p["objects"][1].erase("evidence"); }, "Preuves absentes."},
      {"proof without source", [](json& p) { p["objects"][1]["evidence"] = json::array({json::object()}); },
       "Source absente."},
      {"source of another project",
       [](json& p) { p["objects"][1]["evidence"] = json::array({{{"sourceId", "src-2"}}}); },
       "Source d’un autre chantier ou indisponible."},
  };
  for (const Case& c : cases) {
    // The document is rebuilt for each case, otherwise the changes of earlier cases would pile up
    // in it.
    json document = plan();
    c.change(document);
    EXPECT_EQ(refusal(document), c.expected) << c.what;
  }
}

TEST_F(PlanRules, ObjectCountStopsAtTenThousand) {
  json document = plan();
  // The track and joint are dropped so that the loop gives exactly 10,000 objects. The ids run
  // from o0 to o9999 because a repeated id would be refused under another rule.
  document["objects"] = json::array();
  for (int i = 0; i < 10000; ++i) document["objects"].push_back(object("o" + std::to_string(i), "annotation"));
  EXPECT_EQ(refusal(document), "");
  // This is object 10,001. Its id is new and its kind is one already accepted, so only the count
  // can refuse it.
  document["objects"].push_back(object("extra", "annotation"));
  EXPECT_EQ(refusal(document), "Limite de 10 000 objets.");
}

TEST(OnRail, JointsAndTrackSideShapesOnly) {
  // The shape is compared with its case, so "Balise-fixe" is not on the rail although
  // "balise-fixe" is accepted on a switch above. A shape that is a number answers false instead of
  // throwing.
  const std::vector<std::pair<json, bool>> cases{
      {{{"kind", "joint"}}, true},
      {{{"kind", "signal"}, {"shape", "epi-x"}}, true},
      {{{"kind", "signal"}, {"shape", "point-info-commutable"}}, true},
      {{{"kind", "signal"}, {"shape", "Balise-fixe"}}, false},
      {{{"kind", "signal"}, {"shape", "panneau-signal"}}, false},
      {{{"kind", "signal"}, {"shape", 3}}, false},
      {{{"kind", "track"}}, false},
  };
  for (const auto& [object, expected] : cases) EXPECT_EQ(geo::on_rail(object), expected) << object.dump();
}

}  // namespace geo_plans_test
