// The readers of the mission commands' record arguments. They depend on the
// records and the error type alone, so that the argument fuzz target builds
// them without the store.
#include "commands/missions.hpp"

#include <nlohmann/json.hpp>

#include <new>

namespace commands::missions {
namespace {

template <class Record>
Record read_argument(const nlohmann::json& argument, std::string_view refusal) {
  try {
    return common::from_value<Record>(argument);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw invalid(refusal);
  }
}

}  // namespace

domain::AppError invalid(std::string_view message) { return domain::AppError::validation(std::string(message)); }

mission::Mission mission_argument(const nlohmann::json& argument) {
  return read_argument<mission::Mission>(argument, invalid_message);
}

sync_protocol::cahier_vt::Fiche fiche_argument(const nlohmann::json& argument) {
  return read_argument<sync_protocol::cahier_vt::Fiche>(argument, "Fiche invalide.");
}

std::vector<sync_protocol::cahier_vt::Reserve> reserves_argument(const nlohmann::json& argument) {
  return read_argument<std::vector<sync_protocol::cahier_vt::Reserve>>(argument, "Réserves invalides.");
}

common::Uuid identifier(std::string_view text) {
  const std::optional<common::Uuid> parsed = common::Uuid::parse(text);
  if (!parsed) throw invalid("Identifiant invalide.");
  return *parsed;
}

}  // namespace commands::missions
