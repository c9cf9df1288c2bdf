#include "cahier_vt/presence_answer.hpp"

#include "common/json.hpp"
#include "domain/app_error.hpp"

#include <exception>

namespace cahier_vt {

nlohmann::json read_answer(std::string_view body) {
  if (body.size() > presence_answer_cap) throw domain::AppError::validation("Présence illisible");
  // An empty body (a 204) does not read either.
  try {
    return common::parse_json(body, common::Duplicates::keep_last);
  } catch (const std::exception&) {
    throw domain::AppError::validation("Présence illisible");
  }
}

}  // namespace cahier_vt
