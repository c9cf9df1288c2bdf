// The small records that collaboration acts carry: the target (one pointed
// item of a notebook) with its order and its definition digest, the signed
// statement of a target, and the work share handed to an agent. Unlike the
// notebook's own records, they write an absent optional member as null.
#pragma once

#include "sync_protocol/cahier_vt/notebook.hpp"

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace sync_protocol::cahier_collaboration {

/// One pointed item: a fiche, the installation (column) of a group fiche or
/// empty for a unit fiche, and an operation. Ordered member by member, byte
/// by byte.
struct Target {
  std::string fiche;
  std::string installation;
  std::string operation;
  static const common::Record<Target>& record();
  friend bool operator==(const Target&, const Target&) = default;
  friend std::strong_ordering operator<=>(const Target&, const Target&) = default;
};

/// The digest of what the target's operation is in `notebook`: SHA-256, in
/// 64 lower-case hexadecimal digits, of the compact array [fiche id, fiche
/// identification, template, installation label or null, operation]; none
/// when the target does not resolve in the notebook.
std::optional<std::string> definition(const cahier_vt::CahierVt& notebook, const Target& target);

/// One participant's signed pointing of one target.
struct Statement {
  Target target;
  std::string definition;  // the target's digest when it was pointed
  cahier_vt::Record pointing;  // the member `record`
  std::optional<std::string> signature;  // a PNG data URL
  std::optional<std::string> reserve_id;  // the reserve raised by an "R" pointing
  std::vector<common::Uuid> supersedes;   // earlier statements of the author on the target
  bool inherited_column_signature = false;  // written by a migration only
  static const common::Record<Statement>& record();
  friend bool operator==(const Statement& a, const Statement& b) { return common::record_equal(a, b); }
};

/// A work share: a fiche, or one installation of it, handed to a VT agent.
struct Lot {
  std::string fiche;
  std::optional<std::string> installation;  // none: the whole fiche
  std::string assignee;
  std::string assignee_name;
  static const common::Record<Lot>& record();
  friend bool operator==(const Lot& a, const Lot& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_collaboration
