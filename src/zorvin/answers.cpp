/*
 * Checks the shape and content of the JSON the documentary service answers with, and builds the
 * request bodies, user messages and timing record around those calls. The two checks return
 * nothing on success and throw a validation error at the first rule broken, so code after them may
 * rely on what they cover. Answers may have any shape, so members are looked up with find and
 * their type is tested before they are read. The answer check sees the passages only as a count
 * given by the caller; the passages themselves go through the separate passage check. No state is
 * kept between calls.
 */
#include "zorvin/answers.hpp"

#include <common/record.hpp>
#include <common/text.hpp>
#include <knowledge/proof.hpp>
#include <reference_protocol/fields.hpp>

#include <algorithm>
#include <array>

namespace zorvin {
namespace {

// Counted in bytes, not characters: in UTF-8 an accented letter such as "é" takes two. A text of
// exactly 8000 bytes still passes.
constexpr std::size_t max_text_bytes = 8000;
constexpr std::size_t max_search_passages = 20;

// This text and the ones below are compared whole and byte for byte with the answer's text.
// Changing a space, an accent or an apostrophe here turns a matching answer without citations into
// a refused one.
constexpr std::string_view synthesis_unavailable_text =
    "La synthèse est indisponible, mais la recherche a trouvé les passages ci-dessous. Vous pouvez ouvrir leurs pages.";
constexpr std::string_view nothing_found_text =
    "Aucun passage trouvé dans les pages actuellement indexées. Essayez un autre terme ou un périmètre plus large.";
constexpr std::string_view documentary_results_text =
    "Voici les passages trouvés pour votre recherche. Ouvrez les pages pour consulter leur contexte.";
constexpr std::array<std::string_view, 2> abstention_texts = {
    "Les passages disponibles ne permettent pas de répondre à cette question. Précisez votre recherche ou consultez les "
    "référentiels.",
    "La synthèse automatique n’a pas passé les contrôles de justification phrase par phrase et de réserves. Consultez "
    "les passages sources pour cette question.",
};

// The fixed texts a status may show without a citation of its own.
bool fixed_text_of_status(const nlohmann::json& answer, std::string_view text) {
  // Relies on the caller having established that the answer is an object. A missing or non-text
  // status grants no fixed text.
  const auto status = answer.find("status");
  if (status == answer.end() || !status->is_string()) return false;
  const std::string& name = status->get_ref<const std::string&>();
  if (name == "synthesis_unavailable") return text == synthesis_unavailable_text || text == nothing_found_text;
  if (name == "documentary_results") return text == documentary_results_text || text == nothing_found_text;
  return false;
}

domain::AppError refused(std::string message) { return domain::AppError::validation(std::move(message)); }

}  // namespace

void validated_answer(const nlohmann::json& answer, std::size_t passages) {
  // A non-object yields end(), the same result as a missing member, so the test below covers both.
  // That test must come first in its chain, because the later ones dereference the iterator.
  const auto text = answer.is_object() ? answer.find("text") : answer.end();
  if (text == answer.end() || !text->is_string() || text->get_ref<const std::string&>().size() > max_text_bytes ||
      common::is_blank(text->get_ref<const std::string&>()))
    throw refused("Réponse Zorvin incomplète : consultez les sources.");
  const std::string& written = text->get_ref<const std::string&>();
  // The array is required even for fixed texts, which may leave it empty. Its length counts
  // duplicates: eight citations of passage 1 pass, nine are refused.
  const auto citations = answer.find("citations");
  if (citations == answer.end() || !citations->is_array() || citations->size() > max_passages)
    throw refused("Réponse sans citation : Zorvin s’abstient.");
  // Abstention texts are accepted whatever the status, since they are looked up only after the
  // status test fails. A fixed text that does carry citations gets no exemption: they are checked
  // below like others.
  if (!fixed_text_of_status(answer, written) && citations->empty()) {
    if (std::ranges::find(abstention_texts, written) == abstention_texts.end())
      throw refused("Réponse sans citation : Zorvin s’abstient.");
    return;
  }
  // With 3 passages, 1 to 3 are accepted, while 0, 4, -1, 2.0 and "2" are refused. With 0 passages
  // every citation is refused. The sign is tested before the cast, as -1 would otherwise become a
  // huge unsigned number.
  for (const nlohmann::json& citation : *citations) {
    // Parsed text gives positive integers the unsigned type; built values may be signed.
    const bool designates = citation.is_number_unsigned()
                                ? citation.get<std::uint64_t>() >= 1 && citation.get<std::uint64_t>() <= passages
                                : citation.is_number_integer() && citation.get<std::int64_t>() >= 1 &&
                                      static_cast<std::uint64_t>(citation.get<std::int64_t>()) <= passages;
    if (!designates) throw refused("Citation inconnue : réponse Zorvin refusée.");
  }
}

std::string explain_body(std::string_view query, const std::optional<std::string>& request_id,
                         const ::knowledge::discussion::Discussion& discussion, bool sources_only) {
  // A missing identifier is written as null, so the key is present in either case. dump() throws
  // on text that is not valid UTF-8.
  return nlohmann::json{{"discussion", common::to_value(discussion)},
                        {"query", query},
                        {"requestId", request_id ? nlohmann::json(*request_id) : nlohmann::json(nullptr)},
                        {"sourcesOnly", sources_only}}
      .dump();
}

std::string search_body(std::string_view query, const ::knowledge::discussion::Discussion& discussion) {
  return nlohmann::json{{"discussion", common::to_value(discussion)}, {"query", query}}.dump();
}

void checked_passages(const nlohmann::json& answer) {
  // An empty list is accepted: a search may find nothing.
  const auto passages = answer.is_object() ? answer.find("passages") : answer.end();
  if (passages == answer.end() || !passages->is_array() || passages->size() > max_search_passages)
    throw refused("Passages invalides");
  for (const nlohmann::json& passage : *passages) {
    // A passage that is no object, or has no proof, is handed to the reader as null, so end() is
    // not dereferenced.
    const auto proof_member = passage.is_object() ? passage.find("proof") : passage.end();
    ::knowledge::Proof proof;
    // Only a read error becomes a refusal here; other exceptions pass through unchanged.
    try {
      proof = common::from_value<::knowledge::Proof>(proof_member == passage.end() ? nlohmann::json(nullptr)
                                                                                   : *proof_member);
    } catch (const common::ReadError&) {
      throw refused("Preuve invalide");
    }
    if (!proof.validate()) throw refused("Preuve invalide");
    if (!proof.scope.is_library()) throw refused("Périmètre incompatible");
  }
}

std::string explain_refusal(long status) {
  switch (status) {
    case 401:
      return "Connexion Zorvin refusée : reconnectez-vous à votre compte central.";
    case 403:
      return "Accès à Z.O.R.V.I.N non autorisé : demandez-le à votre administrateur";
    case 404:
    case 503:
      return "Zorvin central n’est pas encore disponible. Consultez les sources locales en attendant.";
    case 408:
    case 504:
      return "La génération a dépassé le délai prévu. Les sources restent consultables.";
    case 409:
      return "Le document sélectionné est indisponible ou son édition a changé. Vérifiez le périmètre choisi.";
    case 422:
      return "Aucun passage correspondant dans les référentiels actuellement indexés. Précisez la question ou complétez "
             "l’index documentaire.";
    case 429:
      return "Zorvin est occupé. Réessayez dans quelques instants.";
    case 502:
      return "Le moteur de génération est indisponible. Réessayez plus tard ou consultez les sources.";
    default:
      return "Zorvin n’a pas pu préparer une réponse sourcée. Consultez les référentiels ou précisez la recherche.";
  }
}

std::string request_mark(const std::optional<std::string>& request_id) {
  return reference_protocol::hash(request_id.value_or("")).substr(0, 16);
}

nlohmann::json success_timings(const std::string& request, const Timings& timings, const nlohmann::json& answer) {
  // Returns null for a non-object as well as for a missing member, which lets lookups be nested
  // without testing the outer one.
  const auto member = [](const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nlohmann::json(nullptr);
    const auto found = object.find(name);
    return found == object.end() ? nlohmann::json(nullptr) : *found;
  };
  const nlohmann::json server = member(answer, "elapsedMs");
  // Without a usable server time, the whole transport time is kept here.
  std::int64_t gateway = timings.transport_ms;
  // The server's share is subtracted and the result held at zero: transport 900 with server 650
  // gives 250, with server 1000 gives 0. The unsigned case comes first because is_number_integer
  // also accepts unsigned values, and the cap at INT64_MAX keeps the cast from turning negative.
  if (server.is_number_unsigned())
    gateway = std::max<std::int64_t>(0, timings.transport_ms - static_cast<std::int64_t>(
                                                                   std::min<std::uint64_t>(server.get<std::uint64_t>(),
                                                                                           INT64_MAX)));
  else if (server.is_number_integer() && server.get<std::int64_t>() >= 0)
    gateway = std::max<std::int64_t>(0, timings.transport_ms - server.get<std::int64_t>());
  // serverMs carries the received value as it came, even when it was unusable for the subtraction,
  // such as a negative number or a text.
  return {{"answerStatus", member(member(answer, "answer"), "status")},
          {"authorizationMs", timings.authorization_ms},
          {"event", "zorvin_client"},
          {"outcome", "http_success"},
          {"request", request},
          {"serverMs", server},
          {"totalMs", timings.total_ms},
          {"transportAndGatewayMs", gateway},
          {"transportMs", timings.transport_ms}};
}

}  // namespace zorvin
