// The mission entry's declaration and rules: its check, the change rule of
// an agent's save, its target, its derived identifier and its digest.
#include "sync_protocol/mission/saisie.hpp"

#include <common/date.hpp>
#include <common/hash.hpp>
#include <common/text.hpp>

#include <set>

namespace sync_protocol::mission {

// Holds the rules of an agent's entry on one mission target: its serialized form, its check, the
// verdict on a save, and its identifier and digest. change_allowed calls `valid` first, ties the
// entry to a target and to the identifier from saisie_entity, then tests the actor, and last the
// state of target and mission. The table also feeds the size limit and the digest through to_text,
// so changing what it writes changes digests too.
const common::Record<MissionSaisie>& MissionSaisie::record() {
  using S = MissionSaisie;
  static const common::Record<S> record{"MissionSaisie", {
      common::required("missionId", &S::mission_id),
      common::required("cahierId", &S::cahier_id),
      common::optional("installation", &S::installation).omit_when_empty().required_in_array(),
      common::required("author", &S::author),
      common::required("authorName", &S::author_name),
      common::required("fiche", &S::fiche),
      common::defaulted("reserves", &S::reserves).omit_when_empty().required_in_array(),
      common::required("updatedAt", &S::updated_at),
      common::optional("device", &S::device).omit_when_empty(),
      common::defaulted("claim", &S::claim).omit_when_empty(),
      common::defaulted("late", &S::late).omit_when_empty(),
  }};
  return record;
}

namespace {

constexpr std::size_t max_reserves = 100;
constexpr std::size_t max_text = 4000;
constexpr std::size_t max_photos = 3;
constexpr std::size_t max_photo_name = 200;
constexpr std::uint32_t first_field_number = 9001;
constexpr std::size_t max_written = 921600;

bool reserve_ok(const cahier_vt::Reserve& reserve) {
  // A reserve that already carries a lift is refused, and so is number 9000, one below the first
  // allowed.
  if (!identifier(reserve.id) || reserve.number < first_field_number || reserve.lift) return false;
  if (common::is_blank(reserve.identification) || !common::text_ok(reserve.identification, max_text)) return false;
  if (reserve.observations.size() > max_text || reserve.photos.size() > max_photos) return false;
  for (const cahier_vt::PhotoRef& photo : reserve.photos)
    if (!identifier(photo.id) || photo.name.size() > max_photo_name) return false;
  return true;
}

bool reserves_ok(const std::vector<cahier_vt::Reserve>& reserves) {
  if (reserves.size() > max_reserves) return false;
  // The views point into the strings of `reserves`, which stay in place for the whole call.
  std::set<std::string_view> ids;
  std::set<std::uint32_t> numbers;
  for (const cahier_vt::Reserve& reserve : reserves) {
    if (!reserve_ok(reserve)) return false;
    // The id and the number must each be unique: a new id with a repeated number is refused.
    if (!ids.insert(reserve.id).second || !numbers.insert(reserve.number).second) return false;
  }
  return true;
}

}  // namespace

bool MissionSaisie::valid() const {
  if (mission_id == common::Uuid{} || cahier_id == common::Uuid{}) return false;
  if (!identifier(fiche.id)) return false;
  if ((installation && !identifier(*installation)) || (device && !identifier(*device))) return false;
  if (!common::Uuid::parse(author) || !text(author_name)) return false;
  if (!common::parse_rfc3339(updated_at)) return false;
  if (!reserves_ok(reserves)) return false;
  // Measures the whole serialized entry, fiche included, and comes last because it has to write it
  // all out.
  return common::to_text(*this).size() <= max_written;
}

SaisieVerdict MissionSaisie::change_allowed(const MissionSaisie* stored, const Mission& mission,
                                            const common::Uuid& entity, std::string_view actor) const {
  const auto refused = [](std::string_view code) { return SaisieVerdict{code, false}; };
  if (!valid()) return refused("saisie_invalid");
  // The installation must match exactly: an entry for one installation does not fit a whole-fiche
  // target.
  const Target* held = mission.target(cahier_id, fiche.id, installation);
  if (held == nullptr) return refused("saisie_binding");
  // Computed from the entry's own mission_id, so an entry naming another mission yields another
  // identifier and is refused.
  if (saisie_entity(mission_id, *held) != entity) return refused("saisie_binding");
  if (actor != mission.assignee || actor != author) return refused("not_assignee");
  if (stored != nullptr && (stored->author != author || stored->mission_id != mission_id))
    return refused("saisie_binding");
  if (held->validated()) return refused("mission_validated");
  // Late work is accepted with the second value set, not refused. Standing before the "transmise"
  // test, this also admits work on a withdrawn target of a transmitted mission; standing after the
  // validation test, it never admits work on a validated target.
  if (mission.state == "annulee" || held->withdrawn) return {std::nullopt, true};
  if (mission.state == "transmise") return refused("mission_transmitted");
  return {};
}

// Withdrawal and review stay unset, so the result serves to identify the target, not to tell its
// status.
Target MissionSaisie::target() const {
  Target result;
  result.cahier_id = cahier_id;
  result.fiche = fiche.id;
  result.installation = installation;
  return result;
}

std::string MissionSaisie::digest() const {
  MissionSaisie copy = *this;
  // Cleared on the copy so that the same work has the same digest whether late or not; `attests`
  // depends on this.
  copy.late = false;
  return common::sha256_hex(common::to_text(copy));
}

common::Uuid saisie_entity(const common::Uuid& mission, const Target& target) {
  // This prefix is part of the hashed text: changing it would give every entry a new identifier.
  constexpr std::string_view name_space = "corvantile-mission-saisie-v1";
  std::string seed(name_space);
  seed.append(mission.bytes().begin(), mission.bytes().end());
  seed.append(target.cahier_id.bytes().begin(), target.cahier_id.bytes().end());
  seed.append(target.fiche);
  // The identifiers before the fiche have a fixed length, but the fiche does not. Without this
  // separator, fiche "A1" with installation "2" and fiche "A" with installation "12" would both
  // end in "A12" and share an identifier.
  seed.push_back('\0');
  // An absent installation adds nothing, as an empty one would; the two cannot be confused, since
  // `identifier` refuses blank values.
  if (target.installation) seed.append(*target.installation);
  const common::Sha256Digest digest = common::sha256(seed);
  common::Uuid::Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
  return common::Uuid(bytes);
}

}  // namespace sync_protocol::mission
