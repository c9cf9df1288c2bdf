// The messages of the documentary service's refusals: the 403 path table,
// the publication refusals a 422 answer names (exact texts, bounded body),
// the status messages.
#include "domain/app_error.hpp"
#include "references/remote/refusals.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace refusals_test {

namespace transfer = references::remote::transfer;

// Joins the kind and the message into one string, so a single comparison checks both and a right
// text under the wrong kind still fails.
std::string shown(const domain::AppError& error) {
  return std::string(domain::kind_name(error.kind())) + ": " + error.message();
}

// The fallback for a 403 whose path matches no specific entry. It is the one expected text here of
// kind Forbidden: the path-specific 403 texts below are of kind Validation.
constexpr const char* general = "Forbidden: Accès aux référentiels non autorisé : demandez-le à votre administrateur";
constexpr const char* glossary = "Validation: Accès au glossaire non autorisé : demandez-le à votre administrateur";
constexpr const char* assistant = "Validation: Accès à Z.O.R.V.I.N non autorisé : demandez-le à votre administrateur";
constexpr const char* ns1 = "Validation: Catalogue NS1 non autorisé : demandez-le à votre administrateur";
constexpr const char* procedures =
    "Validation: Accès aux modes opératoires non autorisé : demandez-le à votre administrateur";
// A recognised 422 is made of a fixed lead, the server's own text, then the advice for that text.
// The second test rebuilds the same three parts for each known refusal.
constexpr const char* missing_object =
    "Validation: Publication refusée : Objet absent : publication non activée. Un PDF du lot manque sur le serveur. "
    "Le transfert doit être terminé avant publication.";
// The answer to a 422 whose body is not recognised. The 404 and 301 rows expect the same sentence
// with their own status in it.
constexpr const char* plain_422 = "Validation: Le serveur documentaire a répondu HTTP 422. Aucune activation partielle.";

// A body that is recognised as it stands. padded subtracts its length from an unsigned size, so
// the size asked for must be at least this long.
const std::string missing_body = R"({"error":"Objet absent : publication non activée"})";

// The body padded with blanks after its value to `size` bytes.
std::string padded(const std::string& body, std::size_t size) { return body + std::string(size - body.size(), ' '); }

// Runs response_error over one table: a 403 is explained by its path, a 422 by its body, and the
// other statuses by the number alone. The last row gives a 403 the body of a known 422 and still
// expects the general text, so the body has no say there.
TEST(DocumentaryRefusal, ExplainedByStatusAndPath) {
  struct Case {
    long status;
    std::string path;
    std::string body;
    const char* expected;
  };
  // Most rows sit next to a boundary. A query is ignored ("/glossary?lang=fr" reads as
  // "/glossary"), but a longer path such as "/glossaryx" or "/glossary/terms" is not the same
  // entry. "/zorvin/ask" matches while "/zorvin" alone does not. Blanks after a JSON value are
  // legal, so between the padded bodies only the size decides: 4096 bytes are still read, 4097 are
  // not.
  const std::vector<Case> cases = {
      {403, "/glossary", "", glossary},
      {403, "/glossary?lang=fr", "", glossary},
      {403, "/glossary/terms", "", general},
      {403, "/glossaryx", "", general},
      {403, "/knowledge.json", "", assistant},
      {403, "/zorvin", "", general},
      {403, "/zorvin/ask", "", assistant},
      {403, "/ns1-symbols", "", ns1},
      {403, "/manifest.json", "", ns1},
      {403, "/manifest.sig", "", ns1},
      {403, "/library.json", "", ns1},
      {403, "/references/library.json", "", general},
      {403, "/procedures", "", general},
      {403, "/procedures/document/p1", "", procedures},
      {403, "/procedures/source/p1", "", general},
      {403, "/objects/ab.pdf", "", general},
      {422, "/api/publications/x/commit", missing_body, missing_object},
      {422, "/api/publications/x/commit", padded(missing_body, 4096), missing_object},
      {422, "/api/publications/x/commit", padded(missing_body, 4097), plain_422},
      {422, "/api/publications/x/commit", R"({"error":"Autre refus"})", plain_422},
      {422, "/api/publications/x/commit", "<html>refus</html>", plain_422},
      {422, "/api/publications/x/commit", "", plain_422},
      {426, "/procedures/document/p1", "",
       "Validation: Une mise à jour de Corvantile Studio est nécessaire pour lire ces modes opératoires. Installez-la "
       "depuis le centre de mise à jour, puis relancez la synchronisation. Votre bibliothèque actuelle reste "
       "disponible."},
      {404, "/glossary", "", "Validation: Le serveur documentaire a répondu HTTP 404. Aucune activation partielle."},
      {301, "/library.json", "", "Validation: Le serveur documentaire a répondu HTTP 301. Aucune activation partielle."},
      {403, "/api/publications/x/commit", missing_body, general},
  };
  for (const Case& c : cases) {
    // Gives the size of the body and not its text, since the padded ones run to four kilobytes.
    SCOPED_TRACE(std::to_string(c.status) + " " + c.path + " (" + std::to_string(c.body.size()) + " bytes)");
    EXPECT_EQ(shown(transfer::response_error(c.status, c.path, c.body)), c.expected);
  }
}

// Checks the recognition by itself, through publication_refusal: a known text gives an error with
// its advice, and anything else gives no value, without throwing.
TEST(DocumentaryRefusal, PublicationRefusalsAreTheKnownTextsExactly) {
  // Shared by two different server texts below, which both ask for the same step.
  const std::string review =
      "Le PDF doit être approuvé avant publication. Ouvrez ce lot dans « Documents à valider », examinez l’édition, "
      "puis approuvez-la et publiez ce même lot.";
  // Holds only the advice: the rest of the expected message is rebuilt from the body in the loop.
  struct Case {
    std::string body;
    std::optional<std::string> advice;  // none: not a known refusal
  };
  // The known texts come first; an extra member such as operationId or blanks around the tokens do
  // not prevent a match. The text itself must match byte for byte, so a trailing blank is enough
  // to refuse it. In the body with two "error" members, a plain nlohmann parse would keep the last
  // one, a known text, so duplicates have to be detected apart. The last rows cover deep nesting,
  // a byte that is not UTF-8 and an empty body.
  const std::vector<Case> cases = {
      {R"({"error":"Validation d’une autre révision"})",
       "L’approbation concerne une ancienne révision. Ouvrez ce lot dans l’administration, validez l’édition "
       "actuelle, puis publiez ce même lot. Ne réimportez pas le PDF."},
      {R"({"error":"Référentiel supprimé réintroduit","operationId":"op-1"})",
       "Ce lot réintroduit un identifiant de référentiel supprimé. Sa préparation doit être corrigée ; réessayer la "
       "publication ne suffit pas."},
      {missing_body, "Un PDF du lot manque sur le serveur. Le transfert doit être terminé avant publication."},
      {R"({"error":"Validation métier de l’édition requise"})", review},
      {R"({"error":"Revue métier requise : ouvrir les documents en attente dans l’administration"})", review},
      {R"( {"error" : "Édition rejetée lors de la revue métier"} )",
       "Cette édition a été rejetée lors de sa revue. Consultez sa décision dans « Documents à valider » avant de "
       "poursuivre."},
      // Near misses: another apostrophe, case, blanks, another member, another type.
      {R"({"error":"Validation d'une autre révision"})", std::nullopt},
      {R"({"error":"objet absent : publication non activée"})", std::nullopt},
      {R"({"error":"Objet absent : publication non activée "})", std::nullopt},
      {R"({"message":"Objet absent : publication non activée"})", std::nullopt},
      {R"({"error":["Objet absent : publication non activée"]})", std::nullopt},
      {R"(["Objet absent : publication non activée"])", std::nullopt},
      {R"("Objet absent : publication non activée")", std::nullopt},
      // Malformed or ambiguous bodies.
      {R"({"error":"Objet absent : publication non activée")", std::nullopt},
      {R"({"error":"Objet absent : publication non activée"} x)", std::nullopt},
      {R"({"error":"Autre","error":"Objet absent : publication non activée"})", std::nullopt},
      {std::string(200, '[') + std::string(200, ']'), std::nullopt},
      {"{\"error\":\"Objet absent \xff\"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Cut to 80 bytes so that the nested body of 400 brackets does not flood the trace.
    SCOPED_TRACE(c.body.substr(0, 80));
    const std::optional<domain::AppError> refusal = transfer::publication_refusal(c.body);
    // An assertion and not an expectation, because the lines below dereference both optionals and
    // need them to agree.
    ASSERT_EQ(refusal.has_value(), c.advice.has_value());
    if (!refusal) continue;
    EXPECT_EQ(refusal->kind(), domain::ErrorKind::Validation);
    // Only known refusals get this far, so the body is valid JSON with a string under "error" and
    // this parse cannot throw.
    const std::string text = nlohmann::json::parse(c.body)["error"];
    EXPECT_EQ(refusal->message(), "Publication refusée : " + text + ". " + *c.advice);
  }
}

}  // namespace refusals_test
