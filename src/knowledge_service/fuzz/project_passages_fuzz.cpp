// Fuzzes what the project knowledge index reads from outside: any text as a
// published document's stored data either refuses with the one unusable
// archive message or gives passages within the field limits, each locator
// once; the same text as a query either refuses with one of its two
// messages or gives 1 to 12 ascending terms whose expression quotes each.
#include "knowledge_service/project_passages.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace {

namespace index = knowledge_service::project;

void check_document(std::string_view text) {
  std::vector<index::Block> passages;
  try {
    passages = index::blocks(index::document_data(text));
  } catch (const domain::AppError& error) {
    if (error.message() != index::invalid().message()) __builtin_trap();
    return;
  }
  if (passages.empty() || passages.size() > 1 + 2 * index::max_fields) __builtin_trap();
  std::set<std::string> locators;
  for (const index::Block& passage : passages)
    if (!locators.insert(passage.locator).second || passage.text.empty()) __builtin_trap();
}

void check_query(std::string_view text) {
  std::vector<std::string> terms;
  try {
    terms = index::terms(text);
  } catch (const domain::AppError& error) {
    if (error.message() != index::invalid().message() && error.message() != "Recherche limitée à 200 octets")
      __builtin_trap();
    return;
  }
  if (terms.empty() || terms.size() > index::max_terms) __builtin_trap();
  std::size_t quotes = 0;
  for (std::size_t at = 0; at < terms.size(); ++at) {
    if (terms[at].empty() || terms[at].find('"') != std::string::npos) __builtin_trap();
    if (at > 0 && !(terms[at - 1] < terms[at])) __builtin_trap();
  }
  for (const char c : index::match_expression(terms)) quotes += c == '"';
  if (quotes % 2 != 0 || quotes < 2 * terms.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_document(text);
  check_query(text);
  return 0;
}
