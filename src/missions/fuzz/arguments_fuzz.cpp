// Fuzzes the record arguments of the mission commands as they read them.
// The first byte picks the command (even: mission_save, odd:
// mission_saisie_save); the rest is the JSON text of its argument object,
// read as the call's decoder reads it (at most 1 MiB, 127 levels). Every
// refusal is a Validation error with the command's message; whatever reads
// writes and reads back equal; an entry read runs its check, digest,
// identifier and save rule under a mission that hands it its target.
#include "missions/missions.hpp"

#include "common/json.hpp"
#include "sync_protocol/mission/saisie.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

namespace mission = sync_protocol::mission;

constexpr std::size_t max_input = 1 << 20;

const std::set<std::string_view> refusals = {"Mission invalide.", "Fiche invalide.", "Réserves invalides.",
                                             "Identifiant invalide."};

void check(bool condition) {
  if (!condition) std::abort();
}

template <class Record>
void round_trip(const Record& record) {
  const std::string text = common::to_text(record);
  check(common::from_text<Record>(text) == record);
}

const nlohmann::json& member(const nlohmann::json& arguments, const char* key) {
  static const nlohmann::json absent;
  const auto found = arguments.find(key);
  return found == arguments.end() ? absent : *found;
}

std::string_view text_member(const nlohmann::json& arguments, const char* key) {
  const nlohmann::json& value = member(arguments, key);
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

void mission_save(const nlohmann::json& arguments) {
  const mission::Mission proposed = missions::mission_argument(member(arguments, "mission"));
  round_trip(proposed);
  (void)proposed.change_allowed(nullptr, proposed.created_by, true);
  (void)proposed.change_allowed(&proposed, proposed.assignee, false);
}

void mission_saisie_save(const nlohmann::json& arguments) {
  mission::MissionSaisie entry;
  entry.fiche = missions::fiche_argument(member(arguments, "fiche"));
  entry.reserves = missions::reserves_argument(member(arguments, "reserves"));
  entry.mission_id = missions::identifier(text_member(arguments, "missionId"));
  entry.cahier_id = missions::identifier(text_member(arguments, "cahierId"));
  if (const nlohmann::json& installation = member(arguments, "installation"); installation.is_string())
    entry.installation = installation.get<std::string>();
  entry.author = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
  entry.author_name = "Anne Martin";
  entry.updated_at = "2026-12-01T08:00:00+00:00";
  round_trip(entry);
  check(entry.digest().size() == 64);
  mission::Mission held;
  held.assignee = entry.author;
  held.state = "attribuee";
  held.targets = {entry.target()};
  const common::Uuid id = mission::saisie_entity(entry.mission_id, held.targets[0]);
  const mission::SaisieVerdict verdict = entry.change_allowed(nullptr, held, id, entry.author);
  check(verdict.refusal.has_value() == !entry.valid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  nlohmann::json arguments;
  try {
    arguments = common::parse_json(text, common::Duplicates::keep_last);
  } catch (const common::ReadError&) {
    return 0;
  }
  if (!arguments.is_object()) return 0;
  try {
    if (data[0] % 2 == 0) {
      mission_save(arguments);
    } else {
      mission_saisie_save(arguments);
    }
  } catch (const domain::AppError& error) {
    check(error.kind() == domain::ErrorKind::Validation && refusals.contains(error.message()));
  }
  return 0;
}
