// Any bytes as what a collection reading takes from outside: the OCR text of
// a page (folded, tokenised, read for codes, footers, rack fronts and
// tables), the title-block reading of a page when the bytes are JSON, and
// words of a schema page cut from the same text. Every reader returns; an
// inventory keeps at most 200 anomalies and stays UTF-8 from UTF-8; the
// comparison form of a text is its own comparison form.
//   build-fuzz/src/fuzz_collection_readings -max_total_time=60 ../src/collection/fuzz/collection_readings
#include "collection/inventory.hpp"
#include "collection/racks.hpp"
#include "collection/run.hpp"
#include "collection/schemas.hpp"
#include "collection/text.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <exception>
#include <string_view>

namespace {

[[noreturn]] void broken() { std::abort(); }

// Words of the text's lines, laid out on a grid by their line and rank.
std::vector<local_ocr::Word> words_of(std::string_view text) {
  std::vector<local_ocr::Word> words;
  float y = 0;
  for (std::size_t start = 0; start < text.size() && words.size() < 200;) {
    const auto end = std::min(text.find_first_of(" \n", start), text.size());
    if (end > start) {
      const float x = static_cast<float>(words.size() % 7) * 35.0F;
      words.push_back({std::string(text.substr(start, end - start)), {x, y, x + 30.0F, y + 10.0F}});
    }
    if (end < text.size() && text[end] == '\n') y += 12.0F;
    start = end + 1;
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace collection = collection;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = common::is_utf8(text);
  const std::string folded = collection::fold(text);
  if (utf8 && collection::fold(folded) != folded) broken();
  for (const std::string_view token : collection::tokens(folded)) {
    if (token.empty() || token.front() == '-' || token.back() == '-') broken();
    (void)collection::footer_code(token);
  }
  (void)collection::code_of(text, true);
  (void)collection::code_of(text, false);
  (void)collection::is_garde(2, text);
  (void)collection::pip_reference(text);
  const std::vector<local_ocr::Word> words = words_of(text);
  for (const collection::Cep& cep : collection::facade_ceps(text).strips) {
    if (cep.numero == 0) broken();
  }
  for (const collection::Cep& cep : collection::facade_ceps_words(words).strips) {
    if (cep.numero == 0) broken();
  }
  std::vector<collection::GardeReading> readings;
  try {
    const nlohmann::json value = common::parse_json(text);
    readings = {{1, value}, {2, value}};
    (void)collection::iso(value);
  } catch (const std::exception&) {
    readings = {{1, {{"nature", "document"}, {"code", text}, {"lignes", {{{"numero", text}}}}}}};
  }
  const std::vector<collection::PageText> texts = {{1, std::string(text)}, {2, std::string(text)}, {3, std::string(text)}};
  collection::SchemaWords schema_words = {{3, words}};
  const nlohmann::json result = collection::inventory_with(3, texts, readings, {2}, {3}, false, schema_words);
  if (result["collection"]["anomalies"].size() > collection::max_anomalies) broken();
  const std::string written = collection::fit(result, 2048).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (utf8 && !common::is_utf8(written)) broken();
  return 0;
}
