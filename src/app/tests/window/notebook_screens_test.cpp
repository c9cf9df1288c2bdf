// The notebook screens in the real program's window, with local accounts (in
// central mode a project's creation needs the project access that only the
// synchronisation run brings): the same walk as web/e2e/notebooks.mjs in the browser host —
// the wizard creates a notebook, a signature is saved on its own (revision 2,
// still there after a restart), a save made meanwhile through the command door
// meets the stale banner, the notebook goes to the trash with its typed number
// and comes back. Screenshots go to web/test-output/notebook-window-*.png.
#include "screen_driver.hpp"

#include <fmt/format.h>

namespace screens {
namespace notebook_screens_test {

using nlohmann::json;

// Plays one scenario over two launches of the program that share a data folder. The helpers turn
// C++ strings into page scripts: invoke() calls the program's commands directly, while fill() and
// open_project() work the visible fields and buttons and retry until the page is ready. The first
// launch makes the account, company, project and signed notebook; the ids it leaves in `project`
// and `notebook` feed the second, which signs in with the same password. Steps wait for a visible
// result before going on, since a click returns before the page has followed.
constexpr const char* password = "signal carré fermé 2026";

// The page's own call, as the screens make it.
json invoke(Screen& screen, std::string_view command, const json& args) {
  // The arguments are dumped twice, first to JSON text and then to a JavaScript string literal
  // around it: {"projectId":"p1"} reaches the bridge as the string "{\"projectId\":\"p1\"}", not
  // as an object. The text may use `await` because evaluate() runs it as the body of an async
  // function.
  return screen.evaluate(fmt::format(
      "const response = await window.__CORVANTILE_BRIDGE__.invoke({}, {}, 'application/json');"
      "return await response.json();",
      json(std::string(command)).dump(), json(args.dump()).dump()));
}

// Types `value` into the text field named `name`, as React hears a keystroke.
void fill(Screen& screen, std::string_view name, std::string_view value) {
  // An exact aria-label wins over a label's caption, and a caption's trailing " *" is part of the
  // name to give. React keeps its own `value` property on the element to track changes, so the
  // prototype's setter is called instead; otherwise the input event would look like no change. The
  // doubled braces are fmt's escape for single ones.
  const std::string script = fmt::format(R"js(
const [name, value] = [{}, {}];
const caption = (label) => (label.querySelector('.cvt-field-label') ?? label).textContent.replace(/\s+/g, ' ').trim();
const field =
  [...document.querySelectorAll('input, textarea')].find((element) => element.getAttribute('aria-label') === name) ??
  [...document.querySelectorAll('label')].find((label) => caption(label) === name)?.control;
if (!field || field.disabled) return false;
const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(prototype, 'value').set.call(field, value);
field.dispatchEvent(new Event('input', {{ bubbles: true }}));
return true;)js",
                                         json(std::string(name)).dump(), json(std::string(value)).dump());
  // A missing or disabled field answers false and is tried again, so the value is written in the
  // one round that answers true.
  screen.wait_until(script, fmt::format("a field \"{}\"", name));
}

// Opens "Cahiers VT" through the quick navigation, then the project.
void open_project(Screen& screen) {
  // The shell listens for the key once its workspace is up: a key before that is lost.
  screen.act_until("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true }));",
                   "return document.querySelector('input[aria-label=\"Rechercher une page\"]') !== null;",
                   "the quick navigation's field");
  fill(screen, "Rechercher une page", "cahiers");
  screen.click("Cahiers VT / Contrôles");
  screen.wait_for_text("Cahiers VT et cahiers de contrôles");
  // The click sits inside the polled script: the round that finds the card clicks it and ends the
  // wait, so it is clicked once. "Poste 77 Lille" is a part of the project's name "Poste 77
  // Lille-Flandres".
  screen.wait_until(
      "const card = [...document.querySelectorAll('.cvt-project')].find((b) => b.textContent.includes('Poste 77 Lille'));"
      "card?.click(); return Boolean(card);",
      "the project's card");
  screen.wait_for_text("CAHIERS VT / CONTRÔLES · CH-2026-07");
}

// One stroke on the signature pad, once it is there.
constexpr const char* draw_stroke = R"js(
const pad = document.querySelector('canvas[aria-label="Zone de signature : signez ici"]');
if (!pad) return;
const box = pad.getBoundingClientRect();
const at = (type, x, y) => pad.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, clientX: box.left + x, clientY: box.top + y }));
at('pointerdown', 40, 80);
for (let x = 40; x <= 360; x += 20) at('pointermove', x, 80 + 30 * Math.sin(x / 30));
at('pointerup', 360, 80);)js";

// `local_mode_` must be set before launch(), which reads it to build the program's arguments. The
// scripts run on launch()'s worker thread, and an ASSERT in them leaves just the lambda: the rest
// of that script is skipped, yet the test goes on to the next launch.
TEST_F(CentralScreens, NotebookWorkspaceWizardSaveStaleTrashAndRestore) {
  std::string notebook;
  std::string project;
  local_mode_ = true;
  launch([&](Screen& screen) {
    screen.wait_for_text("Bienvenue à bord.");
    fill(screen, "Prénom", "Élodie");
    fill(screen, "Nom", "Martin");
    fill(screen, "Identifiant", "emartin");
    fill(screen, "Mot de passe", password);
    fill(screen, "Confirmer le mot de passe", password);
    screen.click("Créer mon espace");
    screen.wait_for_text("Votre espace /");
    // A null id and revision ask for a new record. This command answers with an object holding the
    // id, whereas save_project below answers with the bare id string, hence the two different
    // checks.
    const json company = invoke(screen, "save_company", {{"id", nullptr}, {"revision", nullptr}, {"name", "Signaux du Nord"}, {"logoHash", nullptr}});
    ASSERT_TRUE(company.contains("id")) << company.dump();
    const json details = {{"client", "SNCF Réseau"}, {"line", "Ligne 272000"}, {"location", "Lille"}, {"post", "PRCI 77"},
                          {"manager", "Jean Dupont"}};
    const json created = invoke(screen, "save_project",
                                {{"input", {{"id", nullptr}, {"revision", nullptr}, {"name", "Poste 77 Lille-Flandres"},
                                            {"number", "CH-2026-07"}, {"companyId", company["id"]}, {"status", "active"},
                                            {"details", details}}}});
    ASSERT_TRUE(created.is_string()) << created.dump();
    project = created.get<std::string>();

    open_project(screen);
    screen.click("Créer le premier cahier");
    screen.wait_for_text("Quel métier pour ce cahier ?");
    screen.act_until("document.querySelector('.cvt-kind[data-kind=\"vt\"]')?.click();",
                     "return document.body.innerText.includes('NOUVEAU CAHIER VT');", "the VT notebook's wizard");
    fill(screen, "Nom du cahier dans le chantier *", "Poste 77");
    fill(screen, "Cahier de VT n° *", "VT-77-012");
    screen.screenshot("notebook-window-wizard");
    // Both steps have a button named "Suivant", so the text of the second step is awaited between
    // the clicks; without it the second click could hit the first step's button again.
    screen.click("Suivant");
    screen.wait_for_text("Périmètre et limites d’intervention");
    screen.click("Suivant");
    // The summary shows the number with a suffix the test did not type: "VT-77-012" has become
    // "VT-77-012-0", the form the trash confirmation expects later.
    screen.wait_for_text("Poste 77 · VT-77-012-0 · Signaux du Nord");
    screen.click("Créer le cahier");
    screen.wait_for_text("VT-77-012-0 · Poste 77 Lille-Flandres");

    screen.click("Ajouter ma signature");
    screen.wait_for_text("Signez ici avec la souris, le pavé tactile ou le stylet");
    // The hint goes once the pad has ink.
    screen.act_until(draw_stroke,
                     "return document.querySelector('.cvt-signature-pad') !== null &&"
                     "  document.querySelector('.cvt-signature-hint') === null;",
                     "the signature's ink");
    screen.click("Enregistrer");
    screen.wait_for_text("Modifier ma signature");
    // The listing must be read after the status says the save is done, or it could still show the
    // revision before the signature.
    screen.wait_until("return document.querySelector('.cvt-save-status')?.textContent === 'Enregistré';", "the save");
    const json listing = invoke(screen, "cahier_vt_list", {{"projectId", project}});
    // The size is asserted, not just expected, because the lines below index the first item.
    ASSERT_EQ(listing["items"].size(), 1u) << listing.dump();
    notebook = listing["items"][0]["id"].get<std::string>();
    EXPECT_EQ(listing["items"][0]["revision"], 2);
    EXPECT_TRUE(listing["items"][0]["cahier"]["signatures"].contains("EMA")) << listing.dump().substr(0, 400);
    screen.screenshot("notebook-window-editor");
  });

  launch([&](Screen& screen) {
    screen.wait_for_text("Heureux de vous retrouver.");
    fill(screen, "Identifiant", "emartin");
    fill(screen, "Mot de passe", password);
    screen.click("Se connecter");
    screen.wait_for_text("Votre espace /");
    open_project(screen);
    screen.click("Ouvrir le cahier Poste 77");
    screen.wait_for_text("Modifier ma signature");

    // A save made meanwhile elsewhere: the page's next save is stale.
    const json listing = invoke(screen, "cahier_vt_list", {{"projectId", project}});
    // The whole notebook is copied, one header field changed, and the copy sent back against
    // revision 2, which makes revision 3. The open page was loaded at revision 2, so its own save
    // from there meets a newer one.
    json cahier = listing["items"][0]["cahier"];
    cahier["header"]["uo"] = "SNCF Réseau — DT Hauts-de-France";
    const json saved = invoke(screen, "cahier_vt_save", {{"id", notebook}, {"expectedRevision", 2}, {"cahier", cahier}, {"seenActs", nullptr}});
    ASSERT_EQ(saved["revision"], 3) << saved.dump();
    screen.click("Valider la préparation");
    screen.click("Valider et passer au pointage");
    screen.wait_for_text("Annuler mes modifications");
    screen.wait_for_text("Non enregistré");
    screen.screenshot("notebook-window-stale");
    screen.click("Annuler mes modifications");
    // Cancelling gives up the page's validation: the status returns to saved and the notebook
    // still reads as in preparation.
    screen.wait_until("return document.querySelector('.cvt-save-status')?.textContent === 'Enregistré';", "the cancel");
    screen.wait_for_text("En préparation");

    screen.click("Cahiers du chantier");
    screen.click("Ouvrir le cahier Poste 77");
    screen.wait_for_text("VT-77-012-0 · Poste 77 Lille-Flandres");
    screen.click("Autres actions");
    // click() wants the exact text of a control, while this entry's text is matched by its
    // beginning alone, so the test looks for it itself.
    screen.wait_until(
        "const item = [...document.querySelectorAll('[role=\"menuitem\"]')].find((e) => e.textContent.startsWith('Mettre à la corbeille'));"
        "item?.click(); return Boolean(item);",
        "the menu's trash entry");
    screen.wait_for_text("Saisissez le numéro du cahier pour confirmer.");
    fill(screen, "Numéro du cahier", "VT-77-012-0");
    screen.screenshot("notebook-window-trash");
    screen.click("Mettre à la corbeille");
    screen.wait_for_text("Corbeille (1)");
    // The full text of the control is needed here because click() compares whole labels; the wait
    // above looks for a part of the page's text, so "Corbeille (1)" was enough for it.
    screen.click("Corbeille (1) visible par vous seul · suppression définitive après 30 jours");
    screen.wait_for_text("VT-77-012-0 · encore 30 jours pour restaurer");
    screen.click("Restaurer");
    screen.wait_for_text("Ouvrir");
    screen.wait_for_no_text("Corbeille (1)");
    // Asks the program as well as the page: the notebook must be back among the items and gone
    // from the trash of the same listing.
    const json after = invoke(screen, "cahier_vt_list", {{"projectId", project}});
    EXPECT_EQ(after["items"].size(), 1u) << after.dump().substr(0, 400);
    EXPECT_TRUE(after["trash"].empty());
    screen.screenshot("notebook-window-restored");
  });
}

}  // namespace notebook_screens_test
}  // namespace screens
