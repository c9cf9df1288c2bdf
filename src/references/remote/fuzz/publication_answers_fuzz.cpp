// Fuzzes the documentary service's answers during a publication: the first
// byte chooses the reader (even: an Operation, odd: an offset), the rest is
// the answer. Every outcome is a value or one of the three JSON refusals; an
// offset read back from its own compact form is the same offset.
#include "domain/app_error.hpp"
#include "references/remote/publication_answers.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void expect_json_refusal(const domain::AppError& error) {
  const std::string& message = error.message();
  if (error.kind() != domain::ErrorKind::Validation ||
      (message != "JSON trop volumineux" && message != "JSON ambigu ou invalide" && message != "Schéma JSON invalide"))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace transfer = references::remote::transfer;
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if (data[0] % 2 == 0) {
      const reference_protocol::Operation operation = transfer::operation_answer(body);
      if (body.size() > reference_protocol::operation_cap) __builtin_trap();
      (void)operation;
    } else {
      const std::uint64_t offset = transfer::offset_answer(body);
      if (body.size() > transfer::offset_answer_cap) __builtin_trap();
      if (transfer::offset_answer("{\"offset\":" + std::to_string(offset) + "}") != offset) __builtin_trap();
    }
  } catch (const domain::AppError& error) {
    expect_json_refusal(error);
  }
  return 0;
}
