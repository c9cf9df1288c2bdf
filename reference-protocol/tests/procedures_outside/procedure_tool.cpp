// A command-line face of the procedure records for the outside checks. Inputs
// and answers are separated by NUL bytes (JSON text holds none).
//
//   procedure_tool documents text|value|content
//        each input read as a document on that road (text; a tree parsed
//        with the last of repeated names; buffered content) and written
//        back compactly, or "refused: <message>"
//   procedure_tool validate
//        each input read as a document from text and validated: "accepted",
//        the first broken rule, or "refused: <message>" when it does not read
//   procedure_tool evaluate
//        each input a JSON array [criterion, value, unit]: "conforme",
//        "non conforme" or the refusal's message
//   procedure_tool decimal
//        each input a JSON array [text, precision]: the exact integer or the
//        refusal's message
#include "reference_protocol/procedures/document.hpp"
#include "reference_protocol/procedures/validation.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

namespace {

namespace procedures = reference_protocol::procedures;

std::string read_stdin() {
  std::string text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) text.append(buffer, n);
  return text;
}

void each_input(std::string_view input, const std::function<std::string(std::string_view)>& answer) {
  for (std::size_t start = 0, index = 0; start <= input.size(); ++index) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    if (index > 0) std::cout << '\0';
    std::cout << answer(input.substr(start, end - start));
    start = end + 1;
  }
}

std::string digits(procedures::Decimal value) {
  const bool negative = value < 0;
  std::string text;
  do {
    const int digit = static_cast<int>(value % 10);
    text.insert(text.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    value /= 10;
  } while (value != 0);
  return negative ? "-" + text : text;
}

std::string document(std::string_view road, std::string_view text) {
  try {
    procedures::Document read;
    if (road == "text")
      read = common::from_text<procedures::Document>(text);
    else if (road == "value")
      read = common::from_value<procedures::Document>(common::parse_json(text, common::Duplicates::keep_last));
    else
      read = common::from_content<procedures::Document>(common::parse_content(text));
    std::string out;
    procedures::append_compact(out, read);
    return out;
  } catch (const common::ReadError& error) {
    return "refused: " + std::string(error.what());
  }
}

std::string validate(std::string_view text) {
  try {
    const auto problem = procedures::validate(common::from_text<procedures::Document>(text));
    return problem ? std::string(*problem) : "accepted";
  } catch (const common::ReadError& error) {
    return "refused: " + std::string(error.what());
  }
}

std::string evaluate(std::string_view line) {
  const nlohmann::json input = common::parse_json(line);
  const auto criterion = common::from_value<procedures::Criterion>(input.at(0));
  const auto verdict =
      procedures::evaluate(criterion, input.at(1).get_ref<const std::string&>(), input.at(2).get_ref<const std::string&>());
  if (!verdict) return std::string(verdict.refusal);
  return *verdict.value ? "conforme" : "non conforme";
}

std::string decimal(std::string_view line) {
  const nlohmann::json input = common::parse_json(line);
  const auto value = procedures::decimal(input.at(0).get_ref<const std::string&>(), input.at(1).get<std::uint32_t>());
  if (!value) return std::string(value.refusal);
  return digits(*value.value);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  const std::string_view road = argc > 2 ? argv[2] : "";
  if (command == "documents" && (road == "text" || road == "value" || road == "content")) {
    each_input(read_stdin(), [&](std::string_view text) { return document(road, text); });
    return 0;
  }
  if (command == "validate") {
    each_input(read_stdin(), validate);
    return 0;
  }
  if (command == "evaluate") {
    each_input(read_stdin(), evaluate);
    return 0;
  }
  if (command == "decimal") {
    each_input(read_stdin(), decimal);
    return 0;
  }
  std::cerr << "usage: procedure_tool documents text|value|content | validate | evaluate | decimal\n";
  return 2;
}
