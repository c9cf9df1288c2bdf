// The central mode's screens in the real program, against the identity
// provider and central service doubles (see screen_driver.hpp for the driver
// and how to add a case). Screenshots go to web/test-output/central-*.png.
#include "screen_driver.hpp"

#include "cloud/native/window.hpp"
#include "common/hash.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace screens {
namespace central_screens_test {

using nlohmann::json;

// The organisation every account of the doubles belongs to.
constexpr const char* organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";

// A first sign-in through the provider double, up to the workspace.
void sign_in(Screen& screen) {
  // Ends on the text that confirms the central connection, so callers can change the doubles'
  // answers afterwards without disturbing the sign-in itself.
  screen.click("Se connecter");
  screen.wait_for_text("Choisissez votre espace");
  screen.click("Ouvrir mon espace");
  screen.wait_for_text("Compte central connecté");
}

TEST_F(CentralScreens, FirstStartShowsTheCentralSignIn) {
  launch([&](Screen& screen) {
    screen.wait_for_text("Connexion à Corvantile Studio");
    screen.wait_for_text("Continuer avec ma session enregistrée");
    const std::string shown = screen.text();
    EXPECT_NE(shown.find("ACCÈS SÉCURISÉ · CORVANTILE CLOUD"), std::string::npos) << shown;
    // The fixture has no earlier sign-in at this point, so no known account may be offered.
    EXPECT_EQ(shown.find("Compte connu sur cet appareil"), std::string::npos) << shown;
    screen.screenshot("central-sign-in");
  });
  // Showing the sign-in screen must not contact the provider or the central service; the first
  // request waits for a click.
  EXPECT_TRUE(doubles_.requests().empty()) << doubles_.requests().dump();
}

// A JPEG drawn by the page itself: a teal disc with the initials.
constexpr const char* draw_photo = R"js(
const canvas = Object.assign(document.createElement('canvas'), { width: 96, height: 96 });
const context = canvas.getContext('2d');
context.fillStyle = '#e3edf1';
context.fillRect(0, 0, 96, 96);
context.fillStyle = '#087f83';
context.beginPath();
context.arc(48, 48, 44, 0, 2 * Math.PI);
context.fill();
context.fillStyle = '#fff';
context.font = 'bold 34px sans-serif';
context.textAlign = 'center';
context.textBaseline = 'middle';
context.fillText('AM', 48, 50);
return canvas.toDataURL('image/jpeg', 0.9);)js";

TEST_F(CentralScreens, SignInAndTheOrganisationChoiceLandInTheWorkspaceWithTheAccountPhoto) {
  launch([&](Screen& screen) {
    screen.wait_for_text("Connexion à Corvantile Studio");
    // The photo is drawn before the sign-in because the double has to hold it by the time the
    // program reads the account.
    const std::string photo = screen.evaluate(draw_photo).get<std::string>();
    ASSERT_TRUE(photo.starts_with("data:image/jpeg;base64,")) << photo.substr(0, 40);
    // Gives the account the photo and two organisations. With two, the user has to choose, whereas
    // the other cases open their workspace without choosing.
    doubles_.control({{"op", "set"},
                      {"principal",
                       {{"photo", photo},
                        {"organizations",
                         json::array({{{"id", "f00dcafe-0000-4000-8000-000000000001"}, {"name", "Atelier Nord"}},
                                      {{"id", organization}, {"name", "Chantier Sud-Est"}}})}}}});
    screen.click("Se connecter");
    screen.wait_for_text("Choisissez votre espace");
    EXPECT_NE(screen.text().find("Compte connecté Anne Martin En ligne"), std::string::npos) << screen.text();
    // Each option is read as its text, whether it is disabled and whether it is selected. The
    // prompt is selected but disabled, so nothing real is preselected and the prompt can't be
    // chosen again.
    EXPECT_EQ(screen.evaluate("const select = document.querySelector('select');"
                              "return [...select.options].map((o) => [o.textContent, o.disabled, o.selected]);"),
              json::parse(R"([["Choisir votre organisation", true, true], ["Atelier Nord", false, false],
                              ["Chantier Sud-Est", false, false]])"));
    EXPECT_EQ(screen.evaluate("return [...document.querySelectorAll('button')].find((b) => "
                              "b.textContent.includes('Ouvrir mon espace')).disabled;"),
              true)
        << "no organisation chosen yet";
    screen.screenshot("central-organization-choice");
    // The second organisation is taken, so the permit checked at the end cannot match by
    // defaulting to the first.
    screen.select("Organisation", "Chantier Sud-Est");
    screen.click("Ouvrir mon espace");
    screen.wait_for_text("Compte central connecté");
    screen.wait_for_text("Services centraux disponibles");
    screen.wait_for_text("Synchronisation manuelle disponible");
    screen.screenshot("central-dashboard");

    // The account's photo, adopted with its SHA-256 from crypto.subtle in the window's scheme.
    const json stored = screen.evaluate(
        "const id = Object.keys(localStorage).find((key) => key.startsWith('corvantile-photo:'))?.slice(17);"
        "return { id, photo: localStorage.getItem('corvantile-photo:' + id),"
        "         sync: localStorage.getItem('corvantile-photo-sync:' + id), secure: window.isSecureContext };");
    // Browsers offer crypto.subtle only in a secure context, so the stored hash depends on this
    // being true for the window's own scheme.
    EXPECT_EQ(stored["secure"], true);
    // The script found the account id by cutting the 17 characters of "corvantile-photo:" from the
    // key. The colon in that prefix keeps the "corvantile-photo-sync:" keys out of the search.
    EXPECT_EQ(stored["photo"], photo) << stored.dump().substr(0, 200);
    // The hash covers the text of the data URL, not the decoded image bytes, so both sides must
    // hash the same string.
    EXPECT_EQ(stored["sync"], common::sha256_hex(photo));
  });
  const json permits = doubles_.requests("/v1/offline-permit");
  ASSERT_EQ(permits.size(), 1u) << permits.dump();
  // The permit must carry the id of the organisation picked in the list, which shows that the
  // choice reached the service.
  EXPECT_EQ(json::parse(permits[0]["body"].get<std::string>())["organizationId"], organization);
}

TEST_F(CentralScreens, ARestartRestoresTheSessionWithTheKnownAccount) {
  // The first launch only signs in and closes. The second one starts from what it left on disk, as
  // a restart would.
  launch(sign_in);
  launch([&](Screen& screen) {
    screen.wait_for_text("Compte connu sur cet appareil");
    screen.wait_for_text("Anne Martin");
    screen.wait_for_text("Se connecter avec un autre compte");
    screen.screenshot("central-known-account");
    // Empties the log of the first launch's sign-in, so the counts below concern the restoration
    // alone.
    doubles_.control({{"op", "clear"}});
    screen.click("Continuer avec ce compte");
    screen.wait_for_text("Compte central connecté");
    screen.wait_for_text("Tableau de bord");
  });
  EXPECT_TRUE(doubles_.requests("/realms/corvantile/protocol/openid-connect/auth").empty())
      << "restored without the provider's page";
  // The absence of a visit to the provider's page is not enough: the restored session must also
  // have asked for a new permit, and for one only.
  EXPECT_EQ(doubles_.requests("/v1/offline-permit").size(), 1u) << "a fresh permit for the stored organisation";
}

TEST_F(CentralScreens, ASessionRefusedByTheCentralServiceTurnsToTheReconnection) {
  launch(sign_in);
  // Set between the two launches, so the first sign-in succeeds and the refusal meets the second
  // start when it restores the session.
  doubles_.control({{"op", "rule"}, {"path", "/v1/session"}, {"method", "GET"}, {"status", 401},
                    {"body", R"({"error":"revoked"})"}});
  launch([&](Screen& screen) {
    screen.click("Continuer avec ce compte");
    screen.wait_for_text("Cette session a été fermée. Cliquez sur « Se reconnecter » pour ouvrir une nouvelle session.");
    screen.wait_for_text("Se reconnecter au compte central");
    screen.wait_for_text("Votre session centrale doit être renouvelée.");
    screen.screenshot("central-reconnection");

    // The restore button now opens the provider's sign-in.
    doubles_.control({{"op", "clear"}});
    // The clear just before lifts the 401, without which the new sign-in would be refused too, and
    // empties the log, so the count at the end covers this reconnection alone.
    screen.click("Se reconnecter au compte central");
    screen.wait_for_text("Choisissez votre espace");
    screen.click("Ouvrir mon espace");
    screen.wait_for_text("Compte central connecté");
  });
  EXPECT_EQ(doubles_.requests("/realms/corvantile/protocol/openid-connect/auth").size(), 1u);
}

TEST_F(CentralScreens, UnreachableServicesOpenTheWorkspaceOfflineUnderTheStoredPermit) {
  launch(sign_in);
  // The path "/" covers all paths, and cut drops the connection instead of answering. The program
  // thus sees a network failure, not a refusal, and may go on under the permit stored by the first
  // launch.
  doubles_.control({{"op", "rule"}, {"path", "/"}, {"cut", true}});
  launch([&](Screen& screen) {
    screen.click("Continuer avec ce compte");
    // This wait is given network_wait because the text can appear only once the failing calls have
    // been given up.
    screen.wait_for_text("Services centraux momentanément inaccessibles", network_wait);
    // The date that follows depends on the permit, so only the fixed part of the sentence is
    // awaited.
    screen.wait_for_text("Accès hors ligne jusqu’au");
    const std::string shown = screen.text();
    EXPECT_NE(shown.find("Mode hors ligne"), std::string::npos) << shown;
    // The offline workspace must not claim a central connection at the same time.
    EXPECT_EQ(shown.find("Compte central connecté"), std::string::npos) << shown;
    screen.screenshot("central-offline");
  });
}

// Clicks the status pill until a check started by a click reports `outcome`:
// a click while another check runs is dropped.
void check_from_the_pill(Screen& screen, std::string_view outcome) {
  // Each round reads the result before it clicks, so a finished check is seen before another can
  // replace it. A pill marked busy is left alone. A result already on the page would be accepted
  // at once, so callers should ask for an outcome different from the last one shown.
  screen.wait_until(fmt::format(R"js(
const line = document.querySelector('.connection-feedback')?.textContent ?? '';
if (line.includes({})) return true;
const pill = document.querySelector('.connection-pill');
if (pill && pill.getAttribute('aria-busy') !== 'true') pill.click();
return false;)js",
                                nlohmann::json(std::string(outcome)).dump()),
                    fmt::format("the check's outcome \"{}\"", outcome), network_wait);
}

// Compares with the title constant used by the program itself, so a change of title doesn't need a
// change here.
bool sign_in_window_open(Screen& screen) {
  const auto titles = screen.window_titles();
  return std::find(titles.begin(), titles.end(), cloud::native::window_title) != titles.end();
}

TEST_F(CentralScreens, CancellingTheSignInClosesTheProviderWindowAndFreesTheButtons) {
  // Without this the provider double approves at once, and there would be no waiting sign-in to
  // cancel.
  doubles_.control({{"op", "set"}, {"auth", "page"}});  // the provider shows its page and waits
  launch([&](Screen& screen) {
    screen.click("Se connecter");
    screen.wait_for_text("Connexion sécurisée en cours");
    // This condition runs in the test and looks at the windows, because the provider's window is
    // not part of the page that the scripts can see.
    screen.wait_for([&] { return sign_in_window_open(screen); }, "the provider's window");
    // The list must match exactly: the two ways to sign in are disabled during the attempt, and
    // "Annuler" is not among them, so the user can still leave.
    EXPECT_EQ(screen.evaluate("return [...document.querySelectorAll('button')].filter((b) => b.disabled)"
                              ".map((b) => b.textContent.trim());"),
              json::parse(R"(["Connexion en cours…", "Continuer avec ma session enregistrée"])"));
    screen.screenshot("central-signing-in");
    screen.click("Annuler");
    screen.wait_for_text("Connexion annulée ou expirée");
    screen.wait_for_no_text("Connexion sécurisée en cours");
    // Both buttons must be usable again, otherwise a cancelled attempt would block the next one
    // until a restart.
    EXPECT_EQ(screen.evaluate("return [...document.querySelectorAll('button')].filter((b) => b.disabled).length;"), 0);
    screen.wait_for([&] { return !sign_in_window_open(screen); }, "the provider's window to close");
  });
  // Cancelling ends the attempt before any code is exchanged, so the token address is never
  // called.
  EXPECT_TRUE(doubles_.requests("/realms/corvantile/protocol/openid-connect/token").empty());
}

TEST_F(CentralScreens, TheStatusPillChecksTheConnectionAndFollowsTheServices) {
  launch([&](Screen& screen) {
    sign_in(screen);
    // The services fail only after the sign-in, so the change to offline comes from the check and
    // not from the start.
    doubles_.control({{"op", "rule"}, {"path", "/"}, {"cut", true}});
    check_from_the_pill(screen, "Serveur inaccessible · ");
    screen.wait_for_text("Services centraux momentanément inaccessibles");
    EXPECT_NE(screen.text().find("Mode hors ligne"), std::string::npos);
    screen.screenshot("central-check-unreachable");

    doubles_.control({{"op", "clear"}});
    // The same pill must also lead back. With the rules cleared the check succeeds, and the
    // offline notice has to disappear without a restart.
    check_from_the_pill(screen, "Connexion vérifiée · ");
    screen.wait_for_no_text("Services centraux momentanément inaccessibles");
    screen.wait_for_text("Compte central connecté");
  });
}

TEST_F(CentralScreens, ACheckRefusedByTheCentralServiceSignsOutWithItsReason) {
  launch([&](Screen& screen) {
    sign_in(screen);
    // The first automatic synchronisation confirms the session too: once it is
    // over, the check asked below is the call that meets the refusal.
    screen.wait_for([&] { return !doubles_.requests("/v1/sync/pull").empty(); }, "the first synchronisation's pull",
                    network_wait);
    // The attribute must be exactly 'false'. While the button doesn't exist the comparison gives
    // false too, so the wait goes on and doesn't take a missing button for a finished
    // synchronisation.
    screen.wait_until("return document.querySelector('.business-sync-trigger')?.getAttribute('aria-busy') === 'false';",
                      "the synchronisation at rest", network_wait);
    // Only the session read is refused, with an error named "revoked". Setting this earlier could
    // let the synchronisation meet the refusal instead of the check.
    doubles_.control({{"op", "rule"}, {"path", "/v1/session"}, {"method", "GET"}, {"status", 401},
                      {"body", R"({"error":"revoked"})"}});
    // A click while a check of the pill's own runs is dropped: click until the refusal has signed out.
    screen.act_until("const pill = document.querySelector('.connection-pill');"
                     "if (pill && pill.getAttribute('aria-busy') !== 'true') pill.click();",
                     "return document.body.innerText.includes('Connexion à Corvantile Studio');",
                     "the sign-in after the refused check", network_wait);
    // The null replaces undefined when there is no alert, so a missing message fails the
    // comparison below with a readable value.
    const json reason = screen.evaluate("return document.querySelector('[role=alert] p')?.textContent ?? null;");
    EXPECT_EQ(reason, "Accès révoqué ou session refusée par la plateforme.");
    screen.screenshot("central-check-refused");
    // The revocation is known now: the account is no longer offered.
    const std::string shown = screen.text();
    // The sign-in screen must be the plain one, as on a first start, and nothing of the workspace
    // may remain behind it.
    EXPECT_EQ(shown.find("Compte connu sur cet appareil"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Tableau de bord"), std::string::npos) << shown;
  });
}

TEST_F(CentralScreens, AnInterruptedRenewalAsksForTheReconnectionWhichTheStatusPillStarts) {
  // Short access tokens: every check renews them at the provider.
  doubles_.control({{"op", "set"}, {"access_lifetime", 20}});
  launch([&](Screen& screen) {
    sign_in(screen);
    // The provider reads the renewal and cuts the line: nobody knows whether the grant was spent.
    doubles_.control({{"op", "rule"}, {"path", "/realms/corvantile/protocol/openid-connect/token"}, {"cut", true}});
    // A click while another check runs is dropped: click again until a check has met the cut.
    screen.wait_until("document.querySelector('.connection-pill[data-tone=\"green\"]')?.click();"
                      "return document.querySelector('.connection-pill[data-tone=\"red\"]') !== null;",
                      "the red status", network_wait);
    screen.wait_for_text("Action requise");
    screen.wait_for_text("Une reconnexion est nécessaire pour reprendre les échanges.");
    screen.screenshot("central-reauthentication");

    // Restores the token address before the new sign-in, which needs it to exchange its code, and
    // empties the log for the count at the end.
    doubles_.control({{"op", "clear"}});
    // The red pill carries this text, and pressing it must lead to the reconnection instead of
    // starting another check.
    screen.click("Action requise");
    screen.wait_for_text("Se reconnecter au compte central");
    screen.wait_for_text("Votre session centrale doit être renouvelée.");
    screen.click("Se reconnecter au compte central");
    screen.wait_for_text("Choisissez votre espace");
    screen.click("Ouvrir mon espace");
    screen.wait_for_text("Compte central connecté");
  });
  // Since the "clear" above: the provider's page of the reconnection alone.
  EXPECT_EQ(doubles_.requests("/realms/corvantile/protocol/openid-connect/auth").size(), 1u);
}

}  // namespace central_screens_test
}  // namespace screens
