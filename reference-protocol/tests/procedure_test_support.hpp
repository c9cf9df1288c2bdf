// Builders of procedure documents for the tests: a minimal accepted-looking
// document in compact form, with its parts replaceable.
#pragma once

#include "reference_protocol/procedures/document.hpp"

#include "common/json.hpp"
#include "common/record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace procedure_test {

/// A block object with the five required members and `extra` members after them.
inline std::string block(std::string_view id = "b1", std::string_view extra = {}, std::string_view kind = "check",
                         std::string_view text = "Vérifier") {
  return R"({"id":")" + std::string(id) + R"(","kind":")" + std::string(kind) + R"(","text":")" + std::string(text) +
         R"(","review":"verifie","rows":[])" + std::string(extra) + "}";
}

/// The compact form of block(id) with nothing else: the three null members written.
inline std::string block_written(std::string_view id = "b1", std::string_view kind = "check",
                                 std::string_view text = "Vérifier") {
  return R"({"id":")" + std::string(id) + R"(","kind":")" + std::string(kind) + R"(","text":")" + std::string(text) +
         R"(","review":"verifie","source":null,"issue":null,"rows":[],"measurement":null})";
}

inline std::string section(std::string_view id, std::string_view blocks) {
  return R"({"id":")" + std::string(id) + R"(","title":"Section","blocks":[)" + std::string(blocks) + "]}";
}

/// A document in compact form, every member but the sections fixed.
inline std::string document(std::string_view sections = {}, std::string_view head = {}) {
  std::string text = "{";
  text.append(head);
  text += R"("schemaVersion":1,"procedureId":"proc-1","revisionId":"rev-1","reference":"MO 0001","title":"Titre",)"
          R"("version":"A","owner":"Maintenance","rightsVerified":true,"distribution":"global","family":"Essais",)"
          R"("effectiveAt":"2024-01-01T00:00:00Z","source":null,"sections":[)";
  text.append(sections).append("]}");
  return text;
}

/// The refusal of an array of `length` values where `taken` are expected, on
/// each road: text sees characters where the array should close, a parsed
/// value and buffered content count the elements.
template <class T>
void expect_too_long(std::string_view text, std::size_t length, std::size_t taken) {
  const auto refusal = [](auto read) -> std::string {
    try {
      read();
    } catch (const common::ReadError& error) {
      const std::string message = error.what();
      return message.substr(0, message.find(" at line "));
    }
    return "read";
  };
  const std::string counted = "invalid length " + std::to_string(length) + ", expected ";
  EXPECT_EQ(refusal([&] { common::from_text<T>(text); }), "trailing characters") << text;
  EXPECT_EQ(refusal([&] { common::from_value<T>(common::parse_json(text)); }), counted + "fewer elements in array") << text;
  EXPECT_EQ(refusal([&] { common::from_content<T>(common::parse_content(text)); }),
            counted + std::to_string(taken) + " elements in sequence")
      << text;
}

template <class T>
T read(std::string_view text) {
  return common::from_text<T>(text);
}

}  // namespace procedure_test
