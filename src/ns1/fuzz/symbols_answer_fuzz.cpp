// The symbols document as the service may answer it: random bytes, cut into
// chunks of random sizes, gathered under the size bound and parsed once; a
// document that reads is cached and must read back from the cache unchanged;
// any other outcome is one of the answer's French refusals.
#include "domain/app_error.hpp"
#include "ns1/symbols.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  static sqlite::Connection db = [] {
    sqlite::Connection opened = sqlite::Connection::open(":memory:");
    opened.execute_batch("CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    return opened;
  }();
  ns1::SymbolsAnswer answer;
  try {
    for (std::size_t at = 0; at < bytes.size(); at += piece) answer.append(bytes.substr(at, piece));
    const nlohmann::json document = answer.document();
    ns1::store_symbols(db, ns1::symbols_key("u"), document);
    if (ns1::cached_symbols(db, ns1::symbols_key("u")) != document) std::abort();
  } catch (const domain::AppError& error) {
    if (error.message() != "Catalogue NS1 invalide" && error.message() != "Catalogue NS1 trop volumineux") std::abort();
  }
  return 0;
}
