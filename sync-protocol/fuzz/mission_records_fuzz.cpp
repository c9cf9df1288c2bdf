// Fuzzes the mission records. The first byte picks the record (a mission, a
// target, a transmission, an entry, or a payload); the rest is JSON text.
// Text and buffered content accept the same inputs and whatever is read
// writes and reads back equal on every road. A mission read also runs its
// rules: its check, an unchanged version against itself (allowed exactly
// when valid and not cancelled), a creation from it, and each of its targets
// looked up. An entry read runs its check, digest (blind to `late`),
// identifier, and the save rule and attestation under a mission made for it.
#include "roads.hpp"

#include "sync_protocol/mission.hpp"
#include "sync_protocol/mission/notebook.hpp"
#include "sync_protocol/payload.hpp"

#include <common/hash.hpp>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <optional>
#include <string_view>

namespace {

namespace mission = sync_protocol::mission;

constexpr std::size_t max_input = 1 << 20;

void exercise(const mission::Mission& m) {
  const bool valid = m.valid();
  (void)m.active();
  const auto unchanged = m.change_allowed(&m, m.assignee, true);
  if (!valid) {
    fuzz_roads::check(unchanged == "mission_invalid");
    fuzz_roads::check(m.change_allowed(nullptr, m.created_by, true) == "mission_invalid");
    return;
  }
  fuzz_roads::check(unchanged == (m.state == "annulee" ? std::optional<std::string_view>("mission_cancelled")
                                                        : std::nullopt));
  const auto created = m.change_allowed(nullptr, m.created_by, true);
  bool untouched = m.state == "attribuee";
  for (const mission::Target& target : m.targets) {
    untouched = untouched && !target.withdrawn && !target.review;
    fuzz_roads::check(m.target(target.cahier_id, target.fiche, target.installation) == &target);
  }
  fuzz_roads::check(created.has_value() != untouched);
}

// The entry under the mission that hands its target to its author.
void exercise(const mission::MissionSaisie& entry) {
  const bool valid = entry.valid();
  mission::MissionSaisie early = entry;
  early.late = !entry.late;
  fuzz_roads::check(early.digest() == entry.digest() && entry.digest().size() == 64);
  mission::Mission m;
  m.assignee = entry.author;
  m.state = "attribuee";
  m.targets = {entry.target()};
  const common::Uuid id = mission::saisie_entity(entry.mission_id, m.targets[0]);
  const mission::SaisieVerdict verdict = entry.change_allowed(&entry, m, id, entry.author);
  fuzz_roads::check(valid ? verdict == mission::SaisieVerdict{} : verdict.refusal == "saisie_invalid");
  m.targets[0].review = mission::Review{"m", "M", "t", "validee", ""};
  const std::map<common::Uuid, mission::Mission> missions{{entry.mission_id, m}};
  const sync_protocol::cahier_vt::Attested set = mission::attested(std::span(&entry, 1), missions);
  for (const auto& [operation, pointing] : entry.fiche.records)
    fuzz_roads::check(set.record(entry.fiche.id, operation, pointing) == (pointing.signed_by == entry.author));
}

std::optional<mission::Mission> read(std::string_view text) {
  try {
    return common::from_text<mission::Mission>(text);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      fuzz_roads::check_roads<mission::Mission>(text);
      if (const auto m = read(text)) exercise(*m);
      break;
    case 1: fuzz_roads::check_roads<mission::Target>(text); break;
    case 2: fuzz_roads::check_roads<mission::Transmission>(text); break;
    case 3:
      fuzz_roads::check_roads<mission::MissionSaisie>(text);
      try {
        exercise(common::from_text<mission::MissionSaisie>(text));
      } catch (const common::ReadError&) {
      }
      break;
    default:
      fuzz_roads::check_roads<sync_protocol::Payload>(text);
      try {
        const auto payload = common::from_text<sync_protocol::Payload>(text);
        const bool sendable = payload.validate();
        if (const auto* m = payload.get_if<mission::Mission>()) {
          fuzz_roads::check(sendable == m->valid());
          exercise(*m);
        }
        if (const auto* entry = payload.get_if<mission::MissionSaisie>()) {
          fuzz_roads::check(sendable == entry->valid());
          exercise(*entry);
        }
      } catch (const common::ReadError&) {
      }
  }
  return 0;
}
