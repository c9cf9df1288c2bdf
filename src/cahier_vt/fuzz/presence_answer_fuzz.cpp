// Fuzzes the reading of a presence answer on any bytes: either a JSON value
// that writes back and reads again to itself, or Validation "Présence
// illisible"; never another error.
#include "cahier_vt/presence_answer.hpp"
#include "domain/app_error.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  try {
    const nlohmann::json answer = cahier_vt::read_answer(body);
    if (cahier_vt::read_answer(answer.dump()) != answer) std::abort();
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation || error.message() != "Présence illisible") std::abort();
  }
  return 0;
}
