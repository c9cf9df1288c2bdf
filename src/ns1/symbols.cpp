/*
 * Collects the symbols answer under a size limit, parses it, and keeps a document as text in the
 * settings table under a key per user. Text that does not parse, whether received or cached,
 * becomes a Validation error, whereas a missing cache row gives the empty document.
 */
#include "ns1/symbols.hpp"

#include "database/settings.hpp"
#include "domain/app_error.hpp"

namespace ns1 {

using domain::AppError;

std::string symbols_key(std::string_view user_id) { return "ns1-symbols:" + std::string(user_id); }

nlohmann::json no_symbols() { return {{"entries", nlohmann::json::array()}, {"revision", "0"}}; }

void SymbolsAnswer::append(std::string_view chunk) {
  // body_ never exceeds the limit, so the subtraction cannot wrap. With 4 194 300 bytes held, a
  // chunk of 4 is taken and one of 5 refused.
  if (chunk.size() > max_symbols_bytes - body_.size()) throw AppError::validation("Catalogue NS1 trop volumineux");
  body_.append(chunk);
}

nlohmann::json SymbolsAnswer::document() const {
  // With false as third argument the parser returns a discarded value instead of throwing; an
  // empty body ends that way too.
  nlohmann::json parsed = nlohmann::json::parse(body_, nullptr, false);
  if (parsed.is_discarded()) throw AppError::validation("Catalogue NS1 invalide");
  return parsed;
}

std::string status_refusal(long status) {
  switch (status) {
    case 400:
    case 422:
      return "Symbole invalide, matériel absent ou catalogue obsolète.";
    case 401:
      return "La session centrale n’est plus valide. Reconnectez-vous ; votre saisie est conservée.";
    case 403:
      return "Catalogue NS1 non autorisé : demandez-le à votre administrateur";
    case 409:
      return "Les symboles ont changé. Actualisez puis reprenez votre saisie.";
    default:
      return "Le catalogue NS1 central est indisponible.";
  }
}

nlohmann::json cached_symbols(const sqlite::Connection& db, std::string_view key) {
  const std::optional<std::string> stored = db.query_optional_text("SELECT value FROM settings WHERE key=?1", key);
  if (!stored) return no_symbols();
  nlohmann::json parsed = nlohmann::json::parse(*stored, nullptr, false);
  if (parsed.is_discarded()) throw AppError::validation("Cache invalide");
  return parsed;
}

void store_symbols(sqlite::Connection& db, std::string_view key, const nlohmann::json& document) {
  std::string text;
  try {
    // dump throws when a string is not valid UTF-8; nothing has been stored by then.
    text = document.dump();
  } catch (const nlohmann::json::exception&) {
    throw AppError::validation("Cache invalide");
  }
  database::put_setting(db, key, text);
}

}  // namespace ns1
