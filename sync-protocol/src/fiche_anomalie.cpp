// Anomaly sheets: the declarations of the sheet and its step records, the
// signature check, the sheet's check and its change rule.
#include "sync_protocol/fiche_anomalie.hpp"

#include <common/date.hpp>
#include <common/text.hpp>

#include <array>
#include <span>
#include <utility>

namespace sync_protocol::fiche_anomalie {

// Decides whether an anomaly sheet is well formed and whether a user may store it over the version
// already held. issue() runs the field checks and then asks whether the step required by the
// status is present, returning a French sentence for the first failure or nothing.
// change_allowed() starts from issue(), then applies the rights of managers and other users, the
// fixed identity and the freeze that follows sending, and answers with a short code. The record
// tables at the end bind the sheet and its step records to their keys.
bool text(std::string_view value, std::size_t max_bytes) { return common::text_ok(value, max_bytes); }

namespace {

constexpr std::array<std::string_view, 5> statuses = {"a_envoyer", "envoyee", "ar_moe", "cloturee", "annulee"};
constexpr std::array<std::string_view, 3> origins = {"VT", "Contrôles", "Essais"};

// The comparison is exact, byte for byte, so case and accents count: "Controles" is not accepted
// for "Contrôles".
bool one_of(std::string_view value, std::span<const std::string_view> values) {
  for (const std::string_view candidate : values)
    if (candidate == value) return true;
  return false;
}

bool date_ok(std::string_view value) { return common::parse_date(value).has_value(); }

// Both identifiers must be filled in, while the title of the cahier may stay empty.
bool reserve_ok(const ReserveLink& link) {
  return !link.cahier_id.empty() && text(link.cahier_id, 64) && !link.reserve_id.empty() &&
         text(link.reserve_id, 64) && text(link.cahier_title, 300);
}

// A decision may be partly filled: every text can be empty, and the study date is parsed only when
// one is given.
bool decision_ok(const Decision& decision) {
  return (decision.study_date.empty() || date_ok(decision.study_date)) && text(decision.study_by, 300) &&
         text(decision.observations, 8000) && text(decision.decision, 8000);
}

// Twelve entries pass and a thirteenth refuses the whole list. An empty list is fine, but an empty
// entry inside it is not.
bool photos_ok(const std::vector<std::string>& photos) {
  if (photos.size() > 12) return false;
  for (const std::string& photo : photos)
    if (photo.empty() || !text(photo, 64)) return false;
  return true;
}

// The step the status requires.
bool step_present(const FicheAnomalie& sheet) {
  // Relies on issue() having already matched the status against the known list, which is why the
  // last return can stand for "annulee" without testing it. A new status needs its own branch
  // here, or it would be asked for a cancel reason.
  const std::string_view status = sheet.status;
  if (status == "a_envoyer") return !sheet.sent;
  if (status == "envoyee") return sheet.sent.has_value();
  // An acknowledgement alone is not enough, the sending signature must still be there. A closed
  // sheet, by contrast, needs only its closure, so it can be closed without ever being sent.
  if (status == "ar_moe") return sheet.sent && sheet.acknowledged;
  if (status == "cloturee") return sheet.closure.has_value();
  return !common::is_blank(sheet.cancel_reason);  // annulee: the only status left once step 2 passed
}

bool is_final(std::string_view status) { return status == "annulee" || status == "cloturee"; }

}  // namespace

// Name and date are mandatory. The function and the account are only bounded and may be empty.
bool signature_ok(const Signature& signature) {
  if (!text(signature.name, 300) || common::is_blank(signature.name)) return false;
  if (!text(signature.function, 300)) return false;
  if (signature.date.empty() || !date_ok(signature.date)) return false;
  return text(signature.account, 100);
}

// The order matters: the first failure decides the message, and step_present() needs a status that
// has already been recognised.
std::optional<std::string_view> FicheAnomalie::issue() const {
  if (number < 1 || number > 99'999) return "numéro de FA invalide";
  if (!one_of(status, statuses) || !one_of(origin, origins)) return "statut ou origine inconnu";
  if (!text(subject, 600) || common::is_blank(subject)) return "objet manquant ou trop long";
  if (common::is_blank(poste)) return "poste / centre manquant";
  // Pointers pair each text with its bound without copying the strings. The subject is missing
  // from the table because it was bounded above, and a new free text has to be added here to be
  // limited.
  const std::pair<const std::string*, std::size_t> bounded[] = {
      {&order_number, 300}, {&poste, 300},         {&centre, 300},     {&installation, 300},
      {&installation_name, 300}, {&reference_docs, 600}, {&indice, 40},  {&description, 8000},
      {&proposals, 8000},   {&created_by, 100},    {&created_at, 64},  {&cancel_reason, 8000},
  };
  for (const auto& [value, bound] : bounded)
    if (!text(*value, bound)) return "texte trop long";
  if (!photos_ok(photos)) return "photos invalides (12 au plus)";
  if (reserve && !reserve_ok(*reserve)) return "réserve d'origine invalide";
  // Signatures are checked wherever they are present, whatever the status, so a half-filled
  // acknowledgement is refused even on a sheet whose status does not ask for one.
  if ((sent && !signature_ok(*sent)) || (acknowledged && !signature_ok(*acknowledged)))
    return "signature incomplète (nom et date AAAA-MM-JJ)";
  if (decision && !decision_ok(*decision)) return "décision MOE invalide";
  if (closure && (!signature_ok(closure->signature) || !text(closure->observation, 8000)))
    return "clôture incomplète (nom et date)";
  if (!step_present(*this)) return "étape manquante pour ce statut";
  return std::nullopt;
}

// VT and Essais share one series and Contrôles has its own. Moving an unsent sheet from VT to
// Essais therefore keeps its series, while moving it to Contrôles changes the identity and is
// refused by change_allowed().
std::string_view FicheAnomalie::series() const { return origin == "Contrôles" ? "controles" : "vt"; }

// Blanks what change_allowed() must not compare through the content: the status, the later steps
// and the cancel reason. Photos and the sending signature are blanked too, but are compared
// separately there. A field that is not reset here becomes frozen once the sheet is sent.
FicheAnomalie FicheAnomalie::content() const {
  FicheAnomalie copy = *this;
  copy.status.clear();
  copy.cancel_reason.clear();
  copy.photos.clear();
  copy.sent.reset();
  copy.acknowledged.reset();
  copy.decision.reset();
  copy.closure.reset();
  return copy;
}

// A null stored sheet means a creation. The result is empty when the change is allowed, and
// otherwise the code of the first rule broken.
std::optional<std::string_view> FicheAnomalie::change_allowed(const FicheAnomalie* stored,
                                                              std::string_view acting_user, bool is_manager) const {
  if (issue()) return "fa_invalid";
  // Someone who is not a manager may only create, and only a reprise still to be sent that carries
  // its reserve and its closure but no sending, acknowledgement or decision. Any update by such a
  // user is refused.
  if (!is_manager) {
    if (stored != nullptr) return "fa_manager_required";
    if (!reprise || status != "a_envoyer" || !reserve || !closure || sent || acknowledged || decision)
      return "fa_manager_required";
  }
  if (stored == nullptr) {
    // This binds managers as well: nobody can create a sheet in another user's name.
    if (created_by != acting_user) return "fa_invalid_creation";
    return std::nullopt;
  }
  // The series is compared rather than the origin, so the origin can still move within a series
  // until the sheet is sent.
  if (number != stored->number || series() != stored->series() || created_by != stored->created_by ||
      created_at != stored->created_at)
    return "fa_identity_immutable";
  // A final sheet accepts only an identical copy, which lets the same version be submitted again
  // without an error.
  if (is_final(stored->status)) {
    if (!(*this == *stored)) return "fa_closed";
    return std::nullopt;
  }
  // Until the stored sheet has been sent, everything outside the identity may change.
  if (!stored->sent) return std::nullopt;
  // After sending, the status, cancel reason, acknowledgement, decision and closure can still
  // change. The signature must remain and be equal, and since "a_envoyer" requires it to be
  // absent, the sheet cannot go back to that status.
  if (!(content() == stored->content()) || photos != stored->photos || !sent || !(*sent == *stored->sent))
    return "fa_sent_frozen";
  return std::nullopt;
}

const common::Record<Signature>& Signature::record() {
  static const common::Record<Signature> record{"Signature", {
      common::required("name", &Signature::name),
      common::required("function", &Signature::function),
      common::required("date", &Signature::date),
      common::defaulted("account", &Signature::account).omit_when_empty(),
  }};
  return record;
}

const common::Record<ReserveLink>& ReserveLink::record() {
  static const common::Record<ReserveLink> record{"ReserveLink", {
      common::required("cahierId", &ReserveLink::cahier_id),
      common::required("reserveId", &ReserveLink::reserve_id),
      common::required("reserveNumber", &ReserveLink::reserve_number),
      common::defaulted("cahierTitle", &ReserveLink::cahier_title),
  }};
  return record;
}

// study_required is optional rather than defaulted, so an unanswered question stays distinct from
// a no.
const common::Record<Decision>& Decision::record() {
  static const common::Record<Decision> record{"Decision", {
      common::optional("studyRequired", &Decision::study_required),
      common::defaulted("studyDate", &Decision::study_date),
      common::defaulted("studyBy", &Decision::study_by),
      common::defaulted("observations", &Decision::observations),
      common::defaulted("decision", &Decision::decision),
  }};
  return record;
}

const common::Record<Closure>& Closure::record() {
  static const common::Record<Closure> record{"Closure", {
      common::required("observation", &Closure::observation),
      common::required("signature", &Closure::signature),
  }};
  return record;
}

// The steps, the reserve and the photos are marked omit_when_empty, so a sheet that has not
// reached a step carries no key for it.
const common::Record<FicheAnomalie>& FicheAnomalie::record() {
  static const common::Record<FicheAnomalie> record{"FicheAnomalie", {
      common::required("number", &FicheAnomalie::number),
      common::required("status", &FicheAnomalie::status),
      common::required("origin", &FicheAnomalie::origin),
      common::defaulted("orderNumber", &FicheAnomalie::order_number),
      common::required("poste", &FicheAnomalie::poste),
      common::defaulted("centre", &FicheAnomalie::centre),
      common::defaulted("installation", &FicheAnomalie::installation),
      common::defaulted("installationName", &FicheAnomalie::installation_name),
      common::defaulted("referenceDocs", &FicheAnomalie::reference_docs),
      common::defaulted("indice", &FicheAnomalie::indice),
      common::required("subject", &FicheAnomalie::subject),
      common::defaulted("description", &FicheAnomalie::description),
      common::defaulted("proposals", &FicheAnomalie::proposals),
      common::required("blocking", &FicheAnomalie::blocking),
      common::defaulted("reprise", &FicheAnomalie::reprise),
      common::optional("reserve", &FicheAnomalie::reserve).omit_when_empty(),
      common::defaulted("photos", &FicheAnomalie::photos).omit_when_empty(),
      common::required("createdBy", &FicheAnomalie::created_by),
      common::required("createdAt", &FicheAnomalie::created_at),
      common::optional("sent", &FicheAnomalie::sent).omit_when_empty(),
      common::optional("acknowledged", &FicheAnomalie::acknowledged).omit_when_empty(),
      common::optional("decision", &FicheAnomalie::decision).omit_when_empty(),
      common::optional("closure", &FicheAnomalie::closure).omit_when_empty(),
      common::defaulted("cancelReason", &FicheAnomalie::cancel_reason),
  }};
  return record;
}

}  // namespace sync_protocol::fiche_anomalie
