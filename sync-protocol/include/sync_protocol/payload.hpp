// The tagged payload: exactly one business record of one of 21 kinds, written
// {"kind":<name>,"data":<record>} and also read from [<name>,<record>].
//
//   Payload p{Sheet{...}};
//   p.kind();                       // "sheet"
//   p.validate();                   // fit to be sent?
//   const Sheet* s = p.get_if<Sheet>();
//   common::to_text(p); common::from_text<Payload>(text);
//
// Reading visits the members in the source's order and skips members other
// than `kind` and `data`. A `data` met before `kind` is kept as buffered
// content and read by the kind's record reader once the kind is known (a
// parsed JSON value always meets `data` first: its members come by name).
#pragma once

#include "sync_protocol/battery_test.hpp"
#include "sync_protocol/cahier_collaboration.hpp"
#include "sync_protocol/cahier_vt/notebook.hpp"
#include "sync_protocol/cahier_vt/photo.hpp"
#include "sync_protocol/fiche_anomalie.hpp"
#include "sync_protocol/fiche_maintenance.hpp"
#include "sync_protocol/fiche_travail.hpp"
#include "sync_protocol/fiche_vie_cable.hpp"
#include "sync_protocol/geo.hpp"
#include "sync_protocol/mission.hpp"
#include "sync_protocol/planning.hpp"
#include "sync_protocol/procedure.hpp"
#include "sync_protocol/project.hpp"
#include "sync_protocol/project_document.hpp"
#include "sync_protocol/project_map.hpp"
#include "sync_protocol/sheet.hpp"

#include <common/json_codec.hpp>

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace sync_protocol {

/// The kind names, in the order of the alternatives of Payload::Record.
inline constexpr std::array<std::string_view, 21> payload_kinds = {
    "project",          "sheet",          "geo_plan",         "geo_source",           "procedure_session",
    "cahier_vt",        "cahier_vt_photo", "cahier_vt_act",   "project_document",     "fiche_anomalie",
    "planning_event",   "map_feature",    "battery_test",     "fiche_maintenance",    "maintenance_settings",
    "fiche_vie_cable",  "cable_settings", "cable_type",       "fiche_travail",        "mission",
    "mission_saisie",
};

class Payload {
 public:
  using Record = std::variant<Project, Sheet, geo::GeoPlan, geo::GeoSource, procedure::ProcedureSession,
                              cahier_vt::CahierVt, cahier_vt::CahierVtPhoto, cahier_collaboration::Received,
                              project_document::ProjectDocument, fiche_anomalie::FicheAnomalie,
                              planning::PlanningEvent, project_map::MapFeature, battery_test::BatteryTest,
                              fiche_maintenance::FicheMaintenance, fiche_maintenance::MaintenanceSettings,
                              fiche_vie_cable::FicheVieCable, fiche_vie_cable::CableSettings,
                              fiche_vie_cable::CableType, fiche_travail::FicheTravail, mission::Mission,
                              mission::MissionSaisie>;
  static_assert(std::variant_size_v<Record> == payload_kinds.size());

  Payload() = default;  // an empty project, as a reader starts from
  template <class R>
    requires(!std::is_same_v<std::remove_cvref_t<R>, Payload> && std::is_constructible_v<Record, R &&>)
  Payload(R&& record) : record_(std::forward<R>(record)) {}  // NOLINT: a record converts to its payload

  /// The kind name, as the table spells it.
  std::string_view kind() const { return payload_kinds[record_.index()]; }

  /// Whether the payload is fit to be sent: the rule of its kind.
  bool validate() const;

  /// The text map rule of the payload check (a project's details, a sheet's
  /// inputs): at most 2048 entries, keys of 1 to 128 bytes, values of at
  /// most 16000 bytes, no NUL byte.
  static bool validate_fields(const TextMap& fields);

  const Record& record() const { return record_; }
  Record& record() { return record_; }
  template <class R>
  const R* get_if() const {
    return std::get_if<R>(&record_);
  }
  template <class R>
  R* get_if() {
    return std::get_if<R>(&record_);
  }

  friend bool operator==(const Payload& a, const Payload& b);

 private:
  Record record_;
};

}  // namespace sync_protocol

namespace common {

template <>
struct Codec<sync_protocol::Payload> {
  static void read(Source& source, sync_protocol::Payload& out);
  static void write(Sink& sink, const sync_protocol::Payload& value);
  static bool equal(const sync_protocol::Payload& a, const sync_protocol::Payload& b) { return a == b; }
};

}  // namespace common
