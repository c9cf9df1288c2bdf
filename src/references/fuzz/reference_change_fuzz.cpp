// Fuzzes the change command's argument reader and the payload rules that
// need no database on any text: a Change is read or refused by the reader;
// one read gives a payload whose compact text reads back equal, an official
// guard that agrees with the members it names, and aliases that are refused
// with a Validation or written as an array of at most 100 strings of at most
// 500 bytes.
#include "references/catalog_fields.hpp"
#include "references/change.hpp"

#include "common/json.hpp"
#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// A little over the command's bound on the argument text.
constexpr std::size_t max_input = 1 << 20;

template <class Check>
void refused_or(Check&& check) {
  try {
    check();
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation) __builtin_trap();
  }
}

bool names_official(const references::catalog::Change& change) {
  if (change.id && change.id->starts_with("official-")) return true;
  if (!change.data.is_object()) return false;
  for (const char* member :
       {"documentId", "editionId", "sourceId", "targetId", "targetEditionId", "parentId", "categoryId"}) {
    const auto found = change.data.find(member);
    if (found != change.data.end() && found->is_string() && found->get_ref<const std::string&>().starts_with("official-"))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  references::catalog::Change change;
  try {
    change = common::from_text<references::catalog::Change>(input);
  } catch (const std::exception&) {
    return 0;
  }
  const std::string payload = common::write_json(change.data);
  if (!common::json_equal(common::parse_json(payload), change.data)) __builtin_trap();
  if (references::catalog::touches_official(change) != names_official(change)) __builtin_trap();
  refused_or([&] {
    const nlohmann::json aliases = common::parse_json(references::catalog::aliases_json(change.data));
    if (!aliases.is_array() || aliases.size() > 100) __builtin_trap();
    for (const nlohmann::json& alias : aliases)
      if (!alias.is_string() || alias.get_ref<const std::string&>().size() > 500) __builtin_trap();
  });
  for (const char* key : {"number", "title", "label", "name", "kind", "purpose", "decision"})
    refused_or([&] { references::catalog::required(change.data, key); });
  if (change.data.is_object() && change.data.contains("metadata"))
    refused_or([&] { references::catalog::metadata(change.data["metadata"]); });
  return 0;
}
