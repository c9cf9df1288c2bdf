// The workstation's cable type catalogue entry and a project's cable
// settings. One JSON form each wherever they go: the payload kinds
// "cable_type" and "cable_settings", the commands' `cableType` and `settings`
// arguments and answers, and (for a type) the copy a cable life sheet keeps.
// Text bounds here count characters (code points), not bytes.
#pragma once

#include <common/record.hpp>
#include <common/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sync_protocol::fiche_vie_cable {

/// At most `max_chars` code points and no NUL character; the empty text
/// passes and nothing is trimmed.
bool text(std::string_view value, std::size_t max_chars);

struct CableType {
  std::string id;          // empty for a type not yet saved
  std::string name;
  std::string kind;        // the check admits "paire", "quarte", "conducteur"
  std::uint16_t count = 0; // elements of that kind
  std::optional<double> section_mm2;
  std::string symbol;
  bool deleted = false;    // written only on a tombstone

  /// Conductors the type holds: count times 2, 4 or 1 by kind (0 for an
  /// unknown kind).
  std::uint32_t conductors() const;

  /// The first problem as a lower-case French phrase, or nothing.
  std::optional<std::string_view> issue() const;
  /// Fit to be sent or accepted: `issue` finds nothing and `id` is neither
  /// blank nor padded with white space. `deleted` is not looked at.
  bool sync_valid() const;

  static const common::Record<CableType>& record();
  friend bool operator==(const CableType& a, const CableType& b) { return common::record_equal(a, b); }
};

/// The texts that head a project's cable life sheets and the values proposed
/// for each new cable, check and event. Every member is always written.
struct CableSettings {
  std::string line_from;
  std::string line_to;
  std::string station;
  std::string establishment;
  std::string schema;
  std::string origin_connection;
  std::string destination_connection;
  std::string temperature;
  std::string humidity;
  std::string continuity;
  std::string witness_pair;
  std::string agent;
  std::string entity;

  /// "texte trop long" when a text holds more than 120 characters or a NUL.
  std::optional<std::string_view> issue() const;

  static const common::Record<CableSettings>& record();
  friend bool operator==(const CableSettings& a, const CableSettings& b) { return common::record_equal(a, b); }
};

/// The entity under which catalogue type `type_id` is synchronised in
/// `project`: the first 16 bytes of the SHA-256 of
/// "corvantile-cable-type:<project>:<type_id>", no version bits set.
common::Uuid type_entity(const common::Uuid& project, std::string_view type_id);

}  // namespace sync_protocol::fiche_vie_cable
