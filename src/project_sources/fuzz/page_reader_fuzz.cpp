// Fuzzes the reader of the private document pages: the input is a stored
// page text (first byte 0) or a proof request's JSON (otherwise, the rest).
// Either the one Validation refusal, or a checked page whose stored form
// reads back to the same text, or a request whose every member was given.
#include "project_sources/document_pages.hpp"

#include "common/json.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

namespace documents = project_sources::documents;

constexpr std::size_t max_input = (1u << 20) + 1;

bool the_refusal(const domain::AppError& error) {
  return error.kind() == domain::ErrorKind::Validation && error.message() == documents::invalid().message();
}

void read_page(std::string_view text) {
  const documents::Page page = documents::read_stored(text);
  const std::string stored = documents::stored_form(page);
  if (stored.size() <= documents::max_page_text && documents::stored_form(documents::read_stored(stored)) != stored)
    __builtin_trap();
}

void read_request(std::string_view text) {
  nlohmann::json value;
  try {
    value = common::parse_json(text);
  } catch (const std::exception&) {
    return;
  }
  const documents::ProofRequest request = documents::decode_proof_request(value);
  if (value.size() != 5 || value["sourceId"] != request.source_id) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if (data[0] == 0)
      read_page(rest);
    else
      read_request(rest);
  } catch (const domain::AppError& error) {
    if (!the_refusal(error)) __builtin_trap();
  }
  return 0;
}
