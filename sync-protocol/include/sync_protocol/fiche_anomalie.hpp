// The anomaly sheet (FA, payload kind "fiche_anomalie") and its four step
// records. One JSON form wherever a sheet goes: the `payload` column of the
// anomaly-sheet table, the `fa` argument and answers of the anomaly-sheet
// commands, and the data of the tagged payload.
//
// Its rules: `issue` (first problem, French), `valid`, `content` (what may no
// longer change once sent) and `change_allowed` (an `fa_` refusal code).
// Text bounds here count bytes of UTF-8, not characters.
#pragma once

#include <common/record.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::fiche_anomalie {

/// At most `max_bytes` bytes and no NUL character; the empty text passes and
/// nothing is trimmed.
bool text(std::string_view value, std::size_t max_bytes);

/// One signed step: who, in which function, on which day ("%Y-%m-%d").
struct Signature {
  std::string name;
  std::string function;
  std::string date;
  std::string account;  // the signer's account; empty when signed by name only

  static const common::Record<Signature>& record();
  friend bool operator==(const Signature& a, const Signature& b) { return common::record_equal(a, b); }
};

/// A name that is not blank, a date that exists, and texts within their bounds.
bool signature_ok(const Signature& signature);

/// The VT notebook reserve a sheet was raised from.
struct ReserveLink {
  std::string cahier_id;
  std::string reserve_id;
  std::uint32_t reserve_number = 0;
  std::string cahier_title;

  static const common::Record<ReserveLink>& record();
  friend bool operator==(const ReserveLink& a, const ReserveLink& b) { return common::record_equal(a, b); }
};

/// The MOE's answer; every member may be left unset.
struct Decision {
  std::optional<bool> study_required;
  std::string study_date;  // "%Y-%m-%d" or empty
  std::string study_by;
  std::string observations;
  std::string decision;

  static const common::Record<Decision>& record();
  friend bool operator==(const Decision& a, const Decision& b) { return common::record_equal(a, b); }
};

/// The end of a sheet: what was done, and who closed it on which day.
struct Closure {
  std::string observation;
  Signature signature;

  static const common::Record<Closure>& record();
  friend bool operator==(const Closure& a, const Closure& b) { return common::record_equal(a, b); }
};

struct FicheAnomalie {
  std::uint32_t number = 0;  // 0 until the save command numbers a new sheet
  std::string status;        // a_envoyer, envoyee, ar_moe, cloturee, annulee
  std::string origin;        // "VT", "Contrôles", "Essais"
  std::string order_number;
  std::string poste;
  std::string centre;
  std::string installation;
  std::string installation_name;
  std::string reference_docs;
  std::string indice;
  std::string subject;
  std::string description;
  std::string proposals;
  bool blocking = false;
  bool reprise = false;  // raised from a reserve the site's company already took up
  std::optional<ReserveLink> reserve;
  std::vector<std::string> photos;  // notebook photo identifiers, in printed order
  std::string created_by;
  std::string created_at;
  std::optional<Signature> sent;
  std::optional<Signature> acknowledged;
  std::optional<Decision> decision;
  std::optional<Closure> closure;
  std::string cancel_reason;

  /// The first problem as a lower-case French phrase, or nothing.
  std::optional<std::string_view> issue() const;
  bool valid() const { return !issue(); }

  /// The numbering series: "controles" for origin "Contrôles", else "vt".
  std::string_view series() const;

  /// A copy without status, photos, step records and cancellation reason:
  /// what must stay as stored once a sheet was sent.
  FicheAnomalie content() const;

  /// Whether `acting_user` may store this sheet over `stored` (none for a
  /// new sheet): nothing, or a refusal code beginning with "fa_". An actor
  /// without the manager's authority may only create a reprise sheet.
  std::optional<std::string_view> change_allowed(const FicheAnomalie* stored, std::string_view acting_user,
                                                 bool is_manager) const;

  static const common::Record<FicheAnomalie>& record();
  friend bool operator==(const FicheAnomalie& a, const FicheAnomalie& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::fiche_anomalie
