#include "shell/invoke.hpp"

#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

namespace shell {

std::size_t JsonText::size() const noexcept {
  std::size_t total = text.size();
  for (const ByteMember& member : byte_members)
    for (const Bytes& value : member.values) total += value.size();
  return total;
}

Answer Answer::value(std::string json_text) { return {Form::Value, std::move(json_text), {}}; }

Answer Answer::binary(Bytes bytes) { return {Form::Binary, {}, std::move(bytes)}; }

Answer Answer::failure(const domain::AppError& error) {
  try {
    return {Form::Failure, error.to_json().dump(), {}};
  } catch (const nlohmann::json::exception& serialiser_error) {
    return failure_text(serialiser_error.what());
  }
}

Answer Answer::failure_text(std::string_view text) {
  // A name the host passes on may hold any bytes; they must not make the
  // refusal itself fail.
  return {Form::Failure, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}

}  // namespace shell
