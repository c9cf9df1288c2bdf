// Fuzzes every NS1 record reader on any bytes, then the checks on what reads:
// a reader either reads or refuses with Validation; what reads writes a text
// that reads back to the same text; validate_extraction, coverage and
// validate_request refuse only with Validation.
#include "ns1/checks.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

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
  read_and_check<ns1::Request>(text, [](const ns1::Request& request) {
    refused_or([&] { ns1::validate_request(request); });
  });
  return 0;
}
