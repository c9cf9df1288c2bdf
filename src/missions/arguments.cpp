// The readers and writers of the mission records: the commands' record
// arguments and the stored payloads. They depend on the records and the
// error type alone, so that the argument fuzz target builds them without the
// store.
#include "missions/missions.hpp"

#include <nlohmann/json.hpp>

#include <new>

namespace missions {
namespace {

// What `convert` answers, or Validation `refusal` for anything it throws
// but a shortage of memory.
template <class Convert>
auto converted(Convert&& convert, std::string_view refusal) {
  try {
    return convert();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw invalid(refusal);
  }
}

template <class Record>
Record read_argument(const nlohmann::json& argument, std::string_view refusal) {
  return converted([&] { return common::from_value<Record>(argument); }, refusal);
}

template <class Record>
std::string encode_record(const Record& record) {
  return converted([&] { return common::to_text(record); }, invalid_message);
}

}  // namespace

domain::AppError invalid(std::string_view message) { return domain::AppError::validation(std::string(message)); }

template <class Record>
Record decode(std::string_view payload) {
  return converted([&] { return common::from_text<Record>(payload); }, unreadable_message);
}
template mission::Mission decode<mission::Mission>(std::string_view);
template mission::MissionSaisie decode<mission::MissionSaisie>(std::string_view);

std::string encode(const mission::Mission& record) { return encode_record(record); }
std::string encode(const mission::MissionSaisie& record) { return encode_record(record); }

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

}  // namespace missions
