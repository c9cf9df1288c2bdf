// Fuzzes every NS1 record reader on any bytes, then the checks on what reads:
// a reader either reads or refuses with Validation; what reads writes a text
// that reads back to the same text; validate_extraction, coverage and
// validate_request refuse only with Validation; the rows of an extraction
// read in turn are those it reads whole, refused alike; a normalised text
// appended is the normalised text; a JSON text read as a record straight
// gives what its parsed value gives, a repeated name keeping its last value.
#include "ns1/checks.hpp"
#include "ns1/members.hpp"

#include "common/json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

template <class Action>
void refused_or(Action&& action) {
  try {
    action();
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation) __builtin_trap();
  }
}

template <class T, class Check>
void read_and_check(std::string_view text, Check&& check) {
  refused_or([&] {
    const T record = ns1::decode<T>(text);
    const std::string written = ns1::encode(record);
    if (ns1::encode(ns1::decode<T>(written)) != written) __builtin_trap();
    check(record);
  });
}

// The text `write` answers, or none when it throws.
template <class Write>
std::optional<std::string> written_or_none(Write&& write) {
  try {
    return write();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// record_of_text against record_of on the parsed value: the same record
// written, or both refused.
template <class T>
void read_as_its_value(std::string_view text) {
  nlohmann::json value;
  try {
    value = common::parse_json(text, common::Duplicates::keep_last);
  } catch (const common::ReadError&) {
    return;
  }
  const auto straight = written_or_none([&] { return ns1::encode(ns1::record_of_text<T>(text, "x")); });
  const auto parsed = written_or_none([&] { return ns1::encode(ns1::record_of<T>(value, "x")); });
  if (straight != parsed) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t pages = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  refused_or([&] { ns1::decode(text); });
  read_and_check<ns1::Row>(text, [](const ns1::Row&) {});
  read_and_check<ns1::Policy>(text, [](const ns1::Policy&) {});
  read_and_check<ns1::Extraction>(text, [&](const ns1::Extraction& extraction) {
    refused_or([&] { ns1::validate_extraction(extraction, pages); });
    refused_or([&] { ns1::coverage(extraction); });
  });
  const auto whole = written_or_none([&] { return ns1::encode(ns1::decode<ns1::Extraction>(text)); });
  const auto in_turn = written_or_none([&] {
    std::vector<ns1::Row> rows;
    ns1::Extraction read = ns1::decode_rows_in_turn(text, [&](ns1::Row& row) { rows.push_back(row); });
    read.rows = std::move(rows);
    return ns1::encode(read);
  });
  if (whole != in_turn) __builtin_trap();
  const auto plain = written_or_none([&] { return "x" + ns1::normalized(text); });
  const auto appended = written_or_none([&] {
    std::string out = "x";
    std::string room(text);
    ns1::append_normalized(out, room);
    return out;
  });
  if (plain != appended) __builtin_trap();
  read_as_its_value<ns1::Extraction>(text);
  read_as_its_value<ns1::Request>(text);
  read_as_its_value<ns1::Policy>(text);
  read_and_check<ns1::Request>(text, [](const ns1::Request& request) {
    refused_or([&] { ns1::validate_request(request); });
  });
  return 0;
}
