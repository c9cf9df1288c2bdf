// A small notebook in shared pointing and builders of acts over it, for the
// tests of the collaboration rules: unit fiche F1 (operations op1 to op3),
// group fiche F2 over generic fiche G1 (operations g1, g2) with installations
// I1 and I2, reserves r1 (number 3, open) and r2 (number 5, lifted). Acts are
// sound (they pass their check) unless a test breaks them.
#pragma once

#include "sync_protocol/cahier_collaboration.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace collaboration_fixture {

namespace cc = sync_protocol::cahier_collaboration;
namespace cv = sync_protocol::cahier_vt;

inline const std::string agent = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline const std::string other_agent = "16fd2706-8baf-433b-82eb-8c7fada847da";
inline const std::string manager = "886313e1-3b8a-5372-9b90-0c9aee199e5d";

inline common::Uuid uuid(std::uint16_t n) {
  common::Uuid::Bytes bytes{0x0f, 0x8f, 0xad, 0x5b, 0xd9, 0xcb, 0x46, 0x9f, 0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0, 0};
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return common::Uuid(bytes);
}

inline const common::Uuid cahier = uuid(0xcafe);

inline cv::Operation operation(std::string id) {
  cv::Operation out;
  out.id = std::move(id);
  out.label = "Contrôle " + out.id;
  return out;
}

inline cv::Lift lift(const std::string& by) {
  return {"2025-03-04", "Marie MARTIN", "Responsable VT", "MMA", "Levée", by, "Marie MARTIN", "2025-03-04T09:00:00Z"};
}

inline cv::CahierVt notebook() {
  cv::CahierVt n;
  n.state = "execution";
  n.creator = manager;
  n.creator_name = "Marie MARTIN";
  n.created_at = "2024-03-01T08:00:00.000Z";
  n.updated_at = "2024-03-01T08:00:00.000Z";
  n.header.title = "Poste de Lyon";
  n.header.number = "12";
  cv::Fiche generic;
  generic.id = "G1";
  generic.kind = "generic";
  generic.template_number = 12;
  generic.template_title = "Circuit de voie";
  generic.identification = "FG (V12)";
  generic.sections.push_back({"Contrôles", {operation("g1"), operation("g2")}});
  n.generics.push_back(generic);
  cv::Fiche unit;
  unit.id = "F1";
  unit.kind = "unit";
  unit.template_number = 7;
  unit.template_title = "Signal";
  unit.identification = "Carré C1";
  unit.sections.push_back({"Rubrique", {operation("op1"), operation("op2"), operation("op3")}});
  n.fiches.push_back(unit);
  cv::Fiche group;
  group.id = "F2";
  group.kind = "group";
  group.template_number = 100;
  group.template_title = "Regroupements";
  group.identification = "Circuits de voie";
  group.generic_id = "G1";
  for (const char* id : {"I1", "I2"}) {
    cv::Installation row;
    row.id = id;
    row.label = std::string("CdV ") + id;
    group.installations.push_back(row);
  }
  n.fiches.push_back(group);
  n.reserves.push_back({"r1", 3, "Câble mal serré", "", std::nullopt, std::nullopt, {}});
  n.reserves.push_back({"r2", 5, "Plaque absente", "", std::nullopt, lift(manager), {}});
  return n;
}

inline std::string name_of(const std::string& actor) {
  if (actor == agent) return "Paul DURAND";
  if (actor == other_agent) return "Luc PETIT";
  return "Marie MARTIN";
}

inline cc::Event event(std::uint16_t id, const std::string& actor, cc::Action::Content content) {
  return {uuid(id), cahier, actor, name_of(actor), "2025-03-05T10:12:00Z", cc::Action{std::move(content)}};
}

inline cc::Received received(cc::Event event, bool late = false) {
  return {std::move(event), "", late, std::nullopt};
}

inline cv::Record pointing(const std::string& actor, std::string value = "C") {
  return {std::move(value), name_of(actor), "2025-03-05", "V" + actor.substr(0, 2), "", actor, name_of(actor),
          "2025-03-05T10:12:00Z", std::nullopt};
}

/// A statement of `actor` on `target` with the target's current definition
/// in the fixture's notebook.
inline cc::Statement statement(const std::string& actor, cc::Target target, std::string value = "C") {
  cc::Statement s;
  s.definition = cc::definition(notebook(), target).value_or(std::string(64, '0'));
  s.pointing = pointing(actor, value);
  if (value == "R") s.reserve_id = "r1";
  s.target = std::move(target);
  return s;
}

inline cc::Received stated(std::uint16_t id, const std::string& actor, cc::Target target, bool late = false) {
  return received(event(id, actor, statement(actor, std::move(target))), late);
}

inline cc::Received decided(std::uint16_t id, cc::Target target, std::vector<common::Uuid> candidates,
                            std::optional<common::Uuid> retained, std::vector<common::Uuid> replaces = {}) {
  std::optional<std::string> digest = cc::definition(notebook(), target);
  return received(event(id, manager,
                        cc::Decide{std::move(target), std::move(candidates), retained, std::move(digest),
                                   std::move(replaces), "Arbitrage"}));
}

inline cc::Received assigned(std::uint16_t id, const std::string& assignee, std::string fiche,
                             std::optional<std::string> installation = std::nullopt,
                             std::vector<common::Uuid> replaces = {}, bool late = false) {
  return received(event(id, manager,
                        cc::Assign{{std::move(fiche), std::move(installation), assignee, name_of(assignee)},
                                   std::move(replaces)}),
                  late);
}

inline cv::Reserve reserve(std::string id, std::uint32_t number, std::string identification = "Réserve") {
  return {std::move(id), number, std::move(identification), "", std::nullopt, std::nullopt, {}};
}

inline cc::Received changed(std::uint16_t id, const std::string& actor, cv::Reserve reserve,
                            std::vector<common::Uuid> parents = {}, bool deleted = false) {
  return received(event(id, actor, cc::ReserveChange{std::move(reserve), std::move(parents), deleted, ""}));
}

/// The ids uuid(1) to uuid(10000): the longest list an act may carry.
inline std::vector<common::Uuid> ten_thousand_ids() {
  std::vector<common::Uuid> out;
  for (std::uint16_t i = 1; i <= 10000; ++i) out.push_back(uuid(i));
  return out;
}

/// A hostile chain of reserve r1: `count` changes (ids 1 to count), each
/// there twice and naming the 10,000 ids as parents, so that every change is
/// every other's parent (cycles) and most parents name no act.
inline std::vector<cc::Received> tangled_reserve_changes(std::uint16_t count) {
  const std::vector<common::Uuid> parents = ten_thousand_ids();
  std::vector<cc::Received> out;
  for (std::uint16_t i = 1; i <= count; ++i) {
    out.push_back(changed(i, agent, reserve("r1", 3), parents));
    out.push_back(out.back());
  }
  return out;
}

inline const cc::Target f1_op1{"F1", "", "op1"};
inline const cc::Target f1_op2{"F1", "", "op2"};
inline const cc::Target f2_i1_g1{"F2", "I1", "g1"};
inline const cc::Target f2_i2_g1{"F2", "I2", "g1"};

}  // namespace collaboration_fixture
