// Declarations of the mission records: withdrawals, reviews, targets,
// transmitted entry references, transmissions and the mission itself.
#include "sync_protocol/mission/mission.hpp"

namespace sync_protocol::mission {

// Maps each mission type to its serialized form through a table of key and member pairs. Each
// table is a function-local static, built once on the first call, which C++ makes thread-safe, and
// returned by reference. The types nest through their members: a mission holds targets and a
// transmission, and a target its withdrawal and review. Renaming a key changes the format without
// any compile error.
const common::Record<Withdrawal>& Withdrawal::record() {
  static const common::Record<Withdrawal> record{"Withdrawal", {
      common::required("by", &Withdrawal::by),
      common::required("byName", &Withdrawal::by_name),
      common::required("at", &Withdrawal::at),
      common::defaulted("reason", &Withdrawal::reason).omit_when_empty().required_in_array(),
      common::required("kept", &Withdrawal::kept),
  }};
  return record;
}

// The table cannot say that the need for a reason depends on the decision; review_ok enforces
// that.
const common::Record<Review>& Review::record() {
  static const common::Record<Review> record{"Review", {
      common::required("by", &Review::by),
      common::required("byName", &Review::by_name),
      common::required("at", &Review::at),
      common::required("decision", &Review::decision),
      common::defaulted("reason", &Review::reason).omit_when_empty(),
  }};
  return record;
}

// The three optional fields are independent here: an absent installation means the whole fiche,
// and a target with neither withdrawal nor review is open.
const common::Record<Target>& Target::record() {
  static const common::Record<Target> record{"Target", {
      common::required("cahierId", &Target::cahier_id),
      common::required("fiche", &Target::fiche),
      common::optional("installation", &Target::installation).omit_when_empty(),
      common::optional("withdrawn", &Target::withdrawn).omit_when_empty(),
      common::optional("review", &Target::review).omit_when_empty(),
  }};
  return record;
}

// Both values are recomputed when an entry is attested: the identifier by saisie_entity, the
// digest by MissionSaisie::digest. A change to either computation stops matching references
// already written.
const common::Record<SaisieRef>& SaisieRef::record() {
  static const common::Record<SaisieRef> record{"SaisieRef", {
      common::required("entityId", &SaisieRef::entity_id),
      common::required("digest", &SaisieRef::digest),
  }};
  return record;
}

// The list of entries is required although transmission_ok accepts it empty.
const common::Record<Transmission>& Transmission::record() {
  static const common::Record<Transmission> record{"Transmission", {
      common::required("at", &Transmission::at),
      common::required("saisies", &Transmission::saisies),
      common::defaulted("motif", &Transmission::motif).omit_when_empty(),
  }};
  return record;
}

// The link between state and transmission is not expressed here; Mission::valid enforces it, along
// with a number other than 0.
const common::Record<Mission>& Mission::record() {
  static const common::Record<Mission> record{"Mission", {
      common::required("number", &Mission::number),
      common::required("assignee", &Mission::assignee),
      common::required("assigneeName", &Mission::assignee_name),
      common::defaulted("instructions", &Mission::instructions).omit_when_empty().required_in_array(),
      common::required("targets", &Mission::targets),
      common::required("state", &Mission::state),
      common::optional("transmission", &Mission::transmission).omit_when_empty().required_in_array(),
      common::required("createdBy", &Mission::created_by),
      common::required("createdByName", &Mission::created_by_name),
      common::required("createdAt", &Mission::created_at),
      common::required("updatedAt", &Mission::updated_at),
  }};
  return record;
}

}  // namespace sync_protocol::mission
