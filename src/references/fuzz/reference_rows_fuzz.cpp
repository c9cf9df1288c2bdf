// Fuzzes the editor's field rules on outside payloads. The input is read as
// JSON when it is some (the strict reader, at most 127 levels), else taken
// as the text of a member. `metadata` and `required` either refuse with a
// Validation or give back what the rules promise: the metadata unchanged,
// a required text non-blank, of at most 4,000 characters, with no CR, TAB
// or other control character but LF.
#include "references/catalog_fields.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// The fuzzer's inputs stay far below the change command's 64,000 bytes.
constexpr std::size_t max_input = 64'000;

template <class Check>
void refused_or(Check&& check) {
  try {
    check();
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation) __builtin_trap();
  }
}

void required_field(const nlohmann::json& payload, std::string_view key) {
  refused_or([&] {
    const std::string field = references::catalog::required(payload, key);
    const std::u32string characters = common::to_code_points(field);
    if (common::is_blank(field) || characters.size() > references::catalog::max_field_characters) __builtin_trap();
    for (const char32_t c : characters)
      if ((c < 0x20 && c != U'\n') || (c >= 0x7F && c <= 0x9F)) __builtin_trap();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  nlohmann::json value;
  try {
    value = common::parse_json(input);
  } catch (const std::exception&) {
    required_field(nlohmann::json{{"title", common::to_utf8_lossy(input)}}, "title");
    return 0;
  }
  refused_or([&] {
    if (references::catalog::metadata(value) != value) __builtin_trap();
  });
  if (value.is_object())
    for (const auto& [key, member] : value.items()) required_field(value, key);
  required_field(value, "title");
  return 0;
}
