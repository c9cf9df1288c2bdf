/*
 * Turns the body of a service answer into a checked value. Both readers go through one strict
 * decoder with a size cap, and a decoding error leaves as a Validation error with the decoder's
 * own message, so a caller gets either a complete value or an exception.
 */
#include "references/remote/publication_answers.hpp"

#include "domain/app_error.hpp"
#include "reference_protocol/decode.hpp"

#include "common/record.hpp"

namespace references::remote::transfer {
namespace {

struct Offset {
  std::uint64_t offset = 0;

  static const common::Record<Offset>& record() {
    static const common::Record<Offset> record{"Offset", {common::required("offset", &Offset::offset)}};
    return record;
  }
};

template <class T>
T decoded(std::string_view body, std::uint64_t cap) {
  auto value = reference_protocol::decode<T>(body, cap);
  if (!value) throw domain::AppError::validation(std::string(value.error().message));
  return std::move(*value);
}

}  // namespace

reference_protocol::Operation operation_answer(std::string_view body) {
  return decoded<reference_protocol::Operation>(body, reference_protocol::operation_cap);
}

std::uint64_t offset_answer(std::string_view body) {
  // Decoding comes first, so a body that is too large or malformed keeps its own message. Only a
  // decoded body reaches the brace test, where [5] is refused and {"offset":5} passes.
  const std::uint64_t offset = decoded<Offset>(body, offset_answer_cap).offset;
  // The array form of a record is no offset answer.
  if (body.find_first_not_of(" \t\r\n") != std::string_view::npos && body[body.find_first_not_of(" \t\r\n")] != '{')
    throw domain::AppError::validation("Schéma JSON invalide");
  return offset;
}

}  // namespace references::remote::transfer
