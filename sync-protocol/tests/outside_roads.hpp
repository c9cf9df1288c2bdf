// What the outside tools answer for a record read on the three roads (text, a
// parsed value, buffered content): under "text", "value" and "content", the
// record written back compactly or its refusal ("error: ..." without its place).
#pragma once

#include <common/json.hpp>
#include <common/record.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace outside {

inline std::string refusal(const common::ReadError& error) {
  const std::string message = error.what();
  return "error: " + message.substr(0, message.find(" at line "));
}

// `read` keeps the record of the first road that read it.
template <class T>
nlohmann::json roads(const std::string& text, std::optional<T>& read) {
  nlohmann::json out = nlohmann::json::object();
  const auto attempt = [&](const char* road, auto reader) {
    try {
      T record = reader();
      out[road] = common::to_text(record);
      if (!read) read = std::move(record);
    } catch (const common::ReadError& error) {
      out[road] = refusal(error);
    }
  };
  attempt("text", [&] { return common::from_text<T>(text); });
  attempt("value", [&] { return common::from_value<T>(common::parse_json(text, common::Duplicates::keep_last)); });
  attempt("content", [&] { return common::from_content<T>(common::parse_content(text)); });
  return out;
}

template <class T>
nlohmann::json written(const std::string& text) {
  std::optional<T> read;
  return roads(text, read);
}

}  // namespace outside
