// The account's screens in the real program in central mode, against the
// doubles: the "Sécurité" page with the sessions the central service lists,
// the profile photo chosen, cropped and sent, and the password button.
// Screenshots go to web/test-output/account-*.png.
#include "platform/opener.hpp"
#include "screen_driver.hpp"

#include <fmt/format.h>

#include <mutex>
#include <vector>

namespace screens {
namespace account_screens_test {

using nlohmann::json;

// From the first start to the workspace: sign in through the identity
// provider double (it approves at once), then open the only organisation.
void sign_in(Screen& screen) {
  // Each click follows a wait for the screen before it, so the steps cannot overtake the page. The
  // last text belongs to the workspace, which tells the caller that the sidebar can be used.
  screen.click("Se connecter");
  screen.wait_for_text("Choisissez votre espace");
  screen.click("Ouvrir mon espace");
  screen.wait_for_text("Votre espace /");
}

void open_page(Screen& screen, std::string_view page) {
  // The script finds the button and clicks it in one go, and returns false while the sidebar isn't
  // drawn, so the wait tries again. The label must match whole after trimming. Passing it through
  // json gives a quoted JavaScript string, accents and quotes included.
  screen.wait_until(fmt::format("const entry = [...document.querySelectorAll('nav[aria-label=\"Navigation principale\"] button')]"
                                ".find((button) => button.textContent.trim() === {});"
                                "entry?.click(); return Boolean(entry);",
                                json(std::string(page)).dump()),
                    fmt::format("the sidebar's entry \"{}\"", page));
}

// The page's own call, as the screens make it.
json invoke(Screen& screen, std::string_view command, const json& args) {
  // The arguments are encoded twice: first into the JSON text that the bridge receives as its
  // body, then into a JavaScript string literal holding that text. {"revoke":null} thus enters the
  // script as "{\"revoke\":null}".
  return screen.evaluate(fmt::format(
      "const response = await window.__CORVANTILE_BRIDGE__.invoke({}, {}, 'application/json');"
      "return await response.json();",
      json(std::string(command)).dump(), json(args.dump()).dump()));
}

TEST_F(CentralScreens, TheSecurityPageListsTheSessionsAndRevokesOne) {
  launch([&](Screen& screen) {
    sign_in(screen);
    // This workstation's session is its device and its token's sid: learn it, then let
    // the central service list it beside two other sessions and a revoked one.
    const std::string current = invoke(screen, "cloud_sessions", {{"revoke", nullptr}})["current"].get<std::string>();
    // A session id is the device, a colon, then the token's sid, so the part before the first
    // colon is the device: "tab-7:sid-terrain" gives "tab-7".
    const std::string device = current.substr(0, current.find(':'));
    const json mine = {{"id", current}, {"deviceId", device}, {"createdAt", "2026-12-17T07:02:00Z"},
                       {"revokedAt", nullptr}, {"countryCode", "FR"}, {"ipAddress", "192.0.2.14"}};
    const json tablet = {{"id", "tab-7:sid-terrain"}, {"deviceId", "tab-7"}, {"createdAt", "2026-12-15T06:40:00Z"},
                         {"revokedAt", nullptr}, {"countryCode", "BE"}, {"ipAddress", "198.51.100.23"}};
    // The device "gone" is missing from the device list, and country and address are null. This
    // row must therefore show the three fallback texts checked below: "Appareil Corvantile", "Pays
    // non renseigné" and "IP non renseignée".
    const json unknown = {{"id", "pc old/2"}, {"deviceId", "gone"}, {"createdAt", "2026-11-02T16:05:00Z"},
                          {"revokedAt", nullptr}, {"countryCode", nullptr}, {"ipAddress", nullptr}};
    // Its revokedAt is set, so the page must leave it out even though the service returns it.
    const json revoked = {{"id", "tab-7:sid-ancien"}, {"deviceId", "tab-7"}, {"createdAt", "2026-12-01T08:00:00Z"},
                          {"revokedAt", "2026-12-02T08:00:00Z"}, {"countryCode", "FR"}, {"ipAddress", "203.0.113.9"}};
    const json devices = json::array({{{"id", device}, {"label", "Poste atelier Linux"}}, {{"id", "tab-7"}, {"label", "Tablette terrain"}}});
    // Clearing first also empties the log of requests, so what sign_in sent is not counted later.
    doubles_.control({{"op", "clear"}});
    // This rule serves one answer only, the list with the tablet. Later reads fall to the next
    // rule, whose list lacks it, as if the revocation had taken effect. The tablet comes first
    // here so that the page has to move this workstation's session to the top itself.
    doubles_.control({{"op", "rule"}, {"path", "/v1/sessions"}, {"method", "GET"}, {"times", 1}, {"status", 200},
                      {"body", json::array({tablet, mine, revoked, unknown}).dump()}});
    doubles_.control({{"op", "rule"}, {"path", "/v1/sessions"}, {"method", "GET"}, {"status", 200},
                      {"body", json::array({mine, revoked, unknown}).dump()}});
    doubles_.control({{"op", "rule"}, {"path", "/v1/devices"}, {"method", "GET"}, {"status", 200}, {"body", devices.dump()}});

    open_page(screen, "Sécurité");
    // Four sessions are returned and one of them is revoked, which leaves three.
    screen.wait_for_text("3 sessions actuellement autorisées.");
    const std::string shown = screen.text();
    for (const char* text : {"Poste atelier Linux", "Cette session", "Tablette terrain", "Belgique (BE)", "France (FR)",
                             "Appareil Corvantile", "Pays non renseigné", "IP non renseignée", "IP 198.51.100.23",
                             "Nettoyage rapide", "Disponible"})
      EXPECT_NE(shown.find(text), std::string::npos) << text << " in " << shown;
    // This address occurs in the revoked session alone, so finding it would mean that the row is
    // shown.
    EXPECT_EQ(shown.find("203.0.113.9"), std::string::npos) << "a revoked session is listed: " << shown;
    screen.screenshot("account-security");

    // The tablet's row: the second, after this workstation's; its button is disabled while the page is busy.
    screen.act_until("const revoke = document.querySelectorAll('.security-session')[1]?.querySelector('.security-revoke');"
                     "if (revoke && !revoke.disabled) revoke.click();",
                     "return document.body.innerText.includes('Retirer l’accès central de cette session ?');",
                     "the tablet's revocation to be asked");
    screen.evaluate("document.querySelector('.security-confirm').scrollIntoView({ block: 'center' });");
    screen.screenshot("account-security-confirm");
    screen.click("Confirmer la déconnexion");
    // The count falls from three to two only if the page reads the list again after the
    // revocation, as the second rule then answers.
    screen.wait_for_text("2 sessions actuellement autorisées.");
    // The final slash keeps the reads of the list itself out of the result and leaves the
    // revocation call.
    const json revocations = doubles_.requests("/v1/sessions/");
    ASSERT_EQ(revocations.size(), 1u) << revocations.dump();
    EXPECT_EQ(revocations[0]["method"], "POST");
    // The colon may travel percent-encoded: the segment is the same.
    const std::string sent = revocations[0]["path"].get<std::string>();
    std::string path;
    for (std::size_t at = 0; at < sent.size(); ++at) {
      // Only "%3A" is turned back, and any other escape stays as sent. Near the end of the string
      // compare takes the characters that remain, so a shorter tail simply doesn't match. On a
      // match the index moves by two here and by one in the loop, past all three characters.
      const bool colon = sent.compare(at, 3, "%3A") == 0;
      path += colon ? ':' : sent[at];
      if (colon) at += 2;
    }
    EXPECT_EQ(path, "/v1/sessions/tab-7:sid-terrain/revoke");
  });
}

// A picture made in the page, put in the file field as a user's choice puts
// it, once the field is there: false before.
constexpr const char* choose_picture = R"js(
const input = document.querySelector('.settings-photo input[type=file]');
if (!input || input.disabled) return false;
const canvas = document.createElement('canvas');
canvas.width = 1200;
canvas.height = 800;
const context = canvas.getContext('2d');
const gradient = context.createLinearGradient(0, 0, 1200, 800);
gradient.addColorStop(0, '#0e6f73');
gradient.addColorStop(1, '#f0b35a');
context.fillStyle = gradient;
context.fillRect(0, 0, 1200, 800);
context.fillStyle = '#fbe3cf';
context.beginPath();
context.arc(600, 360, 190, 0, 2 * Math.PI);
context.fill();
context.fillStyle = '#203744';
context.fillRect(380, 600, 440, 200);
const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
const transfer = new DataTransfer();
transfer.items.add(new File([blob], 'portrait.png', { type: 'image/png' }));
input.files = transfer.files;
input.dispatchEvent(new Event('change', { bubbles: true }));
return true;
)js";

// Follows the photo from the file field through the crop to the request, then compares what was
// sent with what the page stored. The zoom is set by script, and since that fires no event by
// itself, an input event is sent after it.
TEST_F(CentralScreens, APhotoChosenIsCroppedAndSentToTheAccount) {
  launch([&](Screen& screen) {
    sign_in(screen);
    open_page(screen, "Paramètres");
    screen.wait_for_text("Votre photo de profil");
    doubles_.control({{"op", "clear"}});
    // While the field is missing or disabled the script returns false before touching anything, so
    // the waiting rounds have no effect and the picture is chosen in the round that succeeds.
    screen.wait_until(choose_picture, "the photo's file field");
    screen.wait_for_text("Recadrer votre photo");
    // Zoom in a little, as a user does with the slider.
    screen.act_until(
        "const zoom = document.querySelector('input[aria-label=\"Zoom de la photo\"]');"
        "if (!zoom) return;"
        "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(zoom, '1.25');"
        "zoom.dispatchEvent(new Event('input', { bubbles: true }));",
        "return document.body.innerText.includes('125 %');", "the zoom at 125 %");
    screen.screenshot("account-photo-crop");
    screen.click("Valider le cadrage");
    screen.wait_for_text("Photo synchronisée avec votre compte.");
    screen.screenshot("account-settings-photo");

    const json sent = doubles_.requests("/v1/account/photo");
    // One choice and one validation must give one request. Moving the zoom sends nothing.
    ASSERT_EQ(sent.size(), 1u) << sent.dump();
    // The logged body is JSON held as text, so it is parsed again. Its accountId completes the
    // localStorage keys that the script below reads.
    const json body = json::parse(sent[0]["body"].get<std::string>());
    const std::string photo = body["photo"].get<std::string>();
    // The chosen file was a PNG, so a JPEG here shows that the page encoded the cropped picture
    // anew instead of passing the file on.
    EXPECT_TRUE(photo.starts_with("data:image/jpeg;base64,")) << photo.substr(0, 40);
    // The avatar is 384 × 384, and the state kept is the SHA-256 the window host computed of it.
    const json kept = screen.evaluate(fmt::format(R"js(
const id = {};
const photo = localStorage.getItem('corvantile-photo:' + id);
const image = new Image();
await new Promise((done, fail) => {{ image.onload = done; image.onerror = fail; image.src = photo; }});
const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(photo));
const hash = Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
const source = JSON.parse(localStorage.getItem('corvantile-photo-source:' + id));
return {{ same: photo === {}, size: [image.naturalWidth, image.naturalHeight], synced: localStorage.getItem('corvantile-photo-sync:' + id) === hash,
         settings: source.settings, sourceIsJpeg: source.source.startsWith('data:image/jpeg;base64,') }};)js",
                                                  body["accountId"].dump(), json(photo).dump()));
    EXPECT_EQ(kept["same"], true);
    // The source is 1200 by 800, so a square result also proves that the crop was applied and not
    // just a reduction.
    EXPECT_EQ(kept["size"], json({384, 384}));
    EXPECT_EQ(kept["synced"], true);
    // The 125 % shown on the slider is stored as the factor 1.25. The picture was never dragged,
    // so both offsets stay 0.
    EXPECT_EQ(kept["settings"], json({{"zoom", 1.25}, {"x", 0}, {"y", 0}}));
    EXPECT_EQ(kept["sourceIsJpeg"], true);

    // Removing it sends an empty photo.
    screen.click("Retirer");
    screen.wait_for_text("Photo retirée du compte.");
    const json removal = doubles_.requests("/v1/account/photo");
    // The log was not cleared after the first send, so it holds both requests in order: the photo
    // at index 0 and the removal at index 1.
    ASSERT_EQ(removal.size(), 2u) << removal.dump();
    EXPECT_EQ(json::parse(removal[1]["body"].get<std::string>())["photo"], "");
  });
}

TEST_F(CentralScreens, APhotoRefusedByTheServiceIsKeptAndSentAgainWhenTheNetworkReturns) {
  launch([&](Screen& screen) {
    sign_in(screen);
    open_page(screen, "Paramètres");
    screen.wait_for_text("Votre photo de profil");
    doubles_.control({{"op", "clear"}});
    // The refusal applies once. The first send gets the 503, and the next one reaches the double's
    // normal answer.
    doubles_.control({{"op", "rule"}, {"path", "/v1/account/photo"}, {"times", 1}, {"status", 503}, {"body", "{}"}});
    screen.wait_until(choose_picture, "the photo's file field");
    screen.click("Valider le cadrage");
    screen.wait_for_text("Photo conservée sur cet ordinateur. La synchronisation sera retentée automatiquement.");
    // An "online" during a send, or after it has succeeded, sends nothing more.
    screen.act_until("window.dispatchEvent(new Event('online'));",
                     "return document.body.innerText.includes('Photo synchronisée avec votre compte.');",
                     "the photo sent again");
    // Two requests: the refused one and the one that succeeded. The event may have been fired
    // several times before the success text appeared, so a third request would mean that a
    // repeated event had sent the photo again.
    EXPECT_EQ(doubles_.requests("/v1/account/photo").size(), 2u);
  });
}

TEST_F(CentralScreens, ThePasswordButtonOpensTheSecurityPageOfTheIdentityProvider) {
  // The mutex protects the list because the program may call the opener from a thread other than
  // the test's.
  std::mutex mutex;
  std::vector<std::string> opened;
  // Installed before the launch, so the address is recorded here and no real browser opens. The
  // function refers to two locals of this case, so it must be removed before they go out of scope.
  platform::opener::install([&](const std::string& address) {
    std::lock_guard lock(mutex);
    opened.push_back(address);
  });
  launch([&](Screen& screen) {
    sign_in(screen);
    open_page(screen, "Paramètres");
    screen.wait_for_text("Mot de passe");
    screen.wait_for_text("Technicien");
    screen.click("Changer mon mot de passe");
    screen.wait_for_text("La page sécurisée a été ouverte dans votre navigateur.");
    screen.evaluate("document.querySelector('.settings-password').scrollIntoView({ block: 'center' });");
    screen.screenshot("account-settings-password");
  });
  // The program has ended and the function is removed here, so the list can be read below without
  // the lock.
  platform::opener::install(nullptr);
  std::string issuer = doubles_.issuer();
  while (issuer.ends_with('/')) issuer.pop_back();
  // The trailing slashes of the issuer are removed first, otherwise the address would contain a
  // double slash and differ. Comparing the whole vector also checks that one click opened one
  // address.
  EXPECT_EQ(opened, std::vector<std::string>{issuer + "/account/#/security/signingin"});
}

}  // namespace account_screens_test
}  // namespace screens
