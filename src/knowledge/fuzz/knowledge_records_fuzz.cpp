// Random archived records through fields then proofs: passages hold at most
// 1000 characters and number at most 4096, every proof built passes
// Proof::validate, one proof per passage; refusals are the fixed messages or
// the budget. The title also goes through query.
//
// Input: JSON {"title": text, "inputs": {name: text}, "result": any}, any of
// them absent; other bytes: the first line is the title, each further line
// "name=value" one input.
#include "knowledge/records.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What one fuzz input decodes to. A member the input lacks keeps its default: an empty title, no
// inputs, a null result. The line form has no way to give a result, so it stays null there.
struct Record {
  std::string title;
  knowledge::records::Inputs inputs;
  nlohmann::json result;
};

// Throws on bytes that are not acceptable JSON, which is what sends the caller to read_lines.
// Valid JSON that is not an object, such as 12, does not throw and yields an empty record. Members
// of the wrong type are skipped.
Record read_json(std::string_view bytes) {
  common::strict_precheck(bytes, 1U << 20);
  const nlohmann::json value = common::parse_json(bytes);
  Record record;
  if (!value.is_object()) return record;
  if (const auto title = value.find("title"); title != value.end() && title->is_string()) record.title = *title;
  if (const auto inputs = value.find("inputs"); inputs != value.end() && inputs->is_object())
    for (const auto& [name, text] : inputs->items())
      if (text.is_string()) record.inputs.emplace(name, text.get<std::string>());
  if (const auto result = value.find("result"); result != value.end()) record.result = *result;
  return record;
}

Record read_lines(std::string_view bytes) {
  Record record;
  record.title = bytes.substr(0, bytes.find('\n'));
  // `start` is the position of the line feed before the line being read. For "T\na=1\nb" it is 1,
  // giving a = "1", then 5, giving b with an empty value. A line feed at the very end adds an
  // input with an empty name.
  for (std::size_t start = bytes.find('\n'); start != std::string_view::npos;) {
    const std::string_view rest = bytes.substr(start + 1);
    const std::string_view line = rest.substr(0, rest.find('\n'));
    const std::size_t equals = line.find('=');
    record.inputs.emplace(line.substr(0, equals), equals == std::string_view::npos ? "" : line.substr(equals + 1));
    start = bytes.find('\n', start + 1);
  }
  return record;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes, C3 A9, and
// counts once.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A budget error passes whatever its text; any other error must carry exactly one of `messages`.
bool budget_or(const knowledge::Error& error, std::initializer_list<std::string_view> messages) {
  return error.kind() == knowledge::Error::Kind::budget ||
         std::ranges::find(messages, error.text()) != messages.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Record record;
  try {
    record = read_json(bytes);
  } catch (const std::exception&) {
    record = read_lines(bytes);
  }

  // The cut is at 256 bytes, so it can split a multibyte character; fields below gets the whole
  // title.
  if (const auto query = knowledge::records::query(record.title.substr(0, 256)); query) {
    if (query->terms.empty() || query->terms.size() > 12 || !std::ranges::is_sorted(query->identifiers)) std::abort();
  } else if (!budget_or(query.error(), {"recherche invalide"})) {
    std::abort();
  }

  const auto passages = knowledge::records::fields(record.title, record.inputs, record.result);
  if (!passages) {
    if (!budget_or(passages.error(), {"champ archivé invalide"})) std::abort();
    return 0;
  }
  if (passages->size() > 4096) std::abort();
  for (const auto& passage : *passages)
    if (passage.text.empty() || characters(passage.text) > 1000 || !passage.locator.starts_with('/')) std::abort();

  // The source is constant, so the outcome of proofs varies only with the passages.
  const knowledge::records::Source source{"version-1", std::string(64, 'a'), "ite-record-fields-1",
                                          knowledge::Scope::of_project("org", "proj"), 1, 0};
  const auto proofs = source.proofs(*passages);
  if (!proofs) {
    if (!budget_or(proofs.error(), {"preuve invalide", "localisation de preuve dupliquée"})) std::abort();
    return 0;
  }
  // Equal counts show that no passage was dropped or merged with another on the way to its proof.
  if (proofs->size() != passages->size()) std::abort();
  for (const auto& [id, proof] : *proofs)
    if (id != proof.id || !proof.validate()) std::abort();
  return 0;
}
