// Fuzzes the reader of a published document's stored data: any text either
// refuses with the document failure alone or gives a record whose JSON text
// reads back equal.
#include "documents/document_data.hpp"
#include "documents/failure.hpp"
#include "domain/app_error.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  documents::IteDocumentData record;
  try {
    record = documents::read_data(text);
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Storage || error.message() != documents::failure_message) __builtin_trap();
    return 0;
  }
  if (documents::read_data(documents::json(record)) != record) __builtin_trap();
  return 0;
}
