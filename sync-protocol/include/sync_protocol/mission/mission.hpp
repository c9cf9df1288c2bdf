// A mission: fiches of VT notebooks, or single installation rows of them,
// handed to one VT agent, with the manager's withdrawals and reviews of each
// target and the agent's transmission of his entries. One JSON form wherever
// a mission goes: the payload kind "mission", the `payload` column of
// `missions`, the `mission` argument of the mission commands and their
// answers. The record carries no identifier or project: those stay beside it.
//
// Its rules: `valid` (what is stored, sent and accepted), `active`, `target`
// and `change_allowed` (a `mission_` refusal code).
#pragma once

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::mission {

/// A manager's withdrawal of one target from the mission.
struct Withdrawal {
  std::string by;  // account identifier, kept as text
  std::string by_name;
  std::string at;
  std::string reason;  // written only when not empty
  bool kept = false;   // the agent's entry is carried into the notebook
  static const common::Record<Withdrawal>& record();
  friend bool operator==(const Withdrawal& a, const Withdrawal& b) { return common::record_equal(a, b); }
};

/// A manager's review of one transmitted target.
struct Review {
  std::string by;  // account identifier, kept as text
  std::string by_name;
  std::string at;
  std::string decision;  // "validee" or "a_reprendre"
  std::string reason;    // written only when not empty
  static const common::Record<Review>& record();
  friend bool operator==(const Review& a, const Review& b) { return common::record_equal(a, b); }
};

/// One fiche of one notebook, or one installation row of it.
struct Target {
  common::Uuid cahier_id;
  std::string fiche;
  std::optional<std::string> installation;  // absent: the whole fiche
  std::optional<Withdrawal> withdrawn;
  std::optional<Review> review;

  /// Neither withdrawn nor validated.
  bool open() const;
  /// Reviewed with the decision "validee", withdrawn or not.
  bool validated() const;
  /// Same notebook, fiche and installation (absent on both or equal on
  /// both); withdrawal and review are not compared.
  bool same(const Target& other) const;

  static const common::Record<Target>& record();
  friend bool operator==(const Target& a, const Target& b) { return common::record_equal(a, b); }
};

/// One transmitted entry: its identifier and its content digest then.
struct SaisieRef {
  common::Uuid entity_id;
  std::string digest;
  static const common::Record<SaisieRef>& record();
  friend bool operator==(const SaisieRef& a, const SaisieRef& b) { return common::record_equal(a, b); }
};

/// The agent's transmission of his entries.
struct Transmission {
  std::string at;
  std::vector<SaisieRef> saisies;  // in the order of the mission's targets
  std::string motif;               // written only when not empty
  static const common::Record<Transmission>& record();
  friend bool operator==(const Transmission& a, const Transmission& b) { return common::record_equal(a, b); }
};

struct Mission {
  std::uint32_t number = 0;
  std::string assignee;  // account identifier, kept as text
  std::string assignee_name;
  std::string instructions;  // written only when not empty
  std::vector<Target> targets;
  std::string state;  // "attribuee", "transmise" or "annulee"
  std::optional<Transmission> transmission;  // written only when present
  std::string created_by;  // account identifier, kept as text
  std::string created_by_name;
  std::string created_at;
  std::string updated_at;

  /// The well-formedness test of a mission saved, transmitted or received.
  bool valid() const;
  /// Not cancelled and at least one target open.
  bool active() const;
  /// The first target on that notebook and fiche whose installation matches:
  /// absent only a target without one, given only a byte-equal one.
  const Target* target(const common::Uuid& cahier_id, std::string_view fiche,
                       const std::optional<std::string>& installation) const;

  /// Whether `actor` (an account identifier, compared byte for byte) may
  /// store this mission over `stored` (none for a creation); `manager` tells
  /// whether the actor is a VT manager of the project. Nothing, or one of the
  /// fifteen refusal codes beginning with "mission_".
  std::optional<std::string_view> change_allowed(const Mission* stored, std::string_view actor, bool manager) const;

  static const common::Record<Mission>& record();
  friend bool operator==(const Mission& a, const Mission& b) { return common::record_equal(a, b); }
};

/// A short text: not blank, at most 300 bytes, no NUL byte.
bool text(std::string_view value);
/// A fiche or installation identifier: not blank, at most 64 bytes, no NUL byte.
bool identifier(std::string_view value);

}  // namespace sync_protocol::mission
