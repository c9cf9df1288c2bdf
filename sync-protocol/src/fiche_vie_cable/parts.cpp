// The parts of a cable life sheet: their declarations and the identifier
// test of one list.
#include "sync_protocol/fiche_vie_cable/parts.hpp"

#include "sync_protocol/fiche_vie_cable/cable_type.hpp"

namespace sync_protocol::fiche_vie_cable {

// Answers true only for the first sight of an id that is not empty and within the limit of 64. A
// refused id is not recorded. The set remembers across calls, so each list needs a fresh one, or
// an id used in two lists would count as a duplicate.
bool IdentifierSet::admit(std::string_view id) {
  if (id.empty() || !text(id, 64)) return false;
  // insert reports false in `second` when an equal id is already there, so one lookup both tests
  // and records.
  return seen_.insert(id).second;
}

// Only the id is required. It is what pairs a segment with its earlier version when two sheets are
// compared.
const common::Record<Segment>& Segment::record() {
  static const common::Record<Segment> record{"Segment", {
      common::required("id", &Segment::id),
      common::defaulted("lot", &Segment::lot),
      common::defaulted("manufacturer", &Segment::manufacturer),
      common::optional("lengthM", &Segment::length_m),
      common::defaulted("connection", &Segment::connection),
      common::defaulted("added", &Segment::added),
  }};
  return record;
}

// The kilometre point is declared optional rather than defaulted, so that a point not known stays
// distinct from one at 0.
const common::Record<Junction>& Junction::record() {
  static const common::Record<Junction> record{"Junction", {
      common::required("id", &Junction::id),
      common::optional("pkKm", &Junction::pk_km),
      common::defaulted("manufacturer", &Junction::manufacturer),
      common::defaulted("lot", &Junction::lot),
      common::defaulted("fitter", &Junction::fitter),
      common::defaulted("entity", &Junction::entity),
      common::defaulted("date", &Junction::date),
      common::defaulted("added", &Junction::added),
  }};
  return record;
}

// The kind is required beside the id because no default would pass: check_ok refuses an empty
// kind. The two insulation values are optional numbers, so a missing measurement is not confused
// with 0 MΩ. The matrix is marked to be left out when empty.
const common::Record<TechnicalCheck>& TechnicalCheck::record() {
  static const common::Record<TechnicalCheck> record{"TechnicalCheck", {
      common::required("id", &TechnicalCheck::id),
      common::required("kind", &TechnicalCheck::kind),
      common::defaulted("date", &TechnicalCheck::date),
      common::defaulted("temperature", &TechnicalCheck::temperature),
      common::defaulted("humidity", &TechnicalCheck::humidity),
      common::defaulted("continuity", &TechnicalCheck::continuity),
      common::defaulted("witnessPair", &TechnicalCheck::witness_pair),
      common::optional("insulationWiresMohm", &TechnicalCheck::insulation_wires_mohm),
      common::optional("insulationEarthMohm", &TechnicalCheck::insulation_earth_mohm),
      common::defaulted("agent", &TechnicalCheck::agent),
      common::defaulted("entity", &TechnicalCheck::entity),
      common::defaulted("observations", &TechnicalCheck::observations),
      common::defaulted("matrix", &TechnicalCheck::matrix).omit_when_empty(),
  }};
  return record;
}

// As for a technical check, an empty kind would fail event_ok, so it is declared required; the
// date may be empty.
const common::Record<CableEvent>& CableEvent::record() {
  static const common::Record<CableEvent> record{"CableEvent", {
      common::required("id", &CableEvent::id),
      common::required("kind", &CableEvent::kind),
      common::defaulted("date", &CableEvent::date),
      common::defaulted("description", &CableEvent::description),
      common::defaulted("agent", &CableEvent::agent),
      common::defaulted("entity", &CableEvent::entity),
  }};
  return record;
}

}  // namespace sync_protocol::fiche_vie_cable
