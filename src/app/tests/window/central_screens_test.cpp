// The central mode's screens in the real program, against the identity
// provider and central service doubles (see screen_driver.hpp for the driver
// and how to add a case). Screenshots go to web/test-output/central-*.png.
#include "screen_driver.hpp"

namespace screens {
namespace {

TEST_F(CentralScreens, FirstStartShowsTheCentralSignIn) {
  launch([&](Screen& screen) {
    screen.wait_for_text("Connexion à Corvantile Studio");
    screen.wait_for_text("Continuer avec ma session enregistrée");
    const std::string shown = screen.text();
    EXPECT_NE(shown.find("ACCÈS SÉCURISÉ · CORVANTILE CLOUD"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Compte connu sur cet appareil"), std::string::npos) << shown;
    screen.screenshot("central-sign-in");
  });
  EXPECT_TRUE(doubles_.requests().empty()) << doubles_.requests().dump();
}

}  // namespace
}  // namespace screens
