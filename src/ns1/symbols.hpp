// The manual NS1 symbols held by the documentary service: the answer read in
// bounded chunks and parsed once, the refusal of each status, and the last
// document received kept per local user in the settings table.
//
//   ns1::SymbolsAnswer answer;
//   answer.append(chunk);                          // Validation past 4 194 304 bytes
//   const nlohmann::json document = answer.document();
//   ns1::store_symbols(db, ns1::symbols_key(user.id), document);
//
//   const nlohmann::json shown = ns1::symbols_request(app, change, cached);  // the command
//
// symbols_request blocks on the network: run it on the blocking pool; it
// takes the store mutex only for its checks and the cache.
#pragma once

#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace ns1 {

inline constexpr std::size_t max_symbols_bytes = 4'194'304;

/// The settings key of `user_id`'s cached document.
std::string symbols_key(std::string_view user_id);

/// The document answered when nothing is cached: {"entries": [], "revision": "0"}.
nlohmann::json no_symbols();

/// The body of a 2xx answer, gathered chunk by chunk.
class SymbolsAnswer {
 public:
  /// Validation "Catalogue NS1 trop volumineux" when the bytes so far would
  /// pass max_symbols_bytes.
  void append(std::string_view chunk);
  /// The body parsed as JSON: Validation "Catalogue NS1 invalide".
  nlohmann::json document() const;

 private:
  std::string body_;
};

/// The Validation message of a status other than 2xx.
std::string status_refusal(long status);

/// The cached document, or no_symbols() without a row; Validation "Cache
/// invalide" for a stored text that is no JSON.
nlohmann::json cached_symbols(const sqlite::Connection& db, std::string_view key);

/// Inserts or replaces the cached document as compact JSON text; Validation
/// "Cache invalide" when it cannot be written as text.
void store_symbols(sqlite::Connection& db, std::string_view key, const nlohmann::json& document);

/// The command ns1_symbols_request: the cached document, or the service's
/// one after a read or a change (`change` none or null for a read).
nlohmann::json symbols_request(shell::App& app, const std::optional<nlohmann::json>& change, bool cached);

}  // namespace ns1
