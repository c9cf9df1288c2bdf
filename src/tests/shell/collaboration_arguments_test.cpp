// The collaboration commands' record arguments through the registry: the
// `action` of an act and the optional `target` of the presence read by the
// records' own readers, a refusal answered as the plain invalid-argument
// text with the reader's message, and the serving function never reached.
#include "invoke_fixture.hpp"

#include <sync_protocol/cahier_collaboration.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace shell {
namespace collaboration_arguments_test {

using sync_protocol::cahier_collaboration::Action;
using sync_protocol::cahier_collaboration::Target;
using testing::call;
using testing::plain;
using testing::TestState;

// The serving functions turn what they received back into JSON, so an expected answer shows the
// value after reading, including any normalisation done on the way.
class CollaborationArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    app.states().manage(std::make_shared<TestState>());
    // The action is returned as an nlohmann::json value, whose objects keep their members sorted
    // by name. That is why the answers put data before type and reason before statement, whatever
    // order the payload used.
    registry.serve("cahier_vt_act", [this](TestState&, std::string, Action action) {
      ++calls;
      return nlohmann::json(action);
    });
    // The optional target shows in the answer: a payload without it reaches the function as an
    // empty optional and gives null, which is a served call and not a refusal. The final bool is
    // filled from `reserve`.
    registry.serve("cahier_vt_presence", [this](App&, std::string, std::optional<Target> target, bool) {
      ++calls;
      // Both branches are spelled as nlohmann::json so that the conditional has one type, which is
      // also the return type of the lambda.
      return target ? nlohmann::json(*target) : nlohmann::json(nullptr);
    });
  }

  // The registry is built from app, so app has to be declared first.
  App app{2, 2};
  Registry registry{app};
  int calls = 0;
};

// An action is read as an object with type and data in either order, or as an array with the type
// first and the data second; ["transmit"] alone has length 1 and is refused. Variant names are
// matched with their case, so `Withdraw` is unknown. The assignment identifier sent in capitals
// comes back in lower case. In a target, an empty installation is kept as "", but leaving an
// element out is not allowed: ["F1","","op1"] is read and ["F1",""] is refused.
TEST_F(CollaborationArguments, ReadByTheActionAndTargetReaders) {
  // The same prefix opens each refusal of the argument, whether the reader rejected its content or
  // the key was absent from the payload altogether.
  const std::string act = "invalid args `action` for command `cahier_vt_act`: ";
  const std::string presence = "invalid args `target` for command `cahier_vt_presence`: ";
  // The closing flag of a case is true where the expected text is the serving function's own
  // answer, null included, and false where it is a refusal.
  const testing::ArgumentCase cases[] = {
      {"cahier_vt_act",
       R"({"id":"c","action":{"data":{"statements":[],"assignment":"0F8FAD5B-D9CB-469F-A165-70867728950E"},"type":"transmit"}})",
       R"({"data":{"assignment":"0f8fad5b-d9cb-469f-a165-70867728950e","statements":[]},"type":"transmit"})", true},
      {"cahier_vt_act", R"({"id":"c","action":["withdraw",{"statement":"0f8fad5b-d9cb-469f-a165-70867728950e","reason":"R"}]})",
       R"({"data":{"reason":"R","statement":"0f8fad5b-d9cb-469f-a165-70867728950e"},"type":"withdraw"})", true},
      {"cahier_vt_act", R"({"id":"c","action":{"type":"start"}})", plain(act + "missing field `data`"), false},
      {"cahier_vt_act", R"({"id":"c","action":["transmit"]})",
       plain(act + "invalid length 1, expected adjacently tagged enum Action"), false},
      {"cahier_vt_act", R"({"id":"c","action":{"type":"Withdraw","data":{}}})",
       plain(act + "unknown variant `Withdraw`, expected one of `reserve_change`, `start`, `statement`, `withdraw`, "
                   "`decide`, `assign`, `transmit`, `take_over`"),
       false},
      {"cahier_vt_act", R"({"id":"c","action":{"type":"withdraw","data":{"statement":"0f8fad5b-d9cb-469f-a165-70867728950e"}}})",
       plain(act + "missing field `reason`"), false},
      {"cahier_vt_act", R"({"id":"c","action":5})",
       plain(act + "invalid type: integer `5`, expected adjacently tagged enum Action"), false},
      {"cahier_vt_act", R"({"id":"c"})",
       plain(act + "command cahier_vt_act missing required key action"), false},
      {"cahier_vt_presence", R"({"id":"c","target":["F1","","op1"],"reserve":false})",
       R"({"fiche":"F1","installation":"","operation":"op1"})", true},
      {"cahier_vt_presence", R"({"id":"c","reserve":true})", "null", true},
      {"cahier_vt_presence", R"({"id":"c","target":["F1",""],"reserve":false})",
       plain(presence + "invalid length 2, expected struct Target with 3 elements"), false},
      {"cahier_vt_presence", R"({"id":"c","target":"F1","reserve":false})",
       plain(presence + "invalid type: string \"F1\", expected struct Target"), false},
  };
  testing::expect_cases(registry, calls, cases);
}

}  // namespace collaboration_arguments_test
}  // namespace shell
