// The cable commands' record arguments through the registry: `cableType` and
// `settings` read by the records' own readers in object or array form, a
// refusal answered as the plain invalid-argument text with the reader's
// message, and the serving function never reached then; answers written by
// the records' own writer, members in declared order.
#include "invoke_fixture.hpp"

#include <sync_protocol/fiche_vie_cable.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell {
namespace cable_arguments_test {

using sync_protocol::fiche_vie_cable::CableSettings;
using sync_protocol::fiche_vie_cable::CableType;
using testing::call;
using testing::plain;
using testing::TestState;

// Both serving functions hand back the record they were given, so one case checks the reader and
// the writer together: the expected text shows which values were read and how they are written out
// again.
class CableArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    // The serving functions take a TestState&, which no payload in the table carries; the app
    // holds it instead.
    app.states().manage(std::make_shared<TestState>());
    // The record comes back as a list of one, so the expected answers for this command are wrapped
    // in square brackets, while those of cable_settings_save are a bare object.
    registry.serve("cable_type_save", [this](TestState&, CableType type) {
      ++calls;
      return std::vector<CableType>{type};
    });
    registry.serve("cable_settings_save", [this](TestState&, std::string, CableSettings settings) {
      ++calls;
      return settings;
    });
  }

  // Members are built in declared order and destroyed in reverse, so app must stay above registry,
  // which is built from it.
  App app{2, 2};
  Registry registry{app};
  // Raised by the serving functions through the captured this, so a refused call leaves it as it
  // was.
  int calls = 0;
};

// Members left out of a cableType object take defaults: without id, sectionMm2 and symbol the
// answer has "", null and "", and deleted is written only in the case that sets it to true. The
// array form goes by position and needs all seven elements, so ["t","N"] is refused, whereas
// settings accepts ["Paris","Lyon"] as lineFrom and lineTo and leaves the other members "". The
// count 70000 is refused because a u16 ends at 65535.
TEST_F(CableArguments, ReadByTheRecordsOwnReaders) {
  // Names are matched with their case, so `Count` is unknown even beside a valid `count`, and the
  // refusal lists the accepted names in this order.
  const std::string type_keys = "expected one of `id`, `name`, `kind`, `count`, `sectionMm2`, `symbol`, `deleted`";
  const testing::ArgumentCase cases[] = {
      {"cable_type_save", R"({"cableType":{"name":"14 paires","kind":"paire","count":14}})",
       R"([{"id":"","name":"14 paires","kind":"paire","count":14,"sectionMm2":null,"symbol":""}])", true},
      {"cable_type_save", R"({"cableType":["t","N","quarte",7,0.9,"S",true]})",
       R"([{"id":"t","name":"N","kind":"quarte","count":7,"sectionMm2":0.9,"symbol":"S","deleted":true}])", true},
      {"cable_type_save", "{}",
       plain("invalid args `cableType` for command `cable_type_save`: command cable_type_save missing required key "
             "cableType"),
       false},
      {"cable_type_save", R"({"cableType":{"name":"N","kind":"paire","count":4,"Count":4}})",
       plain("invalid args `cableType` for command `cable_type_save`: unknown field `Count`, " + type_keys), false},
      {"cable_type_save", R"({"cableType":{"name":"N","kind":"paire","count":70000}})",
       plain("invalid args `cableType` for command `cable_type_save`: invalid value: integer `70000`, expected u16"),
       false},
      {"cable_type_save", R"({"cableType":["t","N"]})",
       plain("invalid args `cableType` for command `cable_type_save`: invalid length 2, expected struct CableType with "
             "7 elements"),
       false},
      {"cable_type_save", R"({"cableType":null})",
       plain("invalid args `cableType` for command `cable_type_save`: invalid type: null, expected struct CableType"),
       false},
      {"cable_settings_save", R"({"projectId":"p","settings":["Paris","Lyon"]})",
       R"({"lineFrom":"Paris","lineTo":"Lyon","station":"","establishment":"","schema":"","originConnection":"",)"
       R"("destinationConnection":"","temperature":"","humidity":"","continuity":"","witnessPair":"","agent":"",)"
       R"("entity":""})",
       true},
      {"cable_settings_save", R"({"projectId":"p","settings":{"agent":5}})",
       plain("invalid args `settings` for command `cable_settings_save`: invalid type: integer `5`, expected a string"),
       false},
      {"cable_settings_save", R"({"projectId":"p","settings":"x"})",
       plain("invalid args `settings` for command `cable_settings_save`: invalid type: string \"x\", expected struct "
             "CableSettings"),
       false},
  };
  testing::expect_cases(registry, calls, cases);
}

}  // namespace cable_arguments_test
}  // namespace shell
