// Fuzzes the decoding of a sheet row's stored texts: any text is decoded as
// an inputs map and as a calculation; each either refuses with the Storage
// message alone or gives a value that encodes and decodes back equal.
#include "domain/app_error.hpp"
#include "ite/sheet_records.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

template <class T>
void round_trip(std::string_view text) {
  T value;
  try {
    value = ite::sheets::decode<T>(text);
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Storage || error.message() != ite::sheets::unreadable_message)
      __builtin_trap();
    return;
  }
  if (ite::sheets::decode<T>(ite::sheets::encode(value)) != value) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<ite::Inputs>(text);
  round_trip<ite::Calculation>(text);
  return 0;
}
