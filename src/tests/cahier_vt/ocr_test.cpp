// Reading a page by OCR against the documentary service double: the input
// check before anything else, the guards, the body the service receives,
// each status and body the service may answer, and the answer passed back.
#include "cloud/access.hpp"
#include "shell/registry.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ocr_test {

using nlohmann::json;

using documentary_testing::organization;
using documentary_testing::project;
// 10 × 1,048,576 = 10,485,760 bytes, the largest image accepted; one byte more is refused.
constexpr std::size_t ten_mib = 10u << 20;

// Drives the command against the double, and reads from the double's log what it received, so a
// test can check both ends.
class PageOcr : public documentary_testing::DocumentaryDesk {
 protected:
  // Gives the double an empty annotation to answer with; a test that looks at the content sets its
  // own.
  PageOcr() { doubles_->control({{"op", "set"}, {"ocr_annotation", json::object()}}); }

  // Changes the role of the user already signed in, so the store must hold a session when this is
  // called.
  static void sign_in(shell::Store& store, domain::Role role) {
    store.session->user.role = role;
  }

  /// The answer, or "<code>: <message>" of a refusal.
  std::string read(const std::string& kind, const std::vector<std::uint8_t>& bytes,
                   const std::string& name = "etiquette.jpg") {
    // The bytes travel as a JSON array of numbers within the arguments.
    const json arguments = {{"projectId", project},
                            {"kind", kind},
                            {"image", {{"name", name}, {"mime", "image/jpeg"}, {"bytes", bytes}}}};
    return answer_text("cahier_vt_ocr", arguments);
  }
  // The requests the double logged on this route; none means that the refusal came before the
  // network.
  json requests() { return doubles_->requests("/v1/cahier-vt/ocr"); }
};

TEST_F(PageOcr, TheInputIsCheckedBeforeAnything) {
  const std::string refused = "Validation: Image OCR invalide (10 Mo maximum).";
  // Signed out: the input check still answers first.
  const auto session = state().with_store("", [](shell::Store& store) { return std::exchange(store.session, {}); });
  // The kind is matched with its case: "Label" is refused where "label" is accepted elsewhere in
  // these tests.
  EXPECT_EQ(read("Label", {1, 2}), refused);
  EXPECT_EQ(read("page", {1, 2}), refused);
  EXPECT_EQ(read("label", {}), refused);
  // One byte over the limit; the exact limit goes through in the test of the full exchange below.
  EXPECT_EQ(read("label", std::vector<std::uint8_t>(ten_mib + 1, 7)), refused);
  EXPECT_EQ(requests().size(), 0u);
  // Puts back the session that exchange() took out, so the desk is left signed in.
  state().with_store("", [&](shell::Store& store) { store.session = session; });
}

TEST_F(PageOcr, GuardsComeBeforeTheBindingAndTheNetwork) {
  state().with_store("", [](shell::Store& store) { sign_in(store, domain::Role::reader); });
  // The profile is still bound at this point, so the refusal comes from the role.
  EXPECT_EQ(read("label", {1}), "Forbidden: Le compte lecteur est en consultation seule.");
  state().with_store("", [](shell::Store& store) {
    sign_in(store, domain::Role::technician);
    // A technician passes the role check, so with the binding gone the missing profile is the next
    // thing that can refuse.
    store.connection.execute("DELETE FROM cloud_profile_binding");
  });
  EXPECT_EQ(read("label", {1}), "Validation: L’OCR Mistral passe par le serveur : connectez un profil synchronisé.");
  EXPECT_EQ(requests().size(), 0u);
}

TEST_F(PageOcr, TheServiceReceivesTheImageAndItsAnswerComesBack) {
  const json annotation = {{"codeBarres", "123"}, {"symbole", "NS1"}, {"extra", {1, 2}}};
  doubles_->control({{"op", "set"}, {"ocr_annotation", annotation}});
  // Exactly the limit, so this test also shows that the largest permitted image is sent whole.
  std::vector<std::uint8_t> image(ten_mib);
  // The bytes run 7, 38, 69 and so on, modulo 256. Unlike a constant fill, a varied pattern makes
  // a shifted or reordered image change the digest.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 + 7);
  const std::string answer = read("label", image);
  // The annotation comes back whole inside a single result, members such as "extra" included,
  // beside an empty list of pages.
  EXPECT_EQ(json::parse(answer), json({{"results", {{{"pages", json::array()}, {"annotation", annotation}}}}}));
  const json seen = requests();
  ASSERT_EQ(seen.size(), 1u);
  const json& check = seen[0]["ocr"];
  EXPECT_FALSE(check.contains("error")) << check.dump();
  // Compared as a complete list, so a member added to the body fails the test as surely as a
  // missing one.
  EXPECT_EQ(check["keys"], json({"images", "kind", "organizationId", "projectId"}));
  EXPECT_EQ(check["imageKeys"], json({"data", "mime", "name"}));
  EXPECT_EQ(check["images"], 1);
  EXPECT_EQ(check["kind"], "label");
  EXPECT_EQ(check["organizationId"], organization);
  EXPECT_EQ(check["projectId"], project);
  EXPECT_EQ(check["name"], "etiquette.jpg");
  EXPECT_EQ(check["mime"], "image/jpeg");
  EXPECT_EQ(check["length"], ten_mib);
  // Computed here from the original bytes and compared with what the double worked out from the
  // body it received.
  EXPECT_EQ(check["sha256"], cloud::digest(std::string_view(reinterpret_cast<const char*>(image.data()), image.size())));
  EXPECT_TRUE(seen[0]["headers"]["authorization"].get<std::string>().starts_with("Bearer ")) << seen[0]["headers"];
  EXPECT_FALSE(seen[0]["headers"]["x-corvantile-device-proof"].get<std::string>().empty());
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "Corvantile-Studio-References/2");
  EXPECT_EQ(seen[0]["headers"]["accept-encoding"], "identity");
}

// Checks each status and body against its full message. Most statuses are named in the message as
// "HTTP n", but 503 has a text of its own without the number.
TEST_F(PageOcr, EachAnswerOfTheServiceHasItsMessage) {
  struct Case {
    json rule;
    std::string refusal;
  };
  // The 302 is reported as such and not followed. The 100,000 nested brackets are well-formed
  // JSON, refused for their depth, and both oversized bodies are 16,777,217 bytes, one more than
  // 16 MiB.
  const std::vector<Case> cases = {
      {{{"status", 302}, {"headers", {{"Location", "https://elsewhere.test/"}}}},
       "Validation: OCR (HTTP 302) : La lecture a échoué. Réessayez ou contactez l’administrateur."},
      {{{"status", 401}}, "Validation: OCR (HTTP 401) : Session expirée : reconnectez votre profil synchronisé."},
      {{{"status", 404}},
       "Validation: OCR (HTTP 404) : La route OCR est indisponible sur le serveur. Contactez l’administrateur."},
      {{{"status", 413}}, "Validation: OCR (HTTP 413) : L’image dépasse la taille acceptée par le serveur."},
      {{{"status", 429}}, "Validation: OCR (HTTP 429) : Trop de demandes OCR. Réessayez dans quelques instants."},
      {{{"status", 500}},
       "Validation: OCR (HTTP 500) : La lecture a échoué. Réessayez ou contactez l’administrateur."},
      {{{"status", 504}}, "Validation: OCR (HTTP 504) : Le service OCR ne répond pas. Réessayez plus tard."},
      {{{"status", 503}},
       "Validation: OCR Mistral indisponible sur le serveur (clé non configurée ou service injoignable). Réessayez "
       "plus tard."},
      {{{"status", 200}, {"type", "text/html"}, {"body", "<html><body>Portail</body></html>"}},
       "Validation: Réponse OCR invalide."},
      {{{"status", 200}, {"body", std::string(100000, '[') + std::string(100000, ']')}}, "Validation: Réponse OCR invalide."},
      {{{"stream", (16 << 20) + 1}}, "Validation: Réponse trop volumineuse."},
      {{{"status", 200}, {"body", std::string((16 << 20) + 1, ' ')}}, "Validation: Réponse trop volumineuse."},
      {{{"cut", true}}, "Validation: OCR indisponible : une connexion au serveur est nécessaire."},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters because one of the rules carries a body of more than 16 MiB.
    SCOPED_TRACE(c.rule.dump().substr(0, 80));
    json rule = c.rule;
    rule["op"] = "rule";
    rule["path"] = "/v1/cahier-vt/ocr";
    // The rule serves a single request, so it does not answer for the next case.
    rule["times"] = 1;
    doubles_->control(rule);
    // Uses the kind "footers", so the second accepted value is exercised too. The two bytes pass
    // the input check, which looks at the size and not at the picture.
    EXPECT_EQ(read("footers", {0xff, 0xd8}), c.refusal);
  }
}

}  // namespace ocr_test
