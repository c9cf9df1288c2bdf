// The documentary service's answers during a publication, read strictly:
// the state of an operation and the offset the service holds of an object.
//
//   const reference_protocol::Operation operation = transfer::operation_answer(body);
//   const std::uint64_t offset = transfer::offset_answer(body);
#pragma once

#include "reference_protocol/publication.hpp"

#include <cstdint>
#include <string_view>

namespace references::remote::transfer {

/// The most bytes of an offset answer.
inline constexpr std::uint64_t offset_answer_cap = 1'024;

/// An Operation of at most reference_protocol::operation_cap bytes;
/// Validation "JSON trop volumineux", "JSON ambigu ou invalide" or "Schéma
/// JSON invalide".
reference_protocol::Operation operation_answer(std::string_view body);

/// The `offset` of an object {"offset": n} with no other member, at most
/// offset_answer_cap bytes; the same three refusals.
std::uint64_t offset_answer(std::string_view body);

}  // namespace references::remote::transfer
