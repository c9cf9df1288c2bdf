// Cable types and cable settings: declarations, checks, the bounded-text
// test shared by the cable records, and the per-project type entity.
#include "sync_protocol/fiche_vie_cable/cable_type.hpp"

#include <common/hash.hpp>
#include <common/text.hpp>

#include <cmath>

namespace sync_protocol::fiche_vie_cable {

// Checks cable types and the default texts of the cable settings, and derives the entity
// identifier of a type within a project. This bounded-text test serves both checks; it counts code
// points rather than bytes, so an accented letter stored in two bytes counts once, and it refuses
// a NUL anywhere. CableType::issue() returns the first fault as a sentence, and sync_valid() adds
// the demands on the id. type_entity() then hashes that id with the project.
bool text(std::string_view value, std::size_t max_chars) {
  // Records hold valid UTF-8: every byte but a continuation byte starts a code point.
  std::size_t chars = 0;
  for (const char c : value) {
    if (c == '\0') return false;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++chars > max_chars) return false;
  }
  return true;
}

namespace {

constexpr std::string_view name_or_symbol = "nom ou symbole du type de câble invalide";
constexpr std::string_view wrong_kind = "le type de fils doit être paire, quarte ou conducteur";
constexpr std::string_view wrong_count = "nombre de paires, quartes ou conducteurs invalide";
constexpr std::string_view wrong_section = "section invalide";

// Counted in conductors, this allows at most 112 paires, 56 quartes or 224 single conductors.
constexpr std::uint32_t max_conductors = 224;

}  // namespace

// An unknown kind gives 0, which would pass the upper limit, so issue() must reject the kind
// before it looks at the count.
std::uint32_t CableType::conductors() const {
  if (kind == "paire") return count * 2U;
  if (kind == "quarte") return count * 4U;
  if (kind == "conducteur") return count;
  return 0;
}

std::optional<std::string_view> CableType::issue() const {
  if (common::is_blank(name) || !text(name, 120)) return name_or_symbol;
  // The symbol and the id may be empty here; only sync_valid() insists on an id.
  if (!text(symbol, 40) || !text(id, 64)) return name_or_symbol;
  if (kind != "paire" && kind != "quarte" && kind != "conducteur") return wrong_kind;
  if (count < 1 || conductors() > max_conductors) return wrong_count;
  // The section is optional. When given it must be above 0 and at most 400, and 400 itself passes.
  if (section_mm2 && !(std::isfinite(*section_mm2) && *section_mm2 > 0 && *section_mm2 <= 400)) return wrong_section;
  return std::nullopt;
}

// The id feeds the hash in type_entity() exactly as written, so "A" and "A " would become two
// different entities. Refusing outer whitespace prevents that.
bool CableType::sync_valid() const {
  return !issue() && !common::is_blank(id) && common::trim_unicode_whitespace(id) == id;
}

const common::Record<CableType>& CableType::record() {
  static const common::Record<CableType> record{"CableType", {
      common::defaulted("id", &CableType::id),
      common::required("name", &CableType::name),
      common::required("kind", &CableType::kind),
      common::required("count", &CableType::count),
      common::optional("sectionMm2", &CableType::section_mm2),
      common::defaulted("symbol", &CableType::symbol),
      common::defaulted("deleted", &CableType::deleted).omit_when_empty(),
  }};
  return record;
}

// Every text may be empty. The loop goes over pointers to avoid copies, and a new setting must be
// added to the list to be bounded.
std::optional<std::string_view> CableSettings::issue() const {
  for (const std::string* value : {&line_from, &line_to, &station, &establishment, &schema, &origin_connection,
                                   &destination_connection, &temperature, &humidity, &continuity, &witness_pair,
                                   &agent, &entity})
    if (!text(*value, 120)) return "texte trop long";
  return std::nullopt;
}

const common::Record<CableSettings>& CableSettings::record() {
  static const common::Record<CableSettings> record{"CableSettings", {
      common::defaulted("lineFrom", &CableSettings::line_from),
      common::defaulted("lineTo", &CableSettings::line_to),
      common::defaulted("station", &CableSettings::station),
      common::defaulted("establishment", &CableSettings::establishment),
      common::defaulted("schema", &CableSettings::schema),
      common::defaulted("originConnection", &CableSettings::origin_connection),
      common::defaulted("destinationConnection", &CableSettings::destination_connection),
      common::defaulted("temperature", &CableSettings::temperature),
      common::defaulted("humidity", &CableSettings::humidity),
      common::defaulted("continuity", &CableSettings::continuity),
      common::defaulted("witnessPair", &CableSettings::witness_pair),
      common::defaulted("agent", &CableSettings::agent),
      common::defaulted("entity", &CableSettings::entity),
  }};
  return record;
}

// The same project and type id always give the same identifier, so it can be worked out again
// without being stored. Any change to the seed's prefix, separators or order would give existing
// types new identifiers.
common::Uuid type_entity(const common::Uuid& project, std::string_view type_id) {
  std::string seed = "corvantile-cable-type:" + project.to_string() + ":";
  seed.append(type_id);
  const common::Sha256Digest digest = common::sha256(seed);
  common::Uuid::Bytes bytes{};
  // Keeps only the leading bytes of the 32-byte digest, as many as a UUID holds.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
  return common::Uuid(bytes);
}

}  // namespace sync_protocol::fiche_vie_cable
