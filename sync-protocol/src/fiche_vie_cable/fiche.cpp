// The cable life sheet's declaration, its check and validity, and the
// reading and cell-key parsing the check rests on.
#include "sync_protocol/fiche_vie_cable/fiche.hpp"

#include <common/date.hpp>
#include <common/text.hpp>

#include <charconv>
#include <cmath>

namespace sync_protocol::fiche_vie_cable {

// The declaration is a function-local static: built on the first call, safely even from several
// threads, and shared by later calls.
const common::Record<CableEnd>& CableEnd::record() {
  static const common::Record<CableEnd> record{"CableEnd", {
      common::defaulted("centre", &CableEnd::centre),
      common::defaulted("connection", &CableEnd::connection),
  }};
  return record;
}

// The key is written apart from the member it stands for, as "lengthM" for length_m, so a member
// can be renamed in C++ without touching its key. Only the name and the state are declared
// required. Limits on the values are not part of the declaration; issue() holds them.
const common::Record<FicheVieCable>& FicheVieCable::record() {
  using F = FicheVieCable;
  static const common::Record<F> record{"FicheVieCable", {
      common::required("name", &F::name),
      common::defaulted("posteId", &F::poste_id).omit_when_empty(),
      common::defaulted("poste", &F::poste).omit_when_empty(),
      common::defaulted("centreId", &F::centre_id).omit_when_empty(),
      common::defaulted("centre", &F::centre).omit_when_empty(),
      common::defaulted("sheetNumber", &F::sheet_number),
      common::optional("cableType", &F::cable_type),
      common::optional("lengthM", &F::length_m),
      common::defaulted("track", &F::track),
      common::optional("pkKm", &F::pk_km),
      common::required("state", &F::state),
      common::defaulted("laidOn", &F::laid_on),
      common::defaulted("schema", &F::schema),
      common::defaulted("origin", &F::origin),
      common::defaulted("destination", &F::destination),
      common::defaulted("segments", &F::segments),
      common::defaulted("junctions", &F::junctions),
      common::defaulted("checks", &F::checks),
      common::defaulted("events", &F::events),
      common::defaulted("observations", &F::observations),
      common::defaulted("createdBy", &F::created_by),
      common::defaulted("createdAt", &F::created_at),
      common::defaulted("updatedBy", &F::updated_by),
      common::defaulted("updatedAt", &F::updated_at),
      common::defaulted("deleted", &F::deleted).omit_when_empty(),
  }};
  return record;
}

namespace {

constexpr std::size_t max_matrix_entries = 25424;
constexpr std::uint16_t max_element = 224;

// Dates are optional throughout the sheet, and an empty text is how a missing one is written.
bool date_or_empty(const std::string& value) { return value.empty() || common::parse_date(value).has_value(); }

// Absent, or a number from 0 (minus zero included) to `max`.
bool in_range(const std::optional<double>& value, double max) { return !value || (*value >= 0 && *value <= max); }

// The match is exact: case, accents and surrounding spaces all count.
bool is_one_of(std::string_view value, std::initializer_list<std::string_view> admitted) {
  for (const std::string_view candidate : admitted)
    if (value == candidate) return true;
  return false;
}

// An empty matrix passes. cell() alone accepts element numbers up to 65535, so the tighter limit
// is applied here: "12-3" passes while "225-1" parses but is refused. A "T" key gives 0 as its
// first number, which is within the limit.
bool matrix_ok(const InsulationMatrix& matrix) {
  // The size is tested first so that an oversized matrix is refused before any of its keys is
  // parsed.
  if (matrix.size() > max_matrix_entries) return false;
  for (const auto& [key, value] : matrix) {
    const auto pair = cell(key);
    if (!pair || pair->first > max_element || pair->second > max_element || !reading(value)) return false;
  }
  return true;
}

// Leaves the matrix out: issue() tests it apart, to answer with a message of its own.
bool check_ok(const TechnicalCheck& check) {
  if (!is_one_of(check.kind, {"pose", "verification", "intervention", "mise_en_service"})) return false;
  if (!date_or_empty(check.date)) return false;
  if (!in_range(check.insulation_wires_mohm, 1e9) || !in_range(check.insulation_earth_mohm, 1e9)) return false;
  // The list holds pointers because an initializer list of strings would copy each one.
  for (const std::string* value :
       {&check.temperature, &check.humidity, &check.continuity, &check.witness_pair, &check.agent, &check.entity})
    if (!text(*value, 120)) return false;
  return text(check.observations, 4000);
}

// The length is optional and in metres, with the same 100000 limit as the length of the whole
// cable.
bool segment_ok(const Segment& segment) {
  return in_range(segment.length_m, 100000) && text(segment.lot, 120) && text(segment.manufacturer, 120) &&
         text(segment.connection, 120);
}

// The kilometre point has the same limit of 2000 as the one of the sheet itself.
bool junction_ok(const Junction& junction) {
  return in_range(junction.pk_km, 2000) && date_or_empty(junction.date) && text(junction.manufacturer, 120) &&
         text(junction.lot, 120) && text(junction.fitter, 120) && text(junction.entity, 120);
}

// These kinds are a different set from those of a technical check; only "pose" belongs to both.
bool event_ok(const CableEvent& event) {
  return is_one_of(event.kind, {"pose", "autre", "depose", "reparation", "raccordement", "modification"}) &&
         date_or_empty(event.date) && text(event.description, 4000) && text(event.agent, 120) &&
         text(event.entity, 120);
}

// An empty list passes, so a sheet without any parts can be valid.
template <class Part>
bool all_of(const std::vector<Part>& parts, bool (*ok)(const Part&)) {
  for (const Part& part : parts)
    if (!ok(part)) return false;
  return true;
}

// An element number: an optional "+", then decimal digits only, 1 to 65535.
std::optional<std::uint16_t> element_number(std::string_view text) {
  // Only one sign is dropped: in "++3" the second "+" fails the digit test below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit also keeps the sum from overflowing: it is at most 65535 before a
    // step, so at most 655359 after it, well within 32 bits.
    if (value > 65535) return std::nullopt;
  }
  // Zero is refused because cell() uses 0 for "T". Leading zeros are accepted, so "007" is 7.
  if (value < 1) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

// Answers the first problem found, as a message in French for the user, or nothing when the sheet
// is sound. When several rules are broken the order below decides which one is reported.
std::optional<std::string_view> FicheVieCable::issue() const {
  if (common::is_blank(name)) return "identification du câble à renseigner";
  if (!text(name, 120)) return "identification du câble trop longue";
  if (name.find_first_of("/\\") != std::string::npos) return "identification du câble : « / » et « \\ » interdits";
  if (state != "neuf" && state != "en_service") return "état du câble inconnu";
  if (!text(poste_id, 64) || !text(poste, 120)) return "poste du câble invalide";
  // A centre id needs a poste id beside it; a poste without a centre is accepted.
  if (!text(centre_id, 64) || !text(centre, 120) || (!centre_id.empty() && poste_id.empty()))
    return "centre du câble invalide";
  // The type is optional; when present it checks itself and its message is passed on unchanged.
  if (cable_type)
    if (const auto problem = cable_type->issue()) return problem;
  for (const std::string* value : {&sheet_number, &track, &schema, &origin.centre, &origin.connection,
                                   &destination.centre, &destination.connection, &created_by, &updated_by})
    if (!text(*value, 120)) return "texte trop long";
  if (!text(observations, 4000) || !text(created_at, 64) || !text(updated_at, 64)) return "texte trop long";
  if (!in_range(length_m, 100000) || !in_range(pk_km, 2000)) return "longueur ou PK invalide";
  if (!date_or_empty(laid_on)) return "date de pose invalide (AAAA-MM-JJ)";
  // Counts are limited before the ids and the parts are examined, which bounds the work done on an
  // oversized sheet.
  if (segments.size() > 64 || junctions.size() > 64 || checks.size() > 200 || events.size() > 200)
    return "trop de tronçons, de BJ ou de vérifications";
  if (!ids_ok(segments) || !ids_ok(junctions) || !ids_ok(checks) || !ids_ok(events))
    return "identifiants de lignes invalides";
  if (!all_of(segments, &segment_ok)) return "tronçon invalide";
  if (!all_of(junctions, &junction_ok)) return "boîte de jonction invalide (PK ou date AAAA-MM-JJ)";
  // A plain loop rather than all_of, because a bad check and a bad matrix have separate messages.
  for (const TechnicalCheck& check : checks) {
    if (!check_ok(check)) return "vérification technique invalide (type, date AAAA-MM-JJ ou valeurs)";
    if (!matrix_ok(check.matrix))
      return "matrice d'isolement invalide (valeurs en MΩ, « >2000 » au-delà du calibre)";
  }
  if (!all_of(events, &event_ok)) return "intervention invalide (nature ou date AAAA-MM-JJ)";
  return std::nullopt;
}

// A deleted sheet must equal its own tombstone, so one that still carries segments or
// observations, for example, is invalid. The comparison comes after issue(), so a tombstone has to
// meet the ordinary rules as well.
bool FicheVieCable::valid() const {
  if (issue()) return false;
  return !deleted || *this == tombstone();
}

// Reads a value as a person types it: "> 2 000,5" becomes ">2000.5", then a value of 2000.5 with
// `above` set. Plain spaces are dropped anywhere and a comma counts as a decimal point. Nothing is
// returned for text that is not a number.
std::optional<Reading> reading(std::string_view typed) {
  std::string text;
  for (const char c : common::trim_unicode_whitespace(typed)) {
    if (c == ' ') continue;
    text.push_back(c == ',' ? '.' : c);
  }
  Reading result;
  std::string_view rest = text;
  // The sign counts only at the front; further on it fails the character test.
  if (!rest.empty() && rest.front() == '>') {
    result.above = true;
    rest.remove_prefix(1);
  }
  // Covers both a blank entry and a ">" with no number after it.
  if (rest.empty()) return std::nullopt;
  std::size_t digits = 0;
  std::size_t points = 0;
  // The characters are tested before from_chars, which would by itself accept "-3", "1e5", "inf"
  // or "nan".
  for (const char c : rest) {
    if (c == '.')
      ++points;
    else if (c >= '0' && c <= '9')
      ++digits;
    else
      return std::nullopt;
  }
  // Refuses "." and "1.2.3", while ".5" and "5." pass.
  if (digits == 0 || points > 1) return std::nullopt;
  // from_chars ignores the locale, hence the point put in place of the comma. The end pointer must
  // reach the end of the text, so no partial number gets through.
  const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), result.value);
  if (parsed.ec != std::errc{} || parsed.ptr != rest.data() + rest.size()) return std::nullopt;
  if (!std::isfinite(result.value) || result.value > 1e9) return std::nullopt;
  return result;
}

// Parses a matrix key into its two element numbers, the larger first: "5-2" gives {5, 2}, while
// "2-5" and "3-3" give nothing. One order per pair keeps the same measurement from being entered
// both ways round. "T-4" gives {0, 4}.
std::optional<std::pair<std::uint16_t, std::uint16_t>> cell(std::string_view key) {
  const std::size_t dash = key.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // Splitting at the first dash leaves any other in this half, so "5-2-1" fails here on "2-1".
  const auto second = element_number(key.substr(dash + 1));
  if (!second) return std::nullopt;
  const std::string_view before = key.substr(0, dash);
  // Has to come before the number parsing, which would refuse the letter. The order rule does not
  // apply to this form.
  if (before == "T") return std::pair<std::uint16_t, std::uint16_t>{0, *second};
  const auto first = element_number(before);
  if (!first || *first <= *second) return std::nullopt;
  return std::pair{*first, *second};
}

}  // namespace sync_protocol::fiche_vie_cable
