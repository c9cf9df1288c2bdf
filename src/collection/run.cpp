// The pure rules of a collection reading's run (see run.hpp).
#include "collection/run.hpp"

#include "collection/text.hpp"
#include "common/text.hpp"

#include <array>

namespace collection {

namespace {

// One known refusal code with its verdict; a fatal one marks a cause that further batches would
// meet as well, such as a refused key.
struct CodeRefusal {
  std::string_view code;
  bool fatal;
  std::string_view message;
};

constexpr std::array<CodeRefusal, 8> code_refusals = {{
    {"ocr_rejected", false, "Mistral a refusé ce lot (page illisible ou trop lourde)."},
    {"ocr_key_refused", true, "la clé Mistral de la plateforme est refusée ou désactivée."},
    {"ocr_unreachable", false, "Mistral ne répond pas à la plateforme."},
    {"ocr_rate_limited", false, "Mistral limite le nombre d’appels (débit ou quota du compte Mistral)."},
    {"ocr_not_configured", true, "la clé Mistral n’est pas installée sur la plateforme."},
    {"ocr_provider_error", false, "Mistral est en panne ou surchargé."},
    {"ocr_payment_required", true,
     "Mistral refuse les appels : crédit ou plafond de dépenses du compte Mistral atteint. Vérifiez la facturation "
     "dans la console Mistral, puis relancez."},
    {"ocr_response_too_large", false, "réponse de Mistral trop volumineuse pour ce lot."},
}};

// The first `count` characters of a JSON text, "" for any other value.
std::string cut(const nlohmann::json& value, std::size_t count) {
  // Counts code points rather than bytes, so a cut never falls inside an accented letter, which
  // takes two bytes in UTF-8.
  const std::u32string points = common::to_code_points(text_of(value));
  return common::from_code_points(std::u32string_view(points).substr(0, count));
}

// Applies `change` in place to each garde that is an object. A result of another shape is left
// without an error, so fit can run on a reading that has no collection part.
template <typename Change>
void each_garde(nlohmann::json& result, bool documents_only, Change change) {
  if (!result.is_object() || !result.contains("collection") || !result["collection"].is_object()) return;
  nlohmann::json& gardes = result["collection"]["gardes"];
  if (!gardes.is_array()) return;
  for (nlohmann::json& garde : gardes) {
    if (!garde.is_object()) continue;
    // A garde without "nature" compares as null and is skipped, so passes limited to documents
    // leave it whole.
    if (documents_only && garde.value("nature", nlohmann::json()) != "document") continue;
    change(garde);
  }
}

void each_line(nlohmann::json& garde, auto change) {
  if (!garde.contains("lignes") || !garde["lignes"].is_array()) return;
  for (nlohmann::json& line : garde["lignes"]) {
    if (line.is_object()) change(line);
  }
}

}  // namespace

// Looks the code up first and turns to the HTTP status only for an empty or unknown one. A 502
// with "ocr_payment_required" is fatal, while a bare 502 is not. Unlisted statuses are not fatal.
Refusal refusal(std::uint16_t status, std::string_view code) {
  for (const CodeRefusal& r : code_refusals) {
    if (r.code == code) return {r.fatal, std::string(r.message)};
  }
  switch (status) {
    case 400: return {true, "la plateforme a refusé le lot (plateforme pas à jour ou sous-PDF refusé)."};
    case 401: return {true, "session expirée : reconnectez votre compte."};
    case 403: return {true, "réservé au responsable VT du chantier, une fois le chantier synchronisé."};
    case 413: return {true, "lot de pages trop volumineux pour la plateforme."};
    case 429: return {false, "trop de demandes simultanées."};
    case 502: case 503: case 504: return {false, "Mistral n’a pas pu lire ce lot ou ne répond pas."};
    default: return {false, "la lecture a échoué."};
  }
}

bool is_garde(std::uint32_t page, std::string_view text) {
  if (page == 1) return true;
  // The marks are compared with folded text, so a new one must be spelled like these, in capitals
  // without accents.
  const std::string folded = fold(text);
  for (const std::string_view mark : {"-BORD-", "REPERTOIRE DES BORDEREAUX", "BORDEREAU DES DOCUMENTS",
                                      "FOLIOS INSERES", "CODIFICATION DU DOCUMENT"}) {
    if (folded.find(mark) != std::string::npos) return true;
  }
  return false;
}

// Fills batches greedily and keeps the page order. Pages 1 to 5 with weights 3, 4, 2, 9, 1 give
// {1, 2}, {3}, {4}, {5}: 7 + 2 exceeds 8, and so does every later sum. No pending page gives no
// batch.
std::vector<std::vector<std::uint32_t>> batches(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pending) {
  std::vector<std::vector<std::uint32_t>> out;
  // 64 bits wide, so adding a 32-bit weight cannot wrap and slip under the limit.
  std::uint64_t sum = 0;
  for (const auto& [page, weight] : pending) {
    // The page is added after this test whatever its weight, so one heavier than the limit still
    // gets a batch and no batch stays empty.
    if (out.empty() || sum + weight > max_batch_weight) {
      out.emplace_back();
      sum = 0;
    }
    out.back().push_back(page);
    sum += weight;
  }
  return out;
}

// Pages read whole and pages read in tiles get different identifiers, so an answer obtained one
// way is not taken for the other.
std::string engine(std::uint32_t weight) { return weight <= 1 ? "mistral-ocr-4-1" : "mistral-ocr-4-1/tuiles-1"; }

// Differs from engine for the same weight, which keeps title-block answers apart from plain page
// readings.
std::string garde_engine(std::uint32_t weight) {
  return weight <= 1 ? "mistral-ocr-4-1/garde-2" : "mistral-ocr-4-1/tuiles-1/garde-2";
}

// Removes the least needed text first and measures again after each pass, so a result that already
// fits is returned untouched. Designations are shortened everywhere, then emptied in gardes of
// nature "document", then those gardes lose their lines, and last the titles are cut. The result
// is returned as the fourth pass leaves it.
nlohmann::json fit(nlohmann::json result, std::size_t limit) {
  // Captures by reference, so each call serialises the result in its current state.
  const auto fits = [&] { return result.dump().size() <= limit; };
  if (fits()) return result;
  each_garde(result, false, [](nlohmann::json& garde) {
    each_line(garde, [](nlohmann::json& line) { line["designation"] = cut(line.value("designation", nlohmann::json()), 48); });
  });
  if (fits()) return result;
  each_garde(result, true, [](nlohmann::json& garde) {
    each_line(garde, [](nlohmann::json& line) { line["designation"] = ""; });
  });
  if (fits()) return result;
  each_garde(result, true, [](nlohmann::json& garde) {
    const bool listed = garde.contains("lignes") && garde["lignes"].is_array();
    // The count must be taken before the next statement empties the list; it records how many
    // lines were dropped.
    garde["lignesRetirees"] = listed ? garde["lignes"].size() : 0;
    garde["lignes"] = nlohmann::json::array();
  });
  if (fits()) return result;
  each_garde(result, false, [](nlohmann::json& garde) { garde["titre"] = cut(garde.value("titre", nlohmann::json()), 60); });
  return result;
}

}  // namespace collection
